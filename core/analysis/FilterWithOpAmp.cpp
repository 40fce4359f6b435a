#include "core/analysis/FilterWithOpAmp.h"

#include "core/circuit/OpAmpStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace vimo {

namespace {

using cd = std::complex<double>;

constexpr double kTwoPi = 2 * std::numbers::pi;

constexpr std::size_t kMaxStages = 8;

struct StageModel {
  StageParts parts;
  StageTransfer transfer;
  Roots zeros;
  Roots poles;
};

struct CascadeModel {
  OpAmpModel op;
  std::array<StageModel, kMaxStages> stage{};
  std::size_t count = 0;
  std::span<const StageModel> stages() const { return {stage.data(), count}; }
};

std::optional<CascadeModel> BuildCascade(std::span<const StageParts> stages, const OpAmp &opAmp) {
  const auto m = OpAmpModel::Of(opAmp);
  if (!m || stages.empty() || stages.size() > kMaxStages)
    return std::nullopt;
  CascadeModel c;
  c.op = *m;
  for (const StageParts &parts : stages) {
    const auto t = TransferWithOpAmp(parts, *m);
    if (!t)
      return std::nullopt;
    const auto zeros = PolynomialRoots(t->numerator);
    const auto poles = PolynomialRoots(t->denominator);
    if (!zeros || !poles)
      return std::nullopt;
    c.stage[c.count++] = {parts, *t, *zeros, *poles};
  }
  return c;
}

// arg(1 − jω/z) for each root, which is continuous in ω from 0 upwards for
// any root off the imaginary axis: the phase of the stage alone, from 0 at DC.
double UnwrappedPhase(const StageModel &s, double w) {
  const cd jw(0, w);
  double phase = 0;
  for (const cd &z : s.zeros.all())
    phase += std::arg(1.0 - jw / z);
  for (const cd &p : s.poles.all())
    phase -= std::arg(1.0 - jw / p);
  return phase;
}

struct Point {
  double db;
  double phase; // rad
};

// The cascade at ω (rad/µs), each stage loaded by the input of the next.
// The phase is each stage's own, unwrapped from its poles and zeros, plus
// the small turn its load gives it.
std::optional<Point> CascadeAt(const CascadeModel &c, double w, bool withPhase) {
  const cd s(0, w);
  Point point{0, 0};
  cd yl = 0;
  for (std::size_t i = c.count; i-- > 0;) {
    const StageModel &st = c.stage[i];
    const LoadedStage v = LoadedStageAt(st.parts, c.op, s, yl);
    yl = v.yin;
    point.db += 20 * std::log10(std::abs(v.h));
    if (withPhase) {
      point.phase += UnwrappedPhase(st, w);
      if (c.op.ro != 0)
        point.phase += std::arg(v.h * st.transfer.denominator.At(s) / st.transfer.numerator.At(s));
    }
  }
  if (!std::isfinite(point.db) || !std::isfinite(point.phase))
    return std::nullopt;
  return point;
}

double DcDb(const CascadeModel &c) {
  double db = 0;
  for (const StageModel &st : c.stages())
    db += 20 * std::log10(st.transfer.numerator.c[0] / st.transfer.denominator.c[0]);
  return db;
}

bool AllStable(const CascadeModel &c) {
  for (const StageModel &st : c.stages())
    if (!RouthHurwitzStable(st.transfer.denominator))
      return false;
  return true;
}

// The response sampled over the search, relative to the DC gain.
struct Sample {
  double f; // kHz
  double db;
};

class Search {
public:
  Search(const CascadeModel &c, double freqKHz) : c_(c), dc_(DcDb(c_)) {
    const int n = static_cast<int>(2 * kOpAmpSearchDecades) * kOpAmpSearchPointsPerDecade;
    std::vector<double> fs;
    fs.reserve(static_cast<std::size_t>(n) + 1 + 2 * c.count);
    for (int i = 0; i <= n; ++i)
      fs.push_back(freqKHz *
                   std::pow(10.0, -kOpAmpSearchDecades + double(i) / kOpAmpSearchPointsPerDecade));
    bottom_ = fs.front();
    top_ = fs.back();
    // A stage of high Q peaks within a fraction of its f0: its resonance,
    // and where |H| of its pair alone is highest, are sampled too.
    for (const StageModel &st : c.stages())
      if (const auto pair = DominantPairTerms(st.poles); pair && pair->product > 0) {
        const double w0 = std::sqrt(pair->product), damping = -pair->sum;
        const double peak2 = pair->product - damping * damping / 2;
        for (const double w : {w0, peak2 > 0 ? std::sqrt(peak2) : w0}) {
          const double f = w / kTwoPi * 1e3;
          if (f > bottom_ && f < top_)
            fs.push_back(f);
        }
      }
    std::sort(fs.begin(), fs.end());
    for (const double f : fs)
      if (const auto db = Level(f))
        samples_.push_back({f, *db});
  }

