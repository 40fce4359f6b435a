#include "ui/plot/CurvePlot.h"

#include "core/number/NumberFormat.h"
#include "core/text/SiFormat.h"
#include "ui/common/ColourMix.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

double Luminance(const QColor &c) {
  const auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The colour itself when it stands out from the background by 3:1, else
// the nearest mix towards the text colour that does.
QColor Legible(const QColor &colour, const QColor &background, const QColor &text) {
  for (int step = 0; step <= 20; ++step) {
    const QColor tried = Mix(colour, text, step / 20.0);
    if (ContrastRatio(tried, background) >= 3.0)
      return tried;
  }
  return text;
}

// A text written with the program's format, with a true minus sign.
QString Display(const std::string &text) {
  return QString::fromStdString(text).replace(QLatin1Char('-'), QChar(0x2212));
}

// The grid's steps: 1, 2 or 5 times a power of ten, so that about `count`
// major lines span `range`; the minor lines split each step in five (four
// for a step of 2).
void NiceSteps(double range, int count, double &major, double &minor) {
  const double raw = range / std::max(count, 1);
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / decade;
  const double mantissa = m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
  major = mantissa * decade;
  minor = major / (mantissa == 2 ? 4 : 5);
}

constexpr double kNoteGap = 6; // between the area's edge and a box inside it

// The points of a polyline that differ from a straight line between their
// neighbours by more than `tolerance` (Douglas and Peucker): far fewer
// segments to stroke, none of them visibly off, since the curves are
// sampled more finely than the pixels along their straight stretches.
std::vector<QPointF> Simplified(const std::vector<QPointF> &points, double tolerance) {
  if (points.size() < 3)
    return points;
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> spans = {{0, points.size() - 1}};
  while (!spans.empty()) {
    const auto [from, to] = spans.back();
    spans.pop_back();
    const QPointF a = points[from], d = points[to] - a;
    const double length = std::hypot(d.x(), d.y());
    double farthest = -1;
    std::size_t at = from;
    for (std::size_t k = from + 1; k < to; ++k) {
      const QPointF v = points[k] - a;
      const double off =
          length > 0 ? std::fabs(d.x() * v.y() - d.y() * v.x()) / length : std::hypot(v.x(), v.y());
      if (off > farthest) {
        farthest = off;
        at = k;
      }
    }
    if (farthest > tolerance) {
      keep[at] = true;
      spans.emplace_back(from, at);
      spans.emplace_back(at, to);
    }
  }
  std::vector<QPointF> out;
  for (std::size_t k = 0; k < points.size(); ++k)
    if (keep[k])
      out.push_back(points[k]);
  return out;
}

} // namespace

double ContrastRatio(const QColor &a, const QColor &b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

PlotColours PlotColoursOf(const QPalette &palette) {
  PlotColours c;
  c.background = palette.color(QPalette::Base);
  c.text = palette.color(QPalette::Text);
  c.minorGrid = Mix(c.background, c.text, 0.12);
  c.majorGrid = Mix(c.background, c.text, 0.28);
  c.mark = Legible(Mix(c.background, c.text, 0.6), c.background, c.text);
  c.ideal = Legible(Mix(c.background, c.text, 0.72), c.background, c.text);
  c.built = Legible(palette.color(QPalette::Highlight), c.background, c.text);
  // A fill over a dark background needs more of the colour to show.
  c.band = c.built;
  c.band.setAlphaF(Luminance(c.background) < 0.2 ? 0.34 : 0.22);
  return c;
}

CurvePlot::CurvePlot(Axis axis, QString title, QWidget *parent)
    : QWidget(parent), axis_(axis), title_(std::move(title)) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(title_);
}

QSize CurvePlot::minimumSizeHint() const {
  return {320, 240};
}

QSize CurvePlot::sizeHint() const {
  return {440, 400};
}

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

void CurvePlot::clear() {
  curves_ = {};
  band_.reset();
  legend_ = {};
  cursor_ = -1;
  setAccessibleDescription({});
  update();
}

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
  yRange(lo, hi, yMajor_, yMinor_);
  yLo_ = lo;
  yHi_ = hi;
  mappedArea_ = {};
}

