#include "ui/response/ResponseWindow.h"

#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/Noise.h"
#include "core/analysis/ResponseBand.h"
#include "core/circuit/PreferredSeries.h"
#include "core/number/FloatError.h"
#include "core/number/NumberFormat.h"
#include "core/number/NumberInput.h"
#include "core/text/DesignDetails.h"
#include "core/text/DesignTips.h"
#include "core/text/ResponseTable.h"
#include "core/text/SiFormat.h"
#include "ui/common/AnalysisJobs.h"
#include "ui/common/DesignModel.h"
#include "ui/common/EntryEdit.h"
#include "ui/common/RunGuarded.h"
#include "ui/common/StopBoxes.h"
#include "ui/response/ResponseCharts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

// What the plots and the details were drawn from: the report of the model's
// design when it was last shown, and what has come in of the curves and the
// band sampled from it. Any change of the model draws them anew, so they
// never outlive its design.
struct ResponseWindow::Shown {
  std::shared_ptr<const vimo::DesignReport> report;
  std::shared_ptr<const vimo::Result<vimo::FilterCurves>> curves; // null until they are in
  std::optional<vimo::Result<vimo::ResponseBand>> band;
  bool detailsFinal = false;
};

// What the curves' job works out.
struct ResponseWindow::Sampled {
  vimo::Result<vimo::FilterCurves> curves;
};

namespace {

QString Text(const std::string &s) {
  return QString::fromStdString(s);
}

QString Text(std::string_view s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A share of builds (0 … 1) in %, to a tenth of a percent as the tooltips
// write it; a share that is not zero never reads as zero.
QString Share(double share, const std::string &separator) {
  if (share > 0 && std::round(share * 1000) == 0)
    return QCoreApplication::translate("ResponseWindow", "under %1")
        .arg(Text(vimo::TolerancePercent(0.001, separator)));
  return Text(vimo::TolerancePercent(share, separator));
}

// The details as plain text, one block a line with a hanging indent, so
// that a line the pane is too narrow for still reads as one; an empty line
// between the groups, in the pane and in what is copied from it.
void ShowDetails(QTextBrowser *pane, const std::vector<vimo::TipLines> &groups) {
  QTextDocument *doc = pane->document();
  doc->clear();
  QTextCursor at(doc);
  QTextBlockFormat line;
  line.setLeftMargin(16);
  line.setTextIndent(-16);
  at.setBlockFormat(line);
  bool first = true;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0)
      at.insertBlock(line);
    for (const std::string &text : groups[g]) {
      if (!first)
        at.insertBlock(line);
      at.insertText(Text(text));
      first = false;
    }
  }
}

// The details pane. A double-click on a number takes the whole number,
// its separator and the digits on both sides of it, where a text's words
// would stop at the separator.
class DetailsPane : public QTextBrowser {
public:
  void setSeparator(const QString &separator) { separator_ = separator; }

protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override {
    QTextBrowser::mouseDoubleClickEvent(event);
    QTextCursor selected = textCursor();
    const QString text = selected.block().text();
    const int offset = selected.block().position();
    int from = selected.selectionStart() - offset, to = selected.selectionEnd() - offset;
    const auto digit = [&text](int i) { return i >= 0 && i < text.size() && text[i].isDigit(); };
    if (from >= to || !digit(from) || !digit(to - 1))
      return;
    const auto separatorAt = [&](int i) {
      return !separator_.isEmpty() && text.mid(i, separator_.size()) == separator_;
    };
    for (;;) {
      if (digit(from - 1))
        --from;
      else if (from >= separator_.size() && separatorAt(from - int(separator_.size())) &&
               digit(from - int(separator_.size()) - 1))
        from -= int(separator_.size());
      else
        break;
    }
    for (;;) {
      if (digit(to))
        ++to;
      else if (separatorAt(to) && digit(to + int(separator_.size())))
        to += int(separator_.size());
      else
        break;
    }
    selected.setPosition(offset + from);
    selected.setPosition(offset + to, QTextCursor::KeepAnchor);
    setTextCursor(selected);
  }

private:
  QString separator_ = QStringLiteral(".");
};

