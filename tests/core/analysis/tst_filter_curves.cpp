#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/FilterResponse.h"
#include "core/analysis/Noise.h"
#include "core/analysis/ResponseBand.h"
#include "core/text/DesignTips.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"
#include "tests/core/analysis/CurveCases.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(vimo::DesignReport)

namespace {

using namespace curvecases;
using cases::kTypeNames;

int Poles(int order) {
  return order == Pole2 ? 2 : order == Pole4 ? 4 : 6;
}

} // namespace

// The curves of a design that has them; the test fails where it has none.
FilterCurves CurvesOf(const DesignReport &report) {
  Result<FilterCurves> c = SampleFilterCurves(report);
  if (!c) {
    QTest::qFail(("no curves: " + ReasonText(c.reason())).c_str(), __FILE__, __LINE__);
    return {};
  }
  return std::move(*c);
}

class TestFilterCurves : public QObject {
  Q_OBJECT

private slots:
  void noiseDensityOfTheBuiltDesign();
  void curvesMatchTheNodeEquations_data();
  void curvesMatchTheNodeEquations();
  void axesSpanTheCornerAndTheSettling();
  void noCurvesWithoutAFilter_data();
  void noCurvesWithoutAFilter();
  void builtCurvesWithAnOpAmpMatchTheNodeEquations_data();
  void builtCurvesWithAnOpAmpMatchTheNodeEquations();
  void noCurvesWhereTheOpAmpMakesAStageOscillate();
};

// The noise density on the curves' axis is OutputNoiseAt of the standard
// stages as the cases build them, with the choices' op-amp, the total and
// each stage's part; the resistors' share is the total of the same design
// with an op-amp that makes no noise of its own; the band's check holds.
void TestFilterCurves::noiseDensityOfTheBuiltDesign() {
  DesignChoices c;
  c.opAmp = {10.0, 100.0, 50.0};
  c.opAmp.voltageNoiseNv = 10.0;
  c.opAmp.currentNoisePa = 1.0;
  const DesignState state = cases::StateOf(10, 1.0, 4.7, 22.0);
  const DesignReport r = AnalyseDesign(state, Cheb3, Pole6, c);
  const FilterCurves curves = CurvesOf(r);
  QCOMPARE(curves.noiseNv.size(), curves.fKHz.size());
  QCOMPARE(curves.stageNoiseNv.size(), std::size_t(3));
  const auto stages = cases::StandardStages(state, Cheb3, Pole6, Series::E96);
  for (std::size_t k = 0; k < curves.fKHz.size(); k += 7) {
    const auto d = OutputNoiseAt(stages, c.opAmp, curves.fKHz[k]);
    QVERIFY(d);
    QCOMPARE(curves.noiseNv[k], d->totalNv);
    for (std::size_t s = 0; s < 3; ++s)
      QCOMPARE(curves.stageNoiseNv[s][k], d->stageNv[s]);
  }
  DesignChoices quiet = c;
  quiet.opAmp.voltageNoiseNv = 0.0;
  quiet.opAmp.currentNoisePa = 0.0;
  const FilterCurves resistorsAlone = CurvesOf(AnalyseDesign(state, Cheb3, Pole6, quiet));
  QCOMPARE(curves.resistorsNoiseNv.size(), curves.fKHz.size());
  for (std::size_t k = 0; k < curves.fKHz.size(); ++k) {
    QVERIFY(std::abs(curves.resistorsNoiseNv[k] / resistorsAlone.noiseNv[k] - 1) < 1e-12);
    QVERIFY(curves.resistorsNoiseNv[k] < curves.noiseNv[k]);
  }
  QCOMPARE(CheckCurves(curves), std::nullopt);
  // A stage's part made to disagree with the total is caught, and so is a
  // resistors' share above the total.
  FilterCurves broken = curves;
  broken.stageNoiseNv[1][100] *= 1.5;
  QVERIFY(CheckCurves(broken));
  broken = curves;
  broken.resistorsNoiseNv[100] = 1.5 * broken.noiseNv[100];
  QVERIFY(CheckCurves(broken));
}

void TestFilterCurves::curvesMatchTheNodeEquations_data() {
  QTest::addColumn<DesignReport>("report");
  for (int t = Bessel; t <= Cheb3; ++t)
    for (int o : {Pole2, Pole4, Pole6})
      QTest::addRow("%s %d-Pole E96", kTypeNames[t], Poles(o)) << Design(t, o);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole Exact") << Design(Cheb3, Pole6, Series::Exact);
  QTest::newRow("Butterworth 4-Pole E12 at 120 Hz")
      << Design(Butterworth, Pole4, Series::E12, 0.01, 0.05, 0.12);
  QTest::newRow("Bessel 6-Pole E24 at 1.5 MHz")
      << Design(Bessel, Pole6, Series::E24, 0.01, 0.05, 1500);
}

