#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/Noise.h"
#include "core/analysis/StabilityBudget.h"
#include "core/circuit/PreferredSeries.h"
#include "core/number/NumberFormat.h"
#include "core/text/DesignTable.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QRegularExpression>
#include <QTest>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

using namespace vimo;
using cases::StateOf;

Q_DECLARE_METATYPE(vimo::Series)
Q_DECLARE_METATYPE(vimo::DesignState)
Q_DECLARE_METATYPE(vimo::DesignFailure)
Q_DECLARE_METATYPE(vimo::DesignChoices)

namespace {

DesignChoices ChoicesOf(Series series) {
  DesignChoices c;
  c.series = series;
  return c;
}

QList<QStringList> Cells(const std::string &table) {
  QString text = QString::fromStdString(table);
  if (!text.endsWith('\n'))
    return {};
  text.chop(1);
  QList<QStringList> rows;
  for (const QString &line : text.split('\n'))
    rows << line.split('\t');
  return rows;
}

// A number cell as written with `separator`, read back the C way.
std::optional<double> Read(const QString &cell, const QString &separator) {
  QString text = cell;
  text.replace(separator, ".");
  const QByteArray bytes = text.toLatin1();
  double v = 0;
  const auto [end, ec] = std::from_chars(bytes.begin(), bytes.end(), v);
  if (ec != std::errc() || end != bytes.end())
    return std::nullopt;
  return v;
}

// An error in % as the table writes it: a fixed three decimals, no sign on
// a zero, and within half a thousandth of the report's figure.
void CheckErrorCell(const QString &cell, const Figure &percent, const QString &separator,
                    const QString &what) {
  QVERIFY2(percent, qPrintable(what));
  const QRegularExpression fixed3("^-?[0-9]+" + QRegularExpression::escape(separator) +
                                  "[0-9]{3}$");
  QVERIFY2(fixed3.match(cell).hasMatch(), qPrintable(what + ": " + cell));
  QVERIFY2(!cell.startsWith("-0" + separator + "000"), qPrintable(what + ": " + cell));
  const auto read = Read(cell, separator);
  QVERIFY2(read && std::abs(*read - *percent) <= 0.0005 + 1e-12,
           qPrintable(QString("%1: %2 for %3").arg(what, cell).arg(*percent)));
}

const QStringList kLeadingHeader = {
    "Stage",        "C (nF)", "R1 (kΩ)",     "R2 (kΩ)",     "Rfb (kΩ)",
    "f0 (kHz)",     "Q",      "R1 std (kΩ)", "R2 std (kΩ)", "Rfb std (kΩ)",
    "f0 std (kHz)", "Q std",  "Q min",       "Q max",       "GBW min (MHz)"};

// The row whose first cell is `name`; -1 when there is none.
qsizetype IndexOf(const QList<QStringList> &rows, const char *name) {
  const QString wanted = QString::fromUtf8(name);
  for (qsizetype i = 0; i < rows.size(); ++i)
    if (rows[i].value(0) == wanted)
      return i;
  return -1;
}

// The rows of sized stages: those whose first cell is a stage number.
QList<QStringList> StageRows(const QList<QStringList> &rows) {
  QList<QStringList> stages;
  for (qsizetype i = 1; i < rows.size(); ++i)
    if (QRegularExpression("^[1-3]$").match(rows[i][0]).hasMatch())
      stages << rows[i];
  return stages;
}

// What keeps the pairs of a "Stable at" cell apart: "; " where the
// decimal separator is a comma, ", " otherwise.
QString PairsApart(const QString &separator) {
  return separator == "," ? "; " : ", ";
}

// The cell of tolerance pairs, "0.1 %/1 %, 0.5 %/1 %" with `separator`:
// one number, " %/", another, " %", joined by PairsApart.
QRegularExpression PairsCell(const QString &separator) {
  const QString number = "[0-9]+(" + QRegularExpression::escape(separator) + "[0-9]+)?";
  const QString pair = number + " %/" + number + " %";
  return QRegularExpression("^" + pair + "(" + PairsApart(separator) + pair + ")*$");
}

// The pairs a "Stable at" cell names, as fractions; empty for "none".
QList<std::pair<double, double>> Pairs(const QString &cell, const QString &separator) {
  QList<std::pair<double, double>> pairs;
  if (cell == "none")
    return pairs;
  for (const QString &item : cell.split(PairsApart(separator))) {
    const QStringList halves = item.split("/");
    auto read = [&](QString half) {
      half.chop(2); // " %"
      return Read(half, separator).value() / 100;
    };
    pairs.push_back({read(halves.value(0)), read(halves.value(1))});
  }
  return pairs;
}

} // namespace

class TestDesignTable : public QObject {
  Q_OBJECT

private slots:
  void noiseRows();
  void headerLeadsWithTheFixedCells();
  void stageRowsCarryTheReport_data();
  void stageRowsCarryTheReport();
  void numbersUseTheSeparatorAndNoGrouping_data();
  void numbersUseTheSeparatorAndNoGrouping();
  void stagesThatCannotBeSizedAreLeftOut_data();
  void stagesThatCannotBeSizedAreLeftOut();
  void aStageThatCanOscillateHasNoUpperQ();
  void stableAtNamesThePairsNoCornerOscillates_data();
  void stableAtNamesThePairsNoCornerOscillates();
  void partsOutsideThePracticalRangeAreNamed();
  void capacitorColumnNamesTheSeries_data();
  void capacitorColumnNamesTheSeries();
  void aFailedDesignIsOneLineUnderTheHeader_data();
  void aFailedDesignIsOneLineUnderTheHeader();
  void filterLinesFollowTheStages();
  void nonFiniteInputsAreNotApplicable_data();
  void nonFiniteInputsAreNotApplicable();
  void errorsThatRoundAwayReadZero_data();
  void errorsThatRoundAwayReadZero();
  void idealOpAmpIsOneLine();
  void opAmpColumnsComeAfterTheOthers_data();
  void opAmpColumnsComeAfterTheOthers();
  void opAmpFilterLines();
  void yieldCellsAreTheTooltips();
};