// The op-amp's fields: what each is called, what it takes, and whether a
// value of zero is one (a noise or an output resistance of zero is none,
// as an empty field is; a gain-bandwidth or gain of zero is no op-amp).
struct OpAmpField {
  const char *object;
  const char *label;
  const char *takes;
  bool zeroTaken;
};
const OpAmpField kOpAmpFields[] = {
    {"GbwEdit", QT_TRANSLATE_NOOP("ResponseWindow", "GBW (MHz)"),
     QT_TRANSLATE_NOOP("ResponseWindow",
                       "%1 takes a positive number, such as 10 or 2{sep}5, or nothing for an "
                       "ideal op-amp."),
     false},
    {"AolEdit", QT_TRANSLATE_NOOP("ResponseWindow", "Open-loop gain (dB)"),
     QT_TRANSLATE_NOOP("ResponseWindow",
                       "%1 takes a number of dB greater than 0 and below 6000, such as 100, or "
                       "nothing for an ideal op-amp."),
     false},
    {"RoEdit", QT_TRANSLATE_NOOP("ResponseWindow", "Output resistance (Ω)"),
     QT_TRANSLATE_NOOP("ResponseWindow",
                       "%1 takes a number of ohms of zero or more, such as 50, or nothing for "
                       "none."),
     true},
    {"EnEdit", QT_TRANSLATE_NOOP("ResponseWindow", "Voltage noise (nV/√Hz)"),
     QT_TRANSLATE_NOOP("ResponseWindow",
                       "%1 takes a number of zero or more, such as 10 or 4{sep}5, or nothing for "
                       "a noiseless op-amp."),
     true},
    {"InEdit", QT_TRANSLATE_NOOP("ResponseWindow", "Current noise (pA/√Hz)"),
     QT_TRANSLATE_NOOP("ResponseWindow",
                       "%1 takes a number of zero or more, such as 1 or 0{sep}5, or nothing for "
                       "a noiseless op-amp."),
     true},
};

std::optional<double> &OpAmpValue(vimo::OpAmp &op, int field) {
  switch (field) {
  case 0:
    return op.gbwMHz;
  case 1:
    return op.openLoopDb;
  case 2:
    return op.outputOhm;
  case 3:
    return op.voltageNoiseNv;
  default:
    return op.currentNoisePa;
  }
}

CurvePlot::Curves CurvesOf(const std::vector<double> &x, const std::vector<double> &exact,
                           const std::vector<double> &built) {
  return {x, exact, built};
}

} // namespace

