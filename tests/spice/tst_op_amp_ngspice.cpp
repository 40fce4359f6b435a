#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/FilterWithOpAmp.h"
#include "core/analysis/ToleranceCorners.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/OpAmpStage.h"
#include "core/text/DesignTable.h"
#include "core/text/DesignTips.h"
#include "core/text/SpiceDeck.h"
#include "tests/core/DesignCases.h"
#include "tests/spice/NgSpice.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

// The op-amp's macro model (OpAmpSubcircuit) in every stage of a deck run by
// the real ngspice, against the core's analysis of the same stages with the
// op-amp: the response, the stopband's return and the poles.
using namespace vimo;
using Stages = std::vector<StageParts>;

Q_DECLARE_METATYPE(vimo::StageParts)
Q_DECLARE_METATYPE(vimo::OpAmp)
Q_DECLARE_METATYPE(Stages)
Q_DECLARE_METATYPE(vimo::DesignReport)

namespace {

constexpr double kFreq = 10; // kHz, every design here at 1 nF

Stages Design(int type, int order) {
  return cases::StandardStages(cases::StateOf(kFreq, 1, 1, 1), type, order, Series::Exact);
}

OpAmp Bench(double gbwMHz) {
  return {gbwMHz, 100.0, 50.0};
}

using ngspice::StageOutput;
using ngspice::Value;

// The stages in signal order, each op-amp an instance of the subcircuit,
// with `control` as the deck's control block.
std::string Deck(const Stages &stages, const OpAmp &op, const std::string &control) {
  return ngspice::StagesDeck("op-amp stages", "", stages, "OPAMP",
                             OpAmpSubcircuit(op, "OPAMP").value(), control);
}

// a − b in degrees, taken to (−180, 180].
double AngleBetween(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180)
    d -= 360;
  if (d <= -180)
    d += 360;
  return d;
}

QString Text(double v) {
  return QString::number(v, 'g', 10);
}

} // namespace

class TestOpAmpNgSpice : public ngspice::Fixture {
  Q_OBJECT

private slots:
  void responseMatchesNgSpice_data();
  void responseMatchesNgSpice();
  void stopbandOfTheBenchCase();
  void polesMatchNgSpice_data();
  void polesMatchNgSpice();
  void cornerDecksOscillateWhereTheReportSays_data();
  void cornerDecksOscillateWhereTheReportSays();
  void builtCurvesMatchTheCopiedDeck_data();
  void builtCurvesMatchTheCopiedDeck();
  void builtStepMatchesTheCopiedDeck_data();
  void builtStepMatchesTheCopiedDeck();
  void reportedStopbandMatchesTheCopiedDeck_data();
  void loadedOscillationGrowsInTheCopiedDeck_data();
  void loadedOscillationGrowsInTheCopiedDeck();
  void reportedStopbandMatchesTheCopiedDeck();
};

void TestOpAmpNgSpice::responseMatchesNgSpice_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("Butterworth 2-Pole, 10 MHz, 100 dB, 50 ohm")
      << Design(Butterworth, Pole2) << Bench(10);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz, 100 dB, 50 ohm")
      << Design(Cheb3, Pole6) << Bench(3);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz, 100 dB, 1 kohm")
      << Design(Cheb3, Pole6) << OpAmp{3.0, 100.0, 1000.0};
  QTest::newRow("Butterworth 4-Pole, 1 MHz alone")
      << Design(Butterworth, Pole4) << OpAmp{1.0, {}, {}};
  QTest::newRow("Bessel 6-Pole, 60 dB and 200 ohm")
      << Design(Bessel, Pole6) << OpAmp{{}, 60.0, 200.0};
  QTest::newRow("Chebyshev 1.0 dB 6-Pole, ideal op-amp") << Design(Cheb1, Pole6) << OpAmp{};
}

