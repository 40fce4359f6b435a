#pragma once

#include <array>
#include <string_view>

namespace vimo {

// One second-order stage of the normalised low-pass prototype,
//   H(s) = 1 / (1 + a·(s/ωc) + b·(s/ωc)²).
// A pair with a = 0 marks a stage the order does not have; a first-order
// prototype (b = 0) has no second-order section to size.
struct TCoefPair {
  double a;
  double b;
};

// Positions in the filter type list; the table's first index.
enum FilterType : int { Bessel, Butterworth, Cheb05, Cheb1, Cheb2, Cheb3 };
// Positions in the order list; the table's second index. A position, not a
// pole count: code never works with the number of poles.
enum OrderChoice : int { Pole1, Pole2, Pole4, Pole6 };

inline constexpr int kFilterTypeCount = Cheb3 + 1;
inline constexpr int kOrderCount = Pole6 + 1;
inline constexpr int kStageCount = 3;

// Whether an index names an entry of its list (or one of the three
// stages); every look-up by type and order asks FilterInLists first.
inline constexpr bool TypeInList(int typeIndex) {
  return typeIndex >= 0 && typeIndex < kFilterTypeCount;
}
inline constexpr bool OrderInList(int orderIndex) {
  return orderIndex >= 0 && orderIndex < kOrderCount;
}
inline constexpr bool FilterInLists(int typeIndex, int orderIndex) {
  return TypeInList(typeIndex) && OrderInList(orderIndex);
}
inline constexpr bool StageInRange(int stageIndex) {
  return stageIndex >= 0 && stageIndex < kStageCount;
}

// The lists' own texts, as the window shows them: "Bessel", "Butterworth",
// "Chebyshev (0.5 dB Ripple)", … and "1-Pole", "2-Pole", "4-Pole",
// "6-Pole". Empty for an index outside its list.
std::string_view FilterTypeName(int typeIndex);
std::string_view OrderName(int orderIndex);

using CoefTable =
    std::array<std::array<std::array<TCoefPair, kStageCount>, kOrderCount>, kFilterTypeCount>;

// Indexed [filter type][order choice][stage]; never changes.
extern const CoefTable Coef;

// Bounds-checked look-up; throws std::out_of_range for an index outside the lists.
const TCoefPair &CoefAt(int typeIndex, int orderIndex, int stageIndex);

// A stage is present for an order when a > 0: its capacitor can be typed
// and its result fields show. The pattern depends on the order alone.
bool StageExists(int typeIndex, int orderIndex, int stageIndex);

// A stage has a second-order section to size when b > 0 as well; the
// first-order stage of a 1-Pole filter exists but is not sized.
bool StageSizeable(int typeIndex, int orderIndex, int stageIndex);

} // namespace vimo
