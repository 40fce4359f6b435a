#include "ui/response/ResponseCharts.h"

#include "core/analysis/FilterCurves.h"
#include "core/text/SiFormat.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The half-power level: 10·log10(1/2).
constexpr double kHalfPowerDb = -3.0103;

// The prefix that suits the largest finite magnitude among `ys`, each
// `perValue` of the unit.
vimo::SiPrefix PrefixOfLargest(const std::vector<double> &ys, double perValue) {
  double most = 0;
  for (const double y : ys)
    if (std::isfinite(y))
      most = std::max(most, std::fabs(y));
  return vimo::PrefixFor(most * perValue);
}

} // namespace

// ---------------------------------------------------------------------------

CornerPlot::CornerPlot(QString title, QWidget *parent)
    : CurvePlot(Axis::LogFrequency, std::move(title), parent) {}

void CornerPlot::setCorner(double cornerKHz) {
  cornerKHz_ = cornerKHz;
  update();
}

std::vector<QRectF> CornerPlot::drawExtras(QPainter &p, const QRectF &area, const PlotColours &c) {
  if (cornerKHz_ <= 0)
    return {};
  return {drawMark(p, area, cornerKHz_, tr("F"), c)};
}

// ---------------------------------------------------------------------------

PrefixedAxisPlot::PrefixedAxisPlot(QString title, Unit unit, QWidget *parent)
    : CornerPlot(std::move(title), parent), unit_(std::move(unit)) {}

const std::vector<double> &PrefixedAxisPlot::sizedBy() const {
  return unit_.sizedByBuilt ? curves().built : curves().exact;
}

double PrefixedAxisPlot::scale() const {
  return unit_.perValue / PrefixOfLargest(sizedBy(), unit_.perValue).factor;
}

QString PrefixedAxisPlot::yText(double y) const {
  return number(y * scale(), unit_.digits) + QLatin1Char(' ') + yUnit();
}

QString PrefixedAxisPlot::yUnit() const {
  const vimo::SiPrefix prefix = PrefixOfLargest(sizedBy(), unit_.perValue);
  return QString::fromUtf8(prefix.symbol.data(), qsizetype(prefix.symbol.size())) + unit_.symbol;
}

void PrefixedAxisPlot::yRange(double &lo, double &hi, double &major, double &minor) const {
  const double s = scale();
  double l = unit_.belowZero ? std::min(0.0, lo * s) : 0, h = std::max(hi * s, l + 1e-9);
  CurvePlot::yRange(l, h, major, minor);
  lo = l / s;
  hi = h / s;
  major /= s;
  minor /= s;
}

// ---------------------------------------------------------------------------

MagnitudePlot::MagnitudePlot(QWidget *parent) : CornerPlot(tr("Magnitude"), parent) {
  setObjectName(QStringLiteral("MagnitudePlot"));
}

void MagnitudePlot::setMarks(vimo::Figure dcGainDb, double cornerKHz) {
  dcGainDb_ = dcGainDb;
  setCorner(cornerKHz);
}

QString MagnitudePlot::yText(double y) const {
  return tr("%1 dB").arg(number(y));
}

QString MagnitudePlot::yUnit() const {
  return tr("dB");
}

void MagnitudePlot::yRange(double &lo, double &hi, double &major, double &minor) const {
  // Whole steps of 10, 20 or 40 dB: a filter's slope is 20 dB a decade for
  // each pole.
  const double span = std::max(hi - lo, 1.0);
  major = span <= 70 ? 10 : span <= 160 ? 20 : 40;
  minor = major / (major == 40 ? 4 : 2);
  lo = major * std::floor(lo / major);
  hi = major * std::ceil((hi + 1) / major);
}

