#pragma once

#include "core/numeric/Figure.h"

#include <string>
#include <string_view>

namespace vimo {

struct DesignChoices;

// What a text says where there is no number.
inline constexpr std::string_view kNotApplicableText = "n/a";

// A tolerance fraction as the menu and the tooltips write it: "0.1 %",
// "5 %" (the offered ones have at most one decimal).
std::string TolerancePercent(double fraction, std::string_view separator);

// The one writer of a design's figures for its texts, the copied table and
// the tooltips: the program's own formats (core/number/NumberFormat) with
// the window's decimal separator, never a locale's.
class FigureText {
public:
  // `digits`: the significant digits of a figure where a call names none.
  FigureText(std::string_view separator, int digits) : separator_(separator), digits_(digits) {}

  std::string Number(double value) const;
  std::string Number(double value, int digits) const;
  // kNotApplicableText for an empty figure.
  std::string Number(const Figure &figure) const;

  // A fraction in %, with the figures' digits; kNotApplicableText when empty.
  std::string Percent(const Figure &fraction) const;

  // To a fixed three decimals ("%4.3f"), for errors in % where a table
  // lines them up; a value that rounds to zero is written "0.000" whichever
  // side it was on. kNotApplicableText when empty.
  std::string Fixed3(const Figure &value) const;

  // A signed error in %, to a hundredth of a percent: "+0.39 %", "-0.41 %";
  // an error that rounds away is "0 %", whichever side it was on.
  std::string SignedPercent(double percent) const;

  // A share of builds (0 … 1) in %, to a tenth of a percent, which is as far
  // as the yield's sample size makes it stable. A share that is not zero
  // never reads as zero: "under 0.1 %".
  std::string Share(double share) const;

  // A limit (a fraction) in %, to three significant digits rounded toward
  // zero, so that advice kept to the figure as written never crosses the
  // edge. Parts far outside any real circuit can put the figure where the
  // scaling overflows; there it is written rounded as usual.
  std::string Limit(double fraction) const;

  // "±1 %"; and "±1 % resistors, ±5 % capacitors".
  std::string Tolerance(double fraction) const;
  std::string Tolerances(const DesignChoices &choices) const;

  std::string_view Separator() const { return separator_; }

private:
  std::string_view separator_;
  int digits_;
};

} // namespace vimo