// The filter's noise rows follow its other rows, the figures AnalyseNoise
// gives the standard stages as the cases build them, with the op-amp: each
// band's total and its largest source, in the last column (the op-amp's,
// if any). The noise entered is among the op-amp's values.
void TestDesignTable::noiseRows() {
  for (const bool noisy : {false, true}) {
    DesignChoices c;
    if (noisy) {
      c.opAmp = {10.0, 100.0, 50.0};
      c.opAmp.voltageNoiseNv = 10.0;
      c.opAmp.currentNoisePa = 1.0;
    }
    const DesignState state = cases::StateOf(10, 10, 10, 10);
    const auto rows = Cells(DesignTable(AnalyseDesign(state, Cheb3, Pole6, c), ",", 500));
    const NoiseFigures n =
        AnalyseNoise(cases::StandardStages(state, Cheb3, Pole6, c.series), c.opAmp, 10);
    QVERIFY(n.applicable);
    const qsizetype noise = IndexOf(rows, "Noise 1 Hz to 10·F (µV rms)");
    QVERIFY(noise > 0);
    // After the cascade's figures and, with an op-amp, its stopband.
    QCOMPARE(rows[noise - 1][0], noisy ? QString::fromUtf8("Stopband at 1000·F from DC gain (dB)")
                                       : QString("Group delay at DC (µs)"));
    const qsizetype width = noisy ? 4 : 3;
    const std::pair<QString, QString> expected[] = {
        {QString::fromUtf8("Noise 1 Hz to 10·F (µV rms)"),
         QString::fromStdString(FormatSignificant(*n.to10F.totalUv, kTableDigits, ","))},
        {QString::fromUtf8("Noise 1 Hz to 100·F (µV rms)"),
         QString::fromStdString(FormatSignificant(*n.to100F.totalUv, kTableDigits, ","))},
        {QString::fromUtf8("Largest noise source 1 Hz to 10·F"),
         QString::fromStdString(NoiseContributorText(n.to10F.largest))},
        {QString::fromUtf8("Largest noise source 1 Hz to 100·F"),
         QString::fromStdString(NoiseContributorText(n.to100F.largest))}};
    for (qsizetype k = 0; k < 4; ++k) {
      const QStringList &row = rows[noise + k];
      QCOMPARE(row.size(), width);
      QCOMPARE(row[0], expected[k].first);
      for (qsizetype blank = 1; blank + 1 < width; ++blank)
        QCOMPARE(row[blank], QString());
      QCOMPARE(row.last(), expected[k].second);
    }
    const QStringList en = {QString::fromUtf8("Op-amp voltage noise (nV/√Hz)"), "10"};
    const QStringList in = {QString::fromUtf8("Op-amp current noise (pA/√Hz)"), "1"};
    QCOMPARE(rows.contains(en), noisy);
    QCOMPARE(rows.contains(in), noisy);
  }
  // The two bands can have different largest sources: a row each. A
  // Butterworth 6-Pole at 10 kHz on 0.1 pF with a 1 MHz op-amp of 1 nV/√Hz
  // and 1 pA/√Hz: to 10·F the first stage's current noise gives the most,
  // to 100·F the third's.
  DesignChoices two;
  two.opAmp = {1.0, 100.0, 50.0};
  two.opAmp.voltageNoiseNv = 1.0;
  two.opAmp.currentNoisePa = 1.0;
  const DesignReport bands =
      AnalyseDesign(cases::StateOf(10, 0.1, 0.1, 0.1), Butterworth, Pole6, two);
  const NoiseFigures split = DesignNoise(bands);
  QVERIFY(NoiseContributorText(split.to10F.largest) != NoiseContributorText(split.to100F.largest));
  const auto rowsOfBands = Cells(DesignTable(bands, ".", 500));
  QCOMPARE(rowsOfBands[IndexOf(rowsOfBands, "Largest noise source 1 Hz to 10·F")].last(),
           QString::fromStdString(NoiseContributorText(split.to10F.largest)));
  QCOMPARE(rowsOfBands[IndexOf(rowsOfBands, "Largest noise source 1 Hz to 100·F")].last(),
           QString::fromStdString(NoiseContributorText(split.to100F.largest)));
  // Only the noise entered, no op-amp figures: still its values.
  DesignChoices quiet;
  quiet.opAmp.voltageNoiseNv = 3.0;
  const auto rowsOfNoise =
      Cells(DesignTable(AnalyseDesign(cases::StateOf(10, 1, 1, 1), Cheb3, Pole6, quiet), ".", 500));
  QVERIFY(rowsOfNoise.contains((QStringList{"Op-amp", "ideal op-amp"})));
  QVERIFY(
      rowsOfNoise.contains((QStringList{QString::fromUtf8("Op-amp voltage noise (nV/√Hz)"), "3"})));
  QVERIFY(rowsOfNoise.contains(
      (QStringList{QString::fromUtf8("Op-amp current noise (pA/√Hz)"), "none"})));
  // A noise the analysis cannot take leaves the rows n/a.
  DesignChoices wrong;
  wrong.opAmp.voltageNoiseNv = std::numeric_limits<double>::infinity();
  const auto rows = Cells(
      DesignTable(AnalyseDesign(cases::StateOf(10, 1, 1, 1), Bessel, Pole4, wrong), ".", 500));
  const qsizetype noise = IndexOf(rows, "Noise 1 Hz to 10·F (µV rms)");
  for (qsizetype k = noise; k < noise + 4; ++k)
    QCOMPARE(rows[k].last(), QString("n/a"));
}

