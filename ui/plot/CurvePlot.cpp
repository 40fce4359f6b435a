/*
 * Draws an ideal and a built curve over a frequency or time axis, with an optional band of builds,
 * a legend, notes and a cursor that reads out one point. The setters store their data and ask for
 * a repaint; those for curves and band also work out the y axis again. paintEvent then derives the
 * plot area from the labels and the legend and maps values to pixels through axesIn. Mouse and
 * keys do no more than move cursor_, an index into curves_.x, with -1 for no cursor. setCurves
 * drops the band, so setBand has to come after it.
 */
#include "ui/plot/CurvePlot.h"

#include "core/number/NumberFormat.h"
#include "core/text/SiFormat.h"
#include "ui/plot/PlotPainter.h"
#include "ui/plot/PlotReadout.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A text written with the program's format, with a true minus sign.
QString Display(const std::string &text) {
  // Replaces each hyphen in the text, not just a leading one.
  return QString::fromStdString(text).replace(QLatin1Char('-'), QChar(0x2212));
}

// The PictureScopes alive; painting happens on the window's thread only.
int picturesPainting = 0;

} // namespace

// The title is moved into title_, so the body has to read the member and not the parameter.
CurvePlot::CurvePlot(Axis axis, QString title, QWidget *parent)
    : QWidget(parent), axis_(axis), title_(std::move(title)) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves would arrive only while a button is held down, and the cursor could
  // not follow the pointer.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent has to fill the whole widget, even when
  // there are no curves.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(title_);
}

QSize CurvePlot::minimumSizeHint() const {
  return {320, 240};
}

QSize CurvePlot::sizeHint() const {
  return {440, 400};
}

// The band goes because its values are matched to the old points by index. The cursor keeps its
// index where it still exists, so it survives a recomputation: with 200 new points, cursor 150
// stays and cursor 300 becomes -1.
void CurvePlot::setCurves(Curves curves, std::string separator) {
  curves_ = std::move(curves);
  separator_ = std::move(separator);
  band_.reset();
  if (cursor_ >= static_cast<int>(curves_.x.size()))
    cursor_ = -1;
  updateRange();
  setAccessibleDescription(readout().join(QLatin1Char('\n')));
  update();
}

// The band needs a low and a high value for each point of the curves, as readout indexes both with
// the cursor. The range is worked out again because a band may reach beyond the curves.
void CurvePlot::setBand(std::optional<Band> band) {
  band_ = std::move(band);
  updateRange();
  setAccessibleDescription(readout().join(QLatin1Char('\n')));
  update();
}

void CurvePlot::setLegend(Legend legend) {
  legend_ = std::move(legend);
  update();
}

// y_ is left as it is; setCurves works it out again for the next curves.
void CurvePlot::clear() {
  curves_ = {};
  band_.reset();
  legend_ = {};
  cursor_ = -1;
  setAccessibleDescription({});
  update();
}

// Finds the span of the finite values in the curves and the band. The limits start out inverted,
// so when no finite value turns up, lo stays above hi and the axis falls back to 0 … 1.
void CurvePlot::updateRange() {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  const auto take = [&](const std::vector<double> &v) {
    for (const double y : v)
      if (std::isfinite(y)) {
        lo = std::min(lo, y);
        hi = std::max(hi, y);
      }
  };
  take(curves_.exact);
  take(curves_.built);
  if (band_) {
    take(band_->low);
    take(band_->high);
  }
  if (!(lo <= hi)) {
    lo = 0;
    hi = 1;
  }
  // Whatever a plot asks for, an axis with a bounded number of ticks.
  y_ = plot::Bounded(yAxis(lo, hi));
  // Forces pointsIn to map the points again, since they depend on the curves and on y_. An empty
  // rectangle never equals a real area, as plotArea gives at least 10 by 10.
  mappedArea_ = {};
}

plot::LinearAxis CurvePlot::yAxis(double lo, double hi) const {
  return plot::NiceAxis(lo, hi);
}

std::vector<QRectF> CurvePlot::drawExtras(const PlotPainter &, const QRectF &,
                                          const PlotColours &) {
  return {};
}

