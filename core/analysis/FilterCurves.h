#pragma once

#include "core/analysis/Reason.h"
#include "core/circuit/OpAmp.h"
#include "core/numeric/Figure.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vimo {

struct DesignReport;

// The frequency axis of the response curves: logarithmic, two decades
// either side of the typed corner F, this many points a decade, both ends
// included. 200 a decade is a step of 1.16 %: the sharpest stage the
// tables hold (Q ≈ 12.8, Chebyshev 3 dB, 6 poles) has a peak 7.8 % wide at
// half power, so no point lies more than 0.1 dB below its top. 200 divides
// the SPICE deck's 1000 points a decade, so every point of the curves is a
// point of the deck's sweep too.
inline constexpr int kCurvePointsPerDecade = 200;
inline constexpr int kCurveDecadesEachSide = 2;
inline constexpr int kCurveFrequencyPoints = 2 * kCurveDecadesEachSide * kCurvePointsPerDecade + 1;
// The points of that axis over F, 10^(k/kCurvePointsPerDecade −
// kCurveDecadesEachSide): the curves' fKHz are F times these, and the
// response band is taken at them.
std::array<double, kCurveFrequencyPoints> CurveFrequencyRatios();
// The time axis of the step: from 0 to 1.5 times the later of the two
// settling times, evenly, both ends included. The sharpest design settles
// in about ten periods of its ringing stage, so that is some 55 points a
// period.
inline constexpr int kStepPoints = 801;
inline constexpr double kStepSpan = 1.5; // the time axis over the settling time

// One design's response sampled on the axes of its FilterCurves.
struct ResponseSamples {
  std::vector<double> magnitudeDb; // the cascade's gain, absolute (its DC gain included)
  // Unwrapped: the sum of every stage's phase, each in (−180°, 0), so it
  // falls continuously from near 0 to near −180° per stage.
  std::vector<double> phaseDeg;
  std::vector<double> delayUs; // group delay, −dφ/dω
  std::vector<double> step;    // the step response over the DC gain: 0 at t = 0, 1 once settled
  Figure overshootPercent; // the highest step value above 1, in % of 1; 0 when it never rises above
  Figure settlingUs;       // the time after which the step stays within ±1 % of 1
};

// The curves the response window draws, for the ideal design (exact parts)
// and the design as built (standard parts, with the op-amp entered: every
// stage loading the one before, the step from the poles and residues of
// the whole cascade's transfer function), on one shared pair of axes.
struct FilterCurves {
  double freqKHz = 0;       // the typed corner F
  std::vector<double> fKHz; // kCurveFrequencyPoints from F/100 to 100·F, in kHz
  std::vector<double> tUs;  // kStepPoints from 0, in µs
  ResponseSamples exact;
  ResponseSamples built;
  // The op-amp the built curves (and their band) are with: the report's.
  // The exact curves are always the ideal op-amp's design.
  OpAmp opAmp;
  // The output noise density of the design as built (SampleNoiseCurves
  // with the op-amp of the choices), nV/√Hz on the frequency axis: the
  // total, each stage's part in signal order, the squares of the parts
  // adding up to the square of the total, and the resistors' alone (every
  // stage's four, without the op-amp's noise). Empty where the report has
  // no noise figures.
  std::vector<double> noiseNv;
  std::vector<std::vector<double>> stageNoiseNv;
  std::vector<double> resistorsNoiseNv;
};

// Samples the report's cascade, exact and as built. The reason instead for
// a design with no cascade (failed, nothing sized, a stage that cannot be
// built: NoFilterReason), a stage that would oscillate (as built with the
// op-amp: the whole cascade, OscillationReason), or axes that leave the
// double range. Never throws.
Result<FilterCurves> SampleFilterCurves(const DesignReport &report);

// The invariants of curves, for the tests and the fuzz target: axes of the
// stated length rising from F/100
// and from 0, every value finite, each phase within its stages' range, the
// settling time inside the time axis, the noise's parts adding up to its
// total. Empty when all hold, otherwise the first broken one in words.
// (ResponseBand.h checks a band with its curves.)
std::optional<std::string> CheckCurves(const FilterCurves &curves);

} // namespace vimo
