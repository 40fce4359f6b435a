/*
 * Flags the filter stages that part tolerances could make oscillate, judged with standard
 * resistors chosen for the computed ones rather than the exact values.
 */
#include "core/StageWarnings.h"

#include "core/StandardValues.h"
#include "core/ToleranceCorners.h"

#include <cmath>

namespace vimo {

std::array<bool, kStageCount> StagesAtRisk(const DesignState &state, int typeIndex, int orderIndex,
                                           const DesignChoices &choices) {
  std::array<bool, kStageCount> atRisk{};
  // Out-of-range indices return before any stage is looked up, with every flag false.
  if (typeIndex < 0 || typeIndex >= kFilterTypeCount || orderIndex < 0 || orderIndex >= kOrderCount)
    return atRisk;
  for (int s = 0; s < kStageCount; ++s) {
    if (!StageSizeable(typeIndex, orderIndex, s))
      continue;
    const auto i = static_cast<std::size_t>(s);
    const double C = state.Cap[i];
    const auto standard =
        ChooseStandardResistors(choices.series, state.Res[i].R1, state.Res[i].R2, state.RfbRes[i]);
    // A stage skipped here keeps false, so false can also mean "not judged", not only "stable".
    if (!standard || !std::isfinite(C) || C <= 0)
      continue;
    const CornerAnalysis corners =
        AnalyseCorners(EqualCapacitorStage(standard->R1, standard->R2, C, standard->Rfb),
                       choices.resistorTolerance, choices.capacitorTolerance);
    // An analysis that does not apply raises no warning either.
    atRisk[i] = corners.applicable && corners.canOscillate;
  }
  return atRisk;
}

} // namespace vimo
