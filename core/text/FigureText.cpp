/*
 * Turns computed figures into display text with the caller's decimal separator. An absent figure
 * becomes kNotApplicableText. Most percent writers round before they format, so their tests for
 * zero and sign act on the value the reader will see.
 */
#include "core/text/FigureText.h"

#include "core/circuit/DesignChoices.h"
#include "core/number/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vimo {

std::string TolerancePercent(double fraction, std::string_view separator) {
  return FormatGeneral(std::round(fraction * 1000) / 10, separator) + " %";
}

std::string FigureText::Number(double value) const {
  return Number(value, digits_);
}

std::string FigureText::Number(double value, int digits) const {
  return FormatSignificant(value, digits, separator_);
}

std::string FigureText::Number(const Figure &figure) const {
  return figure ? Number(*figure) : std::string(kNotApplicableText);
}

std::string FigureText::Percent(const Figure &fraction) const {
  // Scaling can overflow a finite fraction, hence FiniteFigure on the product; no percent sign is
  // added here.
  return fraction ? Number(FiniteFigure(*fraction * 100)) : std::string(kNotApplicableText);
}

std::string FigureText::Fixed3(const Figure &value) const {
  if (!value)
    return std::string(kNotApplicableText);
  std::string text = FormatFixed3(*value, separator_);
  // Drops the minus when only zeros remain after rounding, as for -0.0001.
  if (text.front() == '-' && text.find_first_of("123456789") == std::string::npos)
    text.erase(0, 1);
  return text;
}

std::string FigureText::SignedPercent(double percent) const {
  const double hundredths = std::round(percent * 100) / 100;
  // Also catches negative zero, so -0.004 gives an unsigned "0 %".
  if (hundredths == 0)
    return "0 %";
  return (hundredths > 0 ? "+" : "") + FormatGeneral(hundredths, separator_) + " %";
}

std::string FigureText::Share(double share) const {
  const double tenths = std::round(share * 1000) / 10;
  // A share of 0.0004 rounds to zero but is not none; only an exact 0 may read "0 %".
  if (tenths == 0 && share > 0)
    return "under " + FormatGeneral(0.1, separator_) + " %";
  return FormatGeneral(tenths, separator_) + " %";
}

std::string FigureText::Limit(double fraction) const {
  const double percent = std::min(fraction * 100, std::numeric_limits<double>::max());
  // Rounds down to three significant digits so the text never overstates the limit: 1.239 has
  // scale 100 and gives 1.23, not 1.24.
  const double scale = std::pow(10.0, 2 - std::floor(std::log10(percent)));
  const double floored = std::floor(percent * scale) / scale;
  // A zero or tiny percent makes the scale infinite; the unfloored percent is then written.
  const bool scaled = std::isfinite(scale) && scale > 0 && std::isfinite(floored) && floored > 0;
  return FormatSignificant(scaled ? floored : percent, 3, separator_) + " %";
}

std::string FigureText::Tolerance(double fraction) const {
  return "±" + TolerancePercent(fraction, separator_);
}

std::string FigureText::Tolerances(const DesignChoices &choices) const {
  return Tolerance(choices.resistorTolerance) + " resistors, " +
         Tolerance(choices.capacitorTolerance) + " capacitors";
}

} // namespace vimo
