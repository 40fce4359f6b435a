// Fuzzes where a plot's ticks go. Any pair of limits, and any steps a plot
// might ask for, must give axes whose ticks are bounded in number, rise
// strictly and stay inside their axis, and an axis in nice steps that
// covers the limits (held within ±kLargestShown); the logarithmic ticks of
// any pair of magnitudes the same.
//
// Input: 16 bytes, the limits lo and hi as doubles in memory order; 16
// more, when present, a major and a minor step.

#include "ui/plot/AxisTicks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void Fail(const char *what, double a, double b) {
  std::fprintf(stderr, "AXIS TICKS: %s (%.17g, %.17g)\n", what, a, b);
  std::abort();
}

double DoubleAt(const std::uint8_t *data) {
  double v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

// The ticks of `axis` as drawn: how many are major.
int CheckLinear(const plot::LinearAxis &axis) {
  const plot::LinearAxis used = plot::Bounded(axis);
  if (!(std::isfinite(used.lo) && std::isfinite(used.hi) && used.lo < used.hi))
    Fail("axis limits", used.lo, used.hi);
  if (!(used.minor > 0 && used.minor <= used.major))
    Fail("axis steps", used.major, used.minor);
  const std::vector<plot::Tick> ticks = plot::LinearTicks(axis);
  if (ticks.empty() || ticks.size() > std::size_t(plot::kMostTicks) + 1)
    Fail("tick count", double(ticks.size()), 0);
  int majors = 0;
  for (std::size_t k = 0; k < ticks.size(); ++k) {
    if (!(ticks[k].value >= used.lo && ticks[k].value <= used.hi))
      Fail("tick outside its axis", ticks[k].value, used.hi);
    if (k > 0 && !(ticks[k].value > ticks[k - 1].value))
      Fail("ticks not rising", ticks[k - 1].value, ticks[k].value);
    majors += ticks[k].major;
  }
  return majors;
}

void CheckLog(double x0, double x1) {
  const std::vector<plot::Tick> ticks = plot::LogTicks(x0, x1);
  if (ticks.size() > 9 * 640)
    Fail("log tick count", double(ticks.size()), 0);
  for (std::size_t k = 0; k < ticks.size(); ++k) {
    if (!(ticks[k].value >= std::min(x0, x1) && ticks[k].value <= std::max(x0, x1)))
      Fail("log tick outside its axis", ticks[k].value, x1);
    if (k > 0 && !(ticks[k].value > ticks[k - 1].value))
      Fail("log ticks not rising", ticks[k - 1].value, ticks[k].value);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 16)
    return 0;
  const double lo = DoubleAt(data), hi = DoubleAt(data + 8);

  const plot::LinearAxis nice = plot::NiceAxis(lo, hi);
  if (std::isfinite(lo) && std::isfinite(hi)) {
    const double held = plot::kLargestShown;
    if (!(nice.lo <= std::clamp(std::min(lo, hi), -held, held) &&
          nice.hi >= std::clamp(std::max(lo, hi), -held, held)))
      Fail("nice axis short of its limits", nice.lo, nice.hi);
  }
  const int majors = CheckLinear(nice);
  if (majors < 2 || majors > plot::kMostMajors + 1)
    Fail("major ticks of a nice axis", majors, 0);

  if (size >= 32) {
    const double major = DoubleAt(data + 16), minor = DoubleAt(data + 24);
    CheckLinear(plot::SteppedAxis(lo, hi, major, minor));
    CheckLinear({lo, hi, major, minor});
  }
  CheckLog(std::fabs(lo), std::fabs(hi));
  return 0;
}
