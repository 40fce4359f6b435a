#include "core/analysis/FilterResponse.h"

#include "core/numeric/IntervalHalving.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

namespace vimo {

namespace {

// At most 8 sections: the loss is then a polynomial of degree 16 at most,
// whose coefficients fit in fixed arrays.
constexpr std::size_t kMaxSections = 8;
constexpr std::size_t kMaxDegree = 2 * kMaxSections;

// With x = (f/F)² each section contributes |1 + a·s + b·s²|² =
// (1 − b·x)² + a²·x to the cascade's loss; their product P(x) is 1 at DC
// and 2 at the corner (half the power, 3.01 dB).
double Factor(const NormalisedSection &s, double x) {
  const double d = 1 - s.b * x;
  return d * d + s.a * s.a * x;
}

double Loss(std::span<const NormalisedSection> sections, double x) {
  double p = 1;
  for (const auto &s : sections)
    p *= Factor(s, x);
  return p;
}

// dP/dx as the sum over the sections of each factor's slope times the other
// factors, so that it is as accurate as the factors themselves.
double LossSlope(std::span<const NormalisedSection> sections, double x) {
  std::array<double, kMaxSections> after{};
  double product = 1;
  for (std::size_t i = sections.size(); i-- > 0;) {
    after[i] = product;
    product *= Factor(sections[i], x);
  }
  double slope = 0, before = 1;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const NormalisedSection &s = sections[i];
    slope += (s.a * s.a - 2 * s.b * (1 - s.b * x)) * before * after[i];
    before *= Factor(s, x);
  }
  return slope;
}

constexpr double kCornerLoss = 2;

// Beyond the largest of the sections' minima, x* = (1 − a²/(2b))/b, every
// factor grows with x and so does P: above it the response falls
// monotonically and there is at most one crossing of any level. (Written
// so that no b² leaves the double range.)
double MonotoneFrom(std::span<const NormalisedSection> sections) {
  double from = 0;
  for (const auto &s : sections)
    from = std::max(from, (1 - s.a * s.a / (2 * s.b)) / s.b);
  return from;
}

bool SectionsUsable(std::span<const NormalisedSection> sections) {
  if (sections.empty() || sections.size() > kMaxSections)
    return false;
  for (const auto &s : sections)
    if (!(FinitePositive(s.a) && FinitePositive(s.b) && FinitePositive(s.gain)))
      return false;
  return true;
}

// The double halfway between lo and hi (0 ≤ lo < hi) in the order of the
// doubles rather than of their values: halving that count, any interval
// shrinks to two neighbouring doubles in at most 64 steps, whatever its
// ends.
double Midpoint(double lo, double hi) {
  const auto l = std::bit_cast<std::uint64_t>(lo), h = std::bit_cast<std::uint64_t>(hi);
  return std::bit_cast<double>(l + (h - l) / 2);
}

// The point in [lo, hi] where `below` turns from true (at lo) to false (at
// hi), to within `doubles` doubles (1: neighbours). Not HalveToCrossing
// (numeric/Searches.h), which halves by value: a gain held against a level
// is not monotone within rounding next to its crossing, so other probe
// points end on other neighbours, and every corner and stopband figure
// would move in its last bits.
template <class Below> double Bisect(Below below, double lo, double hi, std::uint64_t doubles = 1) {
  while (std::bit_cast<std::uint64_t>(hi) - std::bit_cast<std::uint64_t>(lo) > doubles) {
    const double mid = Midpoint(lo, hi);
    (below(mid) ? lo : hi) = mid;
  }
  return lo + (hi - lo) / 2;
}

// Values of x in increasing order; P' has at most 2·8 − 1 zeros.
struct Points {
  std::array<double, kMaxDegree> at{};
  std::size_t count = 0;
};

// The points of (0, x0) where P' changes sign. Every derivative of a
// polynomial is monotone between the zeros of the next one, so those zeros
// are found from the top derivative down, each between two neighbouring
// zeros of the one above where it changes sign. P is expanded in t = x/x0
// so that its coefficients stay near 1 whatever the cascade's scale; the
// zeros of P' itself are taken on the factored slope. Empty when the
// expanded coefficients leave the double range.
std::optional<Points> SlopeChanges(std::span<const NormalisedSection> sections, double x0) {
  Points zeros;
  if (!(x0 > 0))
    return zeros;
  // P(t) = ∏ (1 + (a² − 2b)·x0·t + (b·x0)²·t²).
  std::array<double, kMaxDegree + 1> c{1};
  std::size_t degree = 0;
  for (const auto &s : sections) {
    const double u = s.b * x0, c1 = s.a * s.a * x0 - 2 * u, c2 = u * u;
    for (std::size_t k = degree + 2; k >= 2; --k)
      c[k] += c[k - 1] * c1 + c[k - 2] * c2;
    c[1] += c1;
    degree += 2;
  }
  for (std::size_t k = 0; k <= degree; ++k)
    if (!std::isfinite(c[k]))
      return std::nullopt;

  // The k-th derivative over k!: coefficient j is C(j + k, k)·c[j + k].
  std::array<double, kMaxDegree + 1> d{};
  auto derivative = [&](std::size_t k) {
    double binomial = 1; // C(j + k, k)
    for (std::size_t j = 0; j + k <= degree; ++j) {
      d[j] = binomial * c[j + k];
      binomial = binomial * static_cast<double>(j + k + 1) / static_cast<double>(j + 1);
    }
    return degree - k;
  };
  auto negative = [&](std::size_t top, double t) {
    double v = d[top];
    for (std::size_t j = top; j-- > 0;)
      v = v * t + d[j];
    return v < 0;
  };
  // Zeros of one derivative between the ends and the zeros of the next.
  auto refine = [&zeros](auto negativeAt, double hi, std::uint64_t doubles) {
    Points found;
    double lo = 0;
    bool loNegative = negativeAt(lo);
    for (std::size_t i = 0; i <= zeros.count; ++i) {
      const double end = i < zeros.count ? zeros.at[i] : hi;
      const bool endNegative = negativeAt(end);
      if (loNegative != endNegative && end > lo)
        found.at[found.count++] =
            loNegative ? Bisect(negativeAt, lo, end, doubles)
                       : Bisect([&](double t) { return !negativeAt(t); }, lo, end, doubles);
      lo = end;
      loNegative = endNegative;
    }
    zeros = found;
  };
  // A zero placed a thousand doubles off still splits the next derivative
  // where it turns, to within a change of its value far below its rounding.
  for (std::size_t k = degree - 1; k >= 2; --k) {
    const std::size_t top = derivative(k);
    for (std::size_t j = 0; j <= top; ++j)
      if (!std::isfinite(d[j]))
        return std::nullopt;
    refine([&](double t) { return negative(top, t); }, 1.0, 1024);
  }
  for (std::size_t i = 0; i < zeros.count; ++i)
    zeros.at[i] *= x0;
  refine([&](double x) { return LossSlope(sections, x) < 0; }, x0, 1);
  return zeros;
}

// The highest crossing of the corner level, x with P(x) = 2 and P ≥ 2
// above, from x0 = MonotoneFrom and, when P(x0) ≥ 2, the slope's changes of
// sign below it.
Figure HighestCrossing(std::span<const NormalisedSection> sections, double x0,
                       const std::optional<Points> &changes) {
  auto below = [sections](double x) { return Loss(sections, x) < kCornerLoss; };
  if (below(x0)) {
    // The one crossing above x0, unless the loss never reaches the level.
    constexpr double top = std::numeric_limits<double>::max();
    if (below(top))
      return std::nullopt;
    return Bisect(below, x0, top);
  }
  // P is monotone between the points where its slope changes sign, so the
  // corner lies in the highest of those pieces that starts below the level;
  // the pieces above it start and end at the level or above, however narrow
  // the band of a ripple between them. At DC P = 1: there is always one.
  if (!changes)
    return std::nullopt;
  double hi = x0;
  for (std::size_t i = changes->count; i-- > 0; hi = changes->at[i])
    if (below(changes->at[i]))
      return Bisect(below, changes->at[i], hi);
  return Bisect(below, 0.0, hi);
}

// The lowest P over x ≥ 0: 1 at DC or a minimum below x0, where P' turns
// from negative to positive (at x0 itself for a single section).
double LeastLoss(std::span<const NormalisedSection> sections, double x0, const Points &changes) {
  double least = std::min(1.0, Loss(sections, x0));
  for (std::size_t i = 0; i < changes.count; ++i)
    least = std::min(least, Loss(sections, changes.at[i]));
  return least;
}

// Descartes' rule of signs on (u, v): with x = (u + v·y)/(1 + y), which
// takes y over (0, ∞) onto (u, v), (1 + y)^d·(P(x) − 2) is the product of
// the sections' quadratics f(u) + m·y + f(v)·y², with
// m = 2·(1 − b·u)·(1 − b·v) + a²·(u + v), less 2·(1 + y)^d. When every
// coefficient is positive it has no zero for y > 0: no crossing within.
// Each coefficient must clear a bound of its rounding, so that the answer
// is certain.
bool NoCrossingWithin(std::span<const NormalisedSection> sections, double u, double v) {
  std::array<double, kMaxDegree + 1> g{1}, bound{1};
  std::size_t degree = 0;
  for (const auto &s : sections) {
    const double fu = Factor(s, u), fv = Factor(s, v);
    const double du = 1 - s.b * u, dv = 1 - s.b * v, sum = s.a * s.a * (u + v);
    const double m = 2 * du * dv + sum, mBound = 2 * std::abs(du * dv) + sum;
    for (std::size_t k = degree + 3; k-- > 0;) {
      double gk = g[k] * fu, bk = bound[k] * fu;
      if (k >= 1) {
        gk += g[k - 1] * m;
        bk += bound[k - 1] * mBound;
      }
      if (k >= 2) {
        gk += g[k - 2] * fv;
        bk += bound[k - 2] * fv;
      }
      g[k] = gk;
      bound[k] = bk;
    }
    degree += 2;
  }
  // Far above the rounding of sums of at most 2^16 products of 17 factors.
  constexpr double kSure = 1e-12;
  double binomial = 1; // C(d, k)
  for (std::size_t k = 0; k <= degree; ++k) {
    if (!(g[k] - kCornerLoss * binomial > kSure * (bound[k] + kCornerLoss * binomial)))
      return false;
    binomial = binomial * static_cast<double>(degree - k) / static_cast<double>(k + 1);
  }
  return true;
}

// Each factor (1 − b·x)² + a²·x is convex in x, so over [u, v] it is never
// below its value at its minimum clamped into [u, v]; the product of those
// values bounds P from below, more cheaply than the rule of signs but less
// closely: it settles an interval well clear of the level.
bool ClearOfLevel(std::span<const NormalisedSection> sections, double u, double v) {
  double bound = 1;
  for (const auto &s : sections)
    bound *= Factor(s, std::clamp((1 - s.a * s.a / (2 * s.b)) / s.b, u, v));
  return bound > kCornerLoss * (1 + 1e-12);
}

// Whether P ≥ 2 over [u, v]: the bound above or the rule of signs settle
// most intervals at once, however narrow a band that rises above the level
// within; the rest are halved, a value below the level settles it the
// other way, and a fixed number of halvings bounds the work.
Verdict LossAtLeast(std::span<const NormalisedSection> sections, double u, double v) {
  return CheckByHalving<8>(
      u, v, 16,
      [sections](double a, double b) {
        return ClearOfLevel(sections, a, b) || NoCrossingWithin(sections, a, b) ? Verdict::Holds
                                                                                : Verdict::Unknown;
      },
      [](double a, double b) { return a + (b - a) / 2; },
      [sections](double x) { return Loss(sections, x) < kCornerLoss; });
}

} // namespace

