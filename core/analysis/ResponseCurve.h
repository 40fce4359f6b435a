#pragma once

#include "core/circuit/PreferredSeries.h"
#include "core/numeric/Figure.h"

#include <vector>

namespace vimo {

struct DesignReport;

// The response is drawn from F/10 to 10·F (F the typed corner frequency),
// evenly spaced on a logarithmic axis: two decades, finely enough that the
// Chebyshev ripple and a high-Q peak come out as curves.
inline constexpr int kResponseDecadesEachSide = 1;
inline constexpr int kResponsePointsPerDecade = 150;

// The gain at one frequency against the cascade's own DC gain, in dB, with
// the exact parts and with the standard ones; empty where that cascade has
// no finite gain.
struct ResponsePoint {
  double fKHz = 0;
  Figure idealDb;
  Figure standardDb;
};

struct ResponseCurve {
  double freqKHz = 0;          // F, the middle of the axis
  Series series = Series::E96; // what the standard parts are rounded to
  // The higher of the two cascades' peaks above DC; 0 when neither rises.
  double peakDb = 0;
  // From F/10 up to 10·F; none when there is nothing to draw.
  std::vector<ResponsePoint> points;
};

// The curve of a report: no points when the design failed or either
// cascade has no figures (no sized stage, a gap in the cascade, a section
// out of range), since a plot of one curve alone compares nothing.
ResponseCurve SampleResponse(const DesignReport &report);

} // namespace vimo
