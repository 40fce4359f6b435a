#include "core/BuildYield.h"

#include "core/DesignReport.h"
#include "core/FilterResponse.h"
#include "core/RandomStream.h"
#include "core/ToleranceCorners.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vimo {

namespace {

// A build misses when its corner is more than this far from F.
constexpr double kCornerSlack = 0.05;

// The nearest-rank percentile: the smallest value with at least p % of the
// builds at or below it. Rearranges the values.
double Percentile(std::vector<float> &values, int percent) {
  // The parts are checked to stay in range, so no build should give a NaN;
  // one would break the ordering the selection relies on, so it counts as
  // unbounded instead.
  for (float &v : values)
    if (std::isnan(v))
      v = std::numeric_limits<float>::infinity();
  const std::size_t n = values.size();
  std::size_t rank = (n * static_cast<std::size_t>(percent) + 99) / 100;
  rank = std::clamp<std::size_t>(rank, 1, n);
  const auto nth = values.begin() + static_cast<std::ptrdiff_t>(rank - 1);
  std::nth_element(values.begin(), nth, values.end());
  return static_cast<double>(*nth);
}

} // namespace

BuildYield EstimateYield(const DesignReport &report, int builds, std::uint64_t seed) {
  BuildYield result;
  const Cascade cascade = CascadeOf(report, true);
  const double rt = report.choices.resistorTolerance, ct = report.choices.capacitorTolerance;
  if (builds <= 0 || cascade.count == 0 || !ToleranceUsable(rt) || !ToleranceUsable(ct) ||
      !FinitePositive(report.freq))
    return result;
  // Every build's sections stay within a factor 4 of the nominal ones.
  for (std::size_t s = 0; s < cascade.count; ++s) {
    if (!BandsInRange(cascade.parts[s], rt, ct))
      return result;
    const NormalisedSection nominal = SectionAt(cascade.parts[s], report.freq);
    if (!(nominal.a > 0 && nominal.b > 0 && nominal.a < 1e100 && nominal.b < 1e100 &&
          nominal.b > 1e-100))
      return result;
  }

  const auto n = static_cast<std::size_t>(builds);
  const std::size_t count = cascade.count;
  // Stored as float: the percentiles are shown to four digits, and half the
  // memory is half the time spent selecting them.
  std::array<std::vector<float>, kStageCount> q, f0;
  for (std::size_t s = 0; s < count; ++s) {
    q[s].resize(n);
    f0[s].resize(n);
  }
  std::array<std::size_t, kStageCount> oscillating{};
  std::size_t misses = 0;

  RandomStream random(seed);
  std::array<NormalisedSection, kStageCount> sections{};
  for (std::size_t b = 0; b < n; ++b) {
    bool anyOscillates = false;
    for (std::size_t s = 0; s < count; ++s) {
      const StageParts &p = cascade.parts[s];
      // Drawn part by part in the order of the list (a braced list is
      // evaluated left to right), so a build is the same sequence of
      // numbers whatever is done with it.
      const StageParts built{.R1 = p.R1 * (1 + rt * random.Symmetric()),
                             .R2 = p.R2 * (1 + rt * random.Symmetric()),
                             .C1 = p.C1 * (1 + ct * random.Symmetric()),
                             .C2 = p.C2 * (1 + ct * random.Symmetric()),
                             .Rf = p.Rf * (1 + rt * random.Symmetric()),
                             .Rg = p.Rg * (1 + rt * random.Symmetric())};
      const double margin = DampingMargin(built);
      sections[s] = SectionAt(built, report.freq);
      // f0 / F = 1 / √b, kept as a ratio near 1 so that float holds it for
      // any F.
      f0[s][b] = static_cast<float>(1 / std::sqrt(sections[s].b));
      if (margin > 0) {
        q[s][b] = static_cast<float>(QualityOfMargin(built, margin));
      } else {
        q[s][b] = std::numeric_limits<float>::infinity();
        ++oscillating[s];
        anyOscillates = true;
      }
    }
    if (anyOscillates ||
        !CornerWithin({sections.data(), count}, 1 - kCornerSlack, 1 + kCornerSlack))
      ++misses;
  }

  result.computed = true;
  result.builds = builds;
  const double total = static_cast<double>(n);
  for (std::size_t s = 0; s < count; ++s) {
    StageYield &y = result.stages[s];
    y.applicable = true;
    y.oscillating = static_cast<double>(oscillating[s]) / total;
    y.qLow = PositiveFigure(Percentile(q[s], 5));
    y.qHigh = PositiveFigure(Percentile(q[s], 95));
    y.f0LowKHz = PositiveFigure(Percentile(f0[s], 5) * report.freq);
    y.f0HighKHz = PositiveFigure(Percentile(f0[s], 95) * report.freq);
  }
  result.cornerMiss = static_cast<double>(misses) / total;
  return result;
}

std::optional<std::string> CheckYield(const BuildYield &yield) {
  auto finite = [](const Figure &f) { return !f || std::isfinite(*f); };
  if (!yield.computed) {
    if (yield.cornerMiss)
      return "a yield that was not computed has a corner share";
    for (const auto &y : yield.stages)
      if (y.applicable)
        return "a yield that was not computed has a stage";
    return std::nullopt;
  }
  if (yield.builds <= 0)
    return "no builds counted";
  if (!yield.cornerMiss || !(*yield.cornerMiss >= 0 && *yield.cornerMiss <= 1))
    return "corner share is not a share";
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
    if (y.oscillating > 0 && *yield.cornerMiss < y.oscillating)
      return "fewer builds miss the corner than oscillate";
  }
  return std::nullopt;
}

} // namespace vimo
