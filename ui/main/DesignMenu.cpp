#include "ui/main/DesignMenu.h"

#include "core/analysis/DesignReport.h"
#include "core/analysis/ToleranceCorners.h"
#include "core/circuit/PreferredSeries.h"
#include "core/text/DesignTable.h"
#include "core/text/DesignTips.h"
#include "core/text/PartsList.h"
#include "core/text/SpiceDeck.h"
#include "ui/common/DesignModel.h"
#include "ui/common/RunGuarded.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

std::string DeckTitle(const DesignSnapshot &now) {
  return "VIMO " + now.filterName + " low-pass filter";
}

} // namespace

DesignMenu::DesignMenu(QWidget *window, DesignModel *model)
    : QObject(window), window_(window), model_(model) {
  // The shortcuts work from every control of the window, so their actions
  // sit on the window itself, before any menu exists.
  copyDesign_ = new QAction(tr("Copy Design"), this);
  copyDesign_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  copyDeck_ = new QAction(tr("Copy SPICE Netlist"), this);
  copyDeck_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
  copyParts_ = new QAction(tr("Copy Parts List"), this);
  copyParts_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
  response_ = new QAction(tr("Response"), this);
  response_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  quit_ = new QAction(tr("Quit"), this);
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  for (QAction *action : {copyDesign_, copyDeck_, copyParts_, response_, quit_}) {
    action->setShortcutContext(Qt::WindowShortcut);
    window_->addAction(action);
  }
  connect(copyDesign_, &QAction::triggered, this,
          [this] { RunGuarded(window_, [this] { copyDesign(); }); });
  connect(copyDeck_, &QAction::triggered, this,
          [this] { RunGuarded(window_, [this] { copySpiceDeck(); }); });
  connect(copyParts_, &QAction::triggered, this,
          [this] { RunGuarded(window_, [this] { copyPartsList(); }); });
  connect(response_, &QAction::triggered, this, &DesignMenu::responseRequested);
  // As the title bar's close button: the window goes, nothing is read.
  connect(quit_, &QAction::triggered, window_, &QWidget::close);
  // What the choice reads and writes is the window's business; other
  // windows of the program add this same action to answer its shortcut.
  chooseCapacitors_ = new QAction(tr("Choose Capacitors"), this);
  chooseCapacitors_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
  chooseCapacitors_->setShortcutContext(Qt::WindowShortcut);
  chooseCapacitors_->setToolTip(
      tr("For each stage, the capacitor of the capacitor series (10 pF to 10 µF) whose "
         "standard R1, R2 and Rfb all lie within 1 kΩ to 1 MΩ; where none manages that, the "
         "one whose resistor farthest outside the range lies least far outside it, in decades "
         "(the worst of the three counts, not their sum nor how many lie outside). Among "
         "those, the one whose resistor nearest an end of the range lies furthest inside; then "
         "the least (f0 error)² + (Q error)²; then the smaller."));
  window_->addAction(chooseCapacitors_);
  connect(chooseCapacitors_, &QAction::triggered, this, &DesignMenu::capacitorsRequested);

  for (const QKeySequence &key :
       {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
    auto *shortcut = new QShortcut(key, window_);
    connect(shortcut, &QShortcut::activated, this,
            [this] { RunGuarded(window_, [this] { popupForFocus(); }); });
  }

  // A right-click on anything that has no menu of its own (the picture,
  // the labels, the result fields, the status bar) reaches the window.
  window_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A list that cannot be typed in has no menu of its own, yet it takes the
  // event and drops it; passed on, the event reaches the window as well.
  for (QComboBox *list : window_->findChildren<QComboBox *>())
    if (!list->isEditable())
      list->setContextMenuPolicy(Qt::NoContextMenu);
  connect(window_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    RunGuarded(window_, [this, pos] { popupAt(window_->mapToGlobal(pos)); });
  });
}

DesignMenu::~DesignMenu() = default;