ResponseWindow::ResponseWindow(DesignModel *model, const QList<QAction *> &shared)
    : QWidget(nullptr, Qt::Window), model_(model) {
  setObjectName(QStringLiteral("ResponseWindow"));
  setWindowTitle(ApplicationTitle(QCoreApplication::applicationFilePath()) + tr(" – Response"));
  // The main window's closing ends the program even while this one is open.
  setAttribute(Qt::WA_QuitOnClose, false);

  magnitude_ = new MagnitudePlot;
  phase_ = new PhasePlot;
  delay_ = new DelayPlot;
  step_ = new StepPlot;
  noise_ = new NoisePlot;
  plotsPage_ = new QWidget;
  plotsPage_->setObjectName(QStringLiteral("ResponsePlots"));
  auto *grid = new QGridLayout(plotsPage_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(4);
  grid->addWidget(magnitude_, 0, 0);
  grid->addWidget(phase_, 0, 1);
  grid->addWidget(delay_, 1, 0);
  grid->addWidget(step_, 1, 1);
  grid->addWidget(noise_, 2, 0, 1, 2);

  whyNot_ = new QLabel;
  whyNot_->setObjectName(QStringLiteral("ResponseWhyNot"));
  whyNot_->setAlignment(Qt::AlignCenter);
  whyNot_->setWordWrap(true);
  whyNot_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  whyNot_->setTextFormat(Qt::PlainText);

  pages_ = new QStackedWidget;
  pages_->addWidget(plotsPage_);
  pages_->addWidget(whyNot_);

  details_ = new DetailsPane;
  details_->setObjectName(QStringLiteral("DesignDetails"));
  details_->setAccessibleName(tr("Design details"));
  details_->setOpenLinks(false);
  details_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  details_->setTabChangesFocus(true);
  details_->setFocusPolicy(Qt::StrongFocus);

  auto *group = new QGroupBox(tr("Op-amp"));
  group->setObjectName(QStringLiteral("OpAmpGroup"));
  auto *form = new QFormLayout(group);
  for (int f = 0; f < 5; ++f) {
    auto *edit = new EntryEdit;
    edit->setObjectName(QString::fromLatin1(kOpAmpFields[f].object));
    const QString label = tr(kOpAmpFields[f].label);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(f < 3 ? tr("ideal") : tr("none"));
    form->addRow(label, edit);
    opAmpFields_[static_cast<std::size_t>(f)] = edit;
    connect(edit, &EntryEdit::enterPressed, this,
            [this, f] { RunGuarded(this, [this, f] { readOpAmpField(f); }); });
    connect(edit, &EntryEdit::left, this,
            [this, f] { RunGuarded(this, [this, f] { readOpAmpField(f); }); });
  }
  grid->setRowStretch(0, 1);
  grid->setRowStretch(1, 1);
  grid->setRowStretch(2, 1);
  // The op-amp's fields beside the details, over them: the plots keep
  // their two columns, and the noise takes the whole row under them.
  auto *side = new QWidget;
  auto *sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  sideLayout->addWidget(group);

  auto *splitter = new QSplitter(Qt::Horizontal);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(pages_);
  sideLayout->addWidget(details_, 1);
  splitter->addWidget(side);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(splitter);

  // Reading order: the plots row by row, then the details.
  setTabOrder(magnitude_, phase_);
  setTabOrder(phase_, delay_);
  setTabOrder(delay_, step_);
  setTabOrder(step_, noise_);
  setTabOrder(noise_, opAmpFields_[0]);
  for (std::size_t f = 1; f < opAmpFields_.size(); ++f)
    setTabOrder(opAmpFields_[f - 1], opAmpFields_[f]);
  setTabOrder(opAmpFields_.back(), details_);

  // At the default size of a 1280 × 1024 screen every plot keeps room for
  // its axes, legend and the passband inset.
  const QRect screen =
      this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
  resize(std::min(1240, screen.width() - 40), std::min(960, screen.height() - 60));
  splitter->setSizes({width() - 340, 320});

  copyPlot_ = new QAction(tr("Copy Plot"), this);
  copyPlot_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
  copyData_ = new QAction(tr("Copy Response Data"), this);
  copyData_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  for (QAction *action : {copyPlot_, copyData_}) {
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
  }
  connect(copyPlot_, &QAction::triggered, this,
          [this] { RunGuarded(this, [this] { copyPlot(); }); });
  connect(copyData_, &QAction::triggered, this,
          [this] { RunGuarded(this, [this] { copyData(); }); });
  // The main window's own (its copies, Response, Quit) reach it from here too.
  addActions(shared);

  for (QWidget *part :
       std::initializer_list<QWidget *>{magnitude_, phase_, delay_, step_, noise_, details_}) {
    part->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area's menu position is in its viewport.
    QWidget *from = part == details_ ? details_->viewport() : part;
    connect(part, &QWidget::customContextMenuRequested, this,
            [this, part, from](const QPoint &pos) {
              RunGuarded(this, [this, part, at = from->mapToGlobal(pos)] { popupMenu(part, at); });
            });
  }
  auto *shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  connect(shiftF10, &QShortcut::activated, this,
          [this] { RunGuarded(this, [this] { popupForFocus(); }); });

  // What it shows is worked out when it is shown.
  jobs_ = std::make_unique<AnalysisJobs>();
  shown_ = std::make_unique<Shown>();
  connect(model_, &DesignModel::changed, this, [this](DesignModel::Part part) {
    RunGuarded(this, [this, part] { follow(part == DesignModel::Part::Separator); });
  });
}

ResponseWindow::~ResponseWindow() {
  // Its jobs stop and are waited for before any widget of it goes.
  jobs_.reset();
}

bool ResponseWindow::pending() const {
  return jobs_->busy();
}

QList<CurvePlot *> ResponseWindow::plots() const {
  return {magnitude_, phase_, delay_, step_, noise_};
}

void ResponseWindow::follow(bool separatorOnly) {
  // A closed window works out nothing: its Monte Carlo would only slow the
  // main window down.
  stale_ = true;
  jobs_->supersede();
  if (!isVisible())
    return;
  // The same figures written with another separator: the plots at once,
  // the details (texts of the core) anew.
  if (separatorOnly && shown_->curves && shown_->band) {
    stale_ = false;
    rewritePlots();
    startDetails();
    return;
  }
  showStoredDesign();
}

void ResponseWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (stale_)
    RunGuarded(this, [this] { showStoredDesign(); });
}

