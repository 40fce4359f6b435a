#pragma once

#include "core/circuit/CoefTable.h"
#include "core/circuit/DesignChoices.h"
#include "core/circuit/PreferredSeries.h"
#include "core/circuit/StandardValues.h"

#include <array>
#include <optional>

namespace vimo {

// The capacitors a stage is chosen among, in nF: 10 pF to 10 µF. Below
// 10 pF the board's and the op-amp's own capacitance are a fair part of C;
// above 10 µF the parts are electrolytic, and no filter capacitor should be.
inline constexpr double kSmallestChoiceNF = 0.01;
inline constexpr double kLargestChoiceNF = 10000;

// What the choice weighs for one capacitor in one stage.
struct CapacitorFit {
  double capacitor = 0;       // nF, both capacitors of the stage
  StandardResistors standard; // R1, R2, Rfb sized for it, in the resistor series
  // Every one of the three within 1 kΩ … 1 MΩ (as RangeOf judges them).
  bool inRange = false;
  // Decades by which the one farthest outside the range lies outside it;
  // 0 when inRange.
  double outside = 0;
  // Decades by which the one nearest an end of the range lies inside it;
  // negative when one lies outside.
  double margin = 0;
  // (f0 error)² + (Q error)² of the standard values against the sized
  // ones, as relative errors; infinite when a figure cannot be computed.
  double error = 0;
};

// The fit of capacitor `capNF` in a stage of prototype `k` at `freqKHz`:
// sized as CalcStages sizes it (SizeStage in the extended type), rounded as
// the analysis rounds it (ChooseStandardResistors). Empty when the stage
// cannot be built with it: sizing divides by zero or overflows, or a
// resistor does not come out positive and finite.
std::optional<CapacitorFit> FitCapacitor(const TCoefPair &k, double freqKHz, double capNF,
                                         Series resistorSeries);

// Whether `a` is a better choice than `b` (strictly), by the rule stated
// where it is computed.
bool BetterFit(const CapacitorFit &a, const CapacitorFit &b);

using ChosenCapacitors = std::array<std::optional<CapacitorFit>, kStageCount>;

// For every stage the order sizes, the best member of
// choices.capacitorSeries between kSmallestChoiceNF and kLargestChoiceNF,
// its resistors rounded to choices.series. A stage the order does not size
// gets none, and so does one that no member can build (a corner frequency
// that is zero, negative or not finite builds none), a filter outside the
// lists, and a series without a list (Exact). Never throws.
ChosenCapacitors ChooseCapacitors(double freqKHz, int typeIndex, int orderIndex,
                                  const DesignChoices &choices);

} // namespace vimo
