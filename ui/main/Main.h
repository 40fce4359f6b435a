#pragma once

#include "core/circuit/DesignState.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TForm1;
}
class DesignMenu;
class DesignModel;
class EntryEdit;
class ResponseWindow;
class WarningColours;
class QLabel;
class QLineEdit;

// The main window. It binds the controls to the design model and the
// design core, and does no arithmetic of its own.
//
// The road of an event: Enter in an entry field, or the focus leaving an
// entry field for another control (which is also what a click on a list
// does first) → the field's text is read (ReadEditValue; a rejected text is
// answered there and the stored value stays) → CalcResistors runs
// CalcStages on the stored design with the value read → the design, the
// sized resistors with it, goes into the model in one write → the nine
// texts CalcStages returned go into the result fields, and the warning
// colour follows them. A choice in F_Type or F_Pole reads no field: it
// recomputes from the stored values. A pick in the design menu or an op-amp
// read in the response window is written into the model's choices and
// recomputes nothing here: only the warning colour follows it. The response
// window follows every change the model announces. Every handler runs
// inside RunGuarded, so an arithmetic error ends as the general error
// report and the window goes on.
//
// The class, its controls and its handlers keep the names of the window's
// own grid and events (TForm1, C21Edit, F_PoleChange: a handler is named
// after its control and event); everything else uses ordinary C++ names.
class TForm1 : public QWidget {
  Q_OBJECT

public:
  // `criticalStopSound` replaces the system sound of a rejected text (an
  // empty function keeps the system's).
  explicit TForm1(QWidget *parent = nullptr, std::function<void()> criticalStopSound = {});
  ~TForm1() override;

  // The stored design, as the model holds it.
  const vimo::DesignState &design() const;

protected:
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FormCreate();
  void F_TypeChange();
  void F_PoleChange();
  void FEditExit();
  void FEditKeyPress();
  void C11EditExit();
  void C11EditKeyPress();
  // Sizes the stages of `state` (the stored design with the values just
  // read) for the filter the lists show, stores the design in the model,
  // sized or not, and writes the nine texts when the sizing succeeded.
  void CalcResistors(vimo::DesignState state);
  // "Choose Capacitors": a text not yet read is read first, as leaving its
  // field would read it, and a rejected one stops here. Then every stage
  // the order sizes gets the capacitor vimo::ChooseCapacitors picks from
  // the capacitor series, written into its field in the general format and
  // read as Enter reads it, and the window recomputes once.
  void ChooseCapacitors();
  // Opens the response window, made on first use, or raises it.
  void ShowResponse();

  // The value of the field's whole text, or none for a rejected text: the
  // user sees why before anything else happens, and the field shows
  // `stored` again.
  std::optional<double> ReadEditValue(QLineEdit *field, double stored);
  // The stage of a capacitor field, or -1 for any other sender.
  int StageOf(const QObject *sender) const;
  // The value of `state` the frequency field or a capacitor field holds.
  double &ValueOf(vimo::DesignState &state, const QObject *field) const;
  double ValueOf(const vimo::DesignState &state, const QObject *field) const;
  // The stored design with the field's text read into its value, or none
  // for a rejected text.
  std::optional<vimo::DesignState> ReadField(QLineEdit *field);
  // Writes `state` into the model for the filter the lists show.
  void Store(const vimo::DesignState &state);
  // Reads a capacitor field and recomputes when its value changed; false
  // when `from` is none of the three.
  bool ReadCapacitor(QObject *from);
  void ReadDecimalSeparator();
  // R1, R2 and Rfb of stage 1, then of stages 2 and 3: the order in which
  // CalcStages returns its texts.
  std::array<QLineEdit *, 9> resultFields() const;

  std::unique_ptr<Ui::TForm1> ui;
  std::function<void()> criticalStopSound_;
  EntryEdit *capFields_[vimo::kStageCount] = {};
  // The design both windows show; the menu, the tooltips and the response
  // window read it there.
  DesignModel *model_ = nullptr;
  QLabel *statusPanels_[2] = {};
  bool shown_ = false;
  DesignMenu *designMenu_ = nullptr;
  std::unique_ptr<WarningColours> warnings_;
  // A window of its own, not a child: none until it is first asked for.
  std::unique_ptr<ResponseWindow> response_;
};
