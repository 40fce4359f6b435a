#include "core/circuit/Compensation.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/OpAmpModel.h"
#include "core/circuit/OpAmpStage.h"
#include "core/circuit/StageCircuit.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"
#include "tests/core/OpAmpCases.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// The resistors that give a stage with a real op-amp the design's f0 and
// Q, against the node equations (tests/core/NodalStage.h) and a grid of
// resistors.
using namespace vimo;
using cd = std::complex<double>;
using Stages = std::vector<StageParts>;

Q_DECLARE_METATYPE(vimo::StageParts)
Q_DECLARE_METATYPE(vimo::OpAmp)
Q_DECLARE_METATYPE(Stages)

namespace {

using namespace opamp_cases;

constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

class TestCompensation : public QObject {
  Q_OBJECT

private slots:
  void compensatedResistorsGiveTheDesign_data();
  void compensatedResistorsGiveTheDesign();
  void compensationExistsWhereAGridOfResistorsReachesTheDesign_data();
  void compensationExistsWhereAGridOfResistorsReachesTheDesign();
};

void TestCompensation::compensatedResistorsGiveTheDesign_data() {
  QTest::addColumn<StageParts>("design");
  QTest::addColumn<OpAmp>("op");
  const Stages cheb = Design(Cheb3, Pole6);
  QTest::newRow("Butterworth 2-Pole, 10 MHz") << Design(Butterworth, Pole2)[0] << Bench(10);
  for (std::size_t k = 0; k < cheb.size(); ++k)
    QTest::addRow("Chebyshev 3.0 dB 6-Pole stage %zu, 3 MHz", k + 1) << cheb[k] << Bench(3);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole stage 3, 0.3 MHz") << cheb[2] << Bench(0.3);
  // R2 must fall below R1 here: too far for steps from the design itself.
  QTest::newRow("Butterworth 2-Pole, 15 kHz") << Design(Butterworth, Pole2)[0] << Bench(0.015);
  QTest::newRow("Bessel 2-Pole, 40 dB alone") << Design(Bessel, Pole2)[0] << Amp({}, 40.0, {});
  QTest::newRow("Chebyshev 1.0 dB 4-Pole E96 stage 2, 1 MHz, 1 kohm")
      << Design(Cheb1, Pole4, Series::E96)[1] << Amp(1.0, 100.0, 1000.0);
}

// The stage built from the compensated R1 and R2, with everything else as
// designed, has the design's f0 and Q by the node equations with the op-amp.
void TestCompensation::compensatedResistorsGiveTheDesign() {
  QFETCH(StageParts, design);
  QFETCH(OpAmp, op);
  const auto model = Nodal(op);
  const double f0 = *NaturalFrequency(design), q = *QualityFactor(design);
  // The ideal pole of the design, where the compensated stage's pole is.
  const auto ideal = nodal::Poles(design);
  const cd target = ideal[0].imag() > 0 ? ideal[0] : ideal[1];

  const auto uncompensated = nodal::FiguresOf(design, model, target);
  QVERIFY2(!Near(uncompensated.f0KHz, f0, 1e-4) || !Near(uncompensated.q, q, 1e-4),
           "the op-amp should move the design's own stage");

  const auto c = CompensatedStage(design, op);
  QVERIFY(c);
  QCOMPARE(c->C1, design.C1);
  QCOMPARE(c->C2, design.C2);
  QCOMPARE(c->Rf, design.Rf);
  QCOMPARE(c->Rg, design.Rg);
  const auto built = nodal::FiguresOf(*c, model, target);
  QVERIFY2(Near(built.f0KHz, f0, 1e-6) && Near(built.q, q, 1e-6),
           qPrintable(QString("R1 %1, R2 %2: f0 %3 kHz, Q %4; the design %5 kHz, %6")
                          .arg(Text(c->R1))
                          .arg(Text(c->R2))
                          .arg(Text(built.f0KHz))
                          .arg(Text(built.q))
                          .arg(Text(f0))
                          .arg(Text(q))));
  QVERIFY(StableWithOpAmp(*c, Model(op)));
}

void TestCompensation::compensationExistsWhereAGridOfResistorsReachesTheDesign_data() {
  QTest::addColumn<StageParts>("design");
  QTest::addColumn<OpAmp>("op");
  QTest::addColumn<bool>("reachable");
  const StageParts bw = Design(Butterworth, Pole2)[0], cheb = Design(Cheb3, Pole6)[2];
  QTest::newRow("Butterworth 2-Pole, 20 kHz op-amp") << bw << Bench(0.02) << true;
  QTest::newRow("Butterworth 2-Pole, 10 kHz op-amp") << bw << Bench(0.01) << false;
  QTest::newRow("Butterworth 2-Pole, 1 kHz op-amp") << bw << Bench(0.001) << false;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole stage 3, 0.3 MHz") << cheb << Bench(0.3) << true;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole stage 3, 0.2 MHz") << cheb << Bench(0.2) << false;
}

// R1 and R2 over three decades either side of the design, with the op-amp:
// some build comes within 3 % of both the design's f0 and Q exactly where
// compensated resistors are given. Too slow an op-amp gives none.
void TestCompensation::compensationExistsWhereAGridOfResistorsReachesTheDesign() {
  QFETCH(StageParts, design);
  QFETCH(OpAmp, op);
  QFETCH(bool, reachable);
  const double f0 = *NaturalFrequency(design), q = *QualityFactor(design);
  double best = kInf;
  for (int i = 0; i <= 240; ++i)
    for (int j = 0; j <= 240; ++j) {
      StageParts s = design;
      s.R1 *= std::pow(10.0, -3 + i / 40.0);
      s.R2 *= std::pow(10.0, -3 + j / 40.0);
      const PolePair p = DominantPairWithOpAmp(s, Model(op));
      if (p.f0KHz && p.q)
        best = std::min(best, std::max(std::abs(*p.f0KHz / f0 - 1), std::abs(*p.q / q - 1)));
    }
  QCOMPARE(best < 0.03, reachable);
  QCOMPARE(CompensatedStage(design, op).has_value(), reachable);
}

QTEST_GUILESS_MAIN(TestCompensation)
#include "tst_compensation.moc"
