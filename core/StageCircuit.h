#pragma once

#include "core/Figure.h"

#include <complex>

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
NormalisedSection SectionAt(const StageParts &parts, double refKHz);

// K = 1 + Rf/Rg.
double Gain(const StageParts &parts);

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
