#pragma once

#include "core/circuit/PreferredSeries.h"

#include <optional>

namespace vimo {

// The resistors of one stage rounded to a series, the capacitor kept as
// typed. Rfb is used for both feedback resistors. kΩ.
struct StandardResistors {
  double R1 = 0;
  double R2 = 0;
  double Rfb = 0;
};

// Picks, among the two neighbouring members of each of R1 and R2, the pair
// whose f0 and Q with the stage's equal capacitors come closest to those of
// the exact R1 and R2 (the measure is stated where it is computed), and the
// member nearest Rfb for both feedback resistors. For Exact the values come
// back unchanged. Empty when any value is zero, negative or not finite.
std::optional<StandardResistors> ChooseStandardResistors(Series series, double R1, double R2,
                                                         double Rfb);

} // namespace vimo
