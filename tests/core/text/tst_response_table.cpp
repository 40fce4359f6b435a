/*
 * Checks the tab-separated text that ResponseTable builds from a filter's sampled curves: a
 * frequency block, an empty line, then a step block. Each test analyses a design, samples its
 * curves and passes the result on; Lines cuts the text into cells, and Read turns a number cell
 * back into a double to compare with the sampled vectors. The tests cover a full table in three
 * decimal separators, a table without a band, one without noise, and the text given when there are
 * no curves at all.
 */
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/ResponseBand.h"
#include "core/text/ResponseTable.h"
#include "tests/core/DesignCases.h"

#include <QTest>

#include <charconv>
#include <cmath>
#include <optional>

using namespace vimo;

namespace {

// Column 0 is the axis and the curves follow it, so curve number col of the tests' column lists
// sits at col + 1. A new or moved column must change here and in those lists together.
const QStringList kFrequencyHeader = {
    "f (Hz)",           "Exact (dB)",          "Built (dB)",      "Low (dB)",
    "High (dB)",        "Exact phase (°)",     "Built phase (°)", "Exact delay (µs)",
    "Built delay (µs)", "Built noise (nV/√Hz)"};
const QStringList kStepHeader = {"t (µs)", "Exact step", "Built step", "Low step", "High step"};

// The table's lines, each split into its cells; empty when the text does
// not end its last line.
QList<QStringList> Lines(const std::string &table) {
  QString text = QString::fromStdString(table);
  if (!text.endsWith('\n'))
    return {};
  // Without this the split would add an empty line after the last one, and every line count below
  // would be one too high.
  text.chop(1);
  QList<QStringList> lines;
  // Splitting an empty string gives one empty cell, not none, so a blank line is turned into an
  // empty list by hand; the check between the two blocks relies on that.
  for (const QString &line : text.split('\n'))
    lines << (line.isEmpty() ? QStringList() : line.split('\t'));
  return lines;
}

// A number cell written with `separator`, read back the C way; empty for a
// cell that holds anything else, a "." among it when the separator is not
// ".".
std::optional<double> Read(QString cell, const QString &separator) {
  // Must come before the replacement below, after which a stray "." could not be told from a
  // converted separator.
  if (separator != "." && cell.contains('.'))
    return std::nullopt;
  // from_chars takes only "." as the decimal point, whatever the locale, so "1,5" has to become
  // "1.5" first.
  cell.replace(separator, ".");
  const QByteArray bytes = cell.toLatin1();
  double v = 0;
  const auto [end, ec] = std::from_chars(bytes.begin(), bytes.end(), v);
  // The second condition refuses a cell with anything after its number: "1.5x" parses as 1.5 but
  // stops before the x.
  if (ec != std::errc() || end != bytes.end())
    return std::nullopt;
  return v;
}

// Six significant digits.
bool SameToSixDigits(double written, double value) {
  // Rounding to six digits is off by at most half a unit of the sixth, which is relatively largest
  // for a leading 1: 5e-6 of the value. So 123456.4 written as 123456 passes, 0.4 being below
  // 0.617. The last term lets an exact 0 match 0, and a NaN on either side fails.
  return std::abs(written - value) <= 5.0000001e-6 * std::abs(value) + 1e-300;
}

} // namespace

class TestResponseTable : public QObject {
  Q_OBJECT

private slots:
  void everyPointOfEveryCurve_data();
  void everyPointOfEveryCurve();
  void aBandNotComputedReadsNotApplicable();
  void noNoiseReadsNotApplicable();
  void curvesNotComputedGiveTheReason();
};

void TestResponseTable::everyPointOfEveryCurve_data() {
  QTest::addColumn<QString>("separator");
  QTest::newRow("point") << ".";
  QTest::newRow("comma") << ",";
  // This separator takes two bytes in UTF-8, so the row fails if the table handles the separator
  // as a single char.
  QTest::newRow("Arabic decimal separator") << "\u066B";
}

