// Fuzzes the two number formats. Each output is checked for its shape with a
// regular expression, and for its digits against an oracle that takes the
// double's exact decimal expansion from MPFR and applies the rounding rules
// itself: 18 significant digits half-even first, then the format's own step.
// The general format is also read back, as the window does, and must write
// the same text again.
//
// Input: 8 bytes, a double's bit pattern in memory order; a ninth byte, when
// present, picks the decimal separator.

#include "core/number/Extended.h"
#include "core/number/FloatError.h"
#include "core/number/NumberFormat.h"
#include "core/number/NumberInput.h"
#include "fuzz/ExactOracle.h"
#include "fuzz/RegexLiteral.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

using namespace vimo_fuzz;

namespace {

// One byte, one byte, two bytes (U+066B ARABIC DECIMAL SEPARATOR).
constexpr std::string_view kSeparators[] = {".", ",", "\xD9\xAB"};

// The general format holds at most 15 significant digits, the result format
// keeps at most 18.
constexpr std::size_t kGeneralDigits = 15;
constexpr std::size_t kLeadingDigits = 18;

struct Shapes {
  std::regex fixed3, general;
};

// Written from the layout rules alone. Decimal exponents of finite doubles
// run from -324 to 308; in scientific form the result format starts at 18,
// the general one outside -5..14.
const Shapes &ShapesFor(std::size_t which) {
  static std::optional<Shapes> cache[std::size(kSeparators)];
  if (!cache[which]) {
    const std::string s = RegexLiteral(kSeparators[which]);
    const std::string tail = "(?:" + s + "[0-9]*[1-9])?"; // fraction digits, none trailing zero
    cache[which].emplace(Shapes{
        std::regex("^(?:0|[1-9][0-9]{0,17})" + s + "[0-9]{3}$|^[1-9]" + tail +
                   "E(?:1[89]|[2-9][0-9]|[12][0-9]{2}|30[0-8])$"),
        std::regex("^0$|^-?(?:0" + s + "0{0,3}[1-9](?:[0-9]*[1-9])?|[1-9][0-9]*" + tail + "|[1-9]" +
                   tail +
                   "E(?:-(?:[5-9]|[1-9][0-9]|[12][0-9]{2}|3[01][0-9]|32[0-4])|1[5-9]|[2-9][0-9]|["
                   "12][0-9]{2}|30[0-8]))$"),
    });
  }
  return *cache[which];
}

// Significant digits of a text in either format, leading zeros not counted.
std::size_t SignificantDigits(std::string_view text) {
  text = text.substr(0, text.find('E'));
  std::size_t count = 0;
  bool leading = true;
  for (const char c : text) {
    if (c < '0' || c > '9')
      continue;
    if (leading && c == '0')
      continue;
    leading = false;
    ++count;
  }
  return count;
}

void StripTrailingZeros(ExactDecimal &d) {
  while (!d.digits.empty() && d.digits.back() == '0')
    d.digits.pop_back();
}

// To `count` significant digits. Half-even: above half goes up, an exact half
// to the even digit. Otherwise a next digit of 5 or more goes up whatever
// follows it.
ExactDecimal Round(ExactDecimal v, std::size_t count, bool halfEven) {
  if (v.digits.size() <= count)
    return v;
  const char next = v.digits[count];
  bool up = next >= '5';
  if (halfEven && next == '5') {
    const bool aboveHalf = v.digits.find_first_not_of('0', count + 1) != std::string::npos;
    up = aboveHalf || (count > 0 && (v.digits[count - 1] - '0') % 2 == 1);
  }
  v.digits.resize(count);
  if (up) {
    std::size_t i = count;
    while (i > 0 && v.digits[i - 1] == '9')
      v.digits[--i] = '0';
    if (i == 0) {
      v.digits.insert(v.digits.begin(), '1');
      ++v.exponent;
    } else {
      ++v.digits[i - 1];
    }
  }
  StripTrailingZeros(v);
  return v;
}

std::string Scientific(const ExactDecimal &d, std::string_view sep) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) {
    out += sep;
    out += d.digits.substr(1);
  }
  return out + "E" + std::to_string(d.exponent - 1);
}

std::string ToText(unsigned __int128 v) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return out;
}

unsigned __int128 PowerOfTen(long n) {
  unsigned __int128 p = 1;
  while (n-- > 0)
    p *= 10;
  return p;
}

