#include "core/circuit/StandardValues.h"

#include "core/numeric/Figure.h"

#include <cmath>
#include <limits>

namespace vimo {

std::optional<StandardResistors> ChooseStandardResistors(Series series, double R1, double R2,
                                                         double Rfb) {
  if (!FinitePositive(R1) || !FinitePositive(R2) || !FinitePositive(Rfb))
    return std::nullopt;
  const auto n1 = NeighboursOf(series, R1);
  const auto n2 = NeighboursOf(series, R2);
  const auto fb = NearestMember(series, Rfb);
  if (!n1 || !n2 || !fb)
    return std::nullopt;

  // With equal capacitors and K = 2, f0 ∝ 1/√(R1·R2) and Q = √(R1/R2), so
  // with x1 = R1 std / R1 and x2 = R2 std / R2 the achieved figures are
  // f0 · 1/√(x1·x2) and Q · √(x1/x2), whatever the capacitor. Both errors
  // count alike, as the sum of their squares: a relative error in f0
  // shifts the stage's response along the frequency axis by that much, one
  // in Q changes its peak by that much, and either moves the filter's
  // corner by a comparable amount.
  StandardResistors best{n1->below, n2->below, *fb};
  double bestCost = std::numeric_limits<double>::infinity();
  for (double r1 : {n1->below, n1->above})
    for (double r2 : {n2->below, n2->above}) {
      const double x1 = r1 / R1, x2 = r2 / R2;
      const double ef = 1 / std::sqrt(x1 * x2) - 1;
      const double eq = std::sqrt(x1 / x2) - 1;
      const double cost = ef * ef + eq * eq;
      // Strictly better only: on a tie the lower values, tried first, stay.
      if (cost < bestCost) {
        bestCost = cost;
        best.R1 = r1;
        best.R2 = r2;
      }
    }
  return best;
}

} // namespace vimo