// Needs at least one point, as front and back are undefined on an empty vector; callers check
// hasCurves first. The first and last x are taken as the limits, so x has to be in order.
PlotAxes CurvePlot::axesIn(const QRectF &area) const {
  return {area, axis_ == Axis::LogFrequency, curves_.x.front(), curves_.x.back(), y_.lo, y_.hi};
}

QString CurvePlot::number(double v, int digits) const {
  return Display(vimo::FormatSignificant(v, digits, separator_));
}

// Frequencies are held in kHz and times in µs, while FormatSi is given base units: an x of 1.5 is
// passed on as 1500 Hz on one axis and as 0.0000015 s on the other.
QString CurvePlot::xText(double x) const {
  return axis_ == Axis::LogFrequency ? Display(vimo::FormatSi(x * 1e3, "Hz", 4, separator_))
                                     : Display(vimo::FormatSi(x * 1e-6, "s", 4, separator_));
}

// Empty without a cursor, so the setters, which pass it on as the accessible description, clear
// that text too.
QStringList CurvePlot::readout() const {
  if (cursor_ < 0 || !hasCurves())
    return {};
  const auto k = static_cast<std::size_t>(cursor_);
  QStringList lines = {xText(curves_.x[k]), tr("Ideal %1").arg(yText(curves_.exact[k])),
                       tr("Built %1").arg(yText(curves_.built[k]))};
  if (band_)
    lines << tr("Builds %1 … %2").arg(yText(band_->low[k]), yText(band_->high[k]));
  return lines;
}

// The left margin follows the widest major label: 30 pixels of text give 8 + 30 + 6 = 44. Left and
// right have to be known before the bottom, because the legend's height depends on the width it
// may fill. The lower limit of 10 keeps the area from turning empty or negative in a tiny widget.
QRectF CurvePlot::plotArea() const {
  const QFontMetricsF fm(font());
  double labelWidth = 0;
  for (const plot::Tick &tick : plot::LinearTicks(y_))
    if (tick.major)
      labelWidth = std::max(labelWidth, fm.horizontalAdvance(yText(tick.value)));
  const double left = 8 + labelWidth + 6;
  const double right = 18;
  const double top = fm.height() + 10;
  const double bottom = fm.height() + 6 + LegendHeight(legend_, fm, width() - left - right) + 4;
  return QRectF(left, top, std::max(10.0, width() - left - right),
                std::max(10.0, height() - top - bottom));
}

// ---------------------------------------------------------------------------

CurvePlot::PictureScope::PictureScope() {
  // A count and not a flag, so that scopes may nest. While one is alive, paintEvent leaves out the
  // focus frame, which has no place in a picture.
  ++picturesPainting;
}

CurvePlot::PictureScope::~PictureScope() {
  --picturesPainting;
}

// Paints from back to front: grid, curves, extras, notes, frame, legend and last the readout,
// which has to lie on top.
void CurvePlot::paintEvent(QPaintEvent *) {
  const PlotColours c = PlotColoursOf(palette());
  QPainter p(this);
  const PlotPainter painter(p, devicePixelRatioF());
  p.fillRect(rect(), c.background);
  p.setFont(font());
  const QFontMetricsF fm(font());

  p.setPen(c.text);
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  p.drawText(QPointF(8, 5 + fm.ascent()), tr("%1 (%2)").arg(title_, yUnit()));
  // Back to the normal font before anything else is drawn: plotArea and the labels are measured
  // with it, and drawMark measures with whatever font the painter has.
  p.setFont(font());
  if (hasFocus() && picturesPainting == 0) {
    p.setPen(painter.pen(c.mark, 1, Qt::DotLine));
    const int w = painter.lineWidth(1);
    p.drawRect(QRectF(painter.snap(1, w), painter.snap(1, w), width() - 3, height() - 3));
  }
  if (!hasCurves())
    return;

  const QRectF area = plotArea();
  drawGrid(painter, area, c);
  const PlotAxes axes = axesIn(area);
  drawCurves(painter, area, c,
             [&axes](double x, double y) { return QPointF(axes.xOf(x), axes.yOf(y)); });
  // The extras come before the notes because they return the rectangles the notes should keep
  // clear of.
  const std::vector<QRectF> reserved = drawExtras(painter, area, c);
  drawNotes(painter, area, c, reserved);
  painter.frame(area, c.majorGrid);
  DrawLegend(painter, legend_, QPointF(area.left(), area.bottom() + fm.height() + 8), area.width(),
             c);
  drawReadout(painter, area, c);
}

