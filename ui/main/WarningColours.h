#pragma once

#include "core/circuit/CoefTable.h"

#include <array>

struct DesignSnapshot;
class QLineEdit;

// The warning colour of the result fields: a stage that can oscillate when
// built from the chosen series within the chosen tolerances shows its three
// result texts in it; nothing else of the fields changes. It follows every
// recomputation and every change of choice.
class WarningColours {
public:
  // R1, R2, Rfb of stage 1, then of stages 2 and 3, as the results are
  // written.
  explicit WarningColours(const std::array<QLineEdit *, 3 * vimo::kStageCount> &fields);

  // `now` with the state as the last recomputation left it.
  void show(const DesignSnapshot &now);

private:
  std::array<QLineEdit *, 3 * vimo::kStageCount> fields_;
  std::array<bool, vimo::kStageCount> shown_{};
};