// ngspice's .ac of the whole cascade, 50 points a decade from F/100 to
// 1000·F: the gain within 0.01 dB and the phase within 0.01° of the core's
// wherever the level is above −120 dB.
void TestOpAmpNgSpice::responseMatchesNgSpice() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const std::string out = StageOutput(stages.size());
  const auto [run, rows] = folder_.RunWithData("ac", [&](const std::string &file) {
    return Deck(stages, op,
                "ac dec 50 " + Value(kFreq * 10) + " " + Value(kFreq * 1e6) + "\nwrdata " + file +
                    " vdb(" + out + ") vp(" + out + ")\n");
  });
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  QVERIFY2(rows.size() > 250, qPrintable(run.output));
  int compared = 0;
  double worstDb = 0, worstDeg = 0;
  for (const auto &row : rows) {
    QCOMPARE(row.size(), std::size_t(4)); // frequency, vdb, frequency, vp
    const double fKHz = row[0] / 1e3, db = row[1], deg = row[3] * 180 / std::numbers::pi;
    if (db < -120)
      continue;
    const auto core = MagnitudeDbWithOpAmp(stages, op, fKHz);
    const auto phase = PhaseDegWithOpAmp(stages, op, fKHz);
    QVERIFY(core && phase);
    worstDb = std::max(worstDb, std::abs(*core - db));
    worstDeg = std::max(worstDeg, std::abs(AngleBetween(*phase, deg)));
    QVERIFY2(std::abs(*core - db) < 0.01,
             qPrintable(
                 QString("%1 kHz: %2 dB, ngspice %3 dB").arg(fKHz).arg(Text(*core)).arg(Text(db))));
    QVERIFY2(
        std::abs(AngleBetween(*phase, deg)) < 0.01,
        qPrintable(
            QString("%1 kHz: %2 deg, ngspice %3 deg").arg(fKHz).arg(Text(*phase)).arg(Text(deg))));
    ++compared;
  }
  QVERIFY(compared > 100);
  qInfo("%d points above -120 dB; at most %.3g dB and %.3g deg from ngspice", compared, worstDb,
        worstDeg);
}

// The bench case: Butterworth 2-Pole at 10 kHz, 1 nF, with an op-amp of
// 10 MHz, 100 dB and 50 Ω. ngspice's response from 100 kHz to 10 MHz at 2000
// points a decade gives the deepest point (a parabola through the lowest
// three in ln f), and single points the levels at 1 MHz and 10 MHz.
void TestOpAmpNgSpice::stopbandOfTheBenchCase() {
  const Stages stages = Design(Butterworth, Pole2);
  const OpAmp op = Bench(10);
  const std::string out = StageOutput(1);
  const auto [run, rows] = folder_.RunWithData("deep", [&](const std::string &file) {
    return Deck(stages, op,
                "set numdgt=15\n"
                "alter vin dc = 1\nop\nlet vimo_dc = db(v(" +
                    out + "))\nprint vimo_dc\n" + "ac dec 2000 1e5 1e7\nwrdata " + file + " vdb(" +
                    out + ")\n" + "ac lin 1 1e6 1e6\nlet vimo_1mhz = db(v(" + out +
                    "))\nprint vimo_1mhz\n" + "ac lin 1 1e7 1e7\nlet vimo_10mhz = db(v(" + out +
                    "))\nprint vimo_10mhz\n");
  });
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  const auto dc = ngspice::Measured(run.output, "vimo_dc");
  const auto at1 = ngspice::Measured(run.output, "vimo_1mhz");
  const auto at10 = ngspice::Measured(run.output, "vimo_10mhz");
  QVERIFY2(dc && at1 && at10, qPrintable(run.output));
  QVERIFY2(rows.size() > 1000, qPrintable(run.output));
  const auto deepest = ngspice::DeepestOf(rows);
  QVERIFY2(deepest, "the lowest point is at an end of the sweep");
  const double deepestHz = deepest->hz, deepestDb = deepest->db;

  const FilterFigures f = AnalyseFilterWithOpAmp(stages, op, kFreq);
  const StopbandFigures s = AnalyseStopband(stages, op, kFreq);
  QVERIFY(f.dcGainDb && s.climbsBack && s.deepestDb && s.deepestKHz && s.at100FDb && s.at1000FDb);
  const double coreDeepest = *s.deepestDb + *f.dcGainDb, core1 = *s.at100FDb + *f.dcGainDb,
               core10 = *s.at1000FDb + *f.dcGainDb;
  qInfo("DC gain: %.6f dB, ngspice %.6f dB", *f.dcGainDb, *dc);
  qInfo("deepest: %.4f dB at %.2f kHz, ngspice %.4f dB at %.2f kHz", coreDeepest, *s.deepestKHz,
        deepestDb, deepestHz / 1e3);
  qInfo("1 MHz: %.4f dB, ngspice %.4f dB; 10 MHz: %.4f dB, ngspice %.4f dB", core1, *at1, core10,
        *at10);
  qInfo("relative to DC: 10*F %.4f dB, 100*F %.4f dB, deepest %.4f dB, 1000*F %.4f dB", *s.at10FDb,
        *s.at100FDb, *s.deepestDb, *s.at1000FDb);
  QVERIFY(std::abs(*f.dcGainDb - *dc) < 1e-6);
  QVERIFY2(std::abs(coreDeepest - deepestDb) < 0.01, qPrintable(Text(coreDeepest) + " dB"));
  QVERIFY2(std::abs(*s.deepestKHz / (deepestHz / 1e3) - 1) < 1e-3, qPrintable(Text(*s.deepestKHz)));
  QVERIFY2(std::abs(core1 - *at1) < 0.01, qPrintable(Text(core1) + " dB at 1 MHz"));
  QVERIFY2(std::abs(core10 - *at10) < 0.01, qPrintable(Text(core10) + " dB at 10 MHz"));
}