Figure CornerRatio(std::span<const NormalisedSection> sections) {
  if (!SectionsUsable(sections))
    return std::nullopt;
  const double x0 = MonotoneFrom(sections);
  const Figure x = HighestCrossing(
      sections, x0, Loss(sections, x0) < kCornerLoss ? Points{} : SlopeChanges(sections, x0));
  return x ? PositiveFigure(std::sqrt(*x)) : std::nullopt;
}

bool CornerWithin(std::span<const NormalisedSection> sections, double low, double high) {
  if (!SectionsUsable(sections))
    return false;
  const double xl = low * low, xh = high * high;
  // A value below the level at high, or at x0 above it (beyond which the
  // loss only grows), puts the corner above high.
  if (Loss(sections, xh) < kCornerLoss)
    return false;
  const double x0 = MonotoneFrom(sections);
  Verdict aboveHigh = Verdict::Holds;
  if (x0 > xh) {
    if (Loss(sections, x0) < kCornerLoss)
      return false;
    aboveHigh = LossAtLeast(sections, xh, x0);
  }
  if (aboveHigh == Verdict::Fails)
    return false; // a band between high and x0: the corner is above high
  if (aboveHigh == Verdict::Holds) {
    // The corner is at most high; it is at least low unless the loss stays
    // at the level all the way down to low.
    if (Loss(sections, xl) < kCornerLoss)
      return true;
    const Verdict aboveLow = LossAtLeast(sections, xl, xh);
    if (aboveLow != Verdict::Unknown)
      return aboveLow == Verdict::Fails;
  }
  const Figure r = CornerRatio(sections);
  return r && *r >= low && *r <= high;
}

