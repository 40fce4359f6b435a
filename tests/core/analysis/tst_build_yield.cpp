#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

Q_DECLARE_METATYPE(vimo::DesignReport)
Q_DECLARE_METATYPE(vimo::Reason)

namespace {

using namespace vimo; // the type and order names of the lists

DesignReport Report(int type, int order, double rt, double ct) {
  DesignState state; // 10 kHz, 1 nF
  return AnalyseDesign(state, type, order, {Series::E96, rt, ct});
}

// A part drawn uniformly within its tolerance by the test's own generator.
double Draw(std::mt19937_64 &g, double nominal, double t) {
  return nominal * (1 + t * std::uniform_real_distribution<double>(-1, 1)(g));
}

StageParts DrawStage(std::mt19937_64 &g, const StageParts &p, double rt, double ct) {
  return {.R1 = Draw(g, p.R1, rt),
          .R2 = Draw(g, p.R2, rt),
          .C1 = Draw(g, p.C1, ct),
          .C2 = Draw(g, p.C2, ct),
          .Rf = Draw(g, p.Rf, rt),
          .Rg = Draw(g, p.Rg, rt)};
}

DesignReport ReportWithOpAmp(int type, int order, double rt, double ct, OpAmp op) {
  DesignChoices c;
  c.resistorTolerance = rt;
  c.capacitorTolerance = ct;
  c.opAmp = op;
  return AnalyseDesign(DesignState{}, type, order, c);
}

// The yield of a design that has one; the test fails where it has none.
BuildYield YieldOf(const DesignReport &r, int builds = kYieldBuilds,
                   std::uint64_t seed = kYieldSeed) {
  Result<BuildYield> y = EstimateYield(r, builds, seed);
  if (!y) {
    QTest::qFail(("no yield: " + ReasonText(y.reason())).c_str(), __FILE__, __LINE__);
    return {};
  }
  return std::move(*y);
}

nodal::OpAmpModel NodalOf(const OpAmp &op) {
  return nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
}

// Whether the stage with the op-amp has its pair in the left half plane by
// the node equations: both poles from the ideal op-amp's, turned a little
// off the real axis so that two real poles are found too. (The op-amp's
// own pole, far out on the negative axis, stays there.)
bool NodalStableWithOpAmp(const StageParts &p, const nodal::OpAmpModel &op) {
  for (const auto &start : nodal::Poles(p))
    if (!(nodal::PoleNear(p, op, start * nodal::cd(1, 0.05)).real() < 0))
      return false;
  return true;
}

// Four standard errors of a share p from n builds, plus the other run's.
double Slack(double p, double n1, double n2) {
  return 4 * std::sqrt(p * (1 - p) * (1 / n1 + 1 / n2)) + 1e-9;
}

} // namespace

class TestBuildYield : public QObject {
  Q_OBJECT

private slots:
  void zeroToleranceHasNoSpread();
  void stableWorstCornerNeverOscillates();
  void oscillationGrowsWithTolerance();
  void oscillatingShareMatchesThePoles();
  void cornerMissMatchesTheNodeEquations();
  void oscillatingAndMissingBuildsApart();
  void sameSeedSameFigures();
  void percentilesAreTheNearestRanks_data();
  void percentilesAreTheNearestRanks();
  void nothingToSimulate_data();
  void nothingToSimulate();
  void stagesBeyondTheOrder();
  void partsAtTheEndOfTheRange();
  void oscillatingShareWithAnOpAmpMatchesThePoles();
  void cornerMissWithAnOpAmpMatchesTheNodeEquations();
  void loadedOscillationOfTheSameBuilds();
};

void TestBuildYield::zeroToleranceHasNoSpread() {
  const DesignReport r = Report(Cheb3, Pole6, 0, 0);
  const BuildYield y = YieldOf(r, 2000);
  QCOMPARE(CheckYield(y), std::optional<std::string>());
  for (std::size_t s = 0; s < 3; ++s) {
    const StageYield &st = y.stages[s];
    QCOMPARE(st.oscillating, 0.0);
    QCOMPARE(*st.qLow, *st.qHigh);
    QCOMPARE(*st.f0LowKHz, *st.f0HighKHz);
    QVERIFY(std::abs(*st.qLow / *r.stages[s].q - 1) < 1e-6);
    QVERIFY(std::abs(*st.f0LowKHz / *r.stages[s].f0 - 1) < 1e-6);
  }
  // The nominal corner is 0.4 % off: no build misses by 5 %.
  QCOMPARE(*y.cornerMiss, 0.0);
}

