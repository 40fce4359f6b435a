#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/FilterWithOpAmp.h"
#include "core/analysis/ResponseBand.h"
#include "core/circuit/Compensation.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/StageCalc.h"

#include <QTest>

// Figures for the op-amp in every stage of a 6-pole design: the cascade's
// figures and stopband (two searches over six decades), the compensated
// resistors of its three stages, and what the response window recomputes
// when an op-amp is entered: the band of real builds and the three build
// yields of the design's details (as chosen, and a step tighter on either
// part).
class BenchOpAmp : public QObject {
  Q_OBJECT

  static vimo::DesignReport SixPole() {
    vimo::DesignState state;
    state.Cap = {1.0, 4.7, 22.0};
    return vimo::AnalyseDesign(state, vimo::Cheb3, vimo::Pole6, {});
  }

  // Butterworth at 1 kHz, sized for the op-amp's GBW (MHz), 100 dB and 50 Ω.
  static vimo::DesignReport ButterworthSixPoleWith(double gbwMHz) {
    vimo::DesignState state;
    state.Freq = 1.0;
    vimo::CalcStages(state, vimo::Butterworth, vimo::Pole6, ".");
    vimo::DesignChoices choices;
    choices.opAmp = {gbwMHz, 100.0, 50.0};
    return vimo::AnalyseDesign(state, vimo::Butterworth, vimo::Pole6, choices);
  }

private slots:
  void sixPoleFiguresAndStopband() {
    const auto report = SixPole();
    const vimo::Cascade cascade = vimo::CascadeOf(report, true);
    const vimo::OpAmp op{3.0, 100.0, 50.0};
    QBENCHMARK {
      const auto f = vimo::AnalyseFilterWithOpAmp(cascade.stages(), op, report.freq);
      const auto s = vimo::AnalyseStopband(cascade.stages(), op, report.freq);
      QVERIFY(f.cornerKHz.has_value() && s.applicable);
    }
  }
  void compensateSixPoleStages() {
    const auto report = SixPole();
    const vimo::OpAmp op{3.0, 100.0, 50.0};
    QBENCHMARK {
      for (const auto &stage : report.stages)
        QVERIFY(vimo::CompensatedStage(stage.exact, op).has_value());
    }
  }
  void yieldOfSixPoleButterworthWithOpAmp_data() {
    QTest::addColumn<double>("gbwMHz");
    QTest::newRow("6000 MHz") << 6000.0;
    // So fast that its pole's square leaves the double range: every build's
    // pair comes from the general roots.
    QTest::newRow("1e155 MHz") << 1e155;
  }
  void yieldOfSixPoleButterworthWithOpAmp() {
    QFETCH(double, gbwMHz);
    const auto report = ButterworthSixPoleWith(gbwMHz);
    QBENCHMARK {
      const auto yield = vimo::EstimateYield(report);
      QVERIFY(yield.has_value());
    }
  }
  void bandOfSixPoleButterworthWithOpAmp() {
    const auto report = ButterworthSixPoleWith(6000.0);
    const auto curves = vimo::SampleFilterCurves(report);
    QBENCHMARK {
      const auto band = vimo::SampleResponseBand(report, curves);
      QVERIFY(band.has_value());
    }
  }
  // An op-amp too slow for the stage: the whole bounded search runs.
  void findNoCompensationForASlowOpAmp() {
    const auto report = SixPole();
    const vimo::OpAmp op{0.05, 100.0, 50.0};
    QBENCHMARK {
      QVERIFY(!vimo::CompensatedStage(report.stages[2].exact, op).has_value());
    }
  }
};

QTEST_GUILESS_MAIN(BenchOpAmp)
#include "bench_op_amp.moc"
