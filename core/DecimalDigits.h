#pragma once

#include <string>

namespace vimo {

// A decimal number 0.d1d2d3… × 10^exponent. `digits` holds ASCII digits with
// no leading and no trailing zeros; an empty string is zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// The exact decimal expansion of a finite double (every double is a finite
// binary fraction, so at most 767 significant digits).
Decimal ExactDecimal(double value);

// Round to `count` significant digits, a tie going to the even digit.
Decimal RoundHalfEven(Decimal value, std::size_t count);

// Round to `count` significant digits, the next digit 5 or more rounding up
// in magnitude; the digits after that one are not looked at.
Decimal RoundHalfUp(Decimal value, std::size_t count);

// A finite double reduced to its 18 leading significant digits (half-even):
// the common first step of every number the program writes.
Decimal Leading18(double value);

// Adds one unit in the last place of `digits` (a plain digit string, leading
// zeros allowed); returns true when the carry ran off the front.
bool IncrementDigits(std::string &digits);

} // namespace vimo
