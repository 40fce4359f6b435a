#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/StabilityBudget.h"
#include "core/analysis/ToleranceCorners.h"
#include "core/circuit/StageCircuit.h"
#include "core/text/SpiceDeck.h"
#include "tests/core/DesignCases.h"
#include "tests/spice/NgSpice.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

// The decks the program writes, run by the real ngspice: the circuit solved
// by a simulator that shares no line with the analysis, against the figures
// the analysis reports.
using namespace vimo;

Q_DECLARE_METATYPE(vimo::Series)
Q_DECLARE_METATYPE(vimo::StageParts)
// Each stage's capacitors, nF.
using StageCaps = std::array<double, 3>;
Q_DECLARE_METATYPE(StageCaps)

namespace {

// Half the power: the corner's threshold below the DC gain.
const double kHalfPowerDb = 10 * std::log10(2.0);

// The deck with a control block that measures the DC gain from an operating
// point (the source at 1 V DC) and then, on the deck's own .ac sweep, the
// highest frequency at which the output is half the power below it.
std::string WithCornerMeasurement(const std::string &deck, const std::string &out) {
  return ngspice::BeforeEnd(deck, ".control\n"
                                  "set numdgt=12\n"
                                  "alter vin dc = 1\n"
                                  "op\n"
                                  "let vimo_dc_db = db(v(" +
                                      out +
                                      "))\n"
                                      "print vimo_dc_db\n"
                                      "let vimo_threshold = vimo_dc_db - 10*log10(2)\n"
                                      "set threshold = \"$&vimo_threshold\"\n"
                                      "run\n"
                                      "meas ac vimo_corner when vdb(" +
                                      out +
                                      ")=$threshold fall=LAST\n"
                                      "quit\n"
                                      ".endc\n");
}

// A stage of equal capacitors C and gain 2 with the given f0 (kHz) and Q:
// √(R1·R2) = 1/(2π·f0·C) and R1/R2 = Q², in kΩ and nF.
StageParts StageWith(double f0KHz, double q, double capNF) {
  const double rootR1R2 = 1e3 / (2 * std::numbers::pi * f0KHz * capNF);
  return EqualCapacitorStage(rootR1R2 * q, rootR1R2 / q, capNF, 20.0);
}

// The lowest Q at which the program's corner analysis says an equal-capacitor
// stage with these tolerances can oscillate, found by bisection.
double MarginQ(double rTol, double cTol) {
  double stable = 0.5, oscillating = 1000;
  for (int i = 0; i < 80; ++i) {
    const double mid = std::sqrt(stable * oscillating);
    (AnalyseCorners(StageWith(10, mid, 1), rTol, cTol).canOscillate ? oscillating : stable) = mid;
  }
  return std::sqrt(stable * oscillating);
}

// The design whose response curves are held against the simulator: the
// deck's own sweep and a step from a transient run, written out by
// ngspice's wrdata, one line of numbers a point.
DesignReport CurvesDesign(int type, int order, Series series, double freq) {
  return AnalyseDesign(cases::StateOf(freq, 1.0, 4.7, 22.0), type, order, cases::ChoicesOf(series));
}

} // namespace

class TestNgSpice : public ngspice::Fixture {
  Q_OBJECT

  // ngspice's corner and DC gain of a deck, in Hz and dB.
  void MeasureCorner(const std::string &deck, const std::string &out, double &cornerHz,
                     double &dcDb) {
    const auto run = folder_.RunDeck("corner", WithCornerMeasurement(deck, out));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const auto corner = ngspice::Measured(run.output, "vimo_corner");
    const auto dc = ngspice::Measured(run.output, "vimo_dc_db");
    QVERIFY2(corner && dc, qPrintable(run.output));
    cornerHz = *corner;
    dcDb = *dc;
  }

private slots:
  void singleStageHasTheTextbookCorner_data();
  void singleStageHasTheTextbookCorner();
  void cornerMatchesTheReport_data();
  void cornerMatchesTheReport();
  void polesLeaveTheLeftHalfPlaneExactlyWhenTheStageCanOscillate_data();
  void polesLeaveTheLeftHalfPlaneExactlyWhenTheStageCanOscillate();
  void budgetEdgeIsWhereNgSpicePutsThePoles_data();
  void budgetEdgeIsWhereNgSpicePutsThePoles();
  void builtCurvesMatchTheAcSweep_data();
  void builtCurvesMatchTheAcSweep();
  void builtStepMatchesTheTransient_data();
  void builtStepMatchesTheTransient();
};