void TestDesignTable::headerLeadsWithTheFixedCells() {
  const auto rows = Cells(DesignTable(AnalyseDesign(DesignState{}, Butterworth, Pole4, {}), "."));
  QVERIFY(!rows.isEmpty());
  QCOMPARE(rows[0].mid(0, kLeadingHeader.size()), kLeadingHeader);
}

void TestDesignTable::stageRowsCarryTheReport_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<Series>("series");
  QTest::addColumn<QString>("separator");
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E96, comma")
      << int(Cheb3) << int(Pole6) << StateOf(10, 1, 1, 1) << Series::E96 << ",";
  QTest::newRow("Butterworth 4-Pole exact, point")
      << int(Butterworth) << int(Pole4) << StateOf(1, 10, 22, 47) << Series::Exact << ".";
  QTest::newRow("Bessel 6-Pole E12, Arabic separator")
      << int(Bessel) << int(Pole6) << StateOf(0.05, 100, 220, 470) << Series::E12 << "\u066B";
  QTest::newRow("Chebyshev 1.0 dB 2-Pole E192 at 2 MHz")
      << int(Cheb1) << int(Pole2) << StateOf(2000, 0.01, 1, 1) << Series::E192 << ".";
}

// Every number of a stage row reads back to the report's figure within
// the rounding of six significant digits (the errors in % within their
// three decimals), and the standard values exactly: the design can be
// rebuilt from the table.
void TestDesignTable::stageRowsCarryTheReport() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignState, state);
  QFETCH(Series, series);
  QFETCH(QString, separator);
  const DesignReport report = AnalyseDesign(state, type, order, ChoicesOf(series));
  const auto rows = Cells(DesignTable(report, separator.toStdString()));
  const auto stages = StageRows(rows);

  int sized = 0;
  for (const auto &st : report.stages)
    sized += st.status == StageStatus::Sized;
  QCOMPARE(stages.size(), sized);
  for (const QStringList &row : stages) {
    QCOMPARE(row.size(), rows[0].size());
    const StageReport &st = report.stages[static_cast<std::size_t>(row[0].toInt() - 1)];
    const std::pair<int, Figure> close[] = {
        {1, st.capacitor},     {2, st.exact.R1},  {3, st.exact.R2}, {4, st.exact.Rf},
        {5, st.idealF0},       {6, st.idealQ},    {10, st.f0},      {11, st.q},
        {12, st.corners.qMin}, {14, st.gbwMinMHz}};
    for (const auto &[column, figure] : close) {
      QVERIFY(figure);
      const auto read = Read(row[column], separator);
      QVERIFY2(read, qPrintable(row[column]));
      QVERIFY2(std::abs(*read / *figure - 1) <= 5e-6,
               qPrintable(QString("%1: %2 for %3").arg(rows[0][column], row[column]).arg(*figure)));
    }
    const qsizetype budgetColumn = rows[0].indexOf("Mismatch budget (%)");
    QVERIFY(budgetColumn > 0);
    const Figure budget = MismatchBudget(st.standard, report.choices.resistorTolerance);
    const auto readBudget = Read(row[budgetColumn], separator);
    QVERIFY2(budget && readBudget, qPrintable(row[budgetColumn]));
    QVERIFY2(std::abs(*readBudget / (*budget * 100) - 1) <= 5e-6, qPrintable(row[budgetColumn]));
    const std::pair<int, double> standard[] = {
        {7, st.standard.R1}, {8, st.standard.R2}, {9, st.standard.Rf}};
    for (const auto &[column, value] : standard) {
      const auto read = Read(row[column], separator);
      QVERIFY2(read, qPrintable(row[column]));
      if (series == Series::Exact)
        QVERIFY(std::abs(*read / value - 1) <= 5e-6);
      else {
        QCOMPARE(*read, value);
        QVERIFY(IsSeriesMember(series, *read));
      }
    }
    CheckErrorCell(row[15], st.f0ErrorPercent, separator, rows[0][15]);
    CheckErrorCell(row[16], st.qErrorPercent, separator, rows[0][16]);
  }
}

void TestDesignTable::numbersUseTheSeparatorAndNoGrouping_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<QString>("separator");
  QTest::newRow("resistors of hundreds of kΩ, comma") << StateOf(0.001, 1, 1, 1) << ",";
  QTest::newRow("resistors of hundreds of kΩ, point") << StateOf(0.001, 1, 1, 1) << ".";
  QTest::newRow("tiny resistors, comma") << StateOf(1e6, 1e3, 1e3, 1e3) << ",";
  QTest::newRow("absurdly large resistors, comma") << StateOf(1e-200, 1e-90, 1, 1) << ",";
}

// Whatever the size of a value, a number cell is digits, at most one
// separator and an exponent: no grouping, no point where a comma belongs.
void TestDesignTable::numbersUseTheSeparatorAndNoGrouping() {
  QFETCH(DesignState, state);
  QFETCH(QString, separator);
  const auto table = DesignTable(AnalyseDesign(state, Cheb05, Pole6, {}), separator.toStdString());
  const auto rows = Cells(table);
  QVERIFY(rows.size() > 1);
  const QRegularExpression number("^-?[0-9]+(" + QRegularExpression::escape(separator) +
                                  "[0-9]+)?(E-?[0-9]+)?$");
  const QRegularExpression words("^(n/a|unbounded|yes|no|[A-Za-z].*|[1-6]-Pole|)$");
  const QRegularExpression pairs = PairsCell(separator);
  int numbers = 0;
  for (qsizetype r = 1; r < rows.size(); ++r)
    for (qsizetype c = 1; c < rows[r].size(); ++c) {
      const QString &cell = rows[r][c];
      if (number.match(cell).hasMatch())
        ++numbers;
      else
        QVERIFY2(words.match(cell).hasMatch() || pairs.match(cell).hasMatch(),
                 qPrintable(QString("row %1: '%2'").arg(r).arg(cell)));
    }
  QVERIFY(numbers > 20);
  QVERIFY(!QString::fromStdString(table).contains("nan", Qt::CaseInsensitive));
  QVERIFY(!QString::fromStdString(table).contains("inf", Qt::CaseInsensitive));
}

