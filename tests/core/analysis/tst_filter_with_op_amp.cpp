#include "core/analysis/FilterResponse.h"
#include "core/analysis/FilterWithOpAmp.h"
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

// The cascade with a real op-amp in every stage, each loading the one
// before: its response and its figures against the test's own node
// equations (tests/core/NodalStage.h), which solve the whole circuit with
// each op-amp's internal node as an unknown and share no algebra with the
// core.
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

constexpr double kInf = std::numeric_limits<double>::infinity();

double NodalDb(const Stages &stages, const OpAmp &op, double fKHz) {
  return 20 * std::log10(std::abs(nodal::CascadeAtKHz(stages, Nodal(op), fKHz)));
}

} // namespace

class TestFilterWithOpAmp : public QObject {
  Q_OBJECT

private slots:
  void cascadeMatchesTheNodeEquations_data();
  void cascadeMatchesTheNodeEquations();
  void filterFiguresMatchTheNodeEquations_data();
  void filterFiguresMatchTheNodeEquations();
  void stopbandMatchesTheNodeEquations_data();
  void stopbandMatchesTheNodeEquations();
  void idealFiguresEqualTheExistingOnes_data();
  void idealFiguresEqualTheExistingOnes();
  void nearlyIdealOpAmpApproachesTheIdealFigures();
  void denormalOutputResistanceIsNone();
};

