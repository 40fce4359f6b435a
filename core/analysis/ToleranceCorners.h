#pragma once

#include "core/circuit/CoefTable.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/StageCircuit.h"
#include "core/numeric/Figure.h"

#include <array>
#include <span>

namespace vimo {

// The tolerances offered for the parts, as fractions (0.01 is ±1 %).
inline constexpr std::array kResistorTolerances = {0.001, 0.005, 0.01, 0.02, 0.05};
inline constexpr std::array kCapacitorTolerances = {0.01, 0.02, 0.05, 0.10};

// A tolerance is usable when it is finite and in [0, 1): every part keeps
// its sign at either end of its band.
bool ToleranceUsable(double tolerance);

// Whether every part stays a positive, finite, normal double at both ends
// of its band; near the ends of the double range it may not, and then no
// corner or build figure is given.
bool BandsInRange(const StageParts &nominal, double resistorTolerance, double capacitorTolerance);

// What the worst builds of one stage can do: each of R1, R2, Rf and Rg at
// ±resistorTolerance and each of C1, C2 at ±capacitorTolerance around the
// nominal parts, all 64 corners.
struct CornerAnalysis {
  bool applicable = false; // false for unusable tolerances or parts out of range (BandsInRange)
  // True when some corner has a damping term of zero or less. The damping
  // term is affine in each part, so the corners bound it over the whole
  // tolerance box: false here means no build within tolerance oscillates.
  // With a real op-amp: some corner's whole stage has a pole off the open
  // left half plane (StableWithOpAmp).
  bool canOscillate = false;
  Figure qMin; // lowest Q over the corners that have one
  Figure qMax; // highest Q; empty ("unbounded") when canOscillate
};

// With the ideal op-amp (the default) Q is the parts' own and the verdict
// the damping term's, as above. With a real one each corner is the stage
// with the op-amp: the Routh–Hurwitz test of its whole denominator, and Q
// of its dominant pole pair (DominantPairWithOpAmp). That test is not
// affine in the parts, so the 64 corners are the builds it checks, not a
// bound over the box between them. Not applicable for an op-amp the model
// does not take (OpAmpUsable).
CornerAnalysis AnalyseCorners(const StageParts &nominal, double resistorTolerance,
                              double capacitorTolerance, const OpAmp &opAmp = {});

// The tolerance corners of the cascade as built with the op-amp: each
// stage's 64 corners in turn with the other stages nominal, each such
// build the whole cascade, every stage loaded by the next and driven
// through the previous op-amp's output (CascadeDenominatorStable). The
// load can tip a build that no stage's own corners (AnalyseCorners) would,
// and the other way round. Builds, not a bound: corners of two stages at
// once are not taken. Not applicable for the ideal op-amp (whose load
// moves no pole), an op-amp the model does not take, or parts whose bands
// leave the double range.
struct LoadedCornerAnalysis {
  bool applicable = false;
  // Some corner of this stage (signal order) makes the cascade oscillate.
  std::array<bool, kStageCount> canOscillate{};
  bool AnyCanOscillate() const;
};
LoadedCornerAnalysis AnalyseLoadedCorners(std::span<const StageParts> stages,
                                          double resistorTolerance, double capacitorTolerance,
                                          const OpAmp &opAmp, double freqKHz);

} // namespace vimo
