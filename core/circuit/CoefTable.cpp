/*
 * Holds the prototype coefficients and answers look-ups by type, order and stage position. The two
 * stage predicates read the table through CoefAt and so throw on a bad index, while the two name
 * functions return an empty text instead.
 */
#include "core/circuit/CoefTable.h"

#include <stdexcept>

namespace vimo {

// The classical tables of second-order factors, one row per type and order,
// stages left to right. 0/0 is a stage the order does not have.
// clang-format off
constexpr CoefTable Coef = {{
  // Bessel
  {{ {{ {1.0,    0.0},    {0,      0},      {0,      0}      }},   // 1-Pole
     {{ {1.3617, 0.618},  {0,      0},      {0,      0}      }},   // 2-Pole
     {{ {1.3397, 0.4889}, {0.7743, 0.389},  {0,      0}      }},   // 4-Pole
     {{ {1.2217, 0.3887}, {0.9686, 0.3505}, {0.5131, 0.2756} }} }},// 6-Pole
  // Butterworth
  {{ {{ {1.0,    0.0},    {0,      0},      {0,      0}      }},
     {{ {1.4142, 1.0},    {0,      0},      {0,      0}      }},
     {{ {1.8478, 1.0},    {0.7654, 1.0},    {0,      0}      }},
     {{ {1.9319, 1.0},    {1.4142, 1.0},    {0.5176, 1.0}    }} }},
  // Chebyshev 0.5 dB ripple
  {{ {{ {1.0,    0.0},    {0,      0},      {0,      0}      }},
     {{ {1.3614, 1.3827}, {0,      0},      {0,      0}      }},
     {{ {2.6282, 3.4341}, {0.3648, 1.1509}, {0,      0}      }},
     {{ {3.8645, 6.9797}, {0.7528, 1.8573}, {0.1589, 1.0711} }} }},
  // Chebyshev 1.0 dB ripple
  {{ {{ {1.0,    0.0},    {0,      0},      {0,      0}      }},
     {{ {1.3022, 1.5515}, {0,      0},      {0,      0}      }},
     {{ {2.5904, 4.1301}, {0.3039, 1.1697}, {0,      0}      }},
     {{ {3.8437, 8.5529}, {0.6292, 1.9124}, {0.1296, 1.0766} }} }},
  // Chebyshev 2.0 dB ripple
  {{ {{ {1.0,    0.0},    {0,      0},      {0,      0}      }},
     {{ {1.1813, 1.7775}, {0,      0},      {0,      0}      }},
     {{ {2.4025, 4.9862}, {0.2374, 1.1896}, {0,      0}      }},
     {{ {3.588, 10.4648}, {0.4925, 1.9622}, {0.0995, 1.0826} }} }},
  // Chebyshev 3.0 dB ripple
  {{ {{ {1.0,    0.0},    {0,      0},      {0,      0}      }},
     {{ {1.065,  1.9305}, {0,      0},      {0,      0}      }},
     {{ {2.1853, 5.5339}, {0.1964, 1.2009}, {0,      0}      }},
     {{ {3.2721, 11.6773},{0.4077, 1.9873}, {0.0815, 1.0861} }} }},
}};
// clang-format on

const TCoefPair &CoefAt(int typeIndex, int orderIndex, int stageIndex) {
  // The check must precede the casts: an index of -1 would turn into a huge unsigned one. The
  // reference returned points into the constant table, so it stays valid.
  if (!FilterInLists(typeIndex, orderIndex) || !StageInRange(stageIndex))
    throw std::out_of_range("filter type, order or stage index out of range");
  return Coef[static_cast<std::size_t>(typeIndex)][static_cast<std::size_t>(orderIndex)]
             [static_cast<std::size_t>(stageIndex)];
}

// The texts stand in the order of FilterType and of the table's first index, so a new type has to
// be added at the same position in all three. The views refer to string literals and outlive the
// call.
std::string_view FilterTypeName(int typeIndex) {
  constexpr std::array<std::string_view, kFilterTypeCount> names = {"Bessel",
                                                                    "Butterworth",
                                                                    "Chebyshev (0.5 dB Ripple)",
                                                                    "Chebyshev (1.0 dB Ripple)",
                                                                    "Chebyshev (2.0 dB Ripple)",
                                                                    "Chebyshev (3.0 dB Ripple)"};
  return TypeInList(typeIndex) ? names[static_cast<std::size_t>(typeIndex)] : std::string_view{};
}

std::string_view OrderName(int orderIndex) {
  constexpr std::array<std::string_view, kOrderCount> names = {"1-Pole", "2-Pole", "4-Pole",
                                                               "6-Pole"};
  // The argument is a list position: 2 gives "4-Pole", while 4 gives the empty text.
  return OrderInList(orderIndex) ? names[static_cast<std::size_t>(orderIndex)] : std::string_view{};
}

bool StageExists(int typeIndex, int orderIndex, int stageIndex) {
  // For a 4-Pole Butterworth, stages 0 and 1 have a = 1.8478 and 0.7654 and exist; stage 2 has a =
  // 0 and does not. Callers must pass indices within the lists.
  return CoefAt(typeIndex, orderIndex, stageIndex).a > 0;
}

bool StageSizeable(int typeIndex, int orderIndex, int stageIndex) {
  const TCoefPair &k = CoefAt(typeIndex, orderIndex, stageIndex);
  // Both tests are needed: the first stage of a 1-Pole filter has a = 1.0 but b = 0.0 and is
  // refused, whereas the first of a 2-Pole Bessel, 1.3617 and 0.618, passes. ChooseCapacitors
  // skips the stages refused here.
  return k.a > 0 && k.b > 0;
}

} // namespace vimo
