#pragma once

#include "ui/plot/AxisTicks.h"
#include "ui/plot/PlotAxes.h"
#include "ui/plot/PlotColours.h"
#include "ui/plot/PlotCurves.h"
#include "ui/plot/PlotLegend.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class PlotPainter;
class QPainter;

// One plot of the response window: the ideal curve (exact parts), the
// curve as built (standard values) and the band of real builds (5th to
// 95th percentile) against frequency on a logarithmic axis or against time
// on a linear one. It draws the points it is given and nothing else; the
// values and their axes come from the core's curves.
//
// Hovering, or the arrow keys when the plot has the focus, puts a cursor
// on one of the points and reads the curves out there (Left and Right one
// point, Page Up and Page Down ten, Home and End the ends; Escape hides
// it). Everything is drawn on the widget at its device pixel ratio with
// cosmetic pens a whole number of device pixels wide, so lines and text
// stay sharp at 1× and 2×.
class CurvePlot : public QWidget {
  Q_OBJECT

public:
  enum class Axis { LogFrequency, LinearTime };

  // The points of one plot on the x values `x` (kHz or µs), the band of
  // real builds and the legend's words.
  using Curves = PlotCurves;
  using Band = PlotBand;
  using Legend = PlotLegend;

  // While one lives, every plot paints as a picture for the clipboard: the
  // dotted frame that shows which plot has the keyboard's focus belongs to
  // the screen, not to the image of the plots.
  class PictureScope {
  public:
    PictureScope();
    ~PictureScope();
    PictureScope(const PictureScope &) = delete;
    PictureScope &operator=(const PictureScope &) = delete;
  };

  // Nothing is drawn until curves are set.
  void setCurves(Curves curves, std::string separator);
  // The band for the curves last set; none takes it away.
  void setBand(std::optional<Band> band);
  void setLegend(Legend legend);
  void clear();

  bool hasCurves() const { return !curves_.x.empty(); }
  bool hasBand() const { return band_.has_value(); }
  const Curves &curves() const { return curves_; }
  // The cursor's point (-1 when none) and what the read-out says there,
  // one line each: the x value, then each curve's value.
  int cursor() const { return cursor_; }
  virtual QStringList readout() const;

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

protected:
  CurvePlot(Axis axis, QString title, QWidget *parent);

  // The y value as the read-out and the axis write it, with the unit.
  virtual QString yText(double y) const = 0;
  // The y axis's unit for its title, and the axis for the curves' range
  // lo … hi: its limits (which may be wider) and the steps of its grid.
  virtual QString yUnit() const = 0;
  virtual plot::LinearAxis yAxis(double lo, double hi) const;
  // What a plot draws beyond curves, grid and legend (marks, an inset);
  // the notes keep clear of the rectangles it returns.
  virtual std::vector<QRectF> drawExtras(const PlotPainter &p, const QRectF &area,
                                         const PlotColours &c);

  // The axes of the main area, for drawExtras.
  PlotAxes axesIn(const QRectF &area) const;
  double xOf(double x, const QRectF &area) const { return axesIn(area).xOf(x); }
  double yOf(double y, const QRectF &area) const { return axesIn(area).yOf(y); }
  // How many points of the two curves, as drawn in `area`, fall in `r`.
  int pointsIn(const QRectF &r, const QRectF &area) const;
  // A dashed vertical mark at x (a value on the x axis) across `area`, its
  // label beside it where the curves cross it least; the label's rectangle.
  QRectF drawMark(const PlotPainter &p, const QRectF &area, double x, const QString &label,
                  const PlotColours &c) const;
  // Draws the band, then the ideal and the built curve over it, through
  // `map` (x, y → point), clipped to `area`.
  void drawCurves(const PlotPainter &p, const QRectF &area, const PlotColours &c,
                  const PlotMap &map) const;
  QString number(double v, int digits = 4) const;
  // An x value as the axis and the read-out write it: "12.5 kHz", "250 µs".
  QString xText(double x) const;

  void paintEvent(QPaintEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  QRectF plotArea() const;
  void updateRange();
  void moveCursor(int to);
  void drawGrid(const PlotPainter &p, const QRectF &area, const PlotColours &c);
  void drawNotes(const PlotPainter &p, const QRectF &area, const PlotColours &c,
                 const std::vector<QRectF> &keepClear);
  void drawReadout(const PlotPainter &p, const QRectF &area, const PlotColours &c);

  Axis axis_;
  QString title_;
  Curves curves_;
  std::optional<Band> band_;
  Legend legend_;
  std::string separator_ = ".";
  int cursor_ = -1;
  bool cursorByMouse_ = false;
  // The y axis of the main area, set when the curves are.
  plot::LinearAxis y_;
  // The two curves' points as last drawn in `mappedArea_`, for pointsIn.
  mutable QRectF mappedArea_;
  mutable std::vector<QPointF> mapped_;
};