void CurvePlot::yRange(double &lo, double &hi, double &major, double &minor) const {
  if (hi - lo < 1e-9 * std::max(1.0, std::fabs(hi))) {
    lo -= 0.5;
    hi += 0.5;
  }
  NiceSteps(hi - lo, 6, major, minor);
  lo = major * std::floor(lo / major);
  hi = major * std::ceil(hi / major);
}

std::vector<QRectF> CurvePlot::drawExtras(QPainter &, const QRectF &, const PlotColours &) {
  return {};
}

double CurvePlot::xOf(double x, const QRectF &area) const {
  const double x0 = curves_.x.front(), x1 = curves_.x.back();
  const double t =
      axis_ == Axis::LogFrequency ? std::log(x / x0) / std::log(x1 / x0) : (x - x0) / (x1 - x0);
  return area.left() + t * area.width();
}

double CurvePlot::yOf(double y, const QRectF &area) const {
  return area.top() + (yHi_ - y) / (yHi_ - yLo_) * area.height();
}

int CurvePlot::lineWidth(double logical) const {
  return std::max(1, static_cast<int>(std::lround(logical * devicePixelRatioF())));
}

double CurvePlot::snap(double logical, int deviceWidth) const {
  const double dpr = devicePixelRatioF();
  const double device = logical * dpr;
  const double snapped = deviceWidth % 2 ? std::floor(device) + 0.5 : std::round(device);
  return snapped / dpr;
}

QPen CurvePlot::pen(const QColor &colour, double logicalWidth, Qt::PenStyle style) const {
  QPen p(colour, lineWidth(logicalWidth), style);
  p.setCosmetic(true);
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::BevelJoin);
  return p;
}

QString CurvePlot::number(double v, int digits) const {
  return Display(vimo::FormatSignificant(v, digits, separator_));
}

QString CurvePlot::xText(double x) const {
  return axis_ == Axis::LogFrequency ? Display(vimo::FormatSi(x * 1e3, "Hz", 4, separator_))
                                     : Display(vimo::FormatSi(x * 1e-6, "s", 4, separator_));
}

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

QRectF CurvePlot::plotArea() const {
  const QFontMetricsF fm(font());
  double labelWidth = 0;
  for (double y = yLo_; y <= yHi_ + yMajor_ / 2; y += yMajor_)
    labelWidth = std::max(labelWidth, fm.horizontalAdvance(yText(y)));
  const double left = 8 + labelWidth + 6;
  const double right = 18;
  const double top = fm.height() + 10;
  const double bottom = fm.height() + 6 + legendHeight(width() - left - right) + 4;
  return QRectF(left, top, std::max(10.0, width() - left - right),
                std::max(10.0, height() - top - bottom));
}

// ---------------------------------------------------------------------------

void CurvePlot::paintEvent(QPaintEvent *) {
  const PlotColours c = PlotColoursOf(palette());
  QPainter p(this);
  p.fillRect(rect(), c.background);
  p.setFont(font());
  const QFontMetricsF fm(font());

  p.setPen(c.text);
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  p.drawText(QPointF(8, 5 + fm.ascent()), tr("%1 (%2)").arg(title_, yUnit()));
  p.setFont(font());
  if (hasFocus()) {
    QPen focus = pen(c.mark, 1, Qt::DotLine);
    p.setPen(focus);
    const double w = lineWidth(1);
    p.drawRect(QRectF(snap(1, int(w)), snap(1, int(w)), width() - 3, height() - 3));
  }
  if (!hasCurves())
    return;

  const QRectF area = plotArea();
  drawGrid(p, area, c);
  drawCurves(p, area, c,
             [this, &area](double x, double y) { return QPointF(xOf(x, area), yOf(y, area)); });
  const std::vector<QRectF> reserved = drawExtras(p, area, c);
  drawNotes(p, area, c, reserved);
  p.setPen(pen(c.majorGrid, 1));
  p.setBrush(Qt::NoBrush);
  const int w = lineWidth(1);
  p.drawRect(QRectF(QPointF(snap(area.left(), w), snap(area.top(), w)),
                    QPointF(snap(area.right(), w), snap(area.bottom(), w))));
  drawLegend(p, area.bottom() + fm.height() + 8, c);
  drawReadout(p, area, c);
}