// The corners bound the damping term over the whole tolerance box, so a
// stage they call stable never oscillates in any build.
void TestBuildYield::stableWorstCornerNeverOscillates() {
  int stableStages = 0;
  for (int t = Bessel; t <= Cheb3; ++t)
    for (double rt : kResistorTolerances)
      for (double ct : kCapacitorTolerances) {
        const DesignReport r = Report(t, Pole6, rt, ct);
        const BuildYield y = YieldOf(r, 20000);
        for (std::size_t s = 0; s < 3; ++s) {
          if (r.stages[s].corners.canOscillate)
            continue;
          ++stableStages;
          QCOMPARE(y.stages[s].oscillating, 0.0);
          QVERIFY(y.stages[s].qHigh.has_value());
          QVERIFY(*y.stages[s].qHigh <= *r.stages[s].corners.qMax * (1 + 1e-6));
          QVERIFY(*y.stages[s].qLow >= *r.stages[s].corners.qMin * (1 - 1e-6));
        }
      }
  QVERIFY(stableStages > 100);
}

// The third stage of the 3 dB Chebyshev 6-pole is far past its 0.3 %
// margin: looser parts make more builds oscillate.
void TestBuildYield::oscillationGrowsWithTolerance() {
  const std::pair<double, double> steps[] = {
      {0.001, 0.01}, {0.005, 0.02}, {0.01, 0.05}, {0.05, 0.10}};
  double previous = 0;
  for (const auto &[rt, ct] : steps) {
    const BuildYield y = YieldOf(Report(Cheb3, Pole6, rt, ct));
    const double share = y.stages[2].oscillating;
    QVERIFY2(share > previous + 0.01,
             qPrintable(QString("%1 at %2 %/%3 %").arg(share).arg(rt * 100).arg(ct * 100)));
    previous = share;
    // More than 5 % oscillate: the 95th percentile of Q is unbounded.
    QCOMPARE(y.stages[2].qHigh.has_value(), share <= 0.05);
  }
  QVERIFY(previous < 1);
}

// The share against a Monte Carlo of the test's own, with another
// generator and the poles of the node equations.
void TestBuildYield::oscillatingShareMatchesThePoles() {
  const DesignReport r = Report(Cheb3, Pole6, 0.01, 0.05);
  const BuildYield y = YieldOf(r);
  std::mt19937_64 g(12345);
  const int n = 20000;
  for (std::size_t s = 1; s < 3; ++s) {
    int unstable = 0;
    for (int i = 0; i < n; ++i)
      unstable += !nodal::PolesInLeftHalfPlane(DrawStage(g, r.stages[s].standard, 0.01, 0.05));
    const double p = double(unstable) / n;
    QVERIFY2(
        std::abs(y.stages[s].oscillating - p) < Slack(p, n, y.builds),
        qPrintable(QString("stage %1: %2 vs %3").arg(s + 1).arg(y.stages[s].oscillating).arg(p)));
  }
}

