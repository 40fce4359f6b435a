#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/Noise.h"
#include "core/analysis/StageWarnings.h"
#include "core/circuit/StageCalc.h"
#include "core/circuit/StandardValues.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

Q_DECLARE_METATYPE(vimo::DesignState)
Q_DECLARE_METATYPE(vimo::DesignFailure)
Q_DECLARE_METATYPE(vimo::DesignChoices)
Q_DECLARE_METATYPE(vimo::NoiseFigures)

namespace {

using namespace vimo; // the type and order names of the lists
using cases::StateOf;

bool Near(double a, double b, double rel) {
  return std::abs(a - b) <= rel * std::abs(b);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

class TestDesignReport : public QObject {
  Q_OBJECT

private slots:
  void chebyshev3dBSixPole();
  void idealFiguresAreThePrototype_data();
  void idealFiguresAreThePrototype();
  void storedResistorsAreNeverTrusted();
  void exactSeriesKeepsTheSizedValues();
  void failures_data();
  void failures();
  void stagesWithoutFigures();
  void practicalRange_data();
  void practicalRange();
  void magnitudeForThePlot();
  void hostileInputsKeepTheInvariants();
  void opAmpFiguresAreTheNodeEquations_data();
  void opAmpFiguresAreTheNodeEquations();
  void idealOpAmpGivesNoOpAmpFigures();
  void hostileOpAmpsKeepTheInvariants();
  void noiseFiguresInvariants_data();
  void noiseFiguresInvariants();
  void loadedCascadeOscillates_data();
  void loadedCascadeOscillates();
};

// The design the user is warned about: its third stage (Q ≈ 12.8) can
// oscillate with 1 % resistors and 5 % capacitors.
void TestDesignReport::chebyshev3dBSixPole() {
  const DesignReport r = AnalyseDesign(StateOf(10, 1, 1, 1), Cheb3, Pole6, DesignChoices{});
  QCOMPARE(r.failure, DesignFailure::None);
  QCOMPARE(CheckReport(r), std::optional<std::string>());
  const double exactR1[] = {56.798, 77.579, 212.096}, exactR2[] = {52.077, 6.489, 1.297};
  for (std::size_t i = 0; i < 3; ++i) {
    const StageReport &st = r.stages[i];
    QCOMPARE(st.status, StageStatus::Sized);
    QVERIFY(std::abs(st.exact.R1 - exactR1[i]) < 5e-4);
    QVERIFY(std::abs(st.exact.R2 - exactR2[i]) < 5e-4);
    // The achieved figures are those of the standard parts in the circuit.
    const nodal::Figures built = nodal::FiguresOf(st.standard);
    const double f0 = built.f0KHz, q = built.q;
    QVERIFY(Near(*st.f0, f0, 1e-9));
    QVERIFY(Near(*st.q, q, 1e-8));
    QVERIFY(Near(*st.f0ErrorPercent, (f0 / *st.idealF0 - 1) * 100, 1e-6));
    const double k = nodal::ResponseAtKHz(st.standard, 0).real();
    QVERIFY(Near(*st.gbwMinMHz, 100 * k * q * f0 / 1000, 1e-8));
  }
  QCOMPARE(r.stages[2].standard.R1, 210.0);
  QCOMPARE(r.stages[2].standard.R2, 1.30);
  QCOMPARE(r.stages[2].standard.Rf, 422.0);
  QVERIFY(!r.stages[0].corners.canOscillate);
  QVERIFY(r.stages[2].corners.canOscillate);
  QVERIFY(!r.stages[2].corners.qMax.has_value());
  QVERIFY(std::abs(*r.stages[2].gbwMinMHz - 24.5) < 0.05);
  QVERIFY(std::abs(*r.standard.peakDb - 3.0) < 0.1);
  QVERIFY(std::abs(*r.ideal.cornerErrorPercent) < 0.01);
  QVERIFY(std::abs(*r.standard.dcGainDb - 18.06) < 0.01);
}

void TestDesignReport::idealFiguresAreThePrototype_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  for (int t = Bessel; t <= Cheb3; ++t)
    for (int o : {Pole2, Pole4, Pole6})
      QTest::addRow("type %d order %d", t, o) << t << o;
}

// Each exact stage realises its prototype row: f0 = F/√b, Q = √b/a.
void TestDesignReport::idealFiguresAreThePrototype() {
  QFETCH(int, type);
  QFETCH(int, order);
  const DesignReport r = AnalyseDesign(StateOf(3.3, 4.7, 1, 22), type, order, {});
  for (int s = 0; s < kStageCount; ++s) {
    const StageReport &st = r.stages[static_cast<std::size_t>(s)];
    QCOMPARE(st.status == StageStatus::Sized, StageSizeable(type, order, s));
    if (st.status != StageStatus::Sized)
      continue;
    const auto &k = CoefAt(type, order, s);
    QVERIFY(Near(*st.idealF0, 3.3 / std::sqrt(k.b), 1e-12));
    QVERIFY(Near(*st.idealQ, std::sqrt(k.b) / k.a, 1e-12));
  }
}

void TestDesignReport::storedResistorsAreNeverTrusted() {
  DesignState stale = StateOf(10, 1, 2.2, 4.7);
  stale.Res = {{{1e300, -4}, {7, 7}, {0, 0}}};
  stale.RfbRes = {-1, kNaN, 5};
  const DesignReport a = AnalyseDesign(stale, Butterworth, Pole6, {});
  const DesignReport b = AnalyseDesign(StateOf(10, 1, 2.2, 4.7), Butterworth, Pole6, {});
  for (std::size_t i = 0; i < 3; ++i) {
    QCOMPARE(a.stages[i].exact.R1, b.stages[i].exact.R1);
    QCOMPARE(a.stages[i].standard.Rf, b.stages[i].standard.Rf);
  }
  QCOMPARE(*a.standard.cornerKHz, *b.standard.cornerKHz);
  QCOMPARE(stale.Res[0].R1, 1e300); // the caller's state is left alone
}

void TestDesignReport::exactSeriesKeepsTheSizedValues() {
  DesignChoices exact;
  exact.series = Series::Exact;
  const DesignReport r = AnalyseDesign(StateOf(10, 1, 1, 1), Cheb1, Pole4, exact);
  QCOMPARE(CheckReport(r), std::optional<std::string>());
  for (std::size_t i = 0; i < 2; ++i) {
    QCOMPARE(r.stages[i].standard.R1, r.stages[i].exact.R1);
    QCOMPARE(r.stages[i].standard.R2, r.stages[i].exact.R2);
    QCOMPARE(*r.stages[i].f0ErrorPercent, 0.0);
    QCOMPARE(*r.stages[i].qErrorPercent, 0.0);
  }
  QCOMPARE(*r.standard.cornerKHz, *r.ideal.cornerKHz);
}

void TestDesignReport::failures_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignFailure>("failure");
  const auto zeroDivide = DesignFailure::Arithmetic(FloatError::Kind::ZeroDivide);
  const auto overflow = DesignFailure::Arithmetic(FloatError::Kind::Overflow);
  QTest::newRow("zero frequency") << StateOf(0, 1, 1, 1) << int(Bessel) << int(Pole2) << zeroDivide;
  QTest::newRow("zero capacitor of a sized stage")
      << StateOf(10, 1, 1, 0) << int(Cheb2) << int(Pole6) << zeroDivide;
  QTest::newRow("resistors beyond the double range")
      << StateOf(5e-324, 5e-324, 1, 1) << int(Butterworth) << int(Pole2) << overflow;
  QTest::newRow("type past the list")
      << StateOf(10, 1, 1, 1) << 6 << int(Pole2) << DesignFailure::NoSuchFilter;
  QTest::newRow("negative order") << StateOf(10, 1, 1, 1) << int(Bessel) << -1
                                  << DesignFailure::NoSuchFilter;
}

