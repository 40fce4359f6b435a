#include "core/number/Extended.h"
#include "core/number/FloatError.h"
#include "core/number/NumberInput.h"

#include <QTest>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using vimo::ParseNumber;
using vimo::ReadEntryText;

namespace {
// What the window stores, NaN for a rejected text.
double Stored(const std::string &text, const char *sep = ".") {
  return ReadEntryText(text, sep).value_or(std::numeric_limits<double>::quiet_NaN());
}
// Doubles are compared by their bits, sign of zero included: QCOMPARE on
// doubles is fuzzy and would let a reading one ulp off pass.
std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}
// The decimal digits of 5^n, as a text.
std::string PowerOfFive(int n) {
  std::vector<std::uint32_t> limbs{1}; // base 10^9, lowest first
  for (int i = 0; i < n; ++i) {
    std::uint64_t carry = 0;
    for (auto &limb : limbs) {
      const std::uint64_t v = std::uint64_t{limb} * 5 + carry;
      limb = static_cast<std::uint32_t>(v % 1000000000);
      carry = v / 1000000000;
    }
    if (carry)
      limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  std::string digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    digits += std::string(9 - part.size(), '0') + part;
  }
  return digits;
}
} // namespace

class TestNumberInput : public QObject {
  Q_OBJECT

private slots:
  void accepted_data();
  void accepted();
  void rejected_data();
  void rejected();
  void zeroKeepsItsSign();
  void beyondDoubleIsOverflowNotRejection();
  void extendedIntermediateDecidesDoubleTies();
  void longTexts();
};

void TestNumberInput::accepted_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("sep");
  QTest::addColumn<double>("value");
  QTest::newRow("integer") << QByteArray("10") << QByteArray(".") << 10.0;
  QTest::newRow("zero is a value, not a rejection") << QByteArray("0") << QByteArray(".") << 0.0;
  QTest::newRow("negative zero keeps its sign") << QByteArray("-0") << QByteArray(".") << -0.0;
  QTest::newRow("fraction") << QByteArray("4.7") << QByteArray(".") << 4.7;
  QTest::newRow("trailing zeros") << QByteArray("10.000") << QByteArray(".") << 10.0;
  QTest::newRow("exponent") << QByteArray("1e1") << QByteArray(".") << 10.0;
  QTest::newRow("capital E, signed exponent") << QByteArray("2.2E-3") << QByteArray(".") << 0.0022;
  QTest::newRow("exponent with plus") << QByteArray("1E+3") << QByteArray(".") << 1000.0;
  QTest::newRow("blanks around") << QByteArray("  10  ") << QByteArray(".") << 10.0;
  QTest::newRow("plus sign") << QByteArray("+5") << QByteArray(".") << 5.0;
  QTest::newRow("minus sign") << QByteArray("-5") << QByteArray(".") << -5.0;
  QTest::newRow("trailing separator reads as integer")
      << QByteArray("5.") << QByteArray(".") << 5.0;
  QTest::newRow("leading separator") << QByteArray(".5") << QByteArray(".") << 0.5;
  QTest::newRow("separator alone is zero") << QByteArray(".") << QByteArray(".") << 0.0;
  QTest::newRow("signed separator alone is negative zero")
      << QByteArray("-.") << QByteArray(".") << -0.0;
  QTest::newRow("exponent without digits") << QByteArray("1E") << QByteArray(".") << 1.0;
  QTest::newRow("signed exponent without digits") << QByteArray("2.5E-") << QByteArray(".") << 2.5;
  QTest::newRow("separator then exponent") << QByteArray(".E5") << QByteArray(".") << 0.0;
  QTest::newRow("exponent leading zeros")
      << QByteArray("1E0000000000003") << QByteArray(".") << 1000.0;
  QTest::newRow("below the double range is zero") << QByteArray("1e-400") << QByteArray(".") << 0.0;
  QTest::newRow("negative below the double range is negative zero")
      << QByteArray("-1e-400") << QByteArray(".") << -0.0;
  QTest::newRow("far below the extended range is zero")
      << QByteArray("1E-4999") << QByteArray(".") << 0.0;
  // Exponent digits are taken while the exponent so far is below 500: 499
  // takes one more, and leading zeros of the mantissa bring 10^4990 back down.
  QTest::newRow("exponent 499 takes one more digit")
      << QByteArray("0.") + QByteArray(4985, '0') + "1E4990" << QByteArray(".") << 10000.0;
  QTest::newRow("negative exponent 499 takes one more digit")
      << QByteArray("1E-4990") << QByteArray(".") << 0.0;
  QTest::newRow("denormal") << QByteArray("5e-324") << QByteArray(".") << 5e-324;
  QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << QByteArray(".")
                                  << DBL_MAX;
  // One extended step (2^960) below 2^1024 - 2^970, the halfway point to the
  // next power of two.
  QTest::newRow("just below halfway to 2^1024 stores as the largest double")
      << QByteArray("1.797693134862315807840e308") << QByteArray(".") << DBL_MAX;
  QTest::newRow("leading zeros") << QByteArray("000012.50") << QByteArray(".") << 12.5;
  QTest::newRow("comma separator") << QByteArray("1,5") << QByteArray(",") << 1.5;
  QTest::newRow("comma separator, small fraction")
      << QByteArray("0,00001") << QByteArray(",") << 1e-5;
  QTest::newRow("two-byte separator") << QByteArray("1\xd9\xab"
                                                    "5")
                                      << QByteArray("\xd9\xab") << 1.5;
  QTest::newRow("nearest double of a 20-digit text")
      << QByteArray("0.10000000000000000555") << QByteArray(".") << 0.1;
  // Rows that only the x87 extended format gets right. 2^53 + 1 + 10^-10
  // reads as the halfway point 2^53 + 1, which goes to the even 2^53; a
  // 113-bit format keeps the 10^-10 and goes up to 2^53 + 2.
  QTest::newRow("extended halfway point above 2^53 goes to even")
      << QByteArray("9007199254740993.0000000001") << QByteArray(".") << 9007199254740992.0;
  // 1 + 2^-53 + 10^-25: 10^-25 is below half an extended step at 1, so the
  // reading is the halfway point 1 + 2^-53 and the double is 1; a 113-bit
  // format keeps it and gives 1 + 2^-52.
  QTest::newRow("extended halfway point above 1 goes to even")
      << QByteArray("1.00000000000000011102230256251565404236316680908203125") << QByteArray(".")
      << 1.0;
}

