#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/FilterWithOpAmp.h"
#include "core/circuit/OpAmp.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

// The cascade with the op-amp as one rational function, against the node
// equations of the whole cascade (tests/core/NodalStage.h), which take
// every stage's x, p, op-amp and output node as unknowns of one system.
using namespace vimo;
using cd = std::complex<double>;
using Stages = std::vector<StageParts>;

Q_DECLARE_METATYPE(vimo::OpAmp)
Q_DECLARE_METATYPE(Stages)

namespace {

constexpr double kFreq = 10; // kHz, at 1 nF

Stages Design(int type, int order) {
  return cases::StandardStages(cases::StateOf(kFreq, 1, 1, 1), type, order, Series::Exact);
}

OpAmp Bench(double gbwMHz) {
  return {gbwMHz, 100.0, 50.0};
}

// The model of an op-amp the test enters as usable.
OpAmpModel Model(const OpAmp &op) {
  return OpAmpModel::Of(op).value();
}

nodal::OpAmpModel Nodal(const OpAmp &op) {
  return nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
}

QString Text(double v) {
  return QString::number(v, 'g', 12);
}

// The corner of the node equations alone, as a ratio to F: the highest
// frequency at which the gain is half the DC power. From 100·F, where the
// gain is far below that, down in steps of 0.1 % to the first point above
// the level, and bisected there to the last bit.
double NodalCorner(const Stages &stages, const nodal::OpAmpModel &op) {
  const double level = std::norm(nodal::CascadeAtKHz(stages, op, 0)) / 2;
  auto above = [&](double x) {
    return std::norm(nodal::CascadeAtKHz(stages, op, x * kFreq)) > level;
  };
  double hi = 100;
  if (above(hi))
    return NAN;
  while (!above(hi / 1.001) && hi > 1e-3)
    hi /= 1.001;
  double lo = hi / 1.001;
  for (int i = 0; i < 100 && hi - lo > 1e-15 * hi; ++i) {
    const double mid = std::sqrt(lo * hi);
    (above(mid) ? lo : hi) = mid;
  }
  return std::sqrt(lo * hi);
}

// Stage `which` of `stages` moved down: its resistors k times larger, its
// resonance k times lower, its Q the same.
Stages Lowered(Stages stages, std::size_t which, double k) {
  stages[which].R1 *= k;
  stages[which].R2 *= k;
  return stages;
}

// Three stages a fuzz run built: the second with a C2 and an Rg of its
// own, its gain a little below 2; with the op-amp the last peak stands a
// little more than a thousandth of a dB above half the power.
Stages FuzzedThree() {
  return {{36.08, 78.03, 1, 1, 10, 10},
          {41.75, 12.74, 1, 1.061, 10, 10.187},
          {147.75, 1.899, 1, 1, 10, 10}};
}

// The level of the node equations against half the DC power in dB at
// x = f/F: above zero where the gain is above it.
struct NodalLevel {
  const Stages &stages;
  nodal::OpAmpModel op;
  double dcPower = std::norm(nodal::CascadeAtKHz(stages, op, 0));
  double operator()(double x) const {
    return 10 * std::log10(std::norm(nodal::CascadeAtKHz(stages, op, x * kFreq)) / dcPower) +
           10 * std::log10(2.0);
  }
};

// Where the level falls through zero within [lo, hi], above zero at lo
// and not at hi, bisected on ln x to the last bit.
double FallingThroughZero(const NodalLevel &level, double lo, double hi) {
  for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
    const double mid = std::sqrt(lo * hi);
    (level(mid) > 0 ? lo : hi) = mid;
  }
  return std::sqrt(lo * hi);
}

// The same where it rises through zero: not above at lo, above at hi.
double RisingThroughZero(const NodalLevel &level, double lo, double hi) {
  for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
    const double mid = std::sqrt(lo * hi);
    (level(mid) > 0 ? hi : lo) = mid;
  }
  return std::sqrt(lo * hi);
}