  bool ok() const { return !samples_.empty() && std::isfinite(dc_); }
  const CascadeModel &cascade() const { return c_; }
  double dcDb() const { return dc_; }
  const std::vector<Sample> &samples() const { return samples_; }
  double top() const { return top_; }

  std::optional<double> Level(double fKHz) const {
    const auto p = CascadeAt(c_, AngularPerMicrosecond(fKHz), false);
    if (!p)
      return std::nullopt;
    return p->db - dc_;
  }

  // The extreme of the level over [lo, hi] (kHz) by golden section on
  // ln f: the highest when `highest`, else the lowest.
  Sample Refine(double lo, double hi, bool highest) const {
    constexpr double g = 0.6180339887498949;
    const double sign = highest ? -1 : 1; // minimise sign·level
    auto cost = [&](double x) {
      const auto l = Level(std::exp(x));
      return l ? sign * *l : INFINITY;
    };
    double a = std::log(lo), b = std::log(hi);
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = cost(x1), f2 = cost(x2);
    for (int i = 0; i < 100 && x1 < x2; ++i) {
      if (f1 < f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = b - g * (b - a);
        f1 = cost(x1);
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = a + g * (b - a);
        f2 = cost(x2);
      }
    }
    const double x = f1 < f2 ? x1 : x2;
    return {std::exp(x), sign * std::min(f1, f2)};
  }

  // The crossing of `level` between lo (above it) and hi (below it), by
  // halving until no double lies between.
  double Bisect(double lo, double hi, double level) const {
    for (int i = 0; i < 200; ++i) {
      const double mid = lo + (hi - lo) / 2;
      if (!(mid > lo && mid < hi))
        break;
      const auto l = Level(mid);
      (l && *l >= level ? lo : hi) = mid;
    }
    return lo + (hi - lo) / 2;
  }

private:
  CascadeModel c_;
  double dc_;
  double bottom_ = 0;
  double top_ = 0;
  std::vector<Sample> samples_;
};

// Half the power below the DC gain.
const double kCornerDb = -10 * std::log10(2.0);

std::optional<double> CornerOf(const Search &search) {
  const auto &s = search.samples();
  if (s.back().db >= kCornerDb)
    return std::nullopt; // still above the level at the top of the search
  for (std::size_t i = s.size() - 1; i-- > 0;)
    if (s[i].db >= kCornerDb)
      return search.Bisect(s[i].f, s[i + 1].f, kCornerDb);
  return std::nullopt;
}

// The search of the cascade with the op-amp: every stage stable, about a
// corner F that is positive and finite.
std::optional<Search> SearchWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp,
                                      double freqKHz) {
  const auto c = BuildCascade(stages, opAmp);
  if (!c || !AllStable(*c) || !(std::isfinite(freqKHz) && freqKHz > 0))
    return std::nullopt;
  Search search(*c, freqKHz);
  if (!search.ok())
    return std::nullopt;
  return search;
}

} // namespace

Figure MagnitudeDbWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz) {
  const auto c = BuildCascade(stages, opAmp);
  if (!c || !(std::isfinite(fKHz) && fKHz >= 0))
    return std::nullopt;
  const auto p = CascadeAt(*c, AngularPerMicrosecond(fKHz), false);
  return p ? FiniteFigure(p->db) : std::nullopt;
}

