#include "core/analysis/FilterResponse.h"
#include "core/analysis/FilterWithOpAmp.h"
#include "core/circuit/Compensation.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/OpAmpStage.h"
#include "core/circuit/StageCircuit.h"
#include "core/text/SpiceCards.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

// The stage and the cascade with a real op-amp, against the test's own node
// equations (tests/core/NodalStage.h), which solve the circuit with the
// op-amp's internal node as an unknown and share no algebra with the core.
using namespace vimo;
using cd = std::complex<double>;
using Stages = std::vector<StageParts>;

Q_DECLARE_METATYPE(vimo::StageParts)
Q_DECLARE_METATYPE(vimo::OpAmp)
Q_DECLARE_METATYPE(Stages)
Q_DECLARE_METATYPE(std::vector<cd>)

namespace {

using cases::kTypeNames;
using cases::LogGrid;

constexpr double kFreq = 10; // kHz, every design here at 1 nF
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Stages Design(int type, int order, Series series = Series::Exact) {
  return cases::StandardStages(cases::StateOf(kFreq, 1, 1, 1), type, order, series);
}

OpAmp Amp(std::optional<double> gbwMHz, std::optional<double> gainDb, std::optional<double> roOhm) {
  return {gbwMHz, gainDb, roOhm};
}

// The op-amp of the bench: 100 dB, 50 Ω, and the given gain-bandwidth.
OpAmp Bench(double gbwMHz) {
  return Amp(gbwMHz, 100.0, 50.0);
}

// The model of an op-amp the test enters as usable.
OpAmpModel Model(const OpAmp &op) {
  return OpAmpModel::Of(op).value();
}

nodal::OpAmpModel Nodal(const OpAmp &op) {
  return nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
}

double NodalDb(const Stages &stages, const OpAmp &op, double fKHz) {
  return 20 * std::log10(std::abs(nodal::OpAmpCascadeAtKHz(stages, Nodal(op), fKHz)));
}

bool Near(double a, double b, double rel) {
  return std::abs(a - b) <= rel * std::abs(b);
}

QString Text(double v) {
  return QString::number(v, 'g', 12);
}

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

class TestOpAmp : public QObject {
  Q_OBJECT

private slots:
  void stageMatchesTheNodeEquations_data();
  void stageMatchesTheNodeEquations();
  void idealOpAmpIsTheSection_data();
  void idealOpAmpIsTheSection();
  void rootsOfKnownPolynomials_data();
  void rootsOfKnownPolynomials();
  void stabilityEdgeAgreesWithTheRoots_data();
  void stabilityEdgeAgreesWithTheRoots();
  void cascadeMatchesTheNodeEquations_data();
  void cascadeMatchesTheNodeEquations();
  void filterFiguresMatchTheNodeEquations_data();
  void filterFiguresMatchTheNodeEquations();
  void stopbandMatchesTheNodeEquations_data();
  void stopbandMatchesTheNodeEquations();
  void idealFiguresEqualTheExistingOnes_data();
  void idealFiguresEqualTheExistingOnes();
  void compensatedResistorsGiveTheDesign_data();
  void compensatedResistorsGiveTheDesign();
  void compensationExistsWhereAGridOfResistorsReachesTheDesign_data();
  void compensationExistsWhereAGridOfResistorsReachesTheDesign();
  void unusableInputsGiveNoFigures_data();
  void unusableInputsGiveNoFigures();
  void nearlyIdealOpAmpApproachesTheIdealFigures();
  void subcircuitNames();
};

void TestOpAmp::stageMatchesTheNodeEquations_data() {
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
void TestOpAmp::stageMatchesTheNodeEquations() {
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
    const cd n = nodal::OpAmpCascadeAtKHz(one, model, f);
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
    const cd back = nodal::OpAmpPoleNear(stage, model, p * cd(1.001, 0.001));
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
    const double at = std::abs(nodal::OpAmpCascade(one, model, z));
    const double beside = std::abs(nodal::OpAmpCascade(one, model, z * 1.01));
    QVERIFY2(at < 1e-7 * beside,
             qPrintable(QString("|H| %1 at the zero, %2 beside it").arg(at).arg(beside)));
  }

  // Both stability tests, and the node equations' own pole.
  const bool lhp = RootsInLeftHalfPlane(*poles);
  QCOMPARE(RouthHurwitzStable(t->denominator), lhp);
  QCOMPARE(StableWithOpAmp(stage, Model(op)), lhp);
  const auto figures = nodal::OpAmpFiguresOf(stage, model);
  QCOMPARE(lhp, figures.q > 0);
  const PolePair pair = DominantPairWithOpAmp(stage, Model(op));
  QVERIFY(pair.f0KHz);
  QVERIFY2(Near(*pair.f0KHz, figures.f0KHz, 1e-9),
           qPrintable(Text(*pair.f0KHz) + " vs " + Text(figures.f0KHz)));
  QCOMPARE(pair.q.has_value(), lhp);
  if (pair.q)
    QVERIFY2(Near(*pair.q, figures.q, 1e-8), qPrintable(Text(*pair.q) + " vs " + Text(figures.q)));
}

void TestOpAmp::idealOpAmpIsTheSection_data() {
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
void TestOpAmp::idealOpAmpIsTheSection() {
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

void TestOpAmp::rootsOfKnownPolynomials_data() {
  QTest::addColumn<std::vector<cd>>("roots");
  QTest::addColumn<double>("lead");
  QTest::addColumn<double>("tolerance");
  using V = std::vector<cd>;
  QTest::newRow("linear") << V{-5} << 2.0 << 1e-15;
  QTest::newRow("quadratic, a pair") << V{{-1, 2}, {-1, -2}} << 1.0 << 1e-15;
  QTest::newRow("quadratic, two real, spread 1e8") << V{-1e-4, -1e4} << 3.0 << 1e-15;
  QTest::newRow("three real, spread 1e6") << V{-1e-3, -1, -1e3} << 1.0 << 1e-14;
  QTest::newRow("a far real pole and a lightly damped pair")
      << V{-30, {-0.002, 0.056}, {-0.002, -0.056}} << 8.0 << 1e-13;
  QTest::newRow("the pair in the right half plane")
      << V{-10, {0.0012, 0.056}, {0.0012, -0.056}} << 1.0 << 1e-13;
  QTest::newRow("a real root in the right half plane") << V{2, {-1, 1}, {-1, -1}} << 1.0 << 1e-14;
  QTest::newRow("spread 1e12") << V{-1e-6, {-1e6, 1e6}, {-1e6, -1e6}} << 1.0 << 1e-13;
  QTest::newRow("a root at the origin") << V{0, -1, -2} << 1.0 << 1e-15;
  QTest::newRow("leading coefficient 1e-20, far root 1e10") << V{-1e10, -1, -2} << 1e-20 << 1e-13;
  QTest::newRow("leading coefficient 1e20") << V{-3, {-1, 5}, {-1, -5}} << 1e20 << 1e-14;
  QTest::newRow("a double root") << V{-1, -1, -3} << 1.0 << 1e-7;
  QTest::newRow("a triple root") << V{-2, -2, -2} << 1.0 << 1e-4;
}

// Polynomials multiplied out from chosen roots: the finder gives the roots
// back, and Routh–Hurwitz says stable exactly when they all lie left.
void TestOpAmp::rootsOfKnownPolynomials() {
  QFETCH(std::vector<cd>, roots);
  QFETCH(double, lead);
  QFETCH(double, tolerance);
  std::vector<cd> c{lead}; // c[k] of s^k, built up by multiplying (s − r)
  for (const cd &r : roots) {
    std::vector<cd> next(c.size() + 1, 0);
    for (std::size_t k = 0; k < c.size(); ++k) {
      next[k + 1] += c[k];
      next[k] -= r * c[k];
    }
    c = next;
  }
  Polynomial p;
  p.degree = static_cast<int>(roots.size());
  for (std::size_t k = 0; k < c.size(); ++k)
    p.c[k] = c[k].real();
  const auto found = PolynomialRoots(p);
  QVERIFY(found);
  QCOMPARE(found->count, p.degree);
  double scale = 0;
  for (const cd &r : roots)
    scale = std::max(scale, std::abs(r));
  std::vector<bool> used(roots.size(), false);
  for (const cd &z : found->all()) {
    std::size_t best = roots.size();
    for (std::size_t k = 0; k < roots.size(); ++k)
      if (!used[k] && (best == roots.size() || std::abs(z - roots[k]) < std::abs(z - roots[best])))
        best = k;
    used[best] = true;
    // Each root to its own size, a root at the origin to the largest's.
    const double size = std::abs(roots[best]) > 0 ? std::abs(roots[best]) : scale;
    QVERIFY2(std::abs(z - roots[best]) <= tolerance * size,
             qPrintable(QString("found %1%2j for %3%4j")
                            .arg(z.real(), 0, 'g', 17)
                            .arg(z.imag(), 0, 'g', 17, QChar('+'))
                            .arg(roots[best].real())
                            .arg(roots[best].imag(), 0, 'g', 17, QChar('+'))));
  }
  bool left = true;
  for (const cd &r : roots)
    left = left && r.real() < 0;
  QCOMPARE(RootsInLeftHalfPlane(*found), left);
  QCOMPARE(RouthHurwitzStable(p), left);
}

void TestOpAmp::stabilityEdgeAgreesWithTheRoots_data() {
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
void TestOpAmp::stabilityEdgeAgreesWithTheRoots() {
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
    const auto figures = nodal::OpAmpFiguresOf(stage, Nodal(op));
    if (std::abs(lean) > 1e-9)
      QCOMPARE(figures.q > 0, lhp);
    (lhp ? stable : unstable)++;
  }
  QVERIFY(stable > 0 && unstable > 0);
}

void TestOpAmp::cascadeMatchesTheNodeEquations_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("Butterworth 2-Pole, 10 MHz") << Design(Butterworth, Pole2) << Bench(10);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz") << Design(Cheb3, Pole6) << Bench(3);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz, Ro 1 kohm")
      << Design(Cheb3, Pole6) << Amp(3.0, 100.0, 1000.0);
  QTest::newRow("Bessel 4-Pole E96, 40 dB and 500 ohm, no pole")
      << Design(Bessel, Pole4, Series::E96) << Amp({}, 40.0, 500.0);
  QTest::newRow("Chebyshev 0.5 dB 4-Pole, 0.5 MHz alone")
      << Design(Cheb05, Pole4) << Amp(0.5, {}, {});
}

// The cascade as built, every stage loading the one before: the gain and
// the unwrapped phase against the node equations of the whole cascade,
// whose phase is unwrapped by following it up a fine grid from far below
// the corner. Where a stage drives another through an Ro, the stages each
// driven from an ideal source would fail the check.
void TestOpAmp::cascadeMatchesTheNodeEquations() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const auto model = Nodal(op);
  double unwrapped = 0, worstUnloaded = 0;
  cd before = 1;
  for (const double f : LogGrid(kFreq / 1000, kFreq * 1000, 200)) {
    const cd n = nodal::OpAmpCascadeAtKHz(stages, model, f);
    unwrapped += std::arg(n / before) * 180 / std::numbers::pi;
    before = n;
    const auto db = MagnitudeDbWithOpAmp(stages, op, f);
    const auto phase = PhaseDegWithOpAmp(stages, op, f);
    QVERIFY(db && phase);
    const double nodalDb = 20 * std::log10(std::abs(n));
    QVERIFY2(std::abs(*db - nodalDb) < 1e-7,
             qPrintable(QString("%1 kHz: %2 dB, node equations %3 dB")
                            .arg(f)
                            .arg(Text(*db))
                            .arg(Text(nodalDb))));
    QVERIFY2(std::abs(*phase - unwrapped) < 1e-6,
             qPrintable(QString("%1 kHz: %2 deg, node equations %3 deg")
                            .arg(f)
                            .arg(Text(*phase))
                            .arg(Text(unwrapped))));
    // The stages each driven from an ideal source instead.
    double alone = 0;
    for (const StageParts &s : stages)
      alone += 20 * std::log10(std::abs(*StageResponseWithOpAmp(s, Model(op), f)));
    worstUnloaded = std::max(worstUnloaded, std::abs(alone - nodalDb));
  }
  if (stages.size() > 1 && op.outputOhm)
    QVERIFY2(worstUnloaded > 1e-5, qPrintable(Text(worstUnloaded)));
  else
    QVERIFY2(worstUnloaded < 1e-7, qPrintable(Text(worstUnloaded)));
}

