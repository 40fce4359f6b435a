#pragma once

#include "core/numeric/Figure.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace vimo {

// The parts of one Sallen-Key low-pass stage as built: R1 from the stage
// input to the R1–R2 node, R2 from there to the + input, C1 from the R1–R2
// node to the output, C2 from the + input to ground, and the feedback pair
// Rf (output to − input) and Rg (− input to ground), so the gain is
// K = 1 + Rf/Rg. Units as the design state: kΩ and nF (kΩ·nF = µs).
struct StageParts {
  double R1 = 0;
  double R2 = 0;
  double C1 = 0;
  double C2 = 0;
  double Rf = 0;
  double Rg = 0;
};

// The stage as the program designs it: both capacitors C, both feedback
// resistors Rfb, hence K = 2.
StageParts EqualCapacitorStage(double R1, double R2, double C, double Rfb);

// 2π·f for f in kHz, in rad/µs: the unit that matches kΩ·nF.
inline double AngularPerMicrosecond(double fKHz) {
  return 2 * std::numbers::pi * fKHz * 1e-3;
}

// K = 1 + Rf/Rg.
inline double Gain(const StageParts &parts) {
  return 1 + parts.Rf / parts.Rg;
}

// The damping term (below) divided by R1·C1: (1 + R2/R1)·C2/C1 − Rf/Rg.
// Only ratios of parts, so it stays in range where the term itself would
// not, and its sign is the term's.
inline double DampingMargin(const StageParts &p) {
  return (1 + p.R2 / p.R1) * (p.C2 / p.C1) - p.Rf / p.Rg;
}

// Q = √(R1·R2·C1·C2) / damping term, numerator and denominator over R1·C1,
// for the stage's DampingMargin; a Q only where that margin is positive.
inline double QualityOfMargin(const StageParts &p, double margin) {
  return std::sqrt((p.R2 / p.R1) * (p.C2 / p.C1)) / margin;
}

// The stage's transfer function with its real parts,
//   H(s) = K / (1 + s·[(R1 + R2)·C2 + R1·C1·(1 − K)] + s²·R1·R2·C1·C2),
// written against a reference angular frequency ωr = 2π·refKHz as
//   H(s) = gain / (1 + a·(s/ωr) + b·(s/ωr)²),
// the same shape as a row of the prototype table. a is the damping term
// times ωr. Products are formed as (ωr·R)·C so that parts sized for any
// frequency stay in range; a or b may still be non-finite for absurd parts.
struct NormalisedSection {
  double gain = 0;
  double a = 0;
  double b = 0;
};
inline NormalisedSection SectionAt(const StageParts &p, double refKHz) {
  const double w = AngularPerMicrosecond(refKHz);
  const double k = Gain(p);
  const double t1 = w * p.R1 * p.C1; // ωr·R1·C1
  const double t2 = w * p.R2 * p.C2;
  // ωr·damping term = ωr·R1·C2 + ωr·R2·C2 − (K − 1)·ωr·R1·C1. It equals
  // t1·DampingMargin but rounds differently, and the response's figures
  // (the group delay first) are written from this form.
  const double a = w * p.R1 * p.C2 + t2 - (k - 1) * t1;
  return {.gain = k, .a = a, .b = t1 * t2};
}

// The same section with a written as ωr·R1·C1 times the stage's
// DampingMargin, for a caller that has the margin already: the response
// band decides a build's damping by that margin and takes its section from
// it, so that both say the same of a build on the verge.
inline NormalisedSection SectionOfMargin(const StageParts &p, double refKHz, double margin) {
  const double w = AngularPerMicrosecond(refKHz);
  const double t1 = w * p.R1 * p.C1, t2 = w * p.R2 * p.C2;
  return {.gain = Gain(p), .a = t1 * margin, .b = t1 * t2};
}

// Whether a section is within the bounds the curves and the band compute
// with: a positive finite gain, a and b positive and b not vanishing, both
// short of 10^100. Beyond them a build's figures would be rounding, not
// circuit.
inline bool SectionUsable(const NormalisedSection &s) {
  return std::isfinite(s.gain) && s.gain > 0 && s.a > 0 && s.b > 1e-100 && s.a < 1e100 &&
         s.b < 1e100;
}

// The damping term (R1 + R2)·C2 + R1·C1·(1 − K), in µs. The stage has both
// poles in the left half plane exactly when it is positive.
double DampingTerm(const StageParts &parts);

// Whether the damping term is positive, decided from ratios of the parts so
// that the answer holds even where the term itself would overflow. False
// for parts that are not all positive and finite.
bool DampingPositive(const StageParts &parts);

// f0 = 1 / (2π·√(R1·R2·C1·C2)) in kHz.
Figure NaturalFrequency(const StageParts &parts);

// Q = √(R1·R2·C1·C2) / damping term; empty when the damping term is not
// positive (the stage oscillates or sits on the edge: there is no Q).
Figure QualityFactor(const StageParts &parts);

// H(j·2π·f) with f in kHz, from the transfer function above.
std::complex<double> ResponseAt(const StageParts &parts, double fKHz);

} // namespace vimo
