#include "core/analysis/Noise.h"
#include "core/circuit/OpAmp.h"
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

// The output noise of the filter as built, against the test's own modified
// nodal system (tests/core/NodalStage.h, a unit source injected at a node
// and the whole cascade solved), a stage worked out by hand, and the
// integral against a brute-force sum of the density.
using namespace vimo;
using Stages = std::vector<StageParts>;
using cases::Amp;
using cases::LogGrid;

Q_DECLARE_METATYPE(vimo::OpAmp)
Q_DECLARE_METATYPE(Stages)

namespace {

constexpr double kFreq = 10; // kHz
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 4kT at 25 °C in V²/Hz per Ω.
constexpr double kFourKT = 4 * 1.380649e-23 * 298.15;

Stages Design(int type, int order, double capNf = 1) {
  return cases::E96Stages(kFreq, type, order, capNf);
}

// 10 MHz, 100 dB, 50 Ω, 10 nV/√Hz and 1 pA/√Hz.
OpAmp Noisy() {
  return Amp(10.0, 100.0, 50.0, 10.0, 1.0);
}

QString Text(double v) {
  return QString::number(v, 'g', 12);
}

// Each source of the cascade as a unit source of the node equations, and
// how its output becomes the core's gain: a resistor's current is its
// noise voltage over R.
struct NodalSource {
  nodal::UnitSource source;
  double scale;
};

std::array<NodalSource, kNoiseSourceCount> NodalSources(const Stages &stages, std::size_t k) {
  using nodal::Node;
  const StageParts &p = stages[k];
  const std::optional<nodal::NodeRef> before =
      k == 0 ? std::nullopt : std::optional<nodal::NodeRef>({k - 1, Node::Out});
  auto at = [k](Node n) { return std::optional<nodal::NodeRef>({k, n}); };
  return {{{{at(Node::X), before, {}}, 1 / p.R1},
           {{at(Node::P), at(Node::X), {}}, 1 / p.R2},
           {{at(Node::N), at(Node::Out), {}}, 1 / p.Rf},
           {{at(Node::N), {}, {}}, 1 / p.Rg},
           {{{}, {}, k}, 1},
           {{at(Node::P), {}, {}}, 1},
           {{at(Node::N), {}, {}}, 1}}};
}

// Every source's gain to the output at f by the node equations alone, as
// the core gives it: [stage][source].
std::vector<std::array<double, kNoiseSourceCount>>
NodalGains(const Stages &stages, const nodal::OpAmpModel &model, double fKHz) {
  const auto weights = nodal::WeightsAt(stages, model, nodal::AtKHz(fKHz));
  std::vector<std::array<double, kNoiseSourceCount>> gains(stages.size());
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const auto sources = NodalSources(stages, k);
    for (std::size_t i = 0; i < kNoiseSourceCount; ++i)
      gains[k][i] = std::abs(weights.Of(sources[i].source)) * sources[i].scale;
  }
  return gains;
}

// The output noise power at f (nV²/Hz) by the node equations alone, each
// stage's parts as the figures name them: its four resistors, with their
// own densities 4kTR, the op-amp's voltage noise en² and its current
// noise in² into both inputs.
using Parts = std::array<double, kNoisePartCount>;
std::vector<Parts> NodalPartPowers(const Stages &stages, const OpAmp &op, double fKHz) {
  const auto gains =
      NodalGains(stages, nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm), fKHz);
  const double en = op.voltageNoiseNv.value_or(0), in = op.currentNoisePa.value_or(0);
  std::vector<Parts> powers;
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const StageParts &p = stages[k];
    const auto &g = gains[k];
    const double thermal[4] = {p.R1, p.R2, p.Rf, p.Rg};
    Parts part{};
    for (std::size_t i = 0; i < 4; ++i)
      part[i] = g[i] * g[i] * kFourKT * thermal[i] * 1e3 * 1e18;
    part[4] = g[4] * g[4] * en * en;
    part[5] = (g[5] * g[5] + g[6] * g[6]) * in * in;
    powers.push_back(part);
  }
  return powers;
}