// Whether a build's corner is within 5 % of F, from the node equations: it
// is above 1.05·F when the gain reaches half the DC power anywhere above
// that, and below 0.95·F when it stays under it from there up.
void TestBuildYield::cornerMissMatchesTheNodeEquations() {
  const DesignReport r = Report(Butterworth, Pole6, 0.01, 0.05);
  const BuildYield y = YieldOf(r);
  std::mt19937_64 g(777);
  const int n = 3000;
  int misses = 0;
  for (int i = 0; i < n; ++i) {
    std::array<StageParts, 3> build;
    for (std::size_t s = 0; s < 3; ++s)
      build[s] = DrawStage(g, r.stages[s].standard, 0.01, 0.05);
    const double dc = std::abs(nodal::CascadeAtKHz(build, 0));
    auto reaches = [&](double from, double to) {
      for (double f = from; f <= to; f *= 1.001)
        if (std::abs(nodal::CascadeAtKHz(build, f)) >= dc / std::sqrt(2.0))
          return true;
      return false;
    };
    misses += reaches(10.5, 40.0) || !reaches(9.5, 10.5);
  }
  const double p = double(misses) / n;
  QVERIFY2(std::abs(*y.cornerMiss - p) < Slack(p, n, y.builds),
           qPrintable(QString("%1 vs %2").arg(*y.cornerMiss).arg(p)));
  QVERIFY(p > 0.05 && p < 0.95); // a row that can tell a wrong share
}

// The corner share split in two, against the test's own builds by the
// node equations: the builds in which some stage has a pole on the right
// (no corner at all), and among the others those whose corner, scanned as
// above, is more than 5 % from F. The Chebyshev 3 dB 6-Pole at ±1 % and
// ±5 % has about half of each, so neither can pass for the other or for
// the two added up.
void TestBuildYield::oscillatingAndMissingBuildsApart() {
  const DesignReport r = Report(Cheb3, Pole6, 0.01, 0.05);
  const BuildYield y = YieldOf(r);
  QCOMPARE(CheckYield(y), std::optional<std::string>());
  QVERIFY(y.oscillatingBuilds && y.cornerMissWhereStable);
  std::mt19937_64 g(779);
  const int n = 2000;
  int oscillating = 0, misses = 0;
  for (int i = 0; i < n; ++i) {
    std::array<StageParts, 3> build;
    bool stable = true;
    for (std::size_t s = 0; s < 3; ++s) {
      build[s] = DrawStage(g, r.stages[s].standard, 0.01, 0.05);
      stable = stable && nodal::PolesInLeftHalfPlane(build[s]);
    }
    if (!stable) {
      ++oscillating;
      continue;
    }
    const double dc = std::abs(nodal::CascadeAtKHz(build, 0));
    auto reaches = [&](double from, double to) {
      for (double f = from; f <= to; f *= 1.001)
        if (std::abs(nodal::CascadeAtKHz(build, f)) >= dc / std::sqrt(2.0))
          return true;
      return false;
    };
    misses += reaches(10.5, 40.0) || !reaches(9.5, 10.5);
  }
  const double o = double(oscillating) / n;
  const double m = double(misses) / (n - oscillating);
  QVERIFY2(std::abs(*y.oscillatingBuilds - o) < Slack(o, n, y.builds),
           qPrintable(QString("oscillating %1 vs %2").arg(*y.oscillatingBuilds).arg(o)));
  const double stable = (1 - o) * y.builds;
  QVERIFY2(std::abs(*y.cornerMissWhereStable - m) < Slack(m, n - oscillating, stable),
           qPrintable(QString("missing %1 vs %2").arg(*y.cornerMissWhereStable).arg(m)));
  QVERIFY(o > 0.3 && o < 0.7 && m > 0.3 && m < 0.95);
  // Every oscillating build is one of the stages' and counts as a miss.
  for (const StageYield &s : y.stages)
    QVERIFY(s.oscillating <= *y.oscillatingBuilds);
  QVERIFY(std::abs(*y.cornerMiss - (o + (1 - o) * m)) < 2 * Slack(*y.cornerMiss, n, y.builds));
  // No oscillating stage: the corner share is all there is.
  const BuildYield butterworth = YieldOf(Report(Butterworth, Pole6, 0.01, 0.05), 5000);
  QCOMPARE(butterworth.oscillatingBuilds, Figure(0.0));
  QCOMPARE(butterworth.cornerMissWhereStable, butterworth.cornerMiss);
}

