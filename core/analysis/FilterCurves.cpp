#include "core/analysis/FilterCurves.h"

#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/Noise.h"
#include "core/analysis/ToleranceCorners.h"
#include "core/numeric/NearestRank.h"
#include "core/numeric/RandomStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vimo {

namespace {

using Complex = std::complex<double>;

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;

// Every stage is written against the corner's angular frequency ωF, as
//   H(s) = gain / (1 + a·s + b·s²),  s in units of ωF,
// and time in units of 1/ωF: the numbers stay near 1 for any F and any
// parts, and only the axes carry the units.
struct Section {
  double gain = 0;
  double a = 0;
  double b = 0;
};
using Sections = std::array<Section, kStageCount>;

// The yield's bounds on a section: beyond them a build's figures would be
// rounding, not circuit.
bool Usable(const Section &s) {
  return std::isfinite(s.gain) && s.gain > 0 && s.a > 0 && s.b > 1e-100 && s.a < 1e100 &&
         s.b < 1e100;
}

// ---------------------------------------------------------------- frequency

// The frequency axis over F: 10^(k/points − decades).
std::array<double, kCurveFrequencyPoints> AxisRatios() {
  std::array<double, kCurveFrequencyPoints> x{};
  for (int k = 0; k < kCurveFrequencyPoints; ++k)
    x[static_cast<std::size_t>(k)] =
        std::pow(10.0, static_cast<double>(k - kCurveDecadesEachSide * kCurvePointsPerDecade) /
                           kCurvePointsPerDecade);
  return x;
}

// One stage at s = j·x: the denominator 1 − b·x² + j·a·x. Its phase is
// −atan2(a·x, 1 − b·x²), in (−π, 0) because a·x > 0, and its group delay
// d/dx of atan2(a·x, 1 − b·x²) = a·(1 + b·x²) / |denominator|², in units
// of 1/ωF.
struct StagePoint {
  double power; // |denominator|²
  double phase; // radians, of the denominator (the stage's phase is its negative)
  double delay;
};
inline StagePoint At(const Section &s, double x) {
  const double bx2 = s.b * x * x, d = 1 - bx2, e = s.a * x;
  const double power = d * d + e * e;
  return {power, std::atan2(e, d), s.a * (1 + bx2) / power};
}

void SampleFrequency(std::span<const Section> sections, double omegaF,
                     const std::array<double, kCurveFrequencyPoints> &x, ResponseSamples &out) {
  out.magnitudeDb.resize(x.size());
  out.phaseDeg.resize(x.size());
  out.delayUs.resize(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    double db = 0, phase = 0, delay = 0;
    // A sum of each stage's dB, as MagnitudeDb takes it: no product to
    // leave the range.
    for (const Section &s : sections) {
      const StagePoint p = At(s, x[k]);
      db += 20 * std::log10(s.gain) - 10 * std::log10(p.power);
      phase += p.phase;
      delay += p.delay;
    }
    out.magnitudeDb[k] = db;
    out.phaseDeg[k] = -phase * kDegreesPerRadian;
    out.delayUs[k] = delay / omegaF;
  }
}

// The cascade with a real op-amp, from its zeros and poles.
void SampleFrequency(const CascadeTransfer &t, double omegaF,
                     const std::array<double, kCurveFrequencyPoints> &x, ResponseSamples &out) {
  out.magnitudeDb.resize(x.size());
  out.phaseDeg.resize(x.size());
  out.delayUs.resize(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    const CascadePoint p = ResponseOf(t, x[k]);
    out.magnitudeDb[k] = p.db;
    out.phaseDeg[k] = p.phase * kDegreesPerRadian;
    out.delayUs[k] = p.delay / omegaF;
  }
}

// --------------------------------------------------------------------- step

// Poles that (nearly) coincide are taken as one repeated pole at their
// mean: kept apart, M poles a relative distance d from each other have
// residues of about 1/d^(M − 1) that cancel down to the step's size, losing
// ε/d^(M − 1) of it to rounding, all of it as d → 0 (a stage of Q = 0.5 has
// a double real pole). The mean keeps the poles' sum, so merging changes
// the denominator only by the square of their spread ((s − c)² − Δ² for a
// pair c ± Δ), an error of about d² in the step. The distance at which the
// two errors meet, d = ε^(1/(M + 1)), is where poles are merged: for the
// pair of a stage near Q = 0.5, the only near-coincidence the builds meet
// with any frequency, both stay near 10^-11 of the step's height. Poles of
// several stages nearly on one spot, which the tables never give, keep
// fewer digits: about 10^-8 for three and 10^-6 for four.
// Two poles a stage, three with a real op-amp's.
constexpr std::size_t kMaxPoles = 3 * kStageCount;
double MergeDistance(int poles) {
  static const auto distances = [] {
    std::array<double, kMaxPoles + 1> d{};
    for (std::size_t m = 0; m < d.size(); ++m)
      d[m] = std::pow(std::numeric_limits<double>::epsilon(), 1.0 / static_cast<double>(m + 1));
    return d;
  }();
  return distances[std::min(static_cast<std::size_t>(poles), kMaxPoles)];
}

// A pole of the cascade, or of a complex pair when `pair` (it stands for c
// and its conjugate, Im c > 0), with its multiplicity.
struct PoleGroup {
  Complex c;
  int m = 1;
  bool pair = false;
};

// The step response over the DC gain,
//   y(τ) = 1 + Σ w·Re[e^{c·τ}·(p0 + p1·τ + … )],
// one term per pole group: w = 2 for a complex pair (the conjugate's term is
// the conjugate), 1 for a real pole. From the partial fractions of
// Y(s) = C·Π (1 − s/z) / (s·Π (s − c)^m), C = Π (−c)^m, so that y(∞) = 1;
// the zeros z are a real op-amp's, through C1 into its output resistance.
struct StepTerms {
  std::array<PoleGroup, kMaxPoles> groups{};
  std::array<std::array<Complex, kMaxPoles>, kMaxPoles> poly{}; // poly[j][l]: coefficient of τ^l
  std::size_t count = 0;

  double At(double tau) const {
    double y = 1;
    for (std::size_t j = 0; j < count; ++j) {
      const PoleGroup &g = groups[j];
      Complex p = 0;
      for (int l = g.m - 1; l >= 0; --l)
        p = p * tau + poly[j][static_cast<std::size_t>(l)];
      const double term = (std::exp(g.c * tau) * p).real();
      y += g.pair ? 2 * term : term;
    }
    return y;
  }