Figure PhaseDegWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz) {
  const auto c = BuildCascade(stages, opAmp);
  if (!c || !(std::isfinite(fKHz) && fKHz >= 0))
    return std::nullopt;
  const auto p = CascadeAt(*c, AngularPerMicrosecond(fKHz), true);
  return p ? FiniteFigure(p->phase * 180 / std::numbers::pi) : std::nullopt;
}

FilterFigures AnalyseFilterWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp,
                                     double freqKHz) {
  FilterFigures f;
  const auto searched = SearchWithOpAmp(stages, opAmp, freqKHz);
  if (!searched)
    return f;
  const Search &search = *searched;
  const CascadeModel &c = search.cascade();
  f.applicable = true;
  f.dcGainDb = FiniteFigure(search.dcDb());
  double dc = 1;
  for (const StageModel &st : c.stages())
    dc *= st.transfer.numerator.c[0] / st.transfer.denominator.c[0];
  f.dcGain = PositiveFigure(dc);
  if (const auto corner = CornerOf(search)) {
    f.cornerKHz = PositiveFigure(*corner);
    if (f.cornerKHz)
      f.cornerErrorPercent = FiniteFigure((*corner / freqKHz - 1) * 100);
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
      highest = std::max(highest, search.Refine(s[i - 1].f, s[i + 1].f, true).db);
  }
  // A flat response may show a gain a few ulps above DC from rounding
  // alone; that is no peak (the threshold AnalyseFilter uses).
  f.peakDb = highest > -10 * std::log10(1 - 1e-12) ? FiniteFigure(highest) : Figure(0.0);

  // −dφ/dω at DC: for each stage alone, d1/d0 − n1/n0 of its transfer
  // function; its load turns the phase further by an amount of order ω,
  // taken from the phase at a frequency far below every pole and zero.
  double delay = 0, nearest = INFINITY;
  for (const StageModel &st : c.stages()) {
    const auto &n = st.transfer.numerator.c, &d = st.transfer.denominator.c;
    delay += d[1] / d[0] - n[1] / n[0];
    for (const cd &z : st.zeros.all())
      nearest = std::min(nearest, std::abs(z));
    for (const cd &p : st.poles.all())
      nearest = std::min(nearest, std::abs(p));
  }
  if (c.op.ro != 0 && std::isfinite(nearest)) {
    const double eps = 1e-4 * nearest;
    const cd jw(0, eps);
    cd yl = 0;
    for (std::size_t i = c.count; i-- > 0;) {
      const StageModel &st = c.stage[i];
      const LoadedStage v = LoadedStageAt(st.parts, c.op, jw, yl);
      yl = v.yin;
      delay -= std::arg(v.h * st.transfer.denominator.At(jw) / st.transfer.numerator.At(jw)) / eps;
    }
  }
  f.groupDelayUs = FiniteFigure(delay);
  return f;
}

StopbandFigures AnalyseStopband(std::span<const StageParts> stages, const OpAmp &opAmp,
                                double freqKHz) {
  StopbandFigures f;
  const auto searched = SearchWithOpAmp(stages, opAmp, freqKHz);
  if (!searched)
    return f;
  const Search &search = *searched;
  f.applicable = true;
  f.at10FDb = search.Level(10 * freqKHz);
  f.at100FDb = search.Level(100 * freqKHz);
  const auto at1000 = search.Level(1000 * freqKHz);
  const double from = std::max(freqKHz, CornerOf(search).value_or(freqKHz));
  const auto &s = search.samples();
  std::size_t deepest = s.size();
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i].f >= from && (deepest == s.size() || s[i].db < s[deepest].db))
      deepest = i;
  if (deepest == s.size() || deepest + 1 >= s.size() || !at1000)
    return f;
  const Sample low = search.Refine(s[deepest - (deepest > 0 ? 1 : 0)].f, s[deepest + 1].f, false);
  if (!(*at1000 > low.db + 1e-9))
    return f;
  f.climbsBack = true;
  f.deepestDb = FiniteFigure(low.db);
  f.deepestKHz = PositiveFigure(low.f);
  f.at1000FDb = at1000;
  return f;
}

} // namespace vimo