void TestOpAmpNgSpice::polesMatchNgSpice_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<OpAmp>("op");
  QTest::addColumn<bool>("stable");
  const StageParts cheb = Design(Cheb3, Pole6)[2];
  auto raised = [&](double share) {
    StageParts p = cheb;
    p.Rf *= 1 + share;
    return p;
  };
  const StageParts lowR2 = EqualCapacitorStage(10, 0.1, 1, 10);
  QTest::newRow("Butterworth 2-Pole, 10 MHz") << Design(Butterworth, Pole2)[0] << Bench(10) << true;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole stage 3 (Q 12.8), 3 MHz") << cheb << Bench(3) << true;
  QTest::newRow("the same stage, Rf 1 % high: a tolerance corner")
      << raised(0.01) << Bench(3) << false;
  // Past the ideal margin (R2/R1, 0.61 %), yet the slow op-amp damps it.
  QTest::newRow("the same stage, Rf 0.8 % high, 0.3 MHz") << raised(0.008) << Bench(0.3) << true;
  QTest::newRow("Q 10 at 159 kHz, 10 MHz, Ro 300 ohm")
      << lowR2 << OpAmp{10.0, 100.0, 300.0} << true;
  QTest::newRow("Q 10 at 159 kHz, 10 MHz, Ro 1 kohm: the op-amp tips it over")
      << lowR2 << OpAmp{10.0, 100.0, 1000.0} << false;
}