  // An upper bound of |y(τ) − 1|: every term at its full modulus.
  double Envelope(double tau) const {
    double bound = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const PoleGroup &g = groups[j];
      double p = 0;
      for (int l = g.m - 1; l >= 0; --l)
        p = p * tau + std::abs(poly[j][static_cast<std::size_t>(l)]);
      bound += (g.pair ? 2 : 1) * std::exp(g.c.real() * tau) * p;
    }
    return bound;
  }

  // Beyond this every term of the envelope, τ^l·e^{σ·τ}, falls.
  double EnvelopeFallsFrom() const {
    double from = 0;
    for (std::size_t j = 0; j < count; ++j)
      from = std::max(from, (groups[j].m - 1) / -groups[j].c.real());
    return from;
  }
};

// How many poles two groups stand for together: a pair's conjugates stay
// apart unless it joins a real pole.
int Together(const PoleGroup &g, const PoleGroup &h) {
  if (g.pair == h.pair)
    return g.m + h.m;
  return (g.pair ? 2 * g.m : g.m) + (h.pair ? 2 * h.m : h.m);
}

// The distance between two groups over the one at which they merge.
double Closeness(const PoleGroup &g, const PoleGroup &h) {
  return std::abs(g.c - h.c) /
         (MergeDistance(Together(g, h)) * std::max(std::abs(g.c), std::abs(h.c)));
}

// The mean of two groups, weighted by how many poles each stands for. A
// pair met by a real pole lies on the real axis within the threshold, so
// the three poles become one real one.
PoleGroup Merge(const PoleGroup &g, const PoleGroup &h) {
  if (g.pair == h.pair) {
    const int m = g.m + h.m;
    return {(static_cast<double>(g.m) * g.c + static_cast<double>(h.m) * h.c) /
                static_cast<double>(m),
            m, g.pair};
  }
  const int mg = g.pair ? 2 * g.m : g.m, mh = h.pair ? 2 * h.m : h.m;
  return {(mg * g.c.real() + mh * h.c.real()) / (mg + mh), mg + mh, false};
}

std::size_t MergeGroups(std::array<PoleGroup, kMaxPoles> &groups, std::size_t n);

// The poles of 1 + a·s + b·s², each stage's pair or two real poles, with
// the near-coincident ones merged.
std::size_t GroupPoles(std::span<const Section> sections,
                       std::array<PoleGroup, kMaxPoles> &groups) {
  std::size_t n = 0;
  for (const Section &s : sections) {
    const double disc = s.a * s.a - 4 * s.b;
    if (disc < 0) {
      groups[n++] = {Complex(-s.a / (2 * s.b), std::sqrt(-disc) / (2 * s.b)), 1, true};
    } else {
      // The larger root without cancellation, the other from their product
      // 1/b.
      const double far = -(s.a + std::sqrt(disc)) / (2 * s.b);
      groups[n++] = {far, 1, false};
      groups[n++] = {1 / (s.b * far), 1, false};
    }
  }
  return MergeGroups(groups, n);
}

// The closest two groups merged, as long as any two are within their
// merging distance; the count of groups left.
std::size_t MergeGroups(std::array<PoleGroup, kMaxPoles> &groups, std::size_t n) {
  // The closest two (a pair and its own conjugate among them) first,
  // until none are within their merging distance.
  for (;;) {
    double closest = 1;
    std::size_t gi = n, gj = n;
    for (std::size_t i = 0; i < n; ++i) {
      const PoleGroup &g = groups[i];
      if (g.pair) {
        const double self = 2 * g.c.imag() / (MergeDistance(2 * g.m) * std::abs(g.c));
        if (self <= closest) {
          closest = self;
          gi = gj = i;
        }
      }
      for (std::size_t j = i + 1; j < n; ++j)
        if (const double c = Closeness(g, groups[j]); c <= closest) {
          closest = c;
          gi = i;
          gj = j;
        }
    }
    if (gi == n)
      break;
    if (gi == gj) {
      // A pair whose two poles have come together: a double real pole at
      // their mean, which is exactly the real part.
      groups[gi] = {groups[gi].c.real(), 2 * groups[gi].m, false};
    } else {
      groups[gi] = Merge(groups[gi], groups[gj]);
      groups[gj] = groups[--n];
    }
  }
  return n;
}

// Truncated power series in h, up to h^(kMaxPoles − 1).
using Series = std::array<Complex, kMaxPoles>;

// z^m by multiplication: std::pow of a complex goes through its logarithm.
Complex Power(Complex z, int m) {
  Complex p = 1;
  for (int i = 0; i < m; ++i)
    p *= z;
  return p;
}

// series ·= (d + h)^(−m), from (1 + h/d)^(−m) = Σ (−1)^k·C(m + k − 1, k)·(h/d)^k.
void DivideByPower(Series &series, int order, Complex d, int m) {
  Series factor{};
  Complex term = 1.0 / Power(d, m);
  double binomial = 1; // C(m + k − 1, k)
  for (int k = 0; k < order; ++k) {
    factor[static_cast<std::size_t>(k)] = term * binomial;
    term *= -1.0 / d;
    binomial = binomial * (m + k) / (k + 1);
  }
  Series product{};
  for (int i = 0; i < order; ++i)
    for (int k = 0; i + k < order; ++k)
      product[static_cast<std::size_t>(i + k)] +=
          series[static_cast<std::size_t>(i)] * factor[static_cast<std::size_t>(k)];
  series = product;
}

// series ·= (d + e·h).
void MultiplyByLinear(Series &series, int order, Complex d, Complex e) {
  for (int k = order - 1; k >= 0; --k) {
    const auto i = static_cast<std::size_t>(k);
    series[i] = series[i] * d + (k > 0 ? series[i - 1] * e : Complex(0));
  }
}

// The partial fractions of the step for the grouped poles in t and the
// zeros (none for the ideal op-amp).
void FillStepTerms(StepTerms &t, std::span<const Complex> zeros);

StepTerms StepTermsOf(std::span<const Section> sections) {
  StepTerms t;
  t.count = GroupPoles(sections, t.groups);
  FillStepTerms(t, {});
  return t;
}

// From a cascade with a real op-amp: its poles (each pair by its root above
// the axis) and zeros, in units of ωF.
StepTerms StepTermsOf(const CascadeTransfer &transfer) {
  StepTerms t;
  std::size_t n = 0;
  for (const Complex &p : transfer.poles.all())
    if (p.imag() >= 0 && n < kMaxPoles)
      t.groups[n++] = {p, 1, p.imag() > 0};
  t.count = MergeGroups(t.groups, n);
  FillStepTerms(t, transfer.zeros.all());
  return t;
}

