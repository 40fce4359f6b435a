#include "core/analysis/Noise.h"

#include "core/analysis/CascadeTransfer.h"

#include "core/circuit/OpAmpStage.h"
#include "core/number/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <numbers>

namespace vimo {

namespace {

using cd = std::complex<double>;

constexpr double kTwoPi = 2 * std::numbers::pi;

// One stage's node equations at s, with the unit sources of the noise:
// currents ix, ip, in, io into the R1–R2 node x, the + input p, the −
// input n and the output o, a current iu into the stage's input node u
// (the previous stage's output), and a voltage e in series with the +
// input. The stage is driven from an impedance Zs at u (the stages before
// it, their own sources quiet) and loaded by an admittance Y at o (the
// stages after it):
//   u:  u/Zs + (u − x)/R1 = iu
//   x:  (x − u)/R1 + (x − p)/R2 + (x − o)·sC1 = ix
//   p:  (p − x)/R2 + p·sC2 = ip
//   n:  (n − o)/Rf + n/Rg = in
//   op-amp, Ro from its source m to o:  m·B = p + e − n,  B = 1/A(s)
//   o:  (o − m)/Ro + (o − n)/Rf + (o − x)·sC1 + o·Y = io
// n, p and u follow at once: n = β·o + Rp·in (β = Rg/(Rf + Rg) = 1/K,
// Rp = Rf‖Rg), p = tp·x + zp·ip (zp = R2/(1 + sR2C2), tp = zp/R2), and u
// leaves R1 in series with Zs. The o row gives m = o + Ro·(…), so the
// op-amp's row holds with Ro of zero too, and with B of zero (the ideal
// op-amp: p + e = n):
//   Lo·o − Lx·x = e + zp·ip − (Rp − B·Ro·β)·in + B·Ro·io
//   Dx·x − sC1·o = ix + tu·iu + tp·ip
// with Lo = B·(1 + Ro/(Rf + Rg) + Ro·sC1 + Ro·Y) + β, Lx = tp + B·Ro·sC1,
// Dx = 1/(R1 + Zs) + sC2·tp + sC1, tu = Zs/(R1 + Zs). Hence
//   o = [e + zp·ip − (Rp − B·Ro·β)·in + B·Ro·io + (Lx/Dx)·(ix + tu·iu + tp·ip)] / Δ,
//   Δ = Lo − (Lx/Dx)·sC1.
// A resistor's noise is a current e_R/R between its two nodes: out of u
// into x for R1 (which leaves 1/(R1 + Zs) per volt), x to p for R2, o to n
// for Rf, n to ground for Rg.
struct Stage {
  StageParts p;
  double beta = 0; // Rg/(Rf + Rg)
  double rest = 0; // Rf/(Rf + Rg), 1 − β
  double gfg = 0;  // 1/(Rf + Rg)
};

struct AtS {
  cd c1, c2, zp, tp, b;
};

AtS TermsAt(const Stage &st, const OpAmpModel &m, cd s) {
  const StageParts &p = st.p;
  AtS t;
  t.c1 = s * p.C1;
  t.c2 = s * p.C2;
  t.tp = 1.0 / (1.0 + s * (p.R2 * p.C2));
  t.zp = p.R2 * t.tp;
  t.b = m.alpha + s * m.gamma;
  return t;
}

struct Embedded {
  cd lxdx;  // Lx/Dx
  cd g1;    // 1/(R1 + Zs)
  cd delta; // Δ
};

Embedded Embed(const Stage &st, const AtS &t, double ro, cd zs, cd y) {
  Embedded e;
  e.g1 = 1.0 / (st.p.R1 + zs);
  const cd lo = t.b * (1.0 + ro * st.gfg + ro * t.c1 + ro * y) + st.beta;
  const cd lx = t.tp + t.b * ro * t.c1;
  e.lxdx = lx / (e.g1 + t.c2 * t.tp + t.c1);
  e.delta = lo - e.lxdx * t.c1;
  return e;
}

// The admittance of the stage's input (into R1) with the load Y, for the
// stage before it: driven at u, the x row gives (u − x)/R1 = x·W with
// W = sC2·tp + sC1·(Lo − Lx)/Lo, so the input takes (1/R1)·W/(1/R1 + W).
// Lo − Lx = B·(1 + Ro/(Rf + Rg) + Ro·Y) + (1 − tp) − (1 − β), with 1 − tp
// = sC2·zp, written so that nothing cancels at low frequency.
cd InputAdmittance(const Stage &st, const AtS &t, double ro, cd y) {
  const cd lo = t.b * (1.0 + ro * st.gfg + ro * t.c1 + ro * y) + st.beta;
  const cd diff = t.b * (1.0 + ro * st.gfg + ro * y) + t.c2 * t.zp - st.rest;
  const cd w = t.c2 * t.tp + t.c1 * diff / lo;
  const double g1 = 1 / st.p.R1;
  return g1 * w / (g1 + w);
}

using Gains = std::array<cd, kNoiseSourceCount>;

// The output of the stage per unit of each source, from o above.
Gains StageGains(const Stage &st, const AtS &t, double ro, const Embedded &e) {
  const cd br = t.b * ro;
  Gains g;
  g[static_cast<std::size_t>(NoiseSource::R1)] = e.lxdx * e.g1;
  g[static_cast<std::size_t>(NoiseSource::R2)] = t.tp * (t.c2 * e.lxdx - 1.0);
  g[static_cast<std::size_t>(NoiseSource::Rf)] = st.beta + br * st.gfg;
  g[static_cast<std::size_t>(NoiseSource::Rg)] = br * st.gfg - st.rest;
  g[static_cast<std::size_t>(NoiseSource::Voltage)] = 1.0;
  g[static_cast<std::size_t>(NoiseSource::CurrentPlus)] = t.zp + e.lxdx * t.tp;
  g[static_cast<std::size_t>(NoiseSource::CurrentMinus)] = br * st.beta - st.p.Rf * st.beta;
  for (cd &v : g)
    v /= e.delta;
  return g;
}

// The cascade as built for the noise analysis.
class NoiseModel {
public:
  static std::optional<NoiseModel> Of(std::span<const StageParts> stages, const OpAmp &opAmp) {
    const auto model = OpAmpModel::Of(opAmp);
    if (stages.empty() || stages.size() > kNoiseMaxStages || !model)
      return std::nullopt;
    NoiseModel nm;
    nm.op_ = *model;
    for (const StageParts &p : stages) {
      // The same parts and op-amp the response takes.
      if (!TransferWithOpAmp(p, *model))
        return std::nullopt;
      Stage st;
      st.p = p;
      st.beta = p.Rg / (p.Rf + p.Rg);
      st.rest = p.Rf / (p.Rf + p.Rg);
      st.gfg = 1 / (p.Rf + p.Rg);
      nm.stage_[nm.count_++] = st;
    }
    return nm;
  }

