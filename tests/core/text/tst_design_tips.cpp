#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/Noise.h"
#include "core/analysis/StageWarnings.h"
#include "core/circuit/PreferredSeries.h"
#include "core/circuit/StageCalc.h"
#include "core/number/NumberFormat.h"
#include "core/text/DesignDetails.h"
#include "core/text/DesignTable.h"
#include "core/text/DesignTips.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QRegularExpression>
#include <QTest>

#include <array>
#include <cmath>
#include <random>

// The figures in the rows below were worked out by hand from the circuit:
// f0 = 1/(2π·C·√(R1·R2)), Q = √(R1/R2) for equal capacitors and a gain of
// 2; the Q range by trying the 64 tolerance corners of the damping term
// (R1 + R2)·C2 + R1·C1·(1 − K) outside the program; the E96 values as the
// members of the printed series nearest the result fields' texts.

using namespace vimo;
using cases::StateOf;

namespace {

DesignReport Report(const DesignState &s, int type, int order, DesignChoices c = {}) {
  return AnalyseDesign(s, type, order, c);
}

QStringList Lines(const TipLines &lines) {
  QStringList out;
  for (const auto &l : lines)
    out << QString::fromStdString(l);
  return out;
}

// The yield of a design that has one; the test fails where it has none.
BuildYield YieldOf(const DesignReport &r, int builds = kYieldBuilds) {
  Result<BuildYield> y = EstimateYield(r, builds);
  if (!y) {
    QTest::qFail(("no yield: " + ReasonText(y.reason())).c_str(), __FILE__, __LINE__);
    return {};
  }
  return std::move(*y);
}

// A yield result as EstimateYield would give it, with chosen shares: of
// each stage's builds that oscillate, of the builds whose corner misses
// among those without an oscillating stage, and of the builds with one
// (at least the largest stage's).
BuildYield Yield(std::array<double, kStageCount> oscillating, double cornerMissWhereStable,
                 double oscillatingBuilds = 0) {
  BuildYield y;
  y.builds = kYieldBuilds;
  for (std::size_t s = 0; s < y.stages.size(); ++s) {
    y.stages[s].applicable = true;
    y.stages[s].oscillating = oscillating[s];
    oscillatingBuilds = std::max(oscillatingBuilds, oscillating[s]);
  }
  y.oscillatingBuilds = oscillatingBuilds;
  y.cornerMissWhereStable = cornerMissWhereStable;
  y.cornerMiss = oscillatingBuilds + (1 - oscillatingBuilds) * cornerMissWhereStable;
  return y;
}

// The noise lines of the filter as built, from AnalyseNoise of the standard
// stages as the cases build them (not the report's), four digits.
QStringList NoiseLinesOf(const DesignState &s, int type, int order, const DesignChoices &c) {
  const auto stages = cases::StandardStages(s, type, order, c.series);
  const NoiseFigures n = AnalyseNoise(stages, c.opAmp, s.Freq);
  if (!n.applicable)
    return {};
  const auto digits = [](const Figure &v) {
    return QString::fromStdString(FormatSignificant(v.value(), 4, "."));
  };
  QStringList out;
  for (const auto &[band, top] : {std::pair{&n.to10F, "10·F"}, {&n.to100F, "100·F"}})
    out << QString::fromUtf8("Output noise 1 Hz to %1 %2 µV rms, most from %3 (%4 µV rms)")
               .arg(QString::fromUtf8(top), digits(band->totalUv),
                    QString::fromStdString(NoiseContributorText(band->largest)),
                    digits(band->largestUv));
  return out;
}

} // namespace

Q_DECLARE_METATYPE(DesignState)
Q_DECLARE_METATYPE(Series)
Q_DECLARE_METATYPE(DesignChoices)

class TestDesignTips : public QObject {
  Q_OBJECT

private slots:
  void stageLines_data();
  void stageLines();
  void oscillatingStage_data();
  void oscillatingStage();
  void capacitorInTheSeries_data();
  void capacitorInTheSeries();
  void filterLines_data();
  void filterLines();
  void noiseLines_data();
  void noiseLines();
  void oneLineWithoutADesign_data();
  void oneLineWithoutADesign();
  void neverANonFiniteNumber();
  void yieldOnlyWhereALineNeedsIt();
  void tighterSharesMatchOwnBuilds_data();
  void tighterSharesMatchOwnBuilds();
  void handMatchingAsWritten_data();
  void handMatchingAsWritten();
  void noShareReadsZeroWhereACornerOscillates();
  void someBuildsCanWhereNoneWereDrawn();
  void stagesAtRisk_data();
  void stagesAtRisk();
  void stagesAtRiskAgreeWithTheReport();
  void opAmpStageLines_data();
  void opAmpStageLines();
  void opAmpFilterLines();
  void opAmpThatMakesAStageOscillate();
  void loadedCascadeOscillationTexts_data();
  void loadedCascadeOscillationTexts();
};

namespace {

// A Butterworth 2-pole at 10 kHz, 1 nF, in E96 at the start tolerances.
// 11.254, 22.508, 67.524 kΩ round to E96 11.3, 22.6, 68.1: the ratio stays
// 2, so Q moves by less than 0.005 % and only f0 moves, by
// √(11.254·22.508 / (11.3·22.6)) − 1 = −0.41 %. The rows below state only
// the lines they change in these, by position, and those they add after
// them.
const QStringList kButterworthE96 = {
    "Stage 1: f0 = 10 kHz, Q = 0.7071",
    "E96: R1 = 11.3 kΩ, R2 = 22.6 kΩ, Rfb = 68.1 kΩ",
    "With these: f0 = 9.959 kHz (-0.41 %), Q = 0.7071 (0 %)",
    "Q from 0.6309 to 0.8031 at ±1 % resistors, ±5 % capacitors",
    "Op-amp GBW at least 1.41 MHz",
    "C = 1 nF is in E6",
};
using Changed = QMap<int, QString>;

} // namespace

void TestDesignTips::stageLines_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("stage");
  QTest::addColumn<DesignChoices>("choices");
  QTest::addColumn<QString>("separator");
  QTest::addColumn<Changed>("changed");
  QTest::addColumn<QStringList>("added");

  QTest::newRow("Butterworth 2-pole in E96: Q kept, f0 off by the rounding")
      << StateOf(10, 1, 1, 1) << int(Butterworth) << 0 << DesignChoices{} << "." << Changed{}
      << QStringList{};
  QTest::newRow("comma separator in every number and tolerance")
      << StateOf(10, 1, 1, 1) << int(Butterworth) << 0 << DesignChoices{Series::E96, 0.001, 0.02}
      << ","
      << Changed{{0, "Stage 1: f0 = 10 kHz, Q = 0,7071"},
                 {1, "E96: R1 = 11,3 kΩ, R2 = 22,6 kΩ, Rfb = 68,1 kΩ"},
                 {2, "With these: f0 = 9,959 kHz (-0,41 %), Q = 0,7071 (0 %)"},
                 {3, "Q from 0,6785 to 0,738 at ±0,1 % resistors, ±2 % capacitors"},
                 {4, "Op-amp GBW at least 1,41 MHz"}}
      << QStringList{};
  // Exact keeps the sized values: nothing is off.
  QTest::newRow("Exact series: achieved equals ideal")
      << StateOf(10, 1, 1, 1) << int(Butterworth) << 0 << DesignChoices{Series::Exact, 0.01, 0.05}
      << "."
      << Changed{{1, "Exact: R1 = 11.25 kΩ, R2 = 22.51 kΩ, Rfb = 67.52 kΩ"},
                 {2, "With these: f0 = 10 kHz (0 %), Q = 0.7071 (0 %)"}}
      << QStringList{};
  // 1 µF at 10 kHz sizes R1 = 11.254 Ω, R2 = 22.508 Ω, Rfb = 67.524 Ω.
  QTest::newRow("a large capacitor: every resistor below the practical range")
      << StateOf(10, 1000, 1, 1) << int(Butterworth) << 0 << DesignChoices{} << "."
      << Changed{{1, "E96: R1 = 0.0113 kΩ, R2 = 0.0226 kΩ, Rfb = 0.0681 kΩ"},
                 {5, "C = 1000 nF is in E6"}}
      << QStringList{
             "R1 = 0.0113 kΩ is below 1 kΩ: loads the op-amp output and the source; try another "
             "capacitor",
             "R2 = 0.0226 kΩ is below 1 kΩ: loads the op-amp output and the source; try another "
             "capacitor",
             "Rfb = 0.0681 kΩ is below 1 kΩ: loads the op-amp output and the source; try another "
             "capacitor"};
  // 10 pF at 10 kHz: 1.1254, 2.2508 and 6.7524 MΩ.
  QTest::newRow("a small capacitor: resistors above the practical range")
      << StateOf(10, 0.01, 1, 1) << int(Butterworth) << 0 << DesignChoices{} << "."
      << Changed{{1, "E96: R1 = 1130 kΩ, R2 = 2260 kΩ, Rfb = 6810 kΩ"}, {5, "C = 0.01 nF is in E6"}}
      << QStringList{"R1 = 1130 kΩ is above 1 MΩ: noise, bias-current offset, leakage and stray "
                     "capacitance rival it; try another capacitor",
                     "R2 = 2260 kΩ is above 1 MΩ: noise, bias-current offset, leakage and stray "
                     "capacitance rival it; try another capacitor",
                     "Rfb = 6810 kΩ is above 1 MΩ: noise, bias-current offset, leakage and stray "
                     "capacitance rival it; try another capacitor"};
}

