// The software extended type against the x87 unit, bit for bit: where long
// double is the x87 format both exist, and every operation the core uses
// must give the same result in both, or raise the same error.

#include "core/circuit/CoefTable.h"
#include "core/circuit/StageCalc.h"
#include "core/number/Extended.h"
#include "core/number/FloatError.h"
#include "core/number/NumberInput.h"

#include <QTest>

#include <boost/multiprecision/cpp_int.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <variant>

using vimo::SoftExtended;

namespace {

namespace mp = boost::multiprecision;

// The 80-bit pattern: sign and biased exponent, and the significand with its
// explicit integer bit. Every NaN counts as the same value.
struct X87Bits {
  std::uint16_t signExponent = 0;
  std::uint64_t significand = 0;
  bool operator==(const X87Bits &) const = default;
};

X87Bits Bits(long double v) {
  if (std::isnan(v))
    return {0x7fff, 0xc000000000000000u};
  X87Bits b;
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &v, sizeof v);
  std::memcpy(&b.significand, raw, 8);
  std::memcpy(&b.signExponent, raw + 8, 2);
  return b;
}

X87Bits Bits(const SoftExtended &v) {
  if (v.IsNaN())
    return {0x7fff, 0xc000000000000000u};
  const std::uint16_t sign = v.IsNegative() ? 0x8000 : 0;
  if (v.IsZero())
    return {sign, 0};
  if (v.IsInf())
    return {static_cast<std::uint16_t>(sign | 0x7fff), 0x8000000000000000u};
  // A denormal has the top bit clear and the biased exponent 0.
  const bool normal = (v.Significand() >> 63) != 0;
  const int biased = normal ? v.Exponent() + 63 + 16383 : 0;
  return {static_cast<std::uint16_t>(sign | biased), v.Significand()};
}

// The same value as a software one, taken apart from its bits.
SoftExtended Soft(long double v) {
  if (std::isnan(v) || std::isinf(v))
    return SoftExtended(static_cast<double>(v));
  const X87Bits b = Bits(v);
  const bool negative = (b.signExponent & 0x8000) != 0;
  const int biased = b.signExponent & 0x7fff;
  const std::int64_t exponent = biased == 0 ? -16445 : biased - 16383 - 63;
  return SoftExtended::FromParts(negative, b.significand, exponent);
}

QString Show(const X87Bits &b) {
  return QStringLiteral("%1:%2")
      .arg(b.signExponent, 4, 16, QChar('0'))
      .arg(b.significand, 16, 16, QChar('0'));
}

// A result, or the error it raised instead.
using Outcome = std::variant<X87Bits, std::uint64_t, int>;

template <typename F> Outcome Run(F &&f) {
  try {
    const auto r = f();
    if constexpr (std::is_same_v<std::decay_t<decltype(r)>, double>)
      return std::bit_cast<std::uint64_t>(r);
    else
      return Bits(r);
  } catch (const vimo::FloatError &e) {
    return static_cast<int>(e.kind());
  }
}

QString Show(const Outcome &o) {
  if (const auto *b = std::get_if<X87Bits>(&o))
    return Show(*b);
  if (const auto *d = std::get_if<std::uint64_t>(&o))
    return QStringLiteral("double %1").arg(*d, 16, 16, QChar('0'));
  return QStringLiteral("FloatError %1").arg(std::get<int>(o));
}

// Operands that reach every corner of the two formats: significands with a
// few bits or all of them (exact results, ties), exponents near 1, near the
// edges of the extended and the double range, and halfway to the extended
// ones, so that products and quotients overflow or become denormal.
class Operands {
public:
  long double Next() {
    std::uint64_t sig = rng_();
    switch (Pick(4)) {
    case 0: { // the top k bits, the k-th set: exactly k significant bits
      const int k = 1 + static_cast<int>(Pick(64));
      sig = (k == 64 ? sig : sig >> (64 - k) << (64 - k)) | (std::uint64_t{1} << (64 - k));
      break;
    }
    case 1: // a tie when stored to double: bit 10 set, the ten below clear
      sig = (sig & ~std::uint64_t{0x7ff}) | 0x400;
      break;
    case 2:
      sig = ~std::uint64_t{0} << Pick(64);
      break;
    default:
      break;
    }
    sig |= std::uint64_t{1} << 63;
    static constexpr std::int64_t ranges[][2] = {
        {-70, 70},      {-16445, 16383}, {16300, 16383}, {-16445 - 63, -16300}, {8130, 8200},
        {-8250, -8150}, {1000, 1024},    {-1140, -1000}, {-16382 - 2, -16382}};
    const auto &r = ranges[Pick(std::size(ranges))];
    const std::int64_t top = r[0] + static_cast<std::int64_t>(Pick(std::uint64_t(r[1] - r[0] + 1)));
    long double v = std::ldexp(static_cast<long double>(sig), static_cast<int>(top - 63));
    return Pick(2) ? -v : v;
  }
  // A second operand: often just below the first, so that sums and
  // differences line up bits at every distance.
  long double Near(long double x) {
    if (Pick(2) || x == 0)
      return Next();
    const int gap = static_cast<int>(Pick(140));
    long double v = std::ldexp(static_cast<long double>(rng_() | (std::uint64_t{1} << 63)),
                               std::ilogb(x) - 63 - gap);
    if (Pick(3) == 0) // the smaller one a power of two: halfway points
      v = std::ldexp(1.0L, std::ilogb(x) - 63 - gap);
    else if (Pick(2) == 0) // two bits: a halfway point but for a far lower bit
      v = std::ldexp(
          static_cast<long double>((std::uint64_t{1} << 63) | (std::uint64_t{1} << Pick(63))),
          std::ilogb(x) - 63 - gap);
    return Pick(2) ? -v : v;
  }
  std::uint64_t Pick(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
  }
  std::uint64_t Raw() { return rng_(); }

private:
  std::mt19937_64 rng_{20240611};
};