// ngspice's .pz of one stage with the macro model: the same three poles,
// and a pole in the right half plane exactly where the core finds the stage
// unstable with the op-amp.
void TestOpAmpNgSpice::polesMatchNgSpice() {
  QFETCH(StageParts, stage);
  QFETCH(OpAmp, op);
  QFETCH(bool, stable);
  const auto model = OpAmpModel::Of(op);
  QVERIFY(model);
  QCOMPARE(StableWithOpAmp(stage, *model), stable);
  const auto core = StagePolesWithOpAmp(stage, *model);
  QVERIFY(core && core->count == 3);
  const auto run = folder_.RunDeck(
      "pz", Deck({stage}, op, "set numdgt=12\npz s1_in 0 s1_out 0 vol pol\nprint all\n"));
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  const auto poles = ngspice::Poles(run.output);
  QVERIFY2(poles.size() == 3, qPrintable(run.output));
  bool right = false;
  for (const auto &p : poles)
    right = right || p.real() > 0;
  QCOMPARE(right, !stable);
  for (const auto &z : core->all()) {
    const std::complex<double> hz = z * 1e6; // rad/µs to rad/s
    double nearest = INFINITY;
    for (const auto &p : poles)
      nearest = std::min(nearest, std::abs(p - hz));
    QVERIFY2(nearest <= 1e-6 * std::abs(hz),
             qPrintable(QString("core pole %1%2j rad/s, %3 away from ngspice's")
                            .arg(hz.real())
                            .arg(hz.imag(), 0, 'g', 10, QChar('+'))
                            .arg(nearest)));
  }
}

void TestOpAmpNgSpice::cornerDecksOscillateWhereTheReportSays_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<OpAmp>("op");
  QTest::addColumn<double>("rTol");
  QTest::addColumn<double>("cTol");
  QTest::addColumn<bool>("idealOscillates");
  QTest::addColumn<bool>("oscillates");
  auto stage = [](double freq, double cap, int type, int order, std::size_t s, double rt,
                  double ct) {
    DesignChoices c;
    c.resistorTolerance = rt;
    c.capacitorTolerance = ct;
    return AnalyseDesign(cases::StateOf(freq, cap, cap, cap), type, order, c).stages[s].standard;
  };
  QTest::newRow("Chebyshev 0.5 dB 4-Pole at 100 kHz stage 2, 0.3 MHz, 1 % and 5 %: damped")
      << stage(100, 1, Cheb05, Pole4, 1, 0.01, 0.05) << Bench(0.3) << 0.01 << 0.05 << true << false;
  QTest::newRow("Butterworth 6-Pole at 100 kHz, 10 nF, stage 3, 1 MHz, 1 kohm: tipped")
      << stage(100, 10, Butterworth, Pole6, 2, 0.01, 0.05) << OpAmp{1.0, 100.0, 1000.0} << 0.01
      << 0.05 << false << true;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole stage 3, 3 MHz, 0.1 % and 1 %")
      << stage(10, 1, Cheb3, Pole6, 2, 0.001, 0.01) << Bench(3) << 0.001 << 0.01 << true << true;
  QTest::newRow("Butterworth 4-Pole stage 2, 1 MHz, 1 % and 5 %")
      << stage(10, 1, Butterworth, Pole4, 1, 0.01, 0.05) << Bench(1) << 0.01 << 0.05 << false
      << false;
}