void TestDesignTips::stageLines() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, stage);
  QFETCH(DesignChoices, choices);
  QFETCH(QString, separator);
  QFETCH(Changed, changed);
  QFETCH(QStringList, added);
  QStringList lines = kButterworthE96;
  for (auto it = changed.cbegin(); it != changed.cend(); ++it)
    lines[it.key()] = it.value();
  lines += added;
  const DesignReport r = Report(state, type, Pole2, choices);
  QVERIFY(!StageTipsNeedYield(r, stage));
  QCOMPARE(Lines(StageTipLines(r, stage, nullptr, separator.toStdString())), lines);
  // Without a stage at risk the convenience form adds nothing.
  QCOMPARE(Lines(StageTips(r, stage, separator.toStdString())), lines);
}

void TestDesignTips::oscillatingStage_data() {
  QTest::addColumn<int>("stage");
  QTest::addColumn<DesignChoices>("choices");
  QTest::addColumn<double>("share");
  QTest::addColumn<QList<double>>("tighterShares"); // resistors, capacitors a step tighter
  QTest::addColumn<QString>("separator");
  QTest::addColumn<QStringList>("lines");

  // Chebyshev 3 dB 6-pole, 10 kHz, 1 nF. The third stage (Q ≈ 12.8) keeps
  // its damping only while (C1/C2)·(Rf/Rg) < 1 + R2/R1 = 211.3/210 with
  // its E96 values; with R1 high and R2 low by 1 % that leaves a budget of
  // (1.3/210)·(0.99/1.01) = 0.6068 %, shared by the two pairs:
  // √(1.006068) − 1 = 0.3029 % each. The feedback pair as bought (±1 %,
  // 2.02 %) and the capacitors (±5 %, 10.5 %) each exceed it alone. The
  // limits are written rounded down to three digits.
  QTest::newRow("third stage: the budget, the share, the advice and the tighter parts")
      << 2 << DesignChoices{} << 0.4412 << QList<double>{0.44, 0.372} << "."
      << QStringList{
             "Stage 3: f0 = 9.595 kHz, Q = 12.79",
             "E96: R1 = 210 kΩ, R2 = 1.3 kΩ, Rfb = 422 kΩ",
             "With these: f0 = 9.632 kHz (+0.39 %), Q = 12.71 (-0.61 %)",
             "Q from 0.6215 upward without bound at ±1 % resistors, ±5 % capacitors",
             "Op-amp GBW at least 24.5 MHz",
             "C = 1 nF is in E6",
             "This stage can oscillate: within these tolerances some builds lose all "
             "damping.",
             "It keeps its damping only while the product of the ratios C1/C2 and Rf/Rg "
             "stays under 1 + 0.606 %, with R1 and R2 at ±1 %.",
             "44.1 % of builds oscillate at ±1 % resistors, ±5 % capacitors (100 000 builds, "
             "every part uniform within its tolerance).",
             "Every build stays stable at: none of the tolerances on offer.",
             "Matched by hand every build stays stable: the ratios C1/C2 and Rf/Rg each "
             "within 1 ± 0.302 %.",
             "Or trim Rf on each build: a lower Rf gives it more damping.",
             "With ±0.5 % resistors instead, 44 % of builds oscillate.",
             "With ±2 % capacitors instead, 37.2 % of builds oscillate."};
  // Budget (6.49/76.8)·(0.99/1.01) = 8.283 %. Capacitors matched alone
  // with the feedback pair as bought: 1.08283/1.0202 − 1 = 6.139 %. Each
  // pair alike, √1.08283 − 1 = 4.059 %, is looser than the ±1 % feedback
  // pair as bought already keeps its ratio (2.02 %): not given. Stable where (1 + 2rt/(1 − rt))·
  // (1 + 2ct/(1 − ct)) < 1 + budget(rt): up to 2 % resistors with 1 %
  // capacitors (1.0618 < 1.0812) and 1 % with 2 %, not 2 % with 2 %
  // (1.0833).
  QTest::newRow("second stage, a share too small to round to a tenth")
      << 1 << DesignChoices{} << 0.0004 << QList<double>{0.0003, 0} << ","
      << QStringList{"Stage 2: f0 = 7,094 kHz, Q = 3,458",
                     "E96: R1 = 76,8 kΩ, R2 = 6,49 kΩ, Rfb = 169 kΩ",
                     "With these: f0 = 7,129 kHz (+0,5 %), Q = 3,44 (-0,51 %)",
                     "Q from 1,397 upward without bound at ±1 % resistors, ±5 % capacitors",
                     "Op-amp GBW at least 4,9 MHz",
                     "C = 1 nF is in E6",
                     "This stage can oscillate: within these tolerances some builds lose all "
                     "damping.",
                     "It keeps its damping only while the product of the ratios C1/C2 and Rf/Rg "
                     "stays under 1 + 8,28 %, with R1 and R2 at ±1 %.",
                     "under 0,1 % of builds oscillate at ±1 % resistors, ±5 % capacitors (100 000 "
                     "builds, every part uniform within its tolerance).",
                     "Every build stays stable at: 0,1 %/1 %; 0,5 %/1 %; 1 %/1 %; 2 %/1 %; "
                     "0,1 %/2 %; 0,5 %/2 %; 1 %/2 % (resistors/capacitors).",
                     "Matched by hand every build stays stable: the ratio C1/C2 within 1 ± 6,13 % "
                     "with Rf and Rg as bought.",
                     "Or trim Rf on each build: a lower Rf gives it more damping.",
                     "With ±0,5 % resistors instead, under 0,1 % of builds oscillate.",
                     "With ±2 % capacitors instead, 0 % of builds oscillate."};
  // The tightest parts on offer: budget (1.3/210)·(0.999/1.001) =
  // 0.6178 %, less than ±1 % capacitors take alone (2.02 %), so no pair
  // of the menu keeps every build stable. Matched to each other the
  // capacitors may differ by 1.006178/1.002002 − 1 = 0.4168 % with the
  // ±0.1 % feedback pair as bought. Both pairs alike would be 0.3084 %,
  // looser than the ±0.1 % feedback pair as bought keeps its ratio
  // (0.2002 %): no advice, and not given. Nothing tighter to try.
  QTest::newRow("third stage at the tightest tolerances: the capacitors to match")
      << 2 << DesignChoices{Series::E96, 0.001, 0.01} << 0.2391 << QList<double>{} << "."
      << QStringList{
             "Stage 3: f0 = 9.595 kHz, Q = 12.79",
             "E96: R1 = 210 kΩ, R2 = 1.3 kΩ, Rfb = 422 kΩ",
             "With these: f0 = 9.632 kHz (+0.39 %), Q = 12.71 (-0.61 %)",
             "Q from 2.785 upward without bound at ±0.1 % resistors, ±1 % capacitors",
             "Op-amp GBW at least 24.5 MHz",
             "C = 1 nF is in E6",
             "This stage can oscillate: within these tolerances some builds lose all "
             "damping.",
             "It keeps its damping only while the product of the ratios C1/C2 and Rf/Rg "
             "stays under 1 + 0.617 %, with R1 and R2 at ±0.1 %.",
             "23.9 % of builds oscillate at ±0.1 % resistors, ±1 % capacitors (100 000 builds, "
             "every part uniform within its tolerance).",
             "Every build stays stable at: none of the tolerances on offer.",
             "Matched by hand every build stays stable: the ratio C1/C2 within 1 ± 0.416 % "
             "with Rf and Rg as bought.",
             "Or trim Rf on each build: a lower Rf gives it more damping."};
}

