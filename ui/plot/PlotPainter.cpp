/*
 * Rounds widths and positions to whole device pixels and draws lines, frames and text boxes with
 * them. Positions stay in logical pixels, while pen widths are in device pixels, which the
 * cosmetic pens take unscaled. The QPainter is held by reference and must outlive this object; its
 * pen and brush are left changed.
 */
#include "ui/plot/PlotPainter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

PlotPainter::PlotPainter(QPainter &painter, double devicePixelRatio)
    : p_(painter), dpr_(devicePixelRatio) {}

// Halves round up: 1.5 gives 2 at ratio 1 and 3 at ratio 2.
int PlotPainter::lineWidth(double logical) const {
  return std::max(1, static_cast<int>(std::lround(logical * dpr_)));
}

// An odd width is centred on a pixel's middle, an even one on the edge between two. At ratio 2,
// 10.3 is 20.6 device pixels: width 1 gives 20.5, so 10.25, and width 2 gives 21, so 10.5.
double PlotPainter::snap(double logical, int deviceWidth) const {
  const double device = logical * dpr_;
  const double snapped = deviceWidth % 2 ? std::floor(device) + 0.5 : std::round(device);
  return snapped / dpr_;
}

QRectF PlotPainter::snapped(const QRectF &r, int deviceWidth) const {
  return QRectF(QPointF(snap(r.left(), deviceWidth), snap(r.top(), deviceWidth)),
                QPointF(snap(r.right(), deviceWidth), snap(r.bottom(), deviceWidth)));
}

QPen PlotPainter::pen(const QColor &colour, double logicalWidth, Qt::PenStyle style) const {
  QPen p(colour, lineWidth(logicalWidth), style);
  p.setCosmetic(true);
  // Flat ends stop at the end point, so grid lines do not stick out of their area.
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::BevelJoin);
  return p;
}

void PlotPainter::horizontal(const QRectF &area, double y, const QPen &pen) const {
  const double at = snap(y, lineWidth(1));
  p_.setPen(pen);
  p_.drawLine(QPointF(area.left(), at), QPointF(area.right(), at));
}

void PlotPainter::vertical(const QRectF &area, double x, const QPen &pen) const {
  const double at = snap(x, lineWidth(1));
  p_.setPen(pen);
  p_.drawLine(QPointF(at, area.top()), QPointF(at, area.bottom()));
}

void PlotPainter::frame(const QRectF &r, const QColor &colour) const {
  p_.setPen(pen(colour, 1));
  p_.setBrush(Qt::NoBrush);
  p_.drawRect(snapped(r, lineWidth(1)));
}

QSizeF PlotPainter::textBoxSize(const QStringList &lines) const {
  const QFontMetricsF fm(p_.font());
  double w = 0;
  for (const QString &line : lines)
    w = std::max(w, fm.horizontalAdvance(line));
  // Twice the 6 and the 4 pixels by which textBox insets its text; change them together.
  return {w + 12, lines.size() * fm.height() + 8};
}

void PlotPainter::textBox(const QRectF &box, const QStringList &lines, const QColor &border,
                          const QColor &fill, const QColor &text) const {
  const QFontMetricsF fm(p_.font());
  p_.setPen(pen(border, 1));
  p_.setBrush(fill);
  p_.drawRect(snapped(box, lineWidth(1)));
  p_.setBrush(Qt::NoBrush);
  p_.setPen(text);
  double y = box.top() + 4 + fm.ascent();
  for (const QString &line : lines) {
    p_.drawText(QPointF(box.left() + 6, y), line);
    y += fm.height();
  }
}
