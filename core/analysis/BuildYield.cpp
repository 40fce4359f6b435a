#include "core/analysis/BuildYield.h"

#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterResponse.h"
#include "core/analysis/ToleranceCorners.h"
#include "core/circuit/OpAmpStage.h"
#include "core/numeric/NearestRank.h"
#include "core/numeric/RandomStream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vimo {

namespace {

// A build misses when its corner is more than this far from F.
constexpr double kCornerSlack = 0.05;

// The nearest-rank percentiles 5 and 95: the smallest values with at
// least 5 % and 95 % of the builds at or below them.
//
// Selecting among all the builds takes several passes over them. A sample
// of every 16th build brackets each percentile instead, wide enough that
// the true one falls outside only a few times in a million; a pass for
// each then counts the builds below its bracket and collects those inside,
// and the percentile is selected among the few collected. Where a bracket misses,
// the selection among all decides. Exact either way: a build's rank is the
// same whichever builds are compared with it.
class Percentiles5And95 {
public:
  explicit Percentiles5And95(std::size_t n)
      : n_(n), ranks_{NearestRankIndex(n, 5), NearestRankIndex(n, 95)} {
    if (n >= kSampled) {
      sample_.resize(n / kStride);
      inside_.resize(n + 1);
    }
  }

  // Rearranges the values.
  std::pair<double, double> Of(std::span<float> values) {
    // The parts are checked to stay in range, so no build should give a
    // NaN; one would break the ordering the selection relies on, so it
    // counts as unbounded instead.
    for (float &v : values)
      if (std::isnan(v))
        v = std::numeric_limits<float>::infinity();
    std::array<std::optional<float>, 2> found{};
    if (n_ >= kSampled)
      found = Bracketed(values);
    if (!found[0] || !found[1]) {
      const auto low = values.begin() + static_cast<std::ptrdiff_t>(ranks_[0]);
      const auto high = values.begin() + static_cast<std::ptrdiff_t>(ranks_[1]);
      std::nth_element(values.begin(), low, values.end());
      // Everything past the 5th percentile's place is at least as large as
      // it, so the 95th is selected among those alone.
      if (high > low)
        std::nth_element(low + 1, high, values.end());
      found = {*low, *high};
    }
    return {static_cast<double>(*found[0]), static_cast<double>(*found[1])};
  }

private:
  static constexpr std::size_t kStride = 16, kSampled = 64 * kStride;

  std::array<std::optional<float>, 2> Bracketed(std::span<const float> values) {
    const std::size_t m = sample_.size();
    for (std::size_t i = 0; i < m; ++i)
      sample_[i] = values[i * kStride];
    // A sample's percentile lies within √(m·p·(1 − p)) of its rank, one
    // standard error: 17 for the 5th of 6250; the bracket spans 6 of them
    // either side, and a few ranks besides for the smallest samples.
    std::array<float, 4> edges{};
    std::size_t from = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      const double p = static_cast<double>(ranks_[i]) / static_cast<double>(n_);
      const double centre = p * static_cast<double>(m);
      const double margin = 6 * std::sqrt(static_cast<double>(m) * p * (1 - p)) + 4;
      const double lo = std::max(0.0, centre - margin);
      const double hi = std::min(static_cast<double>(m - 1), centre + margin);
      for (std::size_t side = 0; side < 2; ++side) {
        const auto k = std::max(from, static_cast<std::size_t>(side == 0 ? lo : hi));
        std::nth_element(sample_.begin() + static_cast<std::ptrdiff_t>(from),
                         sample_.begin() + static_cast<std::ptrdiff_t>(k), sample_.end());
        edges[2 * i + side] = sample_[k];
        from = k;
      }
    }
    std::array<std::optional<float>, 2> found{};
    for (std::size_t i = 0; i < 2; ++i)
      found[i] = RankInBracket(values, ranks_[i], edges[2 * i], edges[2 * i + 1], inside_);
    return found;
  }

  std::size_t n_;
  std::array<std::size_t, 2> ranks_;
  std::vector<float> sample_;
  std::vector<float> inside_;
};