void CurvePlot::drawGrid(const PlotPainter &p, const QRectF &area, const PlotColours &c) {
  const QFontMetricsF fm(font());
  const PlotAxes axes = axesIn(area);

  // The x axis: each decade with its 2 … 9 between on the frequency axis,
  // steps of 1, 2 or 5 on the time axis, in the unit that suits the span.
  std::vector<plot::Tick> xTicks;
  std::vector<AxisLabel> xLabels;
  const double x0 = curves_.x.front(), x1 = curves_.x.back();
  if (axis_ == Axis::LogFrequency) {
    xTicks = plot::LogTicks(x0, x1);
    for (const plot::Tick &tick : xTicks)
      if (tick.major)
        xLabels.push_back({axes.xOf(tick.value), xText(tick.value)});
  } else {
    // The steps are chosen in the unit shown, so that the labels come out round. For 0 … 2500 µs
    // and a milli prefix, scale is 0.001 and the span 2.5; six steps would be 0.417 each, which
    // NiceSteps rounds up to 0.5, giving 0, 0.5 … 2.5 ms.
    const vimo::SiPrefix prefix = vimo::PrefixFor(x1 * 1e-6);
    const double scale = 1e-6 / prefix.factor; // µs to the axis's unit
    const plot::Steps steps = plot::NiceSteps((x1 - x0) * scale, 6);
    const QString unit =
        QString::fromUtf8(prefix.symbol.data(), qsizetype(prefix.symbol.size())) + QLatin1Char('s');
    for (const plot::Tick &tick : plot::LinearTicks({0, x1 * scale, steps.major, steps.minor})) {
      // Back to µs, the unit axesIn maps.
      const double x = tick.value / scale;
      xTicks.push_back({x, tick.major});
      if (tick.major)
        xLabels.push_back(
            {axes.xOf(x), Display(vimo::FormatSignificant(tick.value, 4, separator_)) +
                              QLatin1Char(' ') + unit});
    }
  }
  const std::vector<plot::Tick> yTicks = plot::LinearTicks(y_);
  DrawGrid(p, axes, xTicks, yTicks, c);
  DrawXLabels(p, xLabels, area.bottom() + 4 + fm.ascent(), 2, width() - 2, 8, c);
  std::vector<AxisLabel> yLabels;
  // A tick at zero is computed as lo plus a multiple of the minor step and may miss it by a
  // rounding error. Anything within a millionth of a major step is therefore written as 0.
  for (const plot::Tick &tick : yTicks)
    if (tick.major)
      yLabels.push_back(
          {axes.yOf(tick.value), yText(std::fabs(tick.value) < y_.major / 1e6 ? 0 : tick.value)});
  DrawYLabels(p, yLabels, 0, area.left() - 6, c);
}

void CurvePlot::drawCurves(const PlotPainter &p, const QRectF &area, const PlotColours &c,
                           const PlotMap &map) const {
  DrawCurves(p, area, c, curves_, band_ ? &*band_ : nullptr, map);
}

// Counts the curve points inside a rectangle, as a measure of how much a label there would cover;
// a line that crosses between two points does not count. The mapped points are kept until the area
// or the range changes, as each placement asks for up to four rectangles.
int CurvePlot::pointsIn(const QRectF &r, const QRectF &area) const {
  if (mappedArea_ != area) {
    mappedArea_ = area;
    mapped_.clear();
    const PlotAxes axes = axesIn(area);
    for (const auto *ys : {&curves_.exact, &curves_.built})
      for (std::size_t k = 0; k < curves_.x.size() && k < ys->size(); ++k)
        mapped_.emplace_back(axes.xOf(curves_.x[k]), axes.yOf((*ys)[k]));
  }
  return static_cast<int>(std::count_if(mapped_.begin(), mapped_.end(),
                                        [&r](const QPointF &at) { return r.contains(at); }));
}

