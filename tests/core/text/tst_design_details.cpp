#include "core/analysis/DesignReport.h"
#include "core/circuit/PreferredSeries.h"
#include "core/text/DesignDetails.h"
#include "core/text/DesignTips.h"
#include "tests/core/DesignCases.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <complex>
#include <numbers>

// The first-order section is checked against its own circuit: R in series
// and C to ground form a divider, out/in = Zc/(R + Zc) with Zc = 1/(jωC),
// which must be 1/√2 (half the power) at the corner the lines give.

using namespace vimo;
using cases::StateOf;

namespace {

// |out/in| of the RC divider at fKHz, R in kΩ and C in nF.
double DividerGain(double rKOhm, double cNF, double fKHz) {
  const std::complex<double> zc =
      1.0 / std::complex<double>(0, 2 * std::numbers::pi * fKHz * 1e3 * cNF * 1e-9);
  return std::abs(zc / (rKOhm * 1e3 + zc));
}

QStringList Lines(const TipLines &lines) {
  QStringList out;
  for (const auto &l : lines)
    out << QString::fromStdString(l);
  return out;
}

// The numbers a line holds, in order, read with `separator`.
QList<double> Numbers(const QString &line, const QString &separator) {
  QList<double> out;
  const QRegularExpression number(
      QStringLiteral("\\d+(?:%1\\d+)?(?:E-?\\d+)?").arg(QRegularExpression::escape(separator)));
  for (auto it = number.globalMatch(line); it.hasNext();)
    out << it.next().captured().replace(separator, QStringLiteral(".")).toDouble();
  return out;
}

} // namespace

Q_DECLARE_METATYPE(Series)

class TestDesignDetails : public QObject {
  Q_OBJECT

private slots:
  void firstOrderResistor_data();
  void firstOrderResistor();
  void firstOrderSection_data();
  void firstOrderSection();
  void noFirstOrderResistor_data();
  void noFirstOrderResistor();
  void secondOrderGroupsAreTheTooltips_data();
  void secondOrderGroupsAreTheTooltips();
  void failedDesignIsOneLine();
};

void TestDesignDetails::firstOrderResistor_data() {
  QTest::addColumn<double>("freq");
  QTest::addColumn<double>("cap");
  QTest::newRow("10 kHz, 1 nF") << 10.0 << 1.0;
  QTest::newRow("50 Hz, 4.7 µF") << 0.05 << 4700.0;
  QTest::newRow("2 MHz, 22 pF") << 2000.0 << 0.022;
}

// The resistor puts the divider's half-power point at F.
void TestDesignDetails::firstOrderResistor() {
  QFETCH(double, freq);
  QFETCH(double, cap);
  const Figure r = FirstOrderResistorKOhm(freq, cap);
  QVERIFY(r);
  QVERIFY(std::fabs(DividerGain(*r, cap, freq) - 1 / std::sqrt(2.0)) < 1e-12);
  // Below the corner it passes, above it falls by 20 dB a decade.
  QVERIFY(DividerGain(*r, cap, freq / 100) > 0.9999);
  QVERIFY(std::fabs(DividerGain(*r, cap, freq * 100) - 0.01) < 1e-5);
}

void TestDesignDetails::firstOrderSection_data() {
  QTest::addColumn<double>("freq");
  QTest::addColumn<double>("cap");
  QTest::addColumn<Series>("series");
  QTest::addColumn<QString>("separator");
  QTest::addColumn<bool>("inRange");
  QTest::newRow("the start design in E96") << 10.0 << 1.0 << Series::E96 << "." << true;
  QTest::newRow("comma separator, E12") << 3.3 << 2.2 << Series::E12 << "," << true;
  QTest::newRow("Exact has no series line") << 10.0 << 1.0 << Series::Exact << "." << true;
  QTest::newRow("100 kHz with 100 nF: R far too low")
      << 100.0 << 100.0 << Series::E24 << "." << false;
  QTest::newRow("10 Hz with 1 nF: R far too high") << 0.01 << 1.0 << Series::E96 << "." << false;
}

