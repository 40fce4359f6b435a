#pragma once

#include "core/circuit/OpAmp.h"
#include "core/circuit/PreferredSeries.h"

namespace vimo {

inline constexpr double kDefaultResistorTolerance = 0.01;
inline constexpr double kDefaultCapacitorTolerance = 0.05;

// What the user chose beyond the design state: the series the resistors
// are rounded to, the two part tolerances and the series capacitors are
// chosen from. Tolerances are fractions (0.01 is ±1 %), one of
// kResistorTolerances / kCapacitorTolerances; the capacitor series is one
// of kCapacitorSeries. The op-amp is the one every stage is built with;
// left empty it is the ideal one, and every figure is the ideal design's.
struct DesignChoices {
  Series series = Series::E96;
  double resistorTolerance = kDefaultResistorTolerance;
  double capacitorTolerance = kDefaultCapacitorTolerance;
  Series capacitorSeries = Series::E6;
  OpAmp opAmp{}; // the op-amp every stage is built with; empty is ideal
};

} // namespace vimo