// The exact decimal digits of m × 2^e: digits and the power of ten.
std::pair<std::string, std::int64_t> ExactDecimal(const mp::cpp_int &m, std::int64_t e) {
  if (e >= 0)
    return {mp::cpp_int(m << static_cast<unsigned>(e)).str(), 0};
  // m × 2^e = m × 5^-e × 10^e
  return {mp::cpp_int(m * mp::pow(mp::cpp_int(5), static_cast<unsigned>(-e))).str(), e};
}

// digits × 10^scale as d.ddd…E±x: the reader takes exponents of up to four
// digits only.
std::string Text(const std::string &digits, std::int64_t scale) {
  return digits.substr(0, 1) + "." + digits.substr(1) + "E" +
         std::to_string(scale + static_cast<std::int64_t>(digits.size()) - 1);
}

} // namespace

class TestExtendedSoft : public QObject {
  Q_OBJECT

private slots:
  void constants();
  void arithmetic();
  void doubles();
  void readerCorpus();
  void readerHalfwayPoints();
  void readerRandomTexts();
  void stageSizing();

private:
  // Counts what was compared, for the report at the end of each function.
  long compared_ = 0;
  template <typename A, typename B> bool Same(const A &ld, const B &soft, const QString &what) {
    ++compared_;
    const Outcome x = Run(ld), y = Run(soft);
    if (x == y)
      return true;
    qWarning("%s: long double %s, software %s", qPrintable(what), qPrintable(Show(x)),
             qPrintable(Show(y)));
    return false;
  }
  // One reading both ways: both rejected, or the same bits.
  template <typename A, typename B>
  bool SameReading(const A &ld, const B &soft, const QString &what) {
    if (!ld && !soft)
      ++compared_;
    if (ld.has_value() == soft.has_value())
      return !ld || Same([&] { return *ld; }, [&] { return *soft; }, what);
    ++compared_;
    qWarning("%s: read by one type only", qPrintable(what));
    return false;
  }
  void Report(const char *what, long mismatches) {
    qInfo("%s: %ld compared, %ld mismatches", what, compared_, mismatches);
    compared_ = 0;
  }
};

void TestExtendedSoft::constants() {
  QCOMPARE(Show(Bits(SoftExtended::Pi())), Show(Bits(std::numbers::pi_v<long double>)));
  // The smallest normal, the largest finite value and the smallest denormal
  // go through the bit patterns both ways.
  for (long double v :
       {std::numeric_limits<long double>::min(), std::numeric_limits<long double>::max(),
        std::numeric_limits<long double>::denorm_min(), -0.0L, 1.0L})
    QCOMPARE(Show(Bits(Soft(v))), Show(Bits(v)));
}

void TestExtendedSoft::arithmetic() {
  Operands gen;
  long bad = 0, productTies = 0;
  constexpr int kPairs = 120000;
  for (int i = 0; i < kPairs; ++i) {
    const long double x = gen.Next(), y = gen.Near(x);
    const SoftExtended sx = Soft(x), sy = Soft(y);
    const auto what = [&](const char *op) {
      return QStringLiteral("%1 %2 %3").arg(Show(Bits(x)), op, Show(Bits(y)));
    };
    bad += !Same([&] { return x * y; }, [&] { return sx * sy; }, what("×"));
    bad += !Same([&] { return x / y; }, [&] { return sx / sy; }, what("÷"));
    bad += !Same([&] { return y / x; }, [&] { return sy / sx; }, what("÷ (swapped)"));
    bad += !Same([&] { return x + y; }, [&] { return sx + sy; }, what("+"));
    bad += !Same([&] { return x - y; }, [&] { return sx - sy; }, what("−"));
    compared_ += 3;
    bad += (x < y) != (sx < sy);
    bad += (x == y) != (sx == sy);
    bad += (x >= y) != (sx >= sy);
    // An exact tie of the product: the bits below the 64 kept are 1000….
    const mp::uint128_t p = mp::uint128_t(Bits(x).significand) * Bits(y).significand;
    if (p != 0 && static_cast<std::uint64_t>((p << (127 - mp::msb(p))) &
                                             std::numeric_limits<std::uint64_t>::max()) ==
                      std::uint64_t{1} << 63)
      ++productTies;
  }
  Report("arithmetic", bad);
  qInfo("exact product ties among them: %ld", productTies);
  QVERIFY(productTies > 500);
  QCOMPARE(bad, 0L);
}

