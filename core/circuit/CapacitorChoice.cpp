#include "core/circuit/CapacitorChoice.h"

#include "core/circuit/PracticalRange.h"
#include "core/circuit/StageCalc.h"
#include "core/circuit/StageCircuit.h"
#include "core/number/FloatError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vimo {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The figures carry the rounding of the sizing: two that differ by less
// than this, in decades or relative, are the same figure. That matters: a
// capacitor one series step away scales the exact resistors by a ratio the
// resistor series often steps by too (E6's 220 and 330 nF against E12's
// 15 and 10 kΩ), and the f0 and Q errors then agree but for the last bits.
constexpr double kSameFigure = 1e-9;

bool SameDecades(double a, double b) {
  return std::abs(a - b) <= kSameFigure;
}

// Squared relative errors; below 1e-20 (10^-10 in f0 or Q) no part tells
// them apart either. An error that cannot be computed (infinite) is the
// same only as another such.
bool SameError(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b))
    return a == b;
  return std::abs(a - b) <= kSameFigure * std::max(a, b) + 1e-20;
}

// Where one resistor sits against the range, in decades: positive inside,
// negative outside, at the nearer end.
double DecadesInside(double kOhm) {
  return std::min(std::log10(kOhm / kLowestPracticalKOhm),
                  std::log10(kHighestPracticalKOhm / kOhm));
}

double RelativeError(const Figure &achieved, const Figure &ideal) {
  if (!achieved || !ideal)
    return kInfinity;
  return *achieved / *ideal - 1;
}

} // namespace

std::optional<CapacitorFit> FitCapacitor(const TCoefPair &k, double freqKHz, double capNF,
                                         Series resistorSeries) {
  TResPair exact;
  double exactRfb = 0;
  try {
    SizeStage<Extended>(k, freqKHz, capNF, exact, exactRfb);
  } catch (const FloatError &) {
    return std::nullopt;
  }
  const auto standard = ChooseStandardResistors(resistorSeries, exact.R1, exact.R2, exactRfb);
  if (!standard || !(std::isfinite(capNF) && capNF > 0))
    return std::nullopt;

  CapacitorFit fit;
  fit.capacitor = capNF;
  fit.standard = *standard;
  fit.inRange = true;
  fit.margin = kInfinity;
  for (double r : {standard->R1, standard->R2, standard->Rfb}) {
    const double inside = DecadesInside(r);
    fit.margin = std::min(fit.margin, inside);
    if (RangeOf(r) != RangeFlag::InRange) {
      fit.inRange = false;
      fit.outside = std::max(fit.outside, -inside);
    }
  }

  const StageParts sized = EqualCapacitorStage(exact.R1, exact.R2, capNF, exactRfb);
  const StageParts built = EqualCapacitorStage(standard->R1, standard->R2, capNF, standard->Rfb);
  const double f0Error = RelativeError(NaturalFrequency(built), NaturalFrequency(sized));
  const double qError = RelativeError(QualityFactor(built), QualityFactor(sized));
  fit.error = f0Error * f0Error + qError * qError;
  if (!std::isfinite(fit.error))
    fit.error = kInfinity;
  return fit;
}

// The rule, in this order:
//   1. Every standard resistor of the stage (R1, R2 and Rfb) inside
//      1 kΩ … 1 MΩ, where the circuit behaves as drawn: below, the parts
//      load the op-amp's output and the source; above, noise, bias current,
//      leakage and stray capacitance rival them. When no capacitor of the
//      series achieves that, the one whose resistor farthest outside lies
//      least far outside, in decades: the trouble grows with the distance.
//   2. The resistors furthest inside the range: the smallest of the three
//      margins to either end, in decades, as large as it can be, so that a
//      move of the corner frequency keeps the stage inside too.
//   3. The least (f0 error)² + (Q error)² of the standard values, the
//      measure the rounding to the resistor series minimises.
//   4. The smaller capacitor: smaller and cheaper in the stable dielectrics.
// Figures that are the same but for rounding (kSameFigure) tie, and the
// next step decides.
bool BetterFit(const CapacitorFit &a, const CapacitorFit &b) {
  if (a.inRange != b.inRange)
    return a.inRange;
  if (!a.inRange && !SameDecades(a.outside, b.outside))
    return a.outside < b.outside;
  if (!SameDecades(a.margin, b.margin))
    return a.margin > b.margin;
  if (!SameError(a.error, b.error))
    return a.error < b.error;
  return a.capacitor < b.capacitor;
}

ChosenCapacitors ChooseCapacitors(double freqKHz, int typeIndex, int orderIndex,
                                  const DesignChoices &choices) {
  ChosenCapacitors chosen;
  if (typeIndex < 0 || typeIndex >= kFilterTypeCount || orderIndex < 0 || orderIndex >= kOrderCount)
    return chosen;
  const auto candidates =
      MembersBetween(choices.capacitorSeries, kSmallestChoiceNF, kLargestChoiceNF);
  for (int s = 0; s < kStageCount; ++s) {
    if (!StageSizeable(typeIndex, orderIndex, s))
      continue;
    const TCoefPair &k = CoefAt(typeIndex, orderIndex, s);
    auto &best = chosen[static_cast<std::size_t>(s)];
    for (double c : candidates)
      if (const auto fit = FitCapacitor(k, freqKHz, c, choices.series);
          fit && (!best || BetterFit(*fit, *best)))
        best = fit;
  }
  return chosen;
}

} // namespace vimo