void TestOpAmp::filterFiguresMatchTheNodeEquations_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("Butterworth 2-Pole, 10 MHz") << Design(Butterworth, Pole2) << Bench(10);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz") << Design(Cheb3, Pole6) << Bench(3);
  QTest::newRow("Chebyshev 1.0 dB 4-Pole, 1 MHz, 80 dB, 100 ohm")
      << Design(Cheb1, Pole4) << Amp(1.0, 80.0, 100.0);
  QTest::newRow("Bessel 6-Pole, 0.2 MHz alone") << Design(Bessel, Pole6) << Amp(0.2, {}, {});
}

// The DC gain, the corner, the peak and the group delay with the op-amp,
// checked on the node equations: the level at the corner, no crossing
// above it within the search, no level above the peak on a fine grid, and
// the slope of the phase at DC.
void TestOpAmp::filterFiguresMatchTheNodeEquations() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const auto model = Nodal(op);
  const FilterFigures f = AnalyseFilterWithOpAmp(stages, op, kFreq);
  QVERIFY(f.applicable && f.dcGainDb && f.cornerKHz && f.peakDb && f.groupDelayUs);
  const double dc = NodalDb(stages, op, 0);
  QVERIFY2(std::abs(*f.dcGainDb - dc) < 1e-12, qPrintable(Text(*f.dcGainDb) + " vs " + Text(dc)));
  const double threshold = dc - 10 * std::log10(2.0);
  QVERIFY2(std::abs(NodalDb(stages, op, *f.cornerKHz) - threshold) < 1e-9,
           qPrintable(Text(NodalDb(stages, op, *f.cornerKHz)) + " at the corner"));
  double highest = -kInf;
  for (const double fk : LogGrid(kFreq / 1000, kFreq * 1000, 2000)) {
    const double db = NodalDb(stages, op, fk);
    highest = std::max(highest, db - dc);
    if (fk > *f.cornerKHz * (1 + 1e-9))
      QVERIFY2(db < threshold, qPrintable(QString("%1 dB at %2 kHz, above the corner %3 kHz")
                                              .arg(Text(db))
                                              .arg(fk)
                                              .arg(Text(*f.cornerKHz))));
  }
  QVERIFY2(highest <= *f.peakDb + 1e-9 && highest >= *f.peakDb - 5e-3,
           qPrintable(Text(highest) + " on the grid, peak " + Text(*f.peakDb)));
  // −dφ/dω far below every pole.
  const double eps = 2 * std::numbers::pi * kFreq * 1e-3 * 1e-6;
  const double delay = -std::arg(nodal::OpAmpCascade(stages, model, cd(0, eps))) / eps;
  QVERIFY2(Near(*f.groupDelayUs, delay, 1e-7),
           qPrintable(Text(*f.groupDelayUs) + " us vs " + Text(delay) + " us"));
}