void TestDesignReport::failures() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignFailure, failure);
  const DesignReport r = AnalyseDesign(state, type, order, {});
  QCOMPARE(r.failure, failure);
  QVERIFY(!DescribeFailure(failure).empty());
  QCOMPARE(CheckReport(r), std::optional<std::string>());
  for (const auto &st : r.stages)
    QCOMPARE(st.status, StageStatus::Absent);
  QVERIFY(!r.ideal.applicable && !r.standard.applicable);
  const Result<BuildYield> yield = EstimateYield(r, 100);
  QVERIFY(!yield);
  QVERIFY(yield.reason() == Reason::NoDesign(failure));
}

void TestDesignReport::stagesWithoutFigures() {
  const DesignReport onePole = AnalyseDesign(StateOf(10, 1, 1, 1), Cheb1, Pole1, {});
  QCOMPARE(onePole.failure, DesignFailure::None);
  QCOMPARE(onePole.stages[0].status, StageStatus::NotSized);
  QCOMPARE(onePole.stages[1].status, StageStatus::Absent);
  QVERIFY(!onePole.standard.applicable);
  QVERIFY(!DesignMagnitudeDb(onePole, 1, true).has_value());

  // A negative capacitor sizes negative resistors: nothing to build, and a
  // cascade with a gap has no filter figures.
  const DesignReport negative = AnalyseDesign(StateOf(10, 1, -1, 1), Bessel, Pole4, {});
  QCOMPARE(negative.stages[0].status, StageStatus::Sized);
  QCOMPARE(negative.stages[1].status, StageStatus::Unbuildable);
  QVERIFY(!negative.stages[1].q && !negative.stages[1].corners.applicable);
  QVERIFY(!negative.standard.applicable && !negative.ideal.applicable);
  QCOMPARE(CheckReport(negative), std::optional<std::string>());

  // A zero capacitor in a stage the order does not have is never used.
  const DesignReport hidden = AnalyseDesign(StateOf(1, 10, 22, 0), Butterworth, Pole4, {});
  QCOMPARE(hidden.failure, DesignFailure::None);
  QCOMPARE(hidden.stages[2].status, StageStatus::Absent);
  QVERIFY(hidden.standard.applicable);
}

