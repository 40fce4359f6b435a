#include "core/number/NumberInput.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace vimo {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Significant digits handed to the converter. Every rounding boundary of the
// normal extended range (midpoints between neighbours, down to 2^-16382) has
// a finite decimal expansion of fewer significant digits than this; digits
// beyond it only tell whether the tail is non-zero, which one extra non-zero
// digit keeps.
constexpr std::size_t kKeptDigits = 12000;

// Decimal exponents (of 0.ddd…) beyond which the result is known without
// converting: the extended range ends near 1.19e4932, its normal numbers
// begin near 3.36e-4932.
constexpr std::int64_t kAboveExtended = 4934;
constexpr std::int64_t kBelowExtended = -4952;

// <digits> × 10^scale rounded to a 64-bit significand: nothing beyond the
// extended range, a zero of the sign when it lies below the normal numbers.
std::optional<SoftExtended> Convert(std::type_identity<SoftExtended>, bool negative,
                                    const std::string &digits, std::int64_t scale) {
  return SoftExtended::FromDecimal(negative, digits, scale);
}

#if VIMO_X87_LONG_DOUBLE
std::optional<long double> Convert(std::type_identity<long double>, bool negative,
                                   std::string digits, std::int64_t scale) {
  // The library's converter reads the plain form "<digits>e<scale>" without
  // any locale and rounds correctly.
  const auto decimalExponent = scale + static_cast<std::int64_t>(digits.size());
  digits += 'e';
  digits += std::to_string(scale);
  long double magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude,
                                         std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Out of range one way or the other; which way the exponent tells.
    // Below the normal numbers it flags every inexact value whose 64-bit
    // rounding lies there; they are 10^4600 below the smallest double,
    // which they round to zero anyway.
    if (decimalExponent > 0)
      return std::nullopt;
    return negative ? -0.0L : 0.0L;
  }
  if (ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  // A denormal it gives only when the digits are exactly one (thousands of
  // them); it reads as zero like every other value below the normal numbers.
  if (magnitude < std::numeric_limits<long double>::min())
    magnitude = 0;
  return negative ? -magnitude : magnitude;
}
#endif

} // namespace

template <typename T>
std::optional<T> ParseNumberAs(std::string_view text, std::string_view separator) {
  if (separator.empty())
    separator = ".";
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ')
    ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';

  // The value is 0.<significant> × 10^pointExponent, exponent part aside.
  std::string significant;
  bool tailNonZero = false;
  std::int64_t pointExponent = 0;
  bool mantissaSeen = false;
  auto takeDigit = [&](char c, bool beforePoint) {
    mantissaSeen = true;
    if (significant.empty() && c == '0') {
      if (!beforePoint)
        --pointExponent; // a leading zero after the point moves it
      return;
    }
    if (beforePoint)
      ++pointExponent;
    if (significant.size() < kKeptDigits)
      significant += c;
    else if (c != '0')
      tailNonZero = true;
  };
  for (; i < n && IsDigit(text[i]); ++i)
    takeDigit(text[i], true);
  if (text.substr(i).starts_with(separator)) {
    i += separator.size();
    mantissaSeen = true;
    for (; i < n && IsDigit(text[i]); ++i)
      takeDigit(text[i], false);
  }
  if (!mantissaSeen)
    return std::nullopt;

  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
      exponentNegative = text[i++] == '-';
    for (; i < n && IsDigit(text[i]); ++i) {
      if (exponent >= 500)
        return std::nullopt;
      exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponentNegative)
      exponent = -exponent;
  }

  while (i < n && text[i] == ' ')
    ++i;
  if (i != n)
    return std::nullopt;

  const T zero = negative ? -T(0.0) : T(0.0);
  if (significant.empty())
    return zero;
  const std::int64_t decimalExponent = pointExponent + exponent;
  if (decimalExponent > kAboveExtended)
    return std::nullopt;
  if (decimalExponent < kBelowExtended)
    return zero;

  if (tailNonZero)
    significant += '1';
  const auto scale = decimalExponent - static_cast<std::int64_t>(significant.size());
  return Convert(std::type_identity<T>(), negative, significant, scale);
}

template std::optional<SoftExtended> ParseNumberAs(std::string_view, std::string_view);
#if VIMO_X87_LONG_DOUBLE
template std::optional<long double> ParseNumberAs(std::string_view, std::string_view);
#endif

std::optional<double> ReadEntryText(std::string_view text, std::string_view separator) {
  if (const auto read = ParseNumber(text, separator))
    return StoreDouble(*read);
  return std::nullopt;
}

} // namespace vimo
