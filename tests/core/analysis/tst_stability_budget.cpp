#include "core/analysis/StabilityBudget.h"
#include "core/analysis/ToleranceCorners.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The budget and the advice built on it, against the poles of the node
// equations: the edge the budget names is where they cross the imaginary
// axis, and a build the advice allows keeps them on the left.

using namespace vimo;
using cases::kTypeNames;
using cases::Mismatched;

Q_DECLARE_METATYPE(vimo::StageParts)

namespace {

// The stages of a design at 10 kHz with 1 nF, rounded to E96.
std::vector<StageParts> E96Stages(int type, int order) {
  return cases::E96Stages(10, type, order);
}

// Re p / |p| of the pole nearer the right: zero on the imaginary axis,
// −1/(2Q) for a stable stage.
double PoleLean(const StageParts &p) {
  const auto poles = nodal::Poles(p);
  const auto &lead = poles[0].real() > poles[1].real() ? poles[0] : poles[1];
  return lead.real() / std::abs(lead);
}

// Every build of a stage with R1, R2 at either end of ±rt, and each pair's
// ratio at either end of its own band, the parts of a pair moved apart
// around nominal in turn high and low.
bool AllStable(const StageParts &p, double rt, double capBand, double feedbackBand) {
  for (unsigned corner = 0; corner < 16; ++corner) {
    auto end = [corner](unsigned bit, double t) { return (corner >> bit) & 1u ? 1 + t : 1 - t; };
    StageParts q = p;
    q.R1 *= end(0, rt);
    q.R2 *= end(1, rt);
    const double c = std::sqrt(end(2, capBand)), f = std::sqrt(end(3, feedbackBand));
    q.C1 *= c;
    q.C2 /= c;
    q.Rf *= f;
    q.Rg /= f;
    if (!nodal::PolesInLeftHalfPlane(q))
      return false;
  }
  return true;
}

double Draw(std::mt19937_64 &g, double nominal, double t) {
  return nominal * (1 + t * std::uniform_real_distribution<double>(-1, 1)(g));
}

} // namespace

class TestStabilityBudget : public QObject {
  Q_OBJECT

private slots:
  void budgetEdgeIsWhereThePolesCross_data();
  void budgetEdgeIsWhereThePolesCross();
  void noBudgetLeft_data();
  void noBudgetLeft();
  void stablePairsHaveNoOscillatingBuild_data();
  void stablePairsHaveNoOscillatingBuild();
  void handMatchingKeepsEveryBuildStable_data();
  void handMatchingKeepsEveryBuildStable();
  void theHighQStageAtTheTightestTolerances();
  void nextTighterTolerance();
};

void TestStabilityBudget::budgetEdgeIsWhereThePolesCross_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<double>("rt");
  const std::pair<int, int> designs[] = {
      {Bessel, Pole6}, {Butterworth, Pole4}, {Butterworth, Pole6}, {Cheb1, Pole6}, {Cheb3, Pole6}};
  for (const auto &[type, order] : designs) {
    const auto stages = E96Stages(type, order);
    for (std::size_t s = 0; s < stages.size(); ++s)
      for (double rt : {0.0, 0.001, 0.01, 0.05})
        QTest::addRow("%s %d-Pole stage %zu, R1 and R2 at %g %%", kTypeNames[type],
                      order == Pole4 ? 4 : 6, s + 1, rt * 100)
            << stages[s] << rt;
  }
  // Nominal ratios other than 1: the budget is counted from them.
  QTest::newRow("unequal capacitors, gain 2.5")
      << StageParts{.R1 = 10, .R2 = 5, .C1 = 1, .C2 = 2, .Rf = 15, .Rg = 10} << 0.02;
}

