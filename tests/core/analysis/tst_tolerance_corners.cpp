#include "core/analysis/ToleranceCorners.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <cmath>
#include <vector>

using vimo::StageParts;

namespace {

using namespace vimo; // the type and order names of the lists
using cases::kTypeNames;

// The stages of a design at 10 kHz with 1 nF, rounded to E96.
std::vector<StageParts> E96Stages(int type, int order) {
  return cases::StandardStages(DesignState{}, type, order, Series::E96);
}

// One of the 3^6 points of the tolerance box with each part at −t, 0 or +t.
StageParts Point(const StageParts &p, int index, double rt, double ct) {
  auto step = [&index](double t) {
    const int digit = index % 3;
    index /= 3;
    return 1 + (digit - 1) * t;
  };
  StageParts q = p;
  q.R1 *= step(rt);
  q.R2 *= step(rt);
  q.C1 *= step(ct);
  q.C2 *= step(ct);
  q.Rf *= step(rt);
  q.Rg *= step(rt);
  return q;
}

// Q from the node equations' poles.
double NodalQ(const StageParts &p) {
  return nodal::FiguresOf(p).q;
}

} // namespace

class TestToleranceCorners : public QObject {
  Q_OBJECT

private slots:
  void verdictMatchesThePoles_data();
  void verdictMatchesThePoles();
  void highQStageOfChebyshev3dBCanOscillate();
  void zeroToleranceIsTheNominalStage();
  void unusableTolerancesGiveNoFigures();
};

void TestToleranceCorners::verdictMatchesThePoles_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  for (int t = Bessel; t <= Cheb3; ++t)
    for (int o : {Pole4, Pole6})
      QTest::addRow("%s %d-Pole", kTypeNames[t], o == Pole4 ? 4 : 6) << t << o;
}

// For every tolerance pair offered: a stage said to be stable has its
// poles in the left half plane at all 729 points of the box (corners,
// edges, faces, centre), one said to oscillate has a point where they are
// not; the Q range is that of the poles at the corners.
void TestToleranceCorners::verdictMatchesThePoles() {
  QFETCH(int, type);
  QFETCH(int, order);
  int stableSeen = 0, oscillatingSeen = 0;
  for (const StageParts &stage : E96Stages(type, order)) {
    for (double rt : kResistorTolerances) {
      for (double ct : kCapacitorTolerances) {
        const CornerAnalysis k = AnalyseCorners(stage, rt, ct);
        QVERIFY(k.applicable);
        bool allStable = true;
        double qLow = INFINITY, qHigh = 0;
        for (int i = 0; i < 729; ++i) {
          const StageParts p = Point(stage, i, rt, ct);
          const bool stable = nodal::PolesInLeftHalfPlane(p);
          allStable = allStable && stable;
          bool corner = true; // no part at its nominal value
          for (int j = i, part = 0; part < 6; ++part, j /= 3)
            corner = corner && j % 3 != 1;
          if (stable && corner) {
            qLow = std::min(qLow, NodalQ(p));
            qHigh = std::max(qHigh, NodalQ(p));
          }
        }
        const QString at = QString(" at %1 %/%2 %").arg(rt * 100).arg(ct * 100);
        QVERIFY2(k.canOscillate == !allStable, qPrintable("verdict" + at));
        (k.canOscillate ? oscillatingSeen : stableSeen)++;
        QVERIFY2(std::abs(*k.qMin / qLow - 1) < 1e-7, qPrintable("lowest Q" + at));
        if (k.canOscillate)
          QVERIFY(!k.qMax.has_value());
        else
          QVERIFY2(std::abs(*k.qMax / qHigh - 1) < 1e-7, qPrintable("highest Q" + at));
      }
    }
  }
  QVERIFY(stableSeen > 0); // the tightest parts leave some stage of every design stable
  if (type >= Cheb05 && order == Pole6)
    QVERIFY(oscillatingSeen > 0);
}

// The third stage of a 3 dB Chebyshev 6-pole has Q ≈ 12.8: its damping
// term vanishes at a gain error of 0.3 %, which ordinary parts exceed.
void TestToleranceCorners::highQStageOfChebyshev3dBCanOscillate() {
  const auto stage = EqualCapacitorStage(210, 1.30, 1, 422); // E96 at 10 kHz, 1 nF
  QVERIFY(std::abs(QualityFactor(stage).value() - 12.7) < 0.05);
  const CornerAnalysis k = AnalyseCorners(stage, 0.01, 0.05);
  QVERIFY(k.canOscillate);
  QVERIFY(!k.qMax.has_value());
  QVERIFY(k.qMin.has_value());
  // Even 0.1 % resistors cannot save it from 1 % capacitors.
  QVERIFY(AnalyseCorners(stage, 0.001, 0.01).canOscillate);
  QVERIFY(!AnalyseCorners(stage, 0.001, 0.0).canOscillate);
}

void TestToleranceCorners::zeroToleranceIsTheNominalStage() {
  for (const StageParts &stage : E96Stages(Cheb3, Pole6)) {
    const auto k = AnalyseCorners(stage, 0, 0);
    QVERIFY(!k.canOscillate);
    QCOMPARE(*k.qMin, *k.qMax);
    QVERIFY(std::abs(*k.qMin / NodalQ(stage) - 1) < 1e-8);
  }
}

void TestToleranceCorners::unusableTolerancesGiveNoFigures() {
  const auto stage = EqualCapacitorStage(10, 10, 1, 40);
  for (double bad : {-0.01, 1.0, 2.0, double(INFINITY), double(NAN)}) {
    for (const auto &k : {AnalyseCorners(stage, bad, 0.05), AnalyseCorners(stage, 0.01, bad)}) {
      QVERIFY(!k.applicable);
      QVERIFY(!k.qMin && !k.qMax);
    }
  }
  QVERIFY(!AnalyseCorners(EqualCapacitorStage(-10, 10, 1, 40), 0.01, 0.05).applicable);
}

QTEST_GUILESS_MAIN(TestToleranceCorners)
#include "tst_tolerance_corners.moc"