void TestFilterWithOpAmp::cascadeMatchesTheNodeEquations_data() {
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
void TestFilterWithOpAmp::cascadeMatchesTheNodeEquations() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  const auto model = Nodal(op);
  double unwrapped = 0, worstUnloaded = 0;
  cd before = 1;
  for (const double f : LogGrid(kFreq / 1000, kFreq * 1000, 200)) {
    const cd n = nodal::CascadeAtKHz(stages, model, f);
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

void TestFilterWithOpAmp::filterFiguresMatchTheNodeEquations_data() {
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
void TestFilterWithOpAmp::filterFiguresMatchTheNodeEquations() {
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
  // −dφ/dω far below every pole: the phase is odd in ω, so −φ(h)/h errs by
  // a term in h², which Richardson's step from h and 2·h takes out.
  const double h = 2 * std::numbers::pi * kFreq * 1e-3 * 1e-4;
  auto slope = [&](double w) { return -std::arg(nodal::Cascade(stages, model, cd(0, w))) / w; };
  const double delay = (4 * slope(h) - slope(2 * h)) / 3;
  QVERIFY2(Near(*f.groupDelayUs, delay, 1e-10),
           qPrintable(Text(*f.groupDelayUs) + " us vs " + Text(delay) + " us"));
}

void TestFilterWithOpAmp::stopbandMatchesTheNodeEquations_data() {
  QTest::addColumn<Stages>("stages");
  QTest::addColumn<OpAmp>("op");
  QTest::addColumn<double>("freq");
  QTest::addColumn<bool>("climbs");
  QTest::newRow("Butterworth 2-Pole, 10 MHz")
      << Design(Butterworth, Pole2) << Bench(10) << kFreq << true;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 3 MHz")
      << Design(Cheb3, Pole6) << Bench(3) << kFreq << true;
  QTest::newRow("Butterworth 4-Pole, 1 MHz, 1 kohm")
      << Design(Butterworth, Pole4) << Amp(1.0, 100.0, 1000.0) << kFreq << true;
  QTest::newRow("Butterworth 2-Pole, ideal")
      << Design(Butterworth, Pole2) << OpAmp{} << kFreq << false;
  QTest::newRow("Butterworth 2-Pole, 10 MHz, no Ro")
      << Design(Butterworth, Pole2) << Amp(10.0, 100.0, {}) << kFreq << false;
  // The op-amp of 146 kHz moves the corner down to 64 kHz; the stopband's
  // deepest point, at 349 kHz, lies below F.
  QTest::newRow("Chebyshev 2.0 dB 4-Pole E24 at 376.4 kHz, 0.146 MHz: the deepest point below F")
      << cases::StandardStages(cases::StateOf(376.4, 10.5, 4.6, 1), Cheb2, Pole4, Series::E24)
      << Amp(0.146, 132.8, 40.2) << 376.4 << true;
}

// The stopband figures against the node equations; where the response
// climbs back, no level on a fine grid from F/1000 to 1000·F is below the
// deepest point (below the corner every level is above it), and where it
// does not, 1000·F is the lowest of the grid from F on.
void TestFilterWithOpAmp::stopbandMatchesTheNodeEquations() {
  QFETCH(Stages, stages);
  QFETCH(OpAmp, op);
  QFETCH(double, freq);
  QFETCH(bool, climbs);
  const StopbandFigures s = AnalyseStopband(stages, op, freq);
  QVERIFY(s.applicable && s.at10FDb && s.at100FDb);
  const double dc = NodalDb(stages, op, 0);
  auto level = [&](double f) { return NodalDb(stages, op, f) - dc; };
  QVERIFY(std::abs(*s.at10FDb - level(10 * freq)) < 1e-7);
  QVERIFY(std::abs(*s.at100FDb - level(100 * freq)) < 1e-7);
  QCOMPARE(s.climbsBack, climbs);
  double lowest = kInf, lowestAt = 0;
  for (const double f : LogGrid(climbs ? freq / 1000 : freq, 1000 * freq, 1000))
    if (level(f) < lowest) {
      lowest = level(f);
      lowestAt = f;
    }
  if (!climbs) {
    QVERIFY(!s.deepestDb && !s.deepestKHz && !s.at1000FDb);
    QVERIFY(Near(lowestAt, 1000 * freq, 1e-12));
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
  // The deepest point is where the node equations' level stops falling.
  QVERIFY(level(*s.deepestKHz * (1 - 1e-5)) > level(*s.deepestKHz));
  QVERIFY(level(*s.deepestKHz * (1 + 1e-5)) > level(*s.deepestKHz));
  QVERIFY(std::abs(*s.at1000FDb - level(1000 * freq)) < 1e-7);
  QVERIFY(*s.at1000FDb > *s.deepestDb + 1);
}

void TestFilterWithOpAmp::idealFiguresEqualTheExistingOnes_data() {
  QTest::addColumn<Stages>("stages");
  for (const Series series : {Series::Exact, Series::E96})
    for (int type = Bessel; type <= Cheb3; ++type)
      for (const int order : {int(Pole2), int(Pole4), int(Pole6)})
        QTest::addRow("%s %d-Pole %s", kTypeNames[type], 2 * order,
                      std::string(SeriesName(series)).c_str())
            << Design(type, order, series);
}

// With the ideal op-amp every figure is AnalyseFilter's and MagnitudeDb's.
void TestFilterWithOpAmp::idealFiguresEqualTheExistingOnes() {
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

// An Ro below the normal doubles is no Ro: the cascade has the figures of
// an op-amp without one.
void TestFilterWithOpAmp::denormalOutputResistanceIsNone() {
  const Stages stages = Design(Cheb3, Pole6);
  const FilterFigures none = AnalyseFilterWithOpAmp(stages, Amp(3.0, 100.0, {}), kFreq);
  QVERIFY(none.applicable);
  for (const double ro : {6.9e-314, 5e-324, 1e-306}) {
    const FilterFigures f = AnalyseFilterWithOpAmp(stages, Amp(3.0, 100.0, ro), kFreq);
    QVERIFY2(f.applicable, qPrintable(Text(ro)));
    QCOMPARE(*f.cornerKHz, *none.cornerKHz);
    QCOMPARE(*f.peakDb, *none.peakDb);
  }
}

// A gain-bandwidth a million times the stages' needs leaves the figures
// where the ideal op-amp puts them, and a huge one leaves nothing
// undefined.
void TestFilterWithOpAmp::nearlyIdealOpAmpApproachesTheIdealFigures() {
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

QTEST_GUILESS_MAIN(TestFilterWithOpAmp)
#include "tst_filter_with_op_amp.moc"
