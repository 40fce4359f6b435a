#include "core/StageCircuit.h"

#include <numbers>

namespace vimo {

namespace {

// 2π·f for f in kHz, in rad/µs, the unit that matches kΩ·nF.
double AngularPerMicrosecond(double fKHz) {
  return 2 * std::numbers::pi * fKHz * 1e-3;
}

bool AllPositive(const StageParts &p) {
  for (double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!(std::isfinite(v) && v > 0))
      return false;
  return true;
}

// The damping term divided by R1·C1: (1 + R2/R1)·C2/C1 − Rf/Rg. Only
// ratios of parts, so it stays in range where the term itself would not.
double DampingMargin(const StageParts &p) {
  return (1 + p.R2 / p.R1) * (p.C2 / p.C1) - p.Rf / p.Rg;
}

} // namespace

StageParts EqualCapacitorStage(double R1, double R2, double C, double Rfb) {
  return {.R1 = R1, .R2 = R2, .C1 = C, .C2 = C, .Rf = Rfb, .Rg = Rfb};
}

double Gain(const StageParts &parts) {
  return 1 + parts.Rf / parts.Rg;
}

double DampingTerm(const StageParts &p) {
  // With C1 = C2 = C and K = 2 the R1 terms cancel, leaving R2·C.
  return (p.R1 + p.R2) * p.C2 + p.R1 * p.C1 * (1 - Gain(p));
}

NormalisedSection SectionAt(const StageParts &p, double refKHz) {
  const double w = AngularPerMicrosecond(refKHz);
  const double k = Gain(p);
  const double t1 = w * p.R1 * p.C1; // ωr·R1·C1
  const double t2 = w * p.R2 * p.C2;
  // ωr·damping term = ωr·R1·C2 + ωr·R2·C2 − (K − 1)·ωr·R1·C1
  const double a = w * p.R1 * p.C2 + t2 - (k - 1) * t1;
  return {.gain = k, .a = a, .b = t1 * t2};
}

bool DampingPositive(const StageParts &parts) {
  return AllPositive(parts) && DampingMargin(parts) > 0;
}

Figure NaturalFrequency(const StageParts &p) {
  if (!AllPositive(p))
    return std::nullopt;
  // Separate roots keep the four-part product from overflowing or underflowing. With 10 kΩ and 1
  // nF throughout, tau is 10 µs and f0 about 15.9 kHz.
  const double tau = std::sqrt(p.R1) * std::sqrt(p.C1) * std::sqrt(p.R2) * std::sqrt(p.C2);
  return PositiveFigure(1e3 / (2 * std::numbers::pi * tau));
}

Figure QualityFactor(const StageParts &p) {
  if (!DampingPositive(p))
    return std::nullopt;
  // √(R1·R2·C1·C2) / damping term, numerator and denominator over R1·C1.
  return PositiveFigure(std::sqrt((p.R2 / p.R1) * (p.C2 / p.C1)) / DampingMargin(p));
}

std::complex<double> ResponseAt(const StageParts &parts, double fKHz) {
  // At s = jωr with ωr = 2π·fKHz the normalised section reads
  // K / (1 − b + j·a).
  const NormalisedSection s = SectionAt(parts, fKHz);
  return s.gain / std::complex<double>(1 - s.b, s.a);
}

} // namespace vimo