void TestDesignReport::practicalRange_data() {
  QTest::addColumn<double>("cap");
  QTest::addColumn<RangeFlag>("flag");
  // Butterworth 2-Pole at 10 kHz: R1 = 11.25 kΩ / C, R2 = 2·R1, Rfb = 6·R1.
  QTest::newRow("100 nF: R1 of 113 Ω") << 100.0 << RangeFlag::TooLow;
  QTest::newRow("1 nF: all in range") << 1.0 << RangeFlag::InRange;
  QTest::newRow("10 pF: R1 of 1.1 MΩ") << 0.01 << RangeFlag::TooHigh;
}

void TestDesignReport::practicalRange() {
  QFETCH(double, cap);
  QFETCH(RangeFlag, flag);
  const DesignReport r = AnalyseDesign(StateOf(10, cap, 1, 1), Butterworth, Pole2, {});
  QCOMPARE(r.stages[0].r1Range, flag);
  QCOMPARE(DescribeRange(flag).empty(), flag == RangeFlag::InRange);
  QCOMPARE(RangeOf(0.999), RangeFlag::TooLow);
  QCOMPARE(RangeOf(1.0), RangeFlag::InRange);
  QCOMPARE(RangeOf(1000.0), RangeFlag::InRange);
  QCOMPARE(RangeOf(1000.1), RangeFlag::TooHigh);
}

void TestDesignReport::magnitudeForThePlot() {
  const DesignReport r = AnalyseDesign(StateOf(10, 1, 1, 1), Cheb3, Pole6, {});
  for (bool standard : {false, true}) {
    const Cascade c = CascadeOf(r, standard);
    QCOMPARE(c.count, 3u);
    for (double f : {0.0, 1.0, 9.0, 10.0, 30.0}) {
      const double want = 20 * std::log10(std::abs(nodal::CascadeAtKHz(c.stages(), f)));
      QVERIFY(std::abs(DesignMagnitudeDb(r, f, standard).value() - want) < 1e-9);
    }
  }
  // At the ideal corner the standard parts give another gain.
  QVERIFY(std::abs(*DesignMagnitudeDb(r, 10, true) - *DesignMagnitudeDb(r, 10, false)) > 0.01);
  QVERIFY(!DesignMagnitudeDb(r, -1, true).has_value());
  QVERIFY(!DesignMagnitudeDb(r, kNaN, true).has_value());
}

