#include "core/analysis/ResponseCurve.h"

#include "core/analysis/DesignReport.h"

#include <algorithm>
#include <cmath>

namespace vimo {

ResponseCurve SampleResponse(const DesignReport &report) {
  ResponseCurve curve;
  curve.freqKHz = report.freq;
  curve.series = report.choices.series;
  if (report.failure != DesignFailure::None || !report.ideal.applicable ||
      !report.standard.applicable)
    return curve;
  curve.peakDb = std::max(report.ideal.peakDb.value_or(0), report.standard.peakDb.value_or(0));

  // Each curve is relative to its own DC gain: rounding to a series moves
  // the corner and the ripple, never the gain of 2 per stage, and the plot
  // compares shapes.
  const auto relative = [&report](double fKHz, bool standardParts) -> Figure {
    const Figure dc = (standardParts ? report.standard : report.ideal).dcGainDb;
    const Figure db = DesignMagnitudeDb(report, fKHz, standardParts);
    if (!dc || !db)
      return std::nullopt;
    return FiniteFigure(*db - *dc);
  };
  constexpr int kPoints = 2 * kResponseDecadesEachSide * kResponsePointsPerDecade;
  curve.points.reserve(kPoints + 1);
  for (int i = 0; i <= kPoints; ++i) {
    const double decades =
        -kResponseDecadesEachSide + static_cast<double>(i) / kResponsePointsPerDecade;
    const double fKHz = report.freq * std::pow(10.0, decades);
    curve.points.push_back({fKHz, relative(fKHz, false), relative(fKHz, true)});
  }
  return curve;
}

} // namespace vimo