void TestExtendedSoft::doubles() {
  Operands gen;
  long bad = 0, storeTies = 0, overflows = 0;
  for (int i = 0; i < 120000; ++i) {
    const long double x = gen.Next();
    const SoftExtended sx = Soft(x);
    const QString what = "store " + Show(Bits(x));
    bad += !Same([&] { return vimo::StoreDouble(x); }, [&] { return vimo::StoreDouble(sx); }, what);
    bad += !Same([&] { return static_cast<double>(x); }, [&] { return sx.ToDouble(); }, what);
    if ((Bits(x).significand & 0x7ff) == 0x400)
      ++storeTies;
    if (std::fabs(x) >= 0x1.fffffffffffff8p1023L)
      ++overflows;
    // And back: every double is an extended value.
    const double d = std::bit_cast<double>(gen.Raw());
    bad += !Same([&] { return static_cast<long double>(d); }, [&] { return SoftExtended(d); },
                 QStringLiteral("from double %1").arg(d));
  }
  Report("conversions to and from double", bad);
  qInfo("double ties among them: %ld, overflows: %ld", storeTies, overflows);
  QVERIFY(storeTies > 1000 && overflows > 1000);
  QCOMPARE(bad, 0L);
}

// Every seed of the reader's fuzz target, read both ways, as the target
// reads it: the first byte picks the separator.
void TestExtendedSoft::readerCorpus() {
  constexpr std::string_view separators[] = {".", ",", "\xD9\xAB", ""};
  long bad = 0, files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(VIMO_READER_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty())
      continue;
    ++files;
    const std::string_view sep = separators[static_cast<unsigned char>(data[0]) % 4];
    const std::string_view text = std::string_view(data).substr(1);
    const auto ld = vimo::ParseNumberAs<long double>(text, sep);
    const auto soft = vimo::ParseNumberAs<SoftExtended>(text, sep);
    const QString what = QString::fromStdString(entry.path().filename().string());
    bad += !SameReading(ld, soft, what);
    if (ld && soft)
      bad += !Same([&] { return vimo::StoreDouble(*ld); }, [&] { return vimo::StoreDouble(*soft); },
                   what + " stored");
  }
  Report("reader corpus", bad);
  QVERIFY2(files > 90, VIMO_READER_CORPUS); // the named seeds are there
  QCOMPARE(bad, 0L);
}

// Halfway points between neighbouring extended values written out exactly,
// and a hair above and below them: the hard cases of correct rounding,
// across the whole range, the denormals and the edge to infinity included.
void TestExtendedSoft::readerHalfwayPoints() {
  Operands gen;
  long bad = 0;
  static constexpr std::int64_t tops[][2] = {{-70, 70},      {-400, 400},      {-16445, 16383},
                                             {16383, 16383}, {-16384, -16382}, {-1080, -1000},
                                             {1000, 1030}};
  long zeros = 0, rejected = 0;
  for (int i = 0; i < 2100; ++i) {
    const auto &r = tops[i % std::size(tops)];
    const std::int64_t top =
        r[0] + static_cast<std::int64_t>(gen.Pick(std::uint64_t(r[1] - r[0] + 1)));
    // (2·sig + 1) × 2^(top − 64): 65 bits, halfway above sig × 2^(top − 63).
    std::uint64_t sig = gen.Raw() | (std::uint64_t{1} << 63);
    if (top == 16383 && gen.Pick(2)) // halfway above the largest finite value
      sig = ~std::uint64_t{0};
    const mp::cpp_int odd = (mp::cpp_int(sig) << 1) | 1;
    auto [digits, scale] = ExactDecimal(odd, top - 64);
    std::string below = digits;
    for (std::size_t k = below.size(); k-- > 0;) { // the last digit down by one
      if (below[k] != '0') {
        --below[k];
        break;
      }
      below[k] = '9';
    }
    for (const std::string &text :
         {Text(digits, scale), Text(digits + "0000000000000000000001", scale - 22),
          Text(below + "99999999999999999999", scale - 20)}) {
      const auto ld = vimo::ParseNumberAs<long double>(text, ".");
      const auto soft = vimo::ParseNumberAs<SoftExtended>(text, ".");
      const QString what = QString::fromStdString(text.substr(0, 40)) + "… (" +
                           QString::number(text.size()) + " chars)";
      zeros += ld && *ld == 0;
      rejected += !ld;
      bad += !SameReading(ld, soft, what);
    }
  }
  Report("halfway points", bad);
  qInfo("read as zero below the normal numbers: %ld, beyond the range: %ld", zeros, rejected);
  QVERIFY(zeros > 100 && rejected > 10);
  QCOMPARE(bad, 0L);
}

