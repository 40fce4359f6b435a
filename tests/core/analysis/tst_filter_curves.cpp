#include "core/analysis/BuildYield.h"
#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/FilterResponse.h"
#include "core/analysis/Noise.h"
#include "core/numeric/RandomStream.h"
#include "core/text/DesignTips.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using vimo::StageParts;

Q_DECLARE_METATYPE(std::vector<StageParts>)
Q_DECLARE_METATYPE(vimo::DesignReport)

namespace {

using namespace vimo; // the type and order names of the lists
using cases::kTypeNames;

int Poles(int order) {
  return order == Pole2 ? 2 : order == Pole4 ? 4 : 6;
}

// A design as the window has it: 10 kHz with 1, 4.7 and 22 nF.
DesignReport Design(int type, int order, Series series = Series::E96, double rt = 0.01,
                    double ct = 0.05, double freq = 10) {
  return AnalyseDesign(cases::StateOf(freq, 1.0, 4.7, 22.0), type, order, {series, rt, ct});
}

// The same with an op-amp in every stage, at 1 nF unless given.
DesignReport DesignWithOpAmp(int type, int order, Series series, OpAmp op, double rt = 0.01,
                             double ct = 0.05, double freq = 10,
                             DesignState state = cases::StateOf(10, 1, 1, 1)) {
  DesignChoices c;
  c.series = series;
  c.resistorTolerance = rt;
  c.capacitorTolerance = ct;
  c.opAmp = op;
  state.Freq = freq;
  return AnalyseDesign(state, type, order, c);
}

nodal::OpAmpModel NodalOf(const OpAmp &op) {
  return nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
}

// The cascade's phase with the op-amp along an axis, unwrapped by
// following it from the first point, where it is still above −180°.
std::vector<double> NodalOpAmpPhaseDeg(const std::vector<StageParts> &stages,
                                       const nodal::OpAmpModel &op,
                                       const std::vector<double> &fKHz) {
  std::vector<double> phase;
  nodal::cd before = 1;
  double unwrapped = 0;
  for (const double f : fKHz) {
    const nodal::cd h = nodal::CascadeAtKHz(stages, op, f);
    unwrapped += std::arg(h / before);
    before = h;
    phase.push_back(unwrapped * 180 / std::numbers::pi);
  }
  return phase;
}

double NodalOpAmpDelayUs(const std::vector<StageParts> &stages, const nodal::OpAmpModel &op,
                         double fKHz) {
  constexpr double h = 1e-5;
  const double d = std::arg(nodal::CascadeAtKHz(stages, op, fKHz * (1 + h)) /
                            nodal::CascadeAtKHz(stages, op, fKHz * (1 - h)));
  return -d / (2 * std::numbers::pi * fKHz * 1e-3 * 2 * h);
}

// A report around stages given part by part, exact and standard alike, as
// the analysis would write it for them.
DesignReport ReportOf(const std::vector<StageParts> &stages, double freq) {
  DesignReport r;
  r.freq = freq;
  r.choices = {Series::Exact, 0.01, 0.05};
  for (std::size_t i = 0; i < stages.size(); ++i) {
    r.stages[i].status = StageStatus::Sized;
    r.stages[i].exact = r.stages[i].standard = stages[i];
  }
  r.ideal = r.standard = AnalyseFilter(stages, freq);
  return r;
}

std::vector<StageParts> Stages(const DesignReport &r, bool standard) {
  const Cascade c = CascadeOf(r, standard);
  return {c.stages().begin(), c.stages().end()};
}

// An equal-capacitor stage of gain 2 with Q = √(R1/R2) at f0 (kHz), 1 nF.
StageParts StageWithQ(double f0KHz, double q) {
  const double root = 1e3 / (2 * std::numbers::pi * f0KHz * 1.0); // √(R1·R2), kΩ
  return EqualCapacitorStage(root * q, root / q, 1.0, 10.0);
}

// ------------------------------------------------------------ node equations

// Each stage's phase from its own node equations, in (−180°, 0) for a
// stable stage; their sum is the cascade's phase without wrapping.
double NodalPhaseDeg(const std::vector<StageParts> &stages, double fKHz) {
  double phase = 0;
  for (const auto &s : stages)
    phase += std::arg(nodal::ResponseAtKHz(s, fKHz));
  return phase * 180 / std::numbers::pi;
}

// −dφ/dω by a central difference of the node equations' phase, µs: the
// angle between two nearby responses, so that nothing wraps.
double NodalDelayUs(const std::vector<StageParts> &stages, double fKHz) {
  constexpr double h = 1e-5;
  double dPhase = 0;
  for (const auto &s : stages)
    dPhase += std::arg(nodal::ResponseAtKHz(s, fKHz * (1 + h)) *
                       std::conj(nodal::ResponseAtKHz(s, fKHz * (1 - h))));
  return -dPhase / (2 * std::numbers::pi * fKHz * 1e-3 * 2 * h);
}

// The step of the node equations in time, solved exactly between samples
// by the matrix exponential: no poles, no residues. Each stage's states are
// the voltage across C1 (u = x − out) and across C2 (p); the op-amp holds
// its − input at p, so out = p·(1 + Rf/Rg), and
//   C1·du/dt = (vin − x)/R1 − (x − p)/R2,  C2·dp/dt = (x − p)/R2,
// with x = u + out. The last state is the input step, a constant 1.
class NodalStep {
public:
  explicit NodalStep(const std::vector<StageParts> &stages)
      : n_(2 * stages.size() + 1), a_(n_ * n_, 0.0),
        dcGain_(nodal::CascadeAtKHz(stages, 0).real()) {
    for (std::size_t i = 0; i < stages.size(); ++i) {
      const StageParts &s = stages[i];
      const double k = (s.Rf + s.Rg) / s.Rg; // out = k·p
      const std::size_t u = 2 * i, p = u + 1;
      // vin: the step for the first stage, the previous output after that.
      std::vector<double> vin(n_, 0.0);
      if (i == 0)
        vin[n_ - 1] = 1;
      else
        vin[u - 1] = (stages[i - 1].Rf + stages[i - 1].Rg) / stages[i - 1].Rg;
      // x = u + k·p; x − p = u + (k − 1)·p.
      for (std::size_t c = 0; c < n_; ++c)
        At(u, c) = vin[c] / (s.R1 * s.C1);
      At(u, u) += -1 / (s.R1 * s.C1) - 1 / (s.R2 * s.C1);
      At(u, p) += -k / (s.R1 * s.C1) - (k - 1) / (s.R2 * s.C1);
      At(p, u) = 1 / (s.R2 * s.C2);
      At(p, p) = (k - 1) / (s.R2 * s.C2);
    }
    outState_ = n_ - 2;
    outGain_ = (stages.back().Rf + stages.back().Rg) / stages.back().Rg;
  }