// f0 (kHz) and Q of a stage with the op-amp, Q empty when it oscillates
// (Routh–Hurwitz on its denominator), as DominantPairWithOpAmp gives them
// but at a fraction of the cost: a cubic's real root is the op-amp's pole,
// far out, found by Newton's method from minus the sum of the roots, which
// it nearly is, and the pair is what dividing it out leaves. Where that
// root is not the one farthest out, or the steps do not settle, the
// general roots decide.
PolePair PairOfBuild(const StageChain &chain) {
  const Polynomial &d = chain.a;
  double product = 0, sum = 0;
  if (d.degree == 2) {
    product = d.c[0] / d.c[2];
    sum = -d.c[1] / d.c[2];
  } else if (d.degree == 3) {
    const double b2 = d.c[2] / d.c[3], b1 = d.c[1] / d.c[3], b0 = d.c[0] / d.c[3];
    double r = -b2;
    bool settled = false;
    // A step whose terms overflow leaves r a NaN, which every later step
    // keeps: an op-amp so fast that its pole is beyond the square root of
    // the double range goes to the general roots at once.
    for (int i = 0; i < 30 && !settled && !std::isnan(r); ++i) {
      const double f = ((r + b2) * r + b1) * r + b0, slope = (3 * r + 2 * b2) * r + b1;
      if (slope == 0)
        break;
      const double step = f / slope;
      r -= step;
      settled = std::abs(step) <= 1e-15 * std::abs(r);
    }
    // b0 = −r·p1·p2 and b1 = r·(p1 + p2) + p1·p2.
    product = -b0 / r;
    sum = (b1 - product) / r;
    if (!settled || !(r * r > std::abs(product)) || !std::isfinite(product) || !std::isfinite(sum))
      return DominantPairOf(d);
  } else {
    return DominantPairOf(d);
  }
  PolePair pair;
  if (!(product > 0))
    return pair;
  const double w0 = std::sqrt(product);
  pair.f0KHz = PositiveFigure(w0 / (2 * std::numbers::pi) * 1e3);
  if (RouthHurwitzStable(d))
    pair.q = PositiveFigure(w0 / -sum);
  return pair;
}

} // namespace

Result<BuildYield> EstimateYield(const DesignReport &report, const YieldRun &run) {
  Result<BuildYield> yield = EstimateYield(report, run.builds, kYieldSeed, run.Runner());
  if (yield)
    yield->estimate = run.estimate;
  return yield;
}