  std::size_t count() const { return count_; }
  const OpAmpModel &opAmp() const { return op_; }
  const Stage &stage(std::size_t k) const { return stage_[k]; }

  // |gain| of every source of every stage at ω (rad/µs); false when one is
  // not finite. Each stage's load comes from the stages after it, its
  // source impedance from those before, and what reaches its output is
  // carried on by the stages after it as a signal at their input.
  bool GainsAt(double w, std::array<StageNoiseGains, kNoiseMaxStages> &out) const {
    const cd s(0, w);
    const double ro = op_.ro;
    std::array<AtS, kNoiseMaxStages> t;
    for (std::size_t k = 0; k < count_; ++k)
      t[k] = TermsAt(stage_[k], op_, s);
    std::array<cd, kNoiseMaxStages> load{}, onward{};
    onward[count_ - 1] = 1;
    for (std::size_t k = count_ - 1; k > 0; --k) {
      load[k - 1] = ro > 0 ? InputAdmittance(stage_[k], t[k], ro, load[k]) : cd(0);
      // The stage's response driven at its input: R1's gain with Zs = 0.
      const Embedded e = Embed(stage_[k], t[k], ro, 0, load[k]);
      onward[k - 1] = onward[k] * e.lxdx * e.g1 / e.delta;
    }
    cd zs = 0;
    for (std::size_t k = 0; k < count_; ++k) {
      const Embedded e = Embed(stage_[k], t[k], ro, zs, load[k]);
      const Gains g = StageGains(stage_[k], t[k], ro, e);
      for (std::size_t i = 0; i < kNoiseSourceCount; ++i) {
        out[k][i] = std::abs(g[i] * onward[k]);
        if (!std::isfinite(out[k][i]))
          return false;
      }
      // The output impedance it gives the next stage: o per unit io with
      // no load, B·Ro/Δ; zero for an ideal op-amp or no Ro.
      const cd br = t[k].b * ro;
      zs = br == 0.0 ? cd(0) : br / Embed(stage_[k], t[k], ro, zs, 0).delta;
    }
    return true;
  }

private:
  OpAmpModel op_;
  std::array<Stage, kNoiseMaxStages> stage_{};
  std::size_t count_ = 0;
};

double Angular(double fKHz) {
  return kTwoPi * fKHz * 1e-3;
}

// The squares of the entered noise, nV²/Hz and pA²/Hz.
struct NoiseLevels {
  double en2 = 0;
  double in2 = 0;
};

NoiseLevels LevelsOf(const OpAmp &opAmp) {
  NoiseLevels l;
  if (opAmp.voltageNoiseNv)
    l.en2 = *opAmp.voltageNoiseNv * *opAmp.voltageNoiseNv;
  if (opAmp.currentNoisePa)
    l.in2 = *opAmp.currentNoisePa * *opAmp.currentNoisePa;
  return l;
}

// Each source's power at the output, nV²/Hz, from its gain.
std::array<double, kNoiseSourceCount> SourcePowers(const Stage &st, const StageNoiseGains &g,
                                                   const NoiseLevels &l) {
  auto sq = [](double v) { return v * v; };
  const StageParts &p = st.p;
  return {sq(g[0]) * kThermalNoisePerKOhm * p.R1,
          sq(g[1]) * kThermalNoisePerKOhm * p.R2,
          sq(g[2]) * kThermalNoisePerKOhm * p.Rf,
          sq(g[3]) * kThermalNoisePerKOhm * p.Rg,
          sq(g[4]) * l.en2,
          sq(g[5]) * l.in2,
          sq(g[6]) * l.in2};
}

// ---- Integration ----

// The power density of every part of every stage times f, the integrand
// over ln f: stage k's part in slot k·kNoisePartCount + part, the
// resistors in the order of NoiseSource.
constexpr std::size_t kSlots = kNoiseMaxStages * kNoisePartCount;
using Powers = std::array<double, kSlots>;

class Integrand {
public:
  Integrand(const NoiseModel &m, const NoiseLevels &l) : m_(m), l_(l) {}

