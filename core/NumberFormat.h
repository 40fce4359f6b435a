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
std::string FormatGeneral(double value, std::string_view separator);

} // namespace vimo
