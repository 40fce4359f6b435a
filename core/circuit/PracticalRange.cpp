/*
 * Sorts a resistance in kΩ into below, within or above the practical limits and words the reason
 * when it falls outside.
 */
#include "core/circuit/PracticalRange.h"

namespace vimo {

RangeFlag RangeOf(double kOhm) {
  // Strict comparisons keep exactly 1 kΩ and 1000 kΩ in range.
  if (kOhm < kLowestPracticalKOhm)
    return RangeFlag::TooLow;
  if (kOhm > kHighestPracticalKOhm)
    return RangeFlag::TooHigh;
  return RangeFlag::InRange;
}

std::string_view DescribeRange(RangeFlag flag) {
  switch (flag) {
  case RangeFlag::InRange:
    return {};
  case RangeFlag::TooLow:
    return "below 1 kΩ: loads the op-amp output and the source";
  case RangeFlag::TooHigh:
    return "above 1 MΩ: noise, bias-current offset, leakage and stray capacitance rival it";
  }
  return {};
}

} // namespace vimo