  // With a real op-amp of finite gain-bandwidth and an Ro: each stage's
  // states are u and p as above and the op-amp's own node m,
  //   gamma·dm/dt = p − out·Rg/(Rf + Rg) − alpha·m,
  // and the outputs follow from the states, not from one stage alone:
  // each output node's currents (through Ro from m, into Rf + Rg, through
  // C1, whose current is the x node's through R1 and R2, and into the next
  // stage's R1) sum to zero, one linear system for all of them.
  NodalStep(const std::vector<StageParts> &stages, const nodal::OpAmpModel &op)
      : n_(3 * stages.size() + 1), a_(n_ * n_, 0.0),
        dcGain_(nodal::CascadeAtKHz(stages, op, 0).real()) {
    const std::size_t count = stages.size();
    // The outputs for the states `x`: G·out = b(x).
    auto outputs = [&](const std::vector<double> &x) {
      nodal::DynMatrix g(count, std::vector<nodal::cd>(count, 0));
      std::vector<nodal::cd> b(count, 0);
      for (std::size_t k = 0; k < count; ++k) {
        const StageParts &s = stages[k];
        const std::size_t u = 3 * k, p = u + 1, m = u + 2;
        g[k][k] = 1 / op.roKOhm + 1 / (s.Rf + s.Rg) + 1 / s.R1 + 1 / s.R2;
        b[k] = x[m] / op.roKOhm - x[u] / s.R1 - x[u] / s.R2 + x[p] / s.R2;
        if (k == 0)
          b[k] += x[n_ - 1] / s.R1;
        else
          g[k][k - 1] = -1 / s.R1;
        if (k + 1 < count) {
          const double r1 = stages[k + 1].R1;
          g[k][k] += 1 / r1;
          g[k][k + 1] = -1 / r1;
          b[k] += x[u + 3] / r1;
        }
      }
      std::vector<double> out;
      for (const auto &v : nodal::Solve(g, b).x)
        out.push_back(v.real());
      return out;
    };
    row_.assign(n_, 0.0);
    for (std::size_t j = 0; j < n_; ++j) {
      std::vector<double> e(n_, 0.0);
      e[j] = 1;
      const std::vector<double> out = outputs(e);
      row_[j] = out.back();
      for (std::size_t k = 0; k < count; ++k) {
        const StageParts &s = stages[k];
        const std::size_t u = 3 * k, p = u + 1, m = u + 2;
        const double in = k == 0 ? e[n_ - 1] : out[k - 1];
        const double x = e[u] + out[k];
        At(u, j) = (-(x - in) / s.R1 - (x - e[p]) / s.R2) / s.C1;
        At(p, j) = (x - e[p]) / s.R2 / s.C2;
        At(m, j) = (e[p] - out[k] * s.Rg / (s.Rf + s.Rg) - op.alpha * e[m]) / op.gamma;
      }
    }
  }