// The same, each stage's parts together.
std::vector<double> NodalStagePowers(const Stages &stages, const OpAmp &op, double fKHz) {
  std::vector<double> powers;
  for (const Parts &part : NodalPartPowers(stages, op, fKHz)) {
    double sum = 0;
    for (const double v : part)
      sum += v;
    powers.push_back(sum);
  }
  return powers;
}

} // namespace

class TestNoise : public QObject {
  Q_OBJECT

private slots:
  void gainsMatchTheNodeEquations_data();
  void gainsMatchTheNodeEquations();
  void oneStageAtDcByHand_data();
  void oneStageAtDcByHand();
  void integralMatchesAFineSum_data();
  void integralMatchesAFineSum();
  void unusableInputsGiveNoFigures_data();
  void unusableInputsGiveNoFigures();
  void sampledCurvesMatchTheNodeEquations_data();
  void sampledCurvesMatchTheNodeEquations();
  void contributorTexts();
  void subcircuitCarriesOnlyTheNoiseEntered();
};

void TestNoise::gainsMatchTheNodeEquations_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("Butterworth 2-Pole, ideal op-amp")
      << Design(Butterworth, Pole2) << Amp({}, {}, {});
  QTest::newRow("Butterworth 2-Pole, 10 MHz, 100 dB, 50 ohm, noise")
      << Design(Butterworth, Pole2) << Noisy();
  QTest::newRow("Bessel 4-Pole at 10 nF, 10 MHz, 100 dB, 50 ohm, noise")
      << Design(Bessel, Pole4, 10) << Noisy();
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 10 MHz, 100 dB, 50 ohm, noise")
      << Design(Cheb3, Pole6) << Noisy();
  // A high Ro: each stage's output impedance and the next stage's load
  // carry the noise between stages.
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz, 100 dB, 1 kohm, noise")
      << Design(Cheb3, Pole6) << Amp(3.0, 100.0, 1000.0, 5.0, 2.0);
  QTest::newRow("Chebyshev 0.5 dB 6-Pole, gain-bandwidth alone, 1 MHz")
      << Design(Cheb05, Pole6) << Amp(1.0, {}, {}, 3.0, 0.5);
  QTest::newRow("Bessel 6-Pole, 60 dB and 200 ohm")
      << Design(Bessel, Pole6) << Amp({}, 60.0, 200.0, 20.0, 0.1);
  QTest::newRow("unequal capacitors, gain 1.5, 2 MHz, 90 dB, 75 ohm")
      << Stages{{10, 33, 4.7, 2.2, 5, 10}} << Amp(2.0, 90.0, 75.0, 4.0, 3.0);
  QTest::newRow("near-unity gain, 10 ohm and 1 Mohm, Ro alone, 300 ohm")
      << Stages{{4.7, 47, 10, 1, 0.01, 1000}, {10, 10, 1, 1, 10, 10}}
      << Amp({}, {}, 300.0, 1.0, 1.0);
}

