#pragma once

#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/FilterResponse.h"
#include "core/analysis/Reason.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/StageCircuit.h"
#include "core/numeric/Figure.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

namespace vimo {

// The cascade as built, with the op-amp in every stage: each stage's output
// loaded by the next stage's input (with an Ro of zero that load changes
// nothing), its transfer function and its zeros and poles as
// CascadeTransferWithOpAmp gives them, the one the build yield and the
// curves take. At most kMaxCascadeStages stages. The gain in dB at fKHz
// (absolute) and the phase in degrees, unwrapped from 0 at DC (−180 per
// second-order stage far above the corner with the ideal op-amp); empty
// for an unusable op-amp, where there is no such transfer function, or
// when not finite.
Figure MagnitudeDbWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz);
Figure PhaseDegWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz);

// Whether the cascade as built with the op-amp oscillates: each stage
// loaded by the next and driven through the previous op-amp's output
// resistance, its poles those of the whole transfer function
// (CascadeTransferWithOpAmp, CascadeTransfer::Stable). The load can move a
// stage's poles across the axis either way, so the filter's verdict is the
// whole cascade's, and each stage's own (StableWithOpAmp: driven from an
// ideal source, its output open) is kept beside it.
struct LoadedStability {
  bool computed = false; // the op-amp is usable and the cascade has a transfer function
  bool stable = false;
  std::array<bool, kMaxCascadeStages> aloneOscillates{}; // in signal order
  // Where the cascade oscillates though no stage alone does: the shortest
  // runs of neighbouring stages that oscillate built by themselves, the
  // first driven from an ideal source and the last unloaded, as first and
  // last stage (0-based, in signal order); the whole cascade where no
  // shorter run does.
  std::array<std::pair<std::size_t, std::size_t>, kMaxCascadeStages> runs{};
  std::size_t runCount = 0;
  bool AnyAloneOscillates() const;
};
// Why the filter has no steady response where the cascade oscillates: a
// stage that oscillates alone (OscillatesWithOpAmp), or the runs of
// stages that oscillate only together (StagesOscillateTogether). Empty
// where it does not oscillate or was not decided.
std::optional<Reason> OscillationReason(const LoadedStability &loaded);

LoadedStability AnalyseLoadedStability(std::span<const StageParts> stages, const OpAmp &opAmp,
                                       double freqKHz);

// The figures below are taken over the corner search of the cascade
// (CascadeCornerRatio, F·10^-3 to F·10^3): the corner is that search's, the
// peak and the stopband's deepest point are found among the same samples
// and at every resonance of the cascade's poles, each turning point refined.
// The cascade's figures with the op-amp, as AnalyseFilter gives them for
// the ideal one: applicable when the cascade has a transfer function and
// is stable as a whole (AnalyseLoadedStability), whatever its stages do
// alone. The DC gain is
// the loop's, K/(1 + K/A0·(1 + Ro/(Rf+Rg))) per stage. The corner is the
// highest frequency within the search at which the gain is 3.01 dB below
// the DC gain, empty when the gain is still above that at the top of the
// search; the peak the highest gain above DC within the search; the group
// delay at DC the whole cascade's, each stage loaded by the next. With the
// ideal op-amp they equal AnalyseFilter's.
FilterFigures AnalyseFilterWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp,
                                     double freqKHz);

// The stopband as built, in dB relative to the DC gain. From the corner
// to 1000·F the response of an ideal op-amp only falls; with a real one
// the signal through C1 into the rising output impedance brings it back up
// towards the floor Ro/R1 of each stage. Its deepest point is the least
// level from the corner with the op-amp (from F where there is none) to
// 1000·F, wherever it lies: a slow op-amp may move the corner far below F
// and the deepest point with it.
struct StopbandFigures {
  bool applicable = false; // as AnalyseFilterWithOpAmp
  Figure at10FDb;
  Figure at100FDb;
  bool climbsBack = false; // the deepest point lies below 1000·F
  // Where it climbs back: the deepest level, its frequency, and the level
  // at 1000·F.
  Figure deepestDb;
  Figure deepestKHz;
  Figure at1000FDb;
};
StopbandFigures AnalyseStopband(std::span<const StageParts> stages, const OpAmp &opAmp,
                                double freqKHz);

} // namespace vimo
