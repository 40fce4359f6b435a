#pragma once

#include <QPointF>
#include <QRectF>

#include <functional>
#include <vector>

class PlotPainter;
struct PlotColours;

// The points of one plot, all on the x values `x` (kHz or µs): the ideal
// curve (exact parts) and the curve as built (standard values). A value
// that is not finite is a gap in its curve.
struct PlotCurves {
  std::vector<double> x;
  std::vector<double> exact;
  std::vector<double> built;
};
// The band of real builds, low and high edge on the same x values.
struct PlotBand {
  std::vector<double> low;
  std::vector<double> high;
};

// x, y → the point in the plot.
using PlotMap = std::function<QPointF(double, double)>;

// The band (when given, on the curves' x values), then the ideal curve
// dashed and the built one solid over it, through `map`, clipped to
// `area`.
void DrawCurves(const PlotPainter &p, const QRectF &area, const PlotColours &c,
                const PlotCurves &curves, const PlotBand *band, const PlotMap &map);
