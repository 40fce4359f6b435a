#pragma once

#include "core/circuit/StageCircuit.h"
#include "core/numeric/Figure.h"

#include <optional>
#include <span>
#include <vector>

namespace vimo {

// How much mismatch a stage's two pairs, C1 with C2 and Rf with Rg, may
// have before it loses its damping. The damping term over R1·C1 is
//   (1 + R2/R1)·C2/C1 − Rf/Rg,
// so the stage is stable while (C1/C2)·(Rf/Rg) < 1 + R2/R1: the two ratio
// errors multiply, and for small ones they add. With the program's stages
// (equal C, equal Rfb, R2/R1 = 1/Q²) the budget is about 1/Q², shared by
// both pairs; the capacitors count as much as the feedback resistors.

// The worst error of the ratio of two parts each within ±tolerance,
// (1 + t)/(1 − t) − 1: about 2t.
double WorstRatioError(double tolerance);

// The budget of the nominal stage as a fraction: the combined error
//   (1 + eC)·(1 + eF) − 1
// of eC, the relative error of C1/C2, and eF, that of Rf/Rg (both against
// the nominal ratios), at which the damping term reaches zero, with R1 and
// R2 at the ends of ±resistorTolerance that take the most damping (R2 low,
// R1 high). Zero or less when R1 and R2 alone can take all of it (or the
// nominal stage has none). Empty for parts that are not all positive and
// finite or an unusable tolerance.
Figure MismatchBudget(const StageParts &nominal, double resistorTolerance);

// A pair of tolerances from the menu's lists, as fractions.
struct TolerancePair {
  double resistor = 0;
  double capacitor = 0;
  bool operator==(const TolerancePair &) const = default;
};

// The pairs of kResistorTolerances × kCapacitorTolerances at which no
// tolerance corner of the stage oscillates (the same verdict as
// AnalyseCorners, so the warning colour and this list never disagree),
// tightest capacitors first and, for each, tightest resistors first.
std::vector<TolerancePair> StableTolerancePairs(const StageParts &nominal);

// Matchings by hand that keep every build stable, with R1 and R2 at
// ±resistorTolerance. A pair "matched within m" has its ratio (C1/C2, or
// Rf/Rg) within 1 ± m times the nominal one, which is 1 for the program's
// stages: a relative error of the ratio, not a difference against the
// nominal part. Each figure is the edge itself, so the advice is to stay
// below it.
struct HandMatching {
  // C1 to C2 and Rf to Rg, each: √(1 + budget) − 1, just under half the
  // budget. Empty when the budget is not positive, and when one pair as
  // bought is already that close (WorstRatioError of its tolerance is no
  // more than it): matching that pair would add nothing, and the other
  // pair alone (capacitorsAlone or feedbackAlone) is the looser advice.
  Figure eachPair;
  // C1 to C2 alone, with Rf and Rg as bought at ±resistorTolerance; empty
  // when the feedback pair as bought can already take the whole budget.
  Figure capacitorsAlone;
  // Rf to Rg alone, with C1 and C2 as bought at ±capacitorTolerance.
  Figure feedbackAlone;
};
HandMatching MatchingByHand(const StageParts &nominal, double resistorTolerance,
                            double capacitorTolerance);

// The next tighter tolerance of a menu (ascending) than `tolerance`: the
// largest entry below it. Empty when there is none.
std::optional<double> NextTighter(double tolerance, std::span<const double> menu);

} // namespace vimo