void TestNgSpice::singleStageHasTheTextbookCorner_data() {
  QTest::addColumn<double>("f0KHz");
  QTest::addColumn<double>("q");
  QTest::addColumn<double>("capNF");
  QTest::newRow("Q 0.5, two real poles, 1 kHz") << 1.0 << 0.5 << 10.0;
  QTest::newRow("Q 1/sqrt 2, corner on f0, 10 kHz") << 10.0 << std::sqrt(0.5) << 1.0;
  QTest::newRow("Q 3, peaked, 250 kHz") << 250.0 << 3.0 << 0.1;
  QTest::newRow("Q 12.8, sharply peaked, 40 Hz") << 0.04 << 12.8 << 470.0;
}

// The harness and the deck's wiring and units, against the second-order
// low-pass of any textbook: |H|² = K²/((1 − x²)² + x²/Q²) with x = f/f0
// is half its DC value at x² = u with u² − (2 − 1/Q²)·u − 1 = 0.
void TestNgSpice::singleStageHasTheTextbookCorner() {
  QFETCH(double, f0KHz);
  QFETCH(double, q);
  QFETCH(double, capNF);
  const StageParts stage = StageWith(f0KHz, q, capNF);
  const auto deck = SpiceDeckOfParts({&stage, 1}, f0KHz, "one stage");
  QVERIFY(deck);
  double cornerHz = 0, dcDb = 0;
  MeasureCorner(*deck, DeckOutputNode(1), cornerHz, dcDb);
  const double h = 2 - 1 / (q * q);
  const double x = std::sqrt((h + std::sqrt(h * h + 4)) / 2);
  QVERIFY2(std::abs(cornerHz / (x * f0KHz * 1e3) - 1) < 1e-4,
           qPrintable(QString("ngspice %1 Hz, textbook %2 Hz").arg(cornerHz).arg(x * f0KHz * 1e3)));
  QVERIFY2(std::abs(dcDb - 20 * std::log10(2.0)) < 1e-4,
           qPrintable(QString::number(dcDb, 'g', 12)));
}

void TestNgSpice::cornerMatchesTheReport_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<double>("freq");
  QTest::addColumn<StageCaps>("caps");
  QTest::addColumn<Series>("series");
  for (const Series series : {Series::Exact, Series::E96})
    for (const int order : {int(Pole2), int(Pole6)})
      for (int type = Bessel; type <= Cheb3; ++type)
        QTest::addRow("%s %d-Pole %s", cases::kTypeNames[type], order == Pole2 ? 2 : 6,
                      std::string(SeriesName(series)).c_str())
            << type << order << 10.0 << StageCaps{1.0, 1.0, 1.0} << series;
  QTest::newRow("Chebyshev 3.0 dB 4-Pole E12 at 120 Hz, 22 nF")
      << int(Cheb3) << int(Pole4) << 0.12 << StageCaps{22.0, 22.0, 22.0} << Series::E12;
  QTest::newRow("Bessel 6-Pole E24 at 1.5 MHz, 47 pF")
      << int(Bessel) << int(Pole6) << 1500.0 << StageCaps{0.047, 0.047, 0.047} << Series::E24;
  // Standard parts whose gain dips below the corner level in the passband
  // and comes back above it in a band under 1.5 % of F wide just below the
  // fall: the corner is the top of the band.
  QTest::newRow("Chebyshev 1.0 dB 6-Pole E12 at 27.41 kHz, 2, 1.18 and 0.392 nF: a narrow top band")
      << int(Cheb1) << int(Pole6) << 27.41 << StageCaps{2.0, 1.18, 0.392} << Series::E12;
  QTest::newRow("Chebyshev 2.0 dB 6-Pole E12 at 1.871 kHz, 33, 82 and 15 nF: a narrow top band")
      << int(Cheb2) << int(Pole6) << 1.871 << StageCaps{33.0, 82.0, 15.0} << Series::E12;
  QTest::newRow(
      "Chebyshev 0.5 dB 6-Pole E24 at 39.17 kHz, 0.22, 0.39 and 0.47 nF: a narrow top band")
      << int(Cheb05) << int(Pole6) << 39.17 << StageCaps{0.22, 0.39, 0.47} << Series::E24;
}

