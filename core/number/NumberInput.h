#pragma once

#include "core/number/Extended.h"

#include <optional>
#include <string_view>

namespace vimo {

// Reads a typed number, the whole text:
//   blanks, [+|-], digits [separator digits], [(E|e) [+|-] digits], blanks
// with at least one digit or the separator in the mantissa. Blanks are
// spaces only. Exponent digits are taken while the exponent read so far is
// below 500; one more digit after that rejects the text.
//
// Returns the value rounded to extended precision, or nothing when the text
// is rejected: malformed, or beyond the extended range. A value that rounds
// below the normal extended numbers (about 3.36e-4932, far below any double)
// reads as zero of the same sign. Linear in the text's length.
//
// `separator` is the decimal separator (one character, possibly several
// UTF-8 bytes); an empty one is read as ".".
inline std::optional<Extended> ParseNumber(std::string_view text, std::string_view separator);

// The same reading in a given extended type; both give the same bits.
template <typename T>
std::optional<T> ParseNumberAs(std::string_view text, std::string_view separator);

extern template std::optional<SoftExtended> ParseNumberAs(std::string_view, std::string_view);
#if VIMO_X87_LONG_DOUBLE
extern template std::optional<long double> ParseNumberAs(std::string_view, std::string_view);
#endif

inline std::optional<Extended> ParseNumber(std::string_view text, std::string_view separator) {
  return ParseNumberAs<Extended>(text, separator);
}

inline constexpr const char *kInvalidFloatMessage = "Invalid floating point value";

// What a typed entry text stands for: the double it reads as, or nothing
// when the reader rejects it (the window then answers with
// kInvalidFloatMessage and puts the old value back). The text is UTF-8;
// anything outside ASCII is bytes the reader does not know, and is rejected
// like any other stray character.
//
// A number beyond the double range is no rejection: it raises
// FloatError::Overflow, as storing it would, and the caller's value and
// text stay as they are.
std::optional<double> ReadEntryText(std::string_view text, std::string_view separator);

} // namespace vimo
