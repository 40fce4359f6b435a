#pragma once

#include "core/circuit/CoefTable.h"
#include "core/circuit/DesignChoices.h"
#include "core/circuit/DesignState.h"

#include <array>
#include <string>

namespace vimo {
struct DesignReport;
}

// The design at this moment, as the design model holds it: the values
// stored by the last read of each field (never a text typed and not yet
// read) with the resistors sized from them, the positions chosen in the
// two lists, the series and tolerances chosen in the menu with the op-amp
// of the response window, and the separator numbers are written with.
struct DesignSnapshot {
  vimo::DesignState state;
  int typeIndex = 0;
  int orderIndex = 0;
  vimo::DesignChoices choices;
  std::string separator = ".";
  // The two choices as the lists name them, for titles.
  std::string filterName;
};

// The analysis of the design at this moment, for the tooltips and the
// copies: what the window shows, with the chosen series and tolerances.
vimo::DesignReport ReportOf(const DesignSnapshot &now);

// The stages the warning colour marks at this moment.
std::array<bool, vimo::kStageCount> StagesAtRisk(const DesignSnapshot &now);
