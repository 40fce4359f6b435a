#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/ResponseBand.h"
#include "core/analysis/StageWarnings.h"
#include "core/circuit/CapacitorChoice.h"
#include "core/circuit/StageCalc.h"
#include "core/number/NumberInput.h"
#include "core/text/DesignTips.h"

#include <QTest>

#include <string>

namespace {

// The 6-pole design every figure is taken on: 1, 4.7 and 22 nF.
vimo::DesignState SixPoleState() {
  vimo::DesignState state;
  state.Cap = {1.0, 4.7, 22.0};
  return state;
}

// An op-amp of 3 MHz, 100 dB and 50 Ω in every stage.
vimo::DesignChoices WithOpAmp() {
  vimo::DesignChoices choices;
  choices.opAmp = {3.0, 100.0, 50.0};
  return choices;
}

// The full analysis of the 6-pole design, as the window runs it before a
// yield, a tooltip or the curves.
vimo::DesignReport SixPoleReport(vimo::FilterType type, const vimo::DesignChoices &choices = {}) {
  return vimo::AnalyseDesign(SixPoleState(), type, vimo::Pole6, choices);
}

} // namespace

// Figures for the design core: one full recomputation with its nine texts,
// the full analysis of a 6-pole design (which the window runs for a
// tooltip or a copy) and its Monte Carlo yield, the tooltip of a stage at
// risk (three yields: as chosen and a step tighter on either part), the
// choice of the capacitors from E24, the longest of the capacitor menu,
// the response window's curves and their band of real builds, the
// analysis, the stages at risk, the yield, the curves and the band with a
// real op-amp, and the reading of typed texts, typical and hostile.
class BenchCore : public QObject {
  Q_OBJECT

private slots:
  void calcStagesSixPole() {
    vimo::DesignState state = SixPoleState();
    QBENCHMARK {
      const auto texts = vimo::CalcStages(state, 5, 3, ".");
      QVERIFY(texts[8].size() > 0);
    }
  }
  // Sizing, the series search for every stage, the 64 tolerance corners of
  // each and the cascade's corner, peak and delay, exact and standard.
  void analyseSixPoleDesign() {
    const vimo::DesignState state = SixPoleState();
    QBENCHMARK {
      const auto report = vimo::AnalyseDesign(state, vimo::Cheb3, vimo::Pole6, {});
      QVERIFY(report.standard.cornerKHz.has_value());
    }
  }
  // The same with an op-amp of 3 MHz, 100 dB and 50 Ω: besides, each
  // stage's pair and 64 corners with it, its compensated resistors, and the
  // cascade's figures and stopband with it.
  void analyseSixPoleDesignWithOpAmp() {
    const vimo::DesignState state = SixPoleState();
    const vimo::DesignChoices choices = WithOpAmp();
    QBENCHMARK {
      const auto report = vimo::AnalyseDesign(state, vimo::Cheb3, vimo::Pole6, choices);
      QVERIFY(report.withOpAmp.cornerKHz.has_value());
    }
  }
  // The warning colour's road with the op-amp, run on every recomputation:
  // the 64 corners of each stage with the op-amp.
  void stagesAtRiskWithOpAmp() {
    vimo::DesignState state = SixPoleState();
    vimo::CalcStages(state, vimo::Cheb3, vimo::Pole6, ".");
    const vimo::DesignChoices choices = WithOpAmp();
    QBENCHMARK {
      const auto atRisk = vimo::StagesAtRisk(state, vimo::Cheb3, vimo::Pole6, choices);
      QVERIFY(atRisk[2]);
    }
  }
  void yieldOfSixPoleDesign() {
    const auto report = SixPoleReport(vimo::Cheb3);
    QBENCHMARK {
      const auto yield = vimo::EstimateYield(report);
      QVERIFY(yield.has_value());
    }
  }
  // With an op-amp of 3 MHz, 100 dB and 50 Ω: every build's stages by
  // Routh–Hurwitz and their dominant pairs, and its corner with the op-amp.
  void yieldOfSixPoleDesignWithOpAmp() {
    const auto report = SixPoleReport(vimo::Cheb3, WithOpAmp());
    QBENCHMARK {
      const auto yield = vimo::EstimateYield(report);
      QVERIFY(yield.has_value());
    }
  }
  void tooltipOfAStageAtRisk() {
    const auto report = SixPoleReport(vimo::Cheb3);
    QBENCHMARK {
      const auto lines = vimo::StageTips(report, 2, ".");
      QVERIFY(lines.size() > 10);
    }
  }
  void tooltipOfAStageAtRiskWithOpAmp() {
    const auto report = SixPoleReport(vimo::Cheb3, WithOpAmp());
    QBENCHMARK {
      const auto lines = vimo::StageTips(report, 2, ".");
      QVERIFY(lines.size() > 10);
    }
  }
  // 145 members from 10 pF to 10 µF, each sized and rounded for each of
  // the three stages.
  void chooseCapacitorsSixPoleE24() {
    vimo::DesignChoices choices;
    choices.capacitorSeries = vimo::Series::E24;
    QBENCHMARK {
      const auto chosen = vimo::ChooseCapacitors(10, vimo::Cheb3, vimo::Pole6, choices);
      QVERIFY(chosen[2].has_value());
    }
  }
  // Gain, phase, delay and step of the exact and the built cascade, with
  // the step's overshoot and settling time: the response window asks for
  // them at once.
  void curvesOfSixPoleDesign() {
    const auto report = SixPoleReport(vimo::Cheb3);
    QBENCHMARK {
      const auto curves = vimo::SampleFilterCurves(report);
      QVERIFY(curves.has_value());
    }
  }
  // The band of kBandBuilds real builds around them, which the window asks
  // for right after. Butterworth: none of its builds oscillates, so every
  // one is kept.
  void bandOfSixPoleDesign() {
    const auto report = SixPoleReport(vimo::Butterworth);
    const auto curves = vimo::SampleFilterCurves(report);
    QBENCHMARK {
      const auto band = vimo::SampleResponseBand(report, curves);
      QVERIFY(band.has_value());
    }
  }
  // The same with an op-amp of 3 MHz, 100 dB and 50 Ω in every stage: the
  // built curves from the whole cascade's zeros and poles, each build of
  // the band its own transfer function.
  void curvesOfSixPoleDesignWithOpAmp() {
    const auto report = SixPoleReport(vimo::Cheb3, WithOpAmp());
    QBENCHMARK {
      const auto curves = vimo::SampleFilterCurves(report);
      QVERIFY(curves.has_value());
    }
  }
  // Butterworth with an op-amp of 100 MHz, 100 dB and 50 Ω: its poles lie
  // some thousand times beyond the filter's, so nearly every term of the
  // step they add is gone long before the first point of the time axis.
  void curvesOfSixPoleDesignWithFastOpAmp() {
    vimo::DesignChoices choices;
    choices.opAmp = {100.0, 100.0, 50.0};
    const auto report = SixPoleReport(vimo::Butterworth, choices);
    QBENCHMARK {
      const auto curves = vimo::SampleFilterCurves(report);
      QVERIFY(curves.has_value());
    }
  }
  void bandOfSixPoleDesignWithOpAmp() {
    const auto report = SixPoleReport(vimo::Butterworth, WithOpAmp());
    const auto curves = vimo::SampleFilterCurves(report);
    QBENCHMARK {
      const auto band = vimo::SampleResponseBand(report, curves);
      QVERIFY(band.has_value());
    }
  }
  void readTypicalText() {
    QBENCHMARK {
      const auto v = vimo::ParseNumber("4.7", ".");
      QVERIFY(v.has_value());
    }
  }
  void readMegabyteOfDigits() {
    const std::string text = "0." + std::string(1 << 20, '3');
    QBENCHMARK {
      const auto v = vimo::ParseNumber(text, ".");
      QVERIFY(v.has_value());
    }
  }
  void rejectMegabyteOfSeparators() {
    const std::string text(1 << 20, '.');
    QBENCHMARK {
      QVERIFY(!vimo::ParseNumber(text, ".").has_value());
    }
  }
};

QTEST_GUILESS_MAIN(BenchCore)
#include "bench_core.moc"
