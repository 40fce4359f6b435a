#pragma once

#include "core/analysis/Reason.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vimo {
struct ResponseBand;
}

class AnalysisJobs;
class CurvePlot;
class DesignModel;
class DelayPlot;
class EntryEdit;
class MagnitudePlot;
class NoisePlot;
class PhasePlot;
class StepPlot;
class QAction;
class QLabel;
class QStackedWidget;
class QTextBrowser;

// The filter's response in a window of its own: magnitude, phase, group
// delay and step of the ideal design, the design as built and the band of
// real builds, with the design's figures in a details pane beside them.
//
// It shows the design model's design and follows every change the model
// announces: a recomputation of the main window, a choice of its menu, an
// op-amp value read here, a new separator. Nothing of it is worked out on
// the window's thread: the curves, the band of real builds and the details
// are jobs (AnalysisJobs) that start together as the design changes, the
// band once the curves are in, and each is shown as it arrives, the details
// first from a few thousand builds, marked as an estimate, then from all of
// them. Until they are in, the legends and the details say that they are
// coming, and nothing of the design before is shown. A design that cannot
// be computed shows one plain line saying why, and no curve. The copies
// wait for the final figures.
//
// Its own ways out, from a context menu on the plots and the details and
// from shortcuts anywhere in the window: "Copy Plot" (Ctrl+Shift+P, the
// four plots as one image) and "Copy Response Data" (Ctrl+Shift+D, the
// curves as a table). The main window's shortcuts passed in `shared` work
// here as well.
//
// Its "Op-amp" group takes the op-amp every stage is built with, read as
// the main window's fields are (Enter, or leaving the field); a value read
// goes into the model's choices, and every view follows from there. An
// empty field is the ideal op-amp's value (for the noise: none). The values
// last for the run.
class ResponseWindow : public QWidget {
  Q_OBJECT

public:
  ResponseWindow(DesignModel *model, const QList<QAction *> &shared);
  ~ResponseWindow() override;

  // Whether the curves, the band or the final details of the design shown
  // are still to come.
  bool pending() const;

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  struct Shown;
  struct Sampled;
  // The model's design again: now when the window is shown, otherwise the
  // next time it is.
  void follow(bool separatorOnly);
  // The plots written anew with the separator of now.
  void rewritePlots();
  void showStoredDesign();
  void showCurves(Sampled sampled);
  void showBand(vimo::Result<vimo::ResponseBand> band);
  // The details from a first estimate, then from all the builds.
  void startDetails();
  void showDetails(const std::vector<std::vector<std::string>> &groups, bool final);
  // Shows in the plots' legends and the details that their figures are
  // still to come.
  void showComing();
  // Waits, with a busy cursor, until everything the window shows is final.
  void finishPending();
  void copyPlot();
  void copyData();
  void popupMenu(QWidget *over, const QPoint &globalPos);
  // Shift+F10 and the Menu key: the menu of whichever part has the focus.
  void popupForFocus();
  QList<CurvePlot *> plots() const;
  void updateLegends();
  // Reads one op-amp field; a rejected text is answered here and the
  // field keeps its previous value and text.
  void readOpAmpField(int field);
  void showNoise();

  DesignModel *model_;
  std::unique_ptr<Shown> shown_;
  bool stale_ = true;
  std::unique_ptr<AnalysisJobs> jobs_;
  QStackedWidget *pages_ = nullptr;
  QWidget *plotsPage_ = nullptr;
  QLabel *whyNot_ = nullptr;
  MagnitudePlot *magnitude_ = nullptr;
  PhasePlot *phase_ = nullptr;
  DelayPlot *delay_ = nullptr;
  StepPlot *step_ = nullptr;
  NoisePlot *noise_ = nullptr;
  // GBW, open-loop gain, Ro, voltage noise, current noise.
  std::array<EntryEdit *, 5> opAmpFields_{};
  std::array<QString, 5> opAmpTexts_; // the text of each value last read
  QTextBrowser *details_ = nullptr;
  QAction *copyPlot_ = nullptr;
  QAction *copyData_ = nullptr;
};
