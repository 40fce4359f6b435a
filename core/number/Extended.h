#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vimo {

// The stage arithmetic and the number reader work in the x87 80-bit extended
// format: a 64-bit significand and a 15-bit exponent, rounding to nearest,
// ties to even. Results are rounded to double exactly once, when they are
// stored, so the extended intermediate decides every tie between two doubles
// (2^53 + 1 + 10^-10 reads as 2^53, not 2^53 + 2); a wider or narrower format
// would give other texts on such boundaries. Where long double is that format
// the hardware does the work; elsewhere SoftExtended gives the same bits.
//
// The build chooses `Extended`: long double where it is the x87 format
// (VIMO_X87_LONG_DOUBLE), SoftExtended otherwise or when VIMO_SOFT_EXTENDED
// asks for it.

// A value of the x87 extended format in software, with exactly the
// operations the core uses: +, −, ×, ÷, comparison, conversion from double,
// from decimal digits and to double. Each operation is rounded once to
// nearest-even, with gradual underflow and overflow to infinity, as the x87
// unit does at 64-bit precision.
class SoftExtended {
public:
  // +0.
  constexpr SoftExtended() = default;
  // Exact: every double is an extended value.
  explicit SoftExtended(double value);

  // (−1)^negative × significand × 2^exponent, rounded when it does not fit.
  static SoftExtended FromParts(bool negative, std::uint64_t significand, std::int64_t exponent);
  // π rounded to 64 bits.
  static SoftExtended Pi();
  // The nearest value of digits × 10^scale (digits: decimal digits, the
  // first non-zero), rounded to a 64-bit significand as if the exponent were
  // unbounded. Nothing when that is beyond the largest finite value; a zero
  // of the sign when it is below the smallest normal value (about
  // 3.36e-4932). That is what the x87 long double conversion of the C++
  // library gives: it reports both as out of range.
  static std::optional<SoftExtended> FromDecimal(bool negative, std::string_view digits,
                                                 std::int64_t scale);

  bool IsNaN() const { return kind_ == Kind::NaN; }
  bool IsInf() const { return kind_ == Kind::Inf; }
  bool IsZero() const { return kind_ == Kind::Zero; }
  bool IsNegative() const { return negative_; }
  // Of a finite value: value = ±Significand() × 2^Exponent(). A normal
  // value has the top bit of its significand set; a denormal has exponent
  // −16445 and the top bit clear.
  std::uint64_t Significand() const { return significand_; }
  std::int32_t Exponent() const { return exponent_; }

  // Rounded to the nearest double (gradual underflow, overflow to infinity).
  double ToDouble() const;

  SoftExtended operator-() const;
  friend SoftExtended operator+(const SoftExtended &a, const SoftExtended &b);
  friend SoftExtended operator-(const SoftExtended &a, const SoftExtended &b);
  friend SoftExtended operator*(const SoftExtended &a, const SoftExtended &b);
  friend SoftExtended operator/(const SoftExtended &a, const SoftExtended &b);
  SoftExtended &operator+=(const SoftExtended &b) { return *this = *this + b; }
  SoftExtended &operator-=(const SoftExtended &b) { return *this = *this - b; }
  SoftExtended &operator*=(const SoftExtended &b) { return *this = *this * b; }
  SoftExtended &operator/=(const SoftExtended &b) { return *this = *this / b; }

  // IEEE comparisons: −0 equals +0, NaN is unordered.
  friend bool operator==(const SoftExtended &a, const SoftExtended &b);
  friend bool operator<(const SoftExtended &a, const SoftExtended &b);
  friend bool operator>(const SoftExtended &a, const SoftExtended &b) { return b < a; }
  friend bool operator<=(const SoftExtended &a, const SoftExtended &b) { return a < b || a == b; }
  friend bool operator>=(const SoftExtended &a, const SoftExtended &b) { return b <= a; }

private:
  enum class Kind : std::uint8_t { Zero, Finite, Inf, NaN };

  Kind kind_ = Kind::Zero;
  bool negative_ = false;
  std::int32_t exponent_ = 0;
  std::uint64_t significand_ = 0;

  friend struct SoftExtendedAccess;
};

inline bool SignBit(const SoftExtended &v) {
  return v.IsNegative();
}
inline SoftExtended Abs(const SoftExtended &v) {
  return v.IsNegative() ? -v : v;
}
// Rounds to the nearest double. Raises FloatError::Overflow when the rounded
// value would not be finite; values below the double range become 0 or a
// denormal without error.
double StoreDouble(const SoftExtended &value);

#if VIMO_X87_LONG_DOUBLE
inline bool SignBit(long double v) {
  return std::signbit(v);
}
inline long double Abs(long double v) {
  return std::fabs(v);
}
double StoreDouble(long double value);
#endif

#if VIMO_SOFT_EXTENDED
using Extended = SoftExtended;
#else
using Extended = long double;
#endif

} // namespace vimo