std::vector<QRectF> MagnitudePlot::drawExtras(QPainter &p, const QRectF &area,
                                              const PlotColours &c) {
  std::vector<QRectF> reserved;
  const QFontMetricsF fm(p.font());
  const QPen dashed = pen(c.mark, 1, Qt::DashLine);
  const Curves &k = curves();
  const double corner = cornerKHz();
  if (corner > 0)
    reserved.push_back(drawMark(p, area, corner, tr("F = %1").arg(xText(corner)), c));
  if (dcGainDb_) {
    const double level = *dcGainDb_ + kHalfPowerDb;
    const double y = snap(yOf(level, area), lineWidth(1));
    p.setPen(dashed);
    p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }

  // The passband in detail: F/10 to 2·F, from 4 dB under the DC gain to
  // just over the highest peak of the two curves (the band may run off
  // it), in the lower left where the main curves never come: they are
  // still at their passband level there.
  if (!dcGainDb_ || k.x.empty())
    return reserved;
  const double dc = *dcGainDb_;
  const double f0 = corner / 10, f1 = corner * 2;
  double top = dc + 1;
  for (const auto *ys : {&k.exact, &k.built})
    for (std::size_t i = 0; i < k.x.size() && i < ys->size(); ++i)
      if (k.x[i] >= f0 && k.x[i] <= f1 && std::isfinite((*ys)[i]))
        top = std::max(top, (*ys)[i] + 0.5);
  const double major = top - (dc - 4) <= 10 ? 1 : 2, minor = major / 2;
  top = major * std::ceil(top / major);
  const double bottom = major * std::floor((dc - 4) / major);

  double labelWidth = 0;
  for (double v = bottom; v <= top + 1e-9; v += major)
    labelWidth = std::max(labelWidth, fm.horizontalAdvance(yText(v)));
  const QRectF frame(area.left() + labelWidth + 14, area.top() + area.height() * 0.3 + fm.height(),
                     area.width() * 0.46 - labelWidth - 14,
                     area.height() * 0.7 - 2 * fm.height() - 16);
  if (frame.width() < 60 || frame.height() < 50)
    return reserved;
  const auto xIn = [&](double x) {
    return frame.left() + std::log(x / f0) / std::log(f1 / f0) * frame.width();
  };
  const auto yIn = [&](double y) {
    return frame.top() + (top - y) / (top - bottom) * frame.height();
  };
  const QRectF outer = frame.adjusted(-labelWidth - 10, -fm.height() - 6, 6, fm.height() + 6);
  p.fillRect(outer, c.background);
  p.setPen(pen(c.majorGrid, 1));
  p.drawRect(
      QRectF(QPointF(snap(outer.left(), lineWidth(1)), snap(outer.top(), lineWidth(1))),
             QPointF(snap(outer.right(), lineWidth(1)), snap(outer.bottom(), lineWidth(1)))));
  p.setPen(c.text);
  // The title at the right, clear of the top value's label.
  const QString title = tr("Passband");
  p.drawText(
      QPointF(outer.right() - fm.horizontalAdvance(title) - 6, outer.top() + 3 + fm.ascent()),
      title);

  const int w = lineWidth(1);
  for (double v = bottom; v <= top + 1e-9; v += minor) {
    const bool isMajor = std::fabs(std::remainder(v, major)) < 1e-9;
    p.setPen(pen(isMajor ? c.majorGrid : c.minorGrid, 1));
    const double y = snap(yIn(v), w);
    p.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
    if (isMajor) {
      p.setPen(c.text);
      p.drawText(QRectF(outer.left(), yIn(v) - fm.height() / 2, frame.left() - outer.left() - 4,
                        fm.height()),
                 Qt::AlignRight | Qt::AlignVCenter, yText(v));
    }
  }
  double freeFrom = -HUGE_VAL;
  for (double decade = std::pow(10.0, std::floor(std::log10(f0))); decade <= f1; decade *= 10)
    for (int m = 1; m <= 9; ++m) {
      const double x = decade * m;
      if (x < f0 * (1 - 1e-9) || x > f1 * (1 + 1e-9))
        continue;
      p.setPen(pen(m == 1 ? c.majorGrid : c.minorGrid, 1));
      const double sx = snap(xIn(x), w);
      p.drawLine(QPointF(sx, frame.top()), QPointF(sx, frame.bottom()));
      if (m == 1) {
        const QString label = xText(x);
        const double tw = fm.horizontalAdvance(label);
        const double at = std::clamp(xIn(x) - tw / 2, outer.left() + 2, outer.right() - tw - 2);
        if (at >= freeFrom) {
          p.setPen(c.text);
          p.drawText(QPointF(at, frame.bottom() + 3 + fm.ascent()), label);
          freeFrom = at + tw + 6;
        }
      }
    }
  const double yHalf = snap(yIn(dc + kHalfPowerDb), w);
  const double xF = snap(xIn(corner), w);
  p.setPen(dashed);
  p.drawLine(QPointF(frame.left(), yHalf), QPointF(frame.right(), yHalf));
  p.drawLine(QPointF(xF, frame.top()), QPointF(xF, frame.bottom()));
  p.setPen(c.text);
  const QString half = tr("−3 dB");
  // At the left, where the curves are still at their passband level.
  p.drawText(QPointF(frame.left() + 3, yHalf - 3), half);
  drawCurves(p, frame, c, [&](double x, double y) { return QPointF(xIn(x), yIn(y)); });
  p.setPen(pen(c.majorGrid, 1));
  p.drawRect(QRectF(QPointF(snap(frame.left(), w), snap(frame.top(), w)),
                    QPointF(snap(frame.right(), w), snap(frame.bottom(), w))));
  reserved.push_back(outer);
  return reserved;
}

// ---------------------------------------------------------------------------

PhasePlot::PhasePlot(QWidget *parent) : CornerPlot(tr("Phase"), parent) {
  setObjectName(QStringLiteral("PhasePlot"));
}