// The level of the node equations over the corner search, F·10^-3 to
// F·10^3, on a grid of 2000 points a decade, ten times the search's: each
// local maximum of the grid refined by ternary steps on ln x, so that a
// peak that rises above half the power between two grid points is seen.
// The corner is the highest point at which the level falls through half
// the power; the ripple peak the highest refined maximum above the lowest
// such point, where the level has fallen through half the power once.
struct NodalSearch {
  double corner = NAN;
  double peakAt = NAN;
  double peakDb = -INFINITY;
  double bandFrom = NAN; // where the level rises to the peak through zero
};

NodalSearch SearchNodal(const NodalLevel &level) {
  constexpr int kPoints = 6 * 2000;
  auto grid = [](int i) { return std::pow(10.0, -3 + i / 2000.0); };
  std::vector<double> v(kPoints + 1);
  for (int i = 0; i <= kPoints; ++i)
    v[static_cast<std::size_t>(i)] = level(grid(i));
  struct Peak {
    double at, db;
    int index;
  };
  std::vector<Peak> peaks;
  std::vector<double> falls;
  for (int i = 1; i <= kPoints; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (v[k - 1] > 0 && !(v[k] > 0))
      falls.push_back(FallingThroughZero(level, grid(i - 1), grid(i)));
    if (i < kPoints && v[k] >= v[k - 1] && v[k] >= v[k + 1]) {
      double a = std::log(grid(i - 1)), b = std::log(grid(i + 1));
      for (int j = 0; j < 100; ++j) {
        const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
        if (level(std::exp(m1)) < level(std::exp(m2)))
          a = m1;
        else
          b = m2;
      }
      const double at = std::exp((a + b) / 2);
      peaks.push_back({at, level(at), i});
      // A peak above half the power that no grid point sees.
      if (peaks.back().db > 0 && !(v[k] > 0) && !(v[k + 1] > 0))
        falls.push_back(FallingThroughZero(level, at, grid(i + 1)));
    }
  }
  NodalSearch out;
  if (falls.empty())
    return out;
  out.corner = *std::max_element(falls.begin(), falls.end());
  const double first = *std::min_element(falls.begin(), falls.end());
  for (const Peak &p : peaks)
    if (p.at > first && p.db > out.peakDb) {
      out.peakAt = p.at;
      out.peakDb = p.db;
      if (p.db > 0) {
        int below = p.index;
        while (below > 0 && (grid(below) >= p.at || v[static_cast<std::size_t>(below)] > 0))
          --below;
        out.bandFrom = RisingThroughZero(level, grid(below), p.at);
      }
    }
  return out;
}
} // namespace

class TestCascadeTransfer : public QObject {
  Q_OBJECT

private slots:
  void transferMatchesTheNodeEquations_data();
  void transferMatchesTheNodeEquations();
  void cornerWindowHoldsTheNodalCorner_data();
  void cornerWindowHoldsTheNodalCorner();
  void cornerSeesANarrowPeakAboveTheLevel_data();
  void cornerSeesANarrowPeakAboveTheLevel();
  void cornerTrustsNoLevelWithinItsRounding();
  void unusableInputsGiveNone();
  void equalStagesThroughAnRoPartTheirPoles();
};

void TestCascadeTransfer::transferMatchesTheNodeEquations_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("Butterworth 2-Pole, 10 MHz, 100 dB, 50 ohm")
      << Design(Butterworth, Pole2) << Bench(10);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz") << Design(Cheb3, Pole6) << Bench(3);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz, 1 kohm")
      << Design(Cheb3, Pole6) << OpAmp{3.0, 100.0, 1000.0};
  QTest::newRow("Bessel 6-Pole, 60 dB and 200 ohm, no pole")
      << Design(Bessel, Pole6) << OpAmp{{}, 60.0, 200.0};
  QTest::newRow("Butterworth 4-Pole, 1 MHz alone")
      << Design(Butterworth, Pole4) << OpAmp{1.0, {}, {}};
  QTest::newRow("Bessel 4-Pole, 0.1 MHz and 2 kohm: the load moves the poles")
      << Design(Bessel, Pole4) << OpAmp{0.1, 100.0, 2000.0};
  QTest::newRow("Chebyshev 1.0 dB 6-Pole, ideal op-amp") << Design(Cheb1, Pole6) << OpAmp{};
}

