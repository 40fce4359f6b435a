#include "core/DecimalDigits.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace vimo {
namespace {

// Little-endian base-10^9 natural number, just large enough for m × 2^e and
// m × 5^e with a 53-bit m.
class BigDecimal {
public:
  explicit BigDecimal(std::uint64_t v) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(v % kBase));
      v /= kBase;
    } while (v != 0);
  }

  void Multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto &limb : limbs_) {
      const std::uint64_t t = static_cast<std::uint64_t>(limb) * factor + carry;
      limb = static_cast<std::uint32_t>(t % kBase);
      carry = t / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  // Multiplies by base^power, in steps that keep limb × step below 2^64.
  void MultiplyPower(std::uint32_t base, std::uint32_t step, int stepExponent, int power) {
    for (; power >= stepExponent; power -= stepExponent)
      Multiply(step);
    std::uint32_t rest = 1;
    for (; power > 0; --power)
      rest *= base;
    Multiply(rest);
  }

  std::string ToString() const {
    std::string out = std::to_string(limbs_.back());
    for (auto it = limbs_.rbegin() + 1; it != limbs_.rend(); ++it) {
      const std::string part = std::to_string(*it);
      out.append(9 - part.size(), '0');
      out += part;
    }
    return out;
  }

private:
  static constexpr std::uint64_t kBase = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

void StripTrailingZeros(Decimal &d) {
  while (!d.digits.empty() && d.digits.back() == '0')
    d.digits.pop_back();
  if (d.digits.empty())
    d.exponent = 0;
}

// Keeps the first `count` digits and adds one in the last of them if asked;
// a carry out of the front ("999" → "1000") raises the exponent.
Decimal Truncate(Decimal d, std::size_t count, bool roundUp) {
  d.digits.resize(count);
  if (roundUp && IncrementDigits(d.digits)) {
    // all kept digits were 9 and are now 0: the number is 10^exponent
    d.digits.insert(d.digits.begin(), '1');
    d.digits.resize(count == 0 ? 1 : count);
    ++d.exponent;
  }
  StripTrailingZeros(d);
  return d;
}

} // namespace

bool IncrementDigits(std::string &digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

Decimal ExactDecimal(double value) {
  Decimal d;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  d.negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exp2 = -1074; // denormals: m × 2^-1074
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exp2 = biased - 1075;
  }
  if (mantissa == 0)
    return d;
  // Strip factors of two so that the big number stays as small as possible.
  const int shift = std::countr_zero(mantissa);
  mantissa >>= shift;
  exp2 += shift;

  BigDecimal n(mantissa);
  if (exp2 >= 0) {
    n.MultiplyPower(2, 1u << 28, 28, exp2);
    d.digits = n.ToString();
    d.exponent = static_cast<int>(d.digits.size());
  } else {
    // m × 2^-k = m × 5^k / 10^k
    n.MultiplyPower(5, 1220703125u /* 5^13 */, 13, -exp2);
    d.digits = n.ToString();
    d.exponent = static_cast<int>(d.digits.size()) + exp2;
  }
  StripTrailingZeros(d);
  return d;
}

Decimal RoundHalfEven(Decimal value, std::size_t count) {
  if (value.digits.size() <= count)
    return value;
  const char next = value.digits[count];
  bool up = next > '5';
  if (next == '5') {
    // digits carry no trailing zeros, so anything after the 5 is non-zero
    const bool exactTie = value.digits.size() == count + 1;
    up = !exactTie || (count > 0 && (value.digits[count - 1] - '0') % 2 == 1);
  }
  return Truncate(std::move(value), count, up);
}

Decimal RoundHalfUp(Decimal value, std::size_t count) {
  if (value.digits.size() <= count)
    return value;
  const bool up = value.digits[count] >= '5';
  return Truncate(std::move(value), count, up);
}

Decimal Leading18(double value) {
  return RoundHalfEven(ExactDecimal(value), 18);
}

} // namespace vimo
