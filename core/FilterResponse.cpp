#include "core/FilterResponse.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vimo {

namespace {

// With x = (f/F)² each section contributes |1 + a·s + b·s²|² =
// (1 − b·x)² + a²·x to the cascade's loss; their product P(x) is 1 at DC
// and 2 at the corner (half the power, 3.01 dB).
double Loss(std::span<const NormalisedSection> sections, double x) {
  double p = 1;
  for (const auto &s : sections) {
    const double d = 1 - s.b * x;
    p *= d * d + s.a * s.a * x;
  }
  return p;
}

constexpr double kCornerLoss = 2;

// Beyond the largest of the sections' minima, x* = (2b − a²)/(2b²), every
// factor grows with x and so does P: above it the response falls
// monotonically and there is at most one crossing of any level.
double MonotoneFrom(std::span<const NormalisedSection> sections) {
  double from = 0;
  for (const auto &s : sections)
    from = std::max(from, (2 * s.b - s.a * s.a) / (2 * s.b * s.b));
  return from;
}

bool SectionsUsable(std::span<const NormalisedSection> sections) {
  if (sections.empty())
    return false;
  for (const auto &s : sections)
    if (!(FinitePositive(s.a) && FinitePositive(s.b) && FinitePositive(s.gain)))
      return false;
  return true;
}

// The scans of [0, ωtop] take evenly spaced samples, fine enough that no
// section's resonance slips between two of them: an eighth of the
// narrowest width ω0/Q (ω0 = 1/√b, Q = √b/a in these units), at least 64
// samples, and at most 20000 so that no input makes a scan run long.
int Samples(std::span<const NormalisedSection> sections, double wTop) {
  double n = 64;
  for (const auto &s : sections)
    n = std::max(n, 8 * s.b * wTop / s.a);
  return n < 20000 ? static_cast<int>(n) : 20000;
}
constexpr int kMaxBisections = 1100;

// Halves [lo, hi] with P(lo) < level ≤ P(hi) until no double lies between.
double Bisect(std::span<const NormalisedSection> sections, double lo, double hi) {
  for (int i = 0; i < kMaxBisections; ++i) {
    const double mid = lo + (hi - lo) / 2;
    if (!(mid > lo && mid < hi))
      break;
    (Loss(sections, mid) < kCornerLoss ? lo : hi) = mid;
  }
  return lo + (hi - lo) / 2;
}

// The lowest P in [w − step, w + step] (as ω), by golden section.
double RefineDip(std::span<const NormalisedSection> sections, double w, double step) {
  double lo = std::max(0.0, w - step), hi = w + step;
  constexpr double g = 0.6180339887498949;
  double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
  double fc = Loss(sections, c * c), fd = Loss(sections, d * d);
  for (int i = 0; i < 100; ++i) {
    if (fc < fd) {
      hi = d;
      d = c;
      fd = fc;
      c = hi - g * (hi - lo);
      fc = Loss(sections, c * c);
    } else {
      lo = c;
      c = d;
      fc = fd;
      d = lo + g * (hi - lo);
      fd = Loss(sections, d * d);
    }
  }
  return std::min({Loss(sections, w * w), fc, fd});
}

// The lowest P over [0, x0], the only place a peak can be. P is a
// polynomial there with as many dips as the ripple has, all of nearly the
// same depth in an equiripple design, so every dip the samples show is
// refined, not only the deepest sample.
double LeastLoss(std::span<const NormalisedSection> sections) {
  const double x0 = MonotoneFrom(sections);
  if (!(x0 > 0))
    return 1;
  const double wTop = std::sqrt(x0);
  const int n = Samples(sections, wTop);
  const double step = wTop / n;
  double least = 1; // DC
  double before = 1, here = Loss(sections, step * step);
  int refined = 0;
  for (int k = 1; k <= n && refined < 32; ++k) {
    const double w = step * (k + 1);
    const double after = Loss(sections, w * w);
    if (here < 1 && here <= before && here <= after) {
      least = std::min(least, RefineDip(sections, step * k, step));
      ++refined;
    }
    before = here;
    here = after;
  }
  return least;
}

// The highest crossing of the corner level lies in [lo, hi] (values of x),
// with P(lo) < 2 ≤ P(hi).
struct Crossing {
  double lo;
  double hi;
};

std::optional<Crossing> HighestCrossing(std::span<const NormalisedSection> sections) {
  const double x0 = MonotoneFrom(sections);
  if (Loss(sections, x0) < kCornerLoss) {
    // The one crossing above x0: double until the loss reaches the level.
    double lo = x0, hi = x0 > 0 ? 2 * x0 : 1;
    for (int k = 0; k < kMaxBisections && Loss(sections, hi) < kCornerLoss; ++k) {
      lo = hi;
      hi *= 2;
    }
    if (!(Loss(sections, hi) >= kCornerLoss) || !std::isfinite(hi))
      return std::nullopt;
    return Crossing{lo, hi};
  }
  // At x0 the response is already below the corner level; the corner is
  // the first crossing met coming down from there, not one deeper in a
  // ripple. The scan ends at DC, where P = 1, at the latest.
  const double wTop = std::sqrt(x0);
  const int n = Samples(sections, wTop);
  double above = x0;
  for (int k = n - 1; k >= 0; --k) {
    const double w = wTop * k / n;
    if (Loss(sections, w * w) < kCornerLoss)
      return Crossing{w * w, above};
    above = w * w;
  }
  return Crossing{0, above};
}

// Whether the loss stays at or above the corner level over an interval.
enum class Verdict { Holds, Fails, Unknown };

// Each factor (1 − b·x)² + a²·x is convex in x, so over [u, v] it is never
// below its value at its minimum clamped into [u, v]; the product of those
// values bounds P from below. Where the bound does not clear the level the
// interval is halved, a value below the level settles it the other way,
// and a fixed budget of halvings keeps the work bounded.
Verdict LossAtLeast(std::span<const NormalisedSection> sections, double u, double v) {
  struct Piece {
    double u, v;
  };
  std::array<Piece, 64> stack;
  std::size_t depth = 0;
  stack[depth++] = {u, v};
  for (int budget = 256; depth > 0; --budget) {
    if (budget == 0)
      return Verdict::Unknown;
    const Piece p = stack[--depth];
    double bound = 1;
    for (const auto &s : sections) {
      const double x = std::clamp((2 * s.b - s.a * s.a) / (2 * s.b * s.b), p.u, p.v);
      const double d = 1 - s.b * x;
      bound *= d * d + s.a * s.a * x;
    }
    if (bound >= kCornerLoss)
      continue;
    const double mid = p.u + (p.v - p.u) / 2;
    if (Loss(sections, mid) < kCornerLoss)
      return Verdict::Fails;
    if (!(mid > p.u && mid < p.v) || depth + 2 > stack.size())
      return Verdict::Unknown;
    stack[depth++] = {p.u, mid};
    stack[depth++] = {mid, p.v};
  }
  return Verdict::Holds;
}

constexpr std::size_t kMaxSections = 8;

} // namespace

