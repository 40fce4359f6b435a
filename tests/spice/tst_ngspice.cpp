#include "core/DesignReport.h"
#include "core/SpiceDeck.h"
#include "core/StabilityBudget.h"
#include "core/StageCircuit.h"
#include "core/ToleranceCorners.h"
#include "tests/core/DesignCases.h"
#include "tests/spice/NgSpice.h"

#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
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

// The stage with R1 high and R2 low by rt and the ratios C1/C2 and Rf/Rg
// multiplied by capRatio and feedbackRatio, each pair moved apart
// symmetrically.
StageParts Mismatched(const StageParts &p, double rt, double capRatio, double feedbackRatio) {
  StageParts q = p;
  q.R1 *= 1 + rt;
  q.R2 *= 1 - rt;
  q.C1 *= std::sqrt(capRatio);
  q.C2 /= std::sqrt(capRatio);
  q.Rf *= std::sqrt(feedbackRatio);
  q.Rg /= std::sqrt(feedbackRatio);
  return q;
}

// The 64 builds of a stage with every part at one end of its band.
std::vector<StageParts> CornerBuilds(const StageParts &p, double rTol, double cTol) {
  std::vector<StageParts> builds;
  for (unsigned corner = 0; corner < 64; ++corner) {
    auto end = [corner](unsigned bit, double tol) {
      return (corner >> bit) & 1u ? 1 + tol : 1 - tol;
    };
    builds.push_back({p.R1 * end(0, rTol), p.R2 * end(1, rTol), p.C1 * end(2, cTol),
                      p.C2 * end(3, cTol), p.Rf * end(4, rTol), p.Rg * end(5, rTol)});
  }
  return builds;
}

} // namespace

class TestNgSpice : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  int deckNumber_ = 0;

  QString NextName(const char *stem) { return QString("%1-%2.cir").arg(stem).arg(++deckNumber_); }

  // ngspice's corner and DC gain of a deck, in Hz and dB.
  void MeasureCorner(const std::string &deck, const std::string &out, double &cornerHz,
                     double &dcDb) {
    const auto run =
        ngspice::RunDeck(dir_.path(), NextName("corner"), WithCornerMeasurement(deck, out));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const auto corner = ngspice::Measured(run.output, "vimo_corner");
    const auto dc = ngspice::Measured(run.output, "vimo_dc_db");
    QVERIFY2(corner && dc, qPrintable(run.output));
    cornerHz = *corner;
    dcDb = *dc;
  }

private slots:
  void initTestCase();
  void singleStageHasTheTextbookCorner_data();
  void singleStageHasTheTextbookCorner();
  void cornerMatchesTheReport_data();
  void cornerMatchesTheReport();
  void polesLeaveTheLeftHalfPlaneExactlyWhenTheStageCanOscillate_data();
  void polesLeaveTheLeftHalfPlaneExactlyWhenTheStageCanOscillate();
  void budgetEdgeIsWhereNgSpicePutsThePoles_data();
  void budgetEdgeIsWhereNgSpicePutsThePoles();
};

void TestNgSpice::initTestCase() {
  if (ngspice::Program().isEmpty())
    QSKIP("ngspice is not installed (scripts/setup.sh installs it)");
  QVERIFY(dir_.isValid());
}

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
  DesignChoices choices;
  choices.series = series;
  const DesignReport report =
      AnalyseDesign(cases::StateOf(freq, caps[0], caps[1], caps[2]), type, order, choices);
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
  const auto builds = CornerBuilds(stage, rTol, cTol);
  std::string driver = "corner builds\n.control\n";
  for (std::size_t k = 0; k < builds.size(); ++k) {
    const auto deck = SpiceDeckOfParts({&builds[k], 1}, *f0, "corner " + std::to_string(k));
    QVERIFY(deck);
    const QString name = NextName("pz");
    QFile file(QDir(dir_.path()).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(deck->data(), static_cast<qint64>(deck->size()));
    file.close();
    driver += "source " + name.toStdString() + "\npz " + DeckInputNode() + " 0 " +
              DeckOutputNode(1) + " 0 vol pol\nprint all\n";
  }
  driver += "quit\n.endc\n.end\n";
  const auto run = ngspice::RunDeck(dir_.path(), NextName("pz-driver"), driver);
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
  std::string driver = "budget edge\n.control\nset numdgt=12\n";
  for (double share : shares)
    for (double scale : scales) {
      const StageParts build = Mismatched(stage, rt, std::exp(scale * share * whole),
                                          std::exp(scale * (1 - share) * whole));
      const auto deck = SpiceDeckOfParts({&build, 1}, *NaturalFrequency(build), "budget build");
      QVERIFY(deck);
      const QString name = NextName("budget");
      QFile file(QDir(dir_.path()).filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(deck->data(), static_cast<qint64>(deck->size()));
      file.close();
      driver += "source " + name.toStdString() + "\npz " + DeckInputNode() + " 0 " +
                DeckOutputNode(1) + " 0 vol pol\nprint all\n";
    }
  driver += "quit\n.endc\n.end\n";
  const auto run = ngspice::RunDeck(dir_.path(), NextName("budget-driver"), driver);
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

QTEST_GUILESS_MAIN(TestNgSpice)
#include "tst_ngspice.moc"