// Every source's gain to the output, and the density it makes with the
// stage's part and the total, against the node equations from F/1000 to
// 1000·F.
void TestNoise::gainsMatchTheNodeEquations() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const auto model = nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
  double worst = 0;
  for (const double f : LogGrid(kFreq / 1000, kFreq * 1000, 20)) {
    const auto gains = NoiseGainsAt(stages, op, f);
    const auto density = OutputNoiseAt(stages, op, f);
    QVERIFY(gains && density);
    QCOMPARE(gains->size(), stages.size());
    QCOMPARE(density->stageNv.size(), stages.size());
    const auto own = NodalGains(stages, model, f);
    for (std::size_t k = 0; k < stages.size(); ++k) {
      for (std::size_t i = 0; i < kNoiseSourceCount; ++i) {
        const double want = own[k][i];
        const double got = (*gains)[k][i];
        // Relative, with a floor far below any part the noise could show:
        // 10^-12 of the stage's DC gain.
        const double err = std::abs(got - want) / std::max(want, 1e-12);
        worst = std::max(worst, err);
        QVERIFY2(err < 1e-8, qPrintable(QString("%1 kHz, stage %2, source %3: %4, nodal %5")
                                            .arg(f)
                                            .arg(k + 1)
                                            .arg(i)
                                            .arg(Text(got))
                                            .arg(Text(want))));
      }
    }
    const auto nodalPowers = NodalStagePowers(stages, op, f);
    double total = 0;
    for (std::size_t k = 0; k < stages.size(); ++k) {
      total += nodalPowers[k];
      QVERIFY2(std::abs(density->stageNv[k] / std::sqrt(nodalPowers[k]) - 1) < 1e-8,
               qPrintable(QString("%1 kHz stage %2").arg(f).arg(k + 1)));
    }
    QVERIFY2(std::abs(density->totalNv / std::sqrt(total) - 1) < 1e-8,
             qPrintable(QString("%1 kHz: %2 nV, nodal %3")
                            .arg(f)
                            .arg(Text(density->totalNv))
                            .arg(Text(std::sqrt(total)))));
  }
  qInfo("worst gain %.3g from the node equations", worst);
}

void TestNoise::oneStageAtDcByHand_data() {
  QTest::addColumn<OpAmp>("op");
  QTest::addColumn<double>("nv");
  // R1 = 10 kΩ, R2 = 22 kΩ, both capacitors 1 nF, Rf = Rg = 10 kΩ (K = 2),
  // an ideal op-amp. At DC the capacitors are open: no current flows in R1
  // and R2, so the + input carries both their noise voltages and the
  // output K times it; Rg's noise reaches the output times Rf/Rg, Rf's as
  // it is:
  //   v² = 4kT·[K²·(R1 + R2) + (Rf/Rg)²·Rg + Rf] = 4kT·[4·32 kΩ + 10 kΩ + 10 kΩ]
  //      = 1.6465620e-20 J · 148 000 Ω = 2.4369118e-15 V²/Hz,
  //   v = 49.365 nV/√Hz.
  QTest::newRow("resistors alone") << Amp({}, {}, {}) << 49.3651;
  // With 10 nV/√Hz and 1 pA/√Hz: en at the + input, times K; the + input's
  // current through R1 + R2, times K; the − input's through Rf alone (the
  // − input is held at the + input's voltage):
  //   v² = 2436.91 + (2·10)² + (2·32 kΩ·1 pA)² + (10 kΩ·1 pA)² nV²/Hz
  //      = 2436.91 + 400 + 4096 + 100 = 7032.91 nV²/Hz,  v = 83.862 nV/√Hz.
  QTest::newRow("with 10 nV/rtHz and 1 pA/rtHz") << Amp({}, {}, {}, 10.0, 1.0) << 83.8625;
}

void TestNoise::oneStageAtDcByHand() {
  QFETCH(OpAmp, op);
  QFETCH(double, nv);
  const Stages stage{EqualCapacitorStage(10, 22, 1, 10)};
  const auto d = OutputNoiseAt(stage, op, 0);
  QVERIFY(d);
  QVERIFY2(std::abs(d->totalNv - nv) < 1e-4, qPrintable(Text(d->totalNv)));
}