void TestOpAmp::stopbandMatchesTheNodeEquations_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::addColumn<bool>("climbs");
  QTest::newRow("Butterworth 2-Pole, 10 MHz") << Design(Butterworth, Pole2) << Bench(10) << true;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz") << Design(Cheb3, Pole6) << Bench(3) << true;
  QTest::newRow("Butterworth 4-Pole, 1 MHz, 1 kohm")
      << Design(Butterworth, Pole4) << Amp(1.0, 100.0, 1000.0) << true;
  QTest::newRow("Butterworth 2-Pole, ideal") << Design(Butterworth, Pole2) << OpAmp{} << false;
  QTest::newRow("Butterworth 2-Pole, 10 MHz, no Ro")
      << Design(Butterworth, Pole2) << Amp(10.0, 100.0, {}) << false;
}

// The stopband figures against the node equations; where the response
// climbs back, no level on a fine grid from F to 1000·F is below the
// deepest point, and where it does not, 1000·F is the lowest of the grid.
void TestOpAmp::stopbandMatchesTheNodeEquations() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  QFETCH(bool, climbs);
  const StopbandFigures s = AnalyseStopband(stages, op, kFreq);
  QVERIFY(s.applicable && s.at10FDb && s.at100FDb);
  const double dc = NodalDb(stages, op, 0);
  auto level = [&](double f) { return NodalDb(stages, op, f) - dc; };
  QVERIFY(std::abs(*s.at10FDb - level(10 * kFreq)) < 1e-7);
  QVERIFY(std::abs(*s.at100FDb - level(100 * kFreq)) < 1e-7);
  QCOMPARE(s.climbsBack, climbs);
  double lowest = kInf, lowestAt = 0;
  for (const double f : LogGrid(kFreq, 1000 * kFreq, 1000))
    if (level(f) < lowest) {
      lowest = level(f);
      lowestAt = f;
    }
  if (!climbs) {
    QVERIFY(!s.deepestDb && !s.deepestKHz && !s.at1000FDb);
    QVERIFY(Near(lowestAt, 1000 * kFreq, 1e-12));
    return;
  }
  QVERIFY(s.deepestDb && s.deepestKHz && s.at1000FDb);
  QVERIFY2(std::abs(*s.deepestDb - level(*s.deepestKHz)) < 1e-7,
           qPrintable(Text(*s.deepestDb) + " vs " + Text(level(*s.deepestKHz))));
  QVERIFY2(lowest >= *s.deepestDb - 1e-7,
           qPrintable(QString("%1 dB at %2 kHz, deepest %3 dB at %4 kHz")
                          .arg(Text(lowest))
                          .arg(lowestAt)
                          .arg(Text(*s.deepestDb))
                          .arg(Text(*s.deepestKHz))));
  QVERIFY(Near(*s.deepestKHz, lowestAt, 3e-3));
  QVERIFY(std::abs(*s.at1000FDb - level(1000 * kFreq)) < 1e-7);
  QVERIFY(*s.at1000FDb > *s.deepestDb + 1);
}

