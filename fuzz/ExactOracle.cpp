#include "fuzz/ExactOracle.h"

#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vimo_fuzz {
namespace {

// Binary formats in MPFR's terms, where a value is 0.1b… × 2^e. The largest
// finite extended value is just below 2^16384, its smallest denormal 2^-16445;
// for double, just below 2^1024 and 2^-1074.
constexpr mpfr_prec_t kExtendedBits = 64;
constexpr mpfr_exp_t kExtendedEmin = -16444;
constexpr mpfr_exp_t kExtendedEmax = 16384;
constexpr mpfr_prec_t kDoubleBits = 53;
constexpr mpfr_exp_t kDoubleEmin = -1073;
constexpr mpfr_exp_t kDoubleEmax = 1024;

// MPFR's exponent range is global; every conversion sets the one of its
// target format and puts the previous one back.
class ExponentRange {
public:
  ExponentRange(mpfr_exp_t emin, mpfr_exp_t emax) : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    if (mpfr_set_emin(emin) != 0 || mpfr_set_emax(emax) != 0)
      Fail("oracle: MPFR refused an exponent range");
  }
  ~ExponentRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  ExponentRange(const ExponentRange &) = delete;
  ExponentRange &operator=(const ExponentRange &) = delete;

private:
  mpfr_exp_t emin_, emax_;
};

class Number {
public:
  explicit Number(mpfr_prec_t bits) { mpfr_init2(x_, bits); }
  ~Number() { mpfr_clear(x_); }
  Number(const Number &) = delete;
  Number &operator=(const Number &) = delete;
  mpfr_ptr get() { return x_; }

private:
  mpfr_t x_;
};

// m × 2^e with the integer mantissa taken out of MPFR; scaling an exact
// integer by a power of two is exact for every value the target format holds.
template <typename T> T ToNative(mpfr_ptr x) {
  if (mpfr_zero_p(x))
    return mpfr_signbit(x) ? -T(0) : T(0);
  mpz_t m;
  mpz_init(m);
  const mpfr_exp_t e = mpfr_get_z_2exp(m, x);
  if (mpz_sizeinbase(m, 2) > 64)
    Fail("oracle: mantissa wider than 64 bits");
  const std::uint64_t magnitude = mpz_get_ui(m); // of |m|
  const bool negative = mpz_sgn(m) < 0;
  mpz_clear(m);
  T v;
  if constexpr (sizeof(T) == sizeof(double))
    v = std::ldexp(static_cast<double>(magnitude), static_cast<int>(e));
  else
    v = std::ldexp(static_cast<long double>(magnitude), static_cast<int>(e));
  return negative ? -v : v;
}

} // namespace

std::optional<long double> NearestExtended(bool negative, const std::string &digits, long scale) {
  std::string text = negative ? "-" : "";
  text += digits.empty() ? "0" : digits;
  text += 'e';
  text += std::to_string(scale);

  ExponentRange range(kExtendedEmin, kExtendedEmax);
  Number x(kExtendedBits);
  char *end = nullptr;
  int ternary = mpfr_strtofr(x.get(), text.c_str(), &end, 10, MPFR_RNDN);
  if (end != text.c_str() + text.size())
    Fail("oracle: MPFR did not read " + Quote(text));
  // Re-rounds to the fewer bits of a denormal, taking the first rounding's
  // direction into account so that no double rounding creeps in.
  ternary = mpfr_subnormalize(x.get(), ternary, MPFR_RNDN);
  (void)ternary;
  if (mpfr_inf_p(x.get()))
    return std::nullopt;
  return ToNative<long double>(x.get());
}

std::optional<long double> ReadExtended(bool negative, const std::string &digits, long scale) {
  std::string text = negative ? "-" : "";
  text += digits.empty() ? "0" : digits;
  text += 'e';
  text += std::to_string(scale);

  // Far enough below the extended range that nothing the reader still
  // converts (10^-4952 and up) leaves MPFR's range; no subnormalizing.
  ExponentRange range(kExtendedEmin - 200, kExtendedEmax);
  Number x(kExtendedBits);
  char *end = nullptr;
  mpfr_strtofr(x.get(), text.c_str(), &end, 10, MPFR_RNDN);
  if (end != text.c_str() + text.size())
    Fail("oracle: MPFR did not read " + Quote(text));
  if (mpfr_inf_p(x.get()))
    return std::nullopt;
  // 2^-16382, the smallest normal, is 0.1b × 2^-16381 in MPFR's terms.
  if (mpfr_zero_p(x.get()) || mpfr_get_exp(x.get()) < -16381)
    return negative ? -0.0L : 0.0L;
  return ToNative<long double>(x.get());
}

std::optional<double> NearestDouble(long double value) {
  Number wide(kExtendedBits);
  Number narrow(kDoubleBits);
  int ternary;
  {
    ExponentRange range(kExtendedEmin, kExtendedEmax);
    if (mpfr_set_ld(wide.get(), value, MPFR_RNDN) != 0)
      Fail("oracle: an extended value did not fit 64 bits: " + Describe(value));
    ternary = mpfr_set(narrow.get(), wide.get(), MPFR_RNDN);
  }
  {
    ExponentRange range(kDoubleEmin, kDoubleEmax);
    ternary = mpfr_check_range(narrow.get(), ternary, MPFR_RNDN);
    ternary = mpfr_subnormalize(narrow.get(), ternary, MPFR_RNDN);
    (void)ternary;
    if (mpfr_inf_p(narrow.get()))
      return std::nullopt;
    return ToNative<double>(narrow.get());
  }
}