void TestDesignTable::stagesThatCannotBeSizedAreLeftOut_data() {
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<QStringList>("stages");
  QTest::newRow("1-Pole sizes no stage") << int(Pole1) << StateOf(10, 1, 1, 1) << QStringList{};
  QTest::newRow("a negative capacitor leaves its stage out")
      << int(Pole6) << StateOf(10, 1, -1, 1) << QStringList{"1", "3"};
  QTest::newRow("stages the order lacks are not rows")
      << int(Pole4) << StateOf(10, 1, 1, 0) << QStringList{"1", "2"};
  QTest::newRow("all three") << int(Pole6) << StateOf(10, 1, 2, 3) << QStringList{"1", "2", "3"};
}

void TestDesignTable::stagesThatCannotBeSizedAreLeftOut() {
  QFETCH(int, order);
  QFETCH(DesignState, state);
  QFETCH(QStringList, stages);
  const auto rows = Cells(DesignTable(AnalyseDesign(state, Bessel, order, {}), "."));
  QStringList shown;
  for (const auto &row : StageRows(rows))
    shown << row[0];
  QCOMPARE(shown, stages);
}

// The third stage of a 6-pole 3 dB Chebyshev (Q near 12.8) oscillates in
// some builds of 1 % resistors; its Q max is no number, while the first
// stage (Q near 1) keeps one.
void TestDesignTable::aStageThatCanOscillateHasNoUpperQ() {
  const auto rows = Cells(DesignTable(AnalyseDesign(DesignState{}, Cheb3, Pole6, {}), "."));
  const auto stages = StageRows(rows);
  QCOMPARE(stages.size(), 3);
  const qsizetype qMax = rows[0].indexOf("Q max"), oscillates = rows[0].indexOf("Can oscillate");
  QVERIFY(qMax > 0 && oscillates > 0);
  QCOMPARE(stages[2][qMax], QString::fromUtf8(kUnboundedText.data(), kUnboundedText.size()));
  QCOMPARE(stages[2][oscillates], QString("yes"));
  QVERIFY(Read(stages[0][qMax], "."));
  QCOMPARE(stages[0][oscillates], QString("no"));
}

void TestDesignTable::stableAtNamesThePairsNoCornerOscillates_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<QString>("separator");
  QTest::addColumn<QStringList>("expected"); // the cells of the sized stages, where worked out
  // The third stage's budget with 0.1 % resistors, (1.3/210)·(0.999/1.001)
  // = 0.6178 %, is less than ±1 % capacitors alone take (2.02 %): no pair
  // on offer keeps it stable. The second's, 8.28 % at 1 %, holds up to
  // 2 % resistors with 1 % capacitors and 1 % with 2 %.
  QTest::newRow("Chebyshev 3.0 dB 6-Pole: the third stage at no pair")
      << int(Cheb3) << int(Pole6) << StateOf(10, 1, 1, 1) << "."
      << QStringList{QString(),
                     "0.1 %/1 %, 0.5 %/1 %, 1 %/1 %, 2 %/1 %, 0.1 %/2 %, 0.5 %/2 %, "
                     "1 %/2 %",
                     "none"};
  QTest::newRow("Chebyshev 1.0 dB 4-Pole, comma")
      << int(Cheb1) << int(Pole4) << StateOf(2.5, 4.7, 4.7, 4.7) << "," << QStringList{};
  QTest::newRow("Bessel 6-Pole, Arabic separator")
      << int(Bessel) << int(Pole6) << StateOf(0.05, 100, 220, 470) << "\u066B" << QStringList{};
}

// For every tolerance pair of the menu: the cell names it exactly when no
// corner build of the stage has its poles off the left half plane, judged
// by the node equations; the cell does not depend on the tolerances chosen.
void TestDesignTable::stableAtNamesThePairsNoCornerOscillates() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignState, state);
  QFETCH(QString, separator);
  QFETCH(QStringList, expected);
  const DesignChoices tightest{Series::E96, 0.001, 0.01};
  const auto rows =
      Cells(DesignTable(AnalyseDesign(state, type, order, tightest), separator.toStdString()));
  const auto loose =
      StageRows(Cells(DesignTable(AnalyseDesign(state, type, order, {}), separator.toStdString())));
  const qsizetype column = rows[0].indexOf("Stable at");
  QVERIFY(column > 0);
  const DesignReport report = AnalyseDesign(state, type, order, tightest);
  const auto stages = StageRows(rows);
  QCOMPARE(stages.size(), loose.size());
  int named = 0;
  for (qsizetype k = 0; k < stages.size(); ++k) {
    const QStringList &row = stages[k];
    QCOMPARE(row[column], loose[k][column]);
    if (!expected.isEmpty() && !expected[k].isEmpty())
      QCOMPARE(row[column], expected[k]);
    const StageParts &p = report.stages[static_cast<std::size_t>(row[0].toInt() - 1)].standard;
    const auto pairs = Pairs(row[column], separator);
    for (double ct : kCapacitorTolerances)
      for (double rt : kResistorTolerances) {
        const bool listed = pairs.contains(std::pair{rt, ct});
        QVERIFY2(listed == !nodal::SomeCornerOscillates(p, rt, ct),
                 qPrintable(QString("stage %1 at %2 %/%3 %: '%4'")
                                .arg(row[0])
                                .arg(rt * 100)
                                .arg(ct * 100)
                                .arg(row[column])));
        named += listed;
      }
  }
  QVERIFY(named > 0);
}

