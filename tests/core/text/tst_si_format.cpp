/*
 * Checks how a number is written with an SI prefix and a unit, and which prefix is picked for a
 * bare magnitude. Both tests are table-driven: a _data slot adds named rows, and the slot it
 * belongs to runs once per row, fetching the columns by name and type, so a column must change in
 * both places.
 */
#include "core/text/SiFormat.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace vimo;

class TestSiFormat : public QObject {
  Q_OBJECT

private slots:
  void format_data();
  void format();
  void prefixOfAMagnitude_data();
  void prefixOfAMagnitude();
};

void TestSiFormat::format_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("unit");
  QTest::addColumn<int>("digits");
  QTest::addColumn<QString>("separator");
  QTest::addColumn<QString>("text");
  QTest::newRow("a decade of the frequency axis") << 1e4 << "Hz" << 4 << "."
                                                  << "10 kHz";
  QTest::newRow("below a kilo") << 100.0 << "Hz" << 4 << "."
                                << "100 Hz";
  QTest::newRow("mega") << 1.5e6 << "Hz" << 4 << "."
                        << "1.5 MHz";
  QTest::newRow("four digits, the separator of the window") << 12345.0 << "Hz" << 4 << ","
                                                            << "12,35 kHz";
  // Rounded to four digits this is 1000, so the prefix has to follow the rounded value, or the
  // text would read "1000 Hz". The next row, 999.94, rounds to 999.9 and keeps its unit.
  QTest::newRow("rounds up into the next prefix") << 999.96 << "Hz" << 4 << "."
                                                  << "1 kHz";
  QTest::newRow("stays when it does not") << 999.94 << "Hz" << 4 << "."
                                          << "999.9 Hz";
  QTest::newRow("micro, though µs / 1e6 is not exact") << 250e-6 << "s" << 4 << "."
                                                       << "250 µs";
  QTest::newRow("milli") << 1.5e-3 << "s" << 3 << "."
                         << "1.5 ms";
  QTest::newRow("negative") << -2.2e-9 << "s" << 3 << "."
                            << "-2.2 ns";
  QTest::newRow("zero has no prefix") << 0.0 << "Hz" << 4 << "."
                                      << "0 Hz";
  // Giga is the largest prefix, so the number grows instead: 3e12 is 3000 × 1e9. Likewise 5e-14 in
  // the next row is 0.05 × 1e-12.
  QTest::newRow("beyond giga stays giga") << 3e12 << "Hz" << 4 << "."
                                          << "3000 GHz";
  QTest::newRow("below pico stays pico") << 5e-14 << "s" << 4 << "."
                                         << "0.05 ps";
}

void TestSiFormat::format() {
  QFETCH(double, value);
  QFETCH(QString, unit);
  QFETCH(int, digits);
  QFETCH(QString, separator);
  QFETCH(QString, text);
  QCOMPARE(
      QString::fromStdString(FormatSi(value, unit.toStdString(), digits, separator.toStdString())),
      text);
}

void TestSiFormat::prefixOfAMagnitude_data() {
  QTest::addColumn<double>("magnitude");
  QTest::addColumn<double>("factor");
  QTest::addColumn<QString>("symbol");
  QTest::newRow("1 is no prefix") << 1.0 << 1.0 << "";
  QTest::newRow("just under 1000") << 999.0 << 1.0 << "";
  QTest::newRow("1000 is kilo") << 1000.0 << 1e3 << "k";
  QTest::newRow("a millionth is micro") << 1e-6 << 1e-6 << "µ";
  // Picked by absolute value: 0.02 is 20 × 1e-3.
  QTest::newRow("the sign does not count") << -0.02 << 1e-3 << "m";
  // Values that are not finite get factor 1 and an empty symbol.
  QTest::newRow("infinity has none") << std::numeric_limits<double>::infinity() << 1.0 << "";
  QTest::newRow("NaN has none") << std::nan("") << 1.0 << "";
}

void TestSiFormat::prefixOfAMagnitude() {
  QFETCH(double, magnitude);
  QFETCH(double, factor);
  QFETCH(QString, symbol);
  const SiPrefix prefix = PrefixFor(magnitude);
  // A ratio makes the tolerance equally strict for 1e-6 and 1e3.
  QVERIFY(std::fabs(prefix.factor / factor - 1) < 1e-12);
  // The size counts bytes, and µ takes two in UTF-8.
  QCOMPARE(QString::fromUtf8(prefix.symbol.data(), qsizetype(prefix.symbol.size())), symbol);
}

QTEST_APPLESS_MAIN(TestSiFormat)
#include "tst_si_format.moc"
