#include "core/number/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vimo {
namespace {

// A decimal number 0.d1d2d3… × 10^exponent. `digits` holds ASCII digits with
// no leading and no trailing zeros; an empty string is zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

void StripTrailingZeros(Decimal &d) {
  while (!d.digits.empty() && d.digits.back() == '0')
    d.digits.pop_back();
  if (d.digits.empty())
    d.exponent = 0;
}

// A finite double reduced to its 18 leading significant digits, rounded to
// nearest with a tie to the even digit: the common first step of every number
// the program writes. The standard library rounds the exact binary value
// correctly, in the "C" way whatever the process locale.
Decimal Leading18(double value) {
  // "-d.ddddddddddddddddde-ddd": 26 characters at most.
  char buf[32];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 17);
  Decimal d;
  if (ec != std::errc{})
    return d; // cannot happen: the buffer holds the longest text
  const char *p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  d.digits += *p++;
  ++p; // the '.'
  while (*p != 'e')
    d.digits += *p++;
  ++p;
  const bool negativeExponent = *p == '-';
  ++p; // the exponent's sign is always written
  int exponent = 0;
  std::from_chars(p, end, exponent);
  // d.ddd… × 10^x is 0.dddd… × 10^(x+1)
  d.exponent = (negativeExponent ? -exponent : exponent) + 1;
  StripTrailingZeros(d);
  return d;
}

// Adds one unit in the last place of `digits` (a plain digit string, leading
// zeros allowed); returns true when the carry ran off the front.
bool IncrementDigits(std::string &digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

// Round to `count` significant digits, the next digit 5 or more rounding up in
// magnitude; the digits after that one are not looked at. This is a second
// rounding of the 18 digits, on purpose: a value whose 18 digits end in a 5
// rounds up even when its exact binary value lies just below the tie.
Decimal RoundHalfUp(Decimal d, std::size_t count) {
  if (d.digits.size() <= count)
    return d;
  const bool up = d.digits[count] >= '5';
  d.digits.resize(count);
  if (up && IncrementDigits(d.digits)) {
    // all kept digits were 9 and are now 0: the number is 10^exponent
    d.digits = "1";
    ++d.exponent;
  }
  StripTrailingZeros(d);
  return d;
}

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
  char buf[8];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d.exponent - 1);
  out.append(buf, end);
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