void TestDesignTips::oscillatingStage() {
  QFETCH(int, stage);
  QFETCH(DesignChoices, choices);
  QFETCH(double, share);
  QFETCH(QList<double>, tighterShares);
  QFETCH(QString, separator);
  QFETCH(QStringList, lines);
  const DesignReport r = Report(StateOf(10, 1, 1, 1), Cheb3, Pole6, choices);
  QVERIFY(StageTipsNeedYield(r, stage));
  const auto i = static_cast<std::size_t>(stage);
  std::array<double, kStageCount> shares{};
  shares[i] = share;
  const BuildYield y = Yield(shares, 0);
  std::array<BuildYield, 2> tighter;
  TighterYields given;
  if (!tighterShares.isEmpty()) {
    for (std::size_t k = 0; k < 2; ++k) {
      shares[i] = tighterShares[static_cast<qsizetype>(k)];
      tighter[k] = Yield(shares, 0);
    }
    given = {&tighter[0], &tighter[1]};
  }
  const std::string sep = separator.toStdString();
  QCOMPARE(Lines(StageTipLines(r, stage, &y, sep, given)), lines);
  // Without the tighter yields their lines are left out, and only those.
  QStringList untightened = lines;
  untightened.removeIf([](const QString &l) { return l.startsWith("With ±"); });
  QCOMPARE(Lines(StageTipLines(r, stage, &y, sep)), untightened);
  // Without a yield the share line goes too, and nothing else.
  QStringList unshared = untightened;
  unshared.removeIf([](const QString &l) { return l.contains(" of builds oscillate at "); });
  QCOMPARE(unshared.size(), untightened.size() - 1);
  QCOMPARE(Lines(StageTipLines(r, stage, nullptr, sep)), unshared);
}

void TestDesignTips::capacitorInTheSeries_data() {
  QTest::addColumn<double>("cap");
  QTest::addColumn<Series>("series");
  QTest::addColumn<QString>("separator");
  QTest::addColumn<QString>("line");
  QTest::newRow("E6 lacks 1.2 nF") << 1.2 << Series::E6 << "."
                                   << "C = 1.2 nF is not in E6: the nearest are 1 nF and 1.5 nF";
  QTest::newRow("E12 has it") << 1.2 << Series::E12 << "."
                              << "C = 1.2 nF is in E12";
  QTest::newRow("E3 steps over 3.3 nF")
      << 3.3 << Series::E3 << "."
      << "C = 3.3 nF is not in E3: the nearest are 2.2 nF and 4.7 nF";
  QTest::newRow("across a decade, with a comma")
      << 0.0082 << Series::E6 << ","
      << "C = 0,0082 nF is not in E6: the nearest are 0,0068 nF and 0,01 nF";
  QTest::newRow("E24 between 2.4 and 2.7")
      << 2.5 << Series::E24 << "."
      << "C = 2.5 nF is not in E24: the nearest are 2.4 nF and 2.7 nF";
  // Four digits would write it as 1 nF, a member.
  QTest::newRow("written in full, a hair off a member")
      << 1.0000001 << Series::E6 << "."
      << "C = 1.0000001 nF is not in E6: the nearest are 1 nF and 1.5 nF";
  // Past 1.5E308 no E6 member is a double: only the one below is near.
  QTest::newRow("at the top of the double range")
      << 1.7e308 << Series::E6 << "."
      << "C = 1.7E308 nF is not in E6: the nearest is 1.5E308 nF";
}

// The stage's line on its capacitor, among its other lines, names the
// capacitor series chosen in the menu.
void TestDesignTips::capacitorInTheSeries() {
  QFETCH(double, cap);
  QFETCH(Series, series);
  QFETCH(QString, separator);
  QFETCH(QString, line);
  DesignChoices choices;
  choices.capacitorSeries = series;
  const DesignReport r = Report(StateOf(10, 1, cap, 1), Butterworth, Pole4, choices);
  QCOMPARE(r.stages[1].status, StageStatus::Sized);
  const QStringList lines = Lines(StageTipLines(r, 1, nullptr, separator.toStdString()));
  QCOMPARE(lines.filter(QRegularExpression("^C = ")), QStringList{line});
  // The stage beside it keeps its own capacitor's line.
  QVERIFY(Lines(StageTipLines(r, 0, nullptr, separator.toStdString()))
              .contains(
                  QString("C = 1 nF is in %1").arg(QString::fromUtf8(SeriesName(series).data()))));
}

void TestDesignTips::filterLines_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<double>("oscillating"); // builds with a stage that oscillates
  QTest::addColumn<double>("cornerMiss");  // among the others
  QTest::addColumn<QStringList>("lines");

  // A Butterworth 2-pole is 3 dB down exactly at its f0, it has no peak,
  // and its group delay at DC is the damping term R2·C = 22.6 kΩ · 1 nF.
  // A step tighter: ±0.5 % resistors, ±2 % capacitors.
  QTest::newRow("Butterworth 2-pole: corner at f0, no peak, delay R2·C")
      << int(Butterworth) << int(Pole2) << 0.0 << 0.336
      << QStringList{"Filter: DC gain 2 (6.021 dB)",
                     "Corner with E96 parts 9.959 kHz (-0.41 % from 10 kHz)",
                     "Peak 0 dB above DC",
                     "Group delay at DC 22.6 µs",
                     "Figures for an ideal op-amp: unlimited gain-bandwidth and gain, no output "
                     "resistance",
                     "Corner more than 5 % off in 33.6 % of builds at ±1 % resistors, ±5 % "
                     "capacitors (100 000 builds, every part uniform within its tolerance)",
                     "With ±0.5 % resistors instead, the corner is more than 5 % off in 30.1 % of "
                     "builds.",
                     "With ±2 % capacitors instead, the corner is more than 5 % off in 20.2 % of "
                     "builds."};
  // Three stages: 2³ = 8, 18.06 dB; the 3 dB ripple shows as the peak.
  // 45.3 % of the builds have a stage that oscillates: they have no corner to
  // miss, and the share of misses is of the others.
  QTest::newRow("Chebyshev 3 dB 6-pole: three gains of 2 and the ripple")
      << int(Cheb3) << int(Pole6) << 0.453 << 0.807
      << QStringList{"Filter: DC gain 8 (18.06 dB)",
                     "Corner with E96 parts 10.04 kHz (+0.38 % from 10 kHz)",
                     "Peak 2.97 dB above DC",
                     "Group delay at DC 60.09 µs",
                     "Figures for an ideal op-amp: unlimited gain-bandwidth and gain, no output "
                     "resistance",
                     "A stage oscillates in 45.3 % of builds at ±1 % resistors, ±5 % capacitors "
                     "(100 000 builds, every part uniform within its tolerance): they have no "
                     "corner",
                     "Corner more than 5 % off in 80.7 % of the builds without an oscillating "
                     "stage",
                     "With ±0.5 % resistors instead, a stage oscillates in 40 % of builds and the "
                     "corner is more than 5 % off in 30.1 % of the others.",
                     "With ±2 % capacitors instead, a stage oscillates in 40 % of builds and the "
                     "corner is more than 5 % off in 20.2 % of the others."};
}

void TestDesignTips::filterLines() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(double, oscillating);
  QFETCH(double, cornerMiss);
  QFETCH(QStringList, lines);
  const DesignReport r = Report(StateOf(10, 1, 1, 1), type, order);
  const BuildYield y = Yield({}, cornerMiss, oscillating);
  const double tighterOscillating = oscillating > 0 ? 0.4 : 0;
  const BuildYield resistors = Yield({}, 0.301, tighterOscillating),
                   capacitors = Yield({}, 0.202, tighterOscillating);
  // The output noise follows the group delay (noiseLines checks its figures).
  const QStringList noise = NoiseLinesOf(StateOf(10, 1, 1, 1), type, order, {});
  QCOMPARE(noise.size(), 2);
  for (qsizetype k = 0; k < noise.size(); ++k)
    lines.insert(4 + k, noise[k]);
  QCOMPARE(Lines(FilterTipLines(r, &y, ".", {&resistors, &capacitors})), lines);
  QCOMPARE(Lines(FilterTipLines(r, &y, ".")), lines.mid(0, lines.size() - 2));
  const qsizetype yieldLines = oscillating > 0 ? 2 : 1;
  QCOMPARE(Lines(FilterTipLines(r, nullptr, ".")), lines.mid(0, lines.size() - 2 - yieldLines));
}

