#pragma once

#include <QHash>
#include <QObject>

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
// The events are taken where they end up, on the window: a control without
// a tooltip of its own passes the event on to its parent, and a disabled
// result field does too, where Qt would show nothing.
class StageTooltips : public QObject {
  Q_OBJECT

public:
  StageTooltips(QWidget *window, const DesignModel *model);

  void addStageControl(QWidget *control, int stage);
  void addFilterControl(QWidget *control);
  void addPlotControl(QWidget *control);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // -1 for the filter, -2 for the picture, otherwise the stage.
  enum : int { kFilter = -1, kPlot = -2 };
  void show(QWidget *control, int role, const QHelpEvent *event);

  QWidget *window_;
  const DesignModel *model_;
  QHash<const QWidget *, int> roles_;
};
