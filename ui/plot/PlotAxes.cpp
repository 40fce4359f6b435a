/*
 * Maps values to pixels inside one plot area and paints the grid and the axis labels around it.
 * DrawGrid finds its lines through xOf and yOf and has the PlotPainter round them to device
 * pixels. The label functions take positions already in pixels and measure with the painter's
 * current font, so the caller maps the ticks and sets the font first.
 */
#include "ui/plot/PlotAxes.h"

#include "ui/plot/PlotColours.h"
#include "ui/plot/PlotPainter.h"

#include <QFontMetricsF>
#include <QList>
#include <QPainter>

#include <algorithm>
#include <cmath>

// On the logarithmic scale x, x0 and x1 must be positive; the logarithm's base cancels out. From 1
// to 100, x = 10 gives t = 0.5, the middle. Values outside the range are not clamped and land
// outside the area.
double PlotAxes::xOf(double x) const {
  const double t = logX ? std::log(x / x0) / std::log(x1 / x0) : (x - x0) / (x1 - x0);
  return area.left() + t * area.width();
}

// Pixels count downwards, so hi gives the top edge and lo the bottom; the two must differ.
double PlotAxes::yOf(double y) const {
  return area.top() + (hi - y) / (hi - lo) * area.height();
}

void DrawGrid(const PlotPainter &p, const PlotAxes &axes, const std::vector<plot::Tick> &xTicks,
              const std::vector<plot::Tick> &yTicks, const PlotColours &c) {
  const int w = p.lineWidth(1);
  const QRectF &area = axes.area;
  // Gathered by colour and drawn in two strokes.
  QList<QLineF> majorLines, minorLines;
  for (const plot::Tick &t : xTicks) {
    const double sx = p.snap(axes.xOf(t.value), w);
    (t.major ? majorLines : minorLines) << QLineF(sx, area.top(), sx, area.bottom());
  }
  for (const plot::Tick &t : yTicks) {
    const double sy = p.snap(axes.yOf(t.value), w);
    (t.major ? majorLines : minorLines) << QLineF(area.left(), sy, area.right(), sy);
  }
  QPainter &painter = p.painter();
  painter.setPen(p.pen(c.minorGrid, 1));
  painter.drawLines(minorLines);
  painter.setPen(p.pen(c.majorGrid, 1));
  painter.drawLines(majorLines);
}

void DrawXLabels(const PlotPainter &p, const std::vector<AxisLabel> &labels, double baseline,
                 double from, double to, double spacing, const PlotColours &c) {
  QPainter &painter = p.painter();
  const QFontMetricsF fm(painter.font());
  painter.setPen(c.text);
  // Lower than any position, so the first label is always drawn.
  double freeFrom = -HUGE_VAL;
  for (const AxisLabel &label : labels) {
    const double tw = fm.horizontalAdvance(label.text);
    // The left limit is applied last: a text wider than the whole range starts at `from` and runs
    // over the right end.
    const double at = std::max(from, std::min(label.at - tw / 2, to - tw));
    if (at < freeFrom)
      continue; // a label that would run into the one before it
    painter.drawText(QPointF(at, baseline), label.text);
    freeFrom = at + tw + spacing;
  }
}

void DrawYLabels(const PlotPainter &p, const std::vector<AxisLabel> &labels, double left,
                 double right, const PlotColours &c) {
  QPainter &painter = p.painter();
  const QFontMetricsF fm(painter.font());
  painter.setPen(c.text);
  for (const AxisLabel &label : labels)
    painter.drawText(QRectF(left, label.at - fm.height() / 2, right - left, fm.height()),
                     Qt::AlignRight | Qt::AlignVCenter, label.text);
}
