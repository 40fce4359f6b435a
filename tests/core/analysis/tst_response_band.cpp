#include "core/analysis/BuildYield.h"
#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/ResponseBand.h"
#include "core/numeric/RandomStream.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"
#include "tests/core/analysis/CurveCases.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(vimo::DesignReport)

namespace {

using namespace curvecases;
using cases::kTypeNames;

// ---------------------------------------------------------- own Monte Carlo

// A part uniformly within its tolerance, by the test's own generator.
double Draw(std::mt19937_64 &g, double nominal, double t) {
  return nominal * (1 + t * std::uniform_real_distribution<double>(-1, 1)(g));
}

// The curves of `count` builds by the node equations, point-major, with
// the builds whose poles leave the left half plane set aside.
struct OwnBuilds {
  std::vector<std::vector<double>> magnitude, phase, delay, step; // [point][build]
  int oscillating = 0;
  int total = 0;
};

OwnBuilds SimulateOwn(const DesignReport &r, const FilterCurves &curves, int count) {
  const auto nominal = Stages(r, true);
  const double rt = r.choices.resistorTolerance, ct = r.choices.capacitorTolerance;
  OwnBuilds own;
  own.total = count;
  const std::size_t points = curves.fKHz.size(), times = curves.tUs.size();
  own.magnitude.resize(points);
  own.phase.resize(points);
  own.delay.resize(points);
  own.step.resize(times);
  std::mt19937_64 g(20240607);
  for (int b = 0; b < count; ++b) {
    std::vector<StageParts> build;
    bool stable = true;
    for (const auto &p : nominal) {
      build.push_back({Draw(g, p.R1, rt), Draw(g, p.R2, rt), Draw(g, p.C1, ct), Draw(g, p.C2, ct),
                       Draw(g, p.Rf, rt), Draw(g, p.Rg, rt)});
      stable = stable && nodal::PolesInLeftHalfPlane(build.back());
    }
    if (!stable) {
      ++own.oscillating;
      continue;
    }
    for (std::size_t k = 0; k < points; ++k) {
      const double f = curves.fKHz[k];
      own.magnitude[k].push_back(20 * std::log10(std::abs(nodal::CascadeAtKHz(build, f))));
      own.phase[k].push_back(NodalPhaseDeg(build, f));
      own.delay[k].push_back(NodalDelayUs(build, f));
    }
    const auto y = NodalStep(build).Sampled(curves.tUs[1], times);
    for (std::size_t k = 0; k < times; ++k)
      own.step[k].push_back(y[k]);
  }
  return own;
}

// The nearest-rank percentile of a sample, and the standard error of the
// p-th percentile of n builds: √(p(1 − p)/n) of the builds, turned into
// the curve's units by the spacing of the sample's values around it.
struct Estimate {
  double value;
  double errorPerRootN; // the standard error times √n
};
Estimate PercentileOf(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto at = [&v](double share) {
    const auto n = static_cast<double>(v.size());
    const auto rank = static_cast<std::size_t>(std::clamp(std::ceil(n * share), 1.0, n));
    return v[rank - 1];
  };
  constexpr double d = 0.02;
  const double density = (at(p + d) - at(p - d)) / (2 * d); // value per share of builds
  return {at(p), std::sqrt(p * (1 - p)) * density};
}

// The curves and the band of a design that has them; the test fails where
// it has none.
FilterCurves CurvesOf(const DesignReport &report) {
  Result<FilterCurves> c = SampleFilterCurves(report);
  if (!c) {
    QTest::qFail(("no curves: " + ReasonText(c.reason())).c_str(), __FILE__, __LINE__);
    return {};
  }
  return std::move(*c);
}
ResponseBand BandOf(const Result<ResponseBand> &band) {
  if (!band) {
    QTest::qFail(("no band: " + ReasonText(band.reason())).c_str(), __FILE__, __LINE__);
    return {};
  }
  return *band;
}

} // namespace

class TestResponseBand : public QObject {
  Q_OBJECT

private slots:
  void bandMatchesOwnMonteCarlo_data();
  void bandMatchesOwnMonteCarlo();
  void bandHoldsTheBuiltCurve_data();
  void bandHoldsTheBuiltCurve();
  void bandCollapsesOntoTheBuiltCurveAtZeroTolerance_data();
  void bandCollapsesOntoTheBuiltCurveAtZeroTolerance();
  void bandDrawsTheYieldsBuilds();
  void noBandWithoutBuilds();
  void bandWithAnOpAmpIsThePercentilesOfItsBuilds();
};

