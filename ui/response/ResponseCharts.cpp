/*
 * Turns filter curves into the axes, labels and marks of the response plots. The setters store
 * marks and ask for a repaint; the overrides then tell the common curve plot how to scale and
 * write values, and what to paint besides the curves. An override of drawExtras returns the
 * rectangles its marks and inset take up. The delay and noise plots share an axis whose SI prefix
 * is worked out from the current curves at each call, so nothing has to be refreshed when the
 * curves change.
 */
#include "ui/response/ResponseCharts.h"

#include "core/analysis/FilterCurves.h"
#include "core/analysis/StepResponse.h"
#include "core/text/SiFormat.h"
#include "ui/plot/PlotPainter.h"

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
  // Starting from 0 gives an empty curve, or one without a finite value, a defined magnitude: the
  // prefix is then the one for zero.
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

// Zero or less means that no corner is set; drawExtras then marks nothing.
void CornerPlot::setCorner(double cornerKHz) {
  cornerKHz_ = cornerKHz;
  update();
}

std::vector<QRectF> CornerPlot::drawExtras(const PlotPainter &p, const QRectF &area,
                                           const PlotColours &c) {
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

// The factor from a stored value to the number shown. For delays in µs whose prefix comes out as
// milli it is 1e-6 / 1e-3 = 0.001, so 2500 is written as 2.5. yUnit() finds its prefix from the
// same curve and perValue, which keeps number and unit in step; change them together.
double PrefixedAxisPlot::scale() const {
  return unit_.perValue / PrefixOfLargest(sizedBy(), unit_.perValue).factor;
}

// The prefix follows the curve's largest value, not y: on an axis in ms a delay of 5 µs is still
// given in ms, so readings of one plot compare directly.
QString PrefixedAxisPlot::yText(double y) const {
  return number(y * scale(), unit_.digits) + QLatin1Char(' ') + yUnit();
}

QString PrefixedAxisPlot::yUnit() const {
  const vimo::SiPrefix prefix = PrefixOfLargest(sizedBy(), unit_.perValue);
  // The symbol is passed with its length, as UTF-8, so it needs no terminating zero and a µ
  // survives.
  return QString::fromUtf8(prefix.symbol.data(), qsizetype(prefix.symbol.size())) + unit_.symbol;
}

// Works in the displayed unit so that the steps come out round there, then divides by the scale,
// since the curves are still plotted in their stored values. Without belowZero the lower end is 0
// whatever lo is.
plot::LinearAxis PrefixedAxisPlot::yAxis(double lo, double hi) const {
  const double s = scale();
  const double l = unit_.belowZero ? std::min(0.0, lo * s) : 0;
  // The 1e-9 keeps the range from being empty when the curve is zero throughout.
  const plot::LinearAxis a = CurvePlot::yAxis(l, std::max(hi * s, l + 1e-9));
  return {a.lo / s, a.hi / s, a.major / s, a.minor / s};
}

// ---------------------------------------------------------------------------

MagnitudePlot::MagnitudePlot(QWidget *parent) : CornerPlot(tr("Magnitude"), parent) {
  setObjectName(QStringLiteral("MagnitudePlot"));
}

// Needs no update() of its own, as setCorner() asks for the repaint. Without a DC gain neither the
// half-power line nor the inset is drawn.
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

plot::LinearAxis MagnitudePlot::yAxis(double lo, double hi) const {
  // Whole steps of 10, 20 or 40 dB: a filter's slope is 20 dB a decade for
  // each pole.
  const double span = std::max(hi - lo, 1.0);
  // Levels from −95 to 3 dB span 98 dB and so get steps of 20. The minor step below is then 10, as
  // it is for steps of 40, while steps of 10 are halved to 5.
  const double major = span <= 70 ? 10 : span <= 160 ? 20 : 40;
  return plot::SteppedAxis(lo, hi + 1, major, major / (major == 40 ? 4 : 2));
}

// Draws the corner mark itself instead of calling the base class, because its label carries the
// frequency too. The early returns still hand back the rectangle of that mark.
std::vector<QRectF> MagnitudePlot::drawExtras(const PlotPainter &p, const QRectF &area,
                                              const PlotColours &c) {
  std::vector<QRectF> reserved;
  QPainter &painter = p.painter();
  const QFontMetricsF fm(painter.font());
  const QPen dashed = p.pen(c.mark, 1, Qt::DashLine);
  const Curves &k = curves();
  const double corner = cornerKHz();
  if (corner > 0)
    reserved.push_back(drawMark(p, area, corner, tr("F = %1").arg(xText(corner)), c));
  if (dcGainDb_)
    p.horizontal(area, yOf(*dcGainDb_ + kHalfPowerDb, area), dashed);

  // The passband in detail: F/10 to 2·F, from 4 dB under the DC gain to
  // just over the highest peak of the two curves (the band may run off
  // it), in the lower left where the main curves never come: they are
  // still at their passband level there.
  if (!dcGainDb_ || k.x.empty())
    return reserved;
  const double dc = *dcGainDb_;
  const double f0 = corner / 10, f1 = corner * 2;
  // At least 1 dB over the DC gain, so a curve without a peak keeps some room above it; a peak
  // gets 0.5 dB of headroom.
  double top = dc + 1;
  for (const auto *ys : {&k.exact, &k.built})
    for (std::size_t i = 0; i < k.x.size() && i < ys->size(); ++i)
      if (k.x[i] >= f0 && k.x[i] <= f1 && std::isfinite((*ys)[i]))
        top = std::max(top, (*ys)[i] + 0.5);
  // With a DC gain of 0 dB, a peak of 3 dB puts top at 3.5, a range of 7.5 dB in steps of 1; a
  // peak of 8 dB gives 12.5 dB and steps of 2.
  const double major = top - (dc - 4) <= 10 ? 1 : 2;
  const plot::LinearAxis levels = plot::SteppedAxis(dc - 4, top, major, major / 2);
  const std::vector<plot::Tick> yTicks = plot::LinearTicks(levels);

  double labelWidth = 0;
  for (const plot::Tick &tick : yTicks)
    if (tick.major)
      labelWidth = std::max(labelWidth, fm.horizontalAdvance(yText(tick.value)));
  // The labels are measured first because they push the left edge inwards, while the right edge
  // stays at 46 % of the plot's width. With the margins of `outer` below, the whole inset starts 4
  // px from the area's left edge and ends 10 px above its bottom.
  const QRectF frame(area.left() + labelWidth + 14, area.top() + area.height() * 0.3 + fm.height(),
                     area.width() * 0.46 - labelWidth - 14,
                     area.height() * 0.7 - 2 * fm.height() - 16);
  // Also catches the negative sizes that wide labels or a very low plot would give.
  if (frame.width() < 60 || frame.height() < 50)
    return reserved;
  const PlotAxes inset{frame, true, f0, f1, levels.lo, levels.hi};
  const QRectF outer = frame.adjusted(-labelWidth - 10, -fm.height() - 6, 6, fm.height() + 6);
  // Blanks what is already painted there, so it has to come before the inset's own grid, labels
  // and curves.
  painter.fillRect(outer, c.background);
  p.frame(outer, c.majorGrid);
  painter.setPen(c.text);
  // The title at the right, clear of the top value's label.
  const QString title = tr("Passband");
  painter.drawText(
      QPointF(outer.right() - fm.horizontalAdvance(title) - 6, outer.top() + 3 + fm.ascent()),
      title);

  const std::vector<plot::Tick> xTicks = plot::LogTicks(f0, f1);
  DrawGrid(p, inset, xTicks, yTicks, c);
  std::vector<AxisLabel> yLabels, xLabels;
  for (const plot::Tick &tick : yTicks)
    if (tick.major)
      yLabels.push_back({inset.yOf(tick.value), yText(tick.value)});
  for (const plot::Tick &tick : xTicks)
    if (tick.major)
      xLabels.push_back({inset.xOf(tick.value), xText(tick.value)});
  DrawYLabels(p, yLabels, outer.left(), frame.left() - 4, c);
  DrawXLabels(p, xLabels, frame.bottom() + 3 + fm.ascent(), outer.left() + 2, outer.right() - 2, 6,
              c);

  // Snapped once and used for both the line and its text, so that the gap between them stays the
  // same.
  const double yHalf = p.snap(inset.yOf(dc + kHalfPowerDb), p.lineWidth(1));
  p.horizontal(frame, yHalf, dashed);
  p.vertical(frame, inset.xOf(corner), dashed);
  painter.setPen(c.text);
  // At the left, where the curves are still at their passband level.
  painter.drawText(QPointF(frame.left() + 3, yHalf - 3), tr("−3 dB"));
  // The same curves again, placed by the inset's axes instead of the plot's.
  drawCurves(p, frame, c,
             [&inset](double x, double y) { return QPointF(inset.xOf(x), inset.yOf(y)); });
  // After the curves, so that they do not paint over the edge.
  p.frame(frame, c.majorGrid);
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

// The step follows the curves' own span, before the upper end is raised to 0: from −750° to −40°
// is 710°, which still gives steps of 90° with minor ones of 45°.
plot::LinearAxis PhasePlot::yAxis(double lo, double hi) const {
  // Each second-order stage turns the phase by up to 180°; the axis
  // reaches up to 0° at least.
  const double major = hi - lo > 720 ? 180 : 90;
  return plot::SteppedAxis(lo, std::max(0.0, hi), major, major / 2);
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

plot::LinearAxis StepPlot::yAxis(double lo, double hi) const {
  // From 0 (or below) to 1.1 (or above), a value a hair past a step not
  // counted as a step further.
  constexpr double kMajor = 0.2;
  // Both ends move inwards by 2e-10: a peak computed as 1.2000000001 counts as 1.1999999999 and
  // does not open another step.
  constexpr double kHair = 1e-9 * kMajor;
  return plot::SteppedAxis(std::min(0.0, lo) + kHair, std::max(1.1, hi) - kHair, kMajor, 0.05);
}

std::vector<QRectF> StepPlot::drawExtras(const PlotPainter &p, const QRectF &area,
                                         const PlotColours &c) {
  // The values are relative to the DC gain, so the final value is 1 and the band lies around it.
  // Its lines are drawn even when there is no settling time to mark.
  for (const double level : {1 - vimo::kSettlingBand, 1 + vimo::kSettlingBand})
    p.horizontal(area, yOf(level, area), p.pen(c.mark, 1, Qt::DashLine));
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

// Each inner vector is one stage, its values in nV/√Hz at the same indices as the frequencies in
// curves().x. setCorner() asks for the repaint.
void NoisePlot::setStages(std::vector<std::vector<double>> stageNv, double cornerKHz) {
  stages_ = std::move(stageNv);
  setCorner(cornerKHz);
}

// The cursor is an index into the samples and is used on x, built and exact unchecked, so these
// must be equally long. A stage with fewer samples just loses its line there.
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

std::vector<QRectF> NoisePlot::drawExtras(const PlotPainter &p, const QRectF &area,
                                          const PlotColours &c) {
  const Curves &curves = this->curves();
  QPainter &painter = p.painter();
  // The clip and the pens set here must be gone before the corner is marked at the end, hence the
  // matching restore().
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(area);
  const Qt::PenStyle styles[] = {Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  for (std::size_t s = 0; s < stages_.size(); ++s) {
    const std::vector<double> &ys = stages_[s];
    QPainterPath path;
    bool open = false;
    std::size_t top = 0;
    for (std::size_t k = 0; k < curves.x.size() && k < ys.size(); ++k) {
      // A value that is not finite breaks the line; the next finite one starts a new piece instead
      // of being joined across the gap.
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
    // The styles repeat after three stages, the fourth being dotted like the first; the number
    // written beside the line tells them apart.
    painter.setPen(p.pen(c.mark, 1, styles[s % 3]));
    painter.drawPath(path);
    // For a stage without values top is still 0, and the size test keeps ys[0] from being read.
    if (top < ys.size() && std::isfinite(ys[top])) {
      painter.setPen(c.text);
      painter.drawText(QPointF(xOf(curves.x[top], area) + 3, yOf(ys[top], area) - 3),
                       tr("stage %1").arg(s + 1));
    }
  }
  painter.restore();
  // The rectangle returned is the corner mark's; the stage labels are not reported.
  return CornerPlot::drawExtras(p, area, c);
}