void TestDesignTable::capacitorColumnNamesTheSeries_data() {
  QTest::addColumn<Series>("caps");
  QTest::addColumn<QString>("separator");
  QTest::addColumn<QStringList>("cells"); // stages 1 to 3 of 1, 1.2 and 0.0082 nF
  QTest::newRow("E6, comma") << Series::E6 << ","
                             << QStringList{"yes", "no: 1 or 1,5", "no: 0,0068 or 0,01"};
  QTest::newRow("E12") << Series::E12 << "." << QStringList{"yes", "yes", "yes"};
  QTest::newRow("E3") << Series::E3 << "."
                      << QStringList{"yes", "no: 1 or 2.2", "no: 0.0047 or 0.01"};
}

// The column before the last names the capacitor series in its head and
// says for each stage whether its capacitor is a member.
void TestDesignTable::capacitorColumnNamesTheSeries() {
  QFETCH(Series, caps);
  QFETCH(QString, separator);
  QFETCH(QStringList, cells);
  DesignChoices choices;
  choices.capacitorSeries = caps;
  const auto rows =
      Cells(DesignTable(AnalyseDesign(StateOf(10, 1, 1.2, 0.0082), Butterworth, Pole6, choices),
                        separator.toStdString()));
  QVERIFY(!rows.isEmpty());
  const qsizetype column = rows[0].indexOf("Parts to check") - 1;
  QCOMPARE(rows[0][column], "C in " + QString::fromUtf8(SeriesName(caps).data()));
  const auto stages = StageRows(rows);
  QCOMPARE(stages.size(), 3);
  for (qsizetype s = 0; s < 3; ++s)
    QCOMPARE(stages[s][column], cells[s]);
}

void TestDesignTable::partsOutsideThePracticalRangeAreNamed() {
  // 100 kHz on 10 nF sizes resistors of a few hundred ohms.
  const auto rows =
      Cells(DesignTable(AnalyseDesign(StateOf(100, 10, 10, 10), Butterworth, Pole2, {}), "."));
  const auto stages = StageRows(rows);
  QCOMPARE(stages.size(), 1);
  const qsizetype column = rows[0].indexOf("Parts to check");
  const QString notes = stages[0][column];
  QVERIFY2(notes.contains("R1 below 1 kΩ") && notes.contains("R2 below 1 kΩ"), qPrintable(notes));
  const auto fine =
      StageRows(Cells(DesignTable(AnalyseDesign(DesignState{}, Butterworth, Pole2, {}), ".")));
  QCOMPARE(fine[0][column], QString());
}

void TestDesignTable::aFailedDesignIsOneLineUnderTheHeader_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<DesignFailure>("failure");
  const auto zeroDivide = DesignFailure::Arithmetic(FloatError::Kind::ZeroDivide);
  QTest::newRow("zero frequency") << int(Bessel) << StateOf(0, 1, 1, 1) << zeroDivide;
  QTest::newRow("zero capacitor in a sized stage")
      << int(Bessel) << StateOf(10, 1, 0, 1) << zeroDivide;
  QTest::newRow("resistors past the double range")
      << int(Bessel) << StateOf(1e-300, 1e-300, 1, 1)
      << DesignFailure::Arithmetic(FloatError::Kind::Overflow);
  QTest::newRow("no such filter type") << 17 << StateOf(10, 1, 1, 1) << DesignFailure::NoSuchFilter;
}

void TestDesignTable::aFailedDesignIsOneLineUnderTheHeader() {
  QFETCH(int, type);
  QFETCH(DesignState, state);
  QFETCH(DesignFailure, failure);
  const DesignReport report = AnalyseDesign(state, type, Pole6, {});
  QCOMPARE(report.failure, failure);
  const auto rows = Cells(DesignTable(report, ","));
  QCOMPARE(rows.size(), 2);
  QCOMPARE(rows[0].mid(0, kLeadingHeader.size()), kLeadingHeader);
  QCOMPARE(rows[1].size(), 1);
  const auto why = DescribeFailure(report.failure);
  QVERIFY2(rows[1][0].contains(QString::fromUtf8(why.data(), qsizetype(why.size()))),
           qPrintable(rows[1][0]));
}

// After the stages: the filter by the lists' names, the choices, then the
// cascade with exact and standard values side by side, each figure the
// report's.
void TestDesignTable::filterLinesFollowTheStages() {
  DesignChoices choices = ChoicesOf(Series::E24);
  choices.resistorTolerance = 0.005;
  choices.capacitorTolerance = 0.02;
  const DesignReport report = AnalyseDesign(StateOf(2.5, 4.7, 4.7, 4.7), Cheb1, Pole4, choices);
  const auto rows = Cells(DesignTable(report, ","));
  QHash<QString, QStringList> lines;
  for (qsizetype r = 1; r < rows.size(); ++r)
    lines.insert(rows[r][0], rows[r].mid(1));
  QCOMPARE(lines.value("Type"), QStringList{"Chebyshev (1.0 dB Ripple)"});
  QCOMPARE(lines.value("Order"), QStringList{"4-Pole"});
  QCOMPARE(lines.value("F (kHz)"), QStringList{"2,5"});
  QCOMPARE(lines.value("Series"), QStringList{"E24"});
  QCOMPARE(lines.value("R tolerance (%)"), QStringList{"0,5"});
  QCOMPARE(lines.value("C tolerance (%)"), QStringList{"2"});
  const std::pair<const char *, std::pair<Figure, Figure>> figures[] = {
      {"DC gain (dB)", {report.ideal.dcGainDb, report.standard.dcGainDb}},
      {"Corner (kHz)", {report.ideal.cornerKHz, report.standard.cornerKHz}},
      {"Peak above DC (dB)", {report.ideal.peakDb, report.standard.peakDb}},
      {"Group delay at DC (µs)", {report.ideal.groupDelayUs, report.standard.groupDelayUs}},
  };
  for (const auto &[label, pair] : figures) {
    const QStringList cells = lines.value(QString::fromUtf8(label));
    QCOMPARE(cells.size(), 2);
    for (int i = 0; i < 2; ++i) {
      const Figure &expected = i == 0 ? pair.first : pair.second;
      QVERIFY(expected);
      const auto read = Read(cells[i], ",");
      QVERIFY2(read, qPrintable(cells[i]));
      QVERIFY2(std::abs(*read - *expected) <= 5e-6 * std::abs(*expected),
               qPrintable(QString("%1: %2 for %3").arg(label, cells[i]).arg(*expected)));
    }
  }
  const QStringList corner = lines.value("Corner error (%)");
  QCOMPARE(corner.size(), 2);
  CheckErrorCell(corner[0], report.ideal.cornerErrorPercent, ",", "exact corner error");
  CheckErrorCell(corner[1], report.standard.cornerErrorPercent, ",", "std corner error");
}