// The −3 dB point of the whole cascade built from the deck's standard
// values, found by ngspice, is the corner the report gives for them.
void TestNgSpice::cornerMatchesTheReport() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(double, freq);
  QFETCH(StageCaps, caps);
  QFETCH(Series, series);
  const DesignReport report = AnalyseDesign(cases::StateOf(freq, caps[0], caps[1], caps[2]), type,
                                            order, cases::ChoicesOf(series));
  QVERIFY(report.standard.cornerKHz && report.standard.dcGainDb);
  const auto deck = SpiceDeck(report, "corner check");
  QVERIFY(deck);
  double cornerHz = 0, dcDb = 0;
  MeasureCorner(*deck, DeckOutputNode(CascadeOf(report, true).count), cornerHz, dcDb);
  const double core = *report.standard.cornerKHz * 1e3;
  QVERIFY2(
      std::abs(cornerHz / core - 1) < 1e-3,
      qPrintable(
          QString("ngspice %1 Hz, report %2 Hz").arg(cornerHz, 0, 'g', 10).arg(core, 0, 'g', 10)));
  QVERIFY2(std::abs(dcDb - *report.standard.dcGainDb) < 1e-4,
           qPrintable(QString("ngspice %1 dB, report %2 dB")
                          .arg(dcDb, 0, 'g', 12)
                          .arg(*report.standard.dcGainDb, 0, 'g', 12)));
}

void TestNgSpice::polesLeaveTheLeftHalfPlaneExactlyWhenTheStageCanOscillate_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<double>("rTol");
  QTest::addColumn<double>("cTol");
  QTest::addColumn<int>("side"); // -1 below the margin, +1 above it, 0 a design's own stage

  // The stages of the design the issue worries about, at the defaults
  // (1 % resistors, 5 % capacitors) and with precision parts.
  const DesignReport report =
      AnalyseDesign(cases::StateOf(10, 1, 1, 1), Cheb3, Pole6, DesignChoices{});
  for (std::size_t s = 0; s < 3; ++s) {
    QTest::addRow("Chebyshev 3.0 dB 6-Pole E96 stage %zu, 1 %% and 5 %%", s + 1)
        << report.stages[s].standard << 0.01 << 0.05 << 0;
    QTest::addRow("Chebyshev 3.0 dB 6-Pole E96 stage %zu, 0.1 %% and 1 %%", s + 1)
        << report.stages[s].standard << 0.001 << 0.01 << 0;
  }
  // Stages 3 % either side of the Q at which the analysis puts the margin.
  const std::array<std::array<double, 2>, 4> tolerances{
      {{0.001, 0.01}, {0.005, 0.02}, {0.01, 0.05}, {0.05, 0.10}}};
  for (const auto &[rTol, cTol] : tolerances) {
    const double margin = MarginQ(rTol, cTol);
    for (const double side : {0.97, 1.03})
      QTest::addRow("Q %.4g, %s the margin Q %.4g of %g %% and %g %%", margin * side,
                    side < 1 ? "below" : "above", margin, rTol * 100, cTol * 100)
          << StageWith(10, margin * side, 1) << rTol << cTol << (side < 1 ? -1 : 1);
  }
}