void FillStepTerms(StepTerms &t, std::span<const Complex> zeros) {
  // Every pole with its multiplicity, conjugates written out, and the group
  // each comes from (none for a conjugate).
  struct Pole {
    Complex c;
    int m;
    std::size_t group;
  };
  constexpr std::size_t kConjugate = kMaxPoles;
  std::array<Pole, 2 * kMaxPoles> all{};
  std::size_t poles = 0;
  for (std::size_t j = 0; j < t.count; ++j) {
    all[poles++] = {t.groups[j].c, t.groups[j].m, j};
    if (t.groups[j].pair)
      all[poles++] = {std::conj(t.groups[j].c), t.groups[j].m, kConjugate};
  }
  Complex scale = 1;
  for (std::size_t i = 0; i < poles; ++i)
    scale *= Power(-all[i].c, all[i].m);

  for (std::size_t j = 0; j < t.count; ++j) {
    // The Taylor series of (s − c)^m·Y(s) = C / (s·Π_{other} (s − c')^m')
    // about s = c gives the coefficients of the pole's principal part:
    // g_k / (s − c)^(m − k) is g_k·τ^(m − 1 − k)/(m − 1 − k)!·e^{c·τ}.
    const PoleGroup &g = t.groups[j];
    Series series{};
    series[0] = scale.real(); // C is real: the poles come in conjugates
    DivideByPower(series, g.m, g.c, 1);
    for (std::size_t i = 0; i < poles; ++i)
      if (all[i].group != j)
        DivideByPower(series, g.m, g.c - all[i].c, all[i].m);
    // Each zero's factor (s − z)/(−z) about s = c.
    for (const Complex &z : zeros)
      MultiplyByLinear(series, g.m, (g.c - z) / -z, -1.0 / z);
    double factorial = 1;
    for (int l = 0; l < g.m; ++l) {
      if (l > 0)
        factorial *= l;
      t.poly[j][static_cast<std::size_t>(l)] =
          series[static_cast<std::size_t>(g.m - 1 - l)] / factorial;
    }
  }
}

// The first τ from which the envelope stays at or below `level`.
double EnvelopeBelow(const StepTerms &t, double level) {
  double slowest = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < t.count; ++j)
    slowest = std::min(slowest, -t.groups[j].c.real());
  double lo = t.EnvelopeFallsFrom(), hi = std::max(lo, 1 / slowest);
  if (t.Envelope(lo) <= level)
    return lo;
  for (int i = 0; i < 2000 && t.Envelope(hi) > level; ++i) {
    lo = hi;
    hi *= 2;
  }
  for (int i = 0; i < 200; ++i) {
    const double mid = lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi))
      break;
    (t.Envelope(mid) > level ? lo : hi) = mid;
  }
  return hi;
}

// The largest value of f over [lo, hi], by golden section: f is taken to
// have a single peak there (the interval spans two steps of a scan fine
// enough to resolve every ringing).
template <class F> std::pair<double, double> Peak(F f, double lo, double hi) {
  constexpr double g = 0.6180339887498949;
  double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
  double fc = f(c), fd = f(d);
  for (int i = 0; i < 80; ++i) {
    if (fc > fd) {
      hi = d;
      d = c;
      fd = fc;
      c = hi - g * (hi - lo);
      fc = f(c);
    } else {
      lo = c;
      c = d;
      fc = fd;
      d = lo + g * (hi - lo);
      fd = f(d);
    }
  }
  return fc > fd ? std::pair{c, fc} : std::pair{d, fd};
}

struct StepFigures {
  double overshoot = 0; // of 1
  double settling = 0;  // τ
};

// The overshoot and the 1 % settling time, from a scan at 32 samples to the
// shortest ringing period (or time constant) up to where the envelope says
// the step is within 10^-7 of 1, with every peak the scan sees refined.
//
// With `pacedBySize`, a term too small to matter sets no pace for the scan
// (the refined peaks and crossings still take it): one that never moves
// the step by 10^-9 of its height, or a real pole's, which only falls, of
// less than a thousandth of the settling band, which cannot make a peak
// nor a crossing of its own. A real op-amp's own poles are such: hundreds
// of times faster than the filter's, gone before the step has risen.
std::optional<StepFigures> FiguresOf(const StepTerms &t, bool pacedBySize = false) {
  double fastest = 0;
  for (std::size_t j = 0; j < t.count; ++j) {
    const PoleGroup &g = t.groups[j];
    if (pacedBySize) {
      // The term's largest size: |p_l|·τ^l·e^{σ·τ} is largest at τ = l/−σ.
      double largest = 0;
      for (int l = 0; l < g.m; ++l) {
        const double at = l / -g.c.real();
        largest += std::abs(t.poly[j][static_cast<std::size_t>(l)]) * std::pow(at, l) *
                   std::exp(g.c.real() * at);
      }
      largest *= g.pair ? 2 : 1;
      if (largest <= 1e-9 || (!g.pair && largest <= 1e-3 * kSettlingBand))
        continue;
    }
    fastest = std::max(fastest, std::abs(g.c));
  }
  const double end = EnvelopeBelow(t, 1e-7);
  if (!(std::isfinite(end) && end > 0 && fastest > 0 && std::isfinite(fastest)))
    return std::nullopt;
  constexpr double kMaxSamples = 1 << 20;
  const double h = std::max(2 * std::numbers::pi / fastest / 32, end / kMaxSamples);
  const auto n = static_cast<std::size_t>(std::ceil(end / h)) + 2;

  auto time = [h](std::size_t k) { return static_cast<double>(k) * h; };
  std::vector<double> y(n);
  for (std::size_t k = 0; k < n; ++k)
    y[k] = t.At(time(k));

  auto excursion = [&t](double tau) { return std::abs(t.At(tau) - 1); };
  StepFigures fig;
  double highest = y[0];
  for (std::size_t k = 1; k + 1 < n; ++k)
    if (y[k] > 1 && y[k] >= y[k - 1] && y[k] >= y[k + 1])
      highest = std::max(
          highest, Peak([&t](double tau) { return t.At(tau); }, time(k - 1), time(k + 1)).second);
  fig.overshoot = std::max(0.0, highest - 1);

  // The last sample outside the band, or a peak between samples that pokes
  // out of it after that; the crossing follows within one step.
  std::size_t last = 0;
  for (std::size_t k = n; k-- > 0;)
    if (std::abs(y[k] - 1) > kSettlingBand) {
      last = k;
      break;
    }
  double lo = time(last);
  for (std::size_t k = n - 2; k > last; --k) {
    const double e = std::abs(y[k] - 1);
    if (e > 0.9 * kSettlingBand && e >= std::abs(y[k - 1] - 1) && e >= std::abs(y[k + 1] - 1)) {
      const auto [at, value] = Peak(excursion, time(k - 1), time(k + 1));
      if (value > kSettlingBand) {
        lo = at;
        break;
      }
    }
  }
  double hi = lo + h;
  while (excursion(hi) > kSettlingBand && hi < end) // a peak refined past its sample
    hi += h;
  for (int i = 0; i < 200; ++i) {
    const double mid = lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi))
      break;
    (excursion(mid) > kSettlingBand ? lo : hi) = mid;
  }
  fig.settling = hi;
  return fig;
}