void CurvePlot::drawGrid(QPainter &p, const QRectF &area, const PlotColours &c) {
  const QFontMetricsF fm(font());
  const int w = lineWidth(1);
  // Gathered by colour and drawn in two strokes, the minor lines first.
  QList<QLineF> majorLines, minorLines;
  const auto vertical = [&](double x, const QColor &colour) {
    const double sx = snap(x, w);
    (colour == c.majorGrid ? majorLines : minorLines) << QLineF(sx, area.top(), sx, area.bottom());
  };
  const auto horizontal = [&](double y, const QColor &colour) {
    const double sy = snap(y, w);
    (colour == c.majorGrid ? majorLines : minorLines) << QLineF(area.left(), sy, area.right(), sy);
  };

  // The x axis: each decade with its 2 … 9 between on the frequency axis,
  // steps of 1, 2 or 5 on the time axis, in the unit that suits the span.
  struct Tick {
    double x;
    QString label;
  };
  std::vector<Tick> labelled;
  const double x0 = curves_.x.front(), x1 = curves_.x.back();
  const double slack = 1e-9;
  if (axis_ == Axis::LogFrequency) {
    for (double decade = std::pow(10.0, std::floor(std::log10(x0))); decade <= x1 * (1 + slack);
         decade *= 10)
      for (int m = 1; m <= 9; ++m) {
        const double x = decade * m;
        if (x < x0 * (1 - slack) || x > x1 * (1 + slack))
          continue;
        vertical(xOf(x, area), m == 1 ? c.majorGrid : c.minorGrid);
        if (m == 1)
          labelled.push_back({x, xText(x)});
      }
  } else {
    const vimo::SiPrefix prefix = vimo::PrefixFor(x1 * 1e-6);
    const double scale = 1e-6 / prefix.factor; // µs to the axis's unit
    double major = 0, minor = 0;
    NiceSteps((x1 - x0) * scale, 6, major, minor);
    for (double t = 0; t <= x1 * scale * (1 + slack); t += minor) {
      const double x = t / scale;
      const bool isMajor = std::fabs(std::remainder(t, major)) < minor / 100;
      vertical(xOf(x, area), isMajor ? c.majorGrid : c.minorGrid);
      if (isMajor)
        labelled.push_back(
            {x, Display(vimo::FormatSignificant(t, 4, separator_)) + QLatin1Char(' ') +
                    QString::fromUtf8(prefix.symbol.data(), qsizetype(prefix.symbol.size())) +
                    QLatin1Char('s')});
    }
  }
  p.setPen(c.text);
  double freeFrom = -HUGE_VAL;
  for (const Tick &tick : labelled) {
    const double tw = fm.horizontalAdvance(tick.label);
    const double at = std::clamp(xOf(tick.x, area) - tw / 2, 2.0, width() - tw - 2);
    if (at < freeFrom)
      continue; // a label that would run into the one before it
    p.drawText(QPointF(at, area.bottom() + 4 + fm.ascent()), tick.label);
    freeFrom = at + tw + 8;
  }

  // The y axis.
  for (double y = yLo_; y <= yHi_ + yMinor_ / 2; y += yMinor_) {
    const bool isMajor = std::fabs(std::remainder(y, yMajor_)) < yMinor_ / 100;
    horizontal(yOf(y, area), isMajor ? c.majorGrid : c.minorGrid);
  }
  p.setPen(pen(c.minorGrid, 1));
  p.drawLines(minorLines);
  p.setPen(pen(c.majorGrid, 1));
  p.drawLines(majorLines);
  p.setPen(c.text);
  for (double y = yLo_; y <= yHi_ + yMajor_ / 2; y += yMajor_) {
    const QString label = yText(std::fabs(y) < yMajor_ / 1e6 ? 0 : y);
    p.drawText(QRectF(0, yOf(y, area) - fm.height() / 2, area.left() - 6, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, label);
  }
}

void CurvePlot::drawCurves(QPainter &p, const QRectF &area, const PlotColours &c,
                           const std::function<QPointF(double, double)> &map) const {
  p.save();
  p.setClipRect(area);
  p.setRenderHint(QPainter::Antialiasing);
  // A quarter of a device pixel.
  const double tolerance = 0.25 / devicePixelRatioF();
  // Far outside the area a point only needs to leave it; held there, a
  // value the axis never meant to show cannot overflow the rasterizer.
  const auto at = [&](double x, double y) {
    const QPointF mapped = map(x, y);
    return QPointF(mapped.x(), std::clamp(mapped.y(), area.top() - 4 * area.height(),
                                          area.bottom() + 4 * area.height()));
  };
  const auto line = [&](const std::vector<double> &ys) {
    QPainterPath path;
    std::vector<QPointF> run;
    const auto flush = [&] {
      const std::vector<QPointF> kept = Simplified(run, tolerance);
      for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k == 0)
          path.moveTo(kept[k]);
        else
          path.lineTo(kept[k]);
      }
      run.clear();
    };
    // A gap where a value is not finite.
    for (std::size_t k = 0; k < curves_.x.size() && k < ys.size(); ++k) {
      if (std::isfinite(ys[k]))
        run.push_back(at(curves_.x[k], ys[k]));
      else
        flush();
    }
    flush();
    return path;
  };
  if (band_ && band_->low.size() == curves_.x.size() && band_->high.size() == curves_.x.size()) {
    std::vector<QPointF> high, low;
    for (std::size_t k = 0; k < curves_.x.size(); ++k) {
      high.push_back(at(curves_.x[k], band_->high[k]));
      low.push_back(at(curves_.x[k], band_->low[k]));
    }
    QPolygonF outline;
    for (const QPointF &point : Simplified(high, tolerance))
      outline << point;
    const std::vector<QPointF> under = Simplified(low, tolerance);
    for (auto point = under.rbegin(); point != under.rend(); ++point)
      outline << *point;
    p.setPen(Qt::NoPen);
    p.setBrush(c.band);
    p.drawPolygon(outline);
    p.setBrush(Qt::NoBrush);
  }
  p.setPen(pen(c.ideal, 1.5, Qt::DashLine));
  p.drawPath(line(curves_.exact));
  p.setPen(pen(c.built, 2));
  p.drawPath(line(curves_.built));
  p.restore();
}

