/*
 * Rebuilds each sizeable stage of the selected filter from standard parts and runs its tolerance
 * corners, giving one flag per stage index.
 */
#include "core/analysis/StageWarnings.h"

#include "core/analysis/DesignReport.h"
#include "core/analysis/ToleranceCorners.h"

namespace vimo {

std::array<bool, kStageCount> StagesAtRisk(const DesignState &state, int typeIndex, int orderIndex,
                                           const DesignChoices &choices) {
  // The braces set every flag to false, which the early return and the skipped stages below rely
  // on.
  std::array<bool, kStageCount> atRisk{};
  if (!FilterInLists(typeIndex, orderIndex))
    return atRisk;
  for (int s = 0; s < kStageCount; ++s) {
    if (!StageSizeable(typeIndex, orderIndex, s))
      continue;
    const auto i = static_cast<std::size_t>(s);
    if (const auto built = StandardStage(state, i, choices.series)) {
      const CornerAnalysis corners = AnalyseCorners(*built, choices.resistorTolerance,
                                                    choices.capacitorTolerance, choices.opAmp);
      // Where the analysis does not apply, the stage stays unflagged whatever canOscillate holds.
      atRisk[i] = corners.applicable && corners.canOscillate;
    }
  }
  return atRisk;
}

} // namespace vimo
