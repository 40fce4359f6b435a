#include "ui/plot/PlotCurves.h"

#include "ui/plot/PlotColours.h"
#include "ui/plot/PlotPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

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

void DrawCurves(const PlotPainter &p, const QRectF &area, const PlotColours &c,
                const PlotCurves &curves, const PlotBand *band, const PlotMap &map) {
  QPainter &painter = p.painter();
  painter.save();
  painter.setClipRect(area);
  painter.setRenderHint(QPainter::Antialiasing);
  // A quarter of a device pixel.
  const double tolerance = 0.25 / p.devicePixelRatio();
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
    for (std::size_t k = 0; k < curves.x.size() && k < ys.size(); ++k) {
      if (std::isfinite(ys[k]))
        run.push_back(at(curves.x[k], ys[k]));
      else
        flush();
    }
    flush();
    return path;
  };
  if (band && band->low.size() == curves.x.size() && band->high.size() == curves.x.size()) {
    std::vector<QPointF> high, low;
    for (std::size_t k = 0; k < curves.x.size(); ++k) {
      high.push_back(at(curves.x[k], band->high[k]));
      low.push_back(at(curves.x[k], band->low[k]));
    }
    QPolygonF outline;
    for (const QPointF &point : Simplified(high, tolerance))
      outline << point;
    const std::vector<QPointF> under = Simplified(low, tolerance);
    for (auto point = under.rbegin(); point != under.rend(); ++point)
      outline << *point;
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.band);
    painter.drawPolygon(outline);
    painter.setBrush(Qt::NoBrush);
  }
  painter.setPen(p.pen(c.ideal, 1.5, Qt::DashLine));
  painter.drawPath(line(curves.exact));
  painter.setPen(p.pen(c.built, 2));
  painter.drawPath(line(curves.built));
  painter.restore();
}