void TestExtendedSoft::readerRandomTexts() {
  Operands gen;
  long bad = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::size_t length = 1 + gen.Pick(i % 10 == 0 ? 900 : 30);
    std::string text;
    for (std::size_t k = 0; k < length; ++k)
      text += static_cast<char>('0' + gen.Pick(10));
    if (gen.Pick(2))
      text.insert(gen.Pick(text.size() + 1), ".");
    const std::int64_t exponent = static_cast<std::int64_t>(gen.Pick(2 * 4990)) - 4990;
    text += "e" + std::to_string(exponent);
    const auto ld = vimo::ParseNumberAs<long double>(text, ".");
    const auto soft = vimo::ParseNumberAs<SoftExtended>(text, ".");
    const QString what = QString::fromStdString(text.substr(0, 40));
    bad += !SameReading(ld, soft, what);
    if (ld && soft)
      bad += !Same([&] { return vimo::StoreDouble(*ld); }, [&] { return vimo::StoreDouble(*soft); },
                   what + " stored");
  }
  Report("random texts", bad);
  QCOMPARE(bad, 0L);
}

// Every stage of every filter, sized from the frequencies and capacitors of
// the stage-calculation tests and from random ones over the whole double
// range, both signs, zeros and denormals among them.
void TestExtendedSoft::stageSizing() {
  std::vector<double> values = {10,   1,     0.5,  100,    22,       47,       -10,   -1, 0,
                                -0.0, 1e300, 1e10, 5e-324, 7.2e-307, 2.8e-306, 1e-10, 20};
  Operands gen;
  for (int i = 0; i < 60; ++i) {
    const double magnitude = std::ldexp(1.0 + static_cast<double>(gen.Pick(1u << 30)) / (1u << 30),
                                        static_cast<int>(gen.Pick(2 * 1070)) - 1070);
    values.push_back(gen.Pick(5) == 0 ? -magnitude : magnitude);
  }
  long bad = 0;
  for (int type = 0; type < vimo::kFilterTypeCount; ++type)
    for (int order = 0; order < vimo::kOrderCount; ++order)
      for (int s = 0; s < vimo::kStageCount; ++s) {
        if (!vimo::StageSizeable(type, order, s))
          continue;
        const vimo::TCoefPair &k = vimo::CoefAt(type, order, s);
        for (const double freq : values)
          for (const double cap : values) {
            vimo::TResPair resLd, resSoft;
            double rfbLd = -1, rfbSoft = -1;
            const auto kind = [](auto &&size) -> int {
              try {
                size();
                return -1;
              } catch (const vimo::FloatError &e) {
                return static_cast<int>(e.kind());
              }
            };
            const int errLd =
                kind([&] { vimo::SizeStage<long double>(k, freq, cap, resLd, rfbLd); });
            const int errSoft =
                kind([&] { vimo::SizeStage<SoftExtended>(k, freq, cap, resSoft, rfbSoft); });
            ++compared_;
            // What was stored before an error counts as well.
            if (errLd != errSoft ||
                std::bit_cast<std::uint64_t>(resLd.R1) !=
                    std::bit_cast<std::uint64_t>(resSoft.R1) ||
                std::bit_cast<std::uint64_t>(resLd.R2) !=
                    std::bit_cast<std::uint64_t>(resSoft.R2) ||
                std::bit_cast<std::uint64_t>(rfbLd) != std::bit_cast<std::uint64_t>(rfbSoft)) {
              ++bad;
              qWarning(
                  "type %d order %d stage %d, Freq %g, Cap %g: %d %.17g %.17g %.17g / %d %.17g "
                  "%.17g %.17g",
                  type, order, s, freq, cap, errLd, resLd.R1, resLd.R2, rfbLd, errSoft, resSoft.R1,
                  resSoft.R2, rfbSoft);
            }
          }
      }
  Report("stage sizings", bad);
  QCOMPARE(bad, 0L);
}

QTEST_GUILESS_MAIN(TestExtendedSoft)
#include "tst_extended_soft.moc"