// Every point of both curves against the node equations of the same parts:
// the gain and each stage's phase from Cramer's rule, the group delay from
// a central difference of that phase, the step from the equations in time
// solved by the matrix exponential, and its figures from a fine sampling of
// that.
void TestFilterCurves::curvesMatchTheNodeEquations() {
  QFETCH(DesignReport, report);
  const FilterCurves c = CurvesOf(report);
  QCOMPARE(CheckCurves(c, SampleResponseBand(report, c, 64)), std::optional<std::string>());
  for (const bool standard : {false, true}) {
    const auto stages = Stages(report, standard);
    const ResponseSamples &s = standard ? c.built : c.exact;
    QCOMPARE(s.magnitudeDb.size(), c.fKHz.size());
    double maxDelay = 0;
    for (double d : s.delayUs)
      maxDelay = std::max(maxDelay, d);
    for (std::size_t k = 0; k < c.fKHz.size(); ++k) {
      const double f = c.fKHz[k];
      const double db = 20 * std::log10(std::abs(nodal::CascadeAtKHz(stages, f)));
      const double phase = NodalPhaseDeg(stages, f), delay = NodalDelayUs(stages, f);
      const auto where = QString("%1 at %2 kHz").arg(standard ? "built" : "exact").arg(f);
      QVERIFY2(std::abs(s.magnitudeDb[k] - db) < 1e-9,
               qPrintable(where + QString(": %1 dB, nodes %2").arg(s.magnitudeDb[k]).arg(db)));
      QVERIFY2(std::abs(s.phaseDeg[k] - phase) < 1e-9,
               qPrintable(where + QString(": %1°, nodes %2").arg(s.phaseDeg[k]).arg(phase)));
      QVERIFY2(std::abs(s.delayUs[k] - delay) < 1e-6 * std::abs(delay) + 1e-9 * maxDelay,
               qPrintable(where + QString(": %1 µs, nodes %2").arg(s.delayUs[k]).arg(delay)));
      // The tooltip's magnitude is the same curve.
      QVERIFY(std::abs(s.magnitudeDb[k] - MagnitudeDb(stages, f).value()) < 1e-9);
    }

    const auto y = NodalStep(stages).Sampled(c.tUs[1], c.tUs.size());
    for (std::size_t k = 0; k < y.size(); ++k)
      QVERIFY2(std::abs(s.step[k] - y[k]) < 1e-9,
               qPrintable(
                   QString("step at %1 µs: %2, nodes %3").arg(c.tUs[k]).arg(s.step[k]).arg(y[k])));
    // Long enough for a Bessel's overshoot, which comes after it has settled.
    const StepTruth truth = TruthOf(NodalStep(stages), 4 * *s.settlingUs);
    QVERIFY2(std::abs(*s.overshootPercent - truth.overshootPercent) < 1e-6,
             qPrintable(QString("overshoot %1 %, nodes %2 %")
                            .arg(*s.overshootPercent, 0, 'g', 10)
                            .arg(truth.overshootPercent, 0, 'g', 10)));
    QVERIFY2(std::abs(*s.settlingUs / truth.settlingUs - 1) < 1e-6,
             qPrintable(QString("settling %1 µs, nodes %2 µs")
                            .arg(*s.settlingUs, 0, 'g', 10)
                            .arg(truth.settlingUs, 0, 'g', 10)));
  }
}

void TestFilterCurves::axesSpanTheCornerAndTheSettling() {
  for (const double freq : {0.12, 10.0, 1500.0}) {
    const DesignReport r = Design(Cheb1, Pole6, Series::E96, 0.01, 0.05, freq);
    const FilterCurves c = CurvesOf(r);
    QCOMPARE(c.freqKHz, freq);
    // Two decades either side of F, at least 100 points a decade, evenly
    // spaced on a logarithmic axis.
    QVERIFY(std::abs(c.fKHz.front() / (freq / 100) - 1) < 1e-14);
    QVERIFY(std::abs(c.fKHz.back() / (freq * 100) - 1) < 1e-14);
    QVERIFY(c.fKHz.size() >= 401);
    const double step = std::log10(c.fKHz[1] / c.fKHz[0]);
    QVERIFY(step <= 0.01 + 1e-15);
    for (std::size_t k = 1; k < c.fKHz.size(); ++k)
      QVERIFY(std::abs(std::log10(c.fKHz[k] / c.fKHz[k - 1]) - step) < 1e-12);
    // From 0 to half as long again as the later step takes to settle,
    // evenly; the step ends settled.
    QCOMPARE(c.tUs.front(), 0.0);
    QVERIFY(c.tUs.size() >= 500 && c.tUs.size() <= 1000);
    const double settled = std::max(*c.exact.settlingUs, *c.built.settlingUs);
    QVERIFY(std::abs(c.tUs.back() / (1.5 * settled) - 1) < 1e-12);
    for (std::size_t k = 1; k < c.tUs.size(); ++k)
      QVERIFY(std::abs((c.tUs[k] - c.tUs[k - 1]) / c.tUs[1] - 1) < 1e-9);
    for (const ResponseSamples *s : {&c.exact, &c.built}) {
      QVERIFY(std::abs(s->step.front()) < 1e-12);
      for (std::size_t k = 0; k < c.tUs.size(); ++k)
        if (c.tUs[k] > *s->settlingUs)
          QVERIFY(std::abs(s->step[k] - 1) <= 0.01);
      // The phase starts near 0 and ends near −180° a stage.
      QVERIFY(s->phaseDeg.front() > -10 && s->phaseDeg.front() < 0);
      QVERIFY(std::abs(s->phaseDeg.back() + 540) < 10);
    }
  }
}

