#pragma once

#include "core/analysis/Reason.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/StageCircuit.h"
#include "core/numeric/Figure.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vimo {

// The filter's output noise as built, at 25 °C. Every resistor of every
// stage has its thermal noise 4kTR; the op-amp of each stage (OpAmp) adds
// its voltage noise in series with the + input and its current noise into
// each input, the two inputs uncorrelated; nothing else is noisy. The
// op-amp's Ro and open-loop gain are a model of its output, not resistors:
// their noise is part of the voltage noise a data sheet gives. The source
// that drives the filter is ideal (no impedance, no noise). Every source
// reaches the output through the circuit as built, each stage loaded by the
// next and driven from the output impedance of the one before, as the
// cascade's response with the op-amp is.
inline constexpr double kBoltzmann = 1.380649e-23; // J/K
inline constexpr double kNoiseTemperatureC = 25;
inline constexpr double kNoiseTemperatureK = 273.15 + kNoiseTemperatureC;
// 4kT in nV²/Hz per kΩ: a resistor of R kΩ has √(kThermalNoisePerKOhm·R)
// nV/√Hz, 4.0578 for 1 kΩ.
inline constexpr double kThermalNoisePerKOhm = 4 * kBoltzmann * kNoiseTemperatureK * 1e21;

// At most as many stages as the cascade with the op-amp takes.
inline constexpr std::size_t kNoiseMaxStages = 8;

// The sources of one stage: its four resistors, the op-amp's voltage noise
// and its current noise into the + and the − input.
enum class NoiseSource : int { R1, R2, Rf, Rg, Voltage, CurrentPlus, CurrentMinus };
inline constexpr std::size_t kNoiseSourceCount = 7;

// What the figures name as a share of the noise: a resistor of a stage, or
// the op-amp's voltage or current noise in it (both inputs together).
enum class NoisePart : int { R1, R2, Rf, Rg, Voltage, Current };
inline constexpr std::size_t kNoisePartCount = 6;

// Whether the op-amp's noise as entered is one the analysis takes: each
// value given finite and not negative, its square a finite double. Absent
// values are none.
bool OpAmpNoiseUsable(const OpAmp &opAmp);

// How strongly each source of each stage reaches the filter's output at f
// (kHz, 0 for DC): |output / source|, for a resistor per volt of its noise
// in series with it, for the voltage noise per volt in series with the +
// input, for a current noise per unit of current into that input, in kΩ
// (nV at the output per pA). One array per stage, in signal order. Empty
// when the stages or the op-amp's response model are unusable (as
// TransferWithOpAmp), there are none or more than kNoiseMaxStages, or a
// gain is not finite. The op-amp's noise fields play no part.
using StageNoiseGains = std::array<double, kNoiseSourceCount>;
std::optional<std::vector<StageNoiseGains>> NoiseGainsAt(std::span<const StageParts> stages,
                                                         const OpAmp &opAmp, double fKHz);

// The output noise density at f, nV/√Hz: the total, and each stage's part
// (its sources together) and each source's, in signal order; the squares
// of the parts add up to the square of the total. Empty as NoiseGainsAt,
// or when the noise as entered is not usable.
struct NoiseDensity {
  double totalNv = 0;
  std::vector<double> stageNv;
  std::vector<std::array<double, kNoiseSourceCount>> sourceNv;
};
std::optional<NoiseDensity> OutputNoiseAt(std::span<const StageParts> stages, const OpAmp &opAmp,
                                          double fKHz);

// The output noise density sampled on a frequency axis (kHz), as the
// response window plots it: the total, each stage's part (signal order)
// and the resistors' alone (every stage's four, without the op-amp's
// noise), nV/√Hz, one value a frequency. NoiseNotComputed where
// OutputNoiseAt is empty at any of the frequencies, or for no frequency.
struct NoiseCurves {
  std::vector<double> totalNv;
  std::vector<std::vector<double>> stageNv;
  std::vector<double> resistorsNv;
};
Result<NoiseCurves> SampleNoiseCurves(std::span<const StageParts> stages, const OpAmp &opAmp,
                                      std::span<const double> fKHz);

// A share of the noise: stage index (0-based, signal order) and part.
struct NoiseContributor {
  std::size_t stage = 0;
  NoisePart part = NoisePart::R1;
};

// "R2 of stage 3", "op-amp voltage noise of stage 1", "op-amp current
// noise of stage 2": the stage numbered from 1 in signal order.
std::string NoiseContributorText(const NoiseContributor &contributor);

// The output noise integrated over a band, µV rms: the total, each stage's
// part, and the largest single contributor with its own part.
struct NoiseBand {
  Figure totalUv;
  std::vector<double> stageUv;
  NoiseContributor largest;
  Figure largestUv;
};

// The filter's integrated output noise from 1 Hz to 10·F and to 100·F.
// Applicable when the stages and the op-amp are usable (as OutputNoiseAt),
// the cascade with the op-amp is stable as a whole, each stage loaded by
// the next (CascadeTransfer::Stable: an oscillating filter has no noise
// floor), and 10·F lies above 1 Hz.
//
// The integral of the power density over ln f is taken by adaptive Simpson
// panels, split where the panel's two halves disagree with the whole (see
// Noise.cpp for the error bound): its relative error is below
// kNoiseIntegralTolerance, far under the 1 % a noise figure is read to.
inline constexpr double kNoiseIntegralTolerance = 1e-7;
struct NoiseFigures {
  bool applicable = false;
  NoiseBand to10F;     // 1 Hz to 10·F
  NoiseBand to100F;    // 1 Hz to 100·F
  int evaluations = 0; // densities computed, for the benchmark
};
NoiseFigures AnalyseNoise(std::span<const StageParts> stages, const OpAmp &opAmp, double freqKHz);

} // namespace vimo