// Equal stages start the poles' search from equal poles; through an Ro the
// load parts them, and the search must follow: the response from the poles
// as the node equations give it, to a hundred-thousandth of a dB.
void TestCascadeTransfer::equalStagesThroughAnRoPartTheirPoles() {
  // The first a hair apart, as a build may leave it; then the last two
  // 2E-13 apart, so close that their starts pull each other to a stop.
  Stages equal(3, Design(Butterworth, Pole2)[0]);
  equal[0].R1 *= 1 + 1e-9;
  Stages close = Design(Cheb3, Pole6);
  close[1] = close[2];
  close[2].R1 *= 1 + 2e-13;
  const OpAmp op{3.0, 100.0, 1000.0};
  for (const Stages &stages : {equal, close}) {
    const auto t = CascadeTransferWithOpAmp(stages, op, kFreq);
    QVERIFY(t);
    for (int i = 0; i <= 600; ++i) {
      const double x = std::pow(10.0, -3 + i / 100.0);
      const double db =
          20 * std::log10(std::abs(nodal::CascadeAtKHz(stages, Nodal(op), x * kFreq)));
      QVERIFY2(std::abs(ResponseOf(*t, x).db - db) < 1e-5,
               qPrintable(QString("x %1: %2 dB, node equations %3 dB")
                              .arg(x)
                              .arg(Text(ResponseOf(*t, x).db), Text(db))));
    }
  }
}

// The response from the polynomials and from the zeros and poles against
// the node equations of the whole cascade over six decades; each pole a
// zero of their determinant and each zero of their output; the phase
// unwrapped from DC and the delay from a difference of the phase.
void TestCascadeTransfer::transferMatchesTheNodeEquations() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const auto model = Nodal(op);
  const auto t = CascadeTransferWithOpAmp(stages, op, kFreq);
  QVERIFY(t);
  const std::size_t order = (op.gbwMHz ? 3 : 2) * stages.size();
  QCOMPARE(t->poles.count, order);
  QCOMPARE(static_cast<std::size_t>(t->denominator.degree), order);
  const double wr = 2 * std::numbers::pi * kFreq * 1e-3;

  double unwrapped = 0;
  cd before = nodal::CascadeAtKHz(stages, model, 0);
  QVERIFY(std::abs(t->dcGain / before.real() - 1) < 1e-12);
  for (int i = 0; i <= 1200; ++i) {
    const double x = std::pow(10.0, -3 + i / 200.0);
    const cd n = nodal::CascadeAtKHz(stages, model, x * kFreq);
    unwrapped += std::arg(n / before);
    before = n;
    const cd h = t->numerator.At(cd(0, x)) / t->denominator.At(cd(0, x));
    QVERIFY2(std::abs(h - n) <= 1e-9 * std::abs(n),
             qPrintable(QString("x %1: |H| %2, node equations %3")
                            .arg(x)
                            .arg(Text(std::abs(h)))
                            .arg(Text(std::abs(n)))));
    const CascadePoint p = ResponseOf(*t, x);
    const double db = 20 * std::log10(std::abs(n));
    QVERIFY2(
        std::abs(p.db - db) < 1e-7,
        qPrintable(QString("x %1: %2 dB, node equations %3 dB").arg(x).arg(Text(p.db), Text(db))));
    QVERIFY2(std::abs(p.phase - unwrapped) < 1e-8,
             qPrintable(QString("x %1: %2 rad, node equations %3 rad")
                            .arg(x)
                            .arg(Text(p.phase), Text(unwrapped))));
    constexpr double h6 = 1e-6;
    const double delay = -std::arg(nodal::CascadeAtKHz(stages, model, x * kFreq * (1 + h6)) /
                                   nodal::CascadeAtKHz(stages, model, x * kFreq * (1 - h6))) /
                         (2 * h6 * x);
    QVERIFY2(
        std::abs(p.delay - delay) <= 1e-5 * std::abs(delay) + 1e-9,
        qPrintable(
            QString("x %1: delay %2, node equations %3").arg(x).arg(Text(p.delay), Text(delay))));
  }

  bool allLeft = true;
  double moved = 0;
  std::vector<cd> own;
  for (const StageParts &s : stages) {
    const auto poles = StagePolesWithOpAmp(s, Model(op));
    QVERIFY(poles);
    for (const cd &p : poles->all())
      own.push_back(p);
  }
  for (const cd &p : t->poles.all()) {
    const cd s = p * wr;
    const cd back = nodal::PoleNear(stages, model, s * cd(1.0001, 0.0001));
    QVERIFY2(std::abs(back - s) <= 1e-8 * std::abs(s),
             qPrintable(QString("pole %1%2j, node equations %3%4j")
                            .arg(s.real())
                            .arg(s.imag(), 0, 'g', 12, QChar('+'))
                            .arg(back.real())
                            .arg(back.imag(), 0, 'g', 12, QChar('+'))));
    allLeft = allLeft && back.real() < 0;
    double nearest = INFINITY;
    for (const cd &o : own)
      nearest = std::min(nearest, std::abs(o - s) / std::abs(s));
    moved = std::max(moved, nearest);
  }
  QCOMPARE(t->Stable(), allLeft);
  // Through an Ro each stage's input loads the one before and moves its
  // poles; without one, or with the ideal op-amp, the poles are the stages'.
  if (stages.size() > 1 && op.outputOhm && (op.gbwMHz || op.openLoopDb))
    QVERIFY2(moved > 1e-7, qPrintable(Text(moved)));
  else
    QVERIFY2(moved < 1e-9, qPrintable(Text(moved)));
  for (const cd &z : t->zeros.all()) {
    const double at = std::abs(nodal::Cascade(stages, model, z * wr));
    const double beside = std::abs(nodal::Cascade(stages, model, z * wr * 1.01));
    QVERIFY2(at < 1e-7 * beside,
             qPrintable(QString("|H| %1 at a zero, %2 beside it").arg(at).arg(beside)));
  }
}

