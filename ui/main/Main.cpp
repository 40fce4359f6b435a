#include "ui/main/Main.h"

#include "core/circuit/CapacitorChoice.h"
#include "core/circuit/CoefTable.h"
#include "core/circuit/StageCalc.h"
#include "core/number/NumberFormat.h"
#include "core/number/NumberInput.h"
#include "ui/common/PngImages.h"
#include "ui/common/RunGuarded.h"
#include "ui/common/StopBoxes.h"
#include "ui/common/WindowPlace.h"
#include "ui/main/DesignMenu.h"
#include "ui/main/DesignSnapshot.h"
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
      criticalStopSound_(std::move(criticalStopSound)) {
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
  // They see it through the snapshot; the menu's picks come back here.
  designMenu_ = new DesignMenu(this, [this] { return Snapshot(); });
  for (EntryEdit *entry : {ui->FEdit, ui->C11Edit, ui->C21Edit, ui->C31Edit})
    designMenu_->addEntryField(entry);
  auto *tips = new StageTooltips(this, [this] { return Snapshot(); });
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
  connect(designMenu_, &DesignMenu::choicesChanged, this,
          [this](const vimo::DesignChoices &chosen) {
            RunGuarded(this, [this, &chosen] {
              // The op-amp is chosen in the response window, not the menu.
              const vimo::OpAmp opAmp = choices_.opAmp;
              choices_ = chosen;
              choices_.opAmp = opAmp;
              if (response_)
                response_->follow();
              warnings_->show(Snapshot());
            });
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
  design_ = vimo::DesignState{};
  statusPanels_[0]->setText(tr(" Low Pass Filter (A=2)"));
  F_PoleChange();
}

void TForm1::F_TypeChange() {
  RunGuarded(this, [this] { CalcResistors(); });
}

void TForm1::F_PoleChange() {
  RunGuarded(this, [this] {
    // Enabled before recomputing, so the fields are right even when the
    // recomputation fails.
    const int type = ui->F_Type->currentIndex(), order = ui->F_Pole->currentIndex();
    for (int s = 0; s < vimo::kStageCount; ++s)
      capFields_[s]->setEnabled(vimo::StageExists(type, order, s));
    CalcResistors();
  });
}

void TForm1::FEditExit() {
  RunGuarded(this, [this] {
    ReadEditValue(ui->FEdit, design_.Freq);
    CalcResistors();
  });
}

void TForm1::FEditKeyPress() {
  RunGuarded(this, [this] {
    ReadEditValue(ui->FEdit, design_.Freq);
    CalcResistors();
    ui->FEdit->selectAll();
  });
}

int TForm1::StageOf(QObject *sender) const {
  for (int s = 0; s < vimo::kStageCount; ++s)
    if (sender == capFields_[s])
      return s;
  return -1;
}

bool TForm1::ReadCapacitor(QObject *from) {
  const int s = StageOf(from);
  if (s < 0)
    return false;
  if (ReadEditValue(capFields_[s], design_.Cap[static_cast<std::size_t>(s)]))
    CalcResistors();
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

void TForm1::CalcResistors() {
  statusPanels_[1]->clear();
  // Before the sizing, which may fail: the response window then says why
  // instead of keeping the curves of the design before.
  if (response_)
    response_->follow();
  const auto texts =
      vimo::CalcStages(design_, ui->F_Type->currentIndex(), ui->F_Pole->currentIndex(), separator_);
  const auto fields = resultFields();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    fields[i]->setText(QString::fromStdString(texts[i]));
    // A text longer than the field shows its start: the sign and the
    // leading digits, not the exponent's tail.
    fields[i]->setCursorPosition(0);
  }
  warnings_->show(Snapshot());
}

void TForm1::ChooseCapacitors() {
  RunGuarded(this, [this] {
    // Only the field with the focus can hold a text typed and not read:
    // leaving a field reads it. Read again, a text already read changes
    // nothing.
    bool recompute = false;
    QWidget *focus = focusWidget();
    const int stage = StageOf(focus);
    if (focus && focus->isEnabled() && (focus == ui->FEdit || stage >= 0)) {
      auto *field = static_cast<QLineEdit *>(focus);
      double &value = stage >= 0 ? design_.Cap[static_cast<std::size_t>(stage)] : design_.Freq;
      const bool readable =
          vimo::ReadEntryText(field->text().toStdString(), separator_).has_value();
      const bool changed = ReadEditValue(field, value);
      if (!readable)
        return;
      // Leaving the frequency field recomputes whatever the value.
      recompute = changed || focus == ui->FEdit;
    }

    const auto chosen = vimo::ChooseCapacitors(design_.Freq, ui->F_Type->currentIndex(),
                                               ui->F_Pole->currentIndex(), choices_);
    bool any = false;
    for (int s = 0; s < vimo::kStageCount; ++s) {
      const auto i = static_cast<std::size_t>(s);
      if (!chosen[i])
        continue;
      any = true;
      capFields_[s]->setText(
          QString::fromStdString(vimo::FormatGeneral(chosen[i]->capacitor, separator_)));
      ReadEditValue(capFields_[s], design_.Cap[i]);
    }
    // No stage to size, or none that any capacitor of the series builds.
    if (!any)
      QApplication::beep();
    if (any || recompute)
      CalcResistors();
  });
}

void TForm1::ShowResponse() {
  if (!response_) {
    response_ = std::make_unique<ResponseWindow>([this] { return Snapshot(); }, actions());
    connect(response_.get(), &ResponseWindow::opAmpChanged, this, [this](const vimo::OpAmp &opAmp) {
      RunGuarded(this, [this, &opAmp] {
        choices_.opAmp = opAmp;
        response_->follow();
        warnings_->show(Snapshot());
      });
    });
  }
  if (response_->isMinimized())
    response_->showNormal();
  response_->show();
  response_->raise();
  response_->activateWindow();
}

DesignSnapshot TForm1::Snapshot() const {
  return {design_,
          ui->F_Type->currentIndex(),
          ui->F_Pole->currentIndex(),
          choices_,
          separator_,
          (ui->F_Type->currentText() + QLatin1Char(' ') + ui->F_Pole->currentText()).toStdString()};
}

std::array<QLineEdit *, 9> TForm1::resultFields() const {
  return {ui->R11Edit,  ui->R12Edit, ui->Rfb1Edit, ui->R21Edit, ui->R22Edit,
          ui->Rfb2Edit, ui->R31Edit, ui->R32Edit,  ui->Rfb3Edit};
}

bool TForm1::ReadEditValue(QLineEdit *field, double &value) {
  const double previous = value;
  if (const auto read = vimo::ReadEntryText(field->text().toStdString(), separator_)) {
    value = *read; // the text stays as typed
  } else {
    if (criticalStopSound_)
      criticalStopSound_();
    else
      CriticalStopSound();
    ShowRejection(this, QString::fromUtf8(vimo::kInvalidFloatMessage));
    // The box runs a modal loop: whatever ran meanwhile, the old value is
    // what stays, and the field says so in the general format.
    value = previous;
    field->setText(QString::fromStdString(vimo::FormatGeneral(previous, separator_)));
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
  }
  // -0 and +0 compare equal: typing "-0" over 0 changes nothing.
  return value != previous;
}

void TForm1::ReadDecimalSeparator() {
  // The user's decimal separator when it is one character; "." otherwise.
  const QString point = QLocale().decimalPoint();
  separator_ = point.size() == 1 ? point.toStdString() : std::string(".");
}

void TForm1::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LocaleChange) {
    ReadDecimalSeparator();
    if (response_)
      RunGuarded(this, [this] { response_->follow(); });
  }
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