void TestNoise::integralMatchesAFineSum_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("Butterworth 2-Pole, resistors alone")
      << Design(Butterworth, Pole2) << Amp(10.0, 100.0, 50.0);
  QTest::newRow("Bessel 4-Pole at 10 nF, noise") << Design(Bessel, Pole4, 10) << Noisy();
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, noise") << Design(Cheb3, Pole6) << Noisy();
  QTest::newRow("Chebyshev 3.0 dB 6-Pole at 10 nF, resistors alone")
      << Design(Cheb3, Pole6, 10) << Amp(10.0, 100.0, 50.0);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, ideal op-amp, current noise alone")
      << Design(Cheb3, Pole6) << Amp({}, {}, {}, {}, 5.0);
  // The op-amp's voltage noise rises through C1 towards its bandwidth: the
  // density is highest far above the corner.
  QTest::newRow("Chebyshev 1.0 dB 6-Pole at 10 nF, 3 MHz, 1 kohm, 30 nV/rtHz")
      << Design(Cheb1, Pole6, 10) << Amp(3.0, 100.0, 1000.0, 30.0, {});
}

// The integrated noise and its parts against a composite Simpson sum of
// the node equations' density (NodalPartPowers) at 5000 points a decade in
// ln f from 1 Hz, far finer than any resonance: within 10^-5 of it, the
// stages' parts and the largest contributor too. One sweep serves both
// bands, the one to 10·F ending on a point of the one to 100·F.
void TestNoise::integralMatchesAFineSum() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const NoiseFigures f = AnalyseNoise(stages, op, kFreq);
  QVERIFY(f.applicable);
  const double h = std::log(10.0) / 5000;
  int ends[2];
  for (const bool hundred : {false, true}) {
    const double top = std::log((hundred ? 100 : 10) * kFreq * 1e3);
    ends[hundred] = static_cast<int>(std::lround(top / h));
    QVERIFY(ends[hundred] % 2 == 0 && std::abs(ends[hundred] * h - top) < 1e-9);
  }
  std::vector<Parts> sums[2] = {std::vector<Parts>(stages.size(), Parts{}),
                                std::vector<Parts>(stages.size(), Parts{})};
  for (int i = 0; i <= ends[1]; ++i) {
    const double fHz = std::exp(i * h);
    const auto powers = NodalPartPowers(stages, op, fHz * 1e-3);
    for (const bool hundred : {false, true}) {
      const int n = ends[hundred];
      if (i > n)
        continue;
      const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      for (std::size_t k = 0; k < stages.size(); ++k)
        for (std::size_t j = 0; j < kNoisePartCount; ++j)
          sums[hundred][k][j] += w * h / 3 * powers[k][j] * fHz;
    }
  }
  for (const bool hundred : {false, true}) {
    const NoiseBand &band = hundred ? f.to100F : f.to10F;
    double total = 0, largest = 0;
    NoiseContributor which;
    for (std::size_t k = 0; k < stages.size(); ++k) {
      double stage = 0;
      for (std::size_t j = 0; j < kNoisePartCount; ++j) {
        const double part = sums[hundred][k][j];
        stage += part;
        if (part > largest) {
          largest = part;
          which = {k, static_cast<NoisePart>(j)};
        }
      }
      total += stage;
      QVERIFY2(std::abs(band.stageUv[k] / (std::sqrt(stage) * 1e-3) - 1) < 1e-5,
               qPrintable(QString("stage %1: %2 uV, sum %3 uV")
                              .arg(k + 1)
                              .arg(Text(band.stageUv[k]))
                              .arg(Text(std::sqrt(stage) * 1e-3))));
    }
    const double sum = std::sqrt(total) * 1e-3;
    QVERIFY(band.totalUv && band.largestUv);
    qInfo("to %s: %.6f uV rms, sum %.6f uV rms; largest %s, %.4f uV; %d densities",
          hundred ? "100F" : "10F", *band.totalUv, sum, NoiseContributorText(band.largest).c_str(),
          *band.largestUv, f.evaluations);
    QVERIFY2(std::abs(*band.totalUv / sum - 1) < 1e-5, qPrintable(Text(*band.totalUv)));
    QCOMPARE(band.largest.stage, which.stage);
    QCOMPARE(band.largest.part, which.part);
    QVERIFY(std::abs(*band.largestUv / (std::sqrt(largest) * 1e-3) - 1) < 1e-5);
  }
}

