#pragma once

#include "core/circuit/CoefTable.h"

#include <array>

namespace vimo {

// The two series resistors of one stage, in kΩ.
struct TResPair {
  double R1 = 0;
  double R2 = 0;
};

// Everything one design is computed from and to. The window owns the one
// instance; Freq and Cap change only by reading the entry fields, Res and
// RfbRes only by the stage calculation.
struct DesignState {
  double Freq = 10.0;                                 // corner frequency, kHz
  std::array<double, kStageCount> Cap{1.0, 1.0, 1.0}; // both capacitors of a stage, nF
  std::array<TResPair, kStageCount> Res{};
  std::array<double, kStageCount> RfbRes{}; // both gain-setting resistors, kΩ
};

} // namespace vimo
