#include "core/analysis/FilterWithOpAmp.h"

#include "core/analysis/CascadeTransfer.h"
#include "core/circuit/OpAmpStage.h"
#include "core/numeric/Searches.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vimo {

namespace {

using cd = std::complex<double>;

// The cascade with the op-amp about the corner F, its zeros and poles
// found, F positive and finite; empty unless it is stable as a whole.
std::optional<CascadeTransfer> StableCascade(std::span<const StageParts> stages,
                                             const OpAmpModel &model, double freqKHz) {
  if (!FinitePositive(freqKHz) || stages.size() > kMaxCascadeStages)
    return std::nullopt;
  auto t = CascadeTransferWithOpAmp(stages, model, freqKHz);
  if (!t || !t->Stable())
    return std::nullopt;
  return t;
}

// The gain relative to DC, in dB, at fKHz: ResponseOf's level without its
// phase and delay: each root r = σ + jν gives the factor |1 − j·x/r|² =
// (σ² + (ν − x)²)/|r|², a sum of squares that nothing cancels in however
// sharp the resonance; the zeros' and the poles' are multiplied apart and
// one logarithm taken of their ratio.
std::optional<double> LevelDb(const CascadeTransfer &t, double fKHz) {
  const double x = fKHz / t.refKHz;
  auto power = [x](const RootList &roots) {
    double p = 1;
    for (const cd &r : roots.all()) {
      const double s = r.real(), d = r.imag() - x;
      p *= (s * s + d * d) / std::norm(r);
    }
    return p;
  };
  const double db = 10 * std::log10(power(t.zeros) / power(t.poles));
  if (!std::isfinite(db))
    return std::nullopt;
  return db;
}

// Whether the gain falls at fKHz: the sign of d|H|/dx at x = f/F, from the
// zeros and poles. A root r = σ + jν gives ln|1 − jx/r| the slope
// −(ν − x)/(σ² + (ν − x)²); each root of a pair has its own.
bool Falling(const CascadeTransfer &t, double fKHz) {
  const double x = fKHz / t.refKHz;
  auto slope = [x](const RootList &roots) {
    double sum = 0;
    for (const cd &r : roots.all()) {
      const double s = r.real(), d = r.imag() - x;
      sum -= d / (s * s + d * d);
    }
    return sum;
  };
  return slope(t.zeros) < slope(t.poles);
}

// The response sampled over the corner search (CascadeCornerRatio's),
// relative to the DC gain.
struct Sample {
  double f; // kHz
  double db;
};

class Search {
public:
  explicit Search(const CascadeTransfer &t) : t_(t) {
    const double freqKHz = t.refKHz;
    const int n = static_cast<int>(2 * kCascadeSearchDecades) * kCascadeSearchPointsPerDecade;
    std::vector<double> fs;
    fs.reserve(static_cast<std::size_t>(n) + 1 + 2 * t.poles.count);
    for (int i = 0; i <= n; ++i)
      fs.push_back(freqKHz * std::pow(10.0, -kCascadeSearchDecades +
                                                double(i) / kCascadeSearchPointsPerDecade));
    const double bottom = fs.front(), top = fs.back();
    // A pair of high Q peaks within a fraction of its resonance: its
    // resonance, and where |H| of the pair alone is highest, are sampled
    // too.
    for (const cd &p : t.poles.all())
      if (p.imag() > 0) {
        const double w0 = std::abs(p), peak2 = w0 * w0 - 2 * p.real() * p.real();
        for (const double x : {w0, peak2 > 0 ? std::sqrt(peak2) : w0}) {
          const double f = x * freqKHz;
          if (f > bottom && f < top)
            fs.push_back(f);
        }
      }
    std::sort(fs.begin(), fs.end());
    for (const double f : fs)
      if (const auto db = LevelDb(t_, f))
        samples_.push_back({f, *db});
  }

  bool ok() const { return !samples_.empty(); }
  const std::vector<Sample> &samples() const { return samples_; }
  std::optional<double> Level(double fKHz) const { return LevelDb(t_, fKHz); }

