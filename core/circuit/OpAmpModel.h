#pragma once

#include "core/circuit/OpAmp.h"

#include <optional>

namespace vimo {

// The op-amp in the core's units (kΩ, nF, µs), as the stage's node
// equations take it: 1/A(s) = alpha + s·gamma.
struct OpAmpModel {
  double alpha = 0; // 1/A0
  double gamma = 0; // 1/ωt, µs
  double ro = 0;    // kΩ
};

// The model of the op-amp as entered; empty when it is not usable
// (OpAmpUsable).
std::optional<OpAmpModel> ModelOf(const OpAmp &opAmp);

} // namespace vimo
