/*
 * Pins the exact text that the number writers produce for given doubles. Rows of value and
 * expected text feed one comparison per format: fixed with three decimals, general, and a chosen
 * count of significant digits. The general rows are run through the significant-digit writer at 15
 * digits as well, so the two cannot drift apart. The separator is a point in the tables and is
 * varied in a test of its own.
 */
#include "core/number/NumberFormat.h"

#include <QTest>

#include <cfloat>
#include <limits>

using vimo::FormatFixed3;
using vimo::FormatGeneral;
using vimo::FormatSignificant;

class TestNumberFormat : public QObject {
  Q_OBJECT

private slots:
  // Qt Test pairs slots by name: the one ending in _data fills a table, then its partner runs once
  // for each row. Renaming one without the other breaks the pair.
  void fixed3_data();
  void fixed3();
  void general_data();
  void general();
  void significant_data();
  void significant();
  void separatorIsAParameter();
};

void TestNumberFormat::fixed3_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");
  QTest::newRow("zero") << 0.0 << "0.000";
  QTest::newRow("negative zero shows no sign") << -0.0 << "0.000";
  QTest::newRow("trailing zeros to three decimals") << 11.88 << "11.880";
  QTest::newRow("integer") << 67.0 << "67.000";
  QTest::newRow("fourth decimal 5 rounds up") << 0.0005 << "0.001";
  QTest::newRow("fourth decimal 4 cuts") << 0.00049 << "0.000";
  // The double nearest 1.0005 lies just below it, and 18 digits still show 1.00049999999999999.
  // The fourth decimal is therefore 4 and is cut. In the next row the 18 digits are too few to
  // show the shortfall, so 1813.3895 goes up.
  QTest::newRow("only the fourth decimal counts, not the exact tail") << 1.0005 << "1.000";
  QTest::newRow("18-digit reduction lifts ...49999 to a half") << 1813.3895 << "1813.390";
  QTest::newRow("carry through all digits") << 999.9996 << "1000.000";
  QTest::newRow("smallest denormal") << 5e-324 << "0.000";
  // Doubles are 1/64 apart here, so the stored value ends in .90625. Eighteen digits leave four
  // decimals, .9062, and the 2 is cut to give .906.
  QTest::newRow("below 10^14 still rounds") << 99999999999999.9 << "99999999999999.906";
  QTest::newRow("from 10^14 on only the 18 digits round")
      << 123456789012345.67 << "123456789012345.672";
  // Fifteen integer digits leave three decimals of the 18, so .9375 is a tie between .937 and .938
  // and takes the even one. The next row's .8125 likewise goes to .812.
  QTest::newRow("an exact tie at the 18th digit goes up to even")
      << 562949953421311.9375 << "562949953421311.938";
  QTest::newRow("an exact tie at the 18th digit stays on even")
      << 562949953421311.8125 << "562949953421311.812";
  QTest::newRow("just below 10^18") << 999999999999999872.0 << "999999999999999872.000";
  QTest::newRow("10^18 is scientific") << 1e18 << "1E18";
  QTest::newRow("scientific keeps significant digits") << 1.5e20 << "1.5E20";
  QTest::newRow("largest double") << DBL_MAX << "1.79769313486231571E308";
}

void TestNumberFormat::fixed3() {
  // The name and type fetched must match a column declared in the data slot, or the test aborts.
  QFETCH(double, value);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(FormatFixed3(value, ".")), text);
}

void TestNumberFormat::general_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");
  QTest::newRow("ten") << 10.0 << "10";
  QTest::newRow("one") << 1.0 << "1";
  QTest::newRow("2.2") << 2.2 << "2.2";
  QTest::newRow("0.0001 is the last fixed form") << 0.0001 << "0.0001";
  QTest::newRow("0.00001 is scientific") << 0.00001 << "1E-5";
  QTest::newRow("1.5e15 is scientific") << 1.5e15 << "1.5E15";
  QTest::newRow("999999999999999 is the largest fixed form")
      << 999999999999999.0 << "999999999999999";
  QTest::newRow("zero") << 0.0 << "0";
  QTest::newRow("negative zero") << -0.0 << "0";
  QTest::newRow("negative") << -4.7 << "-4.7";
  // The sum is stored as about 0.30000000000000004; its stray digit is the 17th, beyond the 15
  // kept.
  QTest::newRow("binary noise is rounded away at 15 digits") << 0.1 + 0.2 << "0.3";
  QTest::newRow("a third") << 1.0 / 3 << "0.333333333333333";
  QTest::newRow("two thirds round up at the 16th digit") << 2.0 / 3 << "0.666666666666667";
  QTest::newRow("rounding carries into a new digit") << 9.999999999999998 << "10";
  QTest::newRow("sixteen digits") << 1234567890123456.0 << "1.23456789012346E15";
  QTest::newRow("negative scientific") << -1e-300 << "-1E-300";
  QTest::newRow("smallest denormal") << 5e-324 << "4.94065645841247E-324";
  QTest::newRow("largest double") << DBL_MAX << "1.79769313486232E308";
}