// At the budget, shared between the two pairs in several ways, the poles
// sit on the imaginary axis; a thousandth of the combined error less keeps
// them left, a thousandth more moves them right.
void TestStabilityBudget::budgetEdgeIsWhereThePolesCross() {
  QFETCH(StageParts, stage);
  QFETCH(double, rt);
  const Figure budget = MismatchBudget(stage, rt);
  QVERIFY(budget && *budget > 0);
  const double whole = std::log1p(*budget);
  for (double capShare : {0.0, 0.2, 0.5, 0.8, 1.0}) {
    auto at = [&](double scale) {
      return Mismatched(stage, rt, std::exp(scale * capShare * whole),
                        std::exp(scale * (1 - capShare) * whole));
    };
    const QString where = QString("capacitors' share %1").arg(capShare);
    QVERIFY2(std::abs(PoleLean(at(1))) < 1e-9,
             qPrintable(where + QString(": lean %1 at the edge").arg(PoleLean(at(1)))));
    QVERIFY2(PoleLean(at(0.999)) < 0, qPrintable(where + ": just inside"));
    QVERIFY2(PoleLean(at(1.001)) > 0, qPrintable(where + ": just outside"));
  }
  // For the program's stages the budget is about 1/Q², less what R1 and
  // R2 take at their worst.
  if (stage.C1 == stage.C2 && stage.Rf == stage.Rg) {
    const double q = QualityFactor(stage).value();
    QVERIFY(std::abs(*budget * q * q - 1) <= WorstRatioError(rt) + 1e-12);
  }
}

void TestStabilityBudget::noBudgetLeft_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<double>("rt");
  QTest::newRow("the nominal stage has no damping")
      << StageParts{.R1 = 10, .R2 = 1, .C1 = 2, .C2 = 1, .Rf = 10, .Rg = 10} << 0.0;
  // 1 + R2/R1 = 1.01 leaves 0.2 % over Rf/Rg = 1.008, which ±50 % on R1
  // and R2 take away.
  QTest::newRow("R1 and R2 alone take all of it")
      << StageParts{.R1 = 100, .R2 = 1, .C1 = 1, .C2 = 1, .Rf = 1.008, .Rg = 1} << 0.5;
}

// A budget of zero or less: with both pairs at their nominal ratios and R1
// and R2 at their worst the poles are already on the right, and no hand
// matching is offered.
void TestStabilityBudget::noBudgetLeft() {
  QFETCH(StageParts, stage);
  QFETCH(double, rt);
  const Figure budget = MismatchBudget(stage, rt);
  QVERIFY(budget && *budget < 0);
  QVERIFY(PoleLean(Mismatched(stage, rt, 1, 1)) > 0);
  const HandMatching m = MatchingByHand(stage, rt, 0.01);
  QVERIFY(!m.eachPair && !m.capacitorsAlone && !m.feedbackAlone);
  // Tolerances no part can have give nothing, even for a stage with room.
  const StageParts roomy = EqualCapacitorStage(100, 1, 1, 10);
  const HandMatching roomyMatching = MatchingByHand(roomy, 0.001, 0.001);
  QVERIFY(roomyMatching.capacitorsAlone && roomyMatching.feedbackAlone);
  for (double bad : {-0.1, 1.0, double(INFINITY), double(NAN)}) {
    QVERIFY(!MismatchBudget(roomy, bad));
    for (const HandMatching &none :
         {MatchingByHand(roomy, 0.001, bad), MatchingByHand(roomy, bad, 0.001)})
      QVERIFY(!none.eachPair && !none.capacitorsAlone && !none.feedbackAlone);
  }
  QVERIFY(!MismatchBudget(EqualCapacitorStage(10, 0, 1, 10), 0.01));
}

void TestStabilityBudget::stablePairsHaveNoOscillatingBuild_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  for (int t = Bessel; t <= Cheb3; ++t)
    for (int o : {Pole4, Pole6})
      QTest::addRow("%s %d-Pole", kTypeNames[t], o == Pole4 ? 4 : 6) << t << o;
}