void TestResponseBand::bandMatchesOwnMonteCarlo_data() {
  QTest::addColumn<DesignReport>("report");
  QTest::newRow("Butterworth 6-Pole, 1 % and 5 %") << Design(Butterworth, Pole6);
  QTest::newRow("Chebyshev 1.0 dB 4-Pole, 5 % and 10 %")
      << Design(Cheb1, Pole4, Series::E24, 0.05, 0.10);
  // Near half of these builds ring for good: the band is of the rest.
  QTest::newRow("Chebyshev 3.0 dB 6-Pole, 1 % and 5 %") << Design(Cheb3, Pole6);
}

// The band against builds the test draws itself and solves by the node
// equations: each edge within four standard errors of the two estimates,
// and the share of oscillating builds (poles in the right half plane)
// within four of the two shares'.
void TestResponseBand::bandMatchesOwnMonteCarlo() {
  QFETCH(DesignReport, report);
  const FilterCurves c = CurvesOf(report);
  const ResponseBand band = BandOf(SampleResponseBand(report, c));
  QCOMPARE(CheckCurves(c, band), std::optional<std::string>());
  QCOMPARE(band.builds, kBandBuilds);
  constexpr int kOwnBuilds = 4000;
  const OwnBuilds own = SimulateOwn(report, c, kOwnBuilds);

  const double ownShare = double(own.oscillating) / own.total;
  const double shareSlack =
      4 * std::sqrt(ownShare * (1 - ownShare) * (1.0 / kOwnBuilds + 1.0 / kBandBuilds)) + 1e-12;
  QVERIFY2(std::abs(band.oscillating - ownShare) <= shareSlack,
           qPrintable(QString("oscillating %1, own %2").arg(band.oscillating).arg(ownShare)));

  const double coreStable = band.builds * (1 - band.oscillating);
  const double ownStable = own.total - own.oscillating;
  const struct {
    const char *name;
    const CurveBand &band;
    const std::vector<std::vector<double>> &own;
  } curves[] = {{"dB", band.magnitudeDb, own.magnitude},
                {"°", band.phaseDeg, own.phase},
                {"µs", band.delayUs, own.delay},
                {"step", band.step, own.step}};
  for (const auto &curve : curves) {
    QCOMPARE(curve.band.low.size(), curve.own.size());
    QCOMPARE(curve.band.high.size(), curve.own.size());
    for (std::size_t k = 0; k < curve.own.size(); ++k)
      for (const auto &[p, edge] : {std::pair{0.05, &curve.band.low}, {0.95, &curve.band.high}}) {
        const Estimate e = PercentileOf(curve.own[k], p);
        const double core = (*edge)[k];
        // Four standard errors of the difference; the float the band is
        // kept in adds its own rounding.
        const double slack = 4 * e.errorPerRootN * std::sqrt(1 / coreStable + 1 / ownStable) +
                             2e-7 * std::abs(e.value) + 1e-12;
        QVERIFY2(std::abs(core - e.value) <= slack,
                 qPrintable(QString("%1 percentile %2 of point %3: band %4, own %5, slack %6")
                                .arg(p * 100)
                                .arg(curve.name)
                                .arg(k)
                                .arg(core, 0, 'g', 8)
                                .arg(e.value, 0, 'g', 8)
                                .arg(slack)));
      }
  }
}

void TestResponseBand::bandHoldsTheBuiltCurve_data() {
  QTest::addColumn<DesignReport>("report");
  QTest::newRow("Butterworth 6-Pole E96, 3 MHz, 100 dB, 50 ohm")
      << DesignWithOpAmp(Butterworth, Pole6, Series::E96, {3.0, 100.0, 50.0});
  QTest::newRow("Bessel 4-Pole E96, 0.3 MHz, 80 dB, 1 kohm")
      << DesignWithOpAmp(Bessel, Pole4, Series::E96, {0.3, 80.0, 1000.0});
  for (int t = Bessel; t <= Cheb3; ++t)
    QTest::addRow("%s 2-Pole E96", kTypeNames[t]) << Design(t, Pole2);
  QTest::newRow("Bessel 6-Pole E96") << Design(Bessel, Pole6);
  QTest::newRow("Butterworth 6-Pole E96") << Design(Butterworth, Pole6);
  QTest::newRow("Chebyshev 0.5 dB 4-Pole E96") << Design(Cheb05, Pole4);
  QTest::newRow("Chebyshev 2.0 dB 4-Pole E96, 1 % and 1 %")
      << Design(Cheb2, Pole4, Series::E96, 0.01, 0.01);
  QTest::newRow("Butterworth 4-Pole E12, 5 % and 10 %")
      << Design(Butterworth, Pole4, Series::E12, 0.05, 0.10);
  QTest::newRow("Bessel 4-Pole, 0.1 % and 1 %") << Design(Bessel, Pole4, Series::E96, 0.001, 0.01);
}

