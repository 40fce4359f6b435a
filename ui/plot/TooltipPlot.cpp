#include "ui/plot/TooltipPlot.h"

#include "core/analysis/ResponseCurve.h"
#include "core/circuit/PreferredSeries.h"
#include "ui/common/ColourMix.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// The stopband of a 6-pole filter falls 120 dB in the decade above F; the
// plot keeps what a user reads off it: the passband with its ripple, the
// knee and the first 40 dB of the fall.
constexpr double kFloorDb = -40;
constexpr double kGridDb = 10;
// The half-power level: 10·log10(1/2).
constexpr double kHalfPowerDb = -3.0103;

// The plot's words and units, translated as the window's other texts are.
struct Texts {
  Q_DECLARE_TR_FUNCTIONS(ResponsePlot)
};

struct Axes {
  QRectF area;
  double topDb = 0;
  double x(double decadesFromF) const {
    constexpr double kDecadesEachSide = vimo::kResponseDecadesEachSide;
    return area.left() + (decadesFromF + kDecadesEachSide) / (2 * kDecadesEachSide) * area.width();
  }
  double y(double db) const {
    return area.top() + (topDb - db) / (topDb - kFloorDb) * area.height();
  }
};

// A gap where the curve has no value.
QPainterPath Curve(const vimo::ResponseCurve &curve, vimo::Figure vimo::ResponsePoint::*db,
                   const Axes &axes) {
  QPainterPath path;
  bool open = false;
  for (const vimo::ResponsePoint &point : curve.points) {
    const vimo::Figure value = point.*db;
    if (!value) {
      open = false;
      continue;
    }
    // Far below the floor the curve only needs to leave the area.
    const QPointF p(axes.x(std::log10(point.fKHz / curve.freqKHz)),
                    axes.y(std::max(*value, 2 * kFloorDb)));
    if (open)
      path.lineTo(p);
    else
      path.moveTo(p);
    open = true;
  }
  return path;
}

} // namespace

QImage DrawResponsePlot(const vimo::ResponseCurve &curve, const QPalette &palette,
                        const QFont &font, QSize logical, qreal scale) {
  if (curve.points.empty() || logical.isEmpty())
    return {};

  const QColor background = palette.color(QPalette::ToolTipBase);
  const QColor text = palette.color(QPalette::ToolTipText);
  const QColor grid = Mix(background, text, 0.25);
  const QColor ideal = Mix(background, text, 0.55);
  const QColor built = palette.color(QPalette::Highlight);

  QImage image(logical * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(background);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font);
  const QFontMetricsF fm(font);

  // Room for the dB labels on the left and the frequency labels below.
  const double left = fm.horizontalAdvance(Texts::tr("%1 dB").arg(kFloorDb)) + 6;
  const double bottom = 2 * fm.height() + 4;
  Axes axes;
  axes.area = QRectF(left, fm.height() / 2 + 2, logical.width() - left - 10,
                     logical.height() - bottom - fm.height() / 2 - 2);
  axes.topDb = std::max(5.0, 5 * std::ceil((curve.peakDb + 1) / 5));

  // Grid: every 10 dB, and the three decades.
  p.setPen(QPen(grid, 1));
  for (double db = 0; db >= kFloorDb; db -= kGridDb) {
    p.drawLine(QPointF(axes.area.left(), axes.y(db)), QPointF(axes.area.right(), axes.y(db)));
    p.setPen(text);
    p.drawText(QRectF(0, axes.y(db) - fm.height() / 2, left - 4, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter,
               Texts::tr("%1 dB").arg(db).replace(QLatin1Char('-'), QChar(0x2212)));
    p.setPen(QPen(grid, 1));
  }
  const struct {
    double decades;
    QString label;
  } ticks[] = {{-1, Texts::tr("F/10")}, {0, Texts::tr("F")}, {1, Texts::tr("10·F")}};
  for (const auto &tick : ticks) {
    const double x = axes.x(tick.decades);
    p.setPen(QPen(grid, 1));
    p.drawLine(QPointF(x, axes.area.top()), QPointF(x, axes.area.bottom()));
    p.setPen(text);
    const double w = fm.horizontalAdvance(tick.label);
    const double at = std::clamp(x - w / 2, left, logical.width() - w - 1);
    p.drawText(QPointF(at, axes.area.bottom() + 2 + fm.ascent()), tick.label);
  }

  // The marks a user looks for: the half-power level and F itself.
  QPen mark(text, 1, Qt::DashLine);
  p.setPen(mark);
  p.drawLine(QPointF(axes.area.left(), axes.y(kHalfPowerDb)),
             QPointF(axes.area.right(), axes.y(kHalfPowerDb)));
  p.drawLine(QPointF(axes.x(0), axes.area.top()), QPointF(axes.x(0), axes.area.bottom()));
  p.drawText(QPointF(axes.area.left() + 3, axes.y(kHalfPowerDb) + fm.ascent() + 1),
             Texts::tr("−3 dB"));

  p.setClipRect(axes.area.adjusted(-1, -1, 1, 1));
  p.setPen(QPen(ideal, 1.5, Qt::DashLine));
  p.drawPath(Curve(curve, &vimo::ResponsePoint::idealDb, axes));
  p.setPen(QPen(built, 2));
  p.drawPath(Curve(curve, &vimo::ResponsePoint::standardDb, axes));
  p.setClipping(false);

  // Legend, one row under the frequency labels, clear of every curve.
  const QString series = QString::fromUtf8(vimo::SeriesName(curve.series).data(),
                                           vimo::SeriesName(curve.series).size());
  const struct {
    QPen pen;
    QString label;
  } legend[] = {{QPen(ideal, 1.5, Qt::DashLine), Texts::tr("ideal")},
                {QPen(built, 2), Texts::tr("%1 values").arg(series)}};
  double x = axes.area.left();
  const double y = logical.height() - fm.height() - 1;
  for (const auto &entry : legend) {
    p.setPen(entry.pen);
    p.drawLine(QPointF(x, y + fm.height() / 2), QPointF(x + 18, y + fm.height() / 2));
    p.setPen(text);
    p.drawText(QPointF(x + 22, y + fm.ascent()), entry.label);
    x += 22 + fm.horizontalAdvance(entry.label) + 16;
  }

  p.setPen(grid);
  p.setBrush(Qt::NoBrush);
  p.drawRect(axes.area);
  return image;
}
