#include "core/text/DesignDetails.h"

#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/circuit/DesignState.h"
#include "core/number/NumberFormat.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace vimo {

namespace {

// As the tooltips write their figures.
constexpr int kDigits = 4;

std::string Number(double v, std::string_view separator) {
  return FormatSignificant(v, kDigits, separator);
}

bool FirstOrder(const DesignReport &report) {
  return report.failure == DesignFailure::None && report.stages[0].status == StageStatus::NotSized;
}

TipLines FirstOrderLines(const DesignReport &report, double capacitorNF,
                         std::string_view separator) {
  TipLines lines = {"Stage 1 is first order: R in series, C to ground, then a buffer"};
  if (!std::isfinite(report.freq) || !std::isfinite(capacitorNF)) {
    lines.push_back("No resistor gives a corner with these values");
    return lines;
  }
  const std::string given = "C = " + Number(capacitorNF, separator) +
                            " nF and F = " + Number(report.freq, separator) + " kHz";
  const Figure r = FirstOrderResistorKOhm(report.freq, capacitorNF);
  if (!r) {
    lines.push_back("No resistor gives that corner with " + given);
    return lines;
  }
  lines.push_back("R = 1/(2π·F·C) = " + Number(*r, separator) + " kΩ with " + given);
  // The standard value moves the corner by the ratio it rounds by, since
  // F is inversely proportional to R.
  const Series series = report.choices.series;
  if (series != Series::Exact)
    if (const auto standard = NearestMember(series, *r))
      if (const Figure corner = FiniteFigure(report.freq * (*r / *standard)))
        lines.push_back(std::string(SeriesName(series)) + ": R = " + Number(*standard, separator) +
                        " kΩ, corner " + Number(*corner, separator) + " kHz");
  if (const RangeFlag flag = RangeOf(*r); flag != RangeFlag::InRange)
    lines.push_back("R = " + Number(*r, separator) + " kΩ is " + std::string(DescribeRange(flag)) +
                    "; try another capacitor");
  return lines;
}

} // namespace

Figure FirstOrderResistorKOhm(double freqKHz, double capacitorNF) {
  if (!(freqKHz > 0) || !(capacitorNF > 0))
    return std::nullopt;
  // kHz · nF is 10⁻⁶ s⁻¹·F, so 1/(2π·F·C) comes out in MΩ.
  return PositiveFigure(1e3 / (2 * std::numbers::pi * freqKHz * capacitorNF));
}

std::vector<TipLines> DesignDetails(const DesignReport &report, const DesignState &typed,
                                    std::string_view separator, int yieldBuilds) {
  return DesignDetails(report, typed, separator, YieldRun{.builds = yieldBuilds});
}

std::vector<TipLines> DesignDetails(const DesignReport &report, const DesignState &typed,
                                    std::string_view separator, const YieldRun &run) {
  if (FirstOrder(report))
    return {FirstOrderLines(report, typed.Cap[0], separator)};

  // The tooltips estimate the yield each for itself, with the same builds
  // and seed: one estimate gives every one of them its lines.
  bool needYield = report.failure == DesignFailure::None && report.standard.applicable;
  for (int s = 0; s < kStageCount; ++s)
    needYield = needYield || StageTipsNeedYield(report, s);
  const std::optional<Result<BuildYield>> yield =
      needYield ? std::optional(EstimateYield(report, run)) : std::nullopt;
  const BuildYield *shared = yield ? yield->valueOrNull() : nullptr;
  // So are the estimates a step tighter, wherever a tooltip would show them:
  // a stage at risk, or builds that miss the corner.
  bool needTighter = false;
  for (int s = 0; s < kStageCount; ++s)
    needTighter = needTighter || StageTipsNeedYield(report, s);
  needTighter = needTighter || (report.standard.applicable && shared && shared->cornerMiss &&
                                *shared->cornerMiss > 0);
  const std::optional<TighterEstimates> tighter =
      needTighter ? std::optional<TighterEstimates>(std::in_place, report, run) : std::nullopt;
  const TighterYields steps = tighter ? tighter->View() : TighterYields{};

  std::vector<TipLines> groups = {FilterTipLines(
      report, report.standard.applicable ? shared : nullptr, separator,
      report.standard.applicable && shared && shared->cornerMiss && *shared->cornerMiss > 0
          ? steps
          : TighterYields{})};
  if (report.failure != DesignFailure::None)
    return groups;
  for (int s = 0; s < kStageCount; ++s)
    if (report.stages[static_cast<std::size_t>(s)].status != StageStatus::Absent)
      groups.push_back(StageTipLines(report, s, shared, separator,
                                     StageTipsNeedYield(report, s) ? steps : TighterYields{}));
  return groups;
}

} // namespace vimo