ExactDecimal ExactDigits(double value) {
  ExactDecimal d;
  d.negative = std::signbit(value);
  if (value == 0)
    return d;
  Number x(kDoubleBits);
  mpfr_set_d(x.get(), value, MPFR_RNDN);
  // A double has at most 767 significant decimal digits, so 800 are exact.
  constexpr std::size_t kDigits = 800;
  char buffer[kDigits + 2];
  mpfr_exp_t exponent = 0;
  if (mpfr_get_str(buffer, &exponent, 10, kDigits, x.get(), MPFR_RNDN) == nullptr)
    Fail("oracle: mpfr_get_str failed");
  std::string text = buffer;
  if (!text.empty() && text[0] == '-')
    text.erase(0, 1);
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  if (text.empty() || text[0] == '0' || text.size() > 767)
    Fail("oracle: unexpected exact digits for " + Describe(value));
  d.digits = text;
  d.exponent = static_cast<long>(exponent);
  return d;
}

bool SameBits(long double a, long double b) {
  // The 80-bit format has six bytes of padding in memory; only the first ten count.
  static_assert(LDBL_MANT_DIG == 64);
  return std::memcmp(&a, &b, 10) == 0;
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Describe(long double value) {
  unsigned char bytes[10];
  std::memcpy(bytes, &value, 10);
  char out[96];
  std::snprintf(out, sizeof out, "%.21Lg (%La, bits %02x%02x:%02x%02x%02x%02x%02x%02x%02x%02x)",
                value, value, bytes[9], bytes[8], bytes[7], bytes[6], bytes[5], bytes[4], bytes[3],
                bytes[2], bytes[1], bytes[0]);
  return out;
}

std::string Describe(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char out[96];
  std::snprintf(out, sizeof out, "%.17g (%a, bits %016llx)", value, value,
                static_cast<unsigned long long>(bits));
  return out;
}

std::string Quote(std::string_view bytes) {
  std::string out = "\"";
  const std::size_t shown = bytes.size() > 400 ? 400 : bytes.size();
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += '"';
  if (shown < bytes.size())
    out += " … (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

void Fail(const std::string &message) {
  std::fprintf(stderr, "\n==== ORACLE MISMATCH ====\n%s\n=========================\n",
               message.c_str());
  std::fflush(stderr);
  std::abort();
}

void SelfCheck() {
  struct Reading {
    bool negative;
    const char *digits;
    long scale;
    long double want;
  };
  const Reading readings[] = {
      {false, "1", -1, 0.1L},
      {true, "25", -1, -2.5L},
      {false, "118973149535723176502", 4932 - 20, LDBL_MAX},
      {false, "3", -4951, 0x1p-16445L}, // nearer the smallest denormal than zero
      {false, "18", -4952, 0.0L},       // below half of it
      {true, "0", 0, -0.0L},
      {false, "10000000000000000000542101086242752217003726400434970855712890625", -64,
       1.0L}, // 1 + 2^-64, a tie: to the even mantissa
  };
  for (const auto &r : readings) {
    const auto got = NearestExtended(r.negative, r.digits, r.scale);
    if (!got || !SameBits(*got, r.want))
      Fail(std::string("oracle self-check: ") + r.digits + "e" + std::to_string(r.scale) +
           " gave " + (got ? Describe(*got) : "nothing") + ", want " + Describe(r.want));
  }
  if (NearestExtended(false, "2", 4932))
    Fail("oracle self-check: 2e4932 should be beyond the extended range");
  // 2^-16382 − 1.5 · 2^-16447 and − 0.5 · 2^-16447: the nearest extended
  // value of both is 2^-16382; the reader rounds the first to just below it,
  // hence zero.
  const auto low = ReadExtended(false, "33621031431120935061259828348761598050033", -4972);
  const auto high = ReadExtended(false, "33621031431120935062171128231732216700665", -4972);
  if (!low || *low != 0 || !high || *high != LDBL_MIN ||
      !SameBits(*NearestExtended(false, "33621031431120935061259828348761598050033", -4972),
                LDBL_MIN))
    Fail("oracle self-check: the reader's rounding just below the smallest normal");

  struct Narrowing {
    long double from;
    double want;
  };
  const Narrowing narrowings[] = {
      {0x1p-1075L, 0.0},         // half the smallest denormal: to even, zero
      {0x1.8p-1075L, 0x1p-1074}, // above half: the smallest denormal
      {0x1.8p-1074L, 0x1p-1073}, // 1.5 units: to the even one, 2
      {-0x1p-2000L, -0.0},
      {0x1.fffffffffffff7fep1023L, DBL_MAX},
      {1.0L + 0x1p-53L, 1.0}, // exact tie
      {1.0L + 0x1p-53L + 0x1p-63L, 1.0 + 0x1p-52},
  };
  for (const auto &n : narrowings) {
    const auto got = NearestDouble(n.from);
    if (!got || !SameBits(*got, n.want))
      Fail("oracle self-check: narrowing " + Describe(n.from) + " gave " +
           (got ? Describe(*got) : "infinity") + ", want " + Describe(n.want));
  }
  if (NearestDouble(0x1.fffffffffffff8p1023L) || NearestDouble(-LDBL_MAX))
    Fail("oracle self-check: DBL_MAX + half an ulp should narrow to infinity");

  const ExactDecimal d = ExactDigits(0x1p-27);
  if (d.digits != "7450580596923828125" || d.exponent != -8)
    Fail("oracle self-check: exact digits of 2^-27 are " + d.digits + "e" +
         std::to_string(d.exponent));
}

} // namespace vimo_fuzz
