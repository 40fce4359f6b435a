#pragma once

#include <optional>
#include <string_view>

namespace vimo {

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
