#pragma once

#include "core/circuit/CoefTable.h"
#include "core/circuit/DesignChoices.h"
#include "core/circuit/DesignState.h"

#include <array>

namespace vimo {

// Which stages of the chosen filter can oscillate when built from the
// chosen series within the chosen tolerances (with the chosen op-amp, as
// StabilityCorners has it), for the resistors `state`
// holds from the last recomputation. Only what that takes is computed: the
// standard values and the 64 tolerance corners of each sized stage, no
// response and no yield, so the answer can follow every recomputation.
// A stage that is absent, not sized or cannot be built is not at risk.
std::array<bool, kStageCount> StagesAtRisk(const DesignState &state, int typeIndex, int orderIndex,
                                           const DesignChoices &choices);

} // namespace vimo