  // At u = ln(f / 1 Hz); false when the density is not finite.
  bool At(double u, Powers &out) {
    ++evaluations_;
    const double fHz = std::exp(u);
    std::array<StageNoiseGains, kNoiseMaxStages> g;
    if (!m_.GainsAt(Angular(fHz * 1e-3), g))
      return false;
    out.fill(0);
    for (std::size_t k = 0; k < m_.count(); ++k) {
      const auto p = SourcePowers(m_.stage(k), g[k], l_);
      double *slot = &out[k * kNoisePartCount];
      for (std::size_t i = 0; i < 4; ++i)
        slot[i] = p[i] * fHz;
      slot[static_cast<std::size_t>(NoisePart::Voltage)] = p[4] * fHz;
      slot[static_cast<std::size_t>(NoisePart::Current)] = (p[5] + p[6]) * fHz;
    }
    return true;
  }

  std::size_t slots() const { return m_.count() * kNoisePartCount; }
  int evaluations() const { return evaluations_; }

private:
  const NoiseModel &m_;
  NoiseLevels l_;
  int evaluations_ = 0;
};

double Sum(const Powers &p, std::size_t n) {
  double s = 0;
  for (std::size_t i = 0; i < n; ++i)
    s += p[i];
  return s;
}

// Simpson's rule on [a, b] from the ends and the middle.
Powers Simpson(double a, double b, const Powers &fa, const Powers &fm, const Powers &fb,
               std::size_t n) {
  Powers r{};
  const double h = (b - a) / 6;
  for (std::size_t i = 0; i < n; ++i)
    r[i] = h * (fa[i] + 4 * fm[i] + fb[i]);
  return r;
}

// Adaptive Simpson and its error bound. Over a panel of width h Simpson's
// rule errs by −h⁵·g⁗(ξ)/2880, and over its two halves by 1/16 of that
// where g⁗ is nearly constant across the panel, so the halves' sum S2
// differs from the truth by (S2 − S1)/15 to leading order. A panel is
// accepted when |S2 − S1| ≤ 15·τ_i, its share τ_i of the tolerance (its
// width's share of τ = kNoiseIntegralTolerance times the first estimate of
// the integral), and S2 + (S2 − S1)/15 kept, whose error is of order h⁷,
// far below τ_i; otherwise each half is refined with τ_i/2. The τ_i add up
// to τ, so the integral errs by less than τ, 10⁻⁷ of it, to leading order.
// That order holds once the panels resolve the integrand: it is a rational
// function of f whose narrowest feature is a pole pair's resonance, about
// 1/Q wide in ln f, so every resonance and its half-power points are
// corners of the first panels, no first panel is wider than 1/16 decade,
// and refining may go on to 2^-40 of a panel.
class Simpsons {
public:
  explicit Simpsons(Integrand &g) : g_(g), n_(g.slots()) {}

