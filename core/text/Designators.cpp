/*
 * Offsets each part's number by the parts of its kind in earlier stages, so stage 1 gets R5 to R8,
 * C3, C4 and U2.
 */
#include "core/text/Designators.h"

namespace vimo {

StageDesignators DesignatorsOf(std::size_t stage) {
  const auto r = [stage](std::size_t n) { return "R" + std::to_string(4 * stage + n); };
  const auto c = [stage](std::size_t n) { return "C" + std::to_string(2 * stage + n); };
  return {.r1 = r(1),
          .r2 = r(2),
          .rf = r(3),
          .rg = r(4),
          .c1 = c(1),
          .c2 = c(2),
          .opAmp = "U" + std::to_string(stage + 1)};
}

} // namespace vimo
