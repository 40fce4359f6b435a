#pragma once

#include <string>
#include <string_view>

namespace vimo {

// The result format of the resistor fields ("%4.3f"): three decimals, the
// integer digits in full, padded to a width of four; 10^18 and more in
// scientific form. `separator` is the decimal separator to write.
std::string FormatFixed3(double value, std::string_view separator);

// The general format a value is written back in: at most 15 significant
// digits, no trailing zeros, scientific form outside 10^-4 ≤ |v| < 10^15.
// The same as FormatSignificant(value, 15, separator).
std::string FormatGeneral(double value, std::string_view separator);

// The general format with `digits` significant digits (1 to 15; a count
// outside that range is taken as the nearer end): the 18-digit reduction,
// then half up at the last kept digit, no trailing zeros; positional for
// 10^-4 ≤ |v| < 10^15 after rounding, scientific otherwise ("1.5E-5", "2E20").
// Zero of either sign is "0"; NAN, INF and -INF as FormatGeneral.
std::string FormatSignificant(double value, int digits, std::string_view separator);

} // namespace vimo