void TestCascadeTransfer::cornerWindowHoldsTheNodalCorner_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("Butterworth 2-Pole, 10 MHz") << Design(Butterworth, Pole2) << Bench(10);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz: a ripple dips to the level")
      << Design(Cheb3, Pole6) << Bench(3);
  QTest::newRow("Chebyshev 0.5 dB 4-Pole, 0.3 MHz") << Design(Cheb05, Pole4) << Bench(0.3);
  QTest::newRow("Bessel 6-Pole, 40 dB and 1 kohm")
      << Design(Bessel, Pole6) << OpAmp{{}, 40.0, 1000.0};
  QTest::newRow("Chebyshev 2.0 dB 6-Pole, ideal op-amp") << Design(Cheb2, Pole6) << OpAmp{};
}

// The window test against the corner of the node equations (NodalCorner):
// windows just around it hold it, windows just beside it do not, and so
// does every window of a grid.
void TestCascadeTransfer::cornerWindowHoldsTheNodalCorner() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const auto t = CascadePolynomialsWithOpAmp(stages, Model(op), kFreq);
  QVERIFY(t);
  const double c = NodalCorner(stages, Nodal(op));
  QVERIFY2(c > 0.5 && c < 1.5, qPrintable(Text(c)));
  QVERIFY(CascadeCornerWithin(*t, c * (1 - 1e-7), c * (1 + 1e-7)));
  QVERIFY(!CascadeCornerWithin(*t, c * (1 + 1e-7), c * 2));
  QVERIFY(!CascadeCornerWithin(*t, c / 2, c * (1 - 1e-7)));
  // The same windows straight from the stages' chain matrices, as the
  // build yield asks.
  std::vector<StageChain> chains;
  for (const StageParts &stage : stages)
    chains.push_back(ChainWithOpAmp(stage, Model(op)).value());
  QVERIFY(CascadeCornerOfChainsWithin(chains, kFreq, c * (1 - 1e-7), c * (1 + 1e-7)));
  QVERIFY(!CascadeCornerOfChainsWithin(chains, kFreq, c * (1 + 1e-7), c * 2));
  QVERIFY(!CascadeCornerOfChainsWithin(chains, kFreq, c / 2, c * (1 - 1e-7)));
  int inside = 0;
  for (double low = 0.5; low < 1.5; low += 0.0371)
    for (double width : {0.001, 0.01, 0.1, 0.5}) {
      const bool expected = c >= low && c <= low + width;
      QVERIFY2(
          CascadeCornerWithin(*t, low, low + width) == expected,
          qPrintable(
              QString("[%1, %2] around a corner at %3").arg(low).arg(low + width).arg(Text(c))));
      QVERIFY2(CascadeCornerOfChainsWithin(chains, kFreq, low, low + width) == expected,
               qPrintable(QString("[%1, %2] from the chains, around a corner at %3")
                              .arg(low)
                              .arg(low + width)
                              .arg(Text(c))));
      inside += expected;
    }
  QVERIFY(inside > 0);
}