// Every value the entry can hold, and some it cannot, for every filter,
// series and tolerance: the report keeps its invariants, no exception
// escapes, and so does a short yield run.
void TestDesignReport::hostileInputsKeepTheInvariants() {
  // The ends of the double range: a part scaled by its tolerance leaves it.
  const double big = std::numeric_limits<double>::max(), small = std::numeric_limits<double>::min();
  const double values[] = {1e-300, 1e300, -1,  0,     -0.0, 5e-324, 1e-10,
                           1e10,   4.7,   big, small, kNaN, kInf};
  const DesignChoices choices[] = {{Series::E96, 0.01, 0.05}, {Series::Exact, 0.001, 0.01},
                                   {Series::E12, 0.05, 0.10}, {Series::E192, 0, 0},
                                   {Series::E24, -1, kNaN},   {Series::E48, 0.02, 0.02}};
  int analysed = 0;
  for (double f : values)
    for (double c : values)
      for (int t = Bessel; t <= Cheb3; ++t)
        for (int o = Pole1; o <= Pole6; ++o)
          for (const auto &ch : choices) {
            const DesignReport r = AnalyseDesign(StateOf(f, c, 1, c), t, o, ch);
            const auto problem = CheckReport(r);
            QVERIFY2(!problem, qPrintable(QString("f %1 C %2 type %3 order %4: %5")
                                              .arg(f)
                                              .arg(c)
                                              .arg(t)
                                              .arg(o)
                                              .arg(QString::fromStdString(problem.value_or("")))));
            if (o == Pole6) {
              const Result<BuildYield> yield = EstimateYield(r, 50);
              const auto yieldProblem = yield ? CheckYield(*yield) : std::nullopt;
              QVERIFY2(!yieldProblem, yieldProblem.value_or("").c_str());
            }
            ++analysed;
          }
  QCOMPARE(analysed, 13 * 13 * 6 * 4 * 6);
}

namespace {

DesignChoices WithOpAmp(Series series, double rt, double ct, OpAmp op) {
  DesignChoices c;
  c.series = series;
  c.resistorTolerance = rt;
  c.capacitorTolerance = ct;
  c.opAmp = op;
  return c;
}

nodal::OpAmpModel NodalOf(const OpAmp &op) {
  return nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
}

// The dominant pair with the op-amp by the node equations: each pole found
// by Newton's method from one of the ideal op-amp's, so that two real
// poles (a Q below 1/2) are found as well as a complex pair. Q is negative
// when the pair leans into the right half plane.
nodal::Figures NodalPair(const StageParts &p, const nodal::OpAmpModel &model) {
  const auto ideal = nodal::Poles(p);
  const auto a = nodal::PoleNear(p, model, ideal[0]);
  const auto b = nodal::PoleNear(p, model, ideal[1]);
  const double w0 = std::sqrt(std::abs(a * b));
  return {w0, w0 / (2 * std::numbers::pi) * 1e3, w0 / -(a + b).real()};
}

} // namespace

void TestDesignReport::opAmpFiguresAreTheNodeEquations_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignChoices>("choices");
  QTest::newRow("Butterworth 2-Pole, 10 kHz, 1 nF exact, 10 MHz, 100 dB, 50 ohm")
      << StateOf(10, 1, 1, 1) << int(Butterworth) << int(Pole2)
      << WithOpAmp(Series::Exact, 0.01, 0.05, {10.0, 100.0, 50.0});
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E96, 3 MHz")
      << StateOf(10, 1, 1, 1) << int(Cheb3) << int(Pole6)
      << WithOpAmp(Series::E96, 0.01, 0.05, {3.0, 100.0, 50.0});
  // Ideally some corner of stage 2 oscillates; the slow op-amp damps them all.
  QTest::newRow(
      "Chebyshev 0.5 dB 4-Pole at 100 kHz, 0.3 MHz: the op-amp damps stage 2, too slow for it")
      << StateOf(100, 1, 1, 1) << int(Cheb05) << int(Pole4)
      << WithOpAmp(Series::E96, 0.01, 0.05, {0.3, 100.0, 50.0});
  // Ideally no corner of stage 2 oscillates; 1 kΩ into its few hundred ohms
  // tips some, and the nominal cascade, stage 1 loaded by stage 2.
  QTest::newRow("Chebyshev 0.5 dB 4-Pole at 100 kHz, 10 nF, 1 kohm: the op-amp tips stage 2")
      << StateOf(100, 10, 10, 10) << int(Cheb05) << int(Pole4)
      << WithOpAmp(Series::E96, 0.001, 0.01, {10.0, 100.0, 1000.0});
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E24, 0.1 MHz: too slow for stage 3")
      << StateOf(10, 1, 1, 1) << int(Cheb3) << int(Pole6)
      << WithOpAmp(Series::E24, 0.01, 0.05, {0.1, 100.0, 50.0});
  // Rfb is 680 ohm in E24 for 661 ohm sized: against 235 ohm of Ro its
  // value, not only its ratio, sets the load on the output, and resistors
  // compensated with the sized Rfb miss f0 by 2e-4.
  QTest::newRow("Chebyshev 1.0 dB 2-Pole E24 at 750 kHz, 1.6 nF: an Rfb near Ro")
      << StateOf(750, 1.6, 1, 1) << int(Cheb1) << int(Pole2)
      << WithOpAmp(Series::E24, 0.01, 0.05, {30.0, 100.0, 235.0});
  QTest::newRow("Bessel 6-Pole E12, 60 dB and 200 ohm alone")
      << StateOf(10, 1, 4.7, 22) << int(Bessel) << int(Pole6)
      << WithOpAmp(Series::E12, 0.02, 0.02, {{}, 60.0, 200.0});
}

