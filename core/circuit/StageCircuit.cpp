/*
 * Derives one stage's ideal-op-amp figures from its parts; frequency and Q come back empty unless
 * every part is finite and positive, and Q also needs positive damping.
 */
#include "core/circuit/StageCircuit.h"

namespace vimo {

namespace {

bool AllPositive(const StageParts &p) {
  for (double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!FinitePositive(v))
      return false;
  return true;
}

} // namespace

StageParts EqualCapacitorStage(double R1, double R2, double C, double Rfb) {
  return {.R1 = R1, .R2 = R2, .C1 = C, .C2 = C, .Rf = Rfb, .Rg = Rfb};
}

double DampingTerm(const StageParts &p) {
  // Feedback through C1 takes damping away: with equal capacitors and K = 2, 10 kΩ, 20 kΩ and 1 nF
  // give 30 − 10 = 20 µs.
  return (p.R1 + p.R2) * p.C2 + p.R1 * p.C1 * (1 - Gain(p));
}

bool DampingPositive(const StageParts &parts) {
  return AllPositive(parts) && DampingMargin(parts) > 0;
}

Figure NaturalFrequency(const StageParts &p) {
  if (!AllPositive(p))
    return std::nullopt;
  // Rooting each part first keeps their product from overflowing or underflowing.
  const double tau = std::sqrt(p.R1) * std::sqrt(p.C1) * std::sqrt(p.R2) * std::sqrt(p.C2);
  return PositiveFigure(1e3 / (2 * std::numbers::pi * tau));
}

Figure QualityFactor(const StageParts &p) {
  if (!DampingPositive(p))
    return std::nullopt;
  return PositiveFigure(QualityOfMargin(p, DampingMargin(p)));
}

std::complex<double> ResponseAt(const StageParts &parts, double fKHz) {
  // At s = jωr with ωr = 2π·fKHz the normalised section reads
  // K / (1 − b + j·a).
  const NormalisedSection s = SectionAt(parts, fKHz);
  return s.gain / std::complex<double>(1 - s.b, s.a);
}

} // namespace vimo
