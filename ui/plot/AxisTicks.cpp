#include "ui/plot/AxisTicks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>
#include <utility>

namespace plot {

namespace {

// Narrower spans than this are widened before they are divided, and no
// step is finer than kResolution of the larger limit's magnitude: far
// above the spacing of doubles (2^-52), so that lo + k·step grows with k.
constexpr double kNarrowest = 1e-9;
constexpr double kResolution = 0x1p-40;
// The range NiceSteps divides, so that its steps are normal doubles.
constexpr double kSmallestRange = 1e-290;
constexpr double kLargestRange = 4 * kLargestShown;

// Limits that are numbers, in order, within ±kLargestShown.
std::pair<double, double> Held(double lo, double hi) {
  if (std::isnan(lo) || std::isnan(hi))
    return {0, 1};
  lo = std::clamp(lo, -kLargestShown, kLargestShown);
  hi = std::clamp(hi, -kLargestShown, kLargestShown);
  return lo <= hi ? std::pair{lo, hi} : std::pair{hi, lo};
}

double Magnitude(double lo, double hi) {
  return std::max(std::fabs(lo), std::fabs(hi));
}

bool Usable(double lo, double hi, double major, double minor) {
  if (!(std::isfinite(major) && std::isfinite(minor) && minor > 0 && minor <= major))
    return false;
  if (minor < kResolution * Magnitude(lo, hi))
    return false;
  return (hi - lo) / major <= kMostMajors && (hi - lo) / minor <= kMostTicks;
}

// To whole major steps, and one step at least. A limit far under the step
// can vanish in the division (a subnormal over 1e144): it is covered by a
// step of its own.
LinearAxis Widened(double lo, double hi, double major, double minor) {
  double from = major * std::floor(lo / major);
  double to = major * std::ceil(hi / major);
  if (from > lo)
    from -= major;
  if (to < hi)
    to += major;
  return {from, to > from ? to : from + major, major, minor};
}

} // namespace

Steps NiceSteps(double range, int count) {
  if (!(range >= kSmallestRange))
    range = kSmallestRange;
  range = std::min(range, kLargestRange);
  const double raw = range / std::max(count, 1);
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / decade;
  const double mantissa = m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
  const double major = mantissa * decade;
  return {major, major / (mantissa == 2 ? 4 : 5)};
}

LinearAxis NiceAxis(double lo, double hi, int count) {
  std::tie(lo, hi) = Held(lo, hi);
  // Flat curves: a unit either side, or more where a unit is lost in the
  // values' own rounding.
  if (hi - lo < kNarrowest * std::max(1.0, Magnitude(lo, hi))) {
    const double half = std::max(0.5, kNarrowest * Magnitude(lo, hi));
    lo -= half;
    hi += half;
  }
  // A span of `count` steps, widened by at most one at each end.
  const Steps steps = NiceSteps(hi - lo, std::clamp(count, 1, kMostMajors - 2));
  return Widened(lo, hi, steps.major, steps.minor);
}

LinearAxis SteppedAxis(double lo, double hi, double major, double minor) {
  std::tie(lo, hi) = Held(lo, hi);
  if (!Usable(lo, hi, major, minor))
    return NiceAxis(lo, hi);
  const LinearAxis widened = Widened(lo, hi, major, minor);
  return Usable(widened.lo, widened.hi, major, minor) ? widened : NiceAxis(lo, hi);
}

LinearAxis Bounded(const LinearAxis &axis) {
  // Widened to whole steps, an axis may reach a little past kLargestShown.
  if (axis.lo < axis.hi && Magnitude(axis.lo, axis.hi) <= 4 * kLargestShown &&
      Usable(axis.lo, axis.hi, axis.major, axis.minor))
    return axis;
  return NiceAxis(axis.lo, axis.hi);
}

std::vector<Tick> LinearTicks(const LinearAxis &given) {
  const LinearAxis axis = Bounded(given);
  // The last tick may fall a rounding error past hi, never a step.
  const double steps = std::floor((axis.hi - axis.lo) / axis.minor + 1e-6);
  const int count = static_cast<int>(std::clamp(steps, 0.0, double(kMostTicks)));
  std::vector<Tick> ticks;
  ticks.reserve(std::size_t(count) + 1);
  for (int k = 0; k <= count; ++k) {
    const double v = std::min(axis.lo + k * axis.minor, axis.hi);
    ticks.push_back({v, std::fabs(std::remainder(v, axis.major)) < axis.minor / 100});
  }
  return ticks;
}

std::vector<Tick> LogTicks(double x0, double x1) {
  if (!(x0 > 0 && x1 > 0 && std::isfinite(x0) && std::isfinite(x1)))
    return {};
  if (x1 < x0)
    std::swap(x0, x1);
  // A tick a hair outside the limits still counts, at the limit.
  constexpr double kSlack = 1e-9;
  const double from = x0 * (1 - kSlack), to = std::min(x1 * (1 + kSlack), DBL_MAX);
  // At most the 632 decades of the doubles, nine ticks each.
  const int first = static_cast<int>(std::floor(std::log10(x0)));
  const int last = static_cast<int>(std::floor(std::log10(x1))) + 1;
  std::vector<Tick> ticks;
  for (int k = first; k <= last; ++k) {
    const double decade = std::pow(10.0, k);
    for (int m = 1; m <= 9; ++m) {
      const double x = decade * m;
      if (x >= from && x <= to)
        ticks.push_back({std::clamp(x, x0, x1), m == 1});
    }
  }
  return ticks;
}

} // namespace plot