// ------------------------------------------------------------------ designs

// The sections of a cascade against ωF; empty when a stage would oscillate
// or a section is out of range.
std::optional<std::size_t> SectionsOf(std::span<const StageParts> stages, double freqKHz,
                                      Sections &out) {
  if (stages.empty() || stages.size() > out.size())
    return std::nullopt;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (!DampingPositive(stages[i]))
      return std::nullopt;
    const NormalisedSection s = SectionAt(stages[i], freqKHz);
    out[i] = {s.gain, s.a, s.b};
    if (!Usable(out[i]))
      return std::nullopt;
  }
  return stages.size();
}

// The tooltip's own sentence for a design without a filter, so that the
// window and the tooltip give the same reason; parts whose response the
// curves cannot compute have the sentence of a response not computed.
std::string NoFilterSentence(const DesignReport &report) {
  return NoFilterReason(report).value_or(std::string(kNoResponseText));
}

bool AllFinite(const std::vector<double> &values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

FilterCurves Failed(std::string why) {
  FilterCurves c;
  c.whyNot = std::move(why);
  return c;
}

// The output noise density of the design as built on the frequency axis,
// where its integrated noise is worked out too; nothing where a point has
// none, so that every curve drawn is whole.
void SampleNoise(std::span<const StageParts> stages, const DesignReport &report, FilterCurves &c) {
  if (!DesignNoise(report).applicable)
    return;
  std::vector<double> total(c.fKHz.size());
  std::vector<std::vector<double>> parts(stages.size(), std::vector<double>(c.fKHz.size()));
  for (std::size_t k = 0; k < c.fKHz.size(); ++k) {
    const auto d = OutputNoiseAt(stages, report.choices.opAmp, c.fKHz[k]);
    if (!d || d->stageNv.size() != stages.size() || !AllFinite(d->stageNv))
      return;
    total[k] = d->totalNv;
    for (std::size_t s = 0; s < stages.size(); ++s)
      parts[s][k] = d->stageNv[s];
  }
  c.noiseNv = std::move(total);
  c.stageNoiseNv = std::move(parts);
}

} // namespace

FilterCurves SampleFilterCurves(const DesignReport &report) {
  const Cascade exact = CascadeOf(report, false), built = CascadeOf(report, true);
  const OpAmp &opAmp = report.choices.opAmp;
  const bool withOpAmp = !opAmp.ideal();
  Sections exactSections, builtSections;
  const double freq = report.freq;
  const double omegaF = 2 * std::numbers::pi * freq * 1e-3; // rad/µs
  const auto nExact = SectionsOf(exact.stages(), freq, exactSections);
  // With a real op-amp the built cascade is its transfer function as a
  // whole; a stage the ideal op-amp would leave without damping may be
  // stable with it, and the other way round.
  const auto nBuilt =
      withOpAmp ? std::optional<std::size_t>(0) : SectionsOf(built.stages(), freq, builtSections);
  if (!nExact || !nBuilt || !(withOpAmp ? built.count > 0 : report.standard.applicable) ||
      !std::isnormal(omegaF) || omegaF < 0)
    return Failed(NoFilterSentence(report));
  std::optional<CascadeTransfer> transfer;
  if (withOpAmp) {
    transfer = CascadeTransferWithOpAmp(built.stages(), opAmp, freq);
    if (!transfer)
      return Failed(std::string(kNoResponseText));
    if (!transfer->Stable())
      return Failed(std::string(kOscillatesWithOpAmpText));
  }
  const std::span<const Section> exactSpan(exactSections.data(), *nExact),
      builtSpan(builtSections.data(), *nBuilt);

  const StepTerms exactStep = StepTermsOf(exactSpan),
                  builtStep = transfer ? StepTermsOf(*transfer) : StepTermsOf(builtSpan);
  const auto exactFigures = FiguresOf(exactStep),
             builtFigures = FiguresOf(builtStep, transfer.has_value());
  if (!exactFigures || !builtFigures)
    return Failed(NoFilterSentence(report));

  FilterCurves c;
  c.freqKHz = freq;
  const auto x = AxisRatios();
  c.fKHz.resize(x.size());
  for (std::size_t k = 0; k < x.size(); ++k)
    c.fKHz[k] = freq * x[k];
  const double span = kStepSpan * std::max(exactFigures->settling, builtFigures->settling);
  std::vector<double> tau(kStepPoints);
  c.tUs.resize(kStepPoints);
  for (std::size_t k = 0; k < tau.size(); ++k) {
    tau[k] = span * static_cast<double>(k) / (kStepPoints - 1);
    c.tUs[k] = tau[k] / omegaF;
  }
  // Near the ends of the double range an axis or a delay in µs may not fit.
  if (!std::isnormal(c.fKHz.front()) || !std::isfinite(c.fKHz.back()) ||
      !std::isfinite(c.tUs.back()) || !std::isnormal(c.tUs[1]))
    return Failed(std::string(kNoResponseText));

  c.opAmp = opAmp;
  const struct {
    std::span<const Section> sections;
    const CascadeTransfer *transfer; // with a real op-amp, in place of the sections
    const StepTerms &step;
    const StepFigures &figures;
    ResponseSamples &out;
  } designs[] = {{exactSpan, nullptr, exactStep, *exactFigures, c.exact},
                 {builtSpan, transfer ? &*transfer : nullptr, builtStep, *builtFigures, c.built}};
  for (const auto &d : designs) {
    if (d.transfer)
      SampleFrequency(*d.transfer, omegaF, x, d.out);
    else
      SampleFrequency(d.sections, omegaF, x, d.out);
    // The step starts at 0, not at the rounding left of the residues' sum,
    // −1. (With a real op-amp's zeros it jumps at once by the little the
    // signal through C1 and Ro brings, a share of about (Ro/R1)^n.)
    d.out.step.resize(tau.size());
    d.out.step[0] = 0;
    for (std::size_t k = 1; k < tau.size(); ++k)
      d.out.step[k] = d.step.At(tau[k]);
    d.out.overshootPercent = FiniteFigure(100 * d.figures.overshoot);
    d.out.settlingUs = PositiveFigure(d.figures.settling / omegaF);
    if (!AllFinite(d.out.magnitudeDb) || !AllFinite(d.out.phaseDeg) || !AllFinite(d.out.delayUs) ||
        !AllFinite(d.out.step) || !d.out.settlingUs)
      return Failed(std::string(kNoResponseText));
  }
  SampleNoise(built.stages(), report, c);
  c.computed = true;
  return c;
}