// Every stage figure the report gives with the op-amp against the node
// equations with the op-amp: the dominant pair of the standard parts, the
// verdict and the Q range over the 64 tolerance corners, the exact
// compensated resistors giving the design's f0 and Q (within 0.1 %), and
// the rounded ones what the report says they give; the stages at risk
// follow the op-amp's corners; the filter's figures are the op-amp's
// analysis of the standard cascade.
void TestDesignReport::opAmpFiguresAreTheNodeEquations() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignChoices, choices);
  const OpAmp &op = choices.opAmp;
  const auto model = NodalOf(op);
  const DesignReport r = AnalyseDesign(state, type, order, choices);
  QCOMPARE(CheckReport(r), std::optional<std::string>());
  DesignState sized = state;
  CalcStages(sized, type, order, ".");
  const auto atRisk = StagesAtRisk(sized, type, order, choices);
  bool anyDiffers = false, anyTooSlow = false;
  for (std::size_t i = 0; i < r.stages.size(); ++i) {
    const StageReport &st = r.stages[i];
    if (st.status != StageStatus::Sized)
      continue;
    const auto nominal = NodalPair(st.standard, model);
    QVERIFY(st.opAmpPair.f0KHz && st.opAmpPair.q);
    QVERIFY(Near(*st.opAmpPair.f0KHz, nominal.f0KHz, 1e-8));
    QVERIFY(Near(*st.opAmpPair.q, nominal.q, 1e-7));

    const double rt = choices.resistorTolerance, ct = choices.capacitorTolerance;
    bool oscillates = false;
    double qMin = INFINITY, qMax = 0;
    for (unsigned corner = 0; corner < 64; ++corner) {
      auto end = [corner](unsigned bit, double t) { return (corner >> bit) & 1u ? 1 + t : 1 - t; };
      const StageParts &p = st.standard;
      const StageParts q{p.R1 * end(0, rt), p.R2 * end(1, rt), p.C1 * end(2, ct),
                         p.C2 * end(3, ct), p.Rf * end(4, rt), p.Rg * end(5, rt)};
      const auto f = NodalPair(q, model);
      if (f.q > 0) {
        qMin = std::min(qMin, f.q);
        qMax = std::max(qMax, f.q);
      } else {
        oscillates = true;
      }
    }
    QVERIFY(st.opAmpCorners.applicable);
    QCOMPARE(st.opAmpCorners.canOscillate, oscillates);
    QCOMPARE(atRisk[i], oscillates);
    QCOMPARE(&StabilityCorners(r, st), &st.opAmpCorners);
    QVERIFY(st.opAmpCorners.qMin && Near(*st.opAmpCorners.qMin, qMin, 1e-7));
    QCOMPARE(st.opAmpCorners.qMax.has_value(), !oscillates);
    if (!oscillates)
      QVERIFY(Near(*st.opAmpCorners.qMax, qMax, 1e-7));
    anyDiffers = anyDiffers || st.opAmpCorners.canOscillate != st.corners.canOscillate;

    anyTooSlow = anyTooSlow || st.opAmpTooSlow;
    QCOMPARE(st.compensated.has_value(), !st.opAmpTooSlow);
    if (!st.compensated)
      continue;
    // The stage as it is built: the compensated R1 and R2 with the
    // standard Rfb and the typed capacitors, whose f0 and Q are the
    // design's to the compensation's own solve.
    StageParts asBuilt = st.standard;
    asBuilt.R1 = st.compensated->R1;
    asBuilt.R2 = st.compensated->R2;
    const auto ideal = nodal::Poles(st.exact);
    const auto built = nodal::FiguresOf(asBuilt, model, ideal[0].imag() > 0 ? ideal[0] : ideal[1]);
    QVERIFY(std::abs(ideal[0].imag()) > 0);
    QVERIFY2(Near(built.f0KHz, *st.idealF0, 1e-7) && Near(built.q, *st.idealQ, 1e-7),
             qPrintable(QString("stage %1 compensated: f0 %2 kHz, Q %3; the design %4 kHz, %5")
                            .arg(i + 1)
                            .arg(built.f0KHz)
                            .arg(built.q)
                            .arg(*st.idealF0)
                            .arg(*st.idealQ)));
    QVERIFY(st.compensatedStandard);
    const StageParts &c = *st.compensatedStandard;
    for (const auto &[value, exact] :
         {std::pair{c.R1, st.compensated->R1}, {c.R2, st.compensated->R2}}) {
      const auto n = NeighboursOf(choices.series, exact);
      QVERIFY(n && (value == n->below || value == n->above));
    }
    const auto rounded = NodalPair(c, model);
    QVERIFY(Near(*st.compensatedPair.f0KHz, rounded.f0KHz, 1e-8));
    QVERIFY(Near(*st.compensatedPair.q, rounded.q, 1e-7));
  }
  if (QByteArray(QTest::currentDataTag()).contains("the op-amp "))
    QVERIFY(anyDiffers);
  QCOMPARE(anyTooSlow, QByteArray(QTest::currentDataTag()).contains("too slow"));

  // The filter's figures exactly where the whole cascade, each stage
  // loaded by the next, has no natural frequency in the right half plane.
  const Cascade built = CascadeOf(r, true);
  const auto right = nodal::RightHalfPlaneRootsAbout(built.stages(), model, r.freq);
  QVERIFY(right);
  QCOMPARE(r.loaded.computed, true);
  QCOMPARE(r.loaded.stable, *right == 0);
  QCOMPARE(r.withOpAmp.applicable, *right == 0);
  if (*right > 0)
    return;
  const FilterFigures f = AnalyseFilterWithOpAmp(built.stages(), op, r.freq);
  const StopbandFigures b = AnalyseStopband(built.stages(), op, r.freq);
  QVERIFY(r.withOpAmp.applicable && r.stopband.applicable);
  QCOMPARE(r.withOpAmp.cornerKHz, f.cornerKHz);
  QCOMPARE(r.withOpAmp.peakDb, f.peakDb);
  QCOMPARE(r.withOpAmp.groupDelayUs, f.groupDelayUs);
  QCOMPARE(r.withOpAmp.dcGainDb, f.dcGainDb);
  QCOMPARE(r.stopband.at10FDb, b.at10FDb);
  QCOMPARE(r.stopband.at100FDb, b.at100FDb);
  QCOMPARE(r.stopband.climbsBack, b.climbsBack);
  QCOMPARE(r.stopband.deepestDb, b.deepestDb);
  QCOMPARE(r.stopband.deepestKHz, b.deepestKHz);
  QCOMPARE(r.stopband.at1000FDb, b.at1000FDb);
}