void ResponseWindow::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  // What was still coming is dropped, and worked out anew once it is shown.
  if (jobs_->busy()) {
    jobs_->supersede();
    stale_ = true;
  }
}

void ResponseWindow::showStoredDesign() {
  stale_ = false;
  jobs_->supersede();
  const DesignSnapshot now = model_->now();
  auto next = std::make_unique<Shown>();
  next->report = std::make_shared<const vimo::DesignReport>(ReportOf(now));
  shown_ = std::move(next);
  showComing();

  const std::shared_ptr<const vimo::DesignReport> report = shown_->report;
  jobs_->run(
      [report](const vimo::ChunkRunner &) { return Sampled{vimo::SampleFilterCurves(*report)}; },
      [this](Sampled s) { RunGuarded(this, [this, &s] { showCurves(std::move(s)); }); });
  startDetails();
}

void ResponseWindow::startDetails() {
  shown_->detailsFinal = false;
  const DesignSnapshot &now = model_->now();
  // The details from a first few thousand builds, then from all of them.
  for (const bool final : {false, true})
    jobs_->run(
        [report = shown_->report, typed = now.state, separator = now.separator,
         final](const vimo::ChunkRunner &chunks) {
          const vimo::YieldRun run{.builds =
                                       final ? vimo::kYieldBuilds : vimo::kFirstEstimateBuilds,
                                   .runner = &chunks,
                                   .estimate = !final};
          return vimo::DesignDetails(*report, typed, separator, run);
        },
        [this, final](std::vector<vimo::TipLines> groups) {
          RunGuarded(this, [this, &groups, final] { showDetails(groups, final); });
        });
}

void ResponseWindow::showComing() {
  for (CurvePlot *plot : {static_cast<CurvePlot *>(magnitude_), static_cast<CurvePlot *>(phase_),
                          static_cast<CurvePlot *>(delay_), static_cast<CurvePlot *>(step_)})
    plot->setBand(std::nullopt);
  updateLegends();
  details_->setPlainText(tr("Working out the figures…"));
}

void ResponseWindow::showCurves(Sampled sampled) {
  shown_->curves =
      std::make_shared<const vimo::Result<vimo::FilterCurves>>(std::move(sampled.curves));
  rewritePlots();
  if (!*shown_->curves)
    return;
  jobs_->run(
      [report = shown_->report, curves = shown_->curves](const vimo::ChunkRunner &chunks) {
        return vimo::SampleResponseBand(*report, *curves, vimo::kBandBuilds, vimo::kYieldSeed,
                                        chunks);
      },
      [this](vimo::Result<vimo::ResponseBand> band) {
        RunGuarded(this, [this, &band] { showBand(std::move(band)); });
      });
}

void ResponseWindow::rewritePlots() {
  const std::string &sep = model_->separator();
  if (!*shown_->curves) {
    for (CurvePlot *plot : plots())
      plot->clear();
    whyNot_->setText(Text(vimo::ReasonText(shown_->curves->reason())));
    pages_->setCurrentWidget(whyNot_);
    return;
  }
  const vimo::FilterCurves &c = **shown_->curves;
  magnitude_->setCurves(CurvesOf(c.fKHz, c.exact.magnitudeDb, c.built.magnitudeDb), sep);
  magnitude_->setMarks(shown_->report->ideal.dcGainDb, c.freqKHz);
  phase_->setCurves(CurvesOf(c.fKHz, c.exact.phaseDeg, c.built.phaseDeg), sep);
  phase_->setCorner(c.freqKHz);
  delay_->setCurves(CurvesOf(c.fKHz, c.exact.delayUs, c.built.delayUs), sep);
  delay_->setCorner(c.freqKHz);
  step_->setCurves(CurvesOf(c.tUs, c.exact.step, c.built.step), sep);
  step_->setSettling(c.built.settlingUs);
  showNoise();
  if (shown_->band)
    showBand(*shown_->band);
  else
    updateLegends();
  pages_->setCurrentWidget(plotsPage_);
}

