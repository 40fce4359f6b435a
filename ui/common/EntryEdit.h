#pragma once

#include <QLineEdit>

// An entry field that reports the two events the program reads values on:
// leaving the field for another control of the same window, and Enter.
//
// Leaving means a focus move by Tab, Shift+Tab or a click on a control that
// takes the focus. Deactivating or closing the window, opening a popup, or
// clicking something that takes no focus is not leaving, so an unfinished
// text is not read then. When the receiver of left() takes the focus back
// (a rejected text), the move is cancelled: the click that started it is
// not passed on to the control it was aimed at. Nor is it when a message box
// interrupted the move; the focus then stays where the click put it.
class EntryEdit : public QLineEdit {
  Q_OBJECT

public:
  explicit EntryEdit(QWidget *parent = nullptr);

signals:
  void left();
  void enterPressed();

protected:
  void focusOutEvent(QFocusEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
};
