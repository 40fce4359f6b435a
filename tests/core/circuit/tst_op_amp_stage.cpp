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
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

// One stage with a real op-amp, against the test's own node equations
// (tests/core/NodalStage.h), which solve the circuit with the op-amp's
// internal node as an unknown and share no algebra with the core.
using namespace vimo;
using cd = std::complex<double>;
using Stages = std::vector<StageParts>;

Q_DECLARE_METATYPE(vimo::StageParts)
Q_DECLARE_METATYPE(vimo::OpAmp)
Q_DECLARE_METATYPE(Stages)

namespace {

using namespace opamp_cases;

using cases::kTypeNames;
using cases::LogGrid;

// The stage of the Q 10 resonance at 159 kHz, R2 only 100 Ω: an op-amp
// with a high output resistance tips it over.
const StageParts kLowR2Stage = EqualCapacitorStage(10, 0.1, 1, 10);

// Stage 3 of Chebyshev 3.0 dB 6-Pole (Q 12.8) with Rf raised by `share`:
// its ideal margin is R2/R1 = 0.61 %.
StageParts RaisedRf(double share) {
  StageParts p = Design(Cheb3, Pole6)[2];
  p.Rf *= 1 + share;
  return p;
}

} // namespace

class TestOpAmpStage : public QObject {
  Q_OBJECT

private slots:
  void stageMatchesTheNodeEquations_data();
  void stageMatchesTheNodeEquations();
  void idealOpAmpIsTheSection_data();
  void idealOpAmpIsTheSection();
  void stabilityEdgeAgreesWithTheRoots_data();
  void stabilityEdgeAgreesWithTheRoots();
  void underflowingStageGivesNoTransfer_data();
  void underflowingStageGivesNoTransfer();
};

void TestOpAmpStage::stageMatchesTheNodeEquations_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<OpAmp>("op");
  const Stages bw = Design(Butterworth, Pole2), cheb = Design(Cheb3, Pole6);
  QTest::newRow("Butterworth 2-Pole, 10 MHz, 100 dB, 50 ohm") << bw[0] << Bench(10);
  for (std::size_t k = 0; k < cheb.size(); ++k)
    QTest::addRow("Chebyshev 3.0 dB 6-Pole stage %zu, 3 MHz, 100 dB, 50 ohm", k + 1)
        << cheb[k] << Bench(3);
  QTest::newRow("gain-bandwidth alone, 1 MHz") << bw[0] << Amp(1.0, {}, {});
  QTest::newRow("open-loop gain alone, 40 dB") << bw[0] << Amp({}, 40.0, {});
  QTest::newRow("open-loop gain and Ro, 60 dB, 200 ohm") << bw[0] << Amp({}, 60.0, 200.0);
  QTest::newRow("Ro alone, 1 kohm") << bw[0] << Amp({}, {}, 1000.0);
  QTest::newRow("slow op-amp, 20 kHz, 80 dB, 100 ohm") << bw[0] << Amp(0.02, 80.0, 100.0);
  QTest::newRow("unequal capacitors, gain 1.5, 2 MHz, 90 dB, 75 ohm")
      << StageParts{10, 33, 4.7, 2.2, 5, 10} << Amp(2.0, 90.0, 75.0);
  QTest::newRow("Q 10 at 159 kHz, unstable with 10 MHz and 1 kohm")
      << kLowR2Stage << Amp(10.0, 100.0, 1000.0);
  QTest::newRow("Chebyshev stage 3, Rf 1 % high, unstable with 3 MHz")
      << RaisedRf(0.01) << Bench(3);
}