void ResponseWindow::showBand(vimo::Result<vimo::ResponseBand> band) {
  shown_->band = std::move(band);
  const vimo::ResponseBand *b = shown_->band->valueOrNull();
  const auto edges =
      [b](const vimo::CurveBand vimo::ResponseBand::*of) -> std::optional<CurvePlot::Band> {
    if (!b)
      return std::nullopt;
    return CurvePlot::Band{(b->*of).low, (b->*of).high};
  };
  magnitude_->setBand(edges(&vimo::ResponseBand::magnitudeDb));
  phase_->setBand(edges(&vimo::ResponseBand::phaseDeg));
  delay_->setBand(edges(&vimo::ResponseBand::delayUs));
  step_->setBand(edges(&vimo::ResponseBand::step));
  updateLegends();
}

void ResponseWindow::showDetails(const std::vector<vimo::TipLines> &groups, bool final) {
  // The estimate never follows the final figures.
  if (shown_->detailsFinal)
    return;
  shown_->detailsFinal = final;
  static_cast<DetailsPane *>(details_)->setSeparator(Text(model_->separator()));
  ShowDetails(details_, groups);
}

void ResponseWindow::finishPending() {
  if (!jobs_->busy())
    return;
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  jobs_->finish();
  QApplication::restoreOverrideCursor();
}

void ResponseWindow::updateLegends() {
  const Shown &s = *shown_;
  const std::string &sep = model_->separator();
  const vimo::DesignChoices &choices = model_->choices();
  CurvePlot::Legend legend;
  legend.ideal = tr("Ideal (exact parts)");
  legend.built = tr("Built (%1)").arg(Text(vimo::SeriesName(choices.series)));
  if (s.band) {
    if (const vimo::ResponseBand *b = s.band->valueOrNull()) {
      legend.band << tr("Real builds, 5–95 %, at ±%1 R, ±%2 C")
                         .arg(Text(vimo::TolerancePercent(choices.resistorTolerance, sep)),
                              Text(vimo::TolerancePercent(choices.capacitorTolerance, sep)));
      legend.band << (b->oscillating > 0
                          ? tr("%1 of builds oscillate, left out").arg(Share(b->oscillating, sep))
                          : tr("no build oscillates"));
    } else {
      legend.band << Text(vimo::ReasonText(s.band->reason()));
    }
  } else {
    legend.band << tr("Real builds: simulating…");
  }
  magnitude_->setLegend(legend);
  phase_->setLegend(legend);
  delay_->setLegend(legend);

  // Until the curves are in, the plots still hold the design before: its
  // step's figures are not this design's.
  if (!s.curves) {
    step_->setLegend(legend);
    return;
  }
  // Curves that could not be computed have no step's figures.
  static const vimo::FilterCurves kNoCurves;
  const vimo::FilterCurves &c = *s.curves ? **s.curves : kNoCurves;
  const vimo::ResponseSamples &exact = c.exact, &built = c.built;
  const auto percent = [&sep](const vimo::Figure &f) {
    return f ? Text(vimo::FormatSignificant(*f, 3, sep)) + tr(" %") : tr("none");
  };
  const auto time = [&sep](const vimo::Figure &f) {
    return f ? Text(vimo::FormatSi(*f * 1e-6, "s", 3, sep)) : tr("none");
  };
  legend.notes << tr("Overshoot: ideal %1, built %2")
                      .arg(percent(exact.overshootPercent), percent(built.overshootPercent));
  legend.notes << tr("Settles within ±1 %: ideal %1, built %2")
                      .arg(time(exact.settlingUs), time(built.settlingUs));
  step_->setLegend(legend);
}