  struct Panel {
    double a, b;
    Powers fa, fm, fb, whole;
  };

  bool First(double a, double b, Panel &p) {
    p.a = a;
    p.b = b;
    if (!g_.At(a, p.fa) || !g_.At((a + b) / 2, p.fm) || !g_.At(b, p.fb))
      return false;
    p.whole = Simpson(a, b, p.fa, p.fm, p.fb, n_);
    return true;
  }

  bool Refine(const Panel &p, double tol, int depth, Powers &sum) {
    // An integrand that no panel resolves (rounding noise where the
    // tolerance is below it) is given up on, not chased to 2^40 panels.
    if (g_.evaluations() > kBudget)
      return false;
    const double m = (p.a + p.b) / 2;
    Powers flm, frm;
    if (!g_.At((p.a + m) / 2, flm) || !g_.At((m + p.b) / 2, frm))
      return false;
    const Powers left = Simpson(p.a, m, p.fa, flm, p.fm, n_);
    const Powers right = Simpson(m, p.b, p.fm, frm, p.fb, n_);
    double delta = 0;
    for (std::size_t i = 0; i < n_; ++i)
      delta += left[i] + right[i] - p.whole[i];
    if (std::abs(delta) <= 15 * tol || depth >= 40) {
      for (std::size_t i = 0; i < n_; ++i) {
        const double two = left[i] + right[i];
        sum[i] += two + (two - p.whole[i]) / 15;
      }
      return true;
    }
    return Refine({p.a, m, p.fa, flm, p.fm, left}, tol / 2, depth + 1, sum) &&
           Refine({m, p.b, p.fm, frm, p.fb, right}, tol / 2, depth + 1, sum);
  }

private:
  // A hundred times what a 6-pole design takes.
  static constexpr int kBudget = 200000;
  Integrand &g_;
  std::size_t n_;
};

// The integral of every slot over [lo, hi] in ln f, with `corners` (sorted)
// as panel ends where they fall inside.
std::optional<Powers> Integrate(Integrand &g, double lo, double hi,
                                const std::vector<double> &corners) {
  std::vector<double> ends{lo};
  for (const double c : corners)
    if (c > lo && c < hi)
      ends.push_back(c);
  ends.push_back(hi);
  const double widest = std::log(10.0) / 16;
  std::vector<Simpsons::Panel> panels;
  Simpsons simpsons(g);
  double estimate = 0;
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    const double a = ends[i], b = ends[i + 1];
    if (!(b > a))
      continue;
    const int pieces = static_cast<int>(std::ceil((b - a) / widest));
    for (int j = 0; j < pieces; ++j) {
      Simpsons::Panel p;
      const double pa = a + (b - a) * j / pieces;
      const double pb = j + 1 == pieces ? b : a + (b - a) * (j + 1) / pieces;
      if (!simpsons.First(pa, pb, p))
        return std::nullopt;
      estimate += Sum(p.whole, g.slots());
      panels.push_back(p);
    }
  }
  Powers sum{};
  const double tol = kNoiseIntegralTolerance * std::abs(estimate);
  for (const Simpsons::Panel &p : panels)
    if (!simpsons.Refine(p, tol * (p.b - p.a) / (hi - lo), 0, sum))
      return std::nullopt;
  for (double &v : sum)
    v = std::max(v, 0.0);
  return sum;
}

// µV rms from nV²: the band's figures.
NoiseBand BandOf(const Powers &p, std::size_t stages) {
  NoiseBand band;
  double total = 0, largest = -1;
  for (std::size_t k = 0; k < stages; ++k) {
    double stage = 0;
    for (std::size_t i = 0; i < kNoisePartCount; ++i) {
      const double v = p[k * kNoisePartCount + i];
      stage += v;
      if (v > largest) {
        largest = v;
        band.largest = {k, static_cast<NoisePart>(i)};
      }
    }
    band.stageUv.push_back(std::sqrt(stage) * 1e-3);
    total += stage;
  }
  band.totalUv = FiniteFigure(std::sqrt(total) * 1e-3);
  band.largestUv = FiniteFigure(std::sqrt(largest) * 1e-3);
  return band;
}

// The stages' noise model and every source's gain at fKHz, for one
// frequency asked from outside.
struct ModelGains {
  NoiseModel model;
  std::array<StageNoiseGains, kNoiseMaxStages> gains;
};
std::optional<ModelGains> GainsOfStagesAt(std::span<const StageParts> stages, const OpAmp &opAmp,
                                          double fKHz) {
  auto m = NoiseModel::Of(stages, opAmp);
  if (!m || !(std::isfinite(fKHz) && fKHz >= 0))
    return std::nullopt;
  ModelGains at{*m, {}};
  if (!at.model.GainsAt(Angular(fKHz), at.gains))
    return std::nullopt;
  return at;
}

} // namespace