// Each of the 64 tolerance corners of a stage as the deck the program
// copies, with the op-amp's macro model, all in one ngspice run printing
// the poles of each: some corner has a pole in the right half plane
// exactly when the corners with the op-amp say the stage can oscillate;
// in the first two rows the ideal op-amp's corners say otherwise.
void TestOpAmpNgSpice::cornerDecksOscillateWhereTheReportSays() {
  QFETCH(StageParts, stage);
  QFETCH(OpAmp, op);
  QFETCH(double, rTol);
  QFETCH(double, cTol);
  QFETCH(bool, idealOscillates);
  QFETCH(bool, oscillates);
  const CornerAnalysis corners = AnalyseCorners(stage, rTol, cTol, op);
  const CornerAnalysis ideal = AnalyseCorners(stage, rTol, cTol);
  QVERIFY(corners.applicable && ideal.applicable);
  QCOMPARE(ideal.canOscillate, idealOscillates);
  QCOMPARE(corners.canOscillate, oscillates);
  const auto builds = cases::CornerBuilds(stage, rTol, cTol);
  std::vector<std::string> decks;
  for (std::size_t k = 0; k < builds.size(); ++k) {
    const auto deck = SpiceDeckOfParts({&builds[k], 1}, kFreq, "corner " + std::to_string(k), op);
    QVERIFY(deck);
    decks.push_back(*deck);
  }
  const auto run = folder_.RunPoleSearches("corner", "corner builds", "set numdgt=12\n", decks);
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  // ngspice warns on stderr when its search stops short of its own
  // tolerance (it still prints the poles it has); the warning can land in
  // the middle of a line of stdout.
  QString output = run.output;
  output.remove(QRegularExpression("Warning: Pole-zero iteration limit reached; giving up after "
                                   "\\d+ trials\\n?"));
  const auto poles = ngspice::Poles(output);
  QVERIFY2(poles.size() == 3 * 64, qPrintable(output.right(3000)));
  int right = 0;
  for (const auto &p : poles)
    right += p.real() > 0;
  QVERIFY2((right > 0) == corners.canOscillate,
           qPrintable(QString("%1 poles in the right half plane; the corners say the stage %2")
                          .arg(right)
                          .arg(corners.canOscillate ? "can oscillate" : "cannot oscillate")));
}

namespace {

// The design as the window has it, with the op-amp entered.
DesignReport WithOpAmp(int type, int order, const OpAmp &op, Series series = Series::Exact) {
  return AnalyseDesign(cases::StateOf(kFreq, 1, 1, 1), type, order, cases::ChoicesOf(series, op));
}

} // namespace

void TestOpAmpNgSpice::builtCurvesMatchTheCopiedDeck_data() {
  QTest::addColumn<DesignReport>("report");
  QTest::newRow("Butterworth 2-Pole, 10 kHz, 1 nF exact, 10 MHz, 100 dB, 50 ohm")
      << WithOpAmp(Butterworth, Pole2, Bench(10));
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 10 kHz, 1 nF exact, 3 MHz, 100 dB, 50 ohm")
      << WithOpAmp(Cheb3, Pole6, Bench(3));
  QTest::newRow("Bessel 4-Pole E96, 1 MHz, 80 dB, 1 kohm")
      << WithOpAmp(Bessel, Pole4, OpAmp{1.0, 80.0, 1000.0}, Series::E96);
}

// The deck Copy SPICE Netlist writes with the op-amp entered, its own
// sweep run by ngspice: every point of the built curves is one of its
// points, the gain within 0.01 dB and the phase (followed along the dense
// sweep from F/100) within 0.01° wherever the level is above −120 dB.
void TestOpAmpNgSpice::builtCurvesMatchTheCopiedDeck() {
  QFETCH(DesignReport, report);
  const Result<FilterCurves> sampled = SampleFilterCurves(report);
  QVERIFY2(sampled, sampled ? "" : ReasonText(sampled.reason()).c_str());
  const FilterCurves &curves = *sampled;
  const auto deck = SpiceDeck(report, "op-amp response");
  QVERIFY(deck);
  const std::string out = DeckOutputNode(CascadeOf(report, true).count);
  const auto [run, rows] = folder_.RunWithData(
      "deck-ac", [&](const std::string &file) { return ngspice::WithAcData(*deck, out, file); });
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  // F/100 to 1000·F at the deck's 1000 points a decade.
  QCOMPARE(rows.size(), std::size_t(5 * kDeckPointsPerDecade + 1));
  const auto sweep = ngspice::SweepOf(rows);
  QVERIFY2(sweep, "a row of the sweep is not frequency, real and imaginary part");
  const auto &db = sweep->db, &phase = sweep->phaseDeg;
  double worstDb = 0, worstDeg = 0;
  int compared = 0;
  for (std::size_t k = 0; k < curves.fKHz.size(); ++k) {
    const double f = curves.fKHz[k] * 1e3;
    const auto at = sweep->IndexOf(f);
    QVERIFY(at);
    const std::size_t j = *at;
    if (db[j] < -120)
      continue;
    ++compared;
    worstDb = std::max(worstDb, std::abs(db[j] - curves.built.magnitudeDb[k]));
    worstDeg = std::max(worstDeg, std::abs(phase[j] - curves.built.phaseDeg[k]));
  }
  qInfo("%d points above -120 dB: the gain within %.3g dB, the phase within %.3g deg", compared,
        worstDb, worstDeg);
  QVERIFY(compared > 400);
  QVERIFY2(worstDb < 0.01, qPrintable(QString("gain off by %1 dB").arg(worstDb)));
  QVERIFY2(worstDeg < 0.01, qPrintable(QString("phase off by %1°").arg(worstDeg)));
}