void TestOpAmp::idealFiguresEqualTheExistingOnes_data() {
  QTest::addColumn<Stages>("stages");
  for (const Series series : {Series::Exact, Series::E96})
    for (int type = Bessel; type <= Cheb3; ++type)
      for (const int order : {int(Pole2), int(Pole4), int(Pole6)})
        QTest::addRow("%s %d-Pole %s", kTypeNames[type], 2 * order,
                      std::string(SeriesName(series)).c_str())
            << Design(type, order, series);
}

// With the ideal op-amp every figure is AnalyseFilter's and MagnitudeDb's.
void TestOpAmp::idealFiguresEqualTheExistingOnes() {
  QFETCH(Stages, stages);
  const FilterFigures ideal = AnalyseFilter(stages, kFreq);
  const FilterFigures f = AnalyseFilterWithOpAmp(stages, OpAmp{}, kFreq);
  QVERIFY(ideal.applicable && f.applicable);
  QVERIFY(Near(*f.dcGain, *ideal.dcGain, 1e-15));
  QVERIFY(std::abs(*f.dcGainDb - *ideal.dcGainDb) < 1e-12);
  QVERIFY2(Near(*f.cornerKHz, *ideal.cornerKHz, 1e-12),
           qPrintable(Text(*f.cornerKHz) + " vs " + Text(*ideal.cornerKHz)));
  QVERIFY(std::abs(*f.cornerErrorPercent - *ideal.cornerErrorPercent) < 1e-9);
  QVERIFY2(std::abs(*f.peakDb - *ideal.peakDb) < 1e-9,
           qPrintable(Text(*f.peakDb) + " vs " + Text(*ideal.peakDb)));
  QVERIFY(Near(*f.groupDelayUs, *ideal.groupDelayUs, 1e-13));
  for (const double fk : LogGrid(kFreq / 100, kFreq * 1000, 10)) {
    QVERIFY(std::abs(*MagnitudeDbWithOpAmp(stages, OpAmp{}, fk) - *MagnitudeDb(stages, fk)) <
            1e-10);
  }
  const StopbandFigures s = AnalyseStopband(stages, OpAmp{}, kFreq);
  QVERIFY(s.applicable && !s.climbsBack);
  QVERIFY(std::abs(*s.at10FDb - (*MagnitudeDb(stages, 10 * kFreq) - *ideal.dcGainDb)) < 1e-10);
  QVERIFY(std::abs(*s.at100FDb - (*MagnitudeDb(stages, 100 * kFreq) - *ideal.dcGainDb)) < 1e-10);
}