// For 1-Pole the group says what the RC section needs: the resistor and,
// in a series, the standard one with the corner it gives, each checked on
// the divider; a resistor out of the practical range is said to be.
void TestDesignDetails::firstOrderSection() {
  QFETCH(double, freq);
  QFETCH(double, cap);
  QFETCH(Series, series);
  QFETCH(QString, separator);
  QFETCH(bool, inRange);
  DesignChoices choices;
  choices.series = series;
  const DesignState state = StateOf(freq, cap, 1, 1);
  const auto groups = DesignDetails(AnalyseDesign(state, Butterworth, Pole1, choices), state,
                                    separator.toStdString());
  QCOMPARE(groups.size(), std::size_t(1));
  const QStringList lines = Lines(groups[0]);
  QCOMPARE(lines[0],
           QStringLiteral("Stage 1 is first order: R in series, C to ground, then a buffer"));
  for (const QString &line : lines)
    QVERIFY2(!line.contains(QLatin1String("nothing to size")), qPrintable(line));

  // "R = 1/(2π·F·C) = r kΩ with C = c nF and F = f kHz"
  QVERIFY2(lines[1].startsWith(QStringLiteral("R = 1/(2π·F·C) = ")), qPrintable(lines[1]));
  const QList<double> given =
      Numbers(lines[1].mid(lines[1].indexOf(QLatin1String(") = "))), separator);
  QCOMPARE(given.size(), 3);
  QCOMPARE(given[1], cap);
  QCOMPARE(given[2], freq);
  // Four digits: the corner is within half a unit of the fourth.
  QVERIFY2(std::fabs(DividerGain(given[0], cap, freq) * std::sqrt(2.0) - 1) < 1e-3,
           qPrintable(lines[1]));
  if (separator != QLatin1String("."))
    QVERIFY(
        !lines.join(QLatin1Char('\n')).contains(QRegularExpression(QStringLiteral("\\d\\.\\d"))));

  int next = 2;
  if (series != Series::Exact) {
    // "E96: R = r kΩ, corner f kHz"
    const QString name = QString::fromUtf8(SeriesName(series).data());
    QVERIFY2(lines[next].startsWith(name + QStringLiteral(": R = ")), qPrintable(lines[next]));
    const QList<double> standard = Numbers(lines[next].mid(name.size()), separator);
    QCOMPARE(standard.size(), 2);
    QVERIFY(IsSeriesMember(series, standard[0]));
    QVERIFY2(std::fabs(DividerGain(standard[0], cap, standard[1]) * std::sqrt(2.0) - 1) < 1e-3,
             qPrintable(lines[next]));
    ++next;
  }
  QCOMPARE(lines.size(), next + (inRange ? 0 : 1));
  if (!inRange)
    QVERIFY2(lines.last().endsWith(QStringLiteral("; try another capacitor")),
             qPrintable(lines.last()));
}

void TestDesignDetails::noFirstOrderResistor_data() {
  QTest::addColumn<double>("freq");
  QTest::addColumn<double>("cap");
  QTest::newRow("zero frequency") << 0.0 << 1.0;
  QTest::newRow("negative capacitor") << 10.0 << -1.0;
  QTest::newRow("not a number") << std::nan("") << 1.0;
  QTest::newRow("resistor below the double range") << 1e300 << 1e300;
  QTest::newRow("infinite capacitor") << 10.0 << HUGE_VAL;
}

void TestDesignDetails::noFirstOrderResistor() {
  QFETCH(double, freq);
  QFETCH(double, cap);
  QVERIFY(!FirstOrderResistorKOhm(freq, cap));
  const DesignState state = StateOf(freq, cap, 1, 1);
  const auto groups = DesignDetails(AnalyseDesign(state, Bessel, Pole1, {}), state, ".");
  QCOMPARE(groups.size(), std::size_t(1));
  QCOMPARE(groups[0].size(), std::size_t(2));
  const QString line = QString::fromStdString(groups[0][1]);
  QVERIFY2(line.startsWith(QStringLiteral("No resistor gives")), qPrintable(line));
  // Never a number that is none.
  QVERIFY2(!line.contains(QStringLiteral("NAN")) && !line.contains(QStringLiteral("INF")),
           qPrintable(line));
}

void TestDesignDetails::secondOrderGroupsAreTheTooltips_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<int>("stages");
  QTest::newRow("Butterworth 2-Pole") << int(Butterworth) << int(Pole2) << 1;
  QTest::newRow("Bessel 4-Pole") << int(Bessel) << int(Pole4) << 2;
  QTest::newRow("Chebyshev 3 dB 6-Pole, stages that oscillate") << int(Cheb3) << int(Pole6) << 3;
}

// The filter's lines, then one group a stage: the very lines of the
// tooltips, their yield shares included, from the one shared estimate.
void TestDesignDetails::secondOrderGroupsAreTheTooltips() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(int, stages);
  const DesignState state = StateOf(10, 1, 2.2, 4.7);
  const DesignReport report = AnalyseDesign(state, type, order, {});
  const auto groups = DesignDetails(report, state, ",");
  QCOMPARE(groups.size(), std::size_t(1 + stages));
  QCOMPARE(Lines(groups[0]), Lines(FilterTips(report, ",")));
  for (int s = 0; s < stages; ++s)
    QCOMPARE(Lines(groups[std::size_t(1 + s)]), Lines(StageTips(report, s, ",")));
  // Each group that gives shares of builds says once how many were drawn,
  // and how: the count of a quicker estimate is its own.
  const auto quick = DesignDetails(report, state, ",", 1500);
  for (const TipLines &group : quick) {
    const QStringList lines = Lines(group);
    const bool shares = !lines.filter(QRegularExpression(" % of (the )?builds")).isEmpty();
    const qsizetype drawn =
        lines.filter("1 500 builds, every part uniform within its tolerance)").size() +
        lines.filter("of 1 500 builds").size();
    QCOMPARE(drawn, qsizetype(shares ? 1 : 0));
    QVERIFY(lines.filter("100 000").isEmpty());
  }
}

void TestDesignDetails::failedDesignIsOneLine() {
  const DesignState state = StateOf(0, 1, 1, 1);
  const DesignReport report = AnalyseDesign(state, Butterworth, Pole4, {});
  QVERIFY(report.failure != DesignFailure::None);
  const auto groups = DesignDetails(report, state, ".");
  QCOMPARE(groups.size(), std::size_t(1));
  QCOMPARE(Lines(groups[0]), Lines(FilterTips(report, ".")));
  QCOMPARE(groups[0].size(), std::size_t(1));
}

QTEST_APPLESS_MAIN(TestDesignDetails)
#include "tst_design_details.moc"