int CurvePlot::pointsIn(const QRectF &r, const QRectF &area) const {
  if (mappedArea_ != area) {
    mappedArea_ = area;
    mapped_.clear();
    for (const auto *ys : {&curves_.exact, &curves_.built})
      for (std::size_t k = 0; k < curves_.x.size() && k < ys->size(); ++k)
        mapped_.emplace_back(xOf(curves_.x[k], area), yOf((*ys)[k], area));
  }
  return static_cast<int>(std::count_if(mapped_.begin(), mapped_.end(),
                                        [&r](const QPointF &at) { return r.contains(at); }));
}

QRectF CurvePlot::drawMark(QPainter &p, const QRectF &area, double x, const QString &label,
                           const PlotColours &c) const {
  const int w = lineWidth(1);
  const double at = snap(xOf(x, area), w);
  p.setPen(pen(c.mark, 1, Qt::DashLine));
  p.drawLine(QPointF(at, area.top()), QPointF(at, area.bottom()));
  const QFontMetricsF fm(p.font());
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
    const int n = pointsIn(r.adjusted(-2, -2, 2, 2), area);
    if (fewest < 0 || n < fewest) {
      fewest = n;
      best = &r;
    }
  }
  p.setPen(c.text);
  p.drawText(*best, Qt::AlignLeft | Qt::AlignVCenter, label);
  return *best;
}