void TestBuildYield::sameSeedSameFigures() {
  const DesignReport r = Report(Cheb1, Pole6, 0.01, 0.05);
  const BuildYield a = YieldOf(r, 5000), b = YieldOf(r, 5000);
  const BuildYield other = YieldOf(r, 5000, kYieldSeed + 1);
  QCOMPARE(*a.cornerMiss, *b.cornerMiss);
  bool differs = *a.cornerMiss != *other.cornerMiss;
  for (std::size_t s = 0; s < 3; ++s) {
    QCOMPARE(a.stages[s].oscillating, b.stages[s].oscillating);
    QCOMPARE(a.stages[s].qLow, b.stages[s].qLow);
    QCOMPARE(a.stages[s].f0HighKHz, b.stages[s].f0HighKHz);
    differs = differs || a.stages[s].qLow != other.stages[s].qLow;
  }
  QVERIFY(differs); // the seed is used
}

void TestBuildYield::percentilesAreTheNearestRanks_data() {
  QTest::addColumn<int>("builds");
  QTest::newRow("3001 builds, bracketed by a sample") << 3001;
  QTest::newRow("1000 builds, selected among all") << 1000;
  QTest::newRow("2 builds: the lower and the upper one") << 2;
}

// The same builds drawn from the same stream, each stage's f0 from its
// parts and its Q, sorted: the percentiles are the builds at ranks
// ⌈5 % · n⌉ and ⌈95 % · n⌉. At these counts a neighbouring rank lies much
// farther off than the rounding to float the yield keeps its figures in.
// Tolerances wide enough that some builds oscillate, whose Q is unbounded.
void TestBuildYield::percentilesAreTheNearestRanks() {
  QFETCH(int, builds);
  const double rt = 0.05, ct = 0.15;
  const DesignReport r = Report(Cheb3, Pole6, rt, ct);
  const Cascade cascade = CascadeOf(r, true);
  QCOMPARE(cascade.count, std::size_t{3});
  const BuildYield y = YieldOf(r, builds);
  RandomStream random(kYieldSeed);
  std::array<std::vector<double>, 3> q, f0;
  for (int b = 0; b < builds; ++b)
    for (std::size_t s = 0; s < 3; ++s) {
      const StageParts p = DrawBuild(cascade.parts[s], rt, ct, random);
      // kΩ·nF is µs: 1/(2π·√(R1·R2·C1·C2)) in MHz.
      f0[s].push_back(1e3 / (2 * std::numbers::pi * std::sqrt(p.R1 * p.R2 * p.C1 * p.C2)));
      q[s].push_back(QualityFactor(p).value_or(std::numeric_limits<double>::infinity()));
    }
  const auto n = static_cast<std::size_t>(builds);
  const std::size_t low = (n * 5 + 99) / 100 - 1, high = (n * 95 + 99) / 100 - 1;
  auto near = [](const Figure &got, double want) {
    return std::isinf(want) ? !got : got && std::abs(*got / want - 1) < 1e-6;
  };
  bool someOscillate = false;
  for (std::size_t s = 0; s < 3; ++s) {
    std::sort(q[s].begin(), q[s].end());
    std::sort(f0[s].begin(), f0[s].end());
    someOscillate = someOscillate || std::isinf(q[s].back());
    QVERIFY2(near(y.stages[s].qLow, q[s][low]), "Q, 5th percentile");
    QVERIFY2(near(y.stages[s].qHigh, q[s][high]), "Q, 95th percentile");
    QVERIFY2(near(y.stages[s].f0LowKHz, f0[s][low]), "f0, 5th percentile");
    QVERIFY2(near(y.stages[s].f0HighKHz, f0[s][high]), "f0, 95th percentile");
  }
  if (builds > 100)
    QVERIFY(someOscillate);
}