// Each of the 64 corner builds of the stage as its own deck, all loaded in
// turn by one ngspice run that prints the poles of each: some corner has a
// pole in the right half plane exactly when the analysis says the stage can
// oscillate.
void TestNgSpice::polesLeaveTheLeftHalfPlaneExactlyWhenTheStageCanOscillate() {
  QFETCH(StageParts, stage);
  QFETCH(double, rTol);
  QFETCH(double, cTol);
  QFETCH(int, side);
  const CornerAnalysis corners = AnalyseCorners(stage, rTol, cTol);
  QVERIFY(corners.applicable);
  if (side != 0)
    QCOMPARE(corners.canOscillate, side > 0);

  const auto f0 = NaturalFrequency(stage);
  QVERIFY(f0);
  const auto builds = cases::CornerBuilds(stage, rTol, cTol);
  std::vector<std::string> decks;
  for (std::size_t k = 0; k < builds.size(); ++k) {
    const auto deck = SpiceDeckOfParts({&builds[k], 1}, *f0, "corner " + std::to_string(k));
    QVERIFY(deck);
    decks.push_back(*deck);
  }
  const auto run = folder_.RunPoleSearches("pz", "corner builds", "", decks);
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));

  const auto poles = ngspice::Poles(run.output);
  QCOMPARE(poles.size(), 2 * builds.size());
  int rightHalfPlane = 0;
  for (const auto &p : poles)
    rightHalfPlane += p.real() > 0;
  QVERIFY2(
      (rightHalfPlane > 0) == corners.canOscillate,
      qPrintable(QString("%1 of %2 poles in the right half plane; the analysis says the stage %3")
                     .arg(rightHalfPlane)
                     .arg(poles.size())
                     .arg(corners.canOscillate ? "can oscillate" : "cannot oscillate")));
}

void TestNgSpice::budgetEdgeIsWhereNgSpicePutsThePoles_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<double>("rt");
  const DesignReport cheb3 =
      AnalyseDesign(cases::StateOf(10, 1, 1, 1), Cheb3, Pole6, DesignChoices{});
  const DesignReport butter =
      AnalyseDesign(cases::StateOf(10, 1, 1, 1), Butterworth, Pole4, DesignChoices{});
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E96 stage 3, 0.1 %") << cheb3.stages[2].standard << 0.001;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E96 stage 3, 1 %") << cheb3.stages[2].standard << 0.01;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E96 stage 2, 1 %") << cheb3.stages[1].standard << 0.01;
  QTest::newRow("Butterworth 4-Pole E96 stage 2, 5 %") << butter.stages[1].standard << 0.05;
}

// Builds whose capacitor and feedback ratio errors combine to the stage's
// budget (all on one pair, on the other, shared), with R1 and R2 at their
// worst, scaled 1 % and 0.1 % inside and outside it, each its own deck in
// one ngspice run. ngspice's pole search gives up on poles right on the
// imaginary axis, so the edge is found between the builds 0.1 % either
// side: their poles lean left and right, by a tenth of those 1 % away, and
// the lean, straight in the scale there, is zero at the budget.
void TestNgSpice::budgetEdgeIsWhereNgSpicePutsThePoles() {
  QFETCH(StageParts, stage);
  QFETCH(double, rt);
  const Figure budget = MismatchBudget(stage, rt);
  QVERIFY(budget && *budget > 0);
  const double whole = std::log1p(*budget);
  const double shares[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  const double scales[] = {0.99, 0.999, 1.001, 1.01};
  std::vector<std::string> decks;
  for (double share : shares)
    for (double scale : scales) {
      const StageParts build = cases::Mismatched(stage, rt, std::exp(scale * share * whole),
                                                 std::exp(scale * (1 - share) * whole));
      const auto deck = SpiceDeckOfParts({&build, 1}, *NaturalFrequency(build), "budget build");
      QVERIFY(deck);
      decks.push_back(*deck);
    }
  const auto run = folder_.RunPoleSearches("budget", "budget edge", "set numdgt=12\n", decks);
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  const auto poles = ngspice::Poles(run.output);
  QVERIFY2(poles.size() == 2 * std::size(shares) * std::size(scales), qPrintable(run.output));

  std::size_t next = 0;
  for (double share : shares) {
    std::array<double, std::size(scales)> lean{};
    for (double &l : lean) {
      const auto &a = poles[next++], &b = poles[next++];
      l = std::max(a.real() / std::abs(a), b.real() / std::abs(b));
    }
    const QString what = QString("capacitors' share %1: leans %2, %3, %4, %5")
                             .arg(share)
                             .arg(lean[0])
                             .arg(lean[1])
                             .arg(lean[2])
                             .arg(lean[3]);
    QVERIFY2(lean[0] < lean[1] && lean[1] < 0 && lean[2] > 0 && lean[3] > lean[2],
             qPrintable(what));
    QVERIFY2(std::abs(lean[1] / lean[0] - 0.1) < 0.01 && std::abs(lean[2] / lean[3] - 0.1) < 0.01,
             qPrintable(what));
    const double edge = 0.999 + 0.002 * -lean[1] / (lean[2] - lean[1]);
    QVERIFY2(std::abs(edge - 1) < 1e-5, qPrintable(what + QString(": edge at %1").arg(edge)));
  }
}

void TestNgSpice::builtCurvesMatchTheAcSweep_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<Series>("series");
  QTest::addColumn<double>("freq");
  for (const int order : {int(Pole2), int(Pole6)})
    for (const int type : {int(Bessel), int(Butterworth), int(Cheb1), int(Cheb3)})
      QTest::addRow("%s %d-Pole E96", cases::kTypeNames[type], order == Pole2 ? 2 : 6)
          << type << order << Series::E96 << 10.0;
  QTest::newRow("Chebyshev 0.5 dB 6-Pole Exact")
      << int(Cheb05) << int(Pole6) << Series::Exact << 10.0;
  QTest::newRow("Chebyshev 2.0 dB 4-Pole E12 at 120 Hz")
      << int(Cheb2) << int(Pole4) << Series::E12 << 0.12;
}

