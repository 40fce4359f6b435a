#pragma once

#include "core/circuit/DesignChoices.h"
#include "core/circuit/DesignState.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TForm1;
}
class DesignMenu;
struct DesignSnapshot;
class EntryEdit;
class ResponseWindow;
class WarningColours;
class QLabel;
class QLineEdit;

// The main window. It binds the controls to the design core and does no
// arithmetic of its own.
//
// The road of an event: Enter in an entry field, or the focus leaving an
// entry field for another control (which is also what a click on a list
// does first) → the field's text is read into Freq or Cap[s] (ReadEditValue;
// a rejected text is answered there) → CalcResistors runs CalcStages → the
// nine texts it returns go into the result fields. A choice in F_Type or
// F_Pole reads no field: it recomputes from the stored values. Every handler
// runs inside RunGuarded, so an arithmetic error ends as the general error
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

  const vimo::DesignState &design() const { return design_; }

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
  void CalcResistors();
  // "Choose Capacitors": a text not yet read is read first, as leaving its
  // field would read it, and a rejected one stops here. Then every stage
  // the order sizes gets the capacitor vimo::ChooseCapacitors picks from
  // the capacitor series, written into its field in the general format and
  // read as Enter reads it, and the window recomputes once.
  void ChooseCapacitors();
  // Opens the response window, made on first use, or raises it.
  void ShowResponse();

  // Reads the field's whole text into `value`; returns whether the value
  // changed. A rejected text leaves the value as it was, and the user sees
  // why before anything else happens.
  bool ReadEditValue(QLineEdit *field, double &value);
  // The stage of a capacitor field, or -1 for any other sender.
  int StageOf(QObject *sender) const;
  // Reads a capacitor field and recomputes when its value changed; false
  // when `from` is none of the three.
  bool ReadCapacitor(QObject *from);
  void ReadDecimalSeparator();
  // R1, R2 and Rfb of stage 1, then of stages 2 and 3: the order in which
  // CalcStages returns its texts.
  std::array<QLineEdit *, 9> resultFields() const;
  // The design menu, the tooltips and the warning colour see the design
  // through this: what the last reads stored, never a text not yet read,
  // with the series and tolerances last picked in the menu.
  DesignSnapshot Snapshot() const;

  std::unique_ptr<Ui::TForm1> ui;
  std::function<void()> criticalStopSound_;
  EntryEdit *capFields_[vimo::kStageCount] = {};
  vimo::DesignState design_;
  vimo::DesignChoices choices_;
  std::string separator_ = ".";
  QLabel *statusPanels_[2] = {};
  bool shown_ = false;
  DesignMenu *designMenu_ = nullptr;
  std::unique_ptr<WarningColours> warnings_;
  // A window of its own, not a child: none until it is first asked for.
  std::unique_ptr<ResponseWindow> response_;
};
