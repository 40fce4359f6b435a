#pragma once

#include "core/circuit/OpAmp.h"
#include "core/circuit/StageCircuit.h"

#include <optional>

namespace vimo {

// R1 and R2 that give the stage, with this op-amp, the dominant pair of the
// design: the f0 and Q the ideal op-amp gives `design`. The other parts as
// designed. Found by Newton steps on (ln R1, ln R2) from the design's own
// values, walked from the ideal op-amp to this one where a direct start
// fails, with a bounded number of steps. Empty when no such resistors were
// found, or they would make the stage unstable: the op-amp is too slow for
// the stage. The design itself for the ideal op-amp.
std::optional<StageParts> CompensatedStage(const StageParts &design, const OpAmp &opAmp);

} // namespace vimo