namespace {

// A build's phase is kept, until its percentiles are taken, as a
// pseudo-angle: within each quarter turn the share y/(x + y) of the vector
// (x, y) turned into the first quadrant, plus 1 for each quarter before
// it, so 4 a turn. It rises with the angle, strictly, so the builds'
// percentiles of the one are the pseudo-angles of their percentiles of the
// other (nearest rank picks a build, whatever the scale), and it needs one
// division where the angle needs an arctangent. Only the percentiles are
// turned back into angles. Quarter and eighth turns fall on whole and half
// pseudo-angles.
double PseudoAngle(double x, double y) { // [0, 4)
  if (y >= 0) {
    if (x > 0)
      return y / (x + y);
    return 1 + -x / (-x + y);
  }
  if (x < 0)
    return 2 + -y / (-x - y);
  return 3 + x / (x - y);
}

double AngleOf(double pseudo) {
  const double quarters = std::floor(pseudo);
  const double share = pseudo - quarters;
  return quarters * (std::numbers::pi / 2) + std::atan2(share, 1 - share);
}

// One build at s = j·x, the whole cascade at once: its stages' denominators
// multiplied, the product's |·|² the loss, its angle the phase. Each
// stage's angle lies in (0, π), in the upper half of that range where
// 1 − b·x² < 0: with q such stages the sum lies within (q·π/2, (q + n)·π/2),
// narrower than a turn for up to three stages, which fixes the turn the
// product's angle is on. An eighth of a turn of slack either side keeps
// rounding at the quadrant edges from picking the wrong one.
static_assert(kStageCount <= 3, "the quadrant count fixes the phase's turn only up to 3 stages");
struct BuildPoint {
  double power;
  double pseudoPhase; // of the cascade's denominator, unwrapped: 4 a turn
  double delay;
};
inline BuildPoint CascadeAt(std::span<const Section> sections, double x) {
  double re = 1, im = 0, delay = 0;
  int upper = 0;
  for (const Section &s : sections) {
    const double bx2 = s.b * x * x, d = 1 - bx2, e = s.a * x;
    const double r = re * d - im * e;
    im = re * e + im * d;
    re = r;
    delay += s.a * (1 + bx2) / (d * d + e * e);
    upper += d < 0;
  }
  const double from = upper - 0.5;
  double phase = PseudoAngle(re, im);
  while (phase < from) // at most twice: from is below 2.5
    phase += 4;
  return {re * re + im * im, phase, delay};
}

// One build with a real op-amp at s = j·x, from the zeros and poles of its
// whole transfer function: each pair of roots and each real root a factor
// of 1/H, multiplied together. The product's angle is the phase's but for
// whole turns; each factor's quadrant is known from the signs of its
// parts, so over three factors the product turns by an amount known to
// within three quarter turns, and its pseudo-angle after every three fixes
// the turn it is on. (The signs of 1/H's factors: a pole's as it is, a
// zero's conjugate, whose size is then taken out of the power.)
class OpAmpFactors {
public:
  void Take(const CascadeTransfer &t) {
    count_ = 0;
    add(t.poles, false);
    add(t.zeros, true);
  }

  // Every point of the axis, factor by factor: each point takes the steps
  // a point by itself would, in the same order, but the points' steps are
  // independent of one another and interleave. A point whose product left
  // the double range is no number here, and is left out with the others
  // that are none.
  void AtAll(const std::array<double, kCurveFrequencyPoints> &x,
             std::array<BuildPoint, kCurveFrequencyPoints> &out) {
    Axis &a = axis_;
    a.re.fill(1);
    a.im.fill(0);
    a.zeros.fill(1);
    a.delay.fill(0);
    a.pseudo.fill(0);
    a.quarters.fill(0);
    int pending = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const Factor &f = factors_[i];
      if (f.pair)
        f.zero ? Apply<true, true>(f, x) : Apply<true, false>(f, x);
      else
        f.zero ? Apply<false, true>(f, x) : Apply<false, false>(f, x);
      if (++pending == 3) {
        Settle(pending);
        pending = 0;
      }
    }
    if (pending > 0)
      Settle(pending);
    for (std::size_t k = 0; k < kCurveFrequencyPoints; ++k)
      out[k] = {(a.re[k] * a.re[k] + a.im[k] * a.im[k]) / (a.zeros[k] * a.zeros[k]), a.pseudo[k],
                a.delay[k]};
  }

private:
  // For a pair of roots r, r̄ (σ ± jν): the factor (1 − x²/|r|²) − j·2σx/|r|²
  // and its delay −2σ·(|r|² + x²)/(|r|⁴·|factor|²); for a real root r:
  // 1 − j·x/r and −(1/r)/|factor|². A zero's delay has the other sign.
  struct Factor {
    double inverse = 0; // 1/|r|²
    double slope = 0;   // of the imaginary part in x
    double delay = 0;
    double size = 0; // |r|²
    bool pair = false;
    bool zero = false;
  };

  void add(const RootList &roots, bool zero) {
    const double sign = zero ? -1 : 1;
    for (const Complex &r : roots.all()) {
      if (r.imag() < 0 || count_ == factors_.size())
        continue;
      Factor f;
      f.zero = zero;
      if (r.imag() > 0) {
        const double m2 = std::norm(r);
        f.pair = true;
        f.inverse = 1 / m2;
        f.slope = -2 * r.real() / m2;
        f.delay = sign * -2 * r.real() / (m2 * m2);
        f.size = m2;
      } else {
        f.slope = -1 / r.real();
        f.delay = sign * f.slope;
      }
      factors_[count_++] = f;
    }
  }

