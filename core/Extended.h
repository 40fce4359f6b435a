#pragma once

#include <limits>

namespace vimo {

// All intermediate arithmetic is carried in the x87 80-bit format; results
// are rounded to double exactly once, when they are stored.
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "VIMO needs long double in the x87 80-bit extended format");

// Rounds an extended value to the nearest double. Raises
// FloatError::Overflow when the rounded value would not be finite; values
// below the double range become 0 or a denormal without error.
double StoreDouble(long double value);

} // namespace vimo