void TestOpAmpNgSpice::builtStepMatchesTheCopiedDeck_data() {
  builtCurvesMatchTheCopiedDeck_data();
}

// ngspice's transient response of the copied deck with the op-amp to a 1 V
// step (rising in 10^-7 of the run), over its own DC gain: the overshoot
// within 0.1 points, the 1 % settling time within 1 %, and the step along
// the curve's time axis within 10^-3.
void TestOpAmpNgSpice::builtStepMatchesTheCopiedDeck() {
  QFETCH(DesignReport, report);
  const Result<FilterCurves> sampled = SampleFilterCurves(report);
  QVERIFY2(sampled, sampled ? "" : ReasonText(sampled.reason()).c_str());
  const FilterCurves &curves = *sampled;
  const auto deck = SpiceDeck(report, "op-amp step");
  QVERIFY(deck);
  const std::string out = DeckOutputNode(CascadeOf(report, true).count);
  const double tStop = 4 * *curves.built.settlingUs * 1e-6, tMax = tStop / 40000; // s
  const auto [run, rows] = folder_.RunWithData(
      "deck-tran",
      [&](const std::string &file) { return ngspice::WithStepData(*deck, out, file, tStop, tMax); },
      60000);
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  const auto dc = ngspice::Measured(run.output, "vimo_dc");
  QVERIFY2(dc && *dc > 0, qPrintable(run.output));
  QVERIFY(rows.size() > 40000);
  const auto step = ngspice::StepOf(rows, *dc);
  QVERIFY2(step, "a row of the run is not time and value");
  QVERIFY(step->settlingUs);
  const double settling = *step->settlingUs, overshoot = step->overshootPercent;
  qInfo("overshoot %.4f %%, ngspice %.4f %%; settling %.4f us, ngspice %.4f us",
        *curves.built.overshootPercent, overshoot, *curves.built.settlingUs, settling);
  QVERIFY(std::abs(overshoot - *curves.built.overshootPercent) < 0.1);
  QVERIFY(std::abs(settling / *curves.built.settlingUs - 1) < 0.01);
  double worst = 0;
  for (std::size_t k = 1; k < curves.tUs.size(); ++k)
    if (const auto y = step->At(curves.tUs[k]))
      worst = std::max(worst, std::abs(*y - curves.built.step[k]));
  QVERIFY2(worst < 1e-3, qPrintable(QString("step off by %1").arg(worst)));
}

void TestOpAmpNgSpice::reportedStopbandMatchesTheCopiedDeck_data() {
  QTest::addColumn<DesignReport>("report");
  QTest::newRow("bench case: Butterworth 2-Pole, 10 kHz, 10 MHz, 100 dB, 50 ohm")
      << WithOpAmp(Butterworth, Pole2, Bench(10));
  // The op-amp moves the corner to 64 kHz, and the deepest point below F.
  DesignChoices slow = cases::ChoicesOf(Series::E24, OpAmp{0.146, 132.8, 40.2});
  slow.resistorTolerance = 0.005;
  slow.capacitorTolerance = 0.01;
  QTest::newRow("Chebyshev 2.0 dB 4-Pole E24, 376.4 kHz, 0.146 MHz: the deepest point below F")
      << AnalyseDesign(cases::StateOf(376.4, 10.5, 4.6, 1), Cheb2, Pole4, slow);
}

