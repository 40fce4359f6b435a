#pragma once

#include <cmath>
#include <utility>

namespace vimo {

// Where a property that holds at lo stops holding before hi, by halving
// [lo, hi] by value until no double lies between, at most 200 times; the
// last bracket, whose ends still hold and fail.
struct Bracket {
  double lo;
  double hi;
  double Middle() const { return lo + (hi - lo) / 2; }
};

template <class Holds> Bracket HalveToCrossing(Holds holds, double lo, double hi) {
  for (int i = 0; i < 200; ++i) {
    const double mid = lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi))
      break;
    (holds(mid) ? lo : hi) = mid;
  }
  return {lo, hi};
}

// The least value of `cost` over [lo, hi], taken to have a single minimum
// there, by golden section: 100 steps, each keeping the part of the
// interval the lower of two inner points lies in, or until the inner points
// meet. The point and its cost.
template <class Cost>
std::pair<double, double> GoldenSectionMinimum(Cost cost, double lo, double hi) {
  constexpr double g = 0.6180339887498949;
  double a = lo, b = hi;
  double x1 = b - g * (b - a), x2 = a + g * (b - a);
  double f1 = cost(x1), f2 = cost(x2);
  for (int i = 0; i < 100 && x1 < x2; ++i) {
    if (f1 < f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - g * (b - a);
      f1 = cost(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + g * (b - a);
      f2 = cost(x2);
    }
  }
  return f1 < f2 ? std::pair{x1, f1} : std::pair{x2, f2};
}

} // namespace vimo