void TestNumberFormat::general() {
  QFETCH(double, value);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(FormatGeneral(value, ".")), text);
  // The general format is the 15-digit case of the significant-digit writer.
  QCOMPARE(QString::fromStdString(FormatSignificant(value, 15, ".")), text);
}

void TestNumberFormat::significant_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<int>("digits");
  QTest::addColumn<QString>("text");
  QTest::newRow("carry into a new integer digit") << 9.9996 << 4 << "10";
  QTest::newRow("carry into a new decimal place") << 0.00099996 << 4 << "0.001";
  // The form is chosen after rounding: 9.9996E-5 at four digits becomes 1E-4, which is still
  // positional. The next row crosses the upper limit in the same way.
  QTest::newRow("rounding up to 10^-4 makes it positional") << 0.000099996 << 4 << "0.0001";
  QTest::newRow("rounding up to 10^15 makes it scientific") << 999999999999999.5 << 15 << "1E15";
  QTest::newRow("just below 10^15 stays positional")
      << 999999999999999.375 << 15 << "999999999999999";
  // Ties at the requested count go away from zero, unlike the ties to even at the 18th digit in
  // the fixed rows.
  QTest::newRow("exact tie rounds up, not to even") << 0.125 << 2 << "0.13";
  QTest::newRow("exact tie at one digit") << 2.5 << 1 << "3";
  QTest::newRow("negative tie rounds up in magnitude") << -2.5 << 1 << "-3";
  QTest::newRow("0.15 is stored below the tie") << 0.15 << 1 << "0.1";
  QTest::newRow("18-digit reduction lifts ...49999 to a tie") << 1813.3895 << 7 << "1813.39";
  QTest::newRow("one digit carries to a power of ten") << 9.5 << 1 << "10";
  QTest::newRow("integer digits beyond the count are zeros") << 123456.0 << 1 << "100000";
  QTest::newRow("five digits of a fixed value") << 12345.678 << 5 << "12346";
  QTest::newRow("small positional value") << 0.00012345 << 3 << "0.000123";
  QTest::newRow("small scientific value") << 0.000015 << 2 << "1.5E-5";
  QTest::newRow("large scientific without decimals") << 2e20 << 3 << "2E20";
  QTest::newRow("large scientific cut to three digits") << 1.23456e20 << 3 << "1.23E20";
  QTest::newRow("zero") << 0.0 << 3 << "0";
  QTest::newRow("negative zero") << -0.0 << 1 << "0";
  QTest::newRow("largest double at one digit") << DBL_MAX << 1 << "2E308";
  QTest::newRow("smallest denormal") << 5e-324 << 3 << "4.94E-324";
  QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 4 << "NAN";
  QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 4 << "INF";
  QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << 4 << "-INF";
  // Sixteen digits would end in 6667 after one more 6; the expected text has only 15, so the count
  // is clamped rather than refused.
  QTest::newRow("a count above 15 is 15") << 2.0 / 3 << 16 << "0.666666666666667";
  QTest::newRow("a count below 1 is 1") << 2.0 / 3 << 0 << "0.7";
}

void TestNumberFormat::significant() {
  QFETCH(double, value);
  QFETCH(int, digits);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(FormatSignificant(value, digits, ".")), text);
}

// Only the decimal separator changes; the exponent and its sign stay as they are.
void TestNumberFormat::separatorIsAParameter() {
  QCOMPARE(QString::fromStdString(FormatGeneral(2.2, ",")), QString("2,2"));
  QCOMPARE(QString::fromStdString(FormatGeneral(1.5e15, ",")), QString("1,5E15"));
  QCOMPARE(QString::fromStdString(FormatFixed3(11.88, ",")), QString("11,880"));
  QCOMPARE(QString::fromStdString(FormatSignificant(0.000015, 2, ",")), QString("1,5E-5"));
  // A separator of several UTF-8 bytes (Arabic decimal separator).
  QCOMPARE(QString::fromStdString(FormatFixed3(1.5, "\u066B")), QString::fromUtf8("1\u066B500"));
}

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_number_format.moc"