void TestNoise::unusableInputsGiveNoFigures_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::addColumn<double>("freq");
  QTest::addColumn<bool>("densities"); // whether the density at F is still given
  const Stages bw = Design(Butterworth, Pole2);
  QTest::newRow("negative voltage noise") << bw << Amp({}, {}, {}, -1.0, {}) << kFreq << false;
  QTest::newRow("current noise not a number") << bw << Amp({}, {}, {}, {}, kNaN) << kFreq << false;
  QTest::newRow("voltage noise whose square overflows")
      << bw << Amp({}, {}, {}, 1e200, {}) << kFreq << false;
  QTest::newRow("unusable op-amp") << bw << Amp(-1.0, {}, {}) << kFreq << false;
  QTest::newRow("no stages") << Stages{} << Amp({}, {}, {}) << kFreq << false;
  QTest::newRow("nine stages") << Stages(9, bw[0]) << Amp({}, {}, {}) << kFreq << false;
  QTest::newRow("a resistor of zero")
      << Stages{{0, 10, 1, 1, 10, 10}} << Amp({}, {}, {}) << kFreq << false;
  // Integrated only: a stage that oscillates, and a band that ends below 1 Hz.
  QTest::newRow("unstable stage, Q 10 at 159 kHz with 10 MHz and 1 kohm")
      << Stages{EqualCapacitorStage(10, 0.1, 1, 10)} << Amp(10.0, 100.0, 1000.0) << kFreq << true;
  QTest::newRow("10 F at 0.5 Hz") << bw << Amp({}, {}, {}) << 5e-5 << true;
  QTest::newRow("corner not a number") << bw << Amp({}, {}, {}) << kNaN << true;
}

// No figure from input the analysis cannot take; the densities need only
// usable parts and op-amp.
void TestNoise::sampledCurvesMatchTheNodeEquations_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("Butterworth 2-Pole, ideal op-amp")
      << Design(Butterworth, Pole2) << Amp({}, {}, {});
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz, 100 dB, 1 kohm, noise")
      << Design(Cheb3, Pole6) << Amp(3.0, 100.0, 1000.0, 5.0, 2.0);
}

// The plot's curves, every point against the node equations: the total,
// each stage's part, and the resistors' alone as the same circuit with a
// noiseless op-amp gives it. A grid that cannot be sampled gives none.
void TestNoise::sampledCurvesMatchTheNodeEquations() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const std::vector<double> grid = LogGrid(kFreq / 100, kFreq * 100, 10);
  const Result<NoiseCurves> sampled = SampleNoiseCurves(stages, op, grid);
  QVERIFY(sampled);
  const NoiseCurves &c = *sampled;
  QCOMPARE(c.totalNv.size(), grid.size());
  QCOMPARE(c.resistorsNv.size(), grid.size());
  QCOMPARE(c.stageNv.size(), stages.size());
  OpAmp quiet = op;
  quiet.voltageNoiseNv.reset();
  quiet.currentNoisePa.reset();
  const auto close = [](double got, double want) { return std::abs(got / want - 1) < 1e-8; };
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const auto powers = NodalStagePowers(stages, op, grid[i]);
    const auto resistors = NodalStagePowers(stages, quiet, grid[i]);
    double total = 0, resistorsTotal = 0;
    for (std::size_t k = 0; k < stages.size(); ++k) {
      QCOMPARE(c.stageNv[k].size(), grid.size());
      QVERIFY2(close(c.stageNv[k][i], std::sqrt(powers[k])),
               qPrintable(QString("%1 kHz stage %2").arg(grid[i]).arg(k + 1)));
      total += powers[k];
      resistorsTotal += resistors[k];
    }
    QVERIFY2(close(c.totalNv[i], std::sqrt(total)), qPrintable(QString::number(grid[i])));
    QVERIFY2(close(c.resistorsNv[i], std::sqrt(resistorsTotal)),
             qPrintable(QString::number(grid[i])));
  }
  const Reason none{Reason::Kind::NoiseNotComputed};
  const Result<NoiseCurves> empty = SampleNoiseCurves(stages, op, std::vector<double>{});
  QVERIFY(!empty && empty.reason() == none);
  const std::vector<double> withNaN{kFreq, kNaN};
  const Result<NoiseCurves> broken = SampleNoiseCurves(stages, op, withNaN);
  QVERIFY(!broken && broken.reason() == none);
  const Result<NoiseCurves> unusable = SampleNoiseCurves(stages, Amp({}, {}, {}, -1.0), grid);
  QVERIFY(!unusable && unusable.reason() == none);
}

