#pragma once

#include "core/analysis/BuildYield.h"
#include "core/analysis/FilterCurves.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vimo {

struct DesignReport;

// Builds simulated for the band. A 5th percentile taken from N builds is
// the value at a share of 5 % ± √(0.05·0.95/N) of all builds (one standard
// error): ±0.49 % with 2000, so the band's edges sit between the 4.5th and
// the 5.5th (and the 94.5th and 95.5th) percentile, closer than a plot
// line resolves. Three stages take 50 to 80 ms for them (bench_core),
// within the 100 ms the window may wait; halving the error would take
// four times the builds.
inline constexpr int kBandBuilds = 2000;
// The builds are simulated in chunks of this many, each from its own place
// of the stream (as the yield's are): a few milliseconds each, so that a
// band no longer wanted stops soon and the chunks spread over the cores.
inline constexpr int kBandChunkBuilds = 250;

// The 5th and 95th percentile of one curve over the builds, point by point.
struct CurveBand {
  std::vector<double> low;
  std::vector<double> high;
};

// Where real builds at the report's tolerances fall: every part of every
// stage uniform within its tolerance, drawn from the yield's generator in
// the yield's order (so the first builds are the yield's first builds).
struct ResponseBand {
  int builds = 0; // simulated, stable or not
  // The share of builds (0 … 1) with a stage whose damping term is not
  // positive: they ring or run away and have no steady response to show,
  // so they are left out of every band. (So are, and counted here, the
  // builds that come so near to it that their figures leave the number
  // range, which only tolerances near 100 % give.)
  double oscillating = 0;
  CurveBand magnitudeDb; // on the curves' frequency axis
  CurveBand phaseDeg;
  CurveBand delayUs;
  CurveBand step; // on the curves' time axis
};

// The band on the axes of `curves`, which must be SampleFilterCurves(report).
// The reason instead: the curves' own when they have none,
// BuildsNotSimulated when the tolerances are not usable or a part's band
// leaves the double range (and for builds ≤ 0), EveryBuildOscillates when
// no build has a steady response. The chunks of builds, and then the four
// curves' percentiles, run as `runner` runs them, with the same band bit
// for bit however that is; Stopped when it stops them.
Result<ResponseBand> SampleResponseBand(const DesignReport &report,
                                        const Result<FilterCurves> &curves,
                                        int builds = kBandBuilds, std::uint64_t seed = kYieldSeed,
                                        const ChunkRunner &runner = InOrder());

// The invariants of curves (CheckCurves of FilterCurves.h) and of their
// band, for the tests and the fuzz target: no band without curves, the
// curves' reason for a band without them, a share of oscillating builds
// below 1, band edges finite on their axes and ordered. Empty when all
// hold, otherwise the first broken one in words.
std::optional<std::string> CheckCurves(const Result<FilterCurves> &curves,
                                       const Result<ResponseBand> &band);

} // namespace vimo