// The nominal build lies among the real ones: between the band's edges at
// every point of every curve, for designs none of whose builds oscillate.
// (Where many do, the stable rest lean to lower Q than the nominal parts,
// and its peaks and ringing may lie above the band.)
void TestResponseBand::bandHoldsTheBuiltCurve() {
  QFETCH(DesignReport, report);
  const FilterCurves c = CurvesOf(report);
  const ResponseBand band = BandOf(SampleResponseBand(report, c));
  QCOMPARE(CheckCurves(c, band), std::optional<std::string>());
  QCOMPARE(band.oscillating, 0.0);
  const struct {
    const std::vector<double> &built;
    const CurveBand &band;
  } curves[] = {{c.built.magnitudeDb, band.magnitudeDb},
                {c.built.phaseDeg, band.phaseDeg},
                {c.built.delayUs, band.delayUs},
                {c.built.step, band.step}};
  for (const auto &curve : curves) {
    QCOMPARE(curve.band.low.size(), curve.built.size());
    for (std::size_t k = 0; k < curve.built.size(); ++k) {
      // The band is kept in float.
      const double slack = 1e-7 * std::abs(curve.built[k]) + 1e-12;
      QVERIFY(std::isfinite(curve.band.low[k]) && std::isfinite(curve.band.high[k]));
      QVERIFY2(curve.band.low[k] <= curve.built[k] + slack &&
                   curve.built[k] <= curve.band.high[k] + slack,
               qPrintable(QString("point %1: %2 outside %3 … %4")
                              .arg(k)
                              .arg(curve.built[k])
                              .arg(curve.band.low[k])
                              .arg(curve.band.high[k])));
    }
  }
}

// With exact parts every build is the nominal one, with the ideal op-amp
// and with a real one.
void TestResponseBand::bandCollapsesOntoTheBuiltCurveAtZeroTolerance_data() {
  QTest::addColumn<DesignReport>("r");
  QTest::newRow("Chebyshev 2.0 dB 6-Pole E96") << Design(Cheb2, Pole6, Series::E96, 0, 0);
  QTest::newRow("Chebyshev 2.0 dB 6-Pole E96, 3 MHz, 100 dB, 50 ohm")
      << DesignWithOpAmp(Cheb2, Pole6, Series::E96, {3.0, 100.0, 50.0}, 0, 0);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E96, 1 MHz, 60 dB, 2 kohm")
      << DesignWithOpAmp(Cheb3, Pole6, Series::E96, {1.0, 60.0, 2000.0}, 0, 0);
}

void TestResponseBand::bandCollapsesOntoTheBuiltCurveAtZeroTolerance() {
  QFETCH(DesignReport, r);
  const FilterCurves c = CurvesOf(r);
  const ResponseBand band = BandOf(SampleResponseBand(r, c, 64));
  QCOMPARE(band.oscillating, 0.0);
  for (std::size_t k = 0; k < c.fKHz.size(); ++k) {
    QVERIFY(std::abs(band.magnitudeDb.low[k] - c.built.magnitudeDb[k]) <
            1e-6 * std::abs(c.built.magnitudeDb[k]) + 1e-9);
    QCOMPARE(band.magnitudeDb.low[k], band.magnitudeDb.high[k]);
    QVERIFY(std::abs(band.phaseDeg.high[k] - c.built.phaseDeg[k]) <
            1e-6 * std::abs(c.built.phaseDeg[k]));
    QVERIFY(std::abs(band.delayUs.low[k] - c.built.delayUs[k]) < 1e-6 * c.built.delayUs[k]);
  }
  for (std::size_t k = 0; k < c.tUs.size(); ++k)
    QVERIFY(std::abs(band.step.high[k] - c.built.step[k]) < 1e-6);
}