// Draws a dashed line at x and puts its label on the side and at the end where it covers the
// fewest curve points. Places not wholly inside the area are skipped, and a tie keeps the earlier
// one: counts of 3, 0, 0 and 1 pick the second, bottom left. If none fits, bottom right is used.
// The returned rectangle lets a caller keep other text off the label.
QRectF CurvePlot::drawMark(const PlotPainter &p, const QRectF &area, double x, const QString &label,
                           const PlotColours &c) const {
  const double at = p.snap(xOf(x, area), p.lineWidth(1));
  p.vertical(area, at, p.pen(c.mark, 1, Qt::DashLine));
  QPainter &painter = p.painter();
  const QFontMetricsF fm(painter.font());
  const QSizeF size(fm.horizontalAdvance(label) + 2, fm.height());
  const double top = area.top() + 3, bottom = area.bottom() - size.height() - 3;
  const double right = at + 4, left = at - 4 - size.width();
  const QRectF candidates[] = {QRectF(QPointF(right, bottom), size),
                               QRectF(QPointF(left, bottom), size),
                               QRectF(QPointF(right, top), size), QRectF(QPointF(left, top), size)};
  const QRectF *best = &candidates[0];
  int fewest = -1;
  for (const QRectF &r : candidates) {
    if (!area.contains(r))
      continue;
    // Grown by 2 pixels, so that points just beside the text count as well.
    const int n = pointsIn(r.adjusted(-2, -2, 2, 2), area);
    if (fewest < 0 || n < fewest) {
      fewest = n;
      best = &r;
    }
  }
  painter.setPen(c.text);
  painter.drawText(*best, Qt::AlignLeft | Qt::AlignVCenter, label);
  return *best;
}

void CurvePlot::drawNotes(const PlotPainter &p, const QRectF &area, const PlotColours &c,
                          const std::vector<QRectF> &keepClear) {
  if (legend_.notes.isEmpty())
    return;
  const QSizeF size = p.textBoxSize(legend_.notes);
  // The corner the curves cross least.
  const QRectF candidates[] = {
      QRectF(
          QPointF(area.right() - kBoxGap - size.width(), area.bottom() - kBoxGap - size.height()),
          size),
      QRectF(QPointF(area.right() - kBoxGap - size.width(), area.top() + kBoxGap), size),
      QRectF(QPointF(area.left() + kBoxGap, area.bottom() - kBoxGap - size.height()), size),
      QRectF(QPointF(area.left() + kBoxGap, area.top() + kBoxGap), size)};
  const QRectF *best = &candidates[0];
  long bestScore = -1;
  for (const QRectF &r : candidates) {
    // A reserved rectangle weighs far more than the points of a curve: a free corner with 40
    // points beats an empty one that overlaps a label with 100000. An overlap is accepted when no
    // corner is free.
    long score = pointsIn(r, area);
    for (const QRectF &k : keepClear)
      if (r.intersects(k))
        score += 100000;
    if (bestScore < 0 || score < bestScore) {
      bestScore = score;
      best = &r;
    }
  }
  QColor fill = c.background;
  fill.setAlphaF(0.9);
  p.textBox(*best, legend_.notes, c.majorGrid, fill, c.text);
}

// A value that is not finite gets no dot, as it has no place on the axis; the text lines are still
// shown.
void CurvePlot::drawReadout(const PlotPainter &p, const QRectF &area, const PlotColours &c) {
  if (cursor_ < 0)
    return;
  const auto k = static_cast<std::size_t>(cursor_);
  const PlotAxes axes = axesIn(area);
  std::vector<ReadoutDot> dots;
  for (const auto &[ys, colour] : {std::pair{&curves_.exact, c.ideal}, {&curves_.built, c.built}})
    if (std::isfinite((*ys)[k]))
      dots.push_back({axes.yOf((*ys)[k]), colour});
  DrawReadout(p, area, axes.xOf(curves_.x[k]), dots, readout(), c);
}

