#pragma once

#include "core/PreferredSeries.h"
#include "core/ToleranceCorners.h"

namespace vimo {

// What the user chose beyond the design state: the series the resistors
// are rounded to and the two part tolerances. Tolerances are fractions
// (0.01 is ±1 %), one of kResistorTolerances / kCapacitorTolerances.
struct DesignChoices {
  Series series = Series::E96;
  double resistorTolerance = kDefaultResistorTolerance;
  double capacitorTolerance = kDefaultCapacitorTolerance;
};

} // namespace vimo
