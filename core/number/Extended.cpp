#include "core/number/Extended.h"

#include "core/number/FloatError.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vimo {
namespace {

namespace mp = boost::multiprecision;
using U128 = mp::uint128_t;

// The x87 extended range: normal values are 2^-16382 ≤ |v| < 2^16384, the
// denormals are multiples of 2^-16445 below that. For double: below 2^1024,
// multiples of 2^-1074.
constexpr int kExtendedBits = 64;
constexpr std::int64_t kExtendedMinTop = -16382;
constexpr std::int64_t kExtendedMaxTop = 16383;
constexpr std::int64_t kExtendedMinLsb = -16445;
constexpr int kDoubleBits = 53;
constexpr std::int64_t kDoubleMaxTop = 1023;
constexpr std::int64_t kDoubleMinLsb = -1074;
constexpr std::int64_t kUnbounded = std::numeric_limits<std::int32_t>::min();

// significand × 2^exponent; significand is 0 only when the value rounded to 0.
struct Rounded {
  std::uint64_t significand;
  std::int64_t exponent;
};

int TopBit(const U128 &m) {
  return static_cast<int>(mp::msb(m));
}

// Rounds (m + f) × 2^e, with 0 ≤ f < 1 and f > 0 exactly when `inexact`, to
// `bits` significant bits, nearest, ties to even. The last kept bit is never
// below 2^minLsb: that is gradual underflow, rounded once. An inexact m must
// reach at least as far up as the last kept bit, so that f lies below the
// rounding position; every caller gives more bits than it keeps.
Rounded RoundTo(const U128 &m, std::int64_t e, bool inexact, int bits, std::int64_t minLsb) {
  const std::int64_t top = TopBit(m) + e;
  std::int64_t lsb = std::max(top - (bits - 1), minLsb);
  const std::int64_t shift = lsb - e;
  if (shift <= 0) // the whole of m fits
    return {static_cast<std::uint64_t>(m << static_cast<unsigned>(-shift)), lsb};
  U128 keep = 0;
  bool half = false, rest = true;
  if (shift <= 128) {
    const auto s = static_cast<unsigned>(shift);
    keep = s == 128 ? U128(0) : U128(m >> s);
    half = mp::bit_test(m, s - 1);
    rest = inexact || (s > 1 && (m & ((U128(1) << (s - 1)) - 1)) != 0);
  }
  if (half && (rest || mp::bit_test(keep, 0)))
    ++keep;
  if ((keep >> static_cast<unsigned>(bits)) != 0) { // carried into one more bit
    keep >>= 1;
    ++lsb;
  }
  return {static_cast<std::uint64_t>(keep), lsb};
}

// A finite value as significand with its top bit set and exponent, also
// for denormals.
struct Normal {
  std::uint64_t significand;
  std::int64_t exponent;
};

} // namespace