  template <bool Pair, bool Zero>
  void Apply(const Factor &f, const std::array<double, kCurveFrequencyPoints> &x) {
    Axis &a = axis_;
    for (std::size_t k = 0; k < kCurveFrequencyPoints; ++k) {
      const double xk = x[k];
      const double fr = Pair ? 1 - xk * xk * f.inverse : 1.0;
      double fi = f.slope * xk;
      const double power = fr * fr + fi * fi;
      a.delay[k] += Pair ? f.delay * (f.size + xk * xk) / power : f.delay / power;
      if (Zero) {
        fi = -fi;
        a.zeros[k] *= power;
      }
      const double re = a.re[k], im = a.im[k];
      a.re[k] = re * fr - im * fi;
      a.im[k] = re * fi + im * fr;
      a.quarters[k] += fi >= 0 ? (fr > 0 ? 0 : 1) : (fr < 0 ? -2 : -1);
    }
  }

  // The turn that puts each point's product's pseudo-angle nearest the
  // middle of the range its last `pending` factors allow. Once a point is
  // no number it stays none.
  void Settle(int pending) {
    Axis &a = axis_;
    for (std::size_t k = 0; k < kCurveFrequencyPoints; ++k) {
      const double p = PseudoAngle(a.re[k], a.im[k]);
      const double turns = (a.pseudo[k] + a.quarters[k] + 0.5 * pending - p) / 4;
      if (!(std::abs(turns) < 1e15)) {
        a.pseudo[k] = NAN;
        continue;
      }
      // Rounded half away from zero; the sign taken without a branch, as
      // it varies from point to point (−0 rounds to 0 either way).
      a.pseudo[k] =
          p + 4 * static_cast<double>(static_cast<long long>(turns + std::copysign(0.5, turns)));
      a.quarters[k] = 0;
    }
  }

  std::array<Factor, 2 * kMaxPoles> factors_{};
  std::size_t count_ = 0;
  // The running product at every point of the axis.
  struct Axis {
    std::array<double, kCurveFrequencyPoints> re, im, zeros, delay, pseudo;
    std::array<int, kCurveFrequencyPoints> quarters;
  } axis_{};
};

// A value as the band keeps it. A build on the verge of oscillating (only
// tolerances near 100 % make one) may ring or peak beyond the float range;
// it stays at the range's end, which changes no percentile's build.
float Stored(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(v, -kMax, kMax));
}

// The nearest-rank percentiles 5 and 95 of a column: the smallest values
// with at least 5 % and 95 % of the builds at or below them, as the yield
// takes them.
//
// Neighbouring points of a curve have nearly the same percentiles, so each
// column starts from the last one's, extrapolated: one pass counts the
// values below a narrow bracket around that guess and collects those
// inside; when the rank falls inside, the answer is found among the few
// collected. A bracket that misses is widened, and one that cannot be
// formed falls back to selecting from the whole column. Exact either way.
class Percentiles {
public:
  explicit Percentiles(std::size_t n)
      : n_(n), ranks_{NearestRankIndex(n, 5), NearestRankIndex(n, 95)}, inside_(n + 1) {}

  // Rearranges the column.
  std::pair<double, double> Next(float *column) {
    std::array<double, 2> found{};
    for (std::size_t i = 0; i < 2; ++i) {
      const double guess = seen_ >= 2 ? 2 * last_[i] - before_[i] : last_[i];
      // Twice as far as the last guess was off, and a few builds' worth
      // besides: 0.2 % of the band's width holds about as many builds as
      // 0.1 % of all of them near its edges.
      double width = seen_ >= 1 ? 2 * missed_[i] + 0.002 * (last_[1] - last_[0]) : 0.0;
      std::optional<double> value;
      for (int attempt = 0; attempt < 4 && !value && width > 0 && std::isfinite(width); ++attempt) {
        value = InBracket(column, ranks_[i], guess - width, guess + width);
        width *= 8;
      }
      found[i] = value ? *value : Select(column, ranks_[i]);
      missed_[i] = std::abs(found[i] - guess);
    }
    before_ = seen_ >= 1 ? last_ : found;
    last_ = found;
    ++seen_;
    return {found[0], found[1]};
  }

  // A new curve: its first column has no neighbour to start from.
  void Restart() { seen_ = 0; }

private:
  std::optional<double> InBracket(const float *column, std::size_t rank, double low, double high) {
    return RankInBracket({column, n_}, rank, static_cast<float>(low), static_cast<float>(high),
                         inside_);
  }

  double Select(float *column, std::size_t rank) const {
    const auto at = column + rank;
    std::nth_element(column, at, column + n_);
    return *at;
  }

  std::size_t n_;
  std::array<std::size_t, 2> ranks_;
  std::vector<float> inside_;
  std::array<double, 2> last_{}, before_{}, missed_{};
  int seen_ = 0;
};

ResponseBand NoBand(std::string why) {
  ResponseBand b;
  b.whyNot = std::move(why);
  return b;
}

} // namespace