  // y at 0, dt, 2·dt, … (count values), over the DC gain; µs.
  std::vector<double> Sampled(double dt, std::size_t count) const {
    const std::vector<double> phi = Exp(dt);
    std::vector<double> x(n_, 0.0), next(n_);
    x[n_ - 1] = 1;
    std::vector<double> y(count);
    for (std::size_t k = 0; k < count; ++k) {
      if (row_.empty()) {
        y[k] = outGain_ * x[outState_] / dcGain_;
      } else {
        double out = 0;
        for (std::size_t j = 0; j < n_; ++j)
          out += row_[j] * x[j];
        y[k] = out / dcGain_;
      }
      for (std::size_t r = 0; r < n_; ++r) {
        double sum = 0;
        for (std::size_t c = 0; c < n_; ++c)
          sum += phi[r * n_ + c] * x[c];
        next[r] = sum;
      }
      x.swap(next);
    }
    return y;
  }

private:
  double &At(std::size_t r, std::size_t c) { return a_[r * n_ + c]; }

  std::vector<double> Multiply(const std::vector<double> &a, const std::vector<double> &b) const {
    std::vector<double> m(n_ * n_, 0.0);
    for (std::size_t r = 0; r < n_; ++r)
      for (std::size_t k = 0; k < n_; ++k)
        for (std::size_t c = 0; c < n_; ++c)
          m[r * n_ + c] += a[r * n_ + k] * b[k * n_ + c];
    return m;
  }