void ResponseWindow::copyPlot() {
  // The band belongs to the picture: wait for it.
  finishPending();
  if (!shown_->curves || !*shown_->curves) {
    QApplication::beep();
    return;
  }
  const CurvePlot::PictureScope picture;
  const QImage image = plotsPage_->grab().toImage();
  QGuiApplication::clipboard()->setImage(image);
}

void ResponseWindow::copyData() {
  finishPending();
  const Shown &s = *shown_;
  static const vimo::Result<vimo::FilterCurves> kNotYet =
      vimo::Reason{vimo::Reason::Kind::ResponseNotComputed};
  QGuiApplication::clipboard()->setText(
      Text(vimo::ResponseTable(s.curves ? *s.curves : kNotYet,
                               s.band ? s.band->valueOrNull() : nullptr, model_->separator())));
}

void ResponseWindow::popupMenu(QWidget *over, const QPoint &globalPos) {
  // The details keep their own Copy and Select All.
  QMenu *menu =
      over == details_
          ? details_->createStandardContextMenu(details_->viewport()->mapFromGlobal(globalPos))
          : new QMenu(this);
  menu->setObjectName(QStringLiteral("ResponseMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (!menu->actions().isEmpty())
    menu->addSeparator();
  menu->addAction(copyPlot_);
  menu->addAction(copyData_);
  menu->popup(globalPos);
}

void ResponseWindow::popupForFocus() {
  QWidget *focus = focusWidget();
  for (QWidget *part :
       std::initializer_list<QWidget *>{magnitude_, phase_, delay_, step_, noise_, details_})
    if (focus == part) {
      popupMenu(part, part->mapToGlobal(part->rect().center()));
      return;
    }
  popupMenu(this, mapToGlobal(rect().center()));
}

void ResponseWindow::showNoise() {
  const vimo::FilterCurves &c = **shown_->curves;
  if (c.noiseNv.empty()) {
    noise_->clear();
    noise_->setStages({}, 0);
    return;
  }
  noise_->setCurves(CurvesOf(c.fKHz, c.resistorsNoiseNv, c.noiseNv), model_->separator());
  noise_->setStages(c.stageNoiseNv, c.freqKHz);
  CurvePlot::Legend legend;
  legend.ideal = tr("Resistors alone");
  legend.built = tr("Total, at 25 °C");
  legend.notes << tr("Each stage's part dotted");
  noise_->setLegend(legend);
}

void ResponseWindow::readOpAmpField(int field) {
  const auto i = static_cast<std::size_t>(field);
  EntryEdit *edit = opAmpFields_[i];
  const QString text = edit->text();
  const OpAmpField &what = kOpAmpFields[i];
  std::optional<double> read;
  bool readable = true;
  if (!text.trimmed().isEmpty()) {
    try {
      read = vimo::ReadEntryText(text.toStdString(), model_->separator());
    } catch (const vimo::FloatError &) {
      read.reset(); // beyond the double range is no value for an op-amp either
    }
    if (read && *read == 0)
      read = 0.0; // "-0" is the zero it reads as, not a negative one to write back

    vimo::OpAmp trial = model_->choices().opAmp;
    OpAmpValue(trial, field) = read;
    readable = read && std::isfinite(*read) && (*read > 0 || (what.zeroTaken && *read == 0)) &&
               vimo::OpAmpUsable(trial) && vimo::OpAmpNoiseUsable(trial);
  }
  if (!readable) {
    const QString separator = Text(model_->separator());
    QMessageBox box(QMessageBox::Warning, tr("Op-amp"),
                    tr(what.takes).arg(tr(what.label)).replace(QStringLiteral("{sep}"), separator),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("OpAmpRejection"));
    box.exec();
    edit->setText(opAmpTexts_[i]);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    return;
  }
  opAmpTexts_[i] = text.trimmed().isEmpty() ? QString() : text;
  if (text.trimmed().isEmpty())
    edit->clear();
  vimo::DesignChoices next = model_->choices();
  OpAmpValue(next.opAmp, field) = read;
  model_->choose(next);
}