Figure CornerRatio(std::span<const NormalisedSection> sections) {
  if (!SectionsUsable(sections))
    return std::nullopt;
  const auto bracket = HighestCrossing(sections);
  if (!bracket)
    return std::nullopt;
  return PositiveFigure(std::sqrt(Bisect(sections, bracket->lo, bracket->hi)));
}

bool CornerWithin(std::span<const NormalisedSection> sections, double low, double high) {
  if (!SectionsUsable(sections))
    return false;
  const double xl = low * low, xh = high * high;
  const double x0 = MonotoneFrom(sections);
  // Above max(xh, x0) the loss only grows: one value says whether the
  // corner lies beyond. Between xh and x0 the bound must clear it.
  const double from = std::max(xh, x0);
  if (Loss(sections, from) < kCornerLoss)
    return false; // the corner is above high
  const Verdict aboveHigh = x0 > xh ? LossAtLeast(sections, xh, x0) : Verdict::Holds;
  if (aboveHigh == Verdict::Fails)
    return false; // a crossing between high and x0: the corner is above high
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
  if (const Figure r = CornerRatio(sections)) {
    f.cornerKHz = PositiveFigure(*r * freqKHz);
    if (f.cornerKHz)
      f.cornerErrorPercent = FiniteFigure((*r - 1) * 100);
  }
  // A flat response such as Butterworth's may show a loss a few ulps below
  // 1 from rounding alone; that is no peak.
  const double least = LeastLoss(sections);
  f.peakDb = least < 1 - 1e-12 ? FiniteFigure(-10 * std::log10(least)) : Figure(0.0);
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