  // e^{A·dt} by scaling and squaring a Taylor series.
  std::vector<double> Exp(double dt) const {
    double norm = 0;
    for (double v : a_)
      norm = std::max(norm, std::abs(v) * dt);
    norm *= static_cast<double>(n_);
    int squarings = 0;
    while (norm > 0.25) {
      norm /= 2;
      ++squarings;
    }
    const double scale = dt / std::ldexp(1.0, squarings);
    std::vector<double> m(n_ * n_), term(n_ * n_, 0.0), sum(n_ * n_, 0.0);
    for (std::size_t i = 0; i < m.size(); ++i)
      m[i] = a_[i] * scale;
    for (std::size_t i = 0; i < n_; ++i)
      term[i * n_ + i] = sum[i * n_ + i] = 1;
    for (int k = 1; k <= 24; ++k) {
      term = Multiply(term, m);
      for (std::size_t i = 0; i < term.size(); ++i) {
        term[i] /= k;
        sum[i] += term[i];
      }
    }
    for (int i = 0; i < squarings; ++i)
      sum = Multiply(sum, sum);
    return sum;
  }

  std::size_t n_;
  std::vector<double> a_;
  double dcGain_;
  std::size_t outState_ = 0;
  double outGain_ = 1;
  std::vector<double> row_; // with a real op-amp: the output as a sum over the states
};

struct StepTruth {
  double overshootPercent;
  double settlingUs;
};

// The overshoot and the 1 % settling time of the node equations' step,
// sampled finely up to `horizonUs`, the crossing between two samples taken
// on the straight line through them.
StepTruth TruthOf(const NodalStep &step, double horizonUs) {
  constexpr std::size_t count = 400001;
  const double dt = horizonUs / (count - 1);
  const std::vector<double> y = step.Sampled(dt, count);
  double highest = 0;
  std::size_t last = 0;
  for (std::size_t k = 0; k < count; ++k) {
    highest = std::max(highest, y[k]);
    if (std::abs(y[k] - 1) > 0.01)
      last = k;
  }
  const double e0 = std::abs(y[last] - 1), e1 = std::abs(y[last + 1] - 1);
  const double crossing = (static_cast<double>(last) + (e0 - 0.01) / (e0 - e1)) * dt;
  return {std::max(0.0, 100 * (highest - 1)), crossing};
}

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

} // namespace

class TestFilterCurves : public QObject {
  Q_OBJECT

private slots:
  void noiseDensityOfTheBuiltDesign();
  void curvesMatchTheNodeEquations_data();
  void curvesMatchTheNodeEquations();
  void axesSpanTheCornerAndTheSettling();
  void stepMatchesTheNodeEquationsAtCoincidentPoles_data();
  void stepMatchesTheNodeEquationsAtCoincidentPoles();
  void noCurvesWithoutAFilter_data();
  void noCurvesWithoutAFilter();
  void bandMatchesOwnMonteCarlo_data();
  void bandMatchesOwnMonteCarlo();
  void bandHoldsTheBuiltCurve_data();
  void bandHoldsTheBuiltCurve();
  void bandCollapsesOntoTheBuiltCurveAtZeroTolerance_data();
  void bandCollapsesOntoTheBuiltCurveAtZeroTolerance();
  void bandDrawsTheYieldsBuilds();
  void noBandWithoutBuilds();
  void builtCurvesWithAnOpAmpMatchTheNodeEquations_data();
  void builtCurvesWithAnOpAmpMatchTheNodeEquations();
  void noCurvesWhereTheOpAmpMakesAStageOscillate();
  void bandWithAnOpAmpIsThePercentilesOfItsBuilds();
};

