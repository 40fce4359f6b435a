#pragma once

#include <array>
#include <cstddef>

namespace vimo {

// What a check over an interval found: the property holds over all of it,
// fails somewhere in it, or the check could not tell.
enum class Verdict { Holds, Fails, Unknown };

// Whether a property holds over [u, v] (v may be infinite where `split`
// knows a finite point of such a tail). `settle(u, v)` decides a piece at
// once where it can, Unknown where it cannot; such a piece is cut at
// `split(u, v)`, where `failsAt` settles it the other way, and both halves
// wait their turn. At most Depth pieces wait and `budget` are looked at, so
// the work is bounded: a piece that no longer halves, or no room left,
// leaves the answer Unknown.
template <std::size_t Depth, class Settle, class Split, class FailsAt>
Verdict CheckByHalving(double u, double v, int budget, Settle settle, Split split,
                       FailsAt failsAt) {
  struct Piece {
    double u, v;
  };
  std::array<Piece, Depth> stack{};
  std::size_t depth = 0;
  stack[depth++] = {u, v};
  for (; depth > 0; --budget) {
    if (budget == 0)
      return Verdict::Unknown;
    const Piece p = stack[--depth];
    const Verdict settled = settle(p.u, p.v);
    if (settled == Verdict::Holds)
      continue;
    if (settled == Verdict::Fails)
      return Verdict::Fails;
    const double mid = split(p.u, p.v);
    if (failsAt(mid))
      return Verdict::Fails;
    if (!(mid > p.u && mid < p.v) || depth + 2 > stack.size())
      return Verdict::Unknown;
    stack[depth++] = {p.u, mid};
    stack[depth++] = {mid, p.v};
  }
  return Verdict::Holds;
}

} // namespace vimo
