/*
 * Scales a stage's six parts to the 64 combinations of their tolerance extremes and tests each
 * build for oscillation. Both analyses leave the result not applicable when the op-amp gives no
 * model or BandsInRange refuses the parts. One judges a stage alone and gathers its Q spread; the
 * other swaps one stage's corners at a time into a shared array of chains and judges the whole
 * cascade.
 */
#include "core/analysis/ToleranceCorners.h"

#include "core/analysis/CascadeTransfer.h"
#include "core/circuit/OpAmpStage.h"

#include <algorithm>
#include <limits>

namespace vimo {

bool ToleranceUsable(double tolerance) {
  // Zero is accepted: all 64 corners then equal the nominal parts.
  return std::isfinite(tolerance) && tolerance >= 0 && tolerance < 1;
}

bool BandsInRange(const StageParts &p, double resistorTolerance, double capacitorTolerance) {
  if (!ToleranceUsable(resistorTolerance) || !ToleranceUsable(capacitorTolerance))
    return false;
  auto inRange = [](double nominal, double t) {
    const double low = nominal * (1 - t), high = nominal * (1 + t);
    // The lower bound refuses zero, negative and denormal parts, and a NaN part fails the test on
    // high. A 10 kΩ resistor at 0.05 gives 9.5 and 10.5 and passes.
    return std::isfinite(high) && low >= std::numeric_limits<double>::min();
  };
  for (double r : {p.R1, p.R2, p.Rf, p.Rg})
    if (!inRange(r, resistorTolerance))
      return false;
  return inRange(p.C1, capacitorTolerance) && inRange(p.C2, capacitorTolerance);
}

namespace {

// Corner `corner` of the parts' bands: bit i puts part i (R1, R2, C1, C2,
// Rf, Rg) at the top of its band.
StageParts CornerOf(const StageParts &nominal, unsigned corner, double rt, double ct) {
  // Corner 5 (binary 101) raises R1 and C1 and lowers the rest: with rt 0.01 and ct 0.05, R1 is
  // scaled by 1.01, C1 by 1.05, R2 by 0.99 and C2 by 0.95.
  auto at = [corner](unsigned bit, double t) { return (corner >> bit) & 1u ? 1 + t : 1 - t; };
  return {.R1 = nominal.R1 * at(0, rt),
          .R2 = nominal.R2 * at(1, rt),
          .C1 = nominal.C1 * at(2, ct),
          .C2 = nominal.C2 * at(3, ct),
          .Rf = nominal.Rf * at(4, rt),
          .Rg = nominal.Rg * at(5, rt)};
}

} // namespace

bool LoadedCornerAnalysis::AnyCanOscillate() const {
  for (const bool can : canOscillate)
    if (can)
      return true;
  return false;
}

LoadedCornerAnalysis AnalyseLoadedCorners(std::span<const StageParts> stages, double rt, double ct,
                                          const OpAmp &opAmp, double freqKHz) {
  LoadedCornerAnalysis result;
  const auto model = OpAmpModel::Of(opAmp);
  if (opAmp.ideal() || !model || stages.empty() || stages.size() > kMaxCascadeStages)
    return result;
  std::array<StageChain, kMaxCascadeStages> chains{};
  // Every stage needs its nominal chain before the first corner is tried, because each verdict
  // reads the whole cascade.
  for (std::size_t s = 0; s < stages.size(); ++s) {
    const auto chain = ChainWithOpAmp(stages[s], *model);
    if (!BandsInRange(stages[s], rt, ct) || !chain)
      return result;
    chains[s] = *chain;
  }
  result.applicable = true;
  // A view, not a copy: the corner chains written to chains[s] below reach the stability test
  // through it.
  const std::span<const StageChain> cascade(chains.data(), stages.size());
  for (std::size_t s = 0; s < stages.size(); ++s) {
    const StageChain nominal = chains[s];
    // One oscillating corner settles the stage, so the rest are skipped.
    for (unsigned corner = 0; corner < 64 && !result.canOscillate[s]; ++corner) {
      const auto chain = ChainWithOpAmp(CornerOf(stages[s], corner, rt, ct), *model);
      if (!chain) {
        result.canOscillate[s] = true;
        continue;
      }
      chains[s] = *chain;
      // A cascade without a verdict counts as one that can oscillate, as does a corner without a
      // chain above.
      result.canOscillate[s] = !CascadeOfChainsStable(cascade, freqKHz).value_or(false);
    }
    // Put the nominal chain back, or the next stage would be tested beside this one's last corner.
    chains[s] = nominal;
  }
  return result;
}

CornerAnalysis AnalyseCorners(const StageParts &nominal, double resistorTolerance,
                              double capacitorTolerance, const OpAmp &opAmp) {
  CornerAnalysis result;
  // Outside the double range a corner's figures would say nothing about
  // the circuit: a part scaled to infinity is no oscillation.
  const auto model = OpAmpModel::Of(opAmp);
  if (!BandsInRange(nominal, resistorTolerance, capacitorTolerance) || !model)
    return result;
  const bool ideal = opAmp.ideal();
  result.applicable = true;

  const double rLow = 1 - resistorTolerance, rHigh = 1 + resistorTolerance;
  const double cLow = 1 - capacitorTolerance, cHigh = 1 + capacitorTolerance;
  // Bit i of the corner number puts part i at the top of its band.
  for (unsigned corner = 0; corner < 64; ++corner) {
    auto at = [corner](unsigned bit, double low, double high) {
      return (corner >> bit) & 1u ? high : low;
    };
    const StageParts p{.R1 = nominal.R1 * at(0, rLow, rHigh),
                       .R2 = nominal.R2 * at(1, rLow, rHigh),
                       .C1 = nominal.C1 * at(2, cLow, cHigh),
                       .C2 = nominal.C2 * at(3, cLow, cHigh),
                       .Rf = nominal.Rf * at(4, rLow, rHigh),
                       .Rg = nominal.Rg * at(5, rLow, rHigh)};
    // With a real op-amp, stability is tested first, so an unstable corner gives no Q even if its
    // dominant pair has one.
    const Figure q = ideal                        ? QualityFactor(p)
                     : StableWithOpAmp(p, *model) ? DominantPairWithOpAmp(p, *model).q
                                                  : std::nullopt;
    if (!q) {
      result.canOscillate = true;
      continue;
    }
    // The first corner with a Q sets both ends of the spread. qMin stays empty if no corner has
    // one.
    result.qMin = result.qMin ? std::min(*result.qMin, *q) : *q;
    result.qMax = result.qMax ? std::max(*result.qMax, *q) : *q;
  }
  if (result.canOscillate)
    result.qMax.reset();
  return result;
}

} // namespace vimo
