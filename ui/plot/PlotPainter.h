#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPen>
#include <QRectF>
#include <QStringList>

class QPainter;

// What every plot is drawn with, the response window's and the tooltip's
// picture alike: pens a whole number of device pixels wide, cosmetic so
// that a scaled painter does not widen them again, and straight lines and
// frames on device pixel centres, so that a line of one pixel is not
// smeared over two at 1× and 2×.
class PlotPainter {
public:
  PlotPainter(QPainter &painter, double devicePixelRatio);

  QPainter &painter() const { return p_; }
  double devicePixelRatio() const { return dpr_; }

  int lineWidth(double logical) const; // in device pixels, at least 1
  // A line `deviceWidth` device pixels wide at `logical`, centred on
  // whole device pixels.
  double snap(double logical, int deviceWidth) const;
  QRectF snapped(const QRectF &r, int deviceWidth) const;
  QPen pen(const QColor &colour, double logicalWidth, Qt::PenStyle style = Qt::SolidLine) const;

  // Lines across `area`, a logical pixel wide, at device pixel centres.
  void horizontal(const QRectF &area, double y, const QPen &pen) const;
  void vertical(const QRectF &area, double x, const QPen &pen) const;
  // The outline of `r`, a logical pixel wide.
  void frame(const QRectF &r, const QColor &colour) const;
  // Lines of text in a framed box, 6 pixels in from its left and 4 from
  // its top; the size such a box needs.
  QSizeF textBoxSize(const QStringList &lines) const;
  void textBox(const QRectF &box, const QStringList &lines, const QColor &border,
               const QColor &fill, const QColor &text) const;

private:
  QPainter &p_;
  double dpr_;
};
