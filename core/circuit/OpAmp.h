#pragma once

#include "core/analysis/FilterResponse.h"
#include "core/circuit/StageCircuit.h"
#include "core/numeric/Figure.h"

#include <array>
#include <complex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vimo {

// The op-amp of every stage as entered. An absent value is the ideal
// op-amp's: infinite gain-bandwidth, infinite open-loop gain, no output
// resistance; any of them may be given alone.
//
// The model: open-loop gain A(s) = A0 / (1 + s·A0/ωt) with ωt = 2π·GBW,
// ideal inputs (no current, no offset), and Ro in series with the output.
// The stage's output node is after Ro: C1, the feedback pair and the next
// stage's R1 meet there, so the signal that reaches it through C1 sees the
// op-amp's output impedance, which rises as the loop gain falls.
struct OpAmp {
  std::optional<double> gbwMHz;     // gain-bandwidth product
  std::optional<double> openLoopDb; // open-loop gain at DC
  std::optional<double> outputOhm;  // open-loop output resistance
  // Its noise, flat over frequency (core/Noise.h): the voltage noise in
  // series with the + input and the current noise of each input, the two
  // inputs' uncorrelated. Absent is none; neither changes the response.
  std::optional<double> voltageNoiseNv = std::nullopt; // nV/√Hz
  std::optional<double> currentNoisePa = std::nullopt; // pA/√Hz
  bool ideal() const { return !gbwMHz && !openLoopDb && !outputOhm; }
};

// Whether every value given is one the model takes: a positive, finite
// gain-bandwidth, a finite open-loop gain whose ratio 10^(dB/20) is a normal
// double, and an output resistance that is finite and not negative.
bool OpAmpUsable(const OpAmp &opAmp);

// A polynomial in s (rad/µs, the unit that matches kΩ·nF): c[k] is the
// coefficient of s^k, in µs^k, up to `degree`.
struct Polynomial {
  std::array<double, 4> c{};
  int degree = 0;
  std::complex<double> At(std::complex<double> s) const;
};

// The stage's transfer function with the op-amp, out/in = numerator /
// denominator. The denominator is 1 + K/A0·(…) at DC, cubic when the
// gain-bandwidth is finite (the op-amp's pole joins the stage's pair) and
// quadratic otherwise; with the ideal op-amp it is exactly
// 1 + DampingTerm·s + R1·R2·C1·C2·s² over the numerator K, the section
// SectionAt gives. The numerator is K·(1 + …): with a finite Ro the signal
// through C1 into the op-amp's output adds its zeros.
//
// The stage is taken by itself: its output loaded only by its own
// feedback pair. Empty for parts that are not positive and finite, an
// unusable op-amp, or coefficients out of the double range.
struct StageTransfer {
  Polynomial numerator;
  Polynomial denominator;
};
std::optional<StageTransfer> TransferWithOpAmp(const StageParts &parts, const OpAmp &opAmp);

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
std::optional<StageChain> ChainWithOpAmp(const StageParts &parts, const OpAmp &opAmp);

// The stage's response at j·2π·f, f in kHz; empty as above or when not finite.
std::optional<std::complex<double>> StageResponseWithOpAmp(const StageParts &parts,
                                                           const OpAmp &opAmp, double fKHz);

// The roots of a polynomial of degree up to 3. A cubic's one certain real
// root is found by Newton steps kept inside a sign-change bracket, then
// divided out from whichever end keeps the quotient accurate; every root
// is polished on the whole polynomial. Complex roots come in conjugate
// pairs, the real roots of a pair with an imaginary part of exactly zero.
// Empty when a coefficient is not finite, the polynomial is zero, or its
// roots are out of the double range.
struct Roots {
  std::array<std::complex<double>, 3> z{};
  int count = 0;
  std::span<const std::complex<double>> all() const {
    return {z.data(), static_cast<std::size_t>(count)};
  }
};
std::optional<Roots> PolynomialRoots(const Polynomial &p);

// Whether every root has a negative real part.
bool RootsInLeftHalfPlane(const Roots &roots);

// The Routh–Hurwitz test of a polynomial of degree up to 3: every
// coefficient of one sign and, for a cubic, c2·c1 > c3·c0. True exactly
// when every root is in the open left half plane.
bool RouthHurwitzStable(const Polynomial &p);

// The stage's poles with the op-amp: two, or three with a finite
// gain-bandwidth (rad/µs).
std::optional<Roots> StagePolesWithOpAmp(const StageParts &parts, const OpAmp &opAmp);

// Whether the stage with the op-amp has every pole in the left half plane,
// by Routh–Hurwitz on its denominator. False where there is no transfer
// function.
bool StableWithOpAmp(const StageParts &parts, const OpAmp &opAmp);

// The dominant pole pair: the complex pair (the resonance the stage was
// designed for), or when every pole is real the two nearest the origin.
// f0 = √(p1·p2)/2π in kHz, Q = √(p1·p2)/−(p1 + p2); Q is empty when the
// stage is not stable (StableWithOpAmp). With the ideal op-amp these are
// NaturalFrequency and QualityFactor.
struct PolePair {
  Figure f0KHz;
  Figure q;
};
PolePair DominantPairWithOpAmp(const StageParts &parts, const OpAmp &opAmp);
// The same from the stage's denominator with the op-amp (TransferWithOpAmp's),
// for a caller that has it already.
PolePair DominantPairOf(const Polynomial &denominator);

// The cascade as built, with the op-amp in every stage: each stage's output
// loaded by the next stage's input (with an Ro of zero that load changes
// nothing). At most 8 stages. The gain in dB at fKHz (absolute) and the
// phase in degrees, unwrapped from 0 at DC (−180 per second-order stage far
// above the corner with the ideal op-amp); empty as TransferWithOpAmp or
// when not finite.
Figure MagnitudeDbWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz);
Figure PhaseDegWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz);

// The search of the figures below covers F·10^-3 to F·10^3, sampled at
// kOpAmpSearchPointsPerDecade points a decade and at every stage's
// resonance, each crossing bisected and each turning point refined.
inline constexpr double kOpAmpSearchDecades = 3;
inline constexpr int kOpAmpSearchPointsPerDecade = 200;

// The cascade's figures with the op-amp, as AnalyseFilter gives them for
// the ideal one: applicable when every stage is stable with the op-amp
// (StableWithOpAmp). The DC gain is the loop's, K/(1 + K/A0·(1 + Ro/(Rf+Rg)))
// per stage. The corner is the highest frequency within the search at which
// the gain is 3.01 dB below the DC gain, empty when the gain is still above
// that at the top of the search; the peak the highest gain above DC within
// the search. With the ideal op-amp they equal AnalyseFilter's.
FilterFigures AnalyseFilterWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp,
                                     double freqKHz);

// The stopband as built, in dB relative to the DC gain. From the corner
// (or F, if higher) to 1000·F the response of an ideal op-amp only falls;
// with a real one the signal through C1 into the rising output impedance
// brings it back up towards the floor Ro/R1 of each stage.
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

// R1 and R2 that give the stage, with this op-amp, the dominant pair of the
// design: the f0 and Q the ideal op-amp gives `design`. The other parts as
// designed. Found by Newton steps on (ln R1, ln R2) from the design's own
// values, walked from the ideal op-amp to this one where a direct start
// fails, with a bounded number of steps. Empty when no such resistors were
// found, or they would make the stage unstable: the op-amp is too slow for
// the stage. The design itself for the ideal op-amp.
std::optional<StageParts> CompensatedStage(const StageParts &design, const OpAmp &opAmp);

} // namespace vimo