void TestDesignTips::noiseLines_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignChoices>("choices");
  QTest::addColumn<QString>("largest"); // what names the largest part to 100·F; empty for no lines

  DesignChoices quiet;
  DesignChoices noisy;
  noisy.opAmp = {10.0, 100.0, 50.0};
  noisy.opAmp.voltageNoiseNv = 10.0;
  noisy.opAmp.currentNoisePa = 1.0;
  DesignChoices loud = noisy;
  loud.opAmp.voltageNoiseNv = 1000.0;
  DesignChoices wrong;
  wrong.opAmp.voltageNoiseNv = -1.0;
  // With its resistors alone the last stage's R1 gives the most at 1 nF.
  QTest::newRow("Butterworth 2-pole, 1 nF, resistors alone")
      << StateOf(10, 1, 1, 1) << int(Butterworth) << int(Pole2) << quiet << "of stage 1";
  QTest::newRow("Chebyshev 3 dB 6-pole, 10 nF, 10 nV/√Hz and 1 pA/√Hz")
      << StateOf(10, 10, 10, 10) << int(Cheb3) << int(Pole6) << noisy << "of stage";
  // An op-amp far noisier than its resistors: its voltage noise is the most.
  QTest::newRow("Bessel 4-pole, 1 nF, 1 µV/√Hz")
      << StateOf(10, 1, 1, 1) << int(Bessel) << int(Pole4) << loud << "op-amp voltage noise";
  QTest::newRow("a negative noise gives no noise lines")
      << StateOf(10, 1, 1, 1) << int(Bessel) << int(Pole4) << wrong << "";
}

// The tooltip's and the details' noise lines carry AnalyseNoise's figures of
// the design as built, and name the largest source as NoiseContributorText does.
void TestDesignTips::noiseLines() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignChoices, choices);
  QFETCH(QString, largest);
  const DesignReport r = Report(state, type, order, choices);
  const QStringList expected = NoiseLinesOf(state, type, order, choices);
  QCOMPARE(expected.isEmpty(), largest.isEmpty());
  QCOMPARE(DesignNoise(r).applicable, !largest.isEmpty());
  const QStringList tips = Lines(FilterTipLines(r, nullptr, "."));
  QCOMPARE(tips.filter(QRegularExpression("^Output noise")), expected);
  if (!expected.isEmpty())
    QVERIFY2(expected.last().contains(largest), qPrintable(expected.last()));
  const auto details = DesignDetails(r, state, ".", 64);
  QVERIFY(!details.empty());
  QCOMPARE(Lines(details[0]).filter(QRegularExpression("^Output noise")), expected);
  // The window's separator reaches the figures too.
  for (const QString &line : Lines(FilterTipLines(r, nullptr, ",")).filter("Output noise"))
    QVERIFY2(!line.contains('.') && line.contains(','), qPrintable(line));
}

void TestDesignTips::oneLineWithoutADesign_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<int>("stage");
  QTest::addColumn<QString>("stageLine");
  QTest::addColumn<QString>("filterLine");

  QTest::newRow("1-pole: the only stage is first order")
      << StateOf(10, 1, 1, 1) << int(Bessel) << int(Pole1) << 0
      << "Stage 1 is first order: there is nothing to size."
      << "No stage is sized: a first-order filter has nothing to compute.";
  QTest::newRow("a stage the order does not use")
      << StateOf(10, 1, 1, 1) << int(Bessel) << int(Pole2) << 2
      << "Stage 3 is not part of this filter."
      << "";
  QTest::newRow("zero frequency: the design failed")
      << StateOf(0, 1, 1, 1) << int(Cheb1) << int(Pole4) << 1
      << "No design: The corner frequency or the capacitor of a stage is zero."
      << "No design: The corner frequency or the capacitor of a stage is zero.";
  QTest::newRow("resistors too large for a double")
      << StateOf(1e-300, 1e-300, 1, 1) << int(Bessel) << int(Pole2) << 0
      << "No design: A resistor would be too large to compute."
      << "No design: A resistor would be too large to compute.";
  QTest::newRow("a negative capacitor sizes negative resistors")
      << StateOf(10, 1, -1, 1) << int(Butterworth) << int(Pole4) << 1
      << "Stage 2 cannot be built: a part comes out zero, negative or too large."
      << "No filter: Stage 2 cannot be built, a part comes out zero, negative or too large.";
}

void TestDesignTips::oneLineWithoutADesign() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(int, stage);
  QFETCH(QString, stageLine);
  QFETCH(QString, filterLine);
  const DesignReport r = Report(state, type, order);
  QCOMPARE(Lines(StageTips(r, stage, ".")), QStringList{stageLine});
  if (!filterLine.isEmpty())
    QCOMPARE(Lines(FilterTips(r, ".")), QStringList{filterLine});
}

void TestDesignTips::neverANonFiniteNumber() {
  // Every value the entry accepts, in every filter: each line is a number
  // or words, never the writer's NAN or INF.
  const double values[] = {1e-300, 1e-12, 1, 47, 1e12, 1e300, -1, 0};
  int checked = 0;
  for (double freq : values)
    for (double cap : values)
      for (int type = 0; type < kFilterTypeCount; ++type)
        for (int order = 0; order < kOrderCount; ++order) {
          const DesignReport r = Report(StateOf(freq, cap, cap, cap), type, order);
          const BuildYield y = Yield({0.5, 0.5, 0.5}, 0.5);
          TipLines all = FilterTipLines(r, &y, ".");
          for (int s = 0; s < kStageCount; ++s)
            for (auto &l : StageTipLines(r, s, &y, "."))
              all.push_back(l);
          for (const auto &line : all) {
            const QString l = QString::fromStdString(line);
            QVERIFY2(!l.isEmpty() && !l.contains(QLatin1String("NAN")) &&
                         !l.contains(QLatin1String("INF")) && !l.contains(QLatin1String("nan")) &&
                         !l.contains(QLatin1String("inf")),
                     qPrintable(QStringLiteral("F=%1 C=%2: %3").arg(freq).arg(cap).arg(l)));
            ++checked;
          }
        }
  QVERIFY(checked > 1000);
}

void TestDesignTips::yieldOnlyWhereALineNeedsIt() {
  const DesignReport cheb = Report(StateOf(10, 1, 1, 1), Cheb3, Pole6);
  QCOMPARE((std::array{StageTipsNeedYield(cheb, 0), StageTipsNeedYield(cheb, 1),
                       StageTipsNeedYield(cheb, 2)}),
           (std::array{false, true, true}));
  // The shares the convenience form shows are the estimates', of this
  // design and of the same design a step tighter on either menu.
  const BuildYield y = YieldOf(cheb);
  const BuildYield resistors =
      YieldOf(Report(StateOf(10, 1, 1, 1), Cheb3, Pole6, {Series::E96, 0.005, 0.05}));
  const BuildYield capacitors =
      YieldOf(Report(StateOf(10, 1, 1, 1), Cheb3, Pole6, {Series::E96, 0.01, 0.02}));
  QCOMPARE(Lines(StageTips(cheb, 2, ".")),
           Lines(StageTipLines(cheb, 2, &y, ".", {&resistors, &capacitors})));
  QCOMPARE(Lines(FilterTips(cheb, ".")),
           Lines(FilterTipLines(cheb, &y, ".", {&resistors, &capacitors})));
  QVERIFY(y.stages[2].oscillating > 0.05);
  // A filter whose every build makes its corner has nothing to tighten.
  const DesignReport exact =
      Report(StateOf(10, 1, 1, 1), Butterworth, Pole2, {Series::Exact, 0.001, 0.01});
  const BuildYield none = YieldOf(exact);
  QCOMPARE(none.cornerMiss, Figure(0.0));
  QCOMPARE(Lines(FilterTips(exact, ".")), Lines(FilterTipLines(exact, &none, ".")));
}

// Whether the shares of the "With … instead" lines are those of the
// design a step tighter: read off the tooltip and set against the test's
// own builds of it, drawn by another generator and judged by the node
// equations, within four standard errors of both runs and the line's
// rounding. Stage rows count oscillating builds; the filter row counts
// builds whose corner is more than 5 % from F.
void TestDesignTips::tighterSharesMatchOwnBuilds_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<int>("stage"); // -1: the filter
  QTest::newRow("Chebyshev 3 dB 6-pole, third stage") << int(Cheb3) << int(Pole6) << 2;
  QTest::newRow("Chebyshev 3 dB 6-pole, second stage") << int(Cheb3) << int(Pole6) << 1;
  QTest::newRow("Butterworth 6-pole, the corner") << int(Butterworth) << int(Pole6) << -1;
}

