#include "core/circuit/OpAmpModel.h"

#include <cmath>
#include <numbers>

namespace vimo {

double OpAmpModel::UnityGainTimeS() const {
  // ωt in rad/s first, then its inverse: the second's own rounding.
  return 1 / (omegaT * 1e6);
}

std::optional<OpAmpModel> OpAmpModel::Of(const OpAmp &opAmp) {
  OpAmpModel m;
  if (opAmp.gbwMHz) {
    // 2π·GBW with GBW in MHz is ωt in rad/µs.
    const double g = *opAmp.gbwMHz;
    if (!(std::isfinite(g) && g > 0))
      return std::nullopt;
    m.omegaT = 2 * std::numbers::pi * g;
    m.gamma = 1 / m.omegaT;
    if (!std::isnormal(m.gamma))
      return std::nullopt;
  }
  if (opAmp.openLoopDb) {
    // A0 and 1/A0 both normal doubles: neither the loop's gain nor its
    // error leaves the double range.
    const double db = *opAmp.openLoopDb;
    if (!std::isfinite(db) || !std::isnormal(std::pow(10.0, db / 20)))
      return std::nullopt;
    m.alpha = std::pow(10.0, -db / 20);
    if (!std::isnormal(m.alpha))
      return std::nullopt;
  }
  if (opAmp.outputOhm) {
    const double r = *opAmp.outputOhm;
    if (!(std::isfinite(r) && r >= 0))
      return std::nullopt;
    // An Ro below the normal doubles in kΩ is none: its terms would be
    // denormals too, the numerator's zeros beyond the double range, and the
    // cascade without figures for what is an ideal output.
    if (std::isnormal(r * 1e-3))
      m.ro = r * 1e-3;
  }
  return m;
}

} // namespace vimo
