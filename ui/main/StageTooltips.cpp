#include "ui/main/StageTooltips.h"

#include "core/analysis/DesignReport.h"
#include "core/analysis/ResponseCurve.h"
#include "core/text/DesignTips.h"
#include "ui/common/DesignModel.h"
#include "ui/common/RunGuarded.h"
#include "ui/plot/TooltipPlot.h"

#include <QBuffer>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
#include <QWidget>

namespace {

// Large enough to read the knee and the ripple, small enough for a tooltip.
constexpr QSize kPlotSize(280, 176);

QString Html(const vimo::TipLines &lines) {
  QStringList escaped;
  for (const auto &line : lines)
    escaped << QString::fromStdString(line).toHtmlEscaped();
  // One figure a line: a line that wrapped would read as two.
  return QStringLiteral("<p style='white-space:pre'>") + escaped.join(QStringLiteral("<br>")) +
         QStringLiteral("</p>");
}

// The plot as an inline image, drawn for the screen the tooltip goes to.
QString PlotHtml(const vimo::DesignReport &report, const QWidget *control) {
  const QImage plot = DrawResponsePlot(vimo::SampleResponse(report), QToolTip::palette(),
                                       QToolTip::font(), kPlotSize, control->devicePixelRatioF());
  if (plot.isNull())
    return {};
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  plot.save(&buffer, "PNG");
  return QStringLiteral("<img src='data:image/png;base64,%1' width='%2' height='%3'>")
      .arg(QString::fromLatin1(png.toBase64()))
      .arg(kPlotSize.width())
      .arg(kPlotSize.height());
}

} // namespace

StageTooltips::StageTooltips(QWidget *window, const DesignModel *model)
    : QObject(window), window_(window), model_(model) {
  window_->installEventFilter(this);
}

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
  const DesignSnapshot &now = model_->now();
  const vimo::DesignReport report = ReportOf(now);
  QString html;
  if (role >= 0) {
    html = Html(vimo::StageTips(report, role, now.separator));
  } else {
    html = Html(vimo::FilterTips(report, now.separator));
    if (role == kPlot)
      html = PlotHtml(report, control) + html;
  }
  const QRect area(control->mapTo(window_, QPoint(0, 0)), control->size());
  QToolTip::showText(event->globalPos(), html, window_, area);
}