void TestDesignTips::tighterSharesMatchOwnBuilds() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(int, stage);
  const DesignReport r = Report(StateOf(10, 1, 1, 1), type, order);
  const QStringList lines = Lines(stage < 0 ? FilterTips(r, ".") : StageTips(r, stage, "."));
  const QRegularExpression with("^With ±([0-9.]+) % (resistors|capacitors) instead, .*?(under )?"
                                "([0-9.]+) % of builds");
  std::mt19937_64 g(4242u + static_cast<unsigned>(stage + 1));
  auto draw = [&g](double nominal, double t) {
    return nominal * (1 + t * std::uniform_real_distribution<double>(-1, 1)(g));
  };
  QStringList parts;
  for (const QString &line : lines) {
    const auto m = with.match(line);
    if (!m.hasMatch())
      continue;
    const double tolerance = m.captured(1).toDouble() / 100;
    const bool resistors = m.captured(2) == "resistors";
    parts << m.captured(2);
    const double rt = resistors ? tolerance : r.choices.resistorTolerance;
    const double ct = resistors ? r.choices.capacitorTolerance : tolerance;
    // The interval the written share stands for.
    const double shown = m.captured(4).toDouble() / 100;
    const double low = m.captured(3).isEmpty() ? shown - 0.0005 : 0;
    const double high = m.captured(3).isEmpty() ? shown + 0.0005 : shown;

    auto build = [&](const StageParts &p) {
      return StageParts{draw(p.R1, rt), draw(p.R2, rt), draw(p.C1, ct),
                        draw(p.C2, ct), draw(p.Rf, rt), draw(p.Rg, rt)};
    };
    int n = 0, hits = 0;
    if (stage >= 0) {
      n = 20000;
      for (int b = 0; b < n; ++b)
        hits += !nodal::PolesInLeftHalfPlane(build(r.stages[std::size_t(stage)].standard));
    } else {
      // Above 1.05·F when the gain reaches half the DC power anywhere
      // above that, below 0.95·F when it stays under it from there up.
      n = 3000;
      for (int b = 0; b < n; ++b) {
        std::array<StageParts, 3> parts3;
        for (std::size_t s = 0; s < 3; ++s)
          parts3[s] = build(r.stages[s].standard);
        const double dc = std::abs(nodal::CascadeAtKHz(parts3, 0));
        auto reaches = [&](double from, double to) {
          for (double f = from; f <= to; f *= 1.001)
            if (std::abs(nodal::CascadeAtKHz(parts3, f)) >= dc / std::sqrt(2.0))
              return true;
          return false;
        };
        hits += reaches(10.5, 40.0) || !reaches(9.5, 10.5);
      }
    }
    const double p = double(hits) / n;
    const double slack = 4 * std::sqrt(p * (1 - p) * (1.0 / n + 1.0 / kYieldBuilds)) + 1e-9;
    QVERIFY2(p > low - slack && p < high + slack,
             qPrintable(QString("%1: own builds %2").arg(line).arg(p)));
  }
  QCOMPARE(parts, (QStringList{"resistors", "capacitors"}));
}

// The matchings by hand as the tooltip writes them, read back and kept
// by the test's own builds: parts bought uniform within their tolerances
// and paired until the matched pair's ratio is within 1 ± the figure
// written, judged by the node equations; and the worst such build, every
// part at the end of its band that takes damping and the ratio at the
// edge written. Where a difference against the nominal C could be read
// instead, builds matched that way do oscillate: the words say which.
void TestDesignTips::handMatchingAsWritten_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("stage");
  QTest::addColumn<DesignChoices>("choices");
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("differenceOscillates");
  QTest::newRow("Chebyshev 3 dB 6-Pole 0.298 kHz, 33 nF, E48, 0.1 %/10 %, stage 2")
      << StateOf(0.298, 33, 33, 33) << int(Cheb3) << 1 << DesignChoices{Series::E48, 0.001, 0.10}
      << "Matched by hand every build stays stable: the ratio C1/C2 within 1 ± 8.01 % with Rf "
         "and Rg as bought."
      << true;
  QTest::newRow("Chebyshev 3 dB 6-Pole 10 kHz, 1 nF, stage 3: both pairs")
      << StateOf(10, 1, 1, 1) << int(Cheb3) << 2 << DesignChoices{}
      << "Matched by hand every build stays stable: the ratios C1/C2 and Rf/Rg each within "
         "1 ± 0.302 %."
      << false;
  // Both pairs alike would be 10.9 %, which ±5 % resistors keep unmatched.
  QTest::newRow("Butterworth 6-Pole 24.7 kHz, 0.33 nF, E24, 5 %/10 %, stage 3")
      << StateOf(24.7, 0.33, 0.33, 0.33) << int(Butterworth) << 2
      << DesignChoices{Series::E24, 0.05, 0.10}
      << "Matched by hand every build stays stable: the ratio C1/C2 within 1 ± 11.4 % with Rf "
         "and Rg as bought, or the ratio Rf/Rg within 1 ± 0.799 % with C1 and C2 as bought."
      << false;
  QTest::newRow("Chebyshev 0.5 dB 6-Pole 10 kHz, 1 nF, 1 %/1 %, stage 3: all three")
      << StateOf(10, 1, 1, 1) << int(Cheb05) << 2 << DesignChoices{Series::E96, 0.01, 0.01}
      << QString() << false;
}

void TestDesignTips::handMatchingAsWritten() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, stage);
  QFETCH(DesignChoices, choices);
  QFETCH(QString, line);
  QFETCH(bool, differenceOscillates);
  const DesignReport r = Report(state, type, Pole6, choices);
  const QStringList matched =
      Lines(StageTips(r, stage, ".")).filter(QRegularExpression("^Matched by hand "));
  QCOMPARE(matched.size(), 1);
  if (!line.isEmpty())
    QCOMPARE(matched[0], line);
  const StageParts p = r.stages[static_cast<std::size_t>(stage)].standard;
  const double rt = choices.resistorTolerance, ct = choices.capacitorTolerance;

  const QRegularExpression way("(the ratio C1/C2|the ratio Rf/Rg|the ratios C1/C2 and Rf/Rg "
                               "each) within 1 ± ([0-9.]+) %( with Rf and Rg as bought| with C1 "
                               "and C2 as bought|)(, or |\\.$)");
  std::mt19937_64 g(977u + static_cast<unsigned>(stage));
  auto draw = [&g](double nominal, double t) {
    return nominal * (1 + t * std::uniform_real_distribution<double>(-1, 1)(g));
  };
  int ways = 0;
  for (auto it = way.globalMatch(matched[0]); it.hasNext(); ++ways) {
    const auto m = it.next();
    const double x = m.captured(2).toDouble() / 100;
    const bool caps = !m.captured(1).contains("Rf/Rg") || m.captured(1).contains("each");
    const bool feedback = m.captured(1).contains("Rf/Rg");
    QCOMPARE(m.captured(3).isEmpty(), caps && feedback);
    auto within = [x](double a, double b) { return std::abs(a / b - 1) <= x; };
    int oscillating = 0;
    for (int b = 0; b < 20000; ++b) {
      StageParts q{draw(p.R1, rt), draw(p.R2, rt), draw(p.C1, ct),
                   draw(p.C2, ct), draw(p.Rf, rt), draw(p.Rg, rt)};
      while (caps && !within(q.C1, q.C2)) {
        q.C1 = draw(p.C1, ct);
        q.C2 = draw(p.C2, ct);
      }
      while (feedback && !within(q.Rf, q.Rg)) {
        q.Rf = draw(p.Rf, rt);
        q.Rg = draw(p.Rg, rt);
      }
      oscillating += !nodal::PolesInLeftHalfPlane(q);
    }
    QVERIFY2(oscillating == 0, qPrintable(QString("%1: %2 of 20000 matched builds oscillate")
                                              .arg(m.captured(0))
                                              .arg(oscillating)));
    // The worst build: R1 high, R2 low, C1 over C2 and Rf over Rg as far
    // as the matching or the tolerances let them go.
    StageParts worst = p;
    worst.R1 *= 1 + rt;
    worst.R2 *= 1 - rt;
    if (caps) {
      worst.C1 = worst.C2 * (1 + x);
    } else {
      worst.C1 *= 1 + ct;
      worst.C2 *= 1 - ct;
    }
    if (feedback) {
      worst.Rf = worst.Rg * (1 + x);
    } else {
      worst.Rf *= 1 + rt;
      worst.Rg *= 1 - rt;
    }
    QVERIFY2(nodal::PolesInLeftHalfPlane(worst), qPrintable(m.captured(0)));
  }
  QVERIFY(ways > 0);
  QCOMPARE(ways, qsizetype(matched[0].count(", or ") + 1));
  if (line.isEmpty())
    QCOMPARE(ways, 3);

  // The figure of the capacitors alone read as a difference against the
  // nominal C: |C1 − C2| within x·C lets the ratio reach (1 + x/2)/(1 − x/2).
  if (differenceOscillates) {
    const double x = way.match(matched[0]).captured(2).toDouble() / 100;
    int oscillating = 0;
    for (int b = 0; b < 20000; ++b) {
      StageParts q{draw(p.R1, rt), draw(p.R2, rt), draw(p.C1, ct),
                   draw(p.C2, ct), draw(p.Rf, rt), draw(p.Rg, rt)};
      while (std::abs(q.C1 - q.C2) > x * p.C1) {
        q.C1 = draw(p.C1, ct);
        q.C2 = draw(p.C2, ct);
      }
      oscillating += !nodal::PolesInLeftHalfPlane(q);
    }
    QVERIFY2(oscillating > 0, qPrintable(QString::number(oscillating)));
  }
}