  // The highest level over [lo, hi] (kHz), by golden section on ln f: the
  // level of a flat top is found far more closely than where it lies.
  Sample Highest(double lo, double hi) const {
    const auto [x, cost] = GoldenSectionMinimum(
        [&](double u) {
          const auto l = Level(std::exp(u));
          return l ? -*l : INFINITY;
        },
        std::log(lo), std::log(hi));
    return {std::exp(x), -cost};
  }

  // The lowest level over [lo, hi] (kHz), the gain falling at lo and
  // rising at hi: where it stops falling, the sign of the slope bisected,
  // so that the frequency is fixed to its last bits and not only the level.
  std::optional<Sample> Lowest(double lo, double hi) const {
    const double f =
        HalveToCrossing([this](double fk) { return Falling(t_, fk); }, lo, hi).Middle();
    const auto l = Level(f);
    if (!l)
      return std::nullopt;
    return Sample{f, *l};
  }

  // The least level over [from, top], from at most the top of the samples:
  // every dip of the samples from `from` on refined where the slope
  // changes sign, and `from` itself where the gain rises from there. A
  // zero of the transfer function near the axis makes a notch as narrow as
  // a high Q pole's peak, so its resonance is sampled too.
  std::optional<Sample> LowestFrom(double from) const {
    std::vector<Sample> s;
    const auto start = Level(from);
    if (!start)
      return std::nullopt;
    s.push_back({from, *start});
    for (const cd &z : t_.zeros.all())
      if (z.imag() > 0)
        if (const double f = std::abs(z) * t_.refKHz; f > from)
          if (const auto l = Level(f))
            s.push_back({f, *l});
    for (const Sample &x : samples_)
      if (x.f > from)
        s.push_back(x);
    std::sort(s.begin(), s.end(), [](const Sample &a, const Sample &b) { return a.f < b.f; });
    std::optional<Sample> least;
    auto take = [&least](const std::optional<Sample> &x) {
      if (x && (!least || x->db < least->db))
        least = x;
    };
    if (!Falling(t_, from))
      take(s.front());
    for (std::size_t i = 1; i + 1 < s.size(); ++i)
      if (s[i].db <= s[i - 1].db && s[i].db <= s[i + 1].db)
        take(Lowest(s[i - 1].f, s[i + 1].f));
    return least;
  }

private:
  const CascadeTransfer &t_;
  std::vector<Sample> samples_;
};

std::optional<CascadeTransfer> StableCascade(std::span<const StageParts> stages, const OpAmp &opAmp,
                                             double freqKHz) {
  const auto model = OpAmpModel::Of(opAmp);
  if (!model)
    return std::nullopt;
  return StableCascade(stages, *model, freqKHz);
}

// The cascade at fKHz, about the first stage's natural frequency (any
// positive reference gives the same response; this one keeps the
// normalised coefficients near 1).
std::optional<CascadePoint> PointOf(std::span<const StageParts> stages, const OpAmp &opAmp,
                                    double fKHz) {
  const auto model = OpAmpModel::Of(opAmp);
  if (!model || stages.empty() || !(std::isfinite(fKHz) && fKHz >= 0))
    return std::nullopt;
  const Figure ref = NaturalFrequency(stages[0]);
  if (!ref)
    return std::nullopt;
  const auto t = CascadeTransferWithOpAmp(stages, *model, *ref);
  if (!t)
    return std::nullopt;
  return ResponseOf(*t, fKHz / *ref);
}

} // namespace

Figure MagnitudeDbWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz) {
  const auto p = PointOf(stages, opAmp, fKHz);
  return p ? FiniteFigure(p->db) : std::nullopt;
}

Figure PhaseDegWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz) {
  const auto p = PointOf(stages, opAmp, fKHz);
  return p ? FiniteFigure(p->phase * 180 / std::numbers::pi) : std::nullopt;
}

bool LoadedStability::AnyAloneOscillates() const {
  for (const bool alone : aloneOscillates)
    if (alone)
      return true;
  return false;
}

std::optional<Reason> OscillationReason(const LoadedStability &loaded) {
  if (!loaded.computed || loaded.stable)
    return std::nullopt;
  if (loaded.AnyAloneOscillates() || loaded.runCount == 0)
    return Reason{Reason::Kind::OscillatesWithOpAmp};
  Reason why{Reason::Kind::StagesOscillateTogether};
  for (std::size_t r = 0; r < loaded.runCount && r < why.runs.size(); ++r)
    why.runs[why.runCount++] = loaded.runs[r];
  return why;
}

