#include "core/analysis/StepResponse.h"

#include "core/analysis/CascadeTransfer.h"
#include "core/numeric/Searches.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vimo {

namespace {

using Complex = std::complex<double>;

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
double MergeDistance(int poles) {
  static const auto distances = [] {
    std::array<double, kMaxStepPoles + 1> d{};
    for (std::size_t m = 0; m < d.size(); ++m)
      d[m] = std::pow(std::numeric_limits<double>::epsilon(), 1.0 / static_cast<double>(m + 1));
    return d;
  }();
  return distances[std::min(static_cast<std::size_t>(poles), kMaxStepPoles)];
}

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

std::size_t MergeGroups(std::array<PoleGroup, kMaxStepPoles> &groups, std::size_t n);

// The poles of 1 + a·s + b·s², each stage's pair or two real poles, with
// the near-coincident ones merged.
std::size_t GroupPoles(std::span<const NormalisedSection> sections,
                       std::array<PoleGroup, kMaxStepPoles> &groups) {
  std::size_t n = 0;
  for (const NormalisedSection &s : sections) {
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
std::size_t MergeGroups(std::array<PoleGroup, kMaxStepPoles> &groups, std::size_t n) {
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

// Truncated power series in h, up to h^(kMaxStepPoles − 1).
using Series = std::array<Complex, kMaxStepPoles>;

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
void FillStepTerms(StepTerms &t, std::span<const Complex> zeros) {
  // Every pole with its multiplicity, conjugates written out, and the group
  // each comes from (none for a conjugate).
  struct Pole {
    Complex c;
    int m;
    std::size_t group;
  };
  constexpr std::size_t kConjugate = kMaxStepPoles;
  std::array<Pole, 2 * kMaxStepPoles> all{};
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
    double factorial = 1, size = 0;
    for (int l = 0; l < g.m; ++l) {
      if (l > 0)
        factorial *= l;
      const Complex p = series[static_cast<std::size_t>(g.m - 1 - l)] / factorial;
      t.poly[j][static_cast<std::size_t>(l)] = p;
      size += std::abs(p);
    }
    t.logSize[j] = std::log((g.pair ? 2 : 1) * size);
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
  return HalveToCrossing([&t, level](double tau) { return t.Envelope(tau) > level; }, lo, hi).hi;
}

// The largest value of f over [lo, hi], by golden section: f is taken to
// have a single peak there (the interval spans two steps of a scan fine
// enough to resolve every ringing). The peak lies a step or more from 0, so
// 80 steps, 0.618^80 of the interval, bring the inner points within one
// double of each other; GoldenSectionMinimum stops there rather than
// stepping on over one point (every overshoot of the designs figure_digest
// sweeps keeps all its bits).
template <class F> std::pair<double, double> Peak(F f, double lo, double hi) {
  const auto [at, cost] = GoldenSectionMinimum([&f](double x) { return -f(x); }, lo, hi);
  return {at, -cost};
}

} // namespace

StepTerms StepTermsOf(std::span<const NormalisedSection> sections) {
  StepTerms t;
  t.count = GroupPoles(sections, t.groups);
  FillStepTerms(t, {});
  return t;
}

StepTerms StepTermsOf(const CascadeTransfer &transfer) {
  StepTerms t;
  std::size_t n = 0;
  for (const Complex &p : transfer.poles.all())
    if (p.imag() >= 0 && n < kMaxStepPoles)
      t.groups[n++] = {p, 1, p.imag() > 0};
  t.count = MergeGroups(t.groups, n);
  FillStepTerms(t, transfer.zeros.all());
  return t;
}

std::optional<StepFigures> StepFiguresOf(const StepTerms &t, bool pacedBySize) {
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
  fig.settling =
      HalveToCrossing([&excursion](double tau) { return excursion(tau) > kSettlingBand; }, lo, hi)
          .hi;
  return fig;
}

} // namespace vimo
