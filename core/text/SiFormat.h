#pragma once

#include <string>
#include <string_view>

namespace vimo {

// A power of 1000 and its SI prefix, from pico (10⁻¹²) to giga (10⁹); the
// symbol is empty for 10⁰.
struct SiPrefix {
  double factor = 1;
  std::string_view symbol;
};

// The prefix that writes values of about `magnitude` (in the base unit)
// with 1 to 999 before the separator: the largest power of 1000 not above
// |magnitude|, held to pico … giga. No prefix for zero or a value that is
// not finite.
SiPrefix PrefixFor(double magnitude);

// `value` (in the base unit) with `digits` significant digits, the prefix
// that suits it after rounding, a space and the unit: "10 kHz", "250 µs",
// "1 kHz" for 999.96 Hz at four digits, "0 Hz" for zero. Written by the
// program's general format, with `separator`.
std::string FormatSi(double value, std::string_view unit, int digits, std::string_view separator);

} // namespace vimo
