#pragma once

#include "core/analysis/Reason.h"
#include "core/circuit/CoefTable.h"
#include "core/circuit/StageCircuit.h"
#include "core/numeric/ChunkRunner.h"
#include "core/numeric/Figure.h"
#include "core/numeric/RandomStream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vimo {

struct DesignReport;

// Builds simulated by EstimateYield. A share p from N builds has the
// standard error √(p(1 − p)/N): with 100 000 builds that is at most 0.1 %
// for every share up to 11 % (and from 89 %), where the designs worth
// building lie, and 0.16 % at the worst, p = 50 %. Four times as many
// builds would be needed to halve it, and the estimate must stay quick
// enough to be asked for on every tooltip (about 25 ms for three stages).
inline constexpr int kYieldBuilds = 100000;
// Fixed, so the same design always shows the same figures.
inline constexpr std::uint64_t kYieldSeed = 0x5A11E2C0FFEE2024ull;
// A first estimate, shown while the full count is worked out: within
// ±0.8 % of every share (one standard error at 50 %) and in a few
// milliseconds.
inline constexpr int kFirstEstimateBuilds = 4000;
// The builds are simulated in chunks of this many, each from its own place
// of the stream: a chunk is a few milliseconds at most, so work that is no
// longer wanted stops soon, and the chunks spread over the cores.
inline constexpr int kYieldChunkBuilds = 2000;

// One build of a stage: every part uniform within its tolerance around the
// nominal one, drawn part by part in the order R1, R2, C1, C2, Rf, Rg, the
// order EstimateYield draws in, so that one seed gives every Monte Carlo of
// the program the same builds.
inline StageParts DrawBuild(const StageParts &p, double resistorTolerance,
                            double capacitorTolerance, RandomStream &random) {
  StageParts b;
  b.R1 = p.R1 * (1 + resistorTolerance * random.Symmetric());
  b.R2 = p.R2 * (1 + resistorTolerance * random.Symmetric());
  b.C1 = p.C1 * (1 + capacitorTolerance * random.Symmetric());
  b.C2 = p.C2 * (1 + capacitorTolerance * random.Symmetric());
  b.Rf = p.Rf * (1 + resistorTolerance * random.Symmetric());
  b.Rg = p.Rg * (1 + resistorTolerance * random.Symmetric());
  return b;
}

struct StageYield {
  bool applicable = false; // the stage is sized and buildable
  // Share of builds (0 … 1) whose damping term is ≤ 0; with the op-amp,
  // of the stage alone (driven from an ideal source, its output open).
  double oscillating = 0;
  // 5th and 95th percentile (nearest rank) of Q and f0 over the builds. A
  // build that oscillates counts as an unbounded Q, so qHigh is empty when
  // more than 5 % of the builds oscillate (and qLow when more than 95 % do).
  Figure qLow;
  Figure qHigh;
  Figure f0LowKHz;
  Figure f0HighKHz;
};

// How often a build of the report's design, with every part uniform within
// its tolerance, goes wrong.
struct BuildYield {
  int builds = 0;
  std::array<StageYield, kStageCount> stages{};
  // Share of builds whose corner is more than 5 % away from the typed
  // corner frequency; a build with an oscillating stage counts as missing.
  Figure cornerMiss;
  // The two apart: the share of builds in which some stage oscillates
  // (they have no corner), and the share of the others, the builds that
  // have a corner, whose corner is more than 5 % off. The latter is empty
  // when every build oscillates. With the op-amp (`loaded`) a build
  // oscillates when the whole cascade does, each stage loaded by the next
  // and driven through the previous op-amp's output, whatever its stages
  // do alone; loadedOscillatingBuilds is the share in which the cascade
  // oscillates though no stage alone does (0 for the ideal op-amp).
  Figure oscillatingBuilds;
  Figure cornerMissWhereStable;
  bool loaded = false;
  Figure loadedOscillatingBuilds;
  // A first estimate from fewer builds, which the full count will refine:
  // its texts say so.
  bool estimate = false;
};

// How the yields behind a text are estimated: with how many builds, their
// chunks run by whom, and whether the figures are a first estimate.
struct YieldRun {
  int builds = kYieldBuilds;
  const ChunkRunner *runner = nullptr; // in order on the calling thread when null
  bool estimate = false;
  const ChunkRunner &Runner() const { return runner ? *runner : InOrder(); }
};

// Monte Carlo over R1, R2, C1, C2, Rf, Rg of every sized stage around the
// report's standard parts with the report's tolerances. Uses the program's
// own generator and arithmetic only (+ − × / √), so the figures are the
// same on every machine. builds ≤ 0 gives an empty result.
//
// With the report's op-amp, when one is entered, each build is the whole
// stage with it: it oscillates alone when Routh–Hurwitz finds a pole of its
// denominator off the open left half plane, its f0 and Q are those of its
// dominant pole pair; the build as a whole oscillates when Routh–Hurwitz
// finds such a pole of the cascade's transfer function with every stage
// loading the one before (CheckLoadedBuild), and its corner is that
// transfer function's (CascadeCornerWithin).
//
// The reason instead: NoFilterReason's when the report has no buildable
// cascade, OpAmpResponseNotComputed for an op-amp the model does not take,
// BuildsNotSimulated when the tolerances are unusable or a part's band
// leaves the double range (BandsInRange).
//
// The chunks go to `runner`, and the figures are the same bit for bit
// however it runs them; a runner that stops gives the reason Stopped.
Result<BuildYield> EstimateYield(const DesignReport &report, int builds = kYieldBuilds,
                                 std::uint64_t seed = kYieldSeed,
                                 const ChunkRunner &runner = InOrder());
// With the run's builds and runner, marked as an estimate when it is one.
Result<BuildYield> EstimateYield(const DesignReport &report, const YieldRun &run);

// The invariants of an estimated yield, for the tests and the fuzz target:
// shares in [0, 1], figures finite, percentiles ordered. Empty when all
// hold, otherwise the first broken one in words.
std::optional<std::string> CheckYield(const BuildYield &yield);

} // namespace vimo