QString PhasePlot::yText(double y) const {
  return number(y) + QStringLiteral("°");
}

QString PhasePlot::yUnit() const {
  return tr("degrees");
}

void PhasePlot::yRange(double &lo, double &hi, double &major, double &minor) const {
  // Each second-order stage turns the phase by up to 180°.
  major = hi - lo > 720 ? 180 : 90;
  minor = major / 2;
  lo = major * std::floor(lo / major);
  hi = std::max(0.0, major * std::ceil(hi / major));
}

// ---------------------------------------------------------------------------

// The delay is in µs, its prefix from the ideal curve.
DelayPlot::DelayPlot(QWidget *parent)
    : PrefixedAxisPlot(tr("Group delay"), {QStringLiteral("s"), 1e-6, false, 4, true}, parent) {
  setObjectName(QStringLiteral("DelayPlot"));
}

// ---------------------------------------------------------------------------

StepPlot::StepPlot(QWidget *parent) : CurvePlot(Axis::LinearTime, tr("Step response"), parent) {
  setObjectName(QStringLiteral("StepPlot"));
}

void StepPlot::setSettling(vimo::Figure builtSettlingUs) {
  settlingUs_ = builtSettlingUs;
  update();
}

QString StepPlot::yText(double y) const {
  return number(y, 3);
}

QString StepPlot::yUnit() const {
  return tr("1 = DC gain");
}

void StepPlot::yRange(double &lo, double &hi, double &major, double &minor) const {
  lo = std::min(0.0, lo);
  hi = std::max(1.1, hi);
  major = 0.2;
  minor = 0.05;
  lo = major * std::floor(lo / major + 1e-9);
  hi = major * std::ceil(hi / major - 1e-9);
}

std::vector<QRectF> StepPlot::drawExtras(QPainter &p, const QRectF &area, const PlotColours &c) {
  const QPen dashed = pen(c.mark, 1, Qt::DashLine);
  const int w = lineWidth(1);
  p.setPen(dashed);
  for (const double level : {1 - vimo::kSettlingBand, 1 + vimo::kSettlingBand}) {
    const double y = snap(yOf(level, area), w);
    p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }
  if (!settlingUs_)
    return {};
  return {drawMark(p, area, *settlingUs_, tr("settled"), c)};
}

// ---------------------------------------------------------------------------

// The densities are in nV/√Hz, the prefix from the total's highest value.
// A density is never negative, and the stages' parts are read against the
// total: the axis starts at zero.
NoisePlot::NoisePlot(QWidget *parent)
    : PrefixedAxisPlot(tr("Output noise density"), {QStringLiteral("V/√Hz"), 1e-9, true, 3, false},
                       parent) {
  setObjectName(QStringLiteral("NoisePlot"));
}

void NoisePlot::setStages(std::vector<std::vector<double>> stageNv, double cornerKHz) {
  stages_ = std::move(stageNv);
  setCorner(cornerKHz);
}

QStringList NoisePlot::readout() const {
  if (cursor() < 0 || !hasCurves())
    return {};
  const auto k = static_cast<std::size_t>(cursor());
  const Curves &c = curves();
  QStringList lines = {xText(c.x[k]), tr("Total %1").arg(yText(c.built[k])),
                       tr("Resistors %1").arg(yText(c.exact[k]))};
  for (std::size_t s = 0; s < stages_.size(); ++s)
    if (k < stages_[s].size())
      lines << tr("Stage %1 %2").arg(s + 1).arg(yText(stages_[s][k]));
  return lines;
}

std::vector<QRectF> NoisePlot::drawExtras(QPainter &p, const QRectF &area, const PlotColours &c) {
  const Curves &curves = this->curves();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(area);
  const Qt::PenStyle styles[] = {Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  for (std::size_t s = 0; s < stages_.size(); ++s) {
    const std::vector<double> &ys = stages_[s];
    QPainterPath path;
    bool open = false;
    std::size_t top = 0;
    for (std::size_t k = 0; k < curves.x.size() && k < ys.size(); ++k) {
      if (!std::isfinite(ys[k])) {
        open = false;
        continue;
      }
      const QPointF at(xOf(curves.x[k], area), yOf(ys[k], area));
      if (open)
        path.lineTo(at);
      else
        path.moveTo(at);
      open = true;
      if (ys[k] > ys[top])
        top = k;
    }
    p.setPen(pen(c.mark, 1, styles[s % 3]));
    p.drawPath(path);
    if (top < ys.size() && std::isfinite(ys[top])) {
      p.setPen(c.text);
      p.drawText(QPointF(xOf(curves.x[top], area) + 3, yOf(ys[top], area) - 3),
                 tr("stage %1").arg(s + 1));
    }
  }
  p.restore();
  return CornerPlot::drawExtras(p, area, c);
}