// The band's builds are the yield's: for a design where only one stage can
// oscillate, the share of builds left out is the yield's share of that
// stage's oscillating builds, exactly.
void TestResponseBand::bandDrawsTheYieldsBuilds() {
  const DesignReport r = Design(Cheb3, Pole6, Series::E96, 0.01, 0.01);
  int canOscillate = 0;
  std::size_t which = 0;
  for (std::size_t s = 0; s < 3; ++s)
    if (r.stages[s].corners.canOscillate) {
      ++canOscillate;
      which = s;
    }
  QCOMPARE(canOscillate, 1);
  const Result<BuildYield> estimated = EstimateYield(r, kBandBuilds);
  QVERIFY(estimated);
  const BuildYield &yield = *estimated;
  QVERIFY(yield.stages[which].oscillating > 0.01);
  const ResponseBand band = BandOf(SampleResponseBand(r, SampleFilterCurves(r)));
  QCOMPARE(band.oscillating, yield.stages[which].oscillating);
  // Another seed, other builds.
  const ResponseBand other = BandOf(SampleResponseBand(r, SampleFilterCurves(r), kBandBuilds, 1));
  QVERIFY(other.oscillating != band.oscillating);
}

void TestResponseBand::noBandWithoutBuilds() {
  const DesignReport r = Design(Butterworth, Pole4);
  const std::string cannot = "Builds at these tolerances cannot be simulated.";
  const FilterCurves c = CurvesOf(r);
  const Result<ResponseBand> none = SampleResponseBand(r, c, 0);
  QVERIFY(!none);
  QCOMPARE(ReasonText(none.reason()), cannot);
  DesignReport unusable = r;
  unusable.choices.capacitorTolerance = std::numeric_limits<double>::quiet_NaN();
  const Result<ResponseBand> nan = SampleResponseBand(unusable, c);
  QVERIFY(!nan);
  QCOMPARE(ReasonText(nan.reason()), cannot);
  // At 99.9 % some builds come within rounding of oscillating; at a corner
  // of 10^-304 kHz their delays in µs would be past the double range.
  const DesignReport low =
      AnalyseDesign(cases::StateOf(1e-304, 1, 1, 1), Cheb3, Pole6, {Series::E96, 0.999, 0.999});
  const FilterCurves cl = CurvesOf(low);
  const Result<ResponseBand> bl = SampleResponseBand(low, cl, 32); // among them one such build
  QVERIFY(!bl);
  QCOMPARE(ReasonText(bl.reason()), cannot);
  QCOMPARE(CheckCurves(cl, bl), std::optional<std::string>());
  // Curves of another design do not fit this one's band.
  QVERIFY(!SampleResponseBand(
      r, SampleFilterCurves(Design(Butterworth, Pole4, Series::E96, 0.01, 0.05, 20))));

  // A stage on the edge of oscillating, with a single build: the seed that
  // makes that build ring leaves nothing for the band.
  // Equal parts and Rf/Rg = 1.998: a damping term of 0.002·R1·C1, Q = 500.
  DesignReport wide = ReportOf({{10, 10, 1, 1, 1.998, 1}}, 10);
  wide.choices = {Series::Exact, 0.01, 0.01};
  const FilterCurves ce = CurvesOf(wide);
  bool sawRinging = false, sawSteady = false;
  for (std::uint64_t seed = 1; seed < 64 && !(sawRinging && sawSteady); ++seed) {
    const Result<ResponseBand> one = SampleResponseBand(wide, ce, 1, seed);
    if (!one) {
      sawRinging = true;
      QCOMPARE(ReasonText(one.reason()),
               std::string("Every build at these tolerances oscillates: none has a steady "
                           "response."));
    } else {
      sawSteady = true;
      QCOMPARE(one->builds, 1);
      QCOMPARE(one->oscillating, 0.0);
      QCOMPARE(one->step.low.size(), std::size_t(kStepPoints));
    }
  }
  QVERIFY(sawRinging && sawSteady);
}

