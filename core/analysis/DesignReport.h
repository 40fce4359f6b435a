#pragma once

#include "core/analysis/FilterResponse.h"
#include "core/analysis/FilterWithOpAmp.h"
#include "core/analysis/Noise.h"
#include "core/analysis/Reason.h"
#include "core/analysis/ToleranceCorners.h"
#include "core/circuit/CoefTable.h"
#include "core/circuit/DesignChoices.h"
#include "core/circuit/DesignState.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/OpAmpStage.h"
#include "core/circuit/PracticalRange.h"
#include "core/circuit/PreferredSeries.h"
#include "core/circuit/StageCircuit.h"
#include "core/number/FloatError.h"
#include "core/numeric/Figure.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vimo {

enum class StageStatus {
  Absent,      // the order has no such stage
  NotSized,    // a first-order stage: nothing to size
  Unbuildable, // sized, but a part came out zero, negative or not finite
  Sized,
};

// Whether a resistor is in the range where the circuit behaves as drawn.

struct StageReport {
  StageStatus status = StageStatus::Absent;
  double capacitor = 0; // nF, both capacitors, as typed
  StageParts exact;     // the sized values: Rf = Rg = Rfb, C1 = C2 = capacitor
  StageParts standard;  // rounded to the chosen series (equal to exact for Exact)
  Figure idealF0;       // kHz, from the exact parts
  Figure idealQ;
  Figure f0; // kHz, from the standard parts
  Figure q;
  Figure f0ErrorPercent; // (f0 / idealF0 − 1) · 100
  Figure qErrorPercent;
  CornerAnalysis corners; // around the standard parts
  Figure gbwMinMHz;       // 100 · K · Q · f0: the op-amp error in f0 and Q stays near 1 %
  // Of the standard parts; Rfb is both feedback resistors.
  RangeFlag r1Range = RangeFlag::InRange;
  RangeFlag r2Range = RangeFlag::InRange;
  RangeFlag rfbRange = RangeFlag::InRange;

  // With an op-amp entered (DesignChoices::opAmp), all empty for the ideal
  // one. The standard parts with it: the dominant pole pair (its Q empty
  // when the stage oscillates) and the tolerance corners (AnalyseCorners
  // with the op-amp); `corners` above stays the ideal op-amp's.
  PolePair opAmpPair;
  CornerAnalysis opAmpCorners;
  // R1 and R2 that give the exact design's f0 and Q with the op-amp in the
  // stage as built, with its standard Rfb and the typed capacitors
  // (CompensatedStage of the exact R1 and R2 with those), then the pair of
  // their series neighbours whose f0 and Q with the op-amp come closest to
  // the design's, and those figures.
  // None found: opAmpTooSlow.
  std::optional<StageParts> compensated;
  std::optional<StageParts> compensatedStandard;
  PolePair compensatedPair;
  bool opAmpTooSlow = false;
};

// Everything the window and the ways out show of one design.
struct DesignReport {
  DesignFailure failure = DesignFailure::None;
  int typeIndex = 0;
  int orderIndex = 0;
  double freq = 0; // the typed corner frequency, kHz
  DesignChoices choices;
  std::array<StageReport, kStageCount> stages;
  FilterFigures ideal;    // the cascade with the exact parts
  FilterFigures standard; // the cascade with the standard parts
  // With an op-amp entered, whether the cascade as built oscillates with
  // it, each stage loaded by the next and driven through the previous
  // op-amp's output (AnalyseLoadedStability), and whether some tolerance
  // corner of a stage makes it oscillate (AnalyseLoadedCorners); neither
  // computed nor applicable for the ideal op-amp.
  LoadedStability loaded;
  LoadedCornerAnalysis loadedCorners;
  // The cascade with the standard parts and the op-amp, every stage
  // loading the one before (AnalyseFilterWithOpAmp, AnalyseStopband); not
  // applicable for the ideal op-amp, and where the cascade oscillates with
  // it (`loaded`).
  FilterFigures withOpAmp;
  StopbandFigures stopband;
};

// The output noise of the report's cascade as built: the standard parts,
// the typed capacitors and the op-amp of the choices (AnalyseNoise); empty
// figures where it cannot be computed or the cascade oscillates. Worked out on each call, some 1.6
// ms for six poles: only the texts that show it ask for it (the filter's tooltip, the details, the
// table, the curves), not every report.
NoiseFigures DesignNoise(const DesignReport &report);

// The invariants of noise figures, as CheckReport's: totals finite and
// ordered, the largest part within its total, the stages' parts adding up
// in power to the total, nothing where the figures do not apply. Empty
// when all hold.
std::optional<std::string> CheckNoiseFigures(const NoiseFigures &noise);

// The corners that say whether the stage can oscillate as built: with the
// op-amp when one is entered, else the ideal op-amp's.
const CornerAnalysis &StabilityCorners(const DesignReport &report, const StageReport &stage);

// Stage `stage` of a sized state as it is built from `series`: its
// resistors rounded to the series, both capacitors as typed. Empty when
// there is nothing to build: a capacitor that is not positive (a negative
// frequency or capacitor sizes negative resistors) or resistors no series
// holds.
std::optional<StageParts> StandardStage(const DesignState &sized, std::size_t stage, Series series);

// Sizes the design from a copy of state (the stored resistors are never
// trusted) and analyses it. Never throws: a design that cannot be sized
// comes back with its failure set and no stage figures.
DesignReport AnalyseDesign(const DesignState &state, int typeIndex, int orderIndex,
                           const DesignChoices &choices);

// The parts of the sized stages in signal order, exact or standard.
struct Cascade {
  std::array<StageParts, kStageCount> parts{};
  std::size_t count = 0;
  std::span<const StageParts> stages() const { return {parts.data(), count}; }
};
// Empty (count 0) when the design failed, has no sized stage, or a stage
// that should be sized is unbuildable: a cascade with a gap is no filter.
Cascade CascadeOf(const DesignReport &report, bool standardParts);

// Whether the cascade as built oscillates with the op-amp entered: the
// filter has no steady response, and no figure that presumes one is
// given. False for the ideal op-amp and where it could not be decided.
bool FilterOscillatesWithOpAmp(const DesignReport &report);

// Why the report has no filter to show, the one reason that the tooltips,
// the details and the response window all give: no design, a stage that
// cannot be built, no stage sized, or a response that cannot be computed.
// Empty when the filter as built has its figures.
std::optional<Reason> NoFilterReason(const DesignReport &report);

// The cascade's gain in dB at fKHz with the exact or the standard parts;
// empty when the design has no sized stage.
Figure DesignMagnitudeDb(const DesignReport &report, double fKHz, bool standardParts);

// The invariants every report keeps, for the tests and the fuzz target:
// every Figure is empty or finite, every standard value is a member of its
// series, an absent or failed stage carries no figures, Q ranges are
// ordered, … Empty when all hold, otherwise the first broken one in words.
std::optional<std::string> CheckReport(const DesignReport &report);

} // namespace vimo
