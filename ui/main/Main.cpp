#include "ui/main/Main.h"

#include "core/circuit/CapacitorChoice.h"
#include "core/circuit/CoefTable.h"
#include "core/circuit/StageCalc.h"
#include "core/number/NumberFormat.h"
#include "core/number/NumberInput.h"
#include "ui/common/DesignModel.h"
#include "ui/common/PngImages.h"
#include "ui/common/RunGuarded.h"
#include "ui/common/StopBoxes.h"
#include "ui/common/WindowPlace.h"
#include "ui/main/DesignMenu.h"
#include "ui/main/FontFit.h"
#include "ui/main/ListAccess.h"
#include "ui/main/ResultLook.h"
#include "ui/main/StageTooltips.h"
#include "ui/main/WarningColours.h"
#include "ui/response/ResponseWindow.h"
#include "ui_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLocale>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

TForm1::TForm1(QWidget *parent, std::function<void()> criticalStopSound)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()),
      criticalStopSound_(std::move(criticalStopSound)), model_(new DesignModel(this)) {
  NameListsByTheirAccessibleName();
  // The layout is drawn for an 8-point bitmap sans serif with 13-pixel
  // lines. Liberation Sans at 10 pixels is the nearest common face in which
  // every label still fits its box; the .ui format has no pixel sizes. It is
  // set before the controls exist, so that they are made with it instead of
  // being polished and laid out a second time.
  QFont face(QStringLiteral("Liberation Sans"));
  face.setPixelSize(10);
  setFont(face);
  ui->setupUi(this);
  capFields_[0] = ui->C11Edit;
  capFields_[1] = ui->C21Edit;
  capFields_[2] = ui->C31Edit;
  // Every field that can be disabled, the results always and a capacitor
  // whose stage does not exist, shows its grey text on the field's normal
  // background, legible in light and dark palettes alike.
  for (QLineEdit *result : resultFields())
    ApplyResultLook(result, false);
  for (EntryEdit *cap : capFields_)
    ApplyResultLook(cap, false);
  // A machine without the face draws another in its place, drawn smaller
  // when it is wider.
  if (const QFont fitting = FittingFont(this, face, 10, 7); fitting != face)
    setFont(fitting);
  ui->Image1->setPixmap(SchematicPixmap(devicePixelRatioF()));
  // A fixed dialog-like frame: system menu and minimize, no maximize.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  PlaceWindow(this, QPoint(242, 176));

  // Two text panels: 250 pixels, then the rest of the bar.
  for (int i = 0; i < 2; ++i) {
    auto *panel = new QLabel(ui->SBar);
    panel->setObjectName(QStringLiteral("SBarPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusPanels_[i] = panel;
  }
  statusPanels_[0]->setFixedWidth(250);
  ui->SBar->addWidget(statusPanels_[0]);
  ui->SBar->addWidget(statusPanels_[1], 1);

  for (QWidget *list : {static_cast<QWidget *>(ui->F_Type), static_cast<QWidget *>(ui->F_Pole)})
    list->installEventFilter(this);

  connect(ui->F_Type, &QComboBox::currentIndexChanged, this, &TForm1::F_TypeChange);
  connect(ui->F_Pole, &QComboBox::currentIndexChanged, this, &TForm1::F_PoleChange);
  connect(ui->FEdit, &EntryEdit::left, this, &TForm1::FEditExit);
  connect(ui->FEdit, &EntryEdit::enterPressed, this, &TForm1::FEditKeyPress);
  for (EntryEdit *cap : capFields_) {
    connect(cap, &EntryEdit::left, this, &TForm1::C11EditExit);
    connect(cap, &EntryEdit::enterPressed, this, &TForm1::C11EditKeyPress);
  }

  // The design shown beyond the nine texts: menu, tooltips, warning colour.
  // The menu and the tooltips read the model; the menu's picks go into it.
  designMenu_ = new DesignMenu(this, model_);
  for (EntryEdit *entry : {ui->FEdit, ui->C11Edit, ui->C21Edit, ui->C31Edit})
    designMenu_->addEntryField(entry);
  auto *tips = new StageTooltips(this, model_);
  const auto results = resultFields();
  for (int s = 0; s < vimo::kStageCount; ++s) {
    tips->addStageControl(capFields_[s], s);
    for (int column = 0; column < 3; ++column)
      tips->addStageControl(results[static_cast<std::size_t>(3 * s + column)], s);
  }
  tips->addFilterControl(ui->FEdit);
  tips->addPlotControl(ui->Image1);
  warnings_ = std::make_unique<WarningColours>(results);
  connect(designMenu_, &DesignMenu::capacitorsRequested, this, &TForm1::ChooseCapacitors);
  // The colour belongs to the texts shown: a new choice recolours them, a
  // stored design only once its texts are written (CalcResistors), so a
  // sizing that failed leaves the texts and their colour as they were.
  connect(model_, &DesignModel::changed, this, [this](DesignModel::Part part) {
    if (part == DesignModel::Part::Choices)
      RunGuarded(this, [this] { warnings_->show(model_->now()); });
  });
  connect(designMenu_, &DesignMenu::responseRequested, this,
          [this] { RunGuarded(this, [this] { ShowResponse(); }); });

  RunGuarded(this, [this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
  ReadDecimalSeparator();
  {
    // Choosing from code is not a user's change: no handler runs.
    const QSignalBlocker blockType(ui->F_Type);
    const QSignalBlocker blockPole(ui->F_Pole);
    ui->F_Type->setCurrentIndex(0);
    ui->F_Pole->setCurrentIndex(0);
  }
  statusPanels_[0]->setText(tr(" Low Pass Filter (A=2)"));
  F_PoleChange();
}

void TForm1::F_TypeChange() {
  RunGuarded(this, [this] { CalcResistors(model_->state()); });
}

void TForm1::F_PoleChange() {
  RunGuarded(this, [this] {
    // Enabled before recomputing, so the fields are right even when the
    // recomputation fails.
    const int type = ui->F_Type->currentIndex(), order = ui->F_Pole->currentIndex();
    for (int s = 0; s < vimo::kStageCount; ++s)
      capFields_[s]->setEnabled(vimo::StageExists(type, order, s));
    CalcResistors(model_->state());
  });
}

void TForm1::FEditExit() {
  RunGuarded(this, [this] {
    // Leaving the frequency field recomputes whatever the text was.
    CalcResistors(ReadField(ui->FEdit).value_or(model_->state()));
  });
}

void TForm1::FEditKeyPress() {
  RunGuarded(this, [this] {
    CalcResistors(ReadField(ui->FEdit).value_or(model_->state()));
    ui->FEdit->selectAll();
  });
}

int TForm1::StageOf(const QObject *sender) const {
  for (int s = 0; s < vimo::kStageCount; ++s)
    if (sender == capFields_[s])
      return s;
  return -1;
}

double &TForm1::ValueOf(vimo::DesignState &state, const QObject *field) const {
  const int s = StageOf(field);
  return s >= 0 ? state.Cap[static_cast<std::size_t>(s)] : state.Freq;
}

double TForm1::ValueOf(const vimo::DesignState &state, const QObject *field) const {
  const int s = StageOf(field);
  return s >= 0 ? state.Cap[static_cast<std::size_t>(s)] : state.Freq;
}

std::optional<vimo::DesignState> TForm1::ReadField(QLineEdit *field) {
  const auto read = ReadEditValue(field, ValueOf(model_->state(), field));
  if (!read)
    return std::nullopt;
  // Taken after the read: a rejection's box runs a modal loop.
  vimo::DesignState state = model_->state();
  ValueOf(state, field) = *read;
  return state;
}

bool TForm1::ReadCapacitor(QObject *from) {
  const int s = StageOf(from);
  if (s < 0)
    return false;
  const double stored = ValueOf(model_->state(), from);
  const auto state = ReadField(capFields_[s]);
  if (!state)
    return true;
  // -0 and +0 compare equal: typing "-0" over 0 recomputes nothing, but
  // what is stored is what was read.
  if (ValueOf(*state, from) != stored)
    CalcResistors(*state);
  else
    Store(*state);
  return true;
}

void TForm1::C11EditExit() {
  QObject *from = sender();
  RunGuarded(this, [this, from] { ReadCapacitor(from); });
}

void TForm1::C11EditKeyPress() {
  QObject *from = sender();
  RunGuarded(this, [this, from] {
    if (ReadCapacitor(from))
      static_cast<QLineEdit *>(from)->selectAll();
  });
}

void TForm1::CalcResistors(vimo::DesignState state) {
  statusPanels_[1]->clear();
  vimo::StageTexts texts;
  try {
    texts = vimo::CalcStages(state, ui->F_Type->currentIndex(), ui->F_Pole->currentIndex(),
                             model_->separator());
  } catch (...) {
    // What was read stays stored, and so do the stages sized before the
    // failure: the response window then says why instead of keeping the
    // curves of the design before. The error is reported where it ends.
    Store(state);
    throw;
  }
  Store(state);
  const auto fields = resultFields();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    fields[i]->setText(QString::fromStdString(texts[i]));
    // A text longer than the field shows its start: the sign and the
    // leading digits, not the exponent's tail.
    fields[i]->setCursorPosition(0);
  }
  warnings_->show(model_->now());
}

void TForm1::Store(const vimo::DesignState &state) {
  model_->store(
      state, ui->F_Type->currentIndex(), ui->F_Pole->currentIndex(),
      (ui->F_Type->currentText() + QLatin1Char(' ') + ui->F_Pole->currentText()).toStdString());
}

const vimo::DesignState &TForm1::design() const {
  return model_->state();
}

void TForm1::ChooseCapacitors() {
  RunGuarded(this, [this] {
    // Only the field with the focus can hold a text typed and not read:
    // leaving a field reads it. Read again, a text already read changes
    // nothing.
    bool recompute = false;
    vimo::DesignState state = model_->state();
    QWidget *focus = focusWidget();
    if (focus && focus->isEnabled() && (focus == ui->FEdit || StageOf(focus) >= 0)) {
      auto *field = static_cast<QLineEdit *>(focus);
      double &value = ValueOf(state, field);
      const auto read = ReadEditValue(field, value);
      if (!read)
        return;
      // Leaving the frequency field recomputes whatever the value.
      recompute = *read != value || focus == ui->FEdit;
      value = *read;
    }

    const std::string &separator = model_->separator();
    const auto chosen = vimo::ChooseCapacitors(state.Freq, ui->F_Type->currentIndex(),
                                               ui->F_Pole->currentIndex(), model_->choices());
    bool any = false;
    for (int s = 0; s < vimo::kStageCount; ++s) {
      const auto i = static_cast<std::size_t>(s);
      if (!chosen[i])
        continue;
      any = true;
      capFields_[s]->setText(
          QString::fromStdString(vimo::FormatGeneral(chosen[i]->capacitor, separator)));
      if (const auto read = ReadEditValue(capFields_[s], state.Cap[i]))
        state.Cap[i] = *read;
    }
    // No stage to size, or none that any capacitor of the series builds.
    if (!any)
      QApplication::beep();
    if (any || recompute)
      CalcResistors(state);
    else
      Store(state);
  });
}

void TForm1::ShowResponse() {
  if (!response_) {
    response_ = std::make_unique<ResponseWindow>(model_, actions());
  }
  if (response_->isMinimized())
    response_->showNormal();
  response_->show();
  response_->raise();
  response_->activateWindow();
}

std::array<QLineEdit *, 9> TForm1::resultFields() const {
  return {ui->R11Edit,  ui->R12Edit, ui->Rfb1Edit, ui->R21Edit, ui->R22Edit,
          ui->Rfb2Edit, ui->R31Edit, ui->R32Edit,  ui->Rfb3Edit};
}

std::optional<double> TForm1::ReadEditValue(QLineEdit *field, double stored) {
  if (const auto read = vimo::ReadEntryText(field->text().toStdString(), model_->separator()))
    return read; // the text stays as typed
  if (criticalStopSound_)
    criticalStopSound_();
  else
    CriticalStopSound();
  ShowRejection(this, QString::fromUtf8(vimo::kInvalidFloatMessage));
  // The box runs a modal loop: whatever ran meanwhile, the stored value is
  // what stays, and the field says so in the general format.
  field->setText(QString::fromStdString(vimo::FormatGeneral(stored, model_->separator())));
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
  return std::nullopt;
}

void TForm1::ReadDecimalSeparator() {
  // The user's decimal separator when it is one character; "." otherwise.
  const QString point = QLocale().decimalPoint();
  model_->setSeparator(point.size() == 1 ? point.toStdString() : std::string("."));
}

void TForm1::changeEvent(QEvent *event) {
  // The response window follows the new separator; the result texts keep
  // theirs until the next recomputation.
  if (event->type() == QEvent::LocaleChange)
    RunGuarded(this, [this] { ReadDecimalSeparator(); });
  QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent *event) {
  // The response belongs to this window's design: it goes with it.
  if (response_)
    response_->close();
  QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (QWindow *window = windowHandle(); window && !shown_) {
    shown_ = true;
    // Now that the window exists the platform may know its frame, which
    // the placement at creation could not count.
    PlaceWindow(this, QPoint(242, 176));
    // A window moved to a screen of another pixel density gets the picture
    // drawn for that density.
    connect(window, &QWindow::screenChanged, this,
            [this] { ui->Image1->setPixmap(SchematicPixmap(devicePixelRatioF())); });
  }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
  // The wheel chooses in a list only when the list has the focus, as the
  // keyboard does; otherwise a value typed elsewhere would be passed over
  // unread by a change of choice.
  if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
      !static_cast<QWidget *>(watched)->hasFocus())
    return true;
  return QWidget::eventFilter(watched, event);
}