FilterFigures AnalyseFilter(std::span<const StageParts> stages, double freqKHz) {
  FilterFigures f;
  if (stages.empty() || stages.size() > kMaxSections || !FinitePositive(freqKHz))
    return f;
  std::array<NormalisedSection, kMaxSections> buffer{};
  double dcGain = 1, delay = 0;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (!DampingPositive(stages[i]))
      return f;
    buffer[i] = SectionAt(stages[i], freqKHz);
    dcGain *= buffer[i].gain;
    delay += buffer[i].a;
  }
  const std::span<const NormalisedSection> sections(buffer.data(), stages.size());
  if (!SectionsUsable(sections))
    return f;

  f.applicable = true;
  f.dcGain = PositiveFigure(dcGain);
  if (f.dcGain)
    f.dcGainDb = FiniteFigure(20 * std::log10(*f.dcGain));
  const double x0 = MonotoneFrom(sections);
  const std::optional<Points> changes = SlopeChanges(sections, x0);
  if (const Figure x = HighestCrossing(sections, x0, changes)) {
    const double r = std::sqrt(*x);
    f.cornerKHz = PositiveFigure(r * freqKHz);
    if (f.cornerKHz)
      f.cornerErrorPercent = FiniteFigure((r - 1) * 100);
  }
  // A flat response such as Butterworth's may show a loss a few ulps below
  // 1 from rounding alone; that is no peak.
  if (changes) {
    const double least = LeastLoss(sections, x0, *changes);
    f.peakDb = least < 1 - 1e-12 ? FiniteFigure(-10 * std::log10(least)) : Figure(0.0);
  }
  // The group delay of 1/(1 + a·s/ωc + …) at DC is a/ωc.
  f.groupDelayUs = FiniteFigure(delay / AngularPerMicrosecond(freqKHz));
  return f;
}

Figure MagnitudeDb(std::span<const StageParts> stages, double fKHz) {
  if (stages.empty() || !(std::isfinite(fKHz) && fKHz >= 0))
    return std::nullopt;
  double db = 0;
  for (const auto &stage : stages) {
    const NormalisedSection s = SectionAt(stage, fKHz);
    const double d = 1 - s.b;
    db += 20 * std::log10(s.gain) - 10 * std::log10(d * d + s.a * s.a);
  }
  return FiniteFigure(db);
}

} // namespace vimo