// Over many designs and every pair of tolerances, with a short estimate
// so that shares of none come often: a line says "0 %" of builds
// oscillating only where no tolerance corner of the stage (by the node
// equations) oscillates at the tolerances it is for, and says that none
// of the builds drawn did, though some can, exactly where one does, with
// the count of builds drawn. Likewise the filter's line on its stages.
void TestDesignTips::noShareReadsZeroWhereACornerOscillates() {
  constexpr int kBuilds = 2000;
  const QRegularExpression stageShare(
      "^(?:With ±([0-9.]+) % (resistors|capacitors) instead, )?(0 % of builds|none of ([0-9 ]+) "
      "builds) oscillate(?: at ±[0-9.]+ % resistors, ±[0-9.]+ % capacitors \\([^)]*\\))?(, "
      "though some can)?\\.$");
  const QRegularExpression filterShare(
      "^(?:With ±([0-9.]+) % (resistors|capacitors) instead, )?(?:No stage oscillates in any "
      "of|a stage oscillates in none of) ([0-9 ]+) builds(?: at ±[0-9.]+ % resistors, ±[0-9.]+ % "
      "capacitors \\([^)]*\\))?, though some can");
  int zero = 0, none = 0, filterNone = 0;
  for (int type = Butterworth; type < kFilterTypeCount; ++type)
    for (int order : {Pole4, Pole6})
      for (double rt : kResistorTolerances)
        for (double ct : kCapacitorTolerances) {
          const DesignReport r =
              Report(StateOf(24.7, 0.33, 0.33, 0.33), type, order, {Series::E24, rt, ct});
          const BuildYield y = YieldOf(r, kBuilds);
          const TighterEstimates tighter(r, kBuilds);
          auto tolerancesOf = [&](const QRegularExpressionMatch &m) {
            if (m.captured(1).isEmpty())
              return std::pair{rt, ct};
            const double t = m.captured(1).toDouble() / 100;
            return m.captured(2) == "resistors" ? std::pair{t, ct} : std::pair{rt, t};
          };
          bool filterCan = false;
          for (int stage = 0; stage < kStageCount; ++stage) {
            const StageReport &st = r.stages[static_cast<std::size_t>(stage)];
            if (st.status != StageStatus::Sized)
              continue;
            filterCan = filterCan || nodal::SomeCornerOscillates(st.standard, rt, ct);
            for (const QString &line : Lines(StageTipLines(r, stage, &y, ".", tighter.View()))) {
              const auto m = stageShare.match(line);
              if (!m.hasMatch())
                continue;
              const auto [lineRt, lineCt] = tolerancesOf(m);
              const bool can = nodal::SomeCornerOscillates(st.standard, lineRt, lineCt);
              const bool saysNone = m.captured(3) != "0 % of builds";
              QVERIFY2(saysNone == can, qPrintable(line));
              QCOMPARE(saysNone, !m.captured(5).isEmpty());
              if (saysNone)
                QCOMPARE(m.captured(4), QString("2 000"));
              (saysNone ? none : zero) += 1;
            }
          }
          for (const QString &line : Lines(FilterTipLines(r, &y, ".", tighter.View()))) {
            const auto m = filterShare.match(line);
            if (!m.hasMatch())
              continue;
            const auto [lineRt, lineCt] = tolerancesOf(m);
            bool can = false;
            for (const StageReport &st : r.stages)
              can = can || (st.status == StageStatus::Sized &&
                            nodal::SomeCornerOscillates(st.standard, lineRt, lineCt));
            QVERIFY2(can, qPrintable(line));
            QCOMPARE(m.captured(3), QString("2 000"));
            ++filterNone;
          }
          // A filter none of whose stages can oscillate says nothing of it.
          if (!filterCan)
            QVERIFY(Lines(FilterTipLines(r, &y, "."))
                        .filter(QRegularExpression("stage oscillates"))
                        .isEmpty());
        }
  // Rows of both kinds were met, so neither verdict went untested.
  QVERIFY2(zero > 0 && none > 0 && filterNone > 0,
           qPrintable(QString("%1 %2 %3").arg(zero).arg(none).arg(filterNone)));
}

// Butterworth 6-Pole at 24.7 kHz on 0.33 nF, E24, ±5 % resistors and
// ±10 % capacitors, stage 3 (Q 1.97): a step tighter on the resistors,
// ±2 %, none of the tooltip's 100 000 builds oscillates, yet a corner
// does, and some 22 in a million builds do: the line says so rather than
// "0 %". The test's own 2 000 000 builds, uniform within ±2 % and ±10 %
// and judged by the damping term (1 + R2/R1)·C2/C1 − Rf/Rg, find them.
// With ±5 % capacitors no corner oscillates: "0 %", and none of the
// test's own builds does.
void TestDesignTips::someBuildsCanWhereNoneWereDrawn() {
  const DesignReport r =
      Report(StateOf(24.7, 0.33, 0.33, 0.33), Butterworth, Pole6, {Series::E24, 0.05, 0.10});
  const QStringList lines = Lines(StageTips(r, 2, "."));
  QVERIFY2(lines.contains("With ±2 % resistors instead, none of 100 000 builds oscillate, though "
                          "some can."),
           qPrintable(lines.join('\n')));
  QVERIFY2(lines.contains("With ±5 % capacitors instead, 0 % of builds oscillate."),
           qPrintable(lines.join('\n')));
  const StageParts p = r.stages[2].standard;
  std::mt19937_64 g(2024u);
  auto oscillating = [&](double rt, double ct, int n) {
    std::uniform_real_distribution<double> u(-1, 1);
    int count = 0;
    for (int b = 0; b < n; ++b) {
      const double r1 = p.R1 * (1 + rt * u(g)), r2 = p.R2 * (1 + rt * u(g));
      const double c1 = p.C1 * (1 + ct * u(g)), c2 = p.C2 * (1 + ct * u(g));
      const double rf = p.Rf * (1 + rt * u(g)), rg = p.Rg * (1 + rt * u(g));
      count += (1 + r2 / r1) * c2 / c1 - rf / rg <= 0;
    }
    return count;
  };
  const int some = oscillating(0.02, 0.10, 2000000);
  QVERIFY2(some > 0, "the test's own builds find none either");
  // Under 1 in 10 000: rare enough that 100 000 builds can draw none of
  // them, which is the case the words are for.
  QVERIFY2(some < 200, qPrintable(QString::number(some)));
  QCOMPARE(oscillating(0.05, 0.05, 200000), 0);
}

void TestDesignTips::stagesAtRisk_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignChoices>("choices");
  QTest::addColumn<QList<bool>>("atRisk");

  // The third stage's margin, a gain error of 1/Q² ≈ 0.6 %, is less than a
  // ±1 % capacitor pair alone can take away; the second stage's, 8 %,
  // survives ±0.1 % resistors and ±1 % capacitors.
  QTest::newRow("Chebyshev 3 dB 6-pole at the start tolerances")
      << int(Cheb3) << int(Pole6) << DesignChoices{} << QList<bool>{false, true, true};
  QTest::newRow("Chebyshev 3 dB 6-pole at the tightest tolerances")
      << int(Cheb3) << int(Pole6) << DesignChoices{Series::E96, 0.001, 0.01}
      << QList<bool>{false, false, true};
  QTest::newRow("Butterworth 2-pole")
      << int(Butterworth) << int(Pole2) << DesignChoices{} << QList<bool>{false, false, false};
  QTest::newRow("1-pole: nothing sized")
      << int(Cheb3) << int(Pole1) << DesignChoices{Series::E12, 0.05, 0.10}
      << QList<bool>{false, false, false};
}