void DesignMenu::addEntryField(QLineEdit *field) {
  entryFields_ << field;
  field->installEventFilter(this);
}

bool DesignMenu::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::ContextMenu)
    return QObject::eventFilter(watched, event);
  auto *field = qobject_cast<QLineEdit *>(watched);
  // A disabled field has no edit menu: its event goes on to the window.
  if (!field || !entryFields_.contains(field) || !field->isEnabled())
    return false;
  const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
  const QPoint at = menuEvent->globalPos();
  RunGuarded(window_, [this, field, at] { popupEntryMenu(field, at); });
  return true;
}

void DesignMenu::popupAt(const QPoint &globalPos) {
  ensureBuilt();
  updateTexts();
  updateCopyItems();
  menu_->popup(globalPos);
}

void DesignMenu::popupEntryMenu(QLineEdit *field, const QPoint &globalPos) {
  ensureBuilt();
  updateTexts();
  updateCopyItems();
  QMenu *menu = field->createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  addDesignItems(menu);
  menu->popup(globalPos);
}

void DesignMenu::popupForFocus() {
  QWidget *focus = window_->focusWidget();
  if (auto *field = qobject_cast<QLineEdit *>(focus);
      field && entryFields_.contains(field) && field->isEnabled()) {
    const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    popupEntryMenu(field, field->mapToGlobal(caret.center()));
    return;
  }
  QWidget *anchor = focus ? focus : window_;
  popupAt(anchor->mapToGlobal(anchor->rect().center()));
}

void DesignMenu::ensureBuilt() {
  if (menu_)
    return;
  // The submenus are shared by the window's menu and every entry field's,
  // so they belong to the window, not to a menu that closes.
  seriesMenu_ = new QMenu(tr("Standard Values"), window_);
  auto *seriesGroup = new QActionGroup(seriesMenu_);
  for (vimo::Series series : vimo::kAllSeries) {
    QAction *a = seriesMenu_->addAction(
        QString::fromUtf8(vimo::SeriesName(series).data(), vimo::SeriesName(series).size()));
    a->setData(static_cast<int>(series));
    a->setCheckable(true);
    seriesGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, series] {
      vimo::DesignChoices next = model_->choices();
      next.series = series;
      model_->choose(next);
    });
  }

  const auto toleranceMenu = [this](const QString &title, auto tolerances,
                                    double vimo::DesignChoices::*member) {
    auto *menu = new QMenu(title, window_);
    auto *group = new QActionGroup(menu);
    for (double tolerance : tolerances) {
      QAction *a = menu->addAction(QString());
      a->setData(tolerance);
      a->setCheckable(true);
      group->addAction(a);
      connect(a, &QAction::triggered, this, [this, member, tolerance] {
        vimo::DesignChoices next = model_->choices();
        next.*member = tolerance;
        model_->choose(next);
      });
    }
    return menu;
  };
  resistorMenu_ = toleranceMenu(tr("Resistor Tolerance"), vimo::kResistorTolerances,
                                &vimo::DesignChoices::resistorTolerance);
  capacitorMenu_ = toleranceMenu(tr("Capacitor Tolerance"), vimo::kCapacitorTolerances,
                                 &vimo::DesignChoices::capacitorTolerance);

  capacitorSeriesMenu_ = new QMenu(tr("Capacitor Series"), window_);
  auto *capacitorSeriesGroup = new QActionGroup(capacitorSeriesMenu_);
  for (vimo::Series series : vimo::kCapacitorSeries) {
    const std::string_view name = vimo::SeriesName(series);
    QAction *a = capacitorSeriesMenu_->addAction(QString::fromUtf8(name.data(), name.size()));
    a->setData(static_cast<int>(series));
    a->setCheckable(true);
    capacitorSeriesGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, series] {
      vimo::DesignChoices next = model_->choices();
      next.capacitorSeries = series;
      model_->choose(next);
    });
  }

  // The menu's copy items are its own, so that they can be shown disabled
  // while the window's actions, and with them the shortcuts, stay enabled.
  const auto itemFor = [this](QAction *action) {
    auto *item = new QAction(action->text(), this);
    // Shown beside the item only: an item of a popup menu takes no keys
    // from the window, the window's action answers them.
    item->setShortcut(action->shortcut());
    item->setShortcutContext(Qt::WidgetShortcut);
    connect(item, &QAction::triggered, action, &QAction::trigger);
    return item;
  };
  copyDesignItem_ = itemFor(copyDesign_);
  copyDeckItem_ = itemFor(copyDeck_);
  copyPartsItem_ = itemFor(copyParts_);

  menu_ = new QMenu(window_);
  menu_->setObjectName(QStringLiteral("DesignMenu"));
  addDesignItems(menu_);
}

