#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class AnalysisJobs;
class DesignModel;
class QHelpEvent;
class QWidget;

// The tooltips that show the buildable design: a stage's figures on its
// capacitor field and its three result fields, the whole filter's on the
// frequency field, and the filter's with a plot of its response on the
// picture.
//
// Nothing is computed until a tooltip is asked for: the report is made from
// the design model when the tooltip event arrives, so it is never stale.
// Lines that need no Monte Carlo are shown at once. Those with the shares
// of builds are worked out off the window's thread (AnalysisJobs): the
// tooltip comes up with a first estimate from a few thousand builds, its
// shares marked as estimating, and, while it is still open, puts in the
// final figures when they arrive. A change of the design drops what was
// still coming, and an estimate of the design before is taken down.
//
// The events are taken where they end up, on the window: a control without
// a tooltip of its own passes the event on to its parent, and a disabled
// result field does too, where Qt would show nothing.
class StageTooltips : public QObject {
  Q_OBJECT

public:
  StageTooltips(QWidget *window, const DesignModel *model);
  ~StageTooltips() override;

  void addStageControl(QWidget *control, int stage);
  void addFilterControl(QWidget *control);
  void addPlotControl(QWidget *control);

  // Whether the final figures of the tooltip asked for last are still to come.
  bool pending() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // -1 for the filter, -2 for the picture, otherwise the stage.
  enum : int { kFilter = -1, kPlot = -2 };
  void show(QWidget *control, int role, const QHelpEvent *event);
  // Shows the tooltip asked for last, or puts newer figures into it while
  // it is still open.
  void present(const QString &html, bool final);
  void designChanged();

  QWidget *window_;
  const DesignModel *model_;
  QHash<const QWidget *, int> roles_;
  std::unique_ptr<AnalysisJobs> jobs_;
  // The tooltip asked for last: where it goes and what it shows.
  struct Asked {
    QPoint globalPos;
    QRect area;
    QString plotHtml;
    QString shownHtml;
    bool shown = false;
    bool final = false;
  } asked_;
};
