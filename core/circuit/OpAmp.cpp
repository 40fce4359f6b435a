#include "core/circuit/OpAmp.h"

#include <cmath>
#include <numbers>

namespace vimo {

bool OpAmpUsable(const OpAmp &opAmp) {
  if (opAmp.gbwMHz) {
    const double g = *opAmp.gbwMHz;
    if (!(std::isfinite(g) && g > 0 && std::isnormal(1 / (2 * std::numbers::pi * g))))
      return false;
  }
  if (opAmp.openLoopDb) {
    const double db = *opAmp.openLoopDb;
    if (!std::isfinite(db) || !std::isnormal(std::pow(10.0, db / 20)) ||
        !std::isnormal(std::pow(10.0, -db / 20)))
      return false;
  }
  if (opAmp.outputOhm) {
    const double r = *opAmp.outputOhm;
    if (!(std::isfinite(r) && r >= 0))
      return false;
  }
  return true;
}

} // namespace vimo