// The response, the poles and zeros, the stability and the dominant pair of
// one stage, each against the node equations with the op-amp.
void TestOpAmpStage::stageMatchesTheNodeEquations() {
  QFETCH(StageParts, stage);
  QFETCH(OpAmp, op);
  const auto model = Nodal(op);
  const auto t = TransferWithOpAmp(stage, Model(op));
  QVERIFY(t);

  // The op-amp's pole makes the stage third order; Ro brings the path
  // through C1, with the zeros of a gain that falls off as 1/A does.
  const bool ro = op.outputOhm && *op.outputOhm > 0;
  QCOMPARE(t->denominator.degree, op.gbwMHz ? 3 : 2);
  QCOMPARE(t->numerator.degree, !ro ? 0 : op.gbwMHz ? 3 : op.openLoopDb ? 2 : 0);

  const double f0 = *NaturalFrequency(stage);
  for (const double f : LogGrid(f0 / 1000, f0 * 1e4, 20)) {
    const auto h = StageResponseWithOpAmp(stage, Model(op), f);
    const std::array<StageParts, 1> one{stage};
    const cd n = nodal::CascadeAtKHz(one, model, f);
    QVERIFY(h);
    QVERIFY2(std::abs(*h - n) <= 1e-9 * std::abs(n),
             qPrintable(QString("%1 kHz: %2%3j, node equations %4%5j")
                            .arg(f)
                            .arg(h->real())
                            .arg(h->imag(), 0, 'g', 12, QChar('+'))
                            .arg(n.real())
                            .arg(n.imag(), 0, 'g', 12, QChar('+'))));
  }

  // Each pole is a zero of the node equations' determinant: Newton's
  // method on it from a point near the pole comes back to it.
  const auto poles = StagePolesWithOpAmp(stage, Model(op));
  QVERIFY(poles);
  QCOMPARE(poles->count, t->denominator.degree);
  for (const cd &p : poles->all()) {
    const cd back = nodal::PoleNear(stage, model, p * cd(1.001, 0.001));
    QVERIFY2(std::abs(back - p) <= 1e-8 * std::abs(p),
             qPrintable(QString("pole %1%2j, node equations %3%4j")
                            .arg(p.real())
                            .arg(p.imag(), 0, 'g', 12, QChar('+'))
                            .arg(back.real())
                            .arg(back.imag(), 0, 'g', 12, QChar('+'))));
  }
  // Each zero silences the node equations' output.
  const auto zeros = PolynomialRoots(t->numerator);
  QVERIFY(zeros);
  QCOMPARE(zeros->count, t->numerator.degree);
  for (const cd &z : zeros->all()) {
    const std::array<StageParts, 1> one{stage};
    const double at = std::abs(nodal::Cascade(one, model, z));
    const double beside = std::abs(nodal::Cascade(one, model, z * 1.01));
    QVERIFY2(at < 1e-7 * beside,
             qPrintable(QString("|H| %1 at the zero, %2 beside it").arg(at).arg(beside)));
  }

  // Both stability tests, and the node equations' own pole.
  const bool lhp = RootsInLeftHalfPlane(*poles);
  QCOMPARE(RouthHurwitzStable(t->denominator), lhp);
  QCOMPARE(StableWithOpAmp(stage, Model(op)), lhp);
  const auto figures = nodal::FiguresOf(stage, model);
  QCOMPARE(lhp, figures.q > 0);
  const PolePair pair = DominantPairWithOpAmp(stage, Model(op));
  QVERIFY(pair.f0KHz);
  QVERIFY2(Near(*pair.f0KHz, figures.f0KHz, 1e-9),
           qPrintable(Text(*pair.f0KHz) + " vs " + Text(figures.f0KHz)));
  QCOMPARE(pair.q.has_value(), lhp);
  if (pair.q)
    QVERIFY2(Near(*pair.q, figures.q, 1e-8), qPrintable(Text(*pair.q) + " vs " + Text(figures.q)));
}

void TestOpAmpStage::idealOpAmpIsTheSection_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<OpAmp>("op");
  for (int type = Bessel; type <= Cheb3; ++type)
    for (const int order : {int(Pole2), int(Pole4), int(Pole6)}) {
      const Stages stages = Design(type, order);
      for (std::size_t k = 0; k < stages.size(); ++k)
        QTest::addRow("%s %d-Pole stage %zu", kTypeNames[type], 2 * order, k + 1)
            << stages[k] << OpAmp{};
    }
  QTest::newRow("unequal capacitors, gain 1.5") << StageParts{10, 33, 4.7, 2.2, 5, 10} << OpAmp{};
  QTest::newRow("unity gain follower") << StageParts{4.7, 47, 10, 1, 1e-9, 1e9} << OpAmp{};
  // Without a finite gain the loop holds the output whatever Ro is.
  QTest::newRow("Chebyshev 3.0 dB 6-Pole stage 3, Ro alone")
      << Design(Cheb3, Pole6)[2] << Amp({}, {}, 1000.0);
}

// With the ideal op-amp the stage is the section StageCircuit gives:
// the same terms, the same response, the same f0 and Q, and nothing to
// compensate.
void TestOpAmpStage::idealOpAmpIsTheSection() {
  QFETCH(StageParts, stage);
  QFETCH(OpAmp, op);
  const auto t = TransferWithOpAmp(stage, Model(op));
  QVERIFY(t);
  QCOMPARE(t->numerator.degree, 0);
  QCOMPARE(t->numerator.c[0], Gain(stage));
  QCOMPARE(t->denominator.degree, 2);
  QCOMPARE(t->denominator.c[0], 1.0);
  QCOMPARE(t->denominator.c[1], DampingTerm(stage));
  const double f0 = *NaturalFrequency(stage);
  const double wr = 2 * std::numbers::pi * f0 * 1e-3;
  const NormalisedSection s = SectionAt(stage, f0);
  QVERIFY(Near(t->denominator.c[1] * wr, s.a, 1e-12));
  QVERIFY(Near(t->denominator.c[2] * wr * wr, s.b, 1e-14));

  for (const double f : LogGrid(f0 / 100, f0 * 100, 10)) {
    const auto h = StageResponseWithOpAmp(stage, Model(op), f);
    QVERIFY(h);
    QVERIFY(std::abs(*h - ResponseAt(stage, f)) <= 1e-12 * std::abs(ResponseAt(stage, f)));
  }
  const PolePair pair = DominantPairWithOpAmp(stage, Model(op));
  QVERIFY(pair.f0KHz && pair.q);
  QVERIFY(Near(*pair.f0KHz, f0, 1e-13));
  QVERIFY(Near(*pair.q, *QualityFactor(stage), 1e-12));
  const auto poles = StagePolesWithOpAmp(stage, Model(op));
  QVERIFY(poles && poles->count == 2);
  const auto ideal = nodal::Poles(stage);
  for (const cd &p : poles->all())
    QVERIFY(std::min(std::abs(p - ideal[0]), std::abs(p - ideal[1])) <= 1e-10 * std::abs(p));
  const auto same = CompensatedStage(stage, op);
  QVERIFY(same);
  QCOMPARE(same->R1, stage.R1);
  QCOMPARE(same->R2, stage.R2);
}

