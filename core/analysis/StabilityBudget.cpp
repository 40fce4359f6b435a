#include "core/analysis/StabilityBudget.h"

#include "core/analysis/ToleranceCorners.h"

#include <cmath>

namespace vimo {

namespace {

bool AllPositive(const StageParts &p) {
  for (double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!(std::isfinite(v) && v > 0))
      return false;
  return true;
}

// The budget left to one pair when the other comes with `otherError`:
// (1 + budget)/(1 + otherError) − 1, written so that a small remainder
// keeps its digits.
Figure Remainder(double budget, double otherError) {
  return PositiveFigure((budget - otherError) / (1 + otherError));
}

} // namespace

double WorstRatioError(double tolerance) {
  return 2 * tolerance / (1 - tolerance);
}

Figure MismatchBudget(const StageParts &p, double resistorTolerance) {
  if (!AllPositive(p) || !ToleranceUsable(resistorTolerance))
    return std::nullopt;
  // R2 at the bottom of its band and R1 at the top leave the least of
  // 1 + R2/R1; the nominal C2/C1 and Rg/Rf scale what the pairs may take.
  const double r = (p.R2 / p.R1) * ((1 - resistorTolerance) / (1 + resistorTolerance));
  return FiniteFigure((1 + r) * (p.C2 / p.C1) * (p.Rg / p.Rf) - 1);
}

std::vector<TolerancePair> StableTolerancePairs(const StageParts &nominal) {
  std::vector<TolerancePair> pairs;
  for (double ct : kCapacitorTolerances)
    for (double rt : kResistorTolerances) {
      const CornerAnalysis k = AnalyseCorners(nominal, rt, ct);
      if (k.applicable && !k.canOscillate)
        pairs.push_back({.resistor = rt, .capacitor = ct});
    }
  return pairs;
}

HandMatching MatchingByHand(const StageParts &nominal, double resistorTolerance,
                            double capacitorTolerance) {
  HandMatching m;
  const Figure budget = MismatchBudget(nominal, resistorTolerance);
  if (!budget || !(*budget > 0) || !ToleranceUsable(capacitorTolerance))
    return m;
  const double b = *budget;
  // √(1 + b) − 1 without the cancellation.
  const Figure each = PositiveFigure(b / (std::sqrt(1 + b) + 1));
  if (each && *each < WorstRatioError(resistorTolerance) &&
      *each < WorstRatioError(capacitorTolerance))
    m.eachPair = each;
  m.capacitorsAlone = Remainder(b, WorstRatioError(resistorTolerance));
  m.feedbackAlone = Remainder(b, WorstRatioError(capacitorTolerance));
  return m;
}

std::optional<double> NextTighter(double tolerance, std::span<const double> menu) {
  std::optional<double> next;
  for (double t : menu)
    if (t < tolerance && (!next || t > *next))
      next = t;
  return next;
}

} // namespace vimo
