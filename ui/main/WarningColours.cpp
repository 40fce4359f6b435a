#include "ui/main/WarningColours.h"

#include "ui/common/DesignSnapshot.h"
#include "ui/main/ResultLook.h"

WarningColours::WarningColours(const std::array<QLineEdit *, 3 * vimo::kStageCount> &fields)
    : fields_(fields) {}

void WarningColours::show(const DesignSnapshot &now) {
  const auto atRisk = StagesAtRisk(now);
  for (std::size_t s = 0; s < atRisk.size(); ++s) {
    // A new look costs a palette change and a repaint: only when it changes.
    if (atRisk[s] == shown_[s])
      continue;
    shown_[s] = atRisk[s];
    for (std::size_t column = 0; column < 3; ++column)
      ApplyResultLook(fields_[3 * s + column], atRisk[s]);
  }
}