// Without an op-amp entered the report has none of the op-amp's figures
// and its own are as they were.
void TestDesignReport::idealOpAmpGivesNoOpAmpFigures() {
  const DesignReport r = AnalyseDesign(StateOf(10, 1, 1, 1), Cheb3, Pole6, DesignChoices{});
  QVERIFY(!r.withOpAmp.applicable && !r.stopband.applicable);
  for (const StageReport &st : r.stages) {
    QVERIFY(!st.opAmpPair.f0KHz && !st.opAmpPair.q && !st.opAmpCorners.applicable);
    QVERIFY(!st.compensated && !st.compensatedStandard && !st.opAmpTooSlow);
    QCOMPARE(&StabilityCorners(r, st), &st.corners);
  }
}

// Hostile designs with real op-amps and with values the model does not
// take keep every invariant.
void TestDesignReport::hostileOpAmpsKeepTheInvariants() {
  const double values[] = {1e-300, 1e300, -1, 0, 5e-324, 4.7, kNaN, kInf};
  const OpAmp amps[] = {{3.0, 100.0, 50.0}, {1e-6, 1e6, 1e9}, {1e300, -300.0, 0.0},
                        {-1.0, {}, {}},     {{}, kNaN, {}},   {{}, {}, kInf}};
  int analysed = 0;
  for (double f : values)
    for (double c : values)
      for (int t : {int(Bessel), int(Cheb3)})
        for (const OpAmp &op : amps) {
          const DesignReport r =
              AnalyseDesign(StateOf(f, c, 1, c), t, Pole6, WithOpAmp(Series::E24, 0.01, 0.05, op));
          const auto problem = CheckReport(r);
          QVERIFY2(!problem, qPrintable(QString("f %1 C %2 type %3: %4")
                                            .arg(f)
                                            .arg(c)
                                            .arg(t)
                                            .arg(QString::fromStdString(problem.value_or("")))));
          const Result<BuildYield> yield = EstimateYield(r, 50);
          const auto yieldProblem = yield ? CheckYield(*yield) : std::nullopt;
          QVERIFY2(!yieldProblem, yieldProblem.value_or("").c_str());
          ++analysed;
        }
  QCOMPARE(analysed, 8 * 8 * 2 * 6);
}