// The band with the op-amp is the percentiles, point by point, of its
// builds: the yield's builds, drawn here from the same stream, each taken
// through its transfer function with the op-amp for the frequency curves
// (the first of them checked on the node equations of the whole cascade)
// and through the node equations in time for the step.
void TestResponseBand::bandWithAnOpAmpIsThePercentilesOfItsBuilds() {
  const DesignReport report = DesignWithOpAmp(Butterworth, Pole6, Series::E96, {3.0, 100.0, 1000.0},
                                              0.01, 0.05, 10, cases::StateOf(10, 1, 4.7, 22));
  const FilterCurves c = CurvesOf(report);
  constexpr int kBuilds = 400;
  const ResponseBand band = BandOf(SampleResponseBand(report, c, kBuilds));
  QCOMPARE(band.oscillating, 0.0);

  const auto nominal = Stages(report, true);
  const auto op = NodalOf(report.choices.opAmp);
  const std::size_t points = c.fKHz.size(), times = c.tUs.size();
  std::vector<std::vector<double>> db(points), phase(points), delay(points), step(times);
  RandomStream random(kYieldSeed);
  const double omegaF = 2 * std::numbers::pi * report.freq * 1e-3;
  for (int b = 0; b < kBuilds; ++b) {
    std::vector<StageParts> build;
    for (const StageParts &p : nominal)
      build.push_back(DrawBuild(p, report.choices.resistorTolerance,
                                report.choices.capacitorTolerance, random));
    const auto t = CascadeTransferWithOpAmp(build, report.choices.opAmp, report.freq);
    QVERIFY(t && t->Stable());
    const auto nodalPhase = b < 20 ? NodalOpAmpPhaseDeg(build, op, c.fKHz) : std::vector<double>();
    for (std::size_t k = 0; k < points; ++k) {
      const CascadePoint at = ResponseOf(*t, c.fKHz[k] / report.freq);
      db[k].push_back(at.db);
      phase[k].push_back(at.phase * 180 / std::numbers::pi);
      delay[k].push_back(at.delay / omegaF);
      if (b < 20) {
        const double n = 20 * std::log10(std::abs(nodal::CascadeAtKHz(build, op, c.fKHz[k])));
        QVERIFY2(std::abs(at.db - n) < 1e-9 && std::abs(phase[k].back() - nodalPhase[k]) < 1e-9,
                 qPrintable(QString("build %1 at %2 kHz").arg(b).arg(c.fKHz[k])));
      }
    }
    const auto y = NodalStep(build, op).Sampled(c.tUs[1], times);
    for (std::size_t k = 0; k < times; ++k)
      step[k].push_back(k == 0 ? 0.0 : y[k]);
  }
  auto nearestRank = [](std::vector<double> v, double share) {
    std::sort(v.begin(), v.end());
    const auto n = static_cast<double>(v.size());
    return v[static_cast<std::size_t>(std::clamp(std::ceil(n * share), 1.0, n)) - 1];
  };
  // The phase's ranks are taken on the angle of 1/H, which rises as the
  // phase falls: its low edge is the 95th percentile of the phase's negative.
  for (auto &column : phase)
    for (double &v : column)
      v = -v;
  const struct {
    const char *name;
    const CurveBand &band;
    const std::vector<std::vector<double>> &own;
    double absolute; // what the band's float leaves of the value, besides 10^-6 of it
    double sign;
  } curves[] = {{"dB", band.magnitudeDb, db, 1e-6, 1},
                {"°", band.phaseDeg, phase, 1e-4, -1},
                {"µs", band.delayUs, delay, 1e-9, 1},
                {"step", band.step, step, 1e-7, 1}};
  for (const auto &curve : curves)
    for (std::size_t k = 0; k < curve.own.size(); ++k)
      for (const auto &[p, edge] : {std::pair{0.05, &curve.band.low}, {0.95, &curve.band.high}}) {
        const double expected = curve.sign * nearestRank(curve.own[k], curve.sign > 0 ? p
                                                                       : p == 0.05    ? 0.95
                                                                                      : 0.05);
        QVERIFY2(std::abs((*edge)[k] - expected) <= 1e-6 * std::abs(expected) + curve.absolute,
                 qPrintable(QString("%1 percentile %2 of point %3: band %4, builds %5")
                                .arg(p * 100)
                                .arg(curve.name)
                                .arg(k)
                                .arg((*edge)[k], 0, 'g', 10)
                                .arg(expected, 0, 'g', 10)));
      }
}

QTEST_GUILESS_MAIN(TestResponseBand)
#include "tst_response_band.moc"