// Every pair the list names: no corner oscillates (the corners bound the
// damping term over the box) and neither does any of the test's own random
// builds. Every pair it leaves out: some corner's poles are on the right.
// The list follows from the budget: (1 + 2rt/(1 − rt))·(1 + 2ct/(1 − ct))
// stays under 1 + budget exactly for the pairs named.
void TestStabilityBudget::stablePairsHaveNoOscillatingBuild() {
  QFETCH(int, type);
  QFETCH(int, order);
  std::mt19937_64 g(20240611u + static_cast<unsigned>(type * 10 + order));
  int listed = 0, left = 0;
  for (const StageParts &stage : E96Stages(type, order)) {
    const auto stable = StableTolerancePairs(stage);
    for (double ct : kCapacitorTolerances)
      for (double rt : kResistorTolerances) {
        const bool named =
            std::find(stable.begin(), stable.end(),
                      TolerancePair{.resistor = rt, .capacitor = ct}) != stable.end();
        const QString at = QString(" at %1 %/%2 %").arg(rt * 100).arg(ct * 100);
        QVERIFY2(named == !nodal::SomeCornerOscillates(stage, rt, ct), qPrintable("corners" + at));
        const double worst = (1 + WorstRatioError(rt)) * (1 + WorstRatioError(ct));
        QVERIFY2(named == (worst < 1 + *MismatchBudget(stage, rt)), qPrintable("budget" + at));
        if (!named) {
          ++left;
          continue;
        }
        ++listed;
        for (int b = 0; b < 2000; ++b) {
          const StageParts build{Draw(g, stage.R1, rt), Draw(g, stage.R2, rt),
                                 Draw(g, stage.C1, ct), Draw(g, stage.C2, ct),
                                 Draw(g, stage.Rf, rt), Draw(g, stage.Rg, rt)};
          QVERIFY2(nodal::PolesInLeftHalfPlane(build), qPrintable("a random build" + at));
        }
      }
    // Tightest capacitors first, then tightest resistors.
    for (std::size_t i = 1; i < stable.size(); ++i)
      QVERIFY(stable[i - 1].capacitor < stable[i].capacitor ||
              (stable[i - 1].capacitor == stable[i].capacitor &&
               stable[i - 1].resistor < stable[i].resistor));
  }
  QVERIFY(listed > 0);
  if (type >= Cheb05 && order == Pole6)
    QVERIFY(left > 0);
}

void TestStabilityBudget::handMatchingKeepsEveryBuildStable_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<double>("rt");
  QTest::addColumn<double>("ct");
  const auto cheb3 = E96Stages(Cheb3, Pole6), cheb1 = E96Stages(Cheb1, Pole6);
  QTest::newRow("Chebyshev 3 dB stage 3, 0.1 % and 1 %") << cheb3[2] << 0.001 << 0.01;
  QTest::newRow("Chebyshev 3 dB stage 3, 1 % and 5 %") << cheb3[2] << 0.01 << 0.05;
  QTest::newRow("Chebyshev 3 dB stage 2, 1 % and 5 %") << cheb3[1] << 0.01 << 0.05;
  QTest::newRow("Chebyshev 3 dB stage 2, 2 % and 2 %") << cheb3[1] << 0.02 << 0.02;
  QTest::newRow("Chebyshev 1 dB stage 3, 0.5 % and 1 %") << cheb1[2] << 0.005 << 0.01;
  QTest::newRow("Chebyshev 1 dB stage 3, 0.1 % and 10 %") << cheb1[2] << 0.001 << 0.10;
  // Budget 23.1 % with R1 and R2 at ±5 %: both pairs alike within 10.9 %,
  // looser than the 10.5 % the ±5 % feedback pair as bought already keeps.
  QTest::newRow("Butterworth 6-Pole 24.7 kHz stage 3, 5 % and 10 %")
      << cases::StandardStages(cases::StateOf(24.7, 0.33, 0.33, 0.33), Butterworth, Pole6,
                               Series::E24)[2]
      << 0.05 << 0.10;
}

// Each matching the advice offers, with R1 and R2 anywhere at the ends of
// their band: a thousandth inside it every such build keeps its poles on
// the left, a thousandth outside the worst one does not. Both pairs alike
// is offered only where it asks more than the parts as bought already
// give: a pair at ±t keeps its ratio within 1 ± 2t/(1 − t) unmatched.
void TestStabilityBudget::handMatchingKeepsEveryBuildStable() {
  QFETCH(StageParts, stage);
  QFETCH(double, rt);
  QFETCH(double, ct);
  const HandMatching m = MatchingByHand(stage, rt, ct);
  const double rPair = WorstRatioError(rt), cPair = WorstRatioError(ct);

  // Both pairs alike: the ratio error e with (1 + e)² = 1 + budget.
  const double alike = std::sqrt(1 + *MismatchBudget(stage, rt)) - 1;
  QCOMPARE(bool(m.eachPair), alike < rPair && alike < cPair);
  if (m.eachPair) {
    const double each = *m.eachPair;
    QVERIFY(std::abs(each - alike) < 1e-12);
    QVERIFY(AllStable(stage, rt, each * 0.999, each * 0.999));
    QVERIFY(PoleLean(Mismatched(stage, rt, 1 + each * 1.001, 1 + each * 1.001)) > 0);
    QVERIFY(each < *MismatchBudget(stage, rt) / 2);
  } else {
    // The pair as bought already keeps the figure: the other alone is
    // offered, and looser.
    const Figure other = alike >= rPair ? m.capacitorsAlone : m.feedbackAlone;
    QVERIFY(other && *other >= alike);
  }

  // Only the capacitors matched, the feedback pair as bought: the pair at
  // ±rt moves its ratio by up to 2rt/(1 − rt).
  if (m.capacitorsAlone) {
    const double c = *m.capacitorsAlone;
    QVERIFY(AllStable(stage, rt, c * 0.999, rPair));
    QVERIFY(PoleLean(Mismatched(stage, rt, 1 + c * 1.001, 1 + rPair)) > 0);
  } else {
    QVERIFY(PoleLean(Mismatched(stage, rt, 1, 1 + rPair)) >= 0);
  }
  if (m.feedbackAlone) {
    const double f = *m.feedbackAlone;
    QVERIFY(AllStable(stage, rt, cPair, f * 0.999));
    QVERIFY(PoleLean(Mismatched(stage, rt, 1 + cPair, 1 + f * 1.001)) > 0);
  } else {
    QVERIFY(PoleLean(Mismatched(stage, rt, 1 + cPair, 1)) >= 0);
  }
}

