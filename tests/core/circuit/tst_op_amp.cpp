/*
 * Checks how an op-amp's entered figures become a model, and that bad figures or bad stages yield
 * empty results instead of numbers. The model test converts the figures back and compares them
 * with the entry. The rejection test passes one table of faulty op-amps and stage lists through
 * the model, the netlist text, the response and analysis functions and the compensation, and
 * expects them to agree on what is unusable. Qt Test calls the slot ending in _data first, then
 * runs its partner once for each row.
 */
#include "core/analysis/FilterWithOpAmp.h"
#include "core/circuit/Compensation.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/OpAmpModel.h"
#include "core/circuit/OpAmpStage.h"
#include "core/text/SpiceCards.h"
#include "tests/core/DesignCases.h"
#include "tests/core/OpAmpCases.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

// The op-amp as entered: its model, and what every part of the core that
// takes it makes of values it cannot take.
using namespace vimo;
using Stages = std::vector<StageParts>;

Q_DECLARE_METATYPE(vimo::StageParts)
Q_DECLARE_METATYPE(vimo::OpAmp)
Q_DECLARE_METATYPE(Stages)

namespace {

using namespace opamp_cases;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

class TestOpAmp : public QObject {
  Q_OBJECT

private slots:
  void modelOfTheEnteredFigures_data();
  void modelOfTheEnteredFigures();
  void unusableInputsGiveNoFigures_data();
  void unusableInputsGiveNoFigures();
  void subcircuitNames();
};

void TestOpAmp::modelOfTheEnteredFigures_data() {
  QTest::addColumn<OpAmp>("op");
  QTest::newRow("ideal") << OpAmp{};
  // Amp takes the gain-bandwidth in MHz, the open-loop gain in dB and Ro in ohms; {} leaves a
  // figure out.
  QTest::newRow("gain-bandwidth alone, 1 MHz") << Amp(1.0, {}, {});
  QTest::newRow("open-loop gain alone, 100 dB") << Amp({}, 100.0, {});
  QTest::newRow("Ro alone, 50 ohm") << Amp({}, {}, 50.0);
  QTest::newRow("Ro of zero") << Amp({}, {}, 0.0);
  QTest::newRow("the bench, 10 MHz, 100 dB, 50 ohm") << Bench(10);
  QTest::newRow("slow and weak, 20 kHz, 20 dB, 1 kohm") << Amp(0.02, 20.0, 1000.0);
  QTest::newRow("fast and strong, 10 GHz, 200 dB") << Amp(1e4, 200.0, {});
  QTest::newRow("a gain below 1, -20 dB") << Amp(1.0, -20.0, {});
}

// The model's open-loop gain 1/(alpha + s·gamma) is A0 at DC and falls
// through 1 at the gain-bandwidth (|A|² = 1/(alpha² + (ωt·gamma)²), 1 less
// alpha² for a large A0); Ro is the entered value in kΩ; the netlist's 1/ωt
// in seconds matches gamma in µs. The ideal op-amp is all zeros.
void TestOpAmp::modelOfTheEnteredFigures() {
  QFETCH(OpAmp, op);
  const auto m = OpAmpModel::Of(op);
  QVERIFY(m);
  QVERIFY(OpAmpUsable(op));
  if (op.openLoopDb) {
    // alpha is 1/A0, so 100 dB gives 1e-5, and -20·log10(1e-5) leads back to 100.
    QVERIFY(Near(-20 * std::log10(m->alpha), *op.openLoopDb, 1e-14));
  } else {
    QCOMPARE(m->alpha, 0.0);
  }
  if (op.gbwMHz) {
    const double w = 2 * std::numbers::pi * *op.gbwMHz; // rad/µs
    const std::complex<double> inverse(m->alpha, w * m->gamma);
    QVERIFY(Near(std::norm(inverse), 1 + m->alpha * m->alpha, 1e-14));
    QVERIFY(Near(m->UnityGainTimeS(), m->gamma * 1e-6, 1e-15));
    QVERIFY(Near(m->omegaT, w, 1e-15));
  } else {
    QCOMPARE(m->gamma, 0.0);
    QCOMPARE(m->UnityGainTimeS(), 0.0);
  }
  // Ro left out and Ro of zero give the same model; 50 ohm becomes 0.05 kΩ.
  QCOMPARE(m->ro, op.outputOhm.value_or(0) * 1e-3);
}

void TestOpAmp::unusableInputsGiveNoFigures_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  const Stages good = Design(Butterworth, Pole4);
  QTest::newRow("gain-bandwidth zero") << good << Amp(0.0, {}, {});
  QTest::newRow("gain-bandwidth negative") << good << Amp(-1.0, {}, {});
  QTest::newRow("gain-bandwidth NaN") << good << Amp(kNaN, {}, {});
  QTest::newRow("gain-bandwidth infinite") << good << Amp(kInf, {}, {});
  // The reciprocal of 2π·1e-320 overflows a double, so a positive, finite entry can still be
  // unusable.
  QTest::newRow("gain-bandwidth denormal") << good << Amp(1e-320, {}, {});
  QTest::newRow("gain NaN") << good << Amp({}, kNaN, {});
  QTest::newRow("gain -infinite") << good << Amp({}, -kInf, {});
  QTest::newRow("gain 1e6 dB") << good << Amp({}, 1e6, {});
  QTest::newRow("Ro negative") << good << Amp({}, {}, -1.0);
  QTest::newRow("Ro NaN") << good << Amp(1.0, 100.0, kNaN);
  QTest::newRow("Ro infinite") << good << Amp(1.0, 100.0, kInf);
  QTest::newRow("no stages") << Stages{} << Bench(1);
  QTest::newRow("nine stages") << Stages(9, good[0]) << Bench(1);
  // One stage of each list is spoiled and the rest stay good, so a single bad stage must be enough
  // to refuse the whole filter. R1·R2 in the last list would be 1e600, beyond a double.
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
  // The last rows pair a good op-amp with bad stages: there a model and a netlist must still
  // exist.
  if (usable)
    QVERIFY(!OpAmpSubcircuit(op, "X").value().empty());
  else
    QVERIFY(!OpAmpSubcircuit(op, "X"));
  QVERIFY(!MagnitudeDbWithOpAmp(stages, op, kFreq));
  QVERIFY(!PhaseDegWithOpAmp(stages, op, kFreq));
  QVERIFY(!AnalyseFilterWithOpAmp(stages, op, kFreq).applicable);
  QVERIFY(!AnalyseStopband(stages, op, kFreq).applicable);
  for (const StageParts &s : stages) {
    // Compensation works on one stage at a time, so good stages in a refused list may still have
    // an answer. C1 is tested for NaN separately, so that row does not rely on DampingPositive to
    // catch it.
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
    // No response is acceptable here, but one that is given must be finite: an overflow may not
    // pass as a number.
    if (const auto h = StageResponseWithOpAmp(s, *model, kFreq))
      QVERIFY(std::isfinite(h->real()) && std::isfinite(h->imag()));
  }
}

// A SPICE name holds no spaces or punctuation; an empty one gets a name.
void TestOpAmp::subcircuitNames() {
  const auto text = OpAmpSubcircuit(Bench(10), "my op-amp (1)");
  QVERIFY(text);
  // Each unusable character becomes one underscore, without merging: the space and the bracket
  // before the 1 give two.
  QVERIFY(text->find(".subckt my_op_amp__1_ inp inn out\n") != std::string::npos);
  QVERIFY(text->find(".ends my_op_amp__1_\n") != std::string::npos);
  const auto unnamed = OpAmpSubcircuit(OpAmp{}, "");
  QVERIFY(unnamed && unnamed->find(".subckt OPAMP ") != std::string::npos);
}

QTEST_GUILESS_MAIN(TestOpAmp)
#include "tst_op_amp.moc"