namespace {

// One entry of the legend: a sample of how its curve is drawn and its words.
struct LegendEntry {
  enum Kind { Ideal, Built, Band, Words } kind;
  QString text;
};
constexpr double kSampleWidth = 22;
constexpr double kEntryGap = 16;

std::vector<LegendEntry> Entries(const CurvePlot::Legend &legend) {
  std::vector<LegendEntry> out = {{LegendEntry::Ideal, legend.ideal},
                                  {LegendEntry::Built, legend.built}};
  for (int i = 0; i < legend.band.size(); ++i)
    out.push_back({i == 0 ? LegendEntry::Band : LegendEntry::Words, legend.band[i]});
  return out;
}

double EntryWidth(const LegendEntry &e, const QFontMetricsF &fm) {
  return (e.kind == LegendEntry::Words ? 0 : kSampleWidth + 6) + fm.horizontalAdvance(e.text);
}

// Left to right, a new row where the next entry would not fit; the origin
// of each entry relative to the first row's top left.
std::vector<QPointF> LayOut(const std::vector<LegendEntry> &entries, const QFontMetricsF &fm,
                            double width, double &height) {
  std::vector<QPointF> at;
  double x = 0, y = 0;
  for (const LegendEntry &e : entries) {
    const double w = EntryWidth(e, fm);
    if (x > 0 && x + w > width) {
      x = 0;
      y += fm.height() + 2;
    }
    at.emplace_back(x, y);
    x += w + kEntryGap;
  }
  height = entries.empty() ? 0 : y + fm.height();
  return at;
}

} // namespace

double CurvePlot::legendHeight(double width) const {
  double height = 0;
  LayOut(Entries(legend_), QFontMetricsF(font()), width, height);
  return height;
}

void CurvePlot::drawLegend(QPainter &p, double top, const PlotColours &c) {
  const QFontMetricsF fm(font());
  const QRectF area = plotArea();
  const auto entries = Entries(legend_);
  double height = 0;
  const auto at = LayOut(entries, fm, area.width(), height);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry &e = entries[i];
    const QPointF origin(area.left() + at[i].x(), top + at[i].y());
    const double mid = snap(origin.y() + fm.height() / 2, lineWidth(2));
    double textX = origin.x();
    switch (e.kind) {
    case LegendEntry::Ideal:
      p.setPen(pen(c.ideal, 1.5, Qt::DashLine));
      p.drawLine(QPointF(origin.x(), mid), QPointF(origin.x() + kSampleWidth, mid));
      textX += kSampleWidth + 6;
      break;
    case LegendEntry::Built:
      p.setPen(pen(c.built, 2));
      p.drawLine(QPointF(origin.x(), mid), QPointF(origin.x() + kSampleWidth, mid));
      textX += kSampleWidth + 6;
      break;
    case LegendEntry::Band:
      p.fillRect(QRectF(origin.x(), origin.y() + 2, kSampleWidth, fm.height() - 4), c.band);
      p.setPen(pen(c.built, 2));
      p.drawLine(QPointF(origin.x(), mid), QPointF(origin.x() + kSampleWidth, mid));
      textX += kSampleWidth + 6;
      break;
    case LegendEntry::Words:
      break;
    }
    p.setPen(c.text);
    p.drawText(QPointF(textX, origin.y() + fm.ascent()), e.text);
  }
}