void TestDesignTips::stagesAtRisk() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignChoices, choices);
  QFETCH(QList<bool>, atRisk);
  DesignState s = StateOf(10, 1, 1, 1);
  CalcStages(s, type, order, ".");
  const auto risk = StagesAtRisk(s, type, order, choices);
  QCOMPARE((QList<bool>{risk[0], risk[1], risk[2]}), atRisk);
}

void TestDesignTips::stagesAtRiskAgreeWithTheReport() {
  // The warning's short road and the full report must give one verdict.
  int atRisk = 0;
  for (int type = 0; type < kFilterTypeCount; ++type)
    for (int order = 0; order < kOrderCount; ++order)
      for (Series series : kAllSeries)
        for (double rt : kResistorTolerances)
          for (double ct : kCapacitorTolerances) {
            const DesignChoices c{series, rt, ct};
            DesignState s = StateOf(10, 1, 2.2, 4.7);
            CalcStages(s, type, order, ".");
            const auto risk = StagesAtRisk(s, type, order, c);
            const DesignReport r = Report(s, type, order, c);
            for (std::size_t i = 0; i < risk.size(); ++i) {
              const StageReport &st = r.stages[i];
              QCOMPARE(risk[i], st.status == StageStatus::Sized && st.corners.applicable &&
                                    st.corners.canOscillate);
              atRisk += risk[i];
            }
          }
  QVERIFY(atRisk > 0);
}

namespace {

DesignChoices WithOpAmp(Series series, OpAmp op) {
  DesignChoices c;
  c.series = series;
  c.opAmp = op;
  return c;
}

// The numbers of a line, in order, read the C way.
QList<double> Numbers(const QString &line) {
  QList<double> out;
  const QRegularExpression number("(?<![A-Za-z0-9.])-?[0-9]+(\\.[0-9]+)?(E-?[0-9]+)?");
  for (auto it = number.globalMatch(line); it.hasNext();)
    out << it.next().captured(0).toDouble();
  return out;
}

bool Near(double a, double b, double rel) {
  return std::abs(a - b) <= rel * std::abs(b);
}

} // namespace

void TestDesignTips::opAmpStageLines_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<int>("stage");
  QTest::addColumn<DesignChoices>("choices");
  QTest::newRow("Butterworth 2-Pole exact, 10 MHz, 100 dB, 50 ohm")
      << int(Butterworth) << int(Pole2) << 0 << WithOpAmp(Series::Exact, {10.0, 100.0, 50.0});
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E96 stage 3, 3 MHz")
      << int(Cheb3) << int(Pole6) << 2 << WithOpAmp(Series::E96, {3.0, 100.0, 50.0});
  QTest::newRow("Chebyshev 1.0 dB 4-Pole E24 stage 2, 1 MHz, 80 dB, 300 ohm")
      << int(Cheb1) << int(Pole4) << 1 << WithOpAmp(Series::E24, {1.0, 80.0, 300.0});
}

// A stage's lines with an op-amp entered, read back and set against the
// node equations with the op-amp: the f0 and Q as built with it, and the
// compensated resistors giving the design's f0 and Q within 0.1 % (within
// the four digits written), in the series what the line says they give.
// The ideal lines stay as they are, the op-amp's come after them.
void TestDesignTips::opAmpStageLines() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(int, stage);
  QFETCH(DesignChoices, choices);
  const DesignReport r = Report(StateOf(10, 1, 1, 1), type, order, choices);
  const StageReport &st = r.stages[static_cast<std::size_t>(stage)];
  const QStringList lines = Lines(StageTips(r, stage, "."));
  DesignChoices ideal = choices;
  ideal.opAmp = {};
  const QStringList idealLines =
      Lines(StageTips(Report(StateOf(10, 1, 1, 1), type, order, ideal), stage, "."));
  QCOMPARE(lines.mid(0, 3), idealLines.mid(0, 3));
  const auto model =
      nodal::OpAmpOf(choices.opAmp.gbwMHz, choices.opAmp.openLoopDb, choices.opAmp.outputOhm);

  const QStringList built = lines.filter(QRegularExpression("^With the op-amp: "));
  QCOMPARE(built.size(), 1);
  const auto truth = nodal::FiguresOf(st.standard, model);
  const QList<double> b = Numbers(built[0]);
  QVERIFY2(b.size() == 4 && Near(b[0], truth.f0KHz, 5e-4) && Near(b[2], truth.q, 5e-4),
           qPrintable(built[0] + QString(": nodes %1 kHz, Q %2").arg(truth.f0KHz).arg(truth.q)));

  const QStringList exact = lines.filter(QRegularExpression("^Compensated for the op-amp: "));
  QCOMPARE(exact.size(), 1);
  const QList<double> e = Numbers(exact[0]);
  QCOMPARE(e.size(), 2);
  // Compensated for the stage as built: its standard Rfb.
  StageParts compensated = st.standard;
  compensated.R1 = e[0];
  compensated.R2 = e[1];
  const auto ideal0 = nodal::Poles(st.exact);
  const auto got =
      nodal::FiguresOf(compensated, model, ideal0[0].imag() > 0 ? ideal0[0] : ideal0[1]);
  QVERIFY2(Near(got.f0KHz, *st.idealF0, 1e-3) && Near(got.q, *st.idealQ, 1e-3),
           qPrintable(exact[0] + QString(": nodes %1 kHz, Q %2").arg(got.f0KHz).arg(got.q)));

  const QString series = QString::fromUtf8(SeriesName(choices.series).data());
  const QStringList rounded =
      lines.filter(QRegularExpression("^" + series + ": R1 = .* with the op-amp"));
  QCOMPARE(rounded.size(), choices.series == Series::Exact ? 0 : 1);
  if (!rounded.isEmpty()) {
    const QList<double> n = Numbers(rounded[0]);
    QCOMPARE(n.size(), 6);
    QVERIFY(IsSeriesMember(choices.series, n[0]) && IsSeriesMember(choices.series, n[1]));
    StageParts p = st.standard;
    p.R1 = n[0];
    p.R2 = n[1];
    const auto f = nodal::FiguresOf(p, model);
    QVERIFY2(Near(n[2], f.f0KHz, 5e-4) && Near(n[4], f.q, 5e-4),
             qPrintable(rounded[0] + QString(": nodes %1 kHz, Q %2").arg(f.f0KHz).arg(f.q)));
  }
  QVERIFY(lines.filter(QRegularExpression("^Q with the op-amp from ")).size() == 1);
}

// The filter's lines with the op-amp, for the bench case: the ideal
// figures as before, then the op-amp as entered, the cascade's corner with
// it at the level half the power below DC by the node equations with the
// op-amp, and the stopband levels as the node equations give them.
void TestDesignTips::opAmpFilterLines() {
  const OpAmp op{10.0, 100.0, 50.0};
  const DesignReport r =
      Report(StateOf(10, 1, 1, 1), Butterworth, Pole2, WithOpAmp(Series::Exact, op));
  const QStringList lines = Lines(FilterTipLines(r, nullptr, "."));
  const QStringList ideal = Lines(
      FilterTipLines(Report(StateOf(10, 1, 1, 1), Butterworth, Pole2, WithOpAmp(Series::Exact, {})),
                     nullptr, "."));
  // DC gain, corner, peak, delay, then the two noise lines, which the
  // op-amp changes too, then the op-amp's own.
  QCOMPARE(lines.mid(0, 4), ideal.mid(0, 4));
  QCOMPARE(ideal.size(), 7);
  QVERIFY(!lines.contains(ideal[6]));
  QCOMPARE(lines[6], QString("Op-amp: GBW 10 MHz, open-loop gain 100 dB, output resistance 50 Ω"));
  const auto model = nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
  const std::vector<StageParts> stages{r.stages[0].standard};
  const double dc = 20 * std::log10(std::abs(nodal::CascadeAtKHz(stages, model, 0)));
  auto level = [&](double f) {
    return 20 * std::log10(std::abs(nodal::CascadeAtKHz(stages, model, f))) - dc;
  };
  const QStringList corner = lines.filter(QRegularExpression("^Corner with the op-amp "));
  QCOMPARE(corner.size(), 1);
  const double c = Numbers(corner[0]).value(0);
  QVERIFY2(std::abs(level(c) + 10 * std::log10(2.0)) < 0.01, qPrintable(corner[0]));
  const QStringList stop =
      lines.filter(QRegularExpression("^Stopband with the op-amp, from the DC gain: "));
  QCOMPARE(stop.size(), 1);
  const QList<double> s = Numbers(stop[0]);
  QCOMPARE(s.size(), 6); // dB, kHz, 10·F, dB, kHz, 100·F
  QVERIFY2(std::abs(s[0] - level(100)) < 0.01 && std::abs(s[3] - level(1000)) < 0.01,
           qPrintable(stop[0] + QString(": nodes %1, %2").arg(level(100)).arg(level(1000))));
  const QStringList back = lines.filter(QRegularExpression("^It comes back up: deepest "));
  QCOMPARE(back.size(), 1);
  const QList<double> d = Numbers(back[0]);
  QCOMPARE(d.size(), 5); // dB, kHz, dB, kHz, 1000·F
  // The deepest point is a minimum of the node equations' level there, and
  // the level at 1000·F is theirs.
  QVERIFY(std::abs(d[0] - level(d[1])) < 0.01);
  QVERIFY(level(d[1] * 0.97) > level(d[1]) && level(d[1] * 1.03) > level(d[1]));
  QVERIFY(std::abs(d[2] - level(10000)) < 0.01 && d[2] > d[0]);
}

