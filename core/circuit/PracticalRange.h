#pragma once

#include <string_view>

namespace vimo {

// Resistors a stage can be built with: below 1 kΩ the op-amp's output and
// the source's resistance weigh on R1, above 1 MΩ the input bias current and
// the board's leakage do.
enum class RangeFlag {
  InRange,
  TooLow,  // below 1 kΩ
  TooHigh, // above 1 MΩ
};
inline constexpr double kLowestPracticalKOhm = 1.0;
inline constexpr double kHighestPracticalKOhm = 1000.0;
RangeFlag RangeOf(double kOhm);
// A few words on why the value is a problem; empty for InRange.
std::string_view DescribeRange(RangeFlag flag);

} // namespace vimo