void TestOpAmpStage::stabilityEdgeAgreesWithTheRoots_data() {
  QTest::addColumn<bool>("sweepRo"); // Ro from 100 Ω to 3 kΩ, else Rf from 0 to 2 % high
  QTest::addColumn<double>("gbwMHz");
  QTest::newRow("Q 10 at 159 kHz, 10 MHz, Ro swept") << true << 10.0;
  QTest::newRow("Q 10 at 159 kHz, 1 MHz, Ro swept") << true << 1.0;
  QTest::newRow("Chebyshev stage 3, 3 MHz, Rf swept") << false << 3.0;
  QTest::newRow("Chebyshev stage 3, 0.3 MHz, Rf swept") << false << 0.3;
}

// Builds swept across the edge of stability: Routh–Hurwitz and the roots
// give the same verdict on every one, the node equations' resonant pole
// leans the same way, and the sweep sees both verdicts.
void TestOpAmpStage::stabilityEdgeAgreesWithTheRoots() {
  QFETCH(bool, sweepRo);
  QFETCH(double, gbwMHz);
  int stable = 0, unstable = 0;
  for (int i = 0; i <= 200; ++i) {
    const double x = i / 200.0;
    const StageParts stage = sweepRo ? kLowR2Stage : RaisedRf(0.02 * x);
    const OpAmp op = Amp(gbwMHz, 100.0, sweepRo ? 100 * std::pow(30.0, x) : 50.0);
    const auto t = TransferWithOpAmp(stage, Model(op));
    const auto poles = StagePolesWithOpAmp(stage, Model(op));
    QVERIFY(t && poles);
    const bool lhp = RootsInLeftHalfPlane(*poles);
    QCOMPARE(RouthHurwitzStable(t->denominator), lhp);
    double lean = -1;
    for (const cd &p : poles->all())
      lean = std::max(lean, p.real() / std::abs(p));
    const auto figures = nodal::FiguresOf(stage, Nodal(op));
    if (std::abs(lean) > 1e-9)
      QCOMPARE(figures.q > 0, lhp);
    (lhp ? stable : unstable)++;
  }
  QVERIFY(stable > 0 && unstable > 0);
}

// Parts so small that the highest term of the stage's denominator falls
// below the normal doubles: no transfer function with a term lost, and
// nothing built on one.
void TestOpAmpStage::underflowingStageGivesNoTransfer_data() {
  QTest::addColumn<StageParts>("stage");
  QTest::addColumn<OpAmp>("op");
  const StageParts tiny = EqualCapacitorStage(1e-160, 2e-160, 1, 1);
  QTest::newRow("R1 and R2 of 1E-160 kohm, ideal op-amp: s² term 2E-320") << tiny << OpAmp{};
  QTest::newRow("R1 and R2 of 1E-160 kohm, 60 dB alone") << tiny << Amp({}, 60.0, {});
  QTest::newRow("R1 and R2 of 1E-160 kohm, 10 MHz, 100 dB, no Ro: s³ term a denormal")
      << tiny << Amp(10.0, 100.0, {});
}

void TestOpAmpStage::underflowingStageGivesNoTransfer() {
  QFETCH(StageParts, stage);
  QFETCH(OpAmp, op);
  QVERIFY(DampingPositive(stage));
  const OpAmpModel m = Model(op);
  QVERIFY(!TransferWithOpAmp(stage, m));
  QVERIFY(!ChainWithOpAmp(stage, m));
  QVERIFY(!StagePolesWithOpAmp(stage, m));
  QVERIFY(!StableWithOpAmp(stage, m));
  QVERIFY(!DominantPairWithOpAmp(stage, m).f0KHz);
}

QTEST_GUILESS_MAIN(TestOpAmpStage)
#include "tst_op_amp_stage.moc"
