/*
 * Picks the prefix from the rounded magnitude but divides the unrounded value by it, so the number
 * is rounded for output only once.
 */
#include "core/text/SiFormat.h"

#include "core/number/NumberFormat.h"

#include <array>
#include <cmath>

namespace vimo {

namespace {

struct Step {
  int power; // of 1000
  std::string_view symbol;
};
constexpr std::array<Step, 8> kSteps = {
    {{-4, "p"}, {-3, "n"}, {-2, "µ"}, {-1, "m"}, {0, ""}, {1, "k"}, {2, "M"}, {3, "G"}}};

// |v| rounded to `digits` significant digits, as the format will write it.
double Rounded(double v, int digits) {
  if (v == 0 || !std::isfinite(v))
    return v;
  // For 999.96 at four digits the scale is 10^(3 - 2) = 10: 9999.6 rounds to 10000, giving 1000
  // and hence the prefix k.
  const double scale = std::pow(10.0, digits - 1 - std::floor(std::log10(std::fabs(v))));
  return std::round(std::fabs(v) * scale) / scale;
}

} // namespace

SiPrefix PrefixFor(double magnitude) {
  const double m = std::fabs(magnitude);
  if (m == 0 || !std::isfinite(m))
    return {};
  const Step *chosen = &kSteps.front();
  // Steps ascend, so the last match wins, and anything below pico keeps the first. The slack of
  // 1e-12 absorbs rounding error at an exact power.
  for (const Step &step : kSteps)
    if (m >= std::pow(1000.0, step.power) * (1 - 1e-12))
      chosen = &step;
  return {std::pow(1000.0, chosen->power), chosen->symbol};
}

std::string FormatSi(double value, std::string_view unit, int digits, std::string_view separator) {
  const SiPrefix prefix = PrefixFor(Rounded(value, digits));
  std::string out = FormatSignificant(value / prefix.factor, digits, separator);
  out += ' ';
  out += prefix.symbol;
  out += unit;
  return out;
}

} // namespace vimo