void TestCascadeTransfer::cornerSeesANarrowPeakAboveTheLevel_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("three stages a fuzz run built, 8 MHz alone and 100 dB")
      << FuzzedThree() << OpAmp{8.0, 100.0, {}};
  // Each Chebyshev 3 dB or 2 dB design with one stage moved down until the
  // slow op-amp leaves its last peak 0.0003 dB above half the power.
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, first stage 2.50 times lower, 1 MHz")
      << Lowered(Design(Cheb3, Pole6), 0, 2.4997141528) << Bench(1);
  QTest::newRow("Chebyshev 3.0 dB 4-Pole, first stage 1.86 times lower, 0.3 MHz")
      << Lowered(Design(Cheb3, Pole4), 0, 1.8637170303) << Bench(0.3);
  QTest::newRow("Chebyshev 2.0 dB 4-Pole, first stage 1.46 times lower, 1 MHz")
      << Lowered(Design(Cheb2, Pole4), 0, 1.4555979539) << Bench(1);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, second stage 1.43 times lower, 3 MHz, 1 kohm")
      << Lowered(Design(Cheb3, Pole6), 1, 1.4330615014) << OpAmp{3.0, 100.0, 1000.0};
  // A little further down the peak stays 0.0003 dB below: the corner is
  // the crossing below it.
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, first stage 2.50 times lower, 1 MHz, peak below")
      << Lowered(Design(Cheb3, Pole6), 0, 2.4997996717) << Bench(1);
}

// A ripple peak that rises a hair above half the power over a band
// narrower than the corner search's samples step: the corner is the
// crossing above it, as the node equations' own search finds it
// (SearchNodal); a peak a hair below leaves the corner at the crossing
// below. The figures' corner and the window test agree.
void TestCascadeTransfer::cornerSeesANarrowPeakAboveTheLevel() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const NodalLevel level{stages, Nodal(op)};
  const NodalSearch nodal = SearchNodal(level);
  QVERIFY2(std::abs(nodal.peakDb) < 2e-3, qPrintable(Text(nodal.peakDb) + " dB at the peak"));
  if (nodal.peakDb > 0) {
    // The band above half the power falls between two of the search's
    // samples, and the crossing below it is far lower.
    const auto sample = [](double x) {
      return std::floor(kCascadeSearchPointsPerDecade * std::log10(x));
    };
    QVERIFY2(sample(nodal.bandFrom) == sample(nodal.corner),
             qPrintable(Text(nodal.bandFrom) + " to " + Text(nodal.corner)));
    QVERIFY(nodal.corner > nodal.peakAt && nodal.peakAt > nodal.bandFrom);
  } else {
    QVERIFY(nodal.corner < nodal.peakAt);
  }
  const auto t = CascadeTransferWithOpAmp(stages, op, kFreq);
  QVERIFY(t && t->Stable());
  const Figure corner = CascadeCornerRatio(*t);
  QVERIFY2(corner && std::abs(*corner / nodal.corner - 1) < 1e-9,
           qPrintable(Text(corner.value_or(NAN)) + ", node equations " + Text(nodal.corner)));
  const FilterFigures f = AnalyseFilterWithOpAmp(stages, op, kFreq);
  QVERIFY(f.cornerKHz && std::abs(*f.cornerKHz / (nodal.corner * kFreq) - 1) < 1e-9);
  const double c = nodal.corner;
  QVERIFY(CascadeCornerWithin(*t, c * (1 - 1e-7), c * (1 + 1e-7)));
  QVERIFY(!CascadeCornerWithin(*t, c / 2, c * (1 - 1e-7)));
  QVERIFY(!CascadeCornerWithin(*t, c * (1 + 1e-7), c * 2));
}

