// Fuzzes the typed-number reader: whether a text is accepted is checked
// against a grammar written from the input rules, and every accepted value
// bit for bit against an exact conversion of the same digits, first to the
// nearest extended value, then (as the window stores it) to the nearest
// double, including when that must be reported as an overflow.
//
// Input: the first byte picks the decimal separator, the rest is the text.

#include "core/number/Extended.h"
#include "core/number/FloatError.h"
#include "core/number/NumberInput.h"
#include "fuzz/ExactOracle.h"
#include "fuzz/RegexLiteral.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

using namespace vimo_fuzz;

namespace {

// Long inputs mostly repeat what short ones show; this still leaves room for
// digit runs well past the 5000 digits the reader keeps before it only
// remembers whether the rest was zero.
constexpr std::size_t kMaxInput = 16 * 1024;

// One byte, one byte, two bytes (U+066B ARABIC DECIMAL SEPARATOR), and none,
// which the reader takes as ".".
constexpr std::string_view kSeparators[] = {".", ",", "\xD9\xAB", ""};

// The accepted syntax over the whole text. The lookahead demands a digit or
// the separator in the mantissa. Captures: 1 sign, 2 integer digits,
// 3 fraction digits, 4 exponent sign, 5 exponent digits. How far the
// exponent may run is a counting rule, checked apart.
const std::regex &Grammar(std::size_t which) {
  static std::optional<std::regex> cache[std::size(kSeparators)];
  if (!cache[which]) {
    const std::string_view sep = kSeparators[which].empty() ? "." : kSeparators[which];
    const std::string s = RegexLiteral(sep);
    cache[which].emplace("^ *([+-]?)(?=[0-9]|" + s + ")([0-9]*)(?:" + s +
                         "([0-9]*))?(?:[Ee]([+-]?)([0-9]*))? *$");
  }
  return *cache[which];
}

// Every digit and every blank the syntax allows sits under a repetition, so
// cutting each run of digits or of blanks down to one character never changes
// whether a text matches. The expression only ever sees the shortened text:
// libstdc++'s recursive matcher would run out of stack on long runs, and the
// runs themselves are kept aside for the value.
struct Shortened {
  std::string shape;
  std::vector<std::string_view> digitRuns;
};

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

Shortened Shorten(std::string_view text) {
  Shortened out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    std::size_t j = i + 1;
    if (IsAsciiDigit(c)) {
      while (j < text.size() && IsAsciiDigit(text[j]))
        ++j;
      out.digitRuns.push_back(text.substr(i, j - i));
    } else if (c == ' ') {
      while (j < text.size() && text[j] == ' ')
        ++j;
    }
    out.shape += c;
    i = j;
  }
  return out;
}

enum class Verdict { Malformed, BeyondRange, Value };

struct Expected {
  Verdict verdict;
  long double value = 0;
  std::string why;
};

Expected Oracle(std::string_view text, std::size_t which) {
  const Shortened sh = Shorten(text);
  std::smatch m;
  if (!std::regex_match(sh.shape, m, Grammar(which)))
    return {Verdict::Malformed, 0, "not in the grammar"};

  // The digit groups hold at most one character of the shortened text each,
  // and they are the only places digits can be: in order, they are the runs.
  std::size_t run = 0;
  auto digitsOf = [&](int group) -> std::string_view {
    if (m[group].length() == 0)
      return {};
    if (run >= sh.digitRuns.size())
      Fail("fuzz_number_input: more digit groups than digit runs in " + Quote(text));
    return sh.digitRuns[run++];
  };
  const bool negative = m[1] == "-";
  const std::string_view integer = digitsOf(2);
  const std::string_view fraction = digitsOf(3);
  const bool exponentNegative = m[4] == "-";
  std::string_view exponentDigits = digitsOf(5);
  if (run != sh.digitRuns.size())
    Fail("fuzz_number_input: digit runs outside the digit groups in " + Quote(text));

  // Exponent digits are taken while the exponent so far is below 500: past
  // its leading zeros that is any three digits, a fourth only after a
  // three-digit prefix below 500, never a fifth.
  while (!exponentDigits.empty() && exponentDigits.front() == '0')
    exponentDigits.remove_prefix(1);
  if (exponentDigits.size() > 4 ||
      (exponentDigits.size() == 4 && std::stoi(std::string(exponentDigits.substr(0, 3))) >= 500))
    return {Verdict::Malformed, 0, "exponent runs past the 500 limit"};
  long exponent = exponentDigits.empty() ? 0 : std::stol(std::string(exponentDigits));
  if (exponentNegative)
    exponent = -exponent;

  std::string digits(integer);
  digits += fraction;
  const long scale = exponent - static_cast<long>(fraction.size());
  // Below the normal extended numbers the reader gives a zero of the same
  // sign: they lie thousands of decades below the smallest double, which is
  // all the reading is stored as.
  const auto value = ReadExtended(negative, digits, scale);
  if (!value)
    return {Verdict::BeyondRange, 0, "beyond the extended range"};
  return {Verdict::Value, *value, {}};
}

std::string Case(std::string_view text, std::size_t which) {
  return "text " + Quote(text) + ", separator " + Quote(kSeparators[which]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SelfCheck();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0 || size > kMaxInput)
    return 0;
  const std::size_t which = data[0] % std::size(kSeparators);
  const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);

  const Expected want = Oracle(text, which);
  const std::optional<long double> got = vimo::ParseNumber(text, kSeparators[which]);

  if (want.verdict != Verdict::Value) {
    if (got)
      Fail("ParseNumber accepted " + Case(text, which) + " as " + Describe(*got) +
           "; it should be rejected: " + want.why);
    return 0;
  }
  if (!got)
    Fail("ParseNumber rejected " + Case(text, which) + "; the nearest extended value is " +
         Describe(want.value));
  if (!SameBits(*got, want.value))
    Fail("ParseNumber read " + Case(text, which) + " as " + Describe(*got) +
         "; the nearest extended value is " + Describe(want.value));

  // Stored as the window stores it: one rounding to double, and an overflow
  // exactly when that rounding would give infinity.
  const std::optional<double> stored = NearestDouble(*got);
  try {
    const double d = vimo::StoreDouble(*got);
    if (!stored)
      Fail("StoreDouble(" + Describe(*got) + ") gave " + Describe(d) +
           "; it rounds to infinity and should raise Overflow (" + Case(text, which) + ")");
    if (!SameBits(d, *stored))
      Fail("StoreDouble(" + Describe(*got) + ") gave " + Describe(d) + "; the nearest double is " +
           Describe(*stored) + " (" + Case(text, which) + ")");
  } catch (const vimo::FloatError &e) {
    if (e.kind() != vimo::FloatError::Kind::Overflow)
      Fail("StoreDouble(" + Describe(*got) + ") raised a FloatError other than Overflow");
    if (stored)
      Fail("StoreDouble(" + Describe(*got) + ") raised Overflow; the nearest double is " +
           Describe(*stored) + " (" + Case(text, which) + ")");
  }
  return 0;
}
