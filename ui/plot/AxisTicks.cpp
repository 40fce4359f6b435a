#include "ui/plot/AxisTicks.h"

#include <algorithm>
#include <cmath>

namespace plot {

Steps NiceSteps(double range, int count) {
  const double raw = range / std::max(count, 1);
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / decade;
  const double mantissa = m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
  const double major = mantissa * decade;
  return {major, major / (mantissa == 2 ? 4 : 5)};
}

LinearAxis NiceAxis(double lo, double hi, int count) {
  if (hi - lo < 1e-9 * std::max(1.0, std::fabs(hi))) {
    lo -= 0.5;
    hi += 0.5;
  }
  const Steps steps = NiceSteps(hi - lo, count);
  return SteppedAxis(lo, hi, steps.major, steps.minor);
}

LinearAxis SteppedAxis(double lo, double hi, double major, double minor) {
  return {major * std::floor(lo / major), major * std::ceil(hi / major), major, minor};
}

std::vector<Tick> LinearTicks(const LinearAxis &axis) {
  std::vector<Tick> ticks;
  for (double v = axis.lo; v <= axis.hi + axis.minor * 1e-6; v += axis.minor)
    ticks.push_back({v, std::fabs(std::remainder(v, axis.major)) < axis.minor / 100});
  return ticks;
}

std::vector<Tick> LogTicks(double x0, double x1) {
  std::vector<Tick> ticks;
  const double slack = 1e-9;
  for (double decade = std::pow(10.0, std::floor(std::log10(x0))); decade <= x1 * (1 + slack);
       decade *= 10)
    for (int m = 1; m <= 9; ++m) {
      const double x = decade * m;
      if (x < x0 * (1 - slack) || x > x1 * (1 + slack))
        continue;
      ticks.push_back({x, m == 1});
    }
  return ticks;
}

} // namespace plot