namespace {

// Every figure of the noise times `factor`: figures that add up still do.
NoiseFigures ScaledNoise(NoiseFigures n, double factor) {
  for (NoiseBand *band : {&n.to10F, &n.to100F}) {
    *band->totalUv *= factor;
    *band->largestUv *= factor;
    for (double &uv : band->stageUv)
      uv *= factor;
  }
  return n;
}

NoiseFigures WithStagePart(NoiseFigures n, std::size_t stage, double factor) {
  n.to100F.stageUv.at(stage) *= factor;
  return n;
}

NoiseFigures NoiseOf(const DesignState &state, int type, int order, const OpAmp &op) {
  return DesignNoise(AnalyseDesign(state, type, order, WithOpAmp(Series::E96, 0.01, 0.05, op)));
}

} // namespace

// The noise figures' invariants hold for the analysis' own figures at any
// scale, the stages adding up in power to the total, and each broken one
// is told.
void TestDesignReport::noiseFiguresInvariants_data() {
  QTest::addColumn<NoiseFigures>("noise");
  QTest::addColumn<QString>("broken"); // empty: every invariant holds
  const NoiseFigures cheb =
      NoiseOf(StateOf(10, 1, 1, 1), Cheb3, Pole6, {3.0, 100.0, 50.0, 10.0, 1.0});
  QVERIFY(cheb.applicable && cheb.to100F.stageUv.size() == 3);
  // An op-amp so slow that the noise reaching the output is some 4E-159
  // µV: squared, it would be a denormal with a few digits left.
  const NoiseFigures faint =
      NoiseOf(StateOf(10, 1, 1, 1), Bessel, Pole2, {1.3e-163, 6.4e-313, 0.0});
  QVERIFY(faint.applicable && *faint.to100F.totalUv < 1e-155 && *faint.to100F.totalUv > 0);

  QTest::newRow("Chebyshev 3.0 dB 6-Pole with a noisy op-amp") << cheb << QString();
  QTest::newRow("Bessel 2-Pole through an op-amp of 1.3E-163 MHz: 4E-159 µV") << faint << QString();
  QTest::newRow("three stages at 1E-162 of their noise") << ScaledNoise(cheb, 1e-162) << QString();
  QTest::newRow("three stages at 1E152 of their noise") << ScaledNoise(cheb, 1e152) << QString();
  QTest::newRow("no figures") << NoiseFigures{} << QString();
  QTest::newRow("a stage's part 1 % high")
      << WithStagePart(cheb, 1, 1.01) << "noise to 100·F stages do not add up to the total";
  QTest::newRow("a stage's part 1 % high at 1E-162 of the noise")
      << ScaledNoise(WithStagePart(cheb, 1, 1.01), 1e-162)
      << "noise to 100·F stages do not add up to the total";
  QTest::newRow("a stage's part 1 % high at 1E152 of the noise")
      << ScaledNoise(WithStagePart(cheb, 1, 1.01), 1e152)
      << "noise to 100·F stages do not add up to the total";
  QTest::newRow("a stage's part negative")
      << WithStagePart(cheb, 0, -1) << "noise to 100·F stage part is not a finite noise";
  QTest::newRow("a stage's part infinite")
      << WithStagePart(cheb, 2, kInf) << "noise to 100·F stage part is not a finite noise";
  NoiseFigures noStages = cheb;
  noStages.to10F.stageUv.clear();
  QTest::newRow("a band without its stages") << noStages << "noise to 10·F has no stages";
  NoiseFigures wide = cheb;
  wide.to10F = cheb.to100F;
  wide.to100F = cheb.to10F;
  QTest::newRow("the bands swapped") << wide << "the noise to 10·F exceeds the noise to 100·F";
  NoiseFigures unapplied = cheb;
  unapplied.applicable = false;
  QTest::newRow("figures where none apply")
      << unapplied << "noise to 10·F is given for a filter without figures";
}