// A third stage at the edge of oscillation (its Q some 1E10) puts a
// needle peak at 25·F, far narrower than the rounding of L can resolve:
// about it |D| is a small difference of terms so large that L's sign is
// lost. Wherever the corner is put, the node equations have the level
// there at half the power: no sign of L within its rounding makes a
// crossing. F is 2 kHz.
void TestCascadeTransfer::cornerTrustsNoLevelWithinItsRounding() {
  const Stages stages{{128.00018876790179, 19972.376456261612, 1, 1.02978515625, 10, 10},
                      {41.749340144395731, 12.743609823996742, 1, 1, 10, 23.5078125},
                      {1, 1, 10, 1.0000000000291038, 2.0000000000040927, 10}};
  constexpr double kRef = 2;
  const nodal::OpAmpModel ideal = Nodal(OpAmp{});
  const double dc = std::norm(nodal::CascadeAtKHz(stages, ideal, 0));
  auto levelDb = [&](double x) {
    return 10 * std::log10(std::norm(nodal::CascadeAtKHz(stages, ideal, x * kRef)) / dc);
  };
  double needle = -INFINITY;
  for (double x = 25.16; x < 25.17; x += 1e-6)
    needle = std::max(needle, levelDb(x));
  QVERIFY2(needle > levelDb(25.1) + 60, qPrintable(Text(needle) + " dB"));
  const auto t = CascadeTransferWithOpAmp(stages, OpAmp{}, kRef);
  QVERIFY(t && t->Stable());
  const Figure corner = CascadeCornerRatio(*t);
  QVERIFY(corner);
  QVERIFY2(std::abs(levelDb(*corner) + 10 * std::log10(2.0)) < 1e-6,
           qPrintable(Text(*corner) + ": " + Text(levelDb(*corner)) + " dB"));
}

void TestCascadeTransfer::unusableInputsGiveNone() {
  const Stages stages = Design(Butterworth, Pole4);
  QVERIFY(!CascadeTransferWithOpAmp({}, Bench(1), kFreq));
  QVERIFY(!CascadeTransferWithOpAmp(stages, Bench(1), 0));
  QVERIFY(!CascadeTransferWithOpAmp(stages, Bench(1), INFINITY));
  QVERIFY(!CascadeTransferWithOpAmp(stages, OpAmp{-1.0, {}, {}}, kFreq));
  Stages broken = stages;
  broken[1].R2 = 0;
  QVERIFY(!CascadeTransferWithOpAmp(broken, Bench(1), kFreq));
  const Stages four(kMaxCascadeStages + 1, stages[0]);
  QVERIFY(!CascadeTransferWithOpAmp(four, Bench(1), kFreq));
  // No corner where there is no cascade, whatever the window.
  const StageChain chain = ChainWithOpAmp(stages[0], Model(Bench(1))).value();
  const std::vector<StageChain> one{chain}, tooMany(kMaxCascadeStages + 1, chain);
  QVERIFY(CascadeCornerOfChainsWithin(one, kFreq, 1e-3, 1e3));
  QVERIFY(!CascadeCornerOfChainsWithin({}, kFreq, 1e-3, 1e3));
  QVERIFY(!CascadeCornerOfChainsWithin(one, 0, 1e-3, 1e3));
  QVERIFY(!CascadeCornerOfChainsWithin(one, INFINITY, 1e-3, 1e3));
  QVERIFY(!CascadeCornerOfChainsWithin(tooMany, kFreq, 1e-3, 1e3));
}

QTEST_GUILESS_MAIN(TestCascadeTransfer)
#include "tst_cascade_transfer.moc"
