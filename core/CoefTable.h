#pragma once

#include <array>

namespace vimo {

// One second-order stage of the normalised low-pass prototype,
//   H(s) = 1 / (1 + a·(s/ωc) + b·(s/ωc)²).
// A pair with a = 0 marks a stage the order does not have; a first-order
// prototype (b = 0) has no second-order section to size.
struct TCoefPair {
  double a;
  double b;
};

inline constexpr int kFilterTypeCount = 6; // Bessel, Butterworth, Chebyshev 0.5/1/2/3 dB
inline constexpr int kOrderCount = 4;      // 1-, 2-, 4- and 6-pole, by list position
inline constexpr int kStageCount = 3;

using CoefTable =
    std::array<std::array<std::array<TCoefPair, kStageCount>, kOrderCount>, kFilterTypeCount>;

// Indexed [filter type][order choice][stage]; never changes.
extern const CoefTable Coef;

// Bounds-checked look-up; throws std::out_of_range for an index outside the lists.
const TCoefPair &CoefAt(int typeIndex, int orderIndex, int stageIndex);

// A stage is present for an order when a > 0, and can be sized only when
// b > 0 as well.
bool StageExists(int typeIndex, int orderIndex, int stageIndex);

} // namespace vimo