// ---------------------------------------------------------------------------

void CurvePlot::moveCursor(int to) {
  if (!hasCurves())
    return;
  // Clamped, so a page step near an end stops there: from 5, ten back gives -5 and so point 0.
  to = std::clamp(to, 0, static_cast<int>(curves_.x.size()) - 1);
  if (to == cursor_)
    return;
  cursor_ = to;
  setAccessibleDescription(readout().join(QLatin1Char('\n')));
  update();
}

void CurvePlot::mouseMoveEvent(QMouseEvent *event) {
  QWidget::mouseMoveEvent(event);
  if (!hasCurves())
    return;
  const QRectF area = plotArea();
  const double px = event->position().x();
  // Only a cursor the mouse has set goes away here; one moved by keys stays. The height of the
  // pointer does not matter.
  if (px < area.left() || px > area.right()) {
    if (cursorByMouse_) {
      cursor_ = -1;
      update();
    }
    return;
  }
  // The point nearest the pointer on the axis as it is drawn.
  const std::size_t n = curves_.x.size();
  // Compared in pixels, not in x. On the frequency axis, with points at 1 and 10, the middle
  // between them is drawn at about 3.16, so a pointer at 4 picks 10 although 1 is nearer in value.
  const auto nearest =
      std::min_element(curves_.x.begin(), curves_.x.end(), [&](double a, double b) {
        return std::fabs(xOf(a, area) - px) < std::fabs(xOf(b, area) - px);
      });
  cursorByMouse_ = true;
  moveCursor(static_cast<int>(std::min<std::size_t>(n - 1, nearest - curves_.x.begin())));
}

void CurvePlot::leaveEvent(QEvent *event) {
  QWidget::leaveEvent(event);
  // With the focus in the plot the cursor stays, so that the keys can go on from it.
  if (cursorByMouse_ && !hasFocus()) {
    cursor_ = -1;
    setAccessibleDescription({});
    update();
  }
  cursorByMouse_ = false;
}

void CurvePlot::keyPressEvent(QKeyEvent *event) {
  // Combinations with Ctrl, Shift or Alt are passed on and stay free for shortcuts. The keypad
  // modifier is let through, as arrows on the numeric keypad carry it.
  if (!hasCurves() || event->modifiers() & ~(Qt::KeypadModifier)) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int last = static_cast<int>(curves_.x.size()) - 1;
  // A cursor that is not there yet starts in the middle: at F on the
  // frequency axis.
  const int from = cursor_ < 0 ? last / 2 : cursor_;
  // Step 0 makes the first arrow or page key only show the cursor: with 201 points, Right puts it
  // at 100 and the next press moves it to 101. Home and End go straight to the ends.
  const int step = cursor_ < 0 ? 0 : 1;
  // From here the cursor belongs to the keys, and the pointer leaving no longer removes it until a
  // mouse move takes it over.
  cursorByMouse_ = false;
  switch (event->key()) {
  case Qt::Key_Left:
    moveCursor(from - step);
    break;
  case Qt::Key_Right:
    moveCursor(from + step);
    break;
  case Qt::Key_PageUp:
    moveCursor(from - 10 * step);
    break;
  case Qt::Key_PageDown:
    moveCursor(from + 10 * step);
    break;
  case Qt::Key_Home:
    moveCursor(0);
    break;
  case Qt::Key_End:
    moveCursor(last);
    break;
  case Qt::Key_Escape:
    // With no cursor to remove, Escape goes on to the parent, where it may close a dialog.
    if (cursor_ < 0) {
      QWidget::keyPressEvent(event);
      return;
    }
    cursor_ = -1;
    setAccessibleDescription({});
    update();
    break;
  default:
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

// Repaints to draw the dotted focus frame; focusOutEvent does the same to remove it.
void CurvePlot::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  update();
}

void CurvePlot::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  update();
}
