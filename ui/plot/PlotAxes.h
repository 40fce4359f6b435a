#pragma once

#include "ui/plot/AxisTicks.h"

#include <QRectF>
#include <QString>

#include <vector>

class PlotPainter;
struct PlotColours;

// The axes of one plot area: x from x0 to x1 on a logarithmic or a linear
// scale, y from lo (the area's bottom) to hi (its top).
struct PlotAxes {
  QRectF area;
  bool logX = true;
  double x0 = 1, x1 = 10;
  double lo = 0, hi = 1;

  double xOf(double x) const;
  double yOf(double y) const;
};

// A label of an axis at its position in pixels along it.
struct AxisLabel {
  double at;
  QString text;
};

// The grid of the area: a line at each tick of either axis, the minor
// lines first and the major ones over them.
void DrawGrid(const PlotPainter &p, const PlotAxes &axes, const std::vector<plot::Tick> &xTicks,
              const std::vector<plot::Tick> &yTicks, const PlotColours &c);
// The x labels centred under their ticks, their baseline `baseline`, kept
// within `from` … `to`; one that would come nearer than `spacing` to the
// label before it is left out.
void DrawXLabels(const PlotPainter &p, const std::vector<AxisLabel> &labels, double baseline,
                 double from, double to, double spacing, const PlotColours &c);
// The y labels right-aligned in `left` … `right`, centred on their ticks.
void DrawYLabels(const PlotPainter &p, const std::vector<AxisLabel> &labels, double left,
                 double right, const PlotColours &c);