std::string ExpectedFixed3(double x, std::string_view sep) {
  const ExactDecimal exact = ExactDigits(x);
  if (exact.digits.empty())
    return "0" + std::string(sep) + "000";
  const ExactDecimal r = Round(exact, kLeadingDigits, true);
  if (exact.exponent > 18) // 10^18 and more
    return Scientific(r, sep);

  // r is N × 10^(exponent - digits) with N below 10^18, and below 10^18 the
  // value in thousandths is below 10^21: all of it fits 128 bits.
  unsigned __int128 n = 0;
  for (const char c : r.digits)
    n = n * 10 + static_cast<unsigned>(c - '0');
  const long shift = r.exponent - static_cast<long>(r.digits.size()) + 3;
  unsigned __int128 thousandths = 0;
  int fourthDecimal = 0;
  if (shift >= 0) {
    thousandths = n * PowerOfTen(shift);
  } else if (-shift <= 19) {
    const unsigned __int128 p = PowerOfTen(-shift);
    thousandths = n / p;
    fourthDecimal = static_cast<int>((n / (p / 10)) % 10);
  } // else the value is far below a thousandth and its fourth decimal is 0
  // Below 10^14 the fourth decimal is among the 18 kept digits and rounds
  // half up; above, the 18-digit step was the only rounding.
  if (r.exponent <= 14 && fourthDecimal >= 5)
    ++thousandths;

  std::string fraction = ToText(thousandths % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  std::string out = ToText(thousandths / 1000) + std::string(sep) + fraction;
  if (out.size() < 4)
    out.insert(0, 4 - out.size(), ' ');
  return out;
}

// The general format's digits: 18 half-even, then 15 half up.
ExactDecimal GeneralDigits(double x) {
  return Round(Round(ExactDigits(x), kLeadingDigits, true), kGeneralDigits, false);
}

std::string ExpectedGeneral(double x, std::string_view sep) {
  if (x == 0)
    return "0";
  const ExactDecimal d = GeneralDigits(x);
  const std::string sign = d.negative ? "-" : "";
  const long e = d.exponent;
  const auto count = static_cast<long>(d.digits.size());
  if (e > 15 || e < -3)
    return sign + Scientific(d, sep);
  if (e <= 0)
    return sign + "0" + std::string(sep) + std::string(static_cast<std::size_t>(-e), '0') +
           d.digits;
  std::string out = sign + d.digits.substr(0, static_cast<std::size_t>(std::min(e, count)));
  if (count < e)
    out.append(static_cast<std::size_t>(e - count), '0');
  if (count > e)
    out += std::string(sep) + d.digits.substr(static_cast<std::size_t>(e));
  return out;
}

std::string Case(double x, std::size_t which) {
  return Describe(x) + ", separator " + Quote(kSeparators[which]);
}

void CheckFixed3(double x, std::size_t which) {
  const std::string_view sep = kSeparators[which];
  const std::string got = vimo::FormatFixed3(x, sep);
  if (!std::regex_match(got, ShapesFor(which).fixed3) || SignificantDigits(got) > 21)
    Fail("FormatFixed3(" + Case(x, which) + ") gave " + Quote(got) +
         ", not in the result format's shape");
  const std::string want = ExpectedFixed3(x, sep);
  if (got != want)
    Fail("FormatFixed3(" + Case(x, which) + ") gave " + Quote(got) + ", want " + Quote(want));
}

void CheckGeneral(double x, std::size_t which) {
  const std::string_view sep = kSeparators[which];
  const std::string got = vimo::FormatGeneral(x, sep);
  if (!std::regex_match(got, ShapesFor(which).general) || SignificantDigits(got) > kGeneralDigits)
    Fail("FormatGeneral(" + Case(x, which) + ") gave " + Quote(got) +
         ", not in the general format's shape");
  const std::string want = ExpectedGeneral(x, sep);
  if (got != want)
    Fail("FormatGeneral(" + Case(x, which) + ") gave " + Quote(got) + ", want " + Quote(want));

  // Read back as the window reads a field. Fifteen digits always find their
  // way back to the same fifteen digits, with one exception: the texts of
  // the doubles from 1.797693134862315e308 up to DBL_MAX round up to
  // 1.79769313486232E308, which lies above the double range, and storing it
  // must be an overflow. Whether it is one is decided from the text's own
  // digits.
  const auto read = vimo::ParseNumber(got, sep);
  if (!read)
    Fail("ParseNumber rejected the general text " + Quote(got) + " of " + Case(x, which));
  std::optional<double> stored = 0.0;
  if (x != 0) {
    const ExactDecimal d = GeneralDigits(x);
    const auto extended =
        NearestExtended(d.negative, d.digits, d.exponent - static_cast<long>(d.digits.size()));
    if (!extended)
      Fail("oracle: the general text " + Quote(got) + " is beyond the extended range");
    stored = NearestDouble(*extended);
  }
  const std::string overflowText = "1" + std::string(sep) + "79769313486232E308";
  if (!stored && got != overflowText && got != "-" + overflowText)
    Fail("the general text " + Quote(got) + " of " + Case(x, which) +
         " overflows when read back; only " + Quote(overflowText) + " should");
  try {
    const double back = vimo::StoreDouble(*read);
    if (!stored)
      Fail("reading back " + Quote(got) + " gave " + Describe(back) + " instead of an overflow");
    const std::string again = vimo::FormatGeneral(back, sep);
    if (again != got)
      Fail("general text " + Quote(got) + " of " + Case(x, which) + " reads back as " +
           Describe(back) + ", written " + Quote(again));
  } catch (const vimo::FloatError &e) {
    if (e.kind() != vimo::FloatError::Kind::Overflow || stored)
      Fail("reading back " + Quote(got) + " of " + Case(x, which) +
           " raised an unexpected FloatError");
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SelfCheck();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < sizeof(double))
    return 0;
  double x;
  std::memcpy(&x, data, sizeof x);
  if (!std::isfinite(x))
    return 0;
  const std::size_t which = size > sizeof x ? data[sizeof x] % std::size(kSeparators) : 0;

  CheckGeneral(x, which);
  // The result format only ever sees magnitudes, and the zero of either sign.
  CheckFixed3(x == 0 ? x : std::fabs(x), which);
  return 0;
}