void DesignMenu::addDesignItems(QMenu *menu) {
  // Only an item that has a tooltip of its own shows one.
  menu->setToolTipsVisible(true);
  menu->addAction(copyDesignItem_);
  menu->addAction(copyDeckItem_);
  menu->addAction(copyPartsItem_);
  menu->addAction(response_);
  menu->addMenu(seriesMenu_);
  menu->addMenu(resistorMenu_);
  menu->addMenu(capacitorMenu_);
  menu->addSeparator();
  menu->addMenu(capacitorSeriesMenu_);
  menu->addAction(chooseCapacitors_);
  menu->addSeparator();
  menu->addAction(quit_);
}

void DesignMenu::updateTexts() {
  const DesignSnapshot &now = model_->now();
  for (QAction *a : seriesMenu_->actions())
    a->setChecked(a->data().toInt() == static_cast<int>(now.choices.series));
  for (QAction *a : capacitorSeriesMenu_->actions())
    a->setChecked(a->data().toInt() == static_cast<int>(now.choices.capacitorSeries));
  for (const auto &[menu, chosen] : {std::pair{resistorMenu_, now.choices.resistorTolerance},
                                     std::pair{capacitorMenu_, now.choices.capacitorTolerance}})
    for (QAction *a : menu->actions()) {
      const double tolerance = a->data().toDouble();
      a->setText(QString::fromStdString(vimo::TolerancePercent(tolerance, now.separator)));
      a->setChecked(tolerance == chosen);
    }
}

void DesignMenu::updateCopyItems() {
  const DesignSnapshot &now = model_->now();
  const vimo::DesignReport r = ReportOf(now);
  // A table of a design that failed or sized no stage, or no netlist at
  // all, must not pass for the current design in the user's clipboard.
  const bool sized = r.failure == vimo::DesignFailure::None &&
                     std::any_of(r.stages.begin(), r.stages.end(), [](const auto &stage) {
                       return stage.status == vimo::StageStatus::Sized;
                     });
  copyDesignItem_->setEnabled(sized);
  // The parts are those of the table's stages: there is a list exactly
  // where there is a table.
  copyPartsItem_->setEnabled(sized);
  copyDeckItem_->setEnabled(sized && vimo::SpiceDeck(r, DeckTitle(now)).has_value());
}

void DesignMenu::copyDesign() {
  const DesignSnapshot &now = model_->now();
  QGuiApplication::clipboard()->setText(
      QString::fromStdString(vimo::DesignTable(ReportOf(now), now.separator)));
}

void DesignMenu::copyPartsList() {
  const DesignSnapshot &now = model_->now();
  QGuiApplication::clipboard()->setText(
      QString::fromStdString(vimo::PartsList(ReportOf(now), now.separator)));
}

void DesignMenu::copySpiceDeck() {
  const DesignSnapshot &now = model_->now();
  const auto deck = vimo::SpiceDeck(ReportOf(now), DeckTitle(now));
  // No circuit to simulate (no stage sized, or a design that failed): the
  // clipboard keeps what it had, and the user hears that nothing came.
  if (!deck) {
    QApplication::beep();
    return;
  }
  QGuiApplication::clipboard()->setText(QString::fromStdString(*deck));
}
