#include "core/analysis/DesignReport.h"
#include "core/analysis/Noise.h"

#include <QTest>

#include <cmath>

// Figures for the noise of a 6-pole design built with a real op-amp: the
// integrated noise to 10·F and 100·F with its parts (one adaptive
// integration over five decades each), and the density at the 600 points
// of a plot from F/1000 to 1000·F.
class BenchNoise : public QObject {
  Q_OBJECT

  static vimo::DesignReport SixPole() {
    vimo::DesignState state;
    state.Cap = {1.0, 4.7, 22.0};
    return vimo::AnalyseDesign(state, vimo::Cheb3, vimo::Pole6, {});
  }

  static vimo::OpAmp Noisy() {
    vimo::OpAmp op{10.0, 100.0, 50.0};
    op.voltageNoiseNv = 10.0;
    op.currentNoisePa = 1.0;
    return op;
  }

private slots:
  void sixPoleIntegratedNoise() {
    const auto report = SixPole();
    const vimo::Cascade cascade = vimo::CascadeOf(report, true);
    const vimo::OpAmp op = Noisy();
    int evaluations = 0;
    QBENCHMARK {
      const auto f = vimo::AnalyseNoise(cascade.stages(), op, report.freq);
      QVERIFY(f.applicable);
      evaluations = f.evaluations;
    }
    qInfo("%d densities per analysis", evaluations);
  }
  void sixPoleDensityCurve() {
    const auto report = SixPole();
    const vimo::Cascade cascade = vimo::CascadeOf(report, true);
    const vimo::OpAmp op = Noisy();
    QBENCHMARK {
      for (int i = 0; i < 600; ++i) {
        const double f = report.freq * std::pow(10.0, -3 + i / 100.0);
        QVERIFY(vimo::OutputNoiseAt(cascade.stages(), op, f).has_value());
      }
    }
  }
};

QTEST_GUILESS_MAIN(BenchNoise)
#include "bench_noise.moc"