// The design as the program reports it, its table rows and tooltip lines,
// against ngspice on the deck Copy SPICE Netlist writes for it: the levels
// from the DC gain at 10·F, 100·F and 1000·F, and the deepest point (a
// parabola through ngspice's lowest three in ln f, 2000 points a decade
// from half the corner with the op-amp to 1000·F), its level within
// 0.01 dB and its frequency within 0.1 %.
void TestOpAmpNgSpice::reportedStopbandMatchesTheCopiedDeck() {
  QFETCH(DesignReport, report);
  const StopbandFigures &b = report.stopband;
  QVERIFY(b.applicable && b.climbsBack && b.at10FDb && b.at100FDb && b.deepestDb && b.deepestKHz &&
          b.at1000FDb && report.withOpAmp.cornerKHz);
  const auto deck = SpiceDeck(report, "stopband");
  QVERIFY(deck);
  const std::string out = DeckOutputNode(CascadeOf(report, true).count);
  const double hz = report.freq * 1e3;
  const std::string at10 = Value(10 * hz), at100 = Value(100 * hz), at1000 = Value(1000 * hz);
  const auto [run, rows] = folder_.RunWithData(
      "stopband",
      [&](const std::string &file) {
        std::string control = ".control\nset numdgt=15\nalter vin dc = 1\nop\nlet vimo_dc = db(v(" +
                              out + "))\nprint vimo_dc\nac dec 2000 " +
                              Value(*report.withOpAmp.cornerKHz * 1e3 / 2) + " " + at1000 +
                              "\nwrdata " + file + " vdb(" + out + ")\n";
        for (const auto &[name, f] :
             {std::pair{"vimo_10f", at10}, {"vimo_100f", at100}, {"vimo_1000f", at1000}})
          control += "ac lin 1 " + f + " " + f + "\nlet " + name + " = db(v(" + out + "))\nprint " +
                     name + "\n";
        control += "quit\n.endc\n";
        return ngspice::BeforeEnd(*deck, control);
      },
      60000);
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  const auto dc = ngspice::Measured(run.output, "vimo_dc");
  const auto at10F = ngspice::Measured(run.output, "vimo_10f");
  const auto at100F = ngspice::Measured(run.output, "vimo_100f");
  const auto at1000F = ngspice::Measured(run.output, "vimo_1000f");
  QVERIFY2(dc && at10F && at100F && at1000F, qPrintable(run.output));
  QVERIFY(rows.size() > 1000);
  const auto deepest = ngspice::DeepestOf(rows);
  QVERIFY2(deepest, "the lowest point is at an end of the sweep");
  const double deepestKHz = deepest->hz / 1e3;
  const double deepestDb = deepest->db - *dc;

  // The program's own texts for it.
  for (const std::string &line : FilterTipLines(report, nullptr, "."))
    if (line.find("op-amp") != std::string::npos || line.rfind("It comes", 0) == 0 ||
        line.rfind("Stopband", 0) == 0)
      qInfo("tooltip: %s", line.c_str());
  const std::string table = DesignTable(report, ".");
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find('\n', at);
    const std::string line = table.substr(at, end - at);
    if (line.rfind("Stopband", 0) == 0 || line.rfind("Op-amp", 0) == 0 ||
        line.rfind("Filter", 0) == 0 || line.rfind("Corner", 0) == 0)
      qInfo("table: %s", line.c_str());
    at = end + 1;
  }
  qInfo("ngspice on the copied deck, from its DC gain %.6f dB: %.4f dB at 10 F, %.4f dB at "
        "100 F, %.4f dB at 1000 F; deepest %.4f dB at %.2f kHz",
        *dc, *at10F - *dc, *at100F - *dc, *at1000F - *dc, deepestDb, deepestKHz);
  qInfo("the report: %.4f dB, %.4f dB, %.4f dB; deepest %.4f dB at %.2f kHz", *b.at10FDb,
        *b.at100FDb, *b.at1000FDb, *b.deepestDb, *b.deepestKHz);
  QVERIFY(std::abs(*b.at10FDb - (*at10F - *dc)) < 0.01);
  QVERIFY(std::abs(*b.at100FDb - (*at100F - *dc)) < 0.01);
  QVERIFY(std::abs(*b.at1000FDb - (*at1000F - *dc)) < 0.01);
  QVERIFY(std::abs(*b.deepestDb - deepestDb) < 0.01);
  QVERIFY(std::abs(*b.deepestKHz / deepestKHz - 1) < 1e-3);
}

