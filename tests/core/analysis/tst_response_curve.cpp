#include "core/analysis/DesignReport.h"
#include "core/analysis/ResponseCurve.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

Q_DECLARE_METATYPE(vimo::DesignState)
Q_DECLARE_METATYPE(vimo::Series)

namespace {

using namespace vimo; // the type and order names of the lists
using cases::StateOf;

// The gain against DC in dB of a cascade, from its node equations.
double NodalRelativeDb(const std::vector<StageParts> &stages, double fKHz) {
  return 20 *
         std::log10(std::abs(nodal::CascadeAtKHz(stages, fKHz) / nodal::CascadeAtKHz(stages, 0.0)));
}

DesignReport Analyse(const DesignState &state, int type, int order, Series series) {
  DesignChoices choices;
  choices.series = series;
  return AnalyseDesign(state, type, order, choices);
}

} // namespace

class TestResponseCurve : public QObject {
  Q_OBJECT

private slots:
  void pointsFollowTheNodeEquations_data();
  void pointsFollowTheNodeEquations();
  void noCurveWithoutBothCascades_data();
  void noCurveWithoutBothCascades();
};

void TestResponseCurve::pointsFollowTheNodeEquations_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<Series>("series");
  const DesignState typical = StateOf(3.3, 4.7, 1.0, 22.0);
  QTest::newRow("Bessel 2-Pole E96") << typical << int(Bessel) << int(Pole2) << Series::E96;
  QTest::newRow("Butterworth 4-Pole exact")
      << typical << int(Butterworth) << int(Pole4) << Series::Exact;
  QTest::newRow("Chebyshev 0.5 dB 4-Pole E24")
      << typical << int(Cheb05) << int(Pole4) << Series::E24;
  // The highest Q of the lists: a narrow peak the samples must not miss,
  // and E12 rounding that moves it.
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E12")
      << typical << int(Cheb3) << int(Pole6) << Series::E12;
  QTest::newRow("Chebyshev 1.0 dB 6-Pole E192 at 50 Hz")
      << StateOf(0.05, 100, 220, 47) << int(Cheb1) << int(Pole6) << Series::E192;
  QTest::newRow("Butterworth 6-Pole E48 at 200 kHz")
      << StateOf(200, 0.1, 0.33, 0.068) << int(Butterworth) << int(Pole6) << Series::E48;
}

// Every point is the cascade's gain against DC at its frequency, for the
// exact parts and for the parts rounded to the series; the points span
// F/10 to 10·F evenly on a logarithmic axis, densely enough that a
// peaking response is drawn up to its own peak.
void TestResponseCurve::pointsFollowTheNodeEquations() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(Series, series);
  const ResponseCurve curve = SampleResponse(Analyse(state, type, order, series));
  const auto ideal = cases::StandardStages(state, type, order, Series::Exact);
  const auto standard = cases::StandardStages(state, type, order, series);
  QVERIFY(curve.points.size() > 2);

  const double f = state.Freq;
  QVERIFY(std::abs(curve.points.front().fKHz / (f / 10) - 1) < 1e-12);
  QVERIFY(std::abs(curve.points.back().fKHz / (f * 10) - 1) < 1e-12);
  const double step = curve.points[1].fKHz / curve.points[0].fKHz;
  QVERIFY2(step > 1 && step < std::pow(10.0, 1.0 / 100),
           qPrintable(QString("a step of %1").arg(step)));

  double highest = -1e300;
  for (std::size_t i = 0; i < curve.points.size(); ++i) {
    const ResponsePoint &p = curve.points[i];
    if (i > 0)
      QVERIFY(std::abs(p.fKHz / curve.points[i - 1].fKHz / step - 1) < 1e-9);
    QVERIFY(p.idealDb && p.standardDb);
    const double wantIdeal = NodalRelativeDb(ideal, p.fKHz);
    const double wantStandard = NodalRelativeDb(standard, p.fKHz);
    QVERIFY2(std::abs(*p.idealDb - wantIdeal) < 1e-6,
             qPrintable(QString("ideal at %1 kHz: %2 dB, nodes %3 dB")
                            .arg(p.fKHz)
                            .arg(*p.idealDb)
                            .arg(wantIdeal)));
    QVERIFY2(std::abs(*p.standardDb - wantStandard) < 1e-6,
             qPrintable(QString("standard at %1 kHz: %2 dB, nodes %3 dB")
                            .arg(p.fKHz)
                            .arg(*p.standardDb)
                            .arg(wantStandard)));
    highest = std::max({highest, *p.idealDb, *p.standardDb});
  }
  // The peak bounds every sample; where the response rises the samples
  // come within 0.1 dB of it, well under a pixel of the plot's 45 dB or
  // more of height. A response that never rises starts below 0 dB at F/10.
  QVERIFY2(highest <= curve.peakDb + 1e-9 && (curve.peakDb == 0 || highest > curve.peakDb - 0.1),
           qPrintable(QString("sampled %1 dB, peak %2 dB").arg(highest).arg(curve.peakDb)));
}

void TestResponseCurve::noCurveWithoutBothCascades_data() {
  QTest::addColumn<DesignState>("state");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  const DesignState typical = StateOf(3.3, 4.7, 1.0, 22.0);
  QTest::newRow("no corner frequency")
      << StateOf(0, 4.7, 1.0, 22.0) << int(Butterworth) << int(Pole4);
  QTest::newRow("1-Pole: no stage sized") << typical << int(Butterworth) << int(Pole1);
  QTest::newRow("a type outside the list") << typical << kFilterTypeCount << int(Pole4);
  QTest::newRow("a negative capacitor: a gap in the cascade")
      << StateOf(3.3, 4.7, -1.0, 22.0) << int(Cheb1) << int(Pole4);
  QTest::newRow("a negative frequency: no stage buildable")
      << StateOf(-3.3, 4.7, 1.0, 22.0) << int(Cheb1) << int(Pole6);
}

void TestResponseCurve::noCurveWithoutBothCascades() {
  QFETCH(DesignState, state);
  QFETCH(int, type);
  QFETCH(int, order);
  QVERIFY(SampleResponse(Analyse(state, type, order, Series::E96)).points.empty());
}

QTEST_GUILESS_MAIN(TestResponseCurve)
#include "tst_response_curve.moc"
