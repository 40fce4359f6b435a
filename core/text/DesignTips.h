#pragma once

// TolerancePercent: the menu writes a tolerance as these lines do.
#include "core/analysis/BuildYield.h"
#include "core/analysis/StabilityBudget.h"
#include "core/text/FigureText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vimo {

struct DesignReport;

// The lines the window shows in a tooltip, one figure or one plain sentence
// each, written with the window's decimal separator. A stage that is not
// sized, and a design that failed, give a single line saying why; no line
// ever holds a NaN or infinity.
using TipLines = std::vector<std::string>;

// Tolerance pairs as the tooltips and the table write them, resistor
// tolerance first: "0.1 %/1 %, 0.5 %/1 %", or with a decimal comma
// "0,1 %/1 %; 0,5 %/1 %"; empty for no pairs.
std::string TolerancePairsText(const std::vector<TolerancePair> &pairs, std::string_view separator);

// The same design's yield with one tolerance a step tighter on its menu
// (NextTighter), for the lines that say which part to tighten. Null where
// the menu has no tighter step, or the yield was not estimated or has no
// result.
struct TighterYields {
  const BuildYield *resistors = nullptr;
  const BuildYield *capacitors = nullptr;
};

// Those yields, estimated here with `builds` builds each (EstimateYield),
// and kept for as long as the lines are being written.
class TighterEstimates {
public:
  explicit TighterEstimates(const DesignReport &report, int builds = kYieldBuilds);
  TighterEstimates(const DesignReport &report, const YieldRun &run);
  TighterYields View() const;

private:
  std::optional<Result<BuildYield>> resistors_, capacitors_;
};

// Whether a stage's lines need the yield: only a stage that can oscillate
// at the chosen tolerances shows the share of builds that do.
bool StageTipsNeedYield(const DesignReport &report, int stage);

// A stage (0 … 2): its ideal f0 and Q; its resistors in the chosen series
// with the f0 and Q they achieve and the errors; its Q range at the chosen
// tolerances; the op-amp GBW it needs; whether its capacitor is in the
// capacitor series, or the members nearest it; each resistor outside the
// practical range, with why; and, when it can oscillate, a sentence saying so, the
// mismatch budget its two pairs share (MismatchBudget), the share of builds
// that oscillate (from `yield`, which may be null when StageTipsNeedYield
// is false or the yield has no result), what keeps every build stable (the menu's pairs that do, a
// matching by hand, trimming Rf) and the share a step tighter on either
// part's menu would give (from `tighter`).
//
// With an op-amp entered, besides: the f0 and Q of the stage as built with
// it, the Q range at the tolerances with it, and the resistors compensated
// for it (exact, and in the series with what they achieve), or the line
// that the op-amp is too slow for the stage. Whether it can oscillate is
// then the op-amp's corners' verdict (StabilityCorners), and of the lines
// on what keeps it stable only those that hold for a real op-amp remain:
// the share of builds, trimming Rf and the steps tighter.
TipLines StageTipLines(const DesignReport &report, int stage, const BuildYield *yield,
                       std::string_view separator, TighterYields tighter = {});

// The whole filter with the chosen series: DC gain, the achieved corner
// and its error against the typed frequency, the peak above DC, the group
// delay at DC, the op-amp the figures are for (a line that they are for an
// ideal op-amp, or the one entered with the corner, the peak and the delay
// of the cascade built with it and its stopband: the levels at 10·F and
// 100·F from the DC gain and, where it comes back up, its deepest point
// and the level at 1000·F), the integrated output noise from 1 Hz to 10·F
// and to 100·F with the source that gives the most of each, and the share
// of builds whose corner misses by more than 5 % (from `yield`; left out
// when it is null: not estimated, or no result), then that share a step tighter on either part's
// menu (from `tighter`).
TipLines FilterTipLines(const DesignReport &report, const BuildYield *yield,
                        std::string_view separator, TighterYields tighter = {});

// The same lines with the yields estimated here as `run` says, and only
// when a line needs them: a stage at risk, a filter with builds that miss
// its corner. A share from a run marked as an estimate reads "≈ 44 %", and
// the lines that say how the builds were drawn say "estimating".
TipLines StageTips(const DesignReport &report, int stage, std::string_view separator,
                   const YieldRun &run = {});
TipLines FilterTips(const DesignReport &report, std::string_view separator,
                    const YieldRun &run = {});

} // namespace vimo