void CurvePlot::drawNotes(QPainter &p, const QRectF &area, const PlotColours &c,
                          const std::vector<QRectF> &keepClear) {
  if (legend_.notes.isEmpty())
    return;
  const QFontMetricsF fm(font());
  double w = 0;
  for (const QString &line : legend_.notes)
    w = std::max(w, fm.horizontalAdvance(line));
  const QSizeF size(w + 12, legend_.notes.size() * fm.height() + 8);
  // The corner the curves cross least.
  const QRectF candidates[] = {
      QRectF(
          QPointF(area.right() - kNoteGap - size.width(), area.bottom() - kNoteGap - size.height()),
          size),
      QRectF(QPointF(area.right() - kNoteGap - size.width(), area.top() + kNoteGap), size),
      QRectF(QPointF(area.left() + kNoteGap, area.bottom() - kNoteGap - size.height()), size),
      QRectF(QPointF(area.left() + kNoteGap, area.top() + kNoteGap), size)};
  const QRectF *best = &candidates[0];
  long bestScore = -1;
  for (const QRectF &r : candidates) {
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
  p.setPen(pen(c.majorGrid, 1));
  p.setBrush(fill);
  const int lw = lineWidth(1);
  p.drawRect(QRectF(QPointF(snap(best->left(), lw), snap(best->top(), lw)),
                    QPointF(snap(best->right(), lw), snap(best->bottom(), lw))));
  p.setBrush(Qt::NoBrush);
  p.setPen(c.text);
  double y = best->top() + 4 + fm.ascent();
  for (const QString &line : legend_.notes) {
    p.drawText(QPointF(best->left() + 6, y), line);
    y += fm.height();
  }
}

void CurvePlot::drawReadout(QPainter &p, const QRectF &area, const PlotColours &c) {
  if (cursor_ < 0)
    return;
  const auto k = static_cast<std::size_t>(cursor_);
  const double x = xOf(curves_.x[k], area);
  const int w = lineWidth(1);
  p.setPen(pen(c.text, 1, Qt::DotLine));
  p.drawLine(QPointF(snap(x, w), area.top()), QPointF(snap(x, w), area.bottom()));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(area);
  for (const auto &[ys, colour] : {std::pair{&curves_.exact, c.ideal}, {&curves_.built, c.built}}) {
    if (!std::isfinite((*ys)[k]))
      continue;
    p.setPen(pen(c.background, 1));
    p.setBrush(colour);
    p.drawEllipse(QPointF(x, yOf((*ys)[k], area)), 3.5, 3.5);
  }
  p.restore();

  const QStringList lines = readout();
  const QFontMetricsF fm(font());
  double tw = 0;
  for (const QString &line : lines)
    tw = std::max(tw, fm.horizontalAdvance(line));
  const QSizeF size(tw + 12, lines.size() * fm.height() + 8);
  double left = x + 8;
  if (left + size.width() > area.right() - 2)
    left = x - 8 - size.width();
  left = std::max(left, area.left() + 2);
  const QRectF box(QPointF(left, area.top() + kNoteGap), size);
  p.setPen(pen(c.text, 1));
  p.setBrush(c.background);
  p.drawRect(QRectF(QPointF(snap(box.left(), w), snap(box.top(), w)),
                    QPointF(snap(box.right(), w), snap(box.bottom(), w))));
  p.setBrush(Qt::NoBrush);
  double y = box.top() + 4 + fm.ascent();
  for (const QString &line : lines) {
    p.drawText(QPointF(box.left() + 6, y), line);
    y += fm.height();
  }
}

// ---------------------------------------------------------------------------

void CurvePlot::moveCursor(int to) {
  if (!hasCurves())
    return;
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
  if (px < area.left() || px > area.right()) {
    if (cursorByMouse_) {
      cursor_ = -1;
      update();
    }
    return;
  }
  // The point nearest the pointer on the axis as it is drawn.
  const std::size_t n = curves_.x.size();
  const auto nearest =
      std::min_element(curves_.x.begin(), curves_.x.end(), [&](double a, double b) {
        return std::fabs(xOf(a, area) - px) < std::fabs(xOf(b, area) - px);
      });
  cursorByMouse_ = true;
  moveCursor(static_cast<int>(std::min<std::size_t>(n - 1, nearest - curves_.x.begin())));
}

void CurvePlot::leaveEvent(QEvent *event) {
  QWidget::leaveEvent(event);
  if (cursorByMouse_ && !hasFocus()) {
    cursor_ = -1;
    setAccessibleDescription({});
    update();
  }
  cursorByMouse_ = false;
}

void CurvePlot::keyPressEvent(QKeyEvent *event) {
  if (!hasCurves() || event->modifiers() & ~(Qt::KeypadModifier)) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int last = static_cast<int>(curves_.x.size()) - 1;
  // A cursor that is not there yet starts in the middle: at F on the
  // frequency axis.
  const int from = cursor_ < 0 ? last / 2 : cursor_;
  const int step = cursor_ < 0 ? 0 : 1;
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

void CurvePlot::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  update();
}

void CurvePlot::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  update();
}
