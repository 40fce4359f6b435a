/*
 * Draws the cursor's line, then the dots over it, and the text box last so that it covers both.
 */
#include "ui/plot/PlotReadout.h"

#include "ui/plot/PlotColours.h"
#include "ui/plot/PlotPainter.h"

#include <QPainter>

#include <algorithm>

void DrawReadout(const PlotPainter &p, const QRectF &area, double x,
                 const std::vector<ReadoutDot> &dots, const QStringList &lines,
                 const PlotColours &c) {
  QPainter &painter = p.painter();
  const int w = p.lineWidth(1);
  painter.setPen(p.pen(c.text, 1, Qt::DotLine));
  painter.drawLine(QPointF(p.snap(x, w), area.top()), QPointF(p.snap(x, w), area.bottom()));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(area);
  for (const ReadoutDot &dot : dots) {
    // A rim in the background colour sets the dot off from its curve.
    painter.setPen(p.pen(c.background, 1));
    painter.setBrush(dot.colour);
    painter.drawEllipse(QPointF(x, dot.y), 3.5, 3.5);
  }
  painter.restore();

  const QSizeF size = p.textBoxSize(lines);
  // Right of the line by default, else left. In an area from 0 to 300, a box 100 wide at x = 200
  // would end at 308, past 298, so it starts at 92.
  double left = x + 8;
  if (left + size.width() > area.right() - 2)
    left = x - 8 - size.width();
  left = std::max(left, area.left() + 2);
  p.textBox(QRectF(QPointF(left, area.top() + kBoxGap), size), lines, c.text, c.background, c.text);
}