// The noise density on the curves' axis is OutputNoiseAt of the standard
// stages as the cases build them, with the choices' op-amp, the total and
// each stage's part; the band's check holds.
void TestFilterCurves::noiseDensityOfTheBuiltDesign() {
  DesignChoices c;
  c.opAmp = {10.0, 100.0, 50.0};
  c.opAmp.voltageNoiseNv = 10.0;
  c.opAmp.currentNoisePa = 1.0;
  const DesignState state = cases::StateOf(10, 1.0, 4.7, 22.0);
  const DesignReport r = AnalyseDesign(state, Cheb3, Pole6, c);
  const FilterCurves curves = SampleFilterCurves(r);
  QVERIFY(curves.computed);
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
  ResponseBand none;
  none.whyNot = "not sampled";
  QCOMPARE(CheckCurves(curves, none), std::nullopt);
  // A stage's part made to disagree with the total is caught.
  FilterCurves broken = curves;
  broken.stageNoiseNv[1][100] *= 1.5;
  QVERIFY(CheckCurves(broken, none));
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
  const FilterCurves c = SampleFilterCurves(report);
  QVERIFY2(c.computed, c.whyNot.c_str());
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
    const FilterCurves c = SampleFilterCurves(r);
    QVERIFY(c.computed);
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

void TestFilterCurves::stepMatchesTheNodeEquationsAtCoincidentPoles_data() {
  QTest::addColumn<std::vector<StageParts>>("stages");
  QTest::addColumn<double>("tolerance"); // of the step's height
  // Q = 0.5 is a double real pole; just above it a pair with a tiny
  // imaginary part, just below two real poles close together. The splits
  // run through the distance below which the pair is merged.
  for (const double dq : {0.0, 1e-13, -1e-13, 1e-11, -1e-11, 1e-9, -1e-9, 1e-7, 1e-5, -1e-3})
    QTest::addRow("one stage, Q = 0.5 + %g", dq) << std::vector{StageWithQ(10, 0.5 + dq)} << 1e-9;
  // The same pair of poles in two stages, and nearly the same.
  for (const double df : {0.0, 1e-12, 1e-9, 1e-6, 1e-3})
    QTest::addRow("two stages of Q 2, f0 apart by %g", df)
        << std::vector{StageWithQ(10, 2), StageWithQ(10 * (1 + df), 2)} << 1e-9;
  QTest::newRow("a real pole of one stage on a real pole of another")
      << std::vector{StageWithQ(10, 0.4), StageWithQ(10 * 0.5 / 0.4 * (1 + 1e-10), 0.4)} << 1e-9;
  QTest::newRow("three stages of Q 0.5: a six-fold real pole")
      << std::vector{StageWithQ(10, 0.5), StageWithQ(10, 0.5), StageWithQ(10, 0.5)} << 1e-9;
  // Four poles within 2·10^-4 of each other: merged, at the cost the
  // merging distance for four allows.
  QTest::newRow("Q 0.5, Q 0.5 nearly, Q 0.7 at the same f0")
      << std::vector{StageWithQ(10, 0.5), StageWithQ(10, 0.5 + 1e-8), StageWithQ(10, 0.7)} << 1e-6;
}

// Poles that coincide or nearly do make the residues huge and cancelling;
// the step must come out as the node equations give it all the same.
void TestFilterCurves::stepMatchesTheNodeEquationsAtCoincidentPoles() {
  QFETCH(std::vector<StageParts>, stages);
  QFETCH(double, tolerance);
  const FilterCurves c = SampleFilterCurves(ReportOf(stages, 10));
  QVERIFY2(c.computed, c.whyNot.c_str());
  const auto y = NodalStep(stages).Sampled(c.tUs[1], c.tUs.size());
  double worst = 0;
  for (std::size_t k = 0; k < y.size(); ++k)
    worst = std::max(worst, std::abs(c.built.step[k] - y[k]));
  QVERIFY2(worst < tolerance, qPrintable(QString("off by %1").arg(worst)));
  const StepTruth truth = TruthOf(NodalStep(stages), 4 * *c.built.settlingUs);
  QVERIFY(std::abs(*c.built.overshootPercent - truth.overshootPercent) < 1e-6);
  QVERIFY(std::abs(*c.built.settlingUs / truth.settlingUs - 1) < 1e-6);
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
  const FilterCurves c = SampleFilterCurves(report);
  QVERIFY(!c.computed);
  QCOMPARE(QString::fromStdString(c.whyNot), why);
  QCOMPARE(c.whyNot, FilterTipLines(report, nullptr, ".").front());
  QVERIFY(c.fKHz.empty() && c.tUs.empty() && c.built.magnitudeDb.empty() && c.exact.step.empty());
  QVERIFY(!c.built.overshootPercent && !c.built.settlingUs);
  const ResponseBand band = SampleResponseBand(report, c);
  QVERIFY(!band.computed);
  QCOMPARE(band.whyNot, c.whyNot);
  QCOMPARE(CheckCurves(c, band), std::optional<std::string>());
}

void TestFilterCurves::bandMatchesOwnMonteCarlo_data() {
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
void TestFilterCurves::bandMatchesOwnMonteCarlo() {
  QFETCH(DesignReport, report);
  const FilterCurves c = SampleFilterCurves(report);
  QVERIFY(c.computed);
  const ResponseBand band = SampleResponseBand(report, c);
  QVERIFY2(band.computed, band.whyNot.c_str());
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

void TestFilterCurves::bandHoldsTheBuiltCurve_data() {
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
void TestFilterCurves::bandHoldsTheBuiltCurve() {
  QFETCH(DesignReport, report);
  const FilterCurves c = SampleFilterCurves(report);
  const ResponseBand band = SampleResponseBand(report, c);
  QVERIFY(band.computed);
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
void TestFilterCurves::bandCollapsesOntoTheBuiltCurveAtZeroTolerance_data() {
  QTest::addColumn<DesignReport>("r");
  QTest::newRow("Chebyshev 2.0 dB 6-Pole E96") << Design(Cheb2, Pole6, Series::E96, 0, 0);
  QTest::newRow("Chebyshev 2.0 dB 6-Pole E96, 3 MHz, 100 dB, 50 ohm")
      << DesignWithOpAmp(Cheb2, Pole6, Series::E96, {3.0, 100.0, 50.0}, 0, 0);
  QTest::newRow("Chebyshev 3.0 dB 6-Pole E96, 1 MHz, 60 dB, 2 kohm")
      << DesignWithOpAmp(Cheb3, Pole6, Series::E96, {1.0, 60.0, 2000.0}, 0, 0);
}

void TestFilterCurves::bandCollapsesOntoTheBuiltCurveAtZeroTolerance() {
  QFETCH(DesignReport, r);
  const FilterCurves c = SampleFilterCurves(r);
  const ResponseBand band = SampleResponseBand(r, c, 64);
  QVERIFY(band.computed);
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
void TestFilterCurves::bandDrawsTheYieldsBuilds() {
  const DesignReport r = Design(Cheb3, Pole6, Series::E96, 0.01, 0.01);
  int canOscillate = 0;
  std::size_t which = 0;
  for (std::size_t s = 0; s < 3; ++s)
    if (r.stages[s].corners.canOscillate) {
      ++canOscillate;
      which = s;
    }
  QCOMPARE(canOscillate, 1);
  const BuildYield yield = EstimateYield(r, kBandBuilds);
  QVERIFY(yield.stages[which].oscillating > 0.01);
  const ResponseBand band = SampleResponseBand(r, SampleFilterCurves(r));
  QVERIFY(band.computed);
  QCOMPARE(band.oscillating, yield.stages[which].oscillating);
  // Another seed, other builds.
  const ResponseBand other = SampleResponseBand(r, SampleFilterCurves(r), kBandBuilds, 1);
  QVERIFY(other.oscillating != band.oscillating);
}

void TestFilterCurves::noBandWithoutBuilds() {
  const DesignReport r = Design(Butterworth, Pole4);
  const FilterCurves c = SampleFilterCurves(r);
  QVERIFY(!SampleResponseBand(r, c, 0).computed);
  DesignReport unusable = r;
  unusable.choices.capacitorTolerance = std::numeric_limits<double>::quiet_NaN();
  const ResponseBand nan = SampleResponseBand(unusable, c);
  QVERIFY(!nan.computed);
  QCOMPARE(nan.whyNot, std::string("Builds at these tolerances cannot be simulated."));
  // At 99.9 % some builds come within rounding of oscillating; at a corner
  // of 10^-304 kHz their delays in µs would be past the double range.
  const DesignReport low =
      AnalyseDesign(cases::StateOf(1e-304, 1, 1, 1), Cheb3, Pole6, {Series::E96, 0.999, 0.999});
  const FilterCurves cl = SampleFilterCurves(low);
  QVERIFY(cl.computed);
  const ResponseBand bl = SampleResponseBand(low, cl, 32); // among them one such build
  QVERIFY(!bl.computed);
  QCOMPARE(bl.whyNot, std::string("Builds at these tolerances cannot be simulated."));
  QCOMPARE(CheckCurves(cl, bl), std::optional<std::string>());
  // Curves of another design do not fit this one's band.
  QVERIFY(!SampleResponseBand(
               r, SampleFilterCurves(Design(Butterworth, Pole4, Series::E96, 0.01, 0.05, 20)))
               .computed);

  // A stage on the edge of oscillating, with a single build: the seed that
  // makes that build ring leaves nothing for the band.
  // Equal parts and Rf/Rg = 1.998: a damping term of 0.002·R1·C1, Q = 500.
  DesignReport wide = ReportOf({{10, 10, 1, 1, 1.998, 1}}, 10);
  wide.choices = {Series::Exact, 0.01, 0.01};
  const FilterCurves ce = SampleFilterCurves(wide);
  QVERIFY(ce.computed);
  bool sawRinging = false;
  for (std::uint64_t seed = 1; seed < 64 && !sawRinging; ++seed) {
    const ResponseBand one = SampleResponseBand(wide, ce, 1, seed);
    if (one.oscillating == 1) {
      sawRinging = true;
      QVERIFY(!one.computed);
      QCOMPARE(one.builds, 1);
      QCOMPARE(one.whyNot,
               std::string("Every build at these tolerances oscillates: none has a steady "
                           "response."));
      QVERIFY(one.step.low.empty());
    } else {
      QVERIFY(one.computed);
    }
  }
  QVERIFY(sawRinging);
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
  const FilterCurves c = SampleFilterCurves(report);
  QVERIFY2(c.computed, c.whyNot.c_str());
  QCOMPARE(CheckCurves(c, SampleResponseBand(report, c, 64)), std::optional<std::string>());
  DesignReport ideal = report;
  ideal.choices.opAmp = {};
  const FilterCurves without = SampleFilterCurves(ideal);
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
  const FilterCurves c = SampleFilterCurves(r);
  QVERIFY(!c.computed);
  QCOMPARE(c.whyNot, std::string(kOscillatesWithOpAmpText));
  QCOMPARE(CheckCurves(c, SampleResponseBand(r, c)), std::optional<std::string>());
  r.choices.opAmp = {10.0, 100.0, 300.0};
  QVERIFY(SampleFilterCurves(r).computed);
}

// The band with the op-amp is the percentiles, point by point, of its
// builds: the yield's builds, drawn here from the same stream, each taken
// through its transfer function with the op-amp for the frequency curves
// (the first of them checked on the node equations of the whole cascade)
// and through the node equations in time for the step.
void TestFilterCurves::bandWithAnOpAmpIsThePercentilesOfItsBuilds() {
  const DesignReport report = DesignWithOpAmp(Butterworth, Pole6, Series::E96, {3.0, 100.0, 1000.0},
                                              0.01, 0.05, 10, cases::StateOf(10, 1, 4.7, 22));
  const FilterCurves c = SampleFilterCurves(report);
  QVERIFY(c.computed);
  constexpr int kBuilds = 400;
  const ResponseBand band = SampleResponseBand(report, c, kBuilds);
  QVERIFY2(band.computed, band.whyNot.c_str());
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

QTEST_GUILESS_MAIN(TestFilterCurves)
#include "tst_filter_curves.moc"