void TestOpAmp::compensatedResistorsGiveTheDesign_data() {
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
void TestOpAmp::compensatedResistorsGiveTheDesign() {
  QFETCH(StageParts, design);
  QFETCH(OpAmp, op);
  const auto model = Nodal(op);
  const double f0 = *NaturalFrequency(design), q = *QualityFactor(design);
  // The ideal pole of the design, where the compensated stage's pole is.
  const auto ideal = nodal::Poles(design);
  const cd target = ideal[0].imag() > 0 ? ideal[0] : ideal[1];

  const auto uncompensated = nodal::OpAmpFiguresOf(design, model, target);
  QVERIFY2(!Near(uncompensated.f0KHz, f0, 1e-4) || !Near(uncompensated.q, q, 1e-4),
           "the op-amp should move the design's own stage");

  const auto c = CompensatedStage(design, op);
  QVERIFY(c);
  QCOMPARE(c->C1, design.C1);
  QCOMPARE(c->C2, design.C2);
  QCOMPARE(c->Rf, design.Rf);
  QCOMPARE(c->Rg, design.Rg);
  const auto built = nodal::OpAmpFiguresOf(*c, model, target);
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

void TestOpAmp::compensationExistsWhereAGridOfResistorsReachesTheDesign_data() {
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
void TestOpAmp::compensationExistsWhereAGridOfResistorsReachesTheDesign() {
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

void TestOpAmp::unusableInputsGiveNoFigures_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  const Stages good = Design(Butterworth, Pole4);
  QTest::newRow("gain-bandwidth zero") << good << Amp(0.0, {}, {});
  QTest::newRow("gain-bandwidth negative") << good << Amp(-1.0, {}, {});
  QTest::newRow("gain-bandwidth NaN") << good << Amp(kNaN, {}, {});
  QTest::newRow("gain-bandwidth infinite") << good << Amp(kInf, {}, {});
  QTest::newRow("gain-bandwidth denormal") << good << Amp(1e-320, {}, {});
  QTest::newRow("gain NaN") << good << Amp({}, kNaN, {});
  QTest::newRow("gain -infinite") << good << Amp({}, -kInf, {});
  QTest::newRow("gain 1e6 dB") << good << Amp({}, 1e6, {});
  QTest::newRow("Ro negative") << good << Amp({}, {}, -1.0);
  QTest::newRow("Ro NaN") << good << Amp(1.0, 100.0, kNaN);
  QTest::newRow("Ro infinite") << good << Amp(1.0, 100.0, kInf);
  QTest::newRow("no stages") << Stages{} << Bench(1);
  QTest::newRow("nine stages") << Stages(9, good[0]) << Bench(1);
  Stages zero = good, nan = good, huge = good;
  zero[1].R2 = 0;
  nan[0].C1 = kNaN;
  huge[0].R1 = huge[0].R2 = 1e300;
  QTest::newRow("a zero resistor") << zero << Bench(1);
  QTest::newRow("a NaN capacitor") << nan << Bench(1);
  QTest::newRow("resistors of 1e300 kohm") << huge << Bench(1);
}

// Whatever is entered, nothing throws and nothing half-computed comes out.
void TestOpAmp::unusableInputsGiveNoFigures() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const auto model = OpAmpModel::Of(op);
  const bool usable = OpAmpUsable(op);
  QCOMPARE(model.has_value(), usable);
  if (usable)
    QVERIFY(!OpAmpSubcircuit(op, "X").value().empty());
  else
    QVERIFY(!OpAmpSubcircuit(op, "X"));
  QVERIFY(!MagnitudeDbWithOpAmp(stages, op, kFreq));
  QVERIFY(!PhaseDegWithOpAmp(stages, op, kFreq));
  QVERIFY(!AnalyseFilterWithOpAmp(stages, op, kFreq).applicable);
  QVERIFY(!AnalyseStopband(stages, op, kFreq).applicable);
  for (const StageParts &s : stages) {
    if (!usable || !DampingPositive(s) || std::isnan(s.C1))
      QVERIFY(!CompensatedStage(s, op));
    if (!model)
      continue;
    if (!DampingPositive(s) || std::isnan(s.C1)) {
      QVERIFY(!TransferWithOpAmp(s, *model));
      QVERIFY(!StagePolesWithOpAmp(s, *model));
      QVERIFY(!StableWithOpAmp(s, *model));
      QVERIFY(!DominantPairWithOpAmp(s, *model).f0KHz);
    }
    if (const auto h = StageResponseWithOpAmp(s, *model, kFreq))
      QVERIFY(std::isfinite(h->real()) && std::isfinite(h->imag()));
  }
}

// A gain-bandwidth a million times the stages' needs leaves the figures
// where the ideal op-amp puts them, and a huge one leaves nothing
// undefined.
void TestOpAmp::nearlyIdealOpAmpApproachesTheIdealFigures() {
  const Stages stages = Design(Cheb3, Pole6);
  const FilterFigures ideal = AnalyseFilter(stages, kFreq);
  const FilterFigures f = AnalyseFilterWithOpAmp(stages, Amp(1e7, 200.0, 50.0), kFreq);
  QVERIFY(f.applicable);
  QVERIFY2(Near(*f.cornerKHz, *ideal.cornerKHz, 1e-5), qPrintable(Text(*f.cornerKHz)));
  QVERIFY(std::abs(*f.peakDb - *ideal.peakDb) < 1e-4);
  for (const double gbw : {1e12, 1e100, 1e300}) {
    const FilterFigures g = AnalyseFilterWithOpAmp(stages, Amp(gbw, 100.0, 50.0), kFreq);
    if (g.applicable)
      QVERIFY(g.cornerKHz && std::isfinite(*g.cornerKHz));
    for (const StageParts &s : stages)
      if (const auto c = CompensatedStage(s, Amp(gbw, 100.0, 50.0)))
        QVERIFY(std::isfinite(c->R1) && std::isfinite(c->R2));
  }
}

// A SPICE name holds no spaces or punctuation; an empty one gets a name.
void TestOpAmp::subcircuitNames() {
  const auto text = OpAmpSubcircuit(Bench(10), "my op-amp (1)");
  QVERIFY(text);
  QVERIFY(text->find(".subckt my_op_amp__1_ inp inn out\n") != std::string::npos);
  QVERIFY(text->find(".ends my_op_amp__1_\n") != std::string::npos);
  const auto unnamed = OpAmpSubcircuit(OpAmp{}, "");
  QVERIFY(unnamed && unnamed->find(".subckt OPAMP ") != std::string::npos);
}

QTEST_GUILESS_MAIN(TestOpAmp)
#include "tst_op_amp.moc"