// Builds values from the inside; the class keeps its fields to itself.
struct SoftExtendedAccess {
  static SoftExtended Zero(bool negative) {
    SoftExtended v;
    v.negative_ = negative;
    return v;
  }
  static SoftExtended Inf(bool negative) {
    SoftExtended v;
    v.kind_ = SoftExtended::Kind::Inf;
    v.negative_ = negative;
    return v;
  }
  static SoftExtended NaN() {
    SoftExtended v;
    v.kind_ = SoftExtended::Kind::NaN;
    return v;
  }
  // Puts a rounded extended result into the format: zero, finite or, at
  // 2^16384 and beyond, infinity.
  static SoftExtended Pack(bool negative, Rounded r) {
    if (r.significand == 0)
      return Zero(negative);
    if (r.exponent + (static_cast<std::int64_t>(std::bit_width(r.significand)) - 1) >
        kExtendedMaxTop)
      return Inf(negative);
    SoftExtended v;
    v.kind_ = SoftExtended::Kind::Finite;
    v.negative_ = negative;
    v.significand_ = r.significand;
    v.exponent_ = static_cast<std::int32_t>(r.exponent);
    return v;
  }
  static SoftExtended Round(bool negative, const U128 &m, std::int64_t e, bool inexact) {
    if (m == 0)
      return Zero(negative);
    return Pack(negative, RoundTo(m, e, inexact, kExtendedBits, kExtendedMinLsb));
  }
  static Normal Normalized(const SoftExtended &v) {
    const int shift = std::countl_zero(v.significand_);
    return {v.significand_ << shift, std::int64_t{v.exponent_} - shift};
  }
  // −1, 0, 1 as |a| is below, equal to or above |b|; both finite or zero.
  static int CompareMagnitude(const SoftExtended &a, const SoftExtended &b) {
    if (a.IsZero() || b.IsZero())
      return int(!a.IsZero()) - int(!b.IsZero());
    const Normal x = Normalized(a), y = Normalized(b);
    if (x.exponent != y.exponent)
      return x.exponent < y.exponent ? -1 : 1;
    if (x.significand != y.significand)
      return x.significand < y.significand ? -1 : 1;
    return 0;
  }
  static SoftExtended Add(const SoftExtended &a, const SoftExtended &b);
};

using Access = SoftExtendedAccess;