bool OpAmpNoiseUsable(const OpAmp &opAmp) {
  for (const auto &v : {opAmp.voltageNoiseNv, opAmp.currentNoisePa})
    if (v && !(std::isfinite(*v) && *v >= 0 && std::isfinite(*v * *v)))
      return false;
  return true;
}

std::optional<std::vector<StageNoiseGains>> NoiseGainsAt(std::span<const StageParts> stages,
                                                         const OpAmp &opAmp, double fKHz) {
  const auto at = GainsOfStagesAt(stages, opAmp, fKHz);
  if (!at)
    return std::nullopt;
  const auto &[m, g] = *at;
  return std::vector<StageNoiseGains>(g.begin(),
                                      g.begin() + static_cast<std::ptrdiff_t>(m.count()));
}

std::optional<NoiseDensity> OutputNoiseAt(std::span<const StageParts> stages, const OpAmp &opAmp,
                                          double fKHz) {
  if (!OpAmpNoiseUsable(opAmp))
    return std::nullopt;
  const auto at = GainsOfStagesAt(stages, opAmp, fKHz);
  if (!at)
    return std::nullopt;
  const auto &[m, g] = *at;
  const NoiseLevels levels = LevelsOf(opAmp);
  NoiseDensity d;
  double total = 0;
  for (std::size_t k = 0; k < m.count(); ++k) {
    const auto p = SourcePowers(m.stage(k), g[k], levels);
    std::array<double, kNoiseSourceCount> nv{};
    double stage = 0;
    for (std::size_t i = 0; i < kNoiseSourceCount; ++i) {
      nv[i] = std::sqrt(p[i]);
      stage += p[i];
    }
    d.sourceNv.push_back(nv);
    d.stageNv.push_back(std::sqrt(stage));
    total += stage;
  }
  d.totalNv = std::sqrt(total);
  if (!std::isfinite(d.totalNv))
    return std::nullopt;
  return d;
}

