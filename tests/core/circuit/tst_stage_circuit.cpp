#include "core/circuit/StageCircuit.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <cmath>

using vimo::StageParts;

Q_DECLARE_METATYPE(StageParts)

namespace {

StageParts Parts(double R1, double R2, double C1, double C2, double Rf, double Rg) {
  return {.R1 = R1, .R2 = R2, .C1 = C1, .C2 = C2, .Rf = Rf, .Rg = Rg};
}

bool Near(double a, double b, double rel) {
  return std::abs(a - b) <= rel * std::abs(b);
}

} // namespace

class TestStageCircuit : public QObject {
  Q_OBJECT

private slots:
  void figuresMatchTheNodeEquations_data();
  void figuresMatchTheNodeEquations();
  void stabilityMatchesThePoles_data();
  void stabilityMatchesThePoles();
  void partsOutOfRangeHaveNoFigures();
  void normalisedSectionOfASizedStageIsThePrototype();
};

void TestStageCircuit::figuresMatchTheNodeEquations_data() {
  QTest::addColumn<StageParts>("parts");
  QTest::newRow("equal capacitors, gain 2, Butterworth")
      << vimo::EqualCapacitorStage(11.2541, 22.5077, 1, 67.52);
  QTest::newRow("equal capacitors, gain 2, Q 12.8")
      << vimo::EqualCapacitorStage(212.096, 1.29711, 1, 426.786);
  QTest::newRow("unequal capacitors, gain 1.5") << Parts(10, 33, 4.7, 2.2, 5, 10);
  QTest::newRow("unity gain follower") << Parts(4.7, 47, 10, 1, 1e-9, 1e9);
  QTest::newRow("gain near the edge, K 2.99 of 3") << Parts(10, 10, 1, 1, 19.9, 10);
  QTest::newRow("tiny parts, MHz range") << Parts(1e-3, 2e-3, 1e-3, 1e-3, 1, 1);
}

// f0 and Q from the poles of the node equations: |p| = ω0 and
// Re p = −ω0/(2Q); the response from solving them at each frequency.
void TestStageCircuit::figuresMatchTheNodeEquations() {
  QFETCH(StageParts, parts);
  const auto [w0, f0, q] = nodal::FiguresOf(parts);

  QVERIFY(vimo::NaturalFrequency(parts).has_value());
  QVERIFY2(
      Near(*vimo::NaturalFrequency(parts), f0, 1e-9),
      qPrintable(QString::number(*vimo::NaturalFrequency(parts)) + " vs " + QString::number(f0)));
  QVERIFY(vimo::QualityFactor(parts).has_value());
  QVERIFY(Near(*vimo::QualityFactor(parts), q, 1e-8));
  QVERIFY(Near(vimo::Gain(parts), nodal::ResponseAtKHz(parts, 0).real(), 1e-12));
  // The damping term is the s coefficient: the DC group delay −dφ/dω.
  const double dw = 1e-7 * w0;
  const double delay = -std::arg(nodal::Response(parts, {0, dw})) / dw;
  QVERIFY(Near(vimo::DampingTerm(parts), delay, 1e-6));

  for (double ratio : {0.0, 0.01, 0.5, 0.99, 1.0, 1.01, 2.0, 100.0}) {
    const auto got = vimo::ResponseAt(parts, ratio * f0);
    const auto want = nodal::ResponseAtKHz(parts, ratio * f0);
    QVERIFY2(std::abs(got / want - 1.0) < 1e-9, qPrintable(QString("at %1 f0").arg(ratio)));
  }
}

void TestStageCircuit::stabilityMatchesThePoles_data() {
  QTest::addColumn<StageParts>("parts");
  QTest::addColumn<bool>("stable");
  // Equal C: stable while K < 2 + R2/R1, here 2.1.
  QTest::newRow("gain just below the edge") << Parts(10, 1, 1, 1, 1.099, 1) << true;
  QTest::newRow("gain just above the edge") << Parts(10, 1, 1, 1, 1.101, 1) << false;
  QTest::newRow("C2 low pushes it over") << Parts(10, 1, 1.05, 0.95, 1, 1) << false;
  QTest::newRow("C2 high keeps it stable") << Parts(10, 1, 0.95, 1.05, 1.1, 1) << true;
  QTest::newRow("gain 5") << Parts(1, 1, 1, 1, 4, 1) << false;
}

void TestStageCircuit::stabilityMatchesThePoles() {
  QFETCH(StageParts, parts);
  QFETCH(bool, stable);
  QCOMPARE(nodal::PolesInLeftHalfPlane(parts), stable); // the row itself is right
  QCOMPARE(vimo::DampingPositive(parts), stable);
  QCOMPARE(vimo::DampingTerm(parts) > 0, stable);
  QCOMPARE(vimo::QualityFactor(parts).has_value(), stable);
}

void TestStageCircuit::partsOutOfRangeHaveNoFigures() {
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto &p :
       {Parts(0, 1, 1, 1, 1, 1), Parts(1, -1, 1, 1, 1, 1), Parts(1, 1, 1, 1, 1, inf),
        Parts(1, 1, std::numeric_limits<double>::quiet_NaN(), 1, 1, 1)}) {
    QVERIFY(!vimo::DampingPositive(p));
    QVERIFY(!vimo::NaturalFrequency(p).has_value());
    QVERIFY(!vimo::QualityFactor(p).has_value());
  }
  // Parts sized for absurd frequencies: the products overflow, the ratios
  // that decide stability and Q do not.
  const auto huge = vimo::EqualCapacitorStage(1e300, 1e299, 1e300, 4e300);
  QVERIFY(vimo::DampingPositive(huge));
  QVERIFY(Near(vimo::QualityFactor(huge).value(), std::sqrt(10.0), 1e-12));
  QVERIFY(!vimo::NaturalFrequency(huge).has_value()); // 1/(2π·1e599 µs) is below any double
}

// A stage sized from a prototype row (a, b) at F, read back at F, gives
// that row: the stage's polynomial is the prototype's section.
void TestStageCircuit::normalisedSectionOfASizedStageIsThePrototype() {
  const double a = 0.0815, b = 1.0861, F = 10, C = 1;
  const double w = 2 * std::numbers::pi * F * 1e-3;
  const double R1 = b / (a * w * C), R2 = a / (w * C);
  const auto s = vimo::SectionAt(vimo::EqualCapacitorStage(R1, R2, C, 2 * (R1 + R2)), F);
  QVERIFY(Near(s.a, a, 1e-12));
  QVERIFY(Near(s.b, b, 1e-12));
  QCOMPARE(s.gain, 2.0);
}

QTEST_GUILESS_MAIN(TestStageCircuit)
#include "tst_stage_circuit.moc"