// Chebyshev 3.0 dB 6-Pole at 100 kHz on 10 nF: stage 3's R2 of 13 Ω
// against an Ro of 300 Ω. The node equations put its pole pair in the right
// half plane; the stage's lines and the filter's say it oscillates instead
// of giving figures with the op-amp, in the words the response window
// gives for having no curves.
void TestDesignTips::opAmpThatMakesAStageOscillate() {
  const OpAmp op{10.0, 100.0, 300.0};
  const DesignReport r = Report(StateOf(100, 10, 10, 10), Cheb3, Pole6, WithOpAmp(Series::E96, op));
  const auto model = nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
  QVERIFY(nodal::FiguresOf(r.stages[2].standard, model).q < 0);
  const QStringList stage = Lines(StageTipLines(r, 2, nullptr, "."));
  QCOMPARE(stage
               .filter(QRegularExpression("^With the op-amp: f0 = .*, Q none: it oscillates with "
                                          "this op-amp$"))
               .size(),
           1);
  const QStringList filter = Lines(FilterTipLines(r, nullptr, "."));
  const std::string oscillates = ReasonText(Reason{Reason::Kind::OscillatesWithOpAmp});
  QCOMPARE(filter.last(), QString::fromStdString(oscillates));
  QVERIFY(filter.filter(QRegularExpression("^Corner with the op-amp")).isEmpty());
  const Result<FilterCurves> curves = SampleFilterCurves(r);
  QVERIFY(!curves);
  QCOMPARE(ReasonText(curves.reason()), oscillates);
}

void TestDesignTips::loadedCascadeOscillationTexts_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignChoices>("choices");
  QTest::addColumn<QString>("together"); // the stages that oscillate together
  auto choices = [](Series series, double rt, double ct, const OpAmp &op) {
    DesignChoices c = WithOpAmp(series, op);
    c.resistorTolerance = rt;
    c.capacitorTolerance = ct;
    return c;
  };
  QTest::newRow("Chebyshev 0.5 dB 6-Pole E24 at 45.17 kHz, 0.845 MHz, 255.6 ohm")
      << StateOf(45.17, 0.2, 0.17, 10) << int(Cheb05) << int(Pole6)
      << choices(Series::E24, 0.01, 0.02, cases::Amp(0.845, 94.4, 255.6, 10.7, 0.216))
      << "stages 2 and 3";
  QTest::newRow("Bessel 6-Pole E24 at 6.14 kHz, 1.01 MHz, 66 dB, 594.5 ohm")
      << StateOf(6.14, 0.06, 0.141, 500) << int(Bessel) << int(Pole6)
      << choices(Series::E24, 0.005, 0.01, {1.01, 66.0, 594.5}) << "stages 2 and 3";
  QTest::newRow("Chebyshev 0.5 dB 4-Pole E96 at 100 kHz, 10 nF, 10 MHz, 1 kohm")
      << StateOf(100, 10, 10, 10) << int(Cheb05) << int(Pole4)
      << choices(Series::E96, 0.001, 0.01, {10.0, 100.0, 1000.0}) << "stages 1 and 2";
}

// Designs whose stages are each stable alone with the op-amp, but whose
// cascade, each stage loaded by the next, has a natural frequency in the
// right half plane by the node equations. Every text says the filter
// oscillates and which stages together, and none gives a figure that
// presumes a steady response: the filter's tooltip and the details, the
// table's op-amp column, the stages' own lines beside their own verdict,
// and the sentence the response window shows for its curves.
void TestDesignTips::loadedCascadeOscillationTexts() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignChoices, choices);
  QFETCH(QString, together);
  const DesignReport r = Report(state, type, order, choices);
  const auto model =
      nodal::OpAmpOf(choices.opAmp.gbwMHz, choices.opAmp.openLoopDb, choices.opAmp.outputOhm);
  const Cascade built = CascadeOf(r, true);
  QVERIFY(nodal::RightHalfPlaneRootsAbout(built.stages(), model, state.Freq).value_or(0) > 0);

  const QString sentence = "With this op-amp the filter oscillates: " + together +
                           " are each stable alone, but not together, each stage loaded by the "
                           "next and driven through the output resistance of the op-amp before "
                           "it. The filter has no steady response.";
  // No corner, peak, delay, stopband or noise of the filter as built, nor
  // the ideal op-amp's in their place.
  const QRegularExpression figure(
      "^(Filter: DC gain|Corner (?!more than 5 % off)|Peak|Group delay|Stopband|It comes back "
      "up|Output noise)");
  const QStringList filter = Lines(FilterTips(r, "."));
  QCOMPARE(filter.filter(sentence, Qt::CaseSensitive).size(), 1);
  QVERIFY2(filter.filter(figure).isEmpty(), qPrintable(filter.join('\n')));
  QCOMPARE(filter
               .filter(QRegularExpression("^The filter oscillates with this op-amp in [0-9.]+ % "
                                          "of builds .*, each stage loaded by the next: they "
                                          "have no corner$"))
               .size(),
           1);
  QVERIFY(!filter.contains(
      QString::fromStdString(ReasonText(Reason{Reason::Kind::OscillatesWithOpAmp}))));

  const auto details = DesignDetails(r, state, ".", 2000);
  QVERIFY(!details.empty());
  const QStringList first = Lines(details.front());
  QCOMPARE(first.filter(sentence, Qt::CaseSensitive).size(), 1);
  QVERIFY(first.filter(figure).isEmpty());

  // Each stage keeps its own verdict, stable alone; those in the run say
  // they oscillate together in the filter.
  for (std::size_t i = 0; i < built.count; ++i) {
    const QStringList stage = Lines(StageTips(r, static_cast<int>(i), "."));
    QCOMPARE(stage.filter(QRegularExpression("^With the op-amp: f0 = .*, Q = [0-9.]+ ")).size(), 1);
    const bool inRun = together.contains(QString::number(i + 1));
    QCOMPARE(stage.contains("Stable alone with this op-amp, but in the filter " + together +
                            " oscillate together, each stage loaded by the next."),
             inRun);
  }

  const QStringList table = QString::fromStdString(DesignTable(r, ".", 2000)).split('\n');
  QVERIFY(table.contains("Oscillates with op-amp, each stage loaded by the next\tyes: " + together +
                         " together"));
  for (const char *row :
       {"DC gain (dB)", "Corner (kHz)", "Corner error (%)", "Peak above DC (dB)",
        "Group delay at DC (µs)", "Stopband at 10·F from DC gain (dB)", "Stopband deepest at (kHz)",
        "Noise 1 Hz to 10·F (µV rms)", "Largest noise source 1 Hz to 100·F"}) {
    const QStringList line = table.filter(
        QRegularExpression("^" + QRegularExpression::escape(QString::fromUtf8(row)) + "\t"));
    QCOMPARE(line.size(), 1);
    QVERIFY2(line[0].endsWith("\toscillates: no steady response"), qPrintable(line[0]));
  }
  const Result<FilterCurves> curves = SampleFilterCurves(r);
  QVERIFY(!curves);
  QCOMPARE(ReasonText(curves.reason()), sentence.toStdString());
}

QTEST_GUILESS_MAIN(TestDesignTips)
#include "tst_design_tips.moc"