void TestDesignTable::nonFiniteInputsAreNotApplicable_data() {
  QTest::addColumn<double>("freq");
  QTest::addColumn<bool>("computed");
  QTest::newRow("infinite frequency sizes nothing")
      << std::numeric_limits<double>::infinity() << true;
  QTest::newRow("a frequency that is not a number overflows")
      << std::numeric_limits<double>::quiet_NaN() << false;
}

// Such a frequency sizes no stage or fails; the table says n/a where it
// would show the frequency, and never writes the non-finite value.
void TestDesignTable::nonFiniteInputsAreNotApplicable() {
  QFETCH(double, freq);
  QFETCH(bool, computed);
  const auto table = QString::fromStdString(
      DesignTable(AnalyseDesign(StateOf(freq, 1, 1, 1), Cheb3, Pole6, {}), "."));
  QCOMPARE(table.contains("\nF (kHz)\tn/a\n"), computed);
  QVERIFY(!table.contains("nan", Qt::CaseInsensitive));
  QVERIFY(!table.contains("inf", Qt::CaseInsensitive));
}

void TestDesignTable::errorsThatRoundAwayReadZero_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<Series>("series");
  QTest::addColumn<bool>("belowZero");
  // The exact parts realise the prototype: the corner sits on F to a few
  // parts per million of a percent, on both sides of the table.
  QTest::newRow("exact parts, corner error of a few ppm of a %")
      << int(Cheb3) << int(Pole6) << StateOf(0.001, 1, 4.7, 22) << Series::Exact << false;
  // E96 happens to round stage 1 so that its f0 is 0.00007 % low.
  QTest::newRow("E96 stage 1 f0 error just below zero")
      << int(Bessel) << int(Pole4) << StateOf(0.001, 1, 4.7, 22) << Series::E96 << true;
}

// An error smaller than half a thousandth of a percent is "0.000", never
// "-0.000" nor a number in E-notation.
void TestDesignTable::errorsThatRoundAwayReadZero() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignState, state);
  QFETCH(Series, series);
  QFETCH(bool, belowZero);
  const DesignReport report = AnalyseDesign(state, type, order, ChoicesOf(series));
  const auto rows = Cells(DesignTable(report, "."));
  QStringList cells;
  QList<Figure> figures;
  if (belowZero) {
    cells << StageRows(rows).value(0).value(15);
    figures << report.stages[0].f0ErrorPercent;
  } else {
    for (const auto &row : rows)
      if (row[0] == "Corner error (%)")
        cells << row.mid(1);
    figures << report.ideal.cornerErrorPercent << report.standard.cornerErrorPercent;
  }
  QCOMPARE(cells.size(), figures.size());
  for (qsizetype i = 0; i < cells.size(); ++i) {
    QVERIFY(figures[i]);
    QVERIFY2(std::abs(*figures[i]) < 5e-4 && (*figures[i] < 0) == belowZero,
             qPrintable(QString::number(*figures[i])));
    QCOMPARE(cells[i], QString("0.000"));
  }
}

namespace {

const QStringList kOpAmpHeader = {
    "f0 op-amp (kHz)",      "Q op-amp",          "Q min op-amp", "Q max op-amp",
    "Can oscillate op-amp", "R1 comp (kΩ)",      "R2 comp (kΩ)", "R1 comp std (kΩ)",
    "R2 comp std (kΩ)",     "f0 comp std (kHz)", "Q comp std"};

DesignChoices WithOpAmp(Series series, OpAmp op) {
  DesignChoices c;
  c.series = series;
  c.opAmp = op;
  return c;
}

} // namespace

// Without an op-amp the table has no column of one, and one line says the
// figures are the ideal op-amp's.
void TestDesignTable::idealOpAmpIsOneLine() {
  const auto rows = Cells(DesignTable(AnalyseDesign(DesignState{}, Cheb3, Pole6, {}), ".", 500));
  QCOMPARE(rows[0].size(), 23);
  QCOMPARE(rows[0][21], QString("Parts to check"));
  QCOMPARE(rows[0].last(), QString("Builds oscillating (%)"));
  int lines = 0;
  for (const QStringList &row : rows)
    if (row[0].startsWith("Op-amp")) {
      QCOMPARE(row, (QStringList{"Op-amp", "ideal op-amp"}));
      ++lines;
    }
  QCOMPARE(lines, 1);
}

void TestDesignTable::opAmpColumnsComeAfterTheOthers_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignChoices>("choices");
  QTest::addColumn<QString>("separator");
  QTest::newRow("Butterworth 2-Pole exact, 10 MHz, 100 dB, 50 ohm")
      << int(Butterworth) << int(Pole2) << WithOpAmp(Series::Exact, {10.0, 100.0, 50.0}) << ".";
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E96, 0.1 MHz: too slow for stage 3, comma")
      << int(Cheb3) << int(Pole6) << WithOpAmp(Series::E96, {0.1, 100.0, 50.0}) << ",";
}