void TestBuildYield::nothingToSimulate_data() {
  QTest::addColumn<DesignReport>("report");
  QTest::addColumn<int>("builds");
  QTest::addColumn<Reason>("reason");
  const DesignReport good = Report(Butterworth, Pole4, 0.01, 0.05);
  const Reason cannot{Reason::Kind::BuildsNotSimulated};
  QTest::newRow("no builds") << good << 0 << cannot;
  QTest::newRow("fewer than no builds") << good << -5 << cannot;
  QTest::newRow("a tolerance above 100 %")
      << Report(Butterworth, Pole4, 1.5, 0.05) << kYieldBuilds << cannot;
  QTest::newRow("a first-order filter has no stage to build")
      << Report(Butterworth, Pole1, 0.01, 0.05) << kYieldBuilds
      << Reason{Reason::Kind::NothingSized};
  DesignState zero;
  zero.Freq = 0;
  QTest::newRow("a design that failed gives its failure")
      << AnalyseDesign(zero, Bessel, Pole2, {}) << kYieldBuilds
      << Reason::NoDesign(DesignFailure::Arithmetic(FloatError::Kind::ZeroDivide));
  OpAmp negative;
  negative.gbwMHz = -1;
  QTest::newRow("an op-amp the model does not take")
      << ReportWithOpAmp(Butterworth, Pole4, 0.01, 0.05, negative) << kYieldBuilds
      << Reason{Reason::Kind::OpAmpResponseNotComputed};
}

void TestBuildYield::nothingToSimulate() {
  QFETCH(DesignReport, report);
  QFETCH(int, builds);
  QFETCH(Reason, reason);
  const Result<BuildYield> y = EstimateYield(report, builds);
  QVERIFY(!y);
  QCOMPARE(ReasonText(y.reason()), ReasonText(reason));
  QVERIFY(y.reason() == reason);
}

void TestBuildYield::stagesBeyondTheOrder() {
  QVERIFY(!YieldOf(Report(Butterworth, Pole4, 0.01, 0.05), 10).stages[2].applicable);
}

// A capacitor of the largest double leaves the range when its tolerance
// scales it up: such builds say nothing about the circuit, so there is no
// yield and no corner verdict, rather than a share made of overflows.
void TestBuildYield::partsAtTheEndOfTheRange() {
  DesignState state;
  state.Cap = {3.0524563044309616e-05, std::numeric_limits<double>::max(), 1};
  const DesignReport r = AnalyseDesign(state, Butterworth, Pole6, {Series::Exact, 0.05, 0.05});
  QCOMPARE(r.stages[1].status, StageStatus::Sized);
  QVERIFY(!r.stages[1].corners.applicable);
  QVERIFY(r.stages[2].corners.applicable);
  const Result<BuildYield> y = EstimateYield(r, 64);
  QVERIFY(!y);
  QCOMPARE(y.reason().kind, Reason::Kind::BuildsNotSimulated);
}

// With a slow op-amp fewer builds of the Q 12.8 stage oscillate than with
// the ideal one: the share against the test's own builds, each judged by
// the node equations with the op-amp.
void TestBuildYield::oscillatingShareWithAnOpAmpMatchesThePoles() {
  const OpAmp op{0.3, 100.0, 50.0};
  const DesignReport r = ReportWithOpAmp(Cheb3, Pole6, 0.01, 0.05, op);
  const BuildYield y = YieldOf(r);
  const BuildYield ideal = YieldOf(Report(Cheb3, Pole6, 0.01, 0.05));
  QCOMPARE(CheckYield(y), std::optional<std::string>());
  const auto model = NodalOf(op);
  std::mt19937_64 g(4321);
  const int n = 10000;
  for (std::size_t s = 1; s < 3; ++s) {
    int unstable = 0;
    for (int i = 0; i < n; ++i)
      unstable += !NodalStableWithOpAmp(DrawStage(g, r.stages[s].standard, 0.01, 0.05), model);
    const double p = double(unstable) / n;
    QVERIFY2(
        std::abs(y.stages[s].oscillating - p) < Slack(p, n, y.builds),
        qPrintable(QString("stage %1: %2 vs %3").arg(s + 1).arg(y.stages[s].oscillating).arg(p)));
    if (s == 2)
      QVERIFY2(std::abs(ideal.stages[s].oscillating - p) > Slack(p, n, y.builds),
               "a row that can tell the op-amp's share from the ideal one's");
  }
}