void TestFilterCurves::noCurvesWithoutAFilter_data() {
  QTest::addColumn<DesignReport>("report");
  QTest::addColumn<QString>("why");
  QTest::newRow("a zero corner frequency")
      << AnalyseDesign(cases::StateOf(0, 1, 1, 1), Butterworth, Pole4, {})
      << "No design: The corner frequency or the capacitor of a stage is zero.";
  QTest::newRow("no such filter") << AnalyseDesign(cases::StateOf(10, 1, 1, 1), 7, Pole4, {})
                                  << "No design: There is no such filter type or order.";
  QTest::newRow("a first-order filter") << Design(Bessel, Pole1)
                                        << "No stage is sized: a first-order filter has nothing "
                                           "to compute.";
  QTest::newRow("a negative capacitor")
      << AnalyseDesign(cases::StateOf(10, 1, -1, 1), Cheb1, Pole6, {})
      << "No filter: Stage 2 cannot be built, a part comes out zero, negative or too large.";
  // Rf = 3·Rg: the gain 4 leaves the equal-capacitor stage no damping.
  QTest::newRow("a built stage that oscillates")
      << ReportOf({StageWithQ(10, 0.7), {10, 10, 1, 1, 30, 10}}, 10)
      << "The response of these parts cannot be computed.";
}

// No curves, one sentence, and the same one the filter's tooltip gives.
void TestFilterCurves::noCurvesWithoutAFilter() {
  QFETCH(DesignReport, report);
  QFETCH(QString, why);
  const Result<FilterCurves> c = SampleFilterCurves(report);
  QVERIFY(!c);
  QCOMPARE(QString::fromStdString(ReasonText(c.reason())), why);
  QCOMPARE(ReasonText(c.reason()), FilterTipLines(report, nullptr, ".").front());
  const Result<ResponseBand> band = SampleResponseBand(report, c);
  QVERIFY(!band);
  QVERIFY(band.reason() == c.reason());
  QCOMPARE(CheckCurves(c, band), std::optional<std::string>());
}

void TestFilterCurves::builtCurvesWithAnOpAmpMatchTheNodeEquations_data() {
  QTest::addColumn<DesignReport>("report");
  QTest::newRow("Butterworth 2-Pole, 10 kHz, 1 nF exact, 10 MHz, 100 dB, 50 ohm")
      << DesignWithOpAmp(Butterworth, Pole2, Series::Exact, {10.0, 100.0, 50.0});
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 10 kHz, 1 nF exact, 3 MHz, 100 dB, 50 ohm")
      << DesignWithOpAmp(Cheb3, Pole6, Series::Exact, {3.0, 100.0, 50.0});
  QTest::newRow("Bessel 6-Pole E96, 1, 4.7, 22 nF, 1 MHz, 80 dB, 1 kohm: the load moves the poles")
      << DesignWithOpAmp(Bessel, Pole6, Series::E96, {1.0, 80.0, 1000.0}, 0.01, 0.05, 10,
                         cases::StateOf(10, 1, 4.7, 22));
  QTest::newRow("Chebyshev 1.0 dB 4-Pole E12 at 120 Hz, 47 nF, 0.1 MHz and 300 ohm")
      << DesignWithOpAmp(Cheb1, Pole4, Series::E12, {0.1, 100.0, 300.0}, 0.01, 0.05, 0.12,
                         cases::StateOf(0.12, 47, 47, 47));
}

