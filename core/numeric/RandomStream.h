#pragma once

#include <array>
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

  // A distance along the stream, worked out once (some 50 µs) for as many
  // jumps as are wanted.
  class Leap {
  public:
    explicit Leap(std::uint64_t steps) : r_(PowerOfX(steps)) {}

  private:
    friend class RandomStream;
    // The generator is linear over GF(2): its step is a matrix M on the
    // 256 bits of the state, and M^steps = r(M) for r = x^steps mod P, P
    // the characteristic polynomial of M (Cayley–Hamilton).
    std::array<std::uint64_t, 4> r_;
  };

  // The stream a leap further on, as that many calls of Next() would leave
  // it, in about a microsecond whatever the distance: a chunk of a Monte
  // Carlo starts where the builds before it would have left the stream, so
  // every build is the same build however the chunks are run.
  void Jump(const Leap &leap) {
    // r(M) applied to the state: the sum of the states at the powers r holds.
    std::uint64_t sum[4] = {};
    for (int i = 0; i < 256; ++i) {
      if (Bit(leap.r_.data(), i))
        for (std::size_t w = 0; w < 4; ++w)
          sum[w] ^= state_[w];
      Next();
    }
    for (std::size_t w = 0; w < 4; ++w)
      state_[w] = sum[w];
  }
  void Jump(std::uint64_t steps) { Jump(Leap(steps)); }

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

  // Polynomials over GF(2), bit i the coefficient of x^i.
  using Bits256 = std::array<std::uint64_t, 4>;
  using Bits512 = std::array<std::uint64_t, 8>;

  static bool Bit(const std::uint64_t *p, int i) {
    return (p[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1;
  }
  static void Flip(std::uint64_t *p, int i) {
    p[static_cast<std::size_t>(i / 64)] ^= std::uint64_t{1} << (i % 64);
  }

  // P without its leading x^256, found once by Berlekamp–Massey from one
  // bit of the state over 512 steps: the sequence of any one bit obeys P,
  // and since P is primitive (the generator's period is 2^256 − 1) nothing
  // shorter, so the shortest recurrence the algorithm finds is P itself.
  static const Bits256 &Characteristic() {
    static const Bits256 p = [] {
      RandomStream probe(0);
      std::array<std::uint8_t, 512> s{};
      for (auto &bit : s) {
        bit = static_cast<std::uint8_t>(probe.state_[0] & 1);
        probe.Next();
      }
      // Connection polynomials C (c[0] = 1) of up to degree 256.
      std::array<std::uint64_t, 5> c{1}, b{1};
      int length = 0, shift = 1;
      for (int n = 0; n < 512; ++n) {
        int d = s[static_cast<std::size_t>(n)];
        for (int i = 1; i <= length; ++i)
          d ^= Bit(c.data(), i) & s[static_cast<std::size_t>(n - i)];
        if (!d) {
          ++shift;
          continue;
        }
        const auto before = c;
        for (int i = 0; i + shift <= 256; ++i)
          if (Bit(b.data(), i))
            Flip(c.data(), i + shift);
        if (2 * length <= n) {
          length = n + 1 - length;
          b = before;
          shift = 1;
        } else {
          ++shift;
        }
      }
      // P(x) = x^256·C(1/x): the coefficient of x^(256 − i) is c_i.
      Bits256 reduced{};
      for (int i = 1; i <= 256; ++i)
        if (Bit(c.data(), i))
          Flip(reduced.data(), 256 - i);
      return reduced;
    }();
    return p;
  }

  static Bits256 MultiplyModP(const Bits256 &a, const Bits256 &b) {
    Bits512 product{};
    for (int i = 0; i < 256; ++i) {
      if (!Bit(a.data(), i))
        continue;
      const int words = i / 64, bits = i % 64;
      for (std::size_t w = 0; w < 4; ++w) {
        product[w + static_cast<std::size_t>(words)] ^= b[w] << bits;
        if (bits)
          product[w + static_cast<std::size_t>(words) + 1] ^= b[w] >> (64 - bits);
      }
    }
    // x^256 ≡ P − x^256, from the top down.
    const Bits256 &p = Characteristic();
    for (int i = 511; i >= 256; --i) {
      if (!Bit(product.data(), i))
        continue;
      Flip(product.data(), i);
      const int words = (i - 256) / 64, bits = (i - 256) % 64;
      for (std::size_t w = 0; w < 4; ++w) {
        product[w + static_cast<std::size_t>(words)] ^= p[w] << bits;
        if (bits && w + static_cast<std::size_t>(words) + 1 < 8)
          product[w + static_cast<std::size_t>(words) + 1] ^= p[w] >> (64 - bits);
      }
    }
    return {product[0], product[1], product[2], product[3]};
  }

  // x^k mod P, by squaring.
  static Bits256 PowerOfX(std::uint64_t k) {
    Bits256 result{1}, square{2};
    for (; k; k >>= 1) {
      if (k & 1)
        result = MultiplyModP(result, square);
      if (k > 1)
        square = MultiplyModP(square, square);
    }
    return result;
  }

  std::uint64_t state_[4];
};

} // namespace vimo