// The stage rows with an op-amp: the columns of the ideal table as they
// were, then the op-amp's, every number the report's; the compensated
// resistors read from the table and built by the node equations with the
// op-amp give the design's f0 and Q within 0.1 %.
void TestDesignTable::opAmpColumnsComeAfterTheOthers() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignChoices, choices);
  QFETCH(QString, separator);
  const DesignReport report = AnalyseDesign(StateOf(10, 1, 1, 1), type, order, choices);
  DesignChoices idealChoices = choices;
  idealChoices.opAmp = {};
  const auto ideal = Cells(DesignTable(
      AnalyseDesign(StateOf(10, 1, 1, 1), type, order, idealChoices), separator.toStdString()));
  const auto rows = Cells(DesignTable(report, separator.toStdString()));
  // The ideal table's columns but its last, the share of oscillating
  // builds, which comes last here too, of the builds with the op-amp.
  const qsizetype before = ideal[0].size() - 1;
  QCOMPARE(ideal[0].last(), QString("Builds oscillating (%)"));
  QCOMPARE(rows[0].last(), QString("Builds oscillating op-amp (%)"));
  // The same columns in the same places, but the two that are the ideal
  // op-amp's whatever op-amp is entered say so beside the op-amp's verdict.
  QStringList idealHeader = ideal[0];
  idealHeader.replace(idealHeader.indexOf("Mismatch budget (%)"),
                      "Mismatch budget ideal op-amp (%)");
  idealHeader.replace(idealHeader.indexOf("Stable at"), "Stable at ideal op-amp");
  QCOMPARE(rows[0].mid(0, before), idealHeader.mid(0, before));
  QCOMPARE(rows[0].mid(before, kOpAmpHeader.size()), kOpAmpHeader);
  QCOMPARE(rows[0].size(), before + kOpAmpHeader.size() + 1);
  const auto stages = StageRows(rows), idealStages = StageRows(ideal);
  QCOMPARE(stages.size(), idealStages.size());
  const auto model =
      nodal::OpAmpOf(choices.opAmp.gbwMHz, choices.opAmp.openLoopDb, choices.opAmp.outputOhm);
  bool tooSlow = false;
  for (qsizetype i = 0; i < stages.size(); ++i) {
    const QStringList &row = stages[i];
    QCOMPARE(row.size(), rows[0].size());
    QCOMPARE(row.mid(0, before), idealStages[i].mid(0, before));
    const StageReport &st = report.stages[static_cast<std::size_t>(row[0].toInt() - 1)];
    auto cell = [&](const char *name) { return row[rows[0].indexOf(name)]; };
    auto close = [&](const char *name, const Figure &f) {
      const auto read = Read(cell(name), separator);
      QVERIFY2(f && read && std::abs(*read / *f - 1) <= 5e-6, qPrintable(cell(name)));
    };
    close("f0 op-amp (kHz)", st.opAmpPair.f0KHz);
    close("Q op-amp", st.opAmpPair.q);
    close("Q min op-amp", st.opAmpCorners.qMin);
    QCOMPARE(cell("Can oscillate op-amp"), QString(st.opAmpCorners.canOscillate ? "yes" : "no"));
    if (st.opAmpCorners.canOscillate)
      QCOMPARE(cell("Q max op-amp"), QString("unbounded"));
    else
      close("Q max op-amp", st.opAmpCorners.qMax);
    if (st.opAmpTooSlow) {
      tooSlow = true;
      QCOMPARE(cell("R1 comp (kΩ)"), QString("the op-amp is too slow for the stage"));
      QCOMPARE(cell("Q comp std"), QString("n/a"));
      continue;
    }
    StageParts c = st.exact;
    c.R1 = *Read(cell("R1 comp (kΩ)"), separator);
    c.R2 = *Read(cell("R2 comp (kΩ)"), separator);
    const auto poles = nodal::Poles(st.exact);
    const auto built = nodal::FiguresOf(c, model, poles[0].imag() > 0 ? poles[0] : poles[1]);
    QVERIFY2(std::abs(built.f0KHz / *st.idealF0 - 1) < 1e-3 &&
                 std::abs(built.q / *st.idealQ - 1) < 1e-3,
             qPrintable(QString("f0 %1 kHz, Q %2").arg(built.f0KHz).arg(built.q)));
    // A member of the series is written in full; an exact value to six digits.
    if (choices.series == Series::Exact) {
      close("R1 comp std (kΩ)", st.compensatedStandard->R1);
      close("R2 comp std (kΩ)", st.compensatedStandard->R2);
    } else {
      QCOMPARE(*Read(cell("R1 comp std (kΩ)"), separator), st.compensatedStandard->R1);
      QCOMPARE(*Read(cell("R2 comp std (kΩ)"), separator), st.compensatedStandard->R2);
    }
    close("f0 comp std (kHz)", st.compensatedPair.f0KHz);
    close("Q comp std", st.compensatedPair.q);
  }
  QCOMPARE(tooSlow, QByteArray(QTest::currentDataTag()).contains("too slow"));
}