// Every point of the built curves is a point of the deck's sweep: the gain
// within 0.01 dB and the phase within 0.1° at every one, down to the
// lowest level of the sweep, and the group delay within 0.5 % of itself
// against a difference of ngspice's phase.
void TestNgSpice::builtCurvesMatchTheAcSweep() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(Series, series);
  QFETCH(double, freq);
  const DesignReport report = CurvesDesign(type, order, series, freq);
  const Result<FilterCurves> sampled = SampleFilterCurves(report);
  QVERIFY2(sampled, sampled ? "" : ReasonText(sampled.reason()).c_str());
  const FilterCurves &curves = *sampled;
  const auto deck = SpiceDeck(report, "response check");
  QVERIFY(deck);
  const std::string out = DeckOutputNode(CascadeOf(report, true).count);
  const auto [run, rows] = folder_.RunWithData(
      "ac", [&](const std::string &file) { return ngspice::WithAcData(*deck, out, file); });
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  QCOMPARE(rows.size(), std::size_t(4 * kDeckPointsPerDecade + 1));

  // ngspice's phase, unwrapped along its dense sweep from near 0 at F/100,
  // and its delay −dφ/dω from the neighbours of each point.
  const auto sweep = ngspice::SweepOf(rows);
  QVERIFY2(sweep, "a row of the sweep is not frequency, real and imaginary part");
  const auto &hz = sweep->hz, &db = sweep->db, &phase = sweep->phaseDeg;
  double worstDb = 0, worstDeg = 0, worstDelay = 0, peakDelay = 0;
  for (double d : curves.built.delayUs)
    peakDelay = std::max(peakDelay, d);
  for (std::size_t k = 0; k < curves.fKHz.size(); ++k) {
    const double f = curves.fKHz[k] * 1e3;
    const auto at = sweep->IndexOf(f);
    QVERIFY(at);
    const std::size_t j = *at;
    worstDb = std::max(worstDb, std::abs(db[j] - curves.built.magnitudeDb[k]));
    worstDeg = std::max(worstDeg, std::abs(phase[j] - curves.built.phaseDeg[k]));
    if (j < 2 || j + 2 >= hz.size())
      continue;
    // −dφ/dω = −(dφ/du)/ω with u = ln f, on which the sweep is even: the
    // five-point difference is off by (Δu·Q)⁴/30 or so of the delay near a
    // stage's resonance, 10^-6 with 1000 points a decade. What is left is
    // ngspice's own rounding, some 10^-5 of the gain with the op-amp's gain
    // of 10^9 among conductances of a few mS, which a difference of
    // neighbouring phases magnifies to about 10^-3 of the delay.
    const double du = std::log(hz[j + 1] / hz[j]);
    const double slope =
        (-phase[j + 2] + 8 * phase[j + 1] - 8 * phase[j - 1] + phase[j - 2]) / (12 * du);
    const double delayUs = -slope * std::numbers::pi / 180 / (2 * std::numbers::pi * f) * 1e6;
    worstDelay = std::max(worstDelay, std::abs(delayUs - curves.built.delayUs[k]) /
                                          (curves.built.delayUs[k] + 1e-3 * peakDelay));
  }
  QVERIFY2(worstDb < 0.01, qPrintable(QString("gain off by %1 dB").arg(worstDb)));
  QVERIFY2(worstDeg < 0.1, qPrintable(QString("phase off by %1°").arg(worstDeg)));
  QVERIFY2(worstDelay < 5e-3, qPrintable(QString("delay off by %1 of itself").arg(worstDelay)));
}