Result<NoiseCurves> SampleNoiseCurves(std::span<const StageParts> stages, const OpAmp &opAmp,
                                      std::span<const double> fKHz) {
  constexpr Reason kNoNoise{Reason::Kind::NoiseNotComputed};
  NoiseCurves c;
  if (fKHz.empty())
    return kNoNoise;
  c.stageNv.resize(stages.size());
  for (const double f : fKHz) {
    const auto d = OutputNoiseAt(stages, opAmp, f);
    if (!d)
      return kNoNoise;
    c.totalNv.push_back(d->totalNv);
    double resistors = 0;
    for (std::size_t k = 0; k < d->stageNv.size(); ++k) {
      c.stageNv[k].push_back(d->stageNv[k]);
      for (const NoiseSource r :
           {NoiseSource::R1, NoiseSource::R2, NoiseSource::Rf, NoiseSource::Rg}) {
        const double v = d->sourceNv[k][static_cast<std::size_t>(r)];
        resistors += v * v;
      }
    }
    c.resistorsNv.push_back(std::sqrt(resistors));
  }
  return c;
}

std::string NoiseContributorText(const NoiseContributor &c) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, c.stage + 1);
  const std::string stage = " of stage " + std::string(digits, r.ptr);
  switch (c.part) {
  case NoisePart::R1:
    return "R1" + stage;
  case NoisePart::R2:
    return "R2" + stage;
  case NoisePart::Rf:
    return "Rf" + stage;
  case NoisePart::Rg:
    return "Rg" + stage;
  case NoisePart::Voltage:
    return "op-amp voltage noise" + stage;
  case NoisePart::Current:
    return "op-amp current noise" + stage;
  }
  return {};
}

NoiseFigures AnalyseNoise(std::span<const StageParts> stages, const OpAmp &opAmp, double freqKHz) {
  NoiseFigures f;
  if (!OpAmpNoiseUsable(opAmp) || !(std::isfinite(freqKHz) && freqKHz > 0))
    return f;
  const auto m = NoiseModel::Of(stages, opAmp);
  if (!m)
    return f;
  // The whole cascade, each stage loaded by the next: the load can tip
  // it where no stage alone oscillates.
  const auto loaded = CascadeTransferWithOpAmp(stages, m->opAmp(), freqKHz);
  if (!loaded || !loaded->Stable())
    return f;
  // In ln(f / 1 Hz): the band runs from 0.
  const double top10 = std::log(10 * freqKHz * 1e3), top100 = std::log(100 * freqKHz * 1e3);
  if (!(top10 > 0 && std::isfinite(top100)))
    return f;
  // Every resonance the stages have and its half-power points, taken from
  // each stage alone: the load on it moves them by far less than their width.
  std::vector<double> corners{top10};
  for (const StageParts &p : stages) {
    const auto poles = StagePolesWithOpAmp(p, m->opAmp());
    if (!poles)
      return f;
    for (const cd &z : poles->all()) {
      if (!(z.imag() > 0))
        continue;
      const double w0 = std::abs(z), q = w0 / (-2 * z.real());
      const double u0 = std::log(w0 * 1e6 / kTwoPi);
      for (const double k : {-2.0, -1.0, 0.0, 1.0, 2.0})
        corners.push_back(u0 + k / (2 * q));
    }
  }
  std::sort(corners.begin(), corners.end());

  Integrand g(*m, LevelsOf(opAmp));
  const auto low = Integrate(g, 0, top10, corners);
  const auto high = low ? Integrate(g, top10, top100, corners) : std::nullopt;
  if (!low || !high)
    return f;
  Powers both = *low;
  for (std::size_t i = 0; i < kSlots; ++i)
    both[i] += (*high)[i];
  f.to10F = BandOf(*low, m->count());
  f.to100F = BandOf(both, m->count());
  f.evaluations = g.evaluations();
  f.applicable = f.to10F.totalUv && f.to100F.totalUv;
  return f;
}

} // namespace vimo