void TestNoise::unusableInputsGiveNoFigures() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  QFETCH(double, freq);
  QFETCH(bool, densities);
  const NoiseFigures f = AnalyseNoise(stages, op, freq);
  QVERIFY(!f.applicable);
  QVERIFY(!f.to10F.totalUv && !f.to100F.totalUv);
  QCOMPARE(OutputNoiseAt(stages, op, kFreq).has_value(), densities);
  QVERIFY(!OutputNoiseAt(stages, op, kNaN));
  QVERIFY(!OutputNoiseAt(stages, op, -1));
}

void TestNoise::contributorTexts() {
  QCOMPARE(NoiseContributorText({2, NoisePart::R2}), std::string("R2 of stage 3"));
  QCOMPARE(NoiseContributorText({0, NoisePart::Rg}), std::string("Rg of stage 1"));
  QCOMPARE(NoiseContributorText({1, NoisePart::Voltage}),
           std::string("op-amp voltage noise of stage 2"));
  QCOMPARE(NoiseContributorText({0, NoisePart::Current}),
           std::string("op-amp current noise of stage 1"));
}

// A source only for the noise entered; the model's gain and Ro as
// noiseless conductances; a name SPICE can hold. (What the sources do is
// run by ngspice in tests/spice.)
void TestNoise::subcircuitCarriesOnlyTheNoiseEntered() {
  const auto none = NoisyOpAmpSubcircuit(Amp(10.0, 100.0, 50.0), "my op-amp");
  QVERIFY(none);
  QVERIFY(none->find(".subckt my_op_amp inp inn out\n") != std::string::npos);
  QVERIFY(none->find("GOL 0 ol inp inn 1\n") != std::string::npos);
  QVERIFY(none->find("GAOL ol 0 ol 0 1E-5\n") != std::string::npos);
  QVERIFY(none->find("GRO buf out buf out 0.02\n") != std::string::npos);
  QVERIFY(none->find("\nR") == std::string::npos); // no resistor at all
  const auto voltage = NoisyOpAmpSubcircuit(Amp({}, {}, {}, 10.0, {}), "");
  QVERIFY(voltage && voltage->find(".subckt OPAMP ") != std::string::npos);
  QVERIFY(voltage->find("GOL 0 ol inpv inn 1\n") != std::string::npos);
  QVERIFY(voltage->find("RVN ") != std::string::npos && voltage->find("RIP ") == std::string::npos);
  const auto current = NoisyOpAmpSubcircuit(Amp({}, {}, {}, 0.0, 2.0), "X");
  QVERIFY(current && current->find("RVN ") == std::string::npos);
  QVERIFY(current->find("RIP ") != std::string::npos && current->find("RIN ") != std::string::npos);
  QVERIFY(!NoisyOpAmpSubcircuit(Amp({}, {}, {}, -1.0, {}), "X"));
  QVERIFY(!NoisyOpAmpSubcircuit(Amp(0.0, {}, {}), "X"));
}

QTEST_GUILESS_MAIN(TestNoise)
#include "tst_noise.moc"