// Both blocks with their headers, one row per point of each axis, every
// cell a number in the window's separator that reads back as the curve's
// value to six digits, the frequency in Hz.
void TestResponseTable::everyPointOfEveryCurve() {
  QFETCH(QString, separator);
  const DesignReport r =
      AnalyseDesign(cases::StateOf(10, 1, 4.7, 22), Cheb1, Pole6, DesignChoices{});
  const Result<FilterCurves> sampled = SampleFilterCurves(r);
  QVERIFY(sampled);
  const FilterCurves &c = *sampled;
  const Result<ResponseBand> sampledBand = SampleResponseBand(r, sampled, 256);
  // The noise column is indexed by frequency point below, so its vector must be as long as the
  // axis.
  QVERIFY(sampledBand && c.noiseNv.size() == c.fKHz.size());
  const ResponseBand &band = *sampledBand;
  const std::string text = ResponseTable(sampled, &band, separator.toStdString());
  QVERIFY(!text.empty() && text.back() == '\n');
  QVERIFY(text.find('\r') == std::string::npos);
  const QList<QStringList> lines = Lines(text);
  const auto points = static_cast<qsizetype>(c.fKHz.size());
  const auto times = static_cast<qsizetype>(c.tUs.size());
  QCOMPARE(lines.size(), 1 + points + 1 + 1 + times);
  QCOMPARE(lines[0], kFrequencyHeader);
  QVERIFY(lines[1 + points].isEmpty());
  QCOMPARE(lines[2 + points], kStepHeader);

  // Same order as the frequency header from its second column on.
  const std::vector<const std::vector<double> *> frequencyColumns = {
      &c.exact.magnitudeDb,   &c.built.magnitudeDb, &band.magnitudeDb.low,
      &band.magnitudeDb.high, &c.exact.phaseDeg,    &c.built.phaseDeg,
      &c.exact.delayUs,       &c.built.delayUs,     &c.noiseNv};
  for (qsizetype k = 0; k < points; ++k) {
    const QStringList &cells = lines[1 + k];
    QCOMPARE(cells.size(), kFrequencyHeader.size());
    const auto i = static_cast<std::size_t>(k);
    const auto f = Read(cells[0], separator);
    QVERIFY2(f && SameToSixDigits(*f, c.fKHz[i] * 1e3), qPrintable(cells[0]));
    for (std::size_t col = 0; col < frequencyColumns.size(); ++col) {
      const QString &cell = cells[static_cast<qsizetype>(col) + 1];
      const auto v = Read(cell, separator);
      QVERIFY2(v && SameToSixDigits(*v, (*frequencyColumns[col])[i]),
               qPrintable(QString("row %1, %2: %3").arg(k).arg(kFrequencyHeader[col + 1], cell)));
    }
  }
  const std::vector<const std::vector<double> *> stepColumns = {&c.exact.step, &c.built.step,
                                                                &band.step.low, &band.step.high};
  for (qsizetype k = 0; k < times; ++k) {
    const QStringList &cells = lines[3 + points + k];
    QCOMPARE(cells.size(), kStepHeader.size());
    const auto i = static_cast<std::size_t>(k);
    const auto t = Read(cells[0], separator);
    // Time is written in the unit it is sampled in, with no factor, unlike the frequency, which
    // goes from kHz to Hz.
    QVERIFY2(t && SameToSixDigits(*t, c.tUs[i]), qPrintable(cells[0]));
    for (std::size_t col = 0; col < stepColumns.size(); ++col) {
      const QString &cell = cells[static_cast<qsizetype>(col) + 1];
      const auto v = Read(cell, separator);
      // The step starts at 0 within rounding, whose digits say nothing.
      QVERIFY2(v && (SameToSixDigits(*v, (*stepColumns[col])[i]) ||
                     std::abs((*stepColumns[col])[i]) < 1e-12),
               qPrintable(QString("row %1, %2: %3").arg(k).arg(kStepHeader[col + 1], cell)));
    }
  }
}

// The columns stay in place, and no cell writes a number that is not one.
void TestResponseTable::aBandNotComputedReadsNotApplicable() {
  const DesignReport r = AnalyseDesign(cases::StateOf(10, 1, 1, 1), Bessel, Pole4, {});
  const Result<FilterCurves> sampled = SampleFilterCurves(r);
  QVERIFY(sampled);
  const FilterCurves &c = *sampled;
  const std::string text = ResponseTable(sampled, nullptr, ",");
  const QString lower = QString::fromStdString(text).toLower();
  // Read would not catch these, because from_chars parses "nan" and "inf" as numbers.
  QVERIFY(!lower.contains("nan") && !lower.contains("inf"));
  const QList<QStringList> lines = Lines(text);
  const auto points = static_cast<qsizetype>(c.fKHz.size());
  for (qsizetype k = 1; k < lines.size(); ++k) {
    if (k == 1 + points || k == 2 + points)
      continue; // the empty line and the step's header
    const QStringList &cells = lines[k];
    const bool frequencyBlock = k <= points;
    QCOMPARE(cells.size(), frequencyBlock ? kFrequencyHeader.size() : kStepHeader.size());
    for (qsizetype col = 0; col < cells.size(); ++col) {
      // Low and High come fourth and fifth in both blocks.
      if (col == 3 || col == 4)
        QCOMPARE(cells[col], QString("n/a"));
      else
        QVERIFY2(Read(cells[col], ","), qPrintable(cells[col]));
    }
  }
}

// Noise that cannot be worked out leaves its column n/a and the others as they are.
void TestResponseTable::noNoiseReadsNotApplicable() {
  DesignChoices choices;
  // Sampling still succeeds with this value; only noiseNv comes back empty, as checked below.
  choices.opAmp.currentNoisePa = -1.0;
  const DesignReport r = AnalyseDesign(cases::StateOf(10, 1, 1, 1), Bessel, Pole4, choices);
  const Result<FilterCurves> sampled = SampleFilterCurves(r);
  QVERIFY(sampled && sampled->noiseNv.empty());
  const FilterCurves &c = *sampled;
  const QList<QStringList> lines = Lines(ResponseTable(sampled, nullptr, "."));
  const auto points = static_cast<qsizetype>(c.fKHz.size());
  for (qsizetype k = 1; k <= points; ++k) {
    QCOMPARE(lines[k].size(), kFrequencyHeader.size());
    QCOMPARE(lines[k].last(), QString("n/a"));
    // The built magnitude stands for the other columns: it must still be a number.
    QVERIFY(Read(lines[k][2], "."));
  }
}

// Without curves the table is just the frequency header and one line whose only cell is the
// reason, with neither an empty line nor a step block.
void TestResponseTable::curvesNotComputedGiveTheReason() {
  const DesignReport r = AnalyseDesign(cases::StateOf(10, 1, 1, 1), Butterworth, Pole1, {});
  const Result<FilterCurves> c = SampleFilterCurves(r);
  QVERIFY(!c);
  const QList<QStringList> lines = Lines(ResponseTable(c, nullptr, "."));
  QCOMPARE(lines.size(), 2);
  QCOMPARE(lines[0], kFrequencyHeader);
  QCOMPARE(lines[1],
           QStringList{"No stage is sized: a first-order filter has nothing to compute."});
}

// Runs with a QCoreApplication and needs no display. The moc file is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestResponseTable)
#include "tst_response_table.moc"
