#pragma once

#include "core/circuit/OpAmpModel.h"
#include "core/circuit/StageCircuit.h"
#include "core/numeric/Figure.h"
#include "core/numeric/Polynomial.h"

#include <complex>
#include <optional>

namespace vimo {

// Whether every part is positive and finite: the parts the stage's model
// takes.
bool PartsUsable(const StageParts &parts);

// The stage's transfer function with the op-amp, out/in = numerator /
// denominator, in s in rad/µs (the unit that matches kΩ·nF). The
// denominator is 1 + K/A0·(…) at DC, cubic when the gain-bandwidth is
// finite (the op-amp's pole joins the stage's pair) and quadratic
// otherwise; with the ideal op-amp it is exactly 1 + DampingTerm·s +
// R1·R2·C1·C2·s² over the numerator K, the section SectionAt gives. The
// numerator is K·(1 + …): with a finite Ro the signal through C1 into the
// op-amp's output adds its zeros.
//
// The stage is taken by itself: its output loaded only by its own
// feedback pair. Empty for parts that are not positive and finite or
// coefficients out of the double range.
struct StageTransfer {
  Polynomial numerator;
  Polynomial denominator;
};
std::optional<StageTransfer> TransferWithOpAmp(const StageParts &parts, const OpAmpModel &model);

// The stage as a two-port with the op-amp, for a cascade in which each
// stage loads the one before: its input voltage and current from its
// output voltage and the current its load draws there,
//   in = (a·out + b·iout) / n,   iin = (c·out + d·iout) / n,
// with n the numerator and a the denominator of TransferWithOpAmp (its own
// feedback pair is part of the stage, not of the load). b and d are Ro
// times the load's pull on the output node; with no Ro they vanish and no
// load changes the stage. kΩ, nF, s in rad/µs, so b is in kΩ, c in mS.
// Empty as TransferWithOpAmp.
struct StageChain {
  Polynomial a;
  Polynomial b;
  Polynomial c;
  Polynomial d;
  Polynomial n;
};
std::optional<StageChain> ChainWithOpAmp(const StageParts &parts, const OpAmpModel &model);

// The stage's response at j·2π·f, f in kHz; empty as above or when not finite.
std::optional<std::complex<double>> StageResponseWithOpAmp(const StageParts &parts,
                                                           const OpAmpModel &model, double fKHz);

// The stage at s (rad/µs) with a load admittance yl (mS) on its output:
// its response and the admittance of its input, which loads the stage
// before. For parts TransferWithOpAmp takes.
struct LoadedStage {
  std::complex<double> h;
  std::complex<double> yin;
};
LoadedStage LoadedStageAt(const StageParts &parts, const OpAmpModel &model, std::complex<double> s,
                          std::complex<double> yl);

// The stage's poles with the op-amp: two, or three with a finite
// gain-bandwidth (rad/µs).
std::optional<Roots> StagePolesWithOpAmp(const StageParts &parts, const OpAmpModel &model);

// Whether the stage with the op-amp has every pole in the left half plane,
// by Routh–Hurwitz on its denominator. False where there is no transfer
// function.
bool StableWithOpAmp(const StageParts &parts, const OpAmpModel &model);

// The dominant pole pair: the complex pair (the resonance the stage was
// designed for), or when every pole is real the two nearest the origin.
// f0 = √(p1·p2)/2π in kHz, Q = √(p1·p2)/−(p1 + p2); Q is empty when the
// stage is not stable (StableWithOpAmp). With the ideal op-amp these are
// NaturalFrequency and QualityFactor.
struct PolePair {
  Figure f0KHz;
  Figure q;
};
PolePair DominantPairWithOpAmp(const StageParts &parts, const OpAmpModel &model);
// The same from the stage's denominator with the op-amp (TransferWithOpAmp's),
// for a caller that has it already.
PolePair DominantPairOf(const Polynomial &denominator);

// The product p1·p2 and the sum p1 + p2 of the dominant pair of a stage's
// poles (rad/µs), as DominantPairOf takes them; empty for fewer than two
// poles or values out of the double range.
struct PairTerms {
  double product;
  double sum;
};
std::optional<PairTerms> DominantPairTerms(const Roots &poles);

} // namespace vimo
