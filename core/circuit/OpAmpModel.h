#pragma once

#include "core/circuit/OpAmp.h"

#include <limits>
#include <optional>

namespace vimo {

// The op-amp as the stage's node equations take it, in the core's units
// (kΩ, nF, µs): the open-loop gain A(s) = A0 / (1 + s·A0/ωt) as its
// inverse 1/A(s) = alpha + s·gamma, and Ro in series with the output. The
// ideal op-amp is all zeros. Made once from the entered figures by an
// analysis and handed to everything it calls, so that the powers of ten and
// the usability checks are taken once, not for every stage of every build.
struct OpAmpModel {
  double alpha = 0; // 1/A0; 0 for an infinite open-loop gain
  double gamma = 0; // 1/ωt in µs; 0 for an infinite gain-bandwidth
  double ro = 0;    // Ro in kΩ
  double omegaT = std::numeric_limits<double>::infinity(); // ωt = 2π·GBW, rad/µs

  // 1/ωt in seconds, as a netlist gives it (the capacitor across 1 Ω that
  // puts the pole where the gain falls through 1 at the gain-bandwidth);
  // 0 for an infinite gain-bandwidth.
  double UnityGainTimeS() const;

  // The model of the op-amp as entered, absent values the ideal op-amp's;
  // empty when a value is one the model does not take (OpAmpUsable).
  static std::optional<OpAmpModel> Of(const OpAmp &opAmp);
};

} // namespace vimo
