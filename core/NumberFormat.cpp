#include "core/NumberFormat.h"

#include "core/DecimalDigits.h"

#include <algorithm>
#include <cmath>

namespace vimo {
namespace {

std::string NonFinite(double value) {
  if (std::isnan(value))
    return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// d1[.d2…]E<exponent-1>, the exponent without "+" and without leading zeros.
std::string Scientific(const Decimal &d, std::string_view separator) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) {
    out += separator;
    out.append(d.digits, 1);
  }
  out += 'E';
  out += std::to_string(d.exponent - 1);
  return out;
}

// Digit k of 0.d1d2… (0-based), reading zeros beyond the stored digits.
char DigitAt(const Decimal &d, long k) {
  return k >= 0 && static_cast<std::size_t>(k) < d.digits.size()
             ? d.digits[static_cast<std::size_t>(k)]
             : '0';
}

} // namespace

std::string FormatFixed3(double value, std::string_view separator) {
  if (!std::isfinite(value))
    return NonFinite(value);
  const Decimal d = Leading18(value);
  std::string out = value < 0 ? "-" : "";
  if (d.exponent > 18) // 10^18 and more
    return out + Scientific(d, separator);

  // The value in thousandths, as a digit string: every digit down to the
  // third decimal.
  std::string units;
  for (long k = 0; k < d.exponent + 3; ++k)
    units += DigitAt(d, k);
  // Half away from zero on the fourth decimal, but only where that digit is
  // one of the 18 kept (below 10^14); above, the 18-digit reduction has
  // already done all the rounding there is.
  const long next = d.exponent + 3;
  if (next < 18 && DigitAt(d, next) >= '5' && IncrementDigits(units))
    units.insert(units.begin(), '1');

  if (units.size() < 4)
    units.insert(0, 4 - units.size(), '0');
  std::string integer = units.substr(0, units.size() - 3);
  const auto firstNonZero = integer.find_first_not_of('0');
  integer = firstNonZero == std::string::npos ? "0" : integer.substr(firstNonZero);
  out += integer;
  out += separator;
  out.append(units, units.size() - 3, 3);
  if (out.size() < 4)
    out.insert(0, 4 - out.size(), ' ');
  return out;
}

std::string FormatGeneral(double value, std::string_view separator) {
  return FormatSignificant(value, 15, separator);
}

std::string FormatSignificant(double value, int digits, std::string_view separator) {
  if (!std::isfinite(value))
    return NonFinite(value);
  if (value == 0) // negative zero included
    return "0";
  const auto kept = static_cast<std::size_t>(std::clamp(digits, 1, 15));
  const Decimal d = RoundHalfUp(Leading18(value), kept);
  std::string out = d.negative ? "-" : "";
  const int e = d.exponent;
  const auto count = static_cast<int>(d.digits.size());
  if (e > 15 || e < -3)
    return out + Scientific(d, separator);
  if (e <= 0) {
    out += '0';
    out += separator;
    out.append(static_cast<std::size_t>(-e), '0');
    out += d.digits;
    return out;
  }
  if (count <= e) {
    out += d.digits;
    out.append(static_cast<std::size_t>(e - count), '0');
    return out;
  }
  out.append(d.digits, 0, static_cast<std::size_t>(e));
  out += separator;
  out.append(d.digits, static_cast<std::size_t>(e));
  return out;
}

} // namespace vimo