void TestDesignReport::noiseFiguresInvariants() {
  QFETCH(NoiseFigures, noise);
  QFETCH(QString, broken);
  const auto problem = CheckNoiseFigures(noise);
  QCOMPARE(QString::fromStdString(problem.value_or("")), broken);
}

void TestDesignReport::loadedCascadeOscillates_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<DesignChoices>("choices");
  QTest::addColumn<bool>("oscillates");
  auto choices = [](Series series, double rt, double ct, OpAmp op) {
    return WithOpAmp(series, rt, ct, op);
  };
  QTest::newRow("Chebyshev 0.5 dB 6-Pole E24 at 45.17 kHz, 0.845 MHz, 255.6 ohm")
      << StateOf(45.17, 0.2, 0.17, 10) << int(Cheb05) << int(Pole6)
      << choices(Series::E24, 0.01, 0.02, cases::Amp(0.845, 94.4, 255.6, 10.7, 0.216)) << true;
  QTest::newRow("Bessel 6-Pole E24 at 6.14 kHz, 1.01 MHz, 66 dB, 594.5 ohm")
      << StateOf(6.14, 0.06, 0.141, 500) << int(Bessel) << int(Pole6)
      << choices(Series::E24, 0.005, 0.01, {1.01, 66.0, 594.5}) << true;
  QTest::newRow("Chebyshev 0.5 dB 4-Pole E96 at 100 kHz, 10 nF, 10 MHz, 1 kohm")
      << StateOf(100, 10, 10, 10) << int(Cheb05) << int(Pole4)
      << choices(Series::E96, 0.001, 0.01, {10.0, 100.0, 1000.0}) << true;
  QTest::newRow("Chebyshev 0.5 dB 6-Pole E48 at 80.9 kHz, 10.8 MHz, 171 ohm: steady")
      << StateOf(80.9, 2, 0.18, 10) << int(Cheb05) << int(Pole6)
      << choices(Series::E48, 0.02, 0.01, {10.8, 85.8, 171.0}) << false;
}

// Designs whose every stage is stable alone with the op-amp: the report's
// verdict on the whole cascade against the natural frequencies of the
// test's own node equations of it, each stage loaded by the next. Where it
// oscillates no figure with the op-amp is given, no noise, and the runs of
// stages said to oscillate together oscillate by the node equations too.
void TestDesignReport::loadedCascadeOscillates() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(DesignChoices, choices);
  QFETCH(bool, oscillates);
  const auto model = NodalOf(choices.opAmp);
  const DesignReport r = AnalyseDesign(state, type, order, choices);
  QCOMPARE(CheckReport(r), std::optional<std::string>());
  const Cascade built = CascadeOf(r, true);
  for (std::size_t i = 0; i < built.count; ++i) {
    const std::array<StageParts, 1> alone{built.parts[i]};
    QCOMPARE(nodal::RightHalfPlaneRootsAbout(alone, model, r.freq), std::optional<int>(0));
    QVERIFY(!r.loaded.aloneOscillates[i]);
  }
  const auto right = nodal::RightHalfPlaneRootsAbout(built.stages(), model, r.freq);
  QVERIFY(right);
  QCOMPARE(*right > 0, oscillates);
  QVERIFY(r.loaded.computed);
  QCOMPARE(FilterOscillatesWithOpAmp(r), oscillates);
  QCOMPARE(r.withOpAmp.applicable, !oscillates);
  QCOMPARE(r.stopband.applicable, !oscillates);
  QCOMPARE(DesignNoise(r).applicable, !oscillates && r.withOpAmp.applicable);
  QCOMPARE(r.loaded.runCount > 0, oscillates);
  for (std::size_t k = 0; k < r.loaded.runCount; ++k) {
    const auto [first, last] = r.loaded.runs[k];
    const auto run = built.stages().subspan(first, last - first + 1);
    const auto runRight = nodal::RightHalfPlaneRootsAbout(run, model, r.freq);
    QVERIFY(runRight && *runRight > 0);
  }
}

QTEST_GUILESS_MAIN(TestDesignReport)
#include "tst_design_report.moc"