// The built curves with the op-amp against the node equations with it, the
// whole cascade one system: the gain and the phase (followed along the
// axis from F/100) at every point, the delay from a difference of the
// phase, the step from the equations in time with the op-amp's node and
// the outputs solved from the states, and the step's figures from a fine
// sampling of that. The exact curves are the ideal design's as before.
void TestFilterCurves::builtCurvesWithAnOpAmpMatchTheNodeEquations() {
  QFETCH(DesignReport, report);
  const FilterCurves c = CurvesOf(report);
  QCOMPARE(CheckCurves(c, SampleResponseBand(report, c, 64)), std::optional<std::string>());
  DesignReport ideal = report;
  ideal.choices.opAmp = {};
  const FilterCurves without = CurvesOf(ideal);
  QVERIFY(c.exact.magnitudeDb == without.exact.magnitudeDb &&
          c.exact.phaseDeg == without.exact.phaseDeg && c.exact.delayUs == without.exact.delayUs);
  QVERIFY(c.built.magnitudeDb != without.built.magnitudeDb);

  const auto stages = Stages(report, true);
  const auto op = NodalOf(report.choices.opAmp);
  const auto phase = NodalOpAmpPhaseDeg(stages, op, c.fKHz);
  double worstDb = 0, worstDeg = 0, maxDelay = 0;
  for (double d : c.built.delayUs)
    maxDelay = std::max(maxDelay, d);
  for (std::size_t k = 0; k < c.fKHz.size(); ++k) {
    const double f = c.fKHz[k];
    const double db = 20 * std::log10(std::abs(nodal::CascadeAtKHz(stages, op, f)));
    worstDb = std::max(worstDb, std::abs(c.built.magnitudeDb[k] - db));
    worstDeg = std::max(worstDeg, std::abs(c.built.phaseDeg[k] - phase[k]));
    QVERIFY2(
        std::abs(c.built.magnitudeDb[k] - db) < 1e-7,
        qPrintable(QString("%1 kHz: %2 dB, nodes %3").arg(f).arg(c.built.magnitudeDb[k]).arg(db)));
    QVERIFY2(
        std::abs(c.built.phaseDeg[k] - phase[k]) < 1e-7,
        qPrintable(QString("%1 kHz: %2°, nodes %3").arg(f).arg(c.built.phaseDeg[k]).arg(phase[k])));
    const double delay = NodalOpAmpDelayUs(stages, op, f);
    QVERIFY2(
        std::abs(c.built.delayUs[k] - delay) < 1e-6 * std::abs(delay) + 1e-9 * maxDelay,
        qPrintable(QString("%1 kHz: %2 µs, nodes %3").arg(f).arg(c.built.delayUs[k]).arg(delay)));
  }
  qInfo("gain within %.3g dB and phase within %.3g° of the node equations", worstDb, worstDeg);

  const NodalStep step(stages, op);
  const auto y = step.Sampled(c.tUs[1], c.tUs.size());
  QCOMPARE(c.built.step[0], 0.0);
  for (std::size_t k = 1; k < y.size(); ++k)
    QVERIFY2(
        std::abs(c.built.step[k] - y[k]) < 1e-9,
        qPrintable(
            QString("step at %1 µs: %2, nodes %3").arg(c.tUs[k]).arg(c.built.step[k]).arg(y[k])));
  // The truth's fine sampling may miss the top of the ringing of Q 13 by
  // a few 10^-8 of it, and the core's refined peak does not.
  const StepTruth truth = TruthOf(step, 4 * *c.built.settlingUs);
  QVERIFY2(std::abs(*c.built.overshootPercent - truth.overshootPercent) < 1e-5,
           qPrintable(QString("overshoot %1 %, nodes %2 %")
                          .arg(*c.built.overshootPercent, 0, 'g', 10)
                          .arg(truth.overshootPercent, 0, 'g', 10)));
  QVERIFY2(std::abs(*c.built.settlingUs / truth.settlingUs - 1) < 1e-6,
           qPrintable(QString("settling %1 µs, nodes %2 µs")
                          .arg(*c.built.settlingUs, 0, 'g', 10)
                          .arg(truth.settlingUs, 0, 'g', 10)));
}

// A stage of Q 10 whose R2 is 100 Ω: an op-amp of 1 kΩ output resistance
// makes it oscillate, and then there is no built response to draw.
void TestFilterCurves::noCurvesWhereTheOpAmpMakesAStageOscillate() {
  DesignReport r = ReportOf({StageWithQ(10, 0.7), EqualCapacitorStage(10, 0.1, 1, 10)}, 10);
  r.choices.opAmp = {10.0, 100.0, 1000.0};
  const Result<FilterCurves> c = SampleFilterCurves(r);
  QVERIFY(!c);
  QCOMPARE(ReasonText(c.reason()),
           std::string("With this op-amp a stage oscillates: the filter has no steady response."));
  QCOMPARE(CheckCurves(c, SampleResponseBand(r, c)), std::optional<std::string>());
  r.choices.opAmp = {10.0, 100.0, 300.0};
  QVERIFY(SampleFilterCurves(r));
}

QTEST_GUILESS_MAIN(TestFilterCurves)
#include "tst_filter_curves.moc"
