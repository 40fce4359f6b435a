#pragma once

#include "core/CoefTable.h"
#include "core/DesignState.h"
#include "core/StageCalc.h"
#include "core/StageCircuit.h"
#include "core/StandardValues.h"

#include <cstddef>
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

} // namespace cases