// The share of builds whose corner with the op-amp is more than 5 % from F
// against the test's own builds by the node equations of the whole cascade
// with the op-amp, scanned as cornerMissMatchesTheNodeEquations does. A
// 0.5 MHz op-amp pulls the corner of Butterworth 6-Pole down by 1.7 %.
void TestBuildYield::cornerMissWithAnOpAmpMatchesTheNodeEquations() {
  const OpAmp op{0.5, 100.0, 50.0};
  const DesignReport r = ReportWithOpAmp(Butterworth, Pole6, 0.01, 0.05, op);
  const BuildYield y = YieldOf(r);
  const BuildYield ideal = YieldOf(Report(Butterworth, Pole6, 0.01, 0.05));
  const auto model = NodalOf(op);
  std::mt19937_64 g(778);
  const int n = 600;
  int misses = 0;
  for (int i = 0; i < n; ++i) {
    std::array<StageParts, 3> build;
    for (std::size_t s = 0; s < 3; ++s)
      build[s] = DrawStage(g, r.stages[s].standard, 0.01, 0.05);
    const double dc = std::abs(nodal::CascadeAtKHz(build, model, 0));
    auto reaches = [&](double from, double to) {
      for (double f = from; f <= to; f *= 1.002)
        if (std::abs(nodal::CascadeAtKHz(build, model, f)) >= dc / std::sqrt(2.0))
          return true;
      return false;
    };
    misses += reaches(10.5, 40.0) || !reaches(9.5, 10.5);
  }
  const double p = double(misses) / n;
  QVERIFY2(std::abs(*y.cornerMiss - p) < Slack(p, n, y.builds),
           qPrintable(QString("%1 vs %2").arg(*y.cornerMiss).arg(p)));
  QVERIFY2(std::abs(*ideal.cornerMiss - p) > Slack(p, n, y.builds),
           "a row that can tell the op-amp's share from the ideal one's");
}

// Chebyshev 0.5 dB 6-Pole at 80.9 kHz, E48, 2 %/1 %, with 10.8 MHz and
// 171 Ω: stage 3 alone oscillates in about 23 % of builds, the filter, each
// stage loaded by the next, in about 26 %. The yield's first builds, drawn
// here as it draws them (DrawBuild from its seed), judged by the natural
// frequencies of the test's own node equations of the whole cascade: the
// same builds oscillate, more of them than stage 3 alone says.
void TestBuildYield::loadedOscillationOfTheSameBuilds() {
  DesignState state;
  state.Freq = 80.9;
  state.Cap = {2, 0.18, 10};
  DesignChoices c;
  c.series = Series::E48;
  c.resistorTolerance = 0.02;
  c.capacitorTolerance = 0.01;
  c.opAmp = {10.8, 85.8, 171.0};
  const DesignReport r = AnalyseDesign(state, Cheb05, Pole6, c);
  const int n = 400;
  const BuildYield y = YieldOf(r, n);
  QVERIFY(y.loaded);
  QCOMPARE(CheckYield(y), std::optional<std::string>());
  const auto model = NodalOf(c.opAmp);
  const Cascade nominal = CascadeOf(r, true);
  RandomStream random(kYieldSeed);
  int oscillating = 0, undecided = 0;
  for (int b = 0; b < n; ++b) {
    std::array<StageParts, 3> build;
    for (std::size_t s = 0; s < 3; ++s)
      build[s] = DrawBuild(nominal.parts[s], c.resistorTolerance, c.capacitorTolerance, random);
    const auto right = nodal::RightHalfPlaneRootsAbout(build, model, state.Freq);
    undecided += !right;
    oscillating += right.value_or(0) > 0;
  }
  QCOMPARE(undecided, 0);
  const double share = double(oscillating) / n;
  qInfo("the filter oscillates in %.4f of the builds by the node equations, %.4f by the "
        "yield; stage 3 alone in %.4f",
        share, *y.oscillatingBuilds, y.stages[2].oscillating);
  QVERIFY(std::abs(share - *y.oscillatingBuilds) <= 1.5 / n);
  QVERIFY(*y.oscillatingBuilds > y.stages[2].oscillating + 5.0 / n);
  QVERIFY(*y.loadedOscillatingBuilds > 0);
}

QTEST_GUILESS_MAIN(TestBuildYield)
#include "tst_build_yield.moc"