// The entry's verdict: the double nearest the extended reading, as stored,
// bit for bit.
void TestNumberInput::accepted() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, sep);
  QFETCH(double, value);
  const auto read = ReadEntryText(text.toStdString(), sep.toStdString());
  QVERIFY(read.has_value());
  QVERIFY2(Bits(*read) == Bits(value), qPrintable(QString::number(*read, 'g', 17)));
}

void TestNumberInput::rejected_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("sep");
  QTest::newRow("empty") << QByteArray("") << QByteArray(".");
  QTest::newRow("blanks only") << QByteArray("   ") << QByteArray(".");
  QTest::newRow("sign alone") << QByteArray("-") << QByteArray(".");
  QTest::newRow("letters") << QByteArray("abc") << QByteArray(".");
  QTest::newRow("tab before digits") << QByteArray("\t10") << QByteArray(".");
  QTest::newRow("trailing tab") << QByteArray("10\t") << QByteArray(".");
  QTest::newRow("NUL inside") << QByteArray("1\0"
                                            "0",
                                            3)
                              << QByteArray(".");
  QTest::newRow("other separator") << QByteArray("1,5") << QByteArray(".");
  QTest::newRow("point while comma is the separator") << QByteArray("1.5") << QByteArray(",");
  QTest::newRow("second separator") << QByteArray("1.5.") << QByteArray(".");
  QTest::newRow("thousands separator") << QByteArray("1,000.5") << QByteArray(".");
  QTest::newRow("blank inside") << QByteArray("1 0") << QByteArray(".");
  QTest::newRow("blank after sign") << QByteArray("- 5") << QByteArray(".");
  QTest::newRow("two signs") << QByteArray("+-5") << QByteArray(".");
  QTest::newRow("trailing sign") << QByteArray("5-") << QByteArray(".");
  QTest::newRow("exponent without mantissa") << QByteArray("E5") << QByteArray(".");
  QTest::newRow("sign and exponent without mantissa") << QByteArray("-e5") << QByteArray(".");
  QTest::newRow("fractional exponent") << QByteArray("1E2.5") << QByteArray(".");
  QTest::newRow("exponent past the 500 limit") << QByteArray("1E5000") << QByteArray(".");
  QTest::newRow("exponent digit after 500") << QByteArray("1E5001") << QByteArray(".");
  QTest::newRow("negative exponent past the limit") << QByteArray("1E-5000") << QByteArray(".");
  QTest::newRow("beyond the extended range") << QByteArray("1.2E4932") << QByteArray(".");
  QTest::newRow("far beyond the extended range") << QByteArray("1E4999") << QByteArray(".");
  // Halfway between the largest extended value and 2^16384 is
  // 1.1897314953572317650535…e4932; above it the reading is infinite.
  QTest::newRow("just above the largest extended value")
      << QByteArray("1.189731495357231765054e4932") << QByteArray(".");
  QTest::newRow("a digit after exponent 500 rejects even where the value would fit")
      << QByteArray("0.") + QByteArray(4995, '0') + "1E5000" << QByteArray(".");
  QTest::newRow("hexadecimal") << QByteArray("0x10") << QByteArray(".");
  QTest::newRow("infinity") << QByteArray("INF") << QByteArray(".");
  QTest::newRow("not a number") << QByteArray("NAN") << QByteArray(".");
  QTest::newRow("non-ASCII digit") << QByteArray("\xd9\xa1") << QByteArray(".");
  QTest::newRow("fullwidth digit") << QByteArray("\xef\xbc\x91") << QByteArray(".");
  QTest::newRow("no-break space") << QByteArray("\xc2\xa0"
                                                "1")
                                  << QByteArray(".");
  QTest::newRow("half a two-byte separator") << QByteArray("1\xd9"
                                                           "5")
                                             << QByteArray("\xd9\xab");
}

