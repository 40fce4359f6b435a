/*
 * Answers the window's tooltip events with figures for the design as it stands at that moment.
 * eventFilter looks up the role of the control under the pointer; show makes a report and either
 * presents its lines at once or starts two jobs, an estimate and a final run, which both end in
 * present. asked_ holds the state of the tooltip asked for last; show and designChanged supersede
 * the running jobs before they reset it, so that a late result does not land in the next tooltip.
 */
#include "ui/main/StageTooltips.h"

#include "core/analysis/DesignReport.h"
#include "core/analysis/ResponseCurve.h"
#include "core/text/DesignTips.h"
#include "ui/common/AnalysisJobs.h"
#include "ui/common/DesignModel.h"
#include "ui/common/RunGuarded.h"
#include "ui/plot/TooltipPlot.h"

#include <QBuffer>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
#include <QWidget>

#include <memory>
#include <optional>

namespace {

// Large enough to read the knee and the ripple, small enough for a tooltip.
constexpr QSize kPlotSize(280, 176);

// Escaped because the lines become rich text, where a less-than sign in a figure would start a
// tag.
QString Html(const vimo::TipLines &lines) {
  QStringList escaped;
  for (const auto &line : lines)
    escaped << QString::fromStdString(line).toHtmlEscaped();
  // One figure a line: a line that wrapped would read as two.
  return QStringLiteral("<p style='white-space:pre'>") + escaped.join(QStringLiteral("<br>")) +
         QStringLiteral("</p>");
}

// The plot as an inline image, drawn for the screen the tooltip goes to.
QString PlotHtml(const vimo::ResponseCurve &curve, qreal scale) {
  const QImage plot =
      DrawResponsePlot(curve, QToolTip::palette(), QToolTip::font(), kPlotSize, scale);
  if (plot.isNull())
    return {};
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  plot.save(&buffer, "PNG");
  // Laid out at kPlotSize whatever the image's pixel count, so more pixels make the picture finer,
  // not larger.
  return QStringLiteral("<img src='data:image/png;base64,%1' width='%2' height='%3'>")
      .arg(QString::fromLatin1(png.toBase64()))
      .arg(kPlotSize.width())
      .arg(kPlotSize.height());
}

} // namespace

// What a tooltip's job works out: its lines, and the picture's curve.
struct TipFigures {
  vimo::TipLines lines;
  std::optional<vimo::ResponseCurve> curve;
};

StageTooltips::StageTooltips(QWidget *window, const DesignModel *model)
    : QObject(window), window_(window), model_(model), jobs_(std::make_unique<AnalysisJobs>()) {
  window_->installEventFilter(this);
  connect(model_, &DesignModel::changed, this,
          [this] { RunGuarded(window_, [this] { designChanged(); }); });
}

// Defined here because deleting jobs_ needs the complete AnalysisJobs, which the header only
// declares.
StageTooltips::~StageTooltips() = default;

bool StageTooltips::pending() const {
  return jobs_->busy();
}

// The stage must not be negative: -1 and -2 stand for the filter and the picture. Adding a control
// again replaces its role.
void StageTooltips::addStageControl(QWidget *control, int stage) {
  roles_.insert(control, stage);
}

void StageTooltips::addFilterControl(QWidget *control) {
  roles_.insert(control, kFilter);
}

void StageTooltips::addPlotControl(QWidget *control) {
  roles_.insert(control, kPlot);
}

bool StageTooltips::eventFilter(QObject *watched, QEvent *event) {
  if (watched != window_ || event->type() != QEvent::ToolTip)
    return QObject::eventFilter(watched, event);
  const auto *help = static_cast<QHelpEvent *>(event);
  // childAt finds disabled controls too.
  QWidget *control = window_->childAt(help->pos());
  const auto role = roles_.constFind(control);
  if (role == roles_.constEnd())
    return false;
  RunGuarded(window_, [this, control, r = *role, help] { show(control, r, help); });
  return true;
}

void StageTooltips::show(QWidget *control, int role, const QHelpEvent *event) {
  jobs_->supersede();
  const DesignSnapshot &now = model_->now();
  // Shared by both jobs, which may still read it after show has returned.
  const auto report = std::make_shared<const vimo::DesignReport>(ReportOf(now));
  asked_ = {};
  asked_.globalPos = event->globalPos();
  asked_.area = QRect(control->mapTo(window_, QPoint(0, 0)), control->size());
  if (role >= 0 && !vimo::StageTipsNeedYield(*report, role)) {
    present(Html(vimo::StageTipLines(*report, role, nullptr, now.separator)), true);
    return;
  }
  const qreal scale = control->devicePixelRatioF();
  // The work captures the report and the separator by value and not `this`, so it touches no
  // widget or member; what needs them is left to the second lambda.
  for (const bool final : {false, true})
    jobs_->run(
        [report, role, separator = now.separator, final](const vimo::ChunkRunner &chunks) {
          const vimo::YieldRun run{.builds =
                                       final ? vimo::kYieldBuilds : vimo::kFirstEstimateBuilds,
                                   .runner = &chunks,
                                   .estimate = !final};
          TipFigures tip;
          tip.lines = role >= 0 ? vimo::StageTips(*report, role, separator, run)
                                : vimo::FilterTips(*report, separator, run);
          if (role == kPlot)
            tip.curve = vimo::SampleResponse(*report);
          return tip;
        },
        [this, final, scale](TipFigures tip) {
          // The picture is made from the curve that arrives first and then reused, so the final
          // figures change the text alone.
          RunGuarded(window_, [this, final, scale, &tip] {
            if (tip.curve && asked_.plotHtml.isEmpty())
              asked_.plotHtml = PlotHtml(*tip.curve, scale);
            present(asked_.plotHtml + Html(tip.lines), final);
          });
        });
}

void StageTooltips::present(const QString &html, bool final) {
  // The estimate never follows the final figures; a tooltip closed since
  // it came up stays closed.
  if (asked_.final)
    return;
  // QToolTip is shared by the whole program: an open tooltip counts as this one only while its
  // text is the html last put there.
  if (asked_.shown && !(QToolTip::isVisible() && QToolTip::text() == asked_.shownHtml))
    return;
  asked_.shown = true;
  asked_.final = final;
  asked_.shownHtml = html;
  QToolTip::showText(asked_.globalPos, html, window_, asked_.area);
}

void StageTooltips::designChanged() {
  jobs_->supersede();
  // An estimate of the design before would never be made final.
  if (asked_.shown && !asked_.final && QToolTip::isVisible() &&
      QToolTip::text() == asked_.shownHtml)
    QToolTip::hideText();
  // Reset last, as the check above still reads it. A tooltip with final figures is left up.
  asked_ = {};
}