ResponseBand SampleResponseBand(const DesignReport &report, const FilterCurves &curves, int builds,
                                std::uint64_t seed) {
  if (!curves.computed)
    return NoBand(curves.whyNot);
  const Cascade cascade = CascadeOf(report, true);
  const double rt = report.choices.resistorTolerance, ct = report.choices.capacitorTolerance;
  const char *const kCannotSimulate = "Builds at these tolerances cannot be simulated.";
  if (builds <= 0 || cascade.count == 0 || curves.freqKHz != report.freq ||
      curves.fKHz.size() != kCurveFrequencyPoints || curves.tUs.size() != kStepPoints)
    return NoBand(kCannotSimulate);
  for (std::size_t s = 0; s < cascade.count; ++s)
    if (!BandsInRange(cascade.parts[s], rt, ct))
      return NoBand(kCannotSimulate);

  const double omegaF = 2 * std::numbers::pi * report.freq * 1e-3;
  const auto x = AxisRatios();
  const double dTau = curves.tUs.back() * omegaF / (kStepPoints - 1);
  const auto n = static_cast<std::size_t>(builds);
  // Every curve point is a column: magnitude, phase and delay at each
  // frequency, then the step at each time.
  constexpr std::size_t points = kCurveFrequencyPoints, times = kStepPoints;
  constexpr std::size_t kPhase = points, kDelay = 2 * points, kStep = 3 * points;
  constexpr std::size_t columns = 3 * points + times;
  // Column-major, so that each point's builds lie together for the
  // percentiles; float, as the yield keeps them: seven digits are more than
  // the percentiles' own spread. A block of builds is written row by row
  // first and then moved into the columns a cache line at a time.
  const auto values = std::make_unique_for_overwrite<float[]>(columns * n);
  constexpr std::size_t kBlock = 16;
  std::vector<float> block(kBlock * columns);
  std::size_t inBlock = 0;

  RandomStream random(seed);
  std::size_t stable = 0;
  auto flush = [&] {
    for (std::size_t c = 0; c < columns; ++c)
      for (std::size_t i = 0; i < inBlock; ++i)
        values[c * n + stable + i] = block[i * columns + c];
    stable += inBlock;
    inBlock = 0;
  };

  // The gain is kept as |H|² over the nominal build's, near 1 for every
  // build and any design: float holds it, it rises with the gain in dB,
  // so it has the same builds for percentiles, and it takes a division
  // where the dB take a logarithm. Only the percentiles are turned into dB.
  std::array<double, points> overNominal{};
  for (std::size_t k = 0; k < points; ++k)
    overNominal[k] = std::pow(10.0, -curves.built.magnitudeDb[k] / 10);
  Sections sections{};
  std::vector<double> stepSum(times);
  const OpAmp &opAmp = report.choices.opAmp;
  const bool withOpAmp = !opAmp.ideal();
  const auto model = OpAmpModel::Of(opAmp);
  std::array<StageParts, kStageCount> drawn{};
  std::optional<CascadeTransfer> transfer;
  // Both kept whole across the builds: a few tens of kB each.
  const auto factorsStore = std::make_unique<OpAmpFactors>();
  OpAmpFactors &factors = *factorsStore;
  std::array<BuildPoint, points> atAxis{};
  for (std::size_t b = 0; b < n; ++b) {
    bool leftOut = false;
    double gain = 1;
    for (std::size_t s = 0; s < cascade.count; ++s) {
      // Every stage is drawn even after one oscillates, so that each build
      // takes the same numbers from the stream as the yield's.
      const StageParts p = DrawBuild(cascade.parts[s], rt, ct, random);
      if (withOpAmp) {
        drawn[s] = p;
        continue;
      }
      // The damping term over R1·C1, as DampingPositive decides.
      const double margin = (1 + p.R2 / p.R1) * (p.C2 / p.C1) - p.Rf / p.Rg;
      const double t1 = omegaF * p.R1 * p.C1, t2 = omegaF * p.R2 * p.C2;
      sections[s] = {1 + p.Rf / p.Rg, t1 * margin, t1 * t2};
      // A section beyond the yield's bounds (only at tolerances near 100 %)
      // would give rounding for figures; it goes with the oscillating ones.
      leftOut = leftOut || !(margin > 0) || !Usable(sections[s]);
      gain *= sections[s].gain;
    }
    if (withOpAmp) {
      // The whole cascade as built with the op-amp; a build it leaves with
      // a pole off the left half plane goes with the oscillating ones.
      transfer = model
                     ? CascadeTransferWithOpAmp({drawn.data(), cascade.count}, *model, report.freq)
                     : std::nullopt;
      leftOut = !transfer || !transfer->Stable();
    }
    if (leftOut)
      continue;
    const std::span<const Section> cascadeSections(sections.data(), cascade.count);
    float *row = block.data() + inBlock * columns;

    if (withOpAmp) {
      factors.Take(*transfer);
      factors.AtAll(x, atAxis);
      const double gain2 = transfer->dcGain * transfer->dcGain;
      for (std::size_t k = 0; k < points; ++k) {
        const BuildPoint &at = atAxis[k];
        row[k] = Stored(gain2 / at.power * overNominal[k]);
        row[kPhase + k] = Stored(at.pseudoPhase);
        row[kDelay + k] = Stored(at.delay);
      }
    } else {
      const double gain2 = gain * gain;
      for (std::size_t k = 0; k < points; ++k) {
        const BuildPoint at = CascadeAt(cascadeSections, x[k]);
        row[k] = Stored(gain2 / at.power * overNominal[k]);
        row[kPhase + k] = Stored(at.pseudoPhase);
        // In units of 1/ωF, which float holds for any F; µs once selected.
        row[kDelay + k] = Stored(at.delay);
      }
    }

    // The step on an even time axis, term by term: e^{c·τ} by one
    // multiplication a step, taken afresh every 64 steps so that the
    // rounding of the products stays below 10^-14. A simple pole's
    // coefficient rides along in the product.
    const StepTerms terms = withOpAmp ? StepTermsOf(*transfer) : StepTermsOf(cascadeSections);
    std::fill(stepSum.begin(), stepSum.end(), 1.0);
    for (std::size_t j = 0; j < terms.count; ++j) {
      const PoleGroup &g = terms.groups[j];
      const double weight = g.pair ? 2 : 1;
      const Complex factor = std::exp(g.c * dTau);
      const double fr = factor.real(), fi = factor.imag();
      for (std::size_t from = 0; from < times; from += 64) {
        // Past this e^{c·τ} is zero in doubles: the rest of the term adds
        // nothing (a real op-amp's fast poles get there early).
        if (g.c.real() * (static_cast<double>(from) * dTau) < -746)
          break;
        Complex z = std::exp(g.c * (static_cast<double>(from) * dTau));
        if (g.m == 1)
          z *= terms.poly[j][0];
        double re = z.real(), im = z.imag();
        const std::size_t to = std::min(times, from + 64);
        if (g.m == 1) {
          for (std::size_t k = from; k < to; ++k) {
            stepSum[k] += weight * re;
            const double r = re * fr - im * fi;
            im = re * fi + im * fr;
            re = r;
          }
        } else {
          for (std::size_t k = from; k < to; ++k) {
            const double tau = static_cast<double>(k) * dTau;
            Complex poly = 0;
            for (int l = g.m - 1; l >= 0; --l)
              poly = poly * tau + terms.poly[j][static_cast<std::size_t>(l)];
            stepSum[k] += weight * (Complex(re, im) * poly).real();
            const double r = re * fr - im * fi;
            im = re * fi + im * fr;
            re = r;
          }
        }
      }
    }
    row[kStep] = 0; // as for the nominal step
    for (std::size_t k = 1; k < times; ++k)
      row[kStep + k] = Stored(stepSum[k]);
    // At tolerances near 100 % a build's damping can come within rounding
    // of zero and its figures be no numbers at all; it goes with the
    // oscillating ones.
    if (std::any_of(row, row + columns, [](float v) { return std::isnan(v); }))
      continue;
    if (++inBlock == kBlock)
      flush();
  }
  flush();

  ResponseBand band;
  band.builds = builds;
  band.oscillating = static_cast<double>(n - stable) / static_cast<double>(n);
  if (stable == 0) {
    band.whyNot = "Every build at these tolerances oscillates: none has a steady response.";
    return band;
  }
  Percentiles percentiles(stable);
  // Back in the curves' units, point k of each: dB for the gain, µs for the
  // delay, degrees for the phase, whose pseudo-angles fall as it rises, so
  // the highest angle is the lowest phase.
  auto fill = [&](std::size_t first, std::size_t count, CurveBand &out, auto unit, bool falling) {
    out.low.resize(count);
    out.high.resize(count);
    percentiles.Restart();
    for (std::size_t k = 0; k < count; ++k) {
      const auto [low, high] = percentiles.Next(values.get() + (first + k) * n);
      out.low[k] = unit(k, falling ? high : low);
      out.high[k] = unit(k, falling ? low : high);
    }
  };
  fill(
      0, points, band.magnitudeDb,
      [&curves](std::size_t k, double v) {
        return curves.built.magnitudeDb[k] + 10 * std::log10(v);
      },
      false);
  fill(
      kPhase, points, band.phaseDeg,
      [](std::size_t, double v) { return -AngleOf(v) * kDegreesPerRadian; }, true);
  fill(
      kDelay, points, band.delayUs, [omegaF](std::size_t, double v) { return v / omegaF; }, false);
  fill(
      kStep, times, band.step, [](std::size_t, double v) { return v; }, false);
  // A delay in µs may leave the double range where F is near its bottom.
  for (const CurveBand *b : {&band.magnitudeDb, &band.phaseDeg, &band.delayUs, &band.step})
    if (!AllFinite(b->low) || !AllFinite(b->high))
      return NoBand(kCannotSimulate);
  band.computed = true;
  return band;
}

