#pragma once

#include "core/circuit/CoefTable.h"
#include "core/circuit/DesignChoices.h"
#include "core/circuit/DesignState.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/StageCalc.h"
#include "core/circuit/StageCircuit.h"
#include "core/circuit/StandardValues.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

// The designs the tests are built from, in the words of the rows that use
// them.
namespace cases {

// The filter types in the order of the type list, for row tags.
inline constexpr const char *kTypeNames[vimo::kFilterTypeCount] = {
    "Bessel",           "Butterworth",      "Chebyshev 0.5 dB",
    "Chebyshev 1.0 dB", "Chebyshev 2.0 dB", "Chebyshev 3.0 dB"};

// A design state as typed: the corner in kHz and each stage's capacitors in
// nF, nothing sized yet.
inline vimo::DesignState StateOf(double freq, double c1, double c2, double c3) {
  vimo::DesignState s;
  s.Freq = freq;
  s.Cap = {c1, c2, c3};
  return s;
}

// The stages the filter is built from: `state` sized, then each sizeable
// stage's resistors rounded to `series`, with the capacitors as typed.
inline std::vector<vimo::StageParts> StandardStages(vimo::DesignState state, int type, int order,
                                                    vimo::Series series) {
  vimo::CalcStages(state, type, order, ".");
  std::vector<vimo::StageParts> stages;
  for (int s = 0; s < vimo::kStageCount; ++s) {
    if (!vimo::StageSizeable(type, order, s))
      continue;
    const auto i = static_cast<std::size_t>(s);
    // value(): a design the series cannot round throws instead of reading
    // an empty result.
    const auto r =
        vimo::ChooseStandardResistors(series, state.Res[i].R1, state.Res[i].R2, state.RfbRes[i])
            .value();
    stages.push_back(vimo::EqualCapacitorStage(r.R1, r.R2, state.Cap[i], r.Rfb));
  }
  return stages;
}

// The stages of a design at freq kHz with every capacitor capNf, the
// resistors rounded to E96.
inline std::vector<vimo::StageParts> E96Stages(double freq, int type, int order, double capNf = 1) {
  return StandardStages(StateOf(freq, capNf, capNf, capNf), type, order, vimo::Series::E96);
}

// The choices with the resistors rounded to `series` and the op-amp as
// entered, the tolerances and the capacitor series at their defaults.
inline vimo::DesignChoices ChoicesOf(vimo::Series series, const vimo::OpAmp &op = {}) {
  vimo::DesignChoices choices;
  choices.series = series;
  choices.opAmp = op;
  return choices;
}

// An op-amp as entered: its gain-bandwidth (MHz), open-loop gain (dB) and
// output resistance (Ω), its voltage noise (nV/√Hz) and current noise
// (pA/√Hz); each absent where not entered.
inline vimo::OpAmp Amp(std::optional<double> gbwMHz, std::optional<double> gainDb,
                       std::optional<double> roOhm, std::optional<double> enNv = {},
                       std::optional<double> inPa = {}) {
  vimo::OpAmp op{gbwMHz, gainDb, roOhm};
  op.voltageNoiseNv = enNv;
  op.currentNoisePa = inPa;
  return op;
}

// The stage with R1 high and R2 low by rt, and its capacitor ratio C1/C2
// and feedback ratio Rf/Rg multiplied by capRatio and feedbackRatio, each
// pair moved apart symmetrically.
inline vimo::StageParts Mismatched(const vimo::StageParts &p, double rt, double capRatio,
                                   double feedbackRatio) {
  vimo::StageParts q = p;
  q.R1 *= 1 + rt;
  q.R2 *= 1 - rt;
  q.C1 *= std::sqrt(capRatio);
  q.C2 /= std::sqrt(capRatio);
  q.Rf *= std::sqrt(feedbackRatio);
  q.Rg /= std::sqrt(feedbackRatio);
  return q;
}

// The 64 builds of a stage with every part at one end of its band: bit 0
// of the index R1 high, then R2, C1, C2, Rf and Rg.
inline std::vector<vimo::StageParts> CornerBuilds(const vimo::StageParts &p, double rTol,
                                                  double cTol) {
  std::vector<vimo::StageParts> builds;
  for (unsigned corner = 0; corner < 64; ++corner) {
    auto end = [corner](unsigned bit, double tol) {
      return (corner >> bit) & 1u ? 1 + tol : 1 - tol;
    };
    builds.push_back({p.R1 * end(0, rTol), p.R2 * end(1, rTol), p.C1 * end(2, cTol),
                      p.C2 * end(3, cTol), p.Rf * end(4, rTol), p.Rg * end(5, rTol)});
  }
  return builds;
}

// Frequencies from `fromKHz` to `toKHz`, evenly spaced on a log axis at
// `perDecade` a decade, both ends included.
inline std::vector<double> LogGrid(double fromKHz, double toKHz, int perDecade) {
  std::vector<double> f;
  const int n = static_cast<int>(std::lround(std::log10(toKHz / fromKHz) * perDecade));
  for (int i = 0; i <= n; ++i)
    f.push_back(fromKHz * std::pow(10.0, double(i) / perDecade));
  return f;
}

} // namespace cases
