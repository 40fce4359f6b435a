#include "ui/plot/TooltipPlot.h"

#include "core/analysis/ResponseCurve.h"
#include "core/circuit/PreferredSeries.h"
#include "ui/plot/AxisTicks.h"
#include "ui/plot/PlotAxes.h"
#include "ui/plot/PlotColours.h"
#include "ui/plot/PlotCurves.h"
#include "ui/plot/PlotLegend.h"
#include "ui/plot/PlotPainter.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <limits>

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

} // namespace

QImage DrawResponsePlot(const vimo::ResponseCurve &curve, const QPalette &palette,
                        const QFont &font, QSize logical, qreal scale) {
  if (curve.points.empty() || logical.isEmpty())
    return {};

  const PlotColours c = TooltipColoursOf(palette);
  QImage image(logical * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(c.background);
  QPainter p(&image);
  const PlotPainter painter(p, scale);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font);
  const QFontMetricsF fm(font);

  // Room for the dB labels on the left and the frequency labels below; x
  // from F/10 to 10·F.
  const double left = fm.horizontalAdvance(Texts::tr("%1 dB").arg(kFloorDb)) + 6;
  const double bottom = 2 * fm.height() + 4;
  const double decades = std::pow(10.0, vimo::kResponseDecadesEachSide);
  const PlotAxes axes{QRectF(left, fm.height() / 2 + 2, logical.width() - left - 10,
                             logical.height() - bottom - fm.height() / 2 - 2),
                      true,
                      curve.freqKHz / decades,
                      curve.freqKHz * decades,
                      kFloorDb,
                      std::max(5.0, 5 * std::ceil((curve.peakDb + 1) / 5))};

  // Grid: every 10 dB, and the three decades.
  const std::vector<plot::Tick> yTicks =
      plot::LinearTicks(plot::LinearAxis{kFloorDb, 0, kGridDb, kGridDb});
  const std::vector<plot::Tick> xTicks = {{axes.x0, true}, {curve.freqKHz, true}, {axes.x1, true}};
  DrawGrid(painter, axes, xTicks, yTicks, c);
  std::vector<AxisLabel> yLabels, xLabels;
  for (const plot::Tick &tick : yTicks)
    yLabels.push_back(
        {axes.yOf(tick.value),
         Texts::tr("%1 dB").arg(tick.value).replace(QLatin1Char('-'), QChar(0x2212))});
  const QString xWords[] = {Texts::tr("F/10"), Texts::tr("F"), Texts::tr("10·F")};
  for (std::size_t i = 0; i < xTicks.size(); ++i)
    xLabels.push_back({axes.xOf(xTicks[i].value), xWords[i]});
  DrawYLabels(painter, yLabels, 0, left - 4, c);
  DrawXLabels(painter, xLabels, axes.area.bottom() + 2 + fm.ascent(), left, logical.width() - 1, 0,
              c);

  // The marks a user looks for: the half-power level and F itself.
  const QPen mark = painter.pen(c.mark, 1, Qt::DashLine);
  painter.horizontal(axes.area, axes.yOf(kHalfPowerDb), mark);
  painter.vertical(axes.area, axes.xOf(curve.freqKHz), mark);
  p.setPen(c.text);
  p.drawText(QPointF(axes.area.left() + 3, axes.yOf(kHalfPowerDb) + fm.ascent() + 1),
             Texts::tr("−3 dB"));

  // A gap where the curve has no value; far below the floor the curve only
  // needs to leave the area.
  PlotCurves curves;
  const auto value = [](const vimo::Figure &db) {
    return db ? std::max(*db, 2 * kFloorDb) : std::numeric_limits<double>::quiet_NaN();
  };
  for (const vimo::ResponsePoint &point : curve.points) {
    curves.x.push_back(point.fKHz);
    curves.exact.push_back(value(point.idealDb));
    curves.built.push_back(value(point.standardDb));
  }
  DrawCurves(painter, axes.area.adjusted(-1, -1, 1, 1), c, curves, nullptr,
             [&axes](double x, double db) { return QPointF(axes.xOf(x), axes.yOf(db)); });

  // Legend, one row under the frequency labels, clear of every curve.
  PlotLegend legend;
  legend.ideal = Texts::tr("ideal");
  legend.built = Texts::tr("%1 values")
                     .arg(QString::fromUtf8(vimo::SeriesName(curve.series).data(),
                                            vimo::SeriesName(curve.series).size()));
  DrawLegend(painter, legend, QPointF(axes.area.left(), logical.height() - fm.height() - 1),
             logical.width() - axes.area.left(), c, LegendStyle{18, 4, 16});

  painter.frame(axes.area, c.majorGrid);
  return image;
}