LoadedStability AnalyseLoadedStability(std::span<const StageParts> stages, const OpAmp &opAmp,
                                       double freqKHz) {
  LoadedStability out;
  const auto model = OpAmpModel::Of(opAmp);
  if (!model || !FinitePositive(freqKHz) || stages.empty() || stages.size() > kMaxCascadeStages)
    return out;
  const auto t = CascadeTransferWithOpAmp(stages, *model, freqKHz);
  if (!t)
    return out;
  out.computed = true;
  out.stable = t->Stable();
  for (std::size_t i = 0; i < stages.size(); ++i)
    out.aloneOscillates[i] = !StableWithOpAmp(stages[i], *model);
  if (out.stable || out.AnyAloneOscillates())
    return out;
  for (std::size_t length = 2; length < stages.size() && out.runCount == 0; ++length)
    for (std::size_t first = 0; first + length <= stages.size(); ++first) {
      const auto run = CascadeTransferWithOpAmp(stages.subspan(first, length), *model, freqKHz);
      if (run && !run->Stable())
        out.runs[out.runCount++] = {first, first + length - 1};
    }
  if (out.runCount == 0)
    out.runs[out.runCount++] = {0, stages.size() - 1};
  return out;
}

FilterFigures AnalyseFilterWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp,
                                     double freqKHz) {
  FilterFigures f;
  const auto t = StableCascade(stages, opAmp, freqKHz);
  if (!t)
    return f;
  const Search search(*t);
  if (!search.ok())
    return f;
  f.applicable = true;
  f.dcGain = PositiveFigure(t->dcGain);
  f.dcGainDb = FiniteFigure(20 * std::log10(t->dcGain));
  if (const Figure corner = CascadeCornerRatio(*t)) {
    f.cornerKHz = PositiveFigure(*corner * freqKHz);
    if (f.cornerKHz)
      f.cornerErrorPercent = FiniteFigure((*corner - 1) * 100);
  }
  // Every turning point of the samples is refined: an equiripple passband
  // has several of nearly the same height.
  const auto &s = search.samples();
  double highest = 0;
  int refined = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    highest = std::max(highest, s[i].db);
    if (i > 0 && i + 1 < s.size() && s[i].db > 0 && s[i].db >= s[i - 1].db &&
        s[i].db >= s[i + 1].db && refined++ < 32)
      highest = std::max(highest, search.Highest(s[i - 1].f, s[i + 1].f).db);
  }
  // A flat response may show a gain a few ulps above DC from rounding
  // alone; that is no peak (the threshold AnalyseFilter uses).
  f.peakDb = highest > -10 * std::log10(1 - 1e-12) ? FiniteFigure(highest) : Figure(0.0);
  // −dφ/dω at DC of the whole cascade, each stage loaded by the next:
  // d1/d0 − n1/n0 of its transfer function, in units of 1/ωF.
  const auto &n = t->numerator.c, &d = t->denominator.c;
  f.groupDelayUs = FiniteFigure((d[1] / d[0] - n[1] / n[0]) / AngularPerMicrosecond(freqKHz));
  return f;
}

StopbandFigures AnalyseStopband(std::span<const StageParts> stages, const OpAmp &opAmp,
                                double freqKHz) {
  StopbandFigures f;
  const auto t = StableCascade(stages, opAmp, freqKHz);
  if (!t)
    return f;
  const Search search(*t);
  if (!search.ok())
    return f;
  f.applicable = true;
  f.at10FDb = search.Level(10 * freqKHz);
  f.at100FDb = search.Level(100 * freqKHz);
  const auto at1000 = search.Level(1000 * freqKHz);
  // Above the corner with the op-amp, wherever the op-amp has moved it;
  // from F where the gain has not fallen to the corner's level by the top
  // of the search.
  const double from = CascadeCornerRatio(*t).value_or(1) * freqKHz;
  const auto low = search.LowestFrom(from);
  if (!low || !at1000 || !(*at1000 > low->db + 1e-9))
    return f;
  f.climbsBack = true;
  f.deepestDb = FiniteFigure(low->db);
  f.deepestKHz = PositiveFigure(low->f);
  f.at1000FDb = at1000;
  return f;
}

} // namespace vimo
