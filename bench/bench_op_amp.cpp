#include "core/DesignReport.h"
#include "core/OpAmp.h"

#include <QTest>

// Figures for the op-amp in every stage of a 6-pole design: the cascade's
// figures and stopband (two searches over six decades), and the
// compensated resistors of its three stages.
class BenchOpAmp : public QObject {
  Q_OBJECT

  static vimo::DesignReport SixPole() {
    vimo::DesignState state;
    state.Cap = {1.0, 4.7, 22.0};
    return vimo::AnalyseDesign(state, vimo::Cheb3, vimo::Pole6, {});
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