namespace {

bool Rising(const std::vector<double> &v) {
  return std::adjacent_find(v.begin(), v.end(), std::greater_equal<>()) == v.end();
}

std::optional<std::string> CheckBand(const CurveBand &b, std::size_t size, const char *name) {
  if (b.low.size() != size || b.high.size() != size)
    return std::string(name) + " band is not on its axis";
  if (!AllFinite(b.low) || !AllFinite(b.high))
    return std::string(name) + " band is not finite";
  for (std::size_t k = 0; k < size; ++k)
    if (b.low[k] > b.high[k])
      return std::string(name) + " band is reversed";
  return std::nullopt;
}

} // namespace

std::optional<std::string> CheckCurves(const FilterCurves &curves, const ResponseBand &band) {
  if (!curves.computed) {
    if (curves.whyNot.empty())
      return "curves that were not computed say nothing why";
    if (!curves.fKHz.empty() || !curves.tUs.empty() || !curves.built.step.empty() ||
        !curves.exact.magnitudeDb.empty())
      return "curves that were not computed have points";
    if (band.computed)
      return "a band without curves";
    return std::nullopt;
  }
  if (!curves.whyNot.empty())
    return "computed curves give a reason";
  if (curves.fKHz.size() != kCurveFrequencyPoints || curves.tUs.size() != kStepPoints)
    return "an axis has the wrong number of points";
  if (!(curves.fKHz.front() > 0) || !AllFinite(curves.fKHz) || !Rising(curves.fKHz))
    return "the frequency axis does not rise through positive values";
  if (curves.tUs.front() != 0 || !AllFinite(curves.tUs) || !Rising(curves.tUs))
    return "the time axis does not rise from 0";
  for (const ResponseSamples *s : {&curves.exact, &curves.built}) {
    for (const auto *v : {&s->magnitudeDb, &s->phaseDeg, &s->delayUs})
      if (v->size() != kCurveFrequencyPoints || !AllFinite(*v))
        return "a frequency curve is not finite on its axis";
    if (s->step.size() != kStepPoints || !AllFinite(s->step))
      return "a step is not finite on its axis";
    if (!s->overshootPercent || !(*s->overshootPercent >= 0) || !s->settlingUs ||
        !(*s->settlingUs > 0) || !(*s->settlingUs * kStepSpan <= curves.tUs.back() * (1 + 1e-12)))
      return "the step's figures are missing or off its axis";
    // A stage has two poles with the ideal op-amp; with a real one three,
    // and up to three zeros each turning the phase by less than 90°.
    if (s == &curves.built && !curves.opAmp.ideal()) {
      for (double p : s->phaseDeg)
        if (!(p > -540.0 * kStageCount && p < 270.0 * kStageCount))
          return "a phase is outside (−540° a stage, 270° a stage)";
    } else {
      for (double p : s->phaseDeg)
        if (!(p < 0 && p > -180.0 * kStageCount))
          return "a phase is outside (−180° a stage, 0)";
    }
  }
  if (!curves.noiseNv.empty()) {
    if (curves.noiseNv.size() != kCurveFrequencyPoints || !AllFinite(curves.noiseNv) ||
        curves.stageNoiseNv.empty())
      return "the noise density is not finite on its axis";
    for (std::size_t k = 0; k < kCurveFrequencyPoints; ++k) {
      double power = 0;
      for (const auto &part : curves.stageNoiseNv) {
        if (part.size() != kCurveFrequencyPoints || !(part[k] >= 0) || !std::isfinite(part[k]))
          return "a stage's noise density is not finite on its axis";
        power += part[k] * part[k];
      }
      if (!(curves.noiseNv[k] >= 0) ||
          std::abs(std::sqrt(power) - curves.noiseNv[k]) > 1e-9 * curves.noiseNv[k])
        return "the stages' noise does not add up to the total";
    }
  } else if (!curves.stageNoiseNv.empty()) {
    return "stages' noise without a total";
  }
  if (!band.computed) {
    if (band.whyNot.empty())
      return "a band that was not computed says nothing why";
    return std::nullopt;
  }
  if (!band.whyNot.empty())
    return "a computed band gives a reason";
  if (band.builds <= 0 || !(band.oscillating >= 0 && band.oscillating < 1))
    return "the band's builds or oscillating share are off";
  if (auto broken = CheckBand(band.magnitudeDb, kCurveFrequencyPoints, "magnitude"))
    return broken;
  if (auto broken = CheckBand(band.phaseDeg, kCurveFrequencyPoints, "phase"))
    return broken;
  if (auto broken = CheckBand(band.delayUs, kCurveFrequencyPoints, "delay"))
    return broken;
  return CheckBand(band.step, kStepPoints, "step");
}

} // namespace vimo