// The filter's lines with an op-amp: its values, the cascade with it in a
// column after exact and std, then the stopband, each the report's.
void TestDesignTable::opAmpFilterLines() {
  const DesignReport report = AnalyseDesign(StateOf(10, 1, 1, 1), Butterworth, Pole2,
                                            WithOpAmp(Series::Exact, {10.0, {}, 50.0}));
  const auto rows = Cells(DesignTable(report, ","));
  QHash<QString, QStringList> lines;
  for (qsizetype r = 1; r < rows.size(); ++r)
    lines.insert(rows[r][0], rows[r].mid(1));
  QVERIFY(!lines.contains("Op-amp"));
  QCOMPARE(lines.value("Op-amp GBW (MHz)"), QStringList{"10"});
  QCOMPARE(lines.value("Op-amp open-loop gain (dB)"), QStringList{"unlimited"});
  QCOMPARE(lines.value("Op-amp output resistance (Ω)"), QStringList{"50"});
  QCOMPARE(lines.value("Filter"), (QStringList{"exact", "std", "op-amp"}));
  const FilterFigures &o = report.withOpAmp;
  const StopbandFigures &b = report.stopband;
  QVERIFY(b.climbsBack);
  const std::pair<const char *, Figure> figures[] = {
      {"DC gain (dB)", o.dcGainDb},
      {"Corner (kHz)", o.cornerKHz},
      {"Peak above DC (dB)", o.peakDb},
      {"Group delay at DC (µs)", o.groupDelayUs},
      {"Stopband at 10·F from DC gain (dB)", b.at10FDb},
      {"Stopband at 100·F from DC gain (dB)", b.at100FDb},
      {"Stopband deepest from DC gain (dB)", b.deepestDb},
      {"Stopband deepest at (kHz)", b.deepestKHz},
      {"Stopband at 1000·F from DC gain (dB)", b.at1000FDb},
  };
  for (const auto &[label, figure] : figures) {
    const QStringList cells = lines.value(QString::fromUtf8(label));
    // In the op-amp's column, after exact and std.
    QVERIFY2(cells.size() == 3 && figure, label);
    const auto read = Read(cells.last(), ",");
    QVERIFY2(read && std::abs(*read - *figure) <= 5e-6 * std::abs(*figure),
             qPrintable(QString("%1: %2").arg(label, cells.last())));
  }
  QCOMPARE(lines.value("Corner (kHz)").size(), 3);
  CheckErrorCell(lines.value("Corner error (%)").value(2), o.cornerErrorPercent, ",",
                 "op-amp corner error");
}

// The shares of builds the tooltips give, in the table: each stage's
// oscillating builds in the last column, and after the noise the count of
// builds, the builds with an oscillating stage and the corner misses of
// the others. Against the test's own builds, uniform within the
// tolerances and judged by the node equations. A share of none where a
// corner oscillates says that some can.
void TestDesignTable::yieldCellsAreTheTooltips() {
  const DesignReport r = AnalyseDesign(StateOf(10, 1, 1, 1), Cheb3, Pole6, {});
  const auto rows = Cells(DesignTable(r, ","));
  const Result<BuildYield> estimated = EstimateYield(r);
  QVERIFY(estimated);
  const BuildYield &y = *estimated;
  QCOMPARE(rows[IndexOf(rows, "Builds, every part uniform within its tolerance")].last(),
           QString("100000"));
  const auto share = [](const QString &cell) { return Read(cell, ",").value() / 100; };
  const double oscillating =
      share(rows[IndexOf(rows, "Builds with an oscillating stage (%)")].last());
  const double missing = share(
      rows[IndexOf(rows, "Corner more than 5 % off, of builds without an oscillating stage (%)")]
          .last());
  QVERIFY(std::abs(oscillating - *y.oscillatingBuilds) < 1e-6);
  QVERIFY(std::abs(missing - *y.cornerMissWhereStable) < 1e-6);

  std::mt19937_64 g(31337u);
  auto draw = [&g](double nominal, double t) {
    return nominal * (1 + t * std::uniform_real_distribution<double>(-1, 1)(g));
  };
  const int n = 20000;
  std::array<int, 3> stageCount{};
  int anyCount = 0;
  for (int b = 0; b < n; ++b) {
    bool any = false;
    for (std::size_t s = 0; s < 3; ++s) {
      const StageParts &p = r.stages[s].standard;
      const StageParts q{draw(p.R1, 0.01), draw(p.R2, 0.01), draw(p.C1, 0.05),
                         draw(p.C2, 0.05), draw(p.Rf, 0.01), draw(p.Rg, 0.01)};
      const bool osc = !nodal::PolesInLeftHalfPlane(q);
      stageCount[s] += osc;
      any = any || osc;
    }
    anyCount += any;
  }
  auto near = [&](double table, int count) {
    const double p = double(count) / n;
    return std::abs(table - p) < 4 * std::sqrt(p * (1 - p) / n) + 1e-9;
  };
  QVERIFY2(near(oscillating, anyCount), qPrintable(QString::number(oscillating)));
  const auto stages = StageRows(rows);
  QCOMPARE(stages.size(), 3);
  QCOMPARE(rows[0].last(), QString("Builds oscillating (%)"));
  for (qsizetype s = 0; s < 3; ++s) {
    const double cell = share(stages[s].last());
    QVERIFY2(near(cell, stageCount[std::size_t(s)]),
             qPrintable(QString("stage %1: %2").arg(s + 1).arg(stages[s].last())));
  }

  // Butterworth 6-Pole at 24.7 kHz on 0.33 nF, E24, ±2 % and ±10 %: none
  // of the 100 000 builds has stage 3 oscillate, though a corner does.
  const DesignReport rare =
      AnalyseDesign(StateOf(24.7, 0.33, 0.33, 0.33), Butterworth, Pole6, {Series::E24, 0.02, 0.10});
  const auto rareRows = Cells(DesignTable(rare, "."));
  QVERIFY(nodal::SomeCornerOscillates(rare.stages[2].standard, 0.02, 0.10));
  QCOMPARE(StageRows(rareRows)[2].last(), QString::fromUtf8(kNoneDrawnText.data()));
  QCOMPARE(rareRows[IndexOf(rareRows, "Builds with an oscillating stage (%)")].last(),
           QString::fromUtf8(kNoneDrawnText.data()));
  // Where no corner oscillates, none is 0.
  QVERIFY(!nodal::SomeCornerOscillates(rare.stages[0].standard, 0.02, 0.10));
  QCOMPARE(StageRows(rareRows)[0].last(), QString("0"));
}

QTEST_GUILESS_MAIN(TestDesignTable)
#include "tst_design_table.moc"
