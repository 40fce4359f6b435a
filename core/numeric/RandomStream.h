#pragma once

#include <cstdint>

namespace vimo {

// The program's own generator: xoshiro256** (Blackman and Vigna), its
// state filled from one seed by splitmix64. The engines of <random> are
// specified bit for bit, so they too would give the same numbers with every
// standard library; only the distributions vary between libraries, which is
// why the mapping to [−1, 1) below is written out. This generator is here
// for its speed: a build yield draws many numbers, and std::mt19937_64 with
// the same mapping takes about six times as long per number (GCC 12, -O2,
// x86-64).
class RandomStream {
public:
  explicit RandomStream(std::uint64_t seed) {
    for (auto &word : state_)
      word = SplitMix(seed);
  }

  std::uint64_t Next() {
    const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // Uniform in [−1, 1): the top 53 bits as a multiple of 2^-52, less 1.
  // Both steps are exact in double arithmetic.
  double Symmetric() { return static_cast<double>(Next() >> 11) * 0x1.0p-52 - 1.0; }

private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t SplitMix(std::uint64_t &x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  std::uint64_t state_[4];
};

} // namespace vimo