void TestOpAmpNgSpice::loadedOscillationGrowsInTheCopiedDeck_data() {
  QTest::addColumn<DesignReport>("report");
  QTest::addColumn<double>("tStop"); // s
  auto choices = [](double rt, double ct, const OpAmp &op) {
    DesignChoices c = cases::ChoicesOf(Series::E24, op);
    c.resistorTolerance = rt;
    c.capacitorTolerance = ct;
    return c;
  };
  QTest::newRow("Chebyshev 0.5 dB 6-Pole E24 at 45.17 kHz, 0.845 MHz, 255.6 ohm")
      << AnalyseDesign(cases::StateOf(45.17, 0.2, 0.17, 10), Cheb05, Pole6,
                       choices(0.01, 0.02, cases::Amp(0.845, 94.4, 255.6, 10.7, 0.216)))
      << 10e-3;
  QTest::newRow("Bessel 6-Pole E24 at 6.14 kHz, 1.01 MHz, 66 dB, 594.5 ohm")
      << AnalyseDesign(cases::StateOf(6.14, 0.06, 0.141, 500), Bessel, Pole6,
                       choices(0.005, 0.01, {1.01, 66.0, 594.5}))
      << 20e-3;
}

// Designs whose stages are each stable alone with the op-amp, yet whose
// cascade the report says oscillates: ngspice's transient of the deck Copy
// SPICE Netlist writes, a 1 V step in, grows by orders of magnitude over
// the run instead of settling near its DC gain.
void TestOpAmpNgSpice::loadedOscillationGrowsInTheCopiedDeck() {
  QFETCH(DesignReport, report);
  QFETCH(double, tStop);
  QVERIFY(FilterOscillatesWithOpAmp(report));
  for (std::size_t i = 0; i < CascadeOf(report, true).count; ++i)
    QVERIFY(!report.loaded.aloneOscillates[i]);
  const auto deck = SpiceDeck(report, "loaded cascade");
  QVERIFY(deck);
  const std::string out = DeckOutputNode(CascadeOf(report, true).count);
  const auto [run, rows] = folder_.RunWithData(
      "loaded-tran",
      [&](const std::string &file) {
        return ngspice::WithStepData(*deck, out, file, tStop, tStop / 20000);
      },
      60000);
  QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
  const auto dc = ngspice::Measured(run.output, "vimo_dc");
  QVERIFY2(dc && *dc > 0, qPrintable(run.output));
  QVERIFY(rows.size() > 1000);
  // The largest swing in the first and in the last tenth of the run.
  double early = 0, late = 0;
  for (const auto &row : rows) {
    QCOMPARE(row.size(), std::size_t(2));
    if (row[0] < tStop / 10)
      early = std::max(early, std::abs(row[1]));
    else if (row[0] > 0.9 * tStop)
      late = std::max(late, std::abs(row[1]));
  }
  qInfo("largest output: %.3g V in the first tenth, %.3g V in the last (DC gain %.3g)", early, late,
        *dc);
  QVERIFY2(late > 1e6 * std::max(early, *dc), qPrintable(QString::number(late)));
}

QTEST_GUILESS_MAIN(TestOpAmpNgSpice)
#include "tst_op_amp_ngspice.moc"