Result<BuildYield> EstimateYield(const DesignReport &report, int builds, std::uint64_t seed,
                                 const ChunkRunner &runner) {
  constexpr Reason kCannotSimulate{Reason::Kind::BuildsNotSimulated};
  constexpr Reason kStopped{Reason::Kind::Stopped};
  BuildYield result;
  const Cascade cascade = CascadeOf(report, true);
  const double rt = report.choices.resistorTolerance, ct = report.choices.capacitorTolerance;
  const OpAmp &opAmp = report.choices.opAmp;
  const bool withOpAmp = !opAmp.ideal();
  const auto model = OpAmpModel::Of(opAmp);
  if (cascade.count == 0)
    return NoFilterReason(report).value_or(kCannotSimulate);
  if (!model)
    return Reason{Reason::Kind::OpAmpResponseNotComputed};
  if (builds <= 0 || !ToleranceUsable(rt) || !ToleranceUsable(ct) || !FinitePositive(report.freq))
    return kCannotSimulate;
  // Every build's sections stay within a factor 4 of the nominal ones.
  for (std::size_t s = 0; s < cascade.count; ++s) {
    if (!BandsInRange(cascade.parts[s], rt, ct))
      return kCannotSimulate;
    const NormalisedSection nominal = SectionAt(cascade.parts[s], report.freq);
    if (!(nominal.a > 0 && nominal.b > 0 && nominal.a < 1e100 && nominal.b < 1e100 &&
          nominal.b > 1e-100))
      return kCannotSimulate;
  }

  const auto n = static_cast<std::size_t>(builds);
  const std::size_t count = cascade.count;
  // Stored as float: the percentiles are shown to four digits, and half the
  // memory is half the time spent selecting them. Every build writes every
  // stage's Q and f0, so the memory needs no clearing first.
  const auto store = std::make_unique_for_overwrite<float[]>(2 * count * n);
  std::array<std::span<float>, kStageCount> q, f0;
  for (std::size_t s = 0; s < count; ++s) {
    q[s] = {store.get() + 2 * s * n, n};
    f0[s] = {store.get() + (2 * s + 1) * n, n};
  }
  // Each chunk counts for itself; the counts are added up once all are in.
  struct Counts {
    std::array<std::size_t, kStageCount> oscillating{};
    std::size_t misses = 0, oscillatingBuilds = 0, loadedOscillating = 0;
  };
  const std::size_t chunkBuilds = kYieldChunkBuilds;
  const std::size_t chunks = (n + chunkBuilds - 1) / chunkBuilds;
  std::vector<Counts> counts(chunks);
  // Every build draws six numbers a stage (DrawBuild); chunk c starts
  // where the c chunks before it leave the stream.
  std::vector<RandomStream> starts(chunks, RandomStream(seed));
  const RandomStream::Leap leap(6 * count * chunkBuilds);
  for (std::size_t c = 1; c < chunks; ++c) {
    starts[c] = starts[c - 1];
    starts[c].Jump(leap);
  }

  const auto simulate = [&](std::size_t chunk) {
    RandomStream random = starts[chunk];
    Counts &counted = counts[chunk];
    std::array<NormalisedSection, kStageCount> sections{};
    std::array<StageChain, kStageCount> chains{};
    const std::size_t end = std::min(n, (chunk + 1) * chunkBuilds);
    for (std::size_t b = chunk * chunkBuilds; b < end; ++b) {
      bool anyOscillates = false, chainsOk = true;
      for (std::size_t s = 0; s < count; ++s) {
        // Every stage is drawn, whatever is done with it, so that a build is
        // the same sequence of numbers for every Monte Carlo of the program.
        const StageParts built = DrawBuild(cascade.parts[s], rt, ct, random);
        if (withOpAmp) {
          // The whole stage with the op-amp: stable by Routh–Hurwitz on its
          // denominator, f0 and Q of its dominant pair.
          const auto chain = ChainWithOpAmp(built, *model);
          chainsOk = chainsOk && chain.has_value();
          if (chain)
            chains[s] = *chain;
          const PolePair pair = chain ? PairOfBuild(*chain) : PolePair{};
          f0[s][b] = static_cast<float>(pair.f0KHz.value_or(0) / report.freq);
          if (pair.q) {
            q[s][b] = static_cast<float>(*pair.q);
          } else {
            q[s][b] = std::numeric_limits<float>::infinity();
            ++counted.oscillating[s];
            anyOscillates = true;
          }
          continue;
        }
        const double margin = DampingMargin(built);
        sections[s] = SectionAt(built, report.freq);
        // f0 / F = 1 / √b, kept as a ratio near 1 so that float holds it for
        // any F.
        f0[s][b] = static_cast<float>(1 / std::sqrt(sections[s].b));
        if (margin > 0) {
          q[s][b] = static_cast<float>(QualityOfMargin(built, margin));
        } else {
          q[s][b] = std::numeric_limits<float>::infinity();
          ++counted.oscillating[s];
          anyOscillates = true;
        }
      }
      if (withOpAmp) {
        // The whole cascade with the op-amp, each stage loaded by the next
        // and driven through the previous op-amp's output: it oscillates
        // or not as a whole, whatever its stages do alone; a cascade the
        // model cannot take has no corner.
        const LoadedBuild whole = chainsOk ? CheckLoadedBuild({chains.data(), count}, report.freq,
                                                              1 - kCornerSlack, 1 + kCornerSlack)
                                           : LoadedBuild{};
        if (whole.formed && !whole.stable) {
          ++counted.oscillatingBuilds;
          counted.loadedOscillating += !anyOscillates;
        }
        if (!whole.cornerWithin)
          ++counted.misses;
      } else if (anyOscillates) {
        ++counted.misses;
        ++counted.oscillatingBuilds;
      } else if (!CornerWithin({sections.data(), count}, 1 - kCornerSlack, 1 + kCornerSlack)) {
        ++counted.misses;
      }
    }
  };
  if (!runner.Run(chunks, simulate))
    return kStopped;
  std::array<std::size_t, kStageCount> oscillating{};
  std::size_t misses = 0, oscillatingBuilds = 0, loadedOscillating = 0;
  for (const Counts &c : counts) {
    for (std::size_t s = 0; s < count; ++s)
      oscillating[s] += c.oscillating[s];
    misses += c.misses;
    oscillatingBuilds += c.oscillatingBuilds;
    loadedOscillating += c.loadedOscillating;
  }

  // The percentiles of each stage's Q and f0, one selection a chunk.
  std::array<std::pair<double, double>, 2 * kStageCount> selected{};
  const bool selectedAll = runner.Run(2 * count, [&](std::size_t k) {
    Percentiles5And95 percentiles(n);
    selected[k] = percentiles.Of(k % 2 == 0 ? q[k / 2] : f0[k / 2]);
  });
  if (!selectedAll)
    return kStopped;

  result.builds = builds;
  result.loaded = withOpAmp;
  const double total = static_cast<double>(n);
  for (std::size_t s = 0; s < count; ++s) {
    StageYield &y = result.stages[s];
    y.applicable = true;
    y.oscillating = static_cast<double>(oscillating[s]) / total;
    const auto [qLow, qHigh] = selected[2 * s];
    const auto [f0Low, f0High] = selected[2 * s + 1];
    y.qLow = PositiveFigure(qLow);
    y.qHigh = PositiveFigure(qHigh);
    y.f0LowKHz = PositiveFigure(f0Low * report.freq);
    y.f0HighKHz = PositiveFigure(f0High * report.freq);
  }
  result.cornerMiss = static_cast<double>(misses) / total;
  result.oscillatingBuilds = static_cast<double>(oscillatingBuilds) / total;
  result.loadedOscillatingBuilds = static_cast<double>(loadedOscillating) / total;
  if (oscillatingBuilds < n)
    result.cornerMissWhereStable = static_cast<double>(misses - oscillatingBuilds) /
                                   static_cast<double>(n - oscillatingBuilds);
  return result;
}

