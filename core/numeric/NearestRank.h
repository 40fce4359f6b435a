#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

namespace vimo {

// The nearest-rank percentile of n values: the smallest value with at least
// `percent` % of them at or below it, at this 0-based place in their order.
inline std::size_t NearestRankIndex(std::size_t n, std::size_t percent) {
  return std::clamp<std::size_t>((n * percent + 99) / 100, 1, n) - 1;
}

// The value at 0-based place `rank` in the order of `values`, found among
// those inside [low, high] alone: one pass counts the values below the
// bracket and copies those inside into `scratch` (at least values.size() + 1
// long), and the selection runs over the few copied. Empty when the place
// is not inside the bracket. Exact: a value's place is the same whichever
// values are compared with it.
inline std::optional<float> RankInBracket(std::span<const float> values, std::size_t rank,
                                          float low, float high, std::span<float> scratch) {
  // Every value is written and only those inside kept, without a branch
  // the values could mispredict.
  float *const inside = scratch.data();
  std::size_t below = 0, kept = 0;
  for (const float v : values) {
    below += static_cast<std::size_t>(v < low);
    inside[kept] = v;
    kept += static_cast<std::size_t>(v >= low) & static_cast<std::size_t>(v <= high);
  }
  if (!(below <= rank && rank < below + kept))
    return std::nullopt;
  float *const at = inside + (rank - below);
  std::nth_element(inside, at, inside + kept);
  return *at;
}

} // namespace vimo