void TestNumberInput::rejected() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, sep);
  QVERIFY(
      !ReadEntryText(std::string(text.constData(), std::size_t(text.size())), sep.toStdString()));
}

// The stored zeros, with their signs, are rows of accepted(); these are
// the extended readings below the normal range.
void TestNumberInput::zeroKeepsItsSign() {
  // Extended denormals lie far below any double: they read as a zero of
  // their sign.
  const vimo::Extended zero(0.0);
  QVERIFY(*ParseNumber("-1e-4940", ".") == zero);
  QVERIFY(vimo::SignBit(*ParseNumber("-1e-4940", ".")));
  QVERIFY(*ParseNumber("3.362103143112093e-4932", ".") == zero);
  QVERIFY(*ParseNumber("3.3621031431120935063e-4932", ".") > zero); // the smallest normal
  // 2^-16382 − 2^-16447 · 0.5 and · 1.5: the reading rounds to 64 bits as if
  // the exponent went on, and only what then lies below the smallest normal
  // is zero. The second is nearer to 2^-16382 than half a denormal step,
  // yet it reads as zero.
  QVERIFY(*ParseNumber("3.3621031431120935062171128231732216700665e-4932", ".") > zero);
  QVERIFY(*ParseNumber("3.3621031431120935061259828348761598050033e-4932", ".") == zero);
  // The smallest denormal, 2^-16445 = 5^16445 × 10^-16445, written out in
  // full: even an exact denormal reads as zero.
  const std::string five = PowerOfFive(16445);
  const std::string smallest = five.substr(0, 1) + "." + five.substr(1) + "E" +
                               std::to_string(static_cast<long>(five.size()) - 1 - 16445);
  QVERIFY2(smallest.starts_with("3.6451995318824746025") && smallest.ends_with("E-4951"),
           smallest.substr(0, 30).c_str());
  QVERIFY(*ParseNumber(smallest, ".") == zero);
}

// Beyond the double but inside the extended range the text is a number:
// storing it is the overflow error, not a rejection.
void TestNumberInput::beyondDoubleIsOverflowNotRejection() {
  // 2^1024 - 2^970, halfway from the largest double to 2^1024, rounds to
  // infinity (the even side); 1.1897…e4932 rounds to the largest extended value.
  for (const char *text : {"1E309", "-1E309", "1E500", "1E4932", "1.7976931348623159e308",
                           "1.797693134862315807937e308", "1.189731495357231765053e4932"}) {
    const auto read = ParseNumber(text, ".");
    QVERIFY2(read.has_value(), text);
    QVERIFY_THROWS_EXCEPTION(vimo::FloatError, vimo::StoreDouble(*read));
    // The entry raises it too: its value and text stay as they are.
    QVERIFY_THROWS_EXCEPTION(vimo::FloatError, ReadEntryText(text, "."));
  }
  // exponent 500 is still read
  QVERIFY(*ParseNumber("0.000001E500", ".") == *ParseNumber("1E494", "."));
  // Just below the halfway point to 2^1024 still rounds to the largest double.
  QCOMPARE(Bits(Stored("1.7976931348623158e308")), Bits(DBL_MAX));
}

// 2^53 + 1 + 10^-10 lies above the halfway point between two doubles, but
// its nearest extended value is that halfway point itself, which then goes
// to the even double. The reading is extended first, rounded once after.
void TestNumberInput::extendedIntermediateDecidesDoubleTies() {
  QCOMPARE(Bits(Stored("9007199254740993.0000000001")), Bits(9007199254740992.0));
  QCOMPARE(Bits(Stored("9007199254740995")), Bits(9007199254740996.0));
}

void TestNumberInput::longTexts() {
  const std::size_t mega = 1 << 20;
  const std::string ones(mega, '1');
  QVERIFY2(!ParseNumber(ones, "."), "10^1048576 is beyond the extended range");
  QCOMPARE(Bits(Stored("0." + std::string(mega, '0') + "1")), Bits(0.0));
  QCOMPARE(Bits(Stored("0." + ones)), Bits(0.1111111111111111));
  // A long run of digits far past the kept ones still decides the rounding.
  QCOMPARE(Bits(Stored("1." + std::string(6000, '0') + "1")), Bits(1.0));
  QCOMPARE(Bits(Stored(std::string(mega, ' ') + "4.7" + std::string(mega, ' '))), Bits(4.7));
  QVERIFY(!ParseNumber(std::string(mega, '.'), "."));
  QVERIFY(!ParseNumber(std::string(mega, '-'), "."));
}

QTEST_GUILESS_MAIN(TestNumberInput)
#include "tst_number_input.moc"