// The third stage of a 3 dB Chebyshev 6-pole (E96, 10 kHz, 1 nF: R1 =
// 210 kΩ, R2 = 1.3 kΩ, Q ≈ 12.8): the budget is (1.3/210)·(0.999/1.001) =
// 0.6178 % with 0.1 % resistors, which ±1 % capacitors (2.02 %) alone
// exceed. No pair of the menu keeps it stable; matching the capacitors to
// each other does: (1.006178/1.002002) − 1 = 0.4168 % with the feedback
// pair as bought.
void TestStabilityBudget::theHighQStageAtTheTightestTolerances() {
  const StageParts stage = E96Stages(Cheb3, Pole6)[2];
  QCOMPARE(stage.R1, 210.0);
  QCOMPARE(stage.R2, 1.3);
  QVERIFY(StableTolerancePairs(stage).empty());
  QVERIFY(std::abs(*MismatchBudget(stage, 0.001) - 0.006178108) < 1e-9);
  QVERIFY(std::abs(*MismatchBudget(stage, 0) - 1.3 / 210) < 1e-15);
  const HandMatching m = MatchingByHand(stage, 0.001, 0.01);
  QVERIFY(std::abs(*m.capacitorsAlone - 0.004167762) < 1e-9);
  // Both pairs alike within √1.006178 − 1 = 0.3084 %: the ±0.1 % feedback
  // pair as bought is within 0.2002 % already, so that is no advice.
  QVERIFY(!m.eachPair);
  QVERIFY(!m.feedbackAlone);
  // Without the capacitors' share the budget is the old feedback-only
  // edge: ±t on each of Rf and Rg with (1 + t)/(1 − t) = 1 + 1.3/210, so
  // t = 0.308 %.
  const double t = *MismatchBudget(stage, 0) / (2 + *MismatchBudget(stage, 0));
  QVERIFY(std::abs(t - 0.00308) < 0.00001);
  StageParts p = stage;
  p.Rf *= 1 + t * 0.999;
  p.Rg *= 1 - t * 0.999;
  QVERIFY(nodal::PolesInLeftHalfPlane(p));
  p = stage;
  p.Rf *= 1 + t * 1.001;
  p.Rg *= 1 - t * 1.001;
  QVERIFY(!nodal::PolesInLeftHalfPlane(p));
}

void TestStabilityBudget::nextTighterTolerance() {
  QCOMPARE(NextTighter(0.01, kResistorTolerances), std::optional<double>(0.005));
  QCOMPARE(NextTighter(0.05, kCapacitorTolerances), std::optional<double>(0.02));
  QCOMPARE(NextTighter(0.001, kResistorTolerances), std::nullopt);
  QCOMPARE(NextTighter(0.01, kCapacitorTolerances), std::nullopt);
  // A tolerance that is not on the menu steps to the one below it.
  QCOMPARE(NextTighter(0.03, kCapacitorTolerances), std::optional<double>(0.02));
  QCOMPARE(NextTighter(1.5, kResistorTolerances), std::optional<double>(0.05));
}

QTEST_GUILESS_MAIN(TestStabilityBudget)
#include "tst_stability_budget.moc"