void TestNgSpice::builtStepMatchesTheTransient_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  for (const int type : {int(Bessel), int(Butterworth), int(Cheb3)})
    for (const int order : {int(Pole2), int(Pole6)})
      QTest::addRow("%s %d-Pole E96", cases::kTypeNames[type], order == Pole2 ? 2 : 6)
          << type << order;
}

// ngspice's transient response of the copied deck to a 1 V step, over its
// own DC gain: the overshoot within 0.1 points, the 1 % settling time
// within 1 %, and the step along the curve's time axis. The run goes on to
// four times the settling time, where a Bessel's small overshoot may still
// be to come.
void TestNgSpice::builtStepMatchesTheTransient() {
  QFETCH(int, type);
  QFETCH(int, order);
  const DesignReport report = CurvesDesign(type, order, Series::E96, 10);
  const Result<FilterCurves> sampled = SampleFilterCurves(report);
  QVERIFY2(sampled, sampled ? "" : ReasonText(sampled.reason()).c_str());
  const FilterCurves &curves = *sampled;
  const auto deck = SpiceDeck(report, "step check");
  QVERIFY(deck);
  const std::string out = DeckOutputNode(CascadeOf(report, true).count);
  const double tStop = 4 * *curves.built.settlingUs * 1e-6; // s
  const auto [run, rows] = folder_.RunWithData(
      "tran",
      [&](const std::string &file) {
        return ngspice::WithStepData(*deck, out, file, tStop, tStop / 40000);
      },
      60000);
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  const auto dc = ngspice::Measured(run.output, "vimo_dc");
  QVERIFY2(dc && *dc > 0, qPrintable(run.output));
  QVERIFY(rows.size() > 40000);

  const auto step = ngspice::StepOf(rows, *dc);
  QVERIFY2(step, "a row of the run is not time and value");
  QVERIFY(step->settlingUs);
  const double settling = *step->settlingUs, overshoot = step->overshootPercent;
  QVERIFY2(std::abs(overshoot - *curves.built.overshootPercent) < 0.1,
           qPrintable(QString("overshoot: ngspice %1 %, curves %2 %")
                          .arg(overshoot)
                          .arg(*curves.built.overshootPercent)));
  QVERIFY2(std::abs(settling / *curves.built.settlingUs - 1) < 0.01,
           qPrintable(QString("settling: ngspice %1 µs, curves %2 µs")
                          .arg(settling)
                          .arg(*curves.built.settlingUs)));
  double worst = 0;
  for (std::size_t k = 0; k < curves.tUs.size(); ++k)
    if (const auto y = step->At(curves.tUs[k]))
      worst = std::max(worst, std::abs(*y - curves.built.step[k]));
  QVERIFY2(worst < 1e-3, qPrintable(QString("step off by %1").arg(worst)));
}

QTEST_GUILESS_MAIN(TestNgSpice)
#include "tst_ngspice.moc"
