#pragma once

#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterResponse.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/StageCircuit.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

// The designs the curve, step and band suites are built from, and the
// independent truth they are checked on: the node equations of the same
// parts, in frequency and, for the step, in time.
namespace curvecases {

using namespace vimo; // the type and order names of the lists

// A design as the window has it: 10 kHz with 1, 4.7 and 22 nF.
inline DesignReport Design(int type, int order, Series series = Series::E96, double rt = 0.01,
                           double ct = 0.05, double freq = 10) {
  return AnalyseDesign(cases::StateOf(freq, 1.0, 4.7, 22.0), type, order, {series, rt, ct});
}

// The same with an op-amp in every stage, at 1 nF unless given.
inline DesignReport DesignWithOpAmp(int type, int order, Series series, OpAmp op, double rt = 0.01,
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

inline nodal::OpAmpModel NodalOf(const OpAmp &op) {
  return nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
}

// The cascade's phase with the op-amp along an axis, unwrapped by
// following it from the first point, where it is still above −180°.
inline std::vector<double> NodalOpAmpPhaseDeg(const std::vector<StageParts> &stages,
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

inline double NodalOpAmpDelayUs(const std::vector<StageParts> &stages, const nodal::OpAmpModel &op,
                                double fKHz) {
  constexpr double h = 1e-5;
  const double d = std::arg(nodal::CascadeAtKHz(stages, op, fKHz * (1 + h)) /
                            nodal::CascadeAtKHz(stages, op, fKHz * (1 - h)));
  return -d / (2 * std::numbers::pi * fKHz * 1e-3 * 2 * h);
}

// A report around stages given part by part, exact and standard alike, as
// the analysis would write it for them.
inline DesignReport ReportOf(const std::vector<StageParts> &stages, double freq) {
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

inline std::vector<StageParts> Stages(const DesignReport &r, bool standard) {
  const Cascade c = CascadeOf(r, standard);
  return {c.stages().begin(), c.stages().end()};
}

// An equal-capacitor stage of gain 2 with Q = √(R1/R2) at f0 (kHz), 1 nF.
inline StageParts StageWithQ(double f0KHz, double q) {
  const double root = 1e3 / (2 * std::numbers::pi * f0KHz * 1.0); // √(R1·R2), kΩ
  return EqualCapacitorStage(root * q, root / q, 1.0, 10.0);
}

// ------------------------------------------------------------ node equations

// Each stage's phase from its own node equations, in (−180°, 0) for a
// stable stage; their sum is the cascade's phase without wrapping.
inline double NodalPhaseDeg(const std::vector<StageParts> &stages, double fKHz) {
  double phase = 0;
  for (const auto &s : stages)
    phase += std::arg(nodal::ResponseAtKHz(s, fKHz));
  return phase * 180 / std::numbers::pi;
}

// −dφ/dω by a central difference of the node equations' phase, µs: the
// angle between two nearby responses, so that nothing wraps.
inline double NodalDelayUs(const std::vector<StageParts> &stages, double fKHz) {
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
inline StepTruth TruthOf(const NodalStep &step, double horizonUs) {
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

} // namespace curvecases