std::optional<std::string> CheckYield(const BuildYield &yield) {
  auto finite = [](const Figure &f) { return !f || std::isfinite(*f); };
  if (yield.builds <= 0)
    return "no builds counted";
  if (!yield.cornerMiss || !(*yield.cornerMiss >= 0 && *yield.cornerMiss <= 1))
    return "corner share is not a share";
  const Figure &o = yield.oscillatingBuilds, &m = yield.cornerMissWhereStable;
  if (!o || !(*o >= 0 && *o <= 1))
    return "oscillating builds' share is not a share";
  if (m ? !(*m >= 0 && *m <= 1) : *o < 1)
    return "the corner share of the builds that have a corner is not a share";
  // The misses are the oscillating builds and the misses among the others.
  const Figure &l = yield.loadedOscillatingBuilds;
  if (!l || !(*l >= 0 && *l <= *o) || (!yield.loaded && *l != 0))
    return "the share of builds only the load makes oscillate is off";
  if (m && std::abs(*o + (1 - *o) * *m - *yield.cornerMiss) > 1e-9)
    return "the corner shares do not add up";
  if (!m && *yield.cornerMiss != 1)
    return "every build oscillates, yet some corner is within 5 %";
  for (const auto &y : yield.stages) {
    if (!y.applicable)
      continue;
    if (!(y.oscillating >= 0 && y.oscillating <= 1))
      return "oscillating share is not a share";
    for (const Figure *f : {&y.qLow, &y.qHigh, &y.f0LowKHz, &y.f0HighKHz})
      if (!finite(*f))
        return "a percentile is not finite";
    if (y.qLow && y.qHigh && *y.qLow > *y.qHigh)
      return "Q percentiles are reversed";
    if (y.f0LowKHz && y.f0HighKHz && *y.f0LowKHz > *y.f0HighKHz)
      return "f0 percentiles are reversed";
    if (y.oscillating > 0.05 && y.qHigh)
      return "more than 5 % oscillate, yet the 95th percentile of Q is bounded";
    // With the op-amp a stage's own share is of the stage alone, which the
    // load of the next stage may steady, and the filter's of the whole.
    if (!yield.loaded && y.oscillating > 0 && *yield.cornerMiss < y.oscillating)
      return "fewer builds miss the corner than oscillate";
    if (!yield.loaded && y.oscillating > *o)
      return "more builds oscillate in one stage than in any";
  }
  return std::nullopt;
}

} // namespace vimo