SoftExtended::SoftExtended(double value) {
  if (std::isnan(value)) {
    *this = Access::NaN();
    return;
  }
  negative_ = std::signbit(value);
  if (std::isinf(value)) {
    kind_ = Kind::Inf;
    return;
  }
  if (value == 0)
    return;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
  std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  std::int64_t exponent = kDoubleMinLsb;
  if (biased != 0) {
    fraction |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  const int shift = std::countl_zero(fraction);
  kind_ = Kind::Finite;
  significand_ = fraction << shift;
  exponent_ = static_cast<std::int32_t>(exponent - shift);
}

SoftExtended SoftExtended::FromParts(bool negative, std::uint64_t significand,
                                     std::int64_t exponent) {
  return Access::Round(negative, U128(significand), exponent, false);
}

SoftExtended SoftExtended::Pi() {
  // π = 0xC90FDAA2 2168C234 C4C6… × 2^-62: the bits after the 64th begin
  // with a one and are not all zero, so it rounds up.
  return FromParts(false, 0xC90FDAA22168C235u, -62);
}

std::optional<SoftExtended> SoftExtended::FromDecimal(bool negative, std::string_view digits,
                                                      std::int64_t scale) {
  // digits × 10^scale exactly as an integer N and a power of two: for a
  // negative scale, N is the quotient by 5^-scale of digits shifted far
  // enough left to keep at least 67 bits, with the remainder as the
  // inexact part.
  mp::cpp_int n = 0;
  constexpr std::size_t kChunk = 19; // 10^19 < 2^64
  for (std::size_t i = 0; i < digits.size(); i += kChunk) {
    const std::string_view chunk = digits.substr(i, kChunk);
    std::uint64_t part = 0, power = 1;
    for (const char c : chunk) {
      part = part * 10 + static_cast<std::uint64_t>(c - '0');
      power *= 10;
    }
    n *= power;
    n += part;
  }
  if (n == 0)
    return Access::Zero(negative);

  std::int64_t e = 0;
  bool inexact = false;
  if (scale >= 0) {
    n *= mp::pow(mp::cpp_int(10), static_cast<unsigned>(scale));
  } else {
    const mp::cpp_int fives = mp::pow(mp::cpp_int(5), static_cast<unsigned>(-scale));
    const std::int64_t shift =
        std::max<std::int64_t>(0, std::int64_t(mp::msb(fives)) - std::int64_t(mp::msb(n)) + 68);
    n <<= static_cast<unsigned>(shift);
    mp::cpp_int quotient, remainder;
    mp::divide_qr(n, fives, quotient, remainder);
    n = std::move(quotient);
    inexact = remainder != 0;
    e = scale - shift;
  }
  // The top 128 bits are plenty for a 64-bit rounding; the rest only
  // count as inexact.
  const auto top = static_cast<std::int64_t>(mp::msb(n));
  if (top >= 128) {
    const auto drop = static_cast<unsigned>(top - 127);
    inexact = inexact || mp::lsb(n) < drop;
    n >>= drop;
    e += drop;
  }
  const U128 m = (U128(static_cast<std::uint64_t>(n >> 64)) << 64) |
                 U128(static_cast<std::uint64_t>(n & std::numeric_limits<std::uint64_t>::max()));
  const Rounded r = RoundTo(m, e, inexact, kExtendedBits, kUnbounded);
  const std::int64_t rTop = r.exponent + kExtendedBits - 1;
  if (rTop > kExtendedMaxTop)
    return std::nullopt;
  if (rTop < kExtendedMinTop)
    return Access::Zero(negative);
  return Access::Pack(negative, r);
}

double SoftExtended::ToDouble() const {
  const double sign = negative_ ? -1.0 : 1.0;
  switch (kind_) {
  case Kind::Zero:
    return sign * 0.0;
  case Kind::Inf:
    return sign * std::numeric_limits<double>::infinity();
  case Kind::NaN:
    return std::numeric_limits<double>::quiet_NaN();
  case Kind::Finite:
    break;
  }
  const Rounded r = RoundTo(U128(significand_), exponent_, false, kDoubleBits, kDoubleMinLsb);
  if (r.significand == 0)
    return sign * 0.0;
  if (r.exponent + (static_cast<std::int64_t>(std::bit_width(r.significand)) - 1) > kDoubleMaxTop)
    return sign * std::numeric_limits<double>::infinity();
  // At most 53 bits on the double grid: both steps are exact.
  return sign * std::ldexp(static_cast<double>(r.significand), static_cast<int>(r.exponent));
}

SoftExtended SoftExtended::operator-() const {
  SoftExtended v = *this;
  if (!IsNaN())
    v.negative_ = !negative_;
  return v;
}

SoftExtended SoftExtendedAccess::Add(const SoftExtended &a, const SoftExtended &b) {
  if (a.IsNaN() || b.IsNaN())
    return NaN();
  if (a.IsInf() || b.IsInf()) {
    if (a.IsInf() && b.IsInf() && a.negative_ != b.negative_)
      return NaN();
    return a.IsInf() ? a : b;
  }
  if (a.IsZero() && b.IsZero())
    return Zero(a.negative_ && b.negative_);
  if (a.IsZero())
    return b;
  if (b.IsZero())
    return a;

  const bool aLarger = CompareMagnitude(a, b) >= 0;
  const SoftExtended &big = aLarger ? a : b;
  const SoftExtended &small = aLarger ? b : a;
  const Normal x = Normalized(big), y = Normalized(small);
  // The larger operand sits 63 bits up; the smaller one is aligned to it.
  // Bits of the smaller shifted out beyond those 63 are folded into its
  // lowest bit, which lies far below any rounding position of the result.
  const U128 mx = U128(x.significand) << 63;
  const std::int64_t gap = x.exponent - y.exponent;
  U128 my;
  if (gap <= 63) {
    my = U128(y.significand) << static_cast<unsigned>(63 - gap);
  } else if (gap - 63 < 64) {
    const auto s = static_cast<unsigned>(gap - 63);
    my = U128(y.significand >> s);
    if ((y.significand & ((std::uint64_t{1} << s) - 1)) != 0)
      my |= 1;
  } else {
    my = 1;
  }
  if (big.negative_ == small.negative_)
    return Round(big.negative_, mx + my, x.exponent - 63, false);
  const U128 difference = mx - my;
  if (difference == 0)
    return Zero(false); // x − x is +0 when rounding to nearest
  return Round(big.negative_, difference, x.exponent - 63, false);
}

SoftExtended operator+(const SoftExtended &a, const SoftExtended &b) {
  return Access::Add(a, b);
}

SoftExtended operator-(const SoftExtended &a, const SoftExtended &b) {
  return Access::Add(a, -b);
}

SoftExtended operator*(const SoftExtended &a, const SoftExtended &b) {
  const bool negative = a.negative_ != b.negative_;
  if (a.IsNaN() || b.IsNaN())
    return Access::NaN();
  if (a.IsInf() || b.IsInf())
    return a.IsZero() || b.IsZero() ? Access::NaN() : Access::Inf(negative);
  if (a.IsZero() || b.IsZero())
    return Access::Zero(negative);
  const Normal x = Access::Normalized(a), y = Access::Normalized(b);
  return Access::Round(negative, U128(x.significand) * y.significand, x.exponent + y.exponent,
                       false);
}

SoftExtended operator/(const SoftExtended &a, const SoftExtended &b) {
  const bool negative = a.negative_ != b.negative_;
  if (a.IsNaN() || b.IsNaN())
    return Access::NaN();
  if (a.IsInf())
    return b.IsInf() ? Access::NaN() : Access::Inf(negative);
  if (b.IsInf())
    return Access::Zero(negative);
  if (b.IsZero())
    return a.IsZero() ? Access::NaN() : Access::Inf(negative);
  if (a.IsZero())
    return Access::Zero(negative);
  const Normal x = Access::Normalized(a), y = Access::Normalized(b);
  // 2^64·x / y lies between 2^63 and 2^65; two more quotient bits from the
  // remainder make at least 66, so the remainder left over lies below the
  // rounding position.
  const U128 dividend = U128(x.significand) << 64;
  U128 quotient = dividend / y.significand;
  U128 remainder = dividend % y.significand;
  remainder <<= 2;
  quotient = (quotient << 2) | (remainder / y.significand);
  remainder %= y.significand;
  return Access::Round(negative, quotient, x.exponent - y.exponent - 66, remainder != 0);
}

bool operator==(const SoftExtended &a, const SoftExtended &b) {
  if (a.IsNaN() || b.IsNaN())
    return false;
  if (a.IsZero() && b.IsZero())
    return true;
  if (a.negative_ != b.negative_ || a.IsInf() != b.IsInf())
    return false;
  return a.IsInf() || Access::CompareMagnitude(a, b) == 0;
}

bool operator<(const SoftExtended &a, const SoftExtended &b) {
  if (a.IsNaN() || b.IsNaN() || (a.IsZero() && b.IsZero()))
    return false;
  // Ordered as signed magnitudes, infinity above every finite value.
  const bool aNeg = !a.IsZero() && a.negative_, bNeg = !b.IsZero() && b.negative_;
  if (aNeg != bNeg)
    return aNeg;
  int magnitude;
  if (a.IsInf() || b.IsInf())
    magnitude = int(a.IsInf()) - int(b.IsInf());
  else
    magnitude = Access::CompareMagnitude(a, b);
  return aNeg ? magnitude > 0 : magnitude < 0;
}

// The store's overflow rule: from halfway between the largest double and
// 2^1024 on, round-to-nearest-even gives infinity. 2^1024 − 2^970 needs 54
// bits, so it is exact in extended.
double StoreDouble(const SoftExtended &value) {
  static const SoftExtended overflowFrom =
      SoftExtended::FromParts(false, (std::uint64_t{1} << 54) - 1, 970);
  if (!(Abs(value) < overflowFrom))
    throw FloatError(FloatError::Kind::Overflow);
  return value.ToDouble();
}

#if VIMO_X87_LONG_DOUBLE
double StoreDouble(long double value) {
  static const long double overflowFrom = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);
  if (!(Abs(value) < overflowFrom))
    throw FloatError(FloatError::Kind::Overflow);
  return static_cast<double>(value);
}
#endif

} // namespace vimo
