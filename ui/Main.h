#pragma once

#include "core/DesignState.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TForm1;
}
class QLabel;
class QLineEdit;
class RejectionDialog;

// The main window. It binds the controls to the design core and does no
// arithmetic of its own.
//
// The road of an event: a choice in F_Type or F_Pole, Enter in an entry
// field, or the focus leaving an entry field for another control → the
// field's text is read into Freq or Cap[s] (ReadEditValue; a rejected text is
// answered there) → CalcResistors runs CalcStages → the nine texts it returns
// go into the result fields. Every handler runs inside RunGuarded, so an
// arithmetic error ends as the general error report and the window goes on.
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

  bool ReadEditValue(QLineEdit *field, double &value);
  // The capacitor of the sending field, or nullptr for any other sender.
  double *CapOf(QObject *sender);
  // Reads a capacitor field and recomputes when its value changed; false
  // when `from` is none of the three.
  bool ReadCapacitor(QObject *from);
  void ReadDecimalSeparator();

  std::unique_ptr<Ui::TForm1> ui;
  std::unique_ptr<RejectionDialog> rejection_;
  vimo::DesignState design_;
  std::string separator_ = ".";
  QLabel *statusPanels_[2] = {};
};
