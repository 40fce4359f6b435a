#pragma once

#include <QColor>
#include <QRectF>
#include <QStringList>

#include <vector>

class PlotPainter;
struct PlotColours;

// The read-out at a cursor: a dotted line across `area` at x (pixels), a
// dot on each curve where it crosses it (y in pixels, the curve's colour),
// and the lines of text in a box beside it, on the side where it fits,
// near the area's top.
struct ReadoutDot {
  double y;
  QColor colour;
};
void DrawReadout(const PlotPainter &p, const QRectF &area, double x,
                 const std::vector<ReadoutDot> &dots, const QStringList &lines,
                 const PlotColours &c);

// The gap between the area's edge and a box inside it.
inline constexpr double kBoxGap = 6;
