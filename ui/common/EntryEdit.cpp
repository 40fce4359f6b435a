#include "ui/common/EntryEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace {

// Swallows the mouse press that is being delivered to `target` right now,
// and the release, double click and context menu that belong to it. Qt
// moves the focus on a press before the press itself reaches the clicked
// widget; once the move has been taken back, the press must not open a
// list, place a caret or open the control's menu (made on the press or on
// the release, as the platform does it).
class ClickEater : public QObject {
public:
  explicit ClickEater(QWidget *target) : QObject(target) {
    target->installEventFilter(this);
    // The press is delivered before control returns to the event loop; if
    // none came, there is nothing to swallow.
    QTimer::singleShot(0, this, [this] {
      if (!pressEaten_)
        deleteLater();
    });
  }

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (done_)
      return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // The release may never come (a message box took it): a new press
      // is the user's own, and so is everything after it.
      if (pressEaten_) {
        done_ = true;
        deleteLater();
        return false;
      }
      pressEaten_ = true;
      return true;
    case QEvent::ContextMenu:
      // The press's menu, or the release's; one from the keyboard is the
      // user's own.
      return pressEaten_ &&
             static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Mouse;
    case QEvent::MouseButtonRelease:
      if (!pressEaten_)
        return false;
      // Not done yet: a menu made on the release follows it at once.
      deleteLater();
      return true;
    default:
      return false;
    }
  }

private:
  bool pressEaten_ = false;
  bool done_ = false;
};

bool IsLeaveReason(Qt::FocusReason reason) {
  switch (reason) {
  case Qt::MouseFocusReason:
  case Qt::TabFocusReason:
  case Qt::BacktabFocusReason:
  case Qt::ShortcutFocusReason:
  case Qt::OtherFocusReason:
    return true;
  default: // window (de)activation, popups, the menu bar
    return false;
  }
}

} // namespace

EntryEdit::EntryEdit(QWidget *parent) : QLineEdit(parent) {}

void EntryEdit::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  // Qt names the new focus widget before it tells the old one.
  QWidget *next = QApplication::focusWidget();
  if (!IsLeaveReason(event->reason()) || !next || next == this || next->window() != window())
    return;
  const QPointer<QWidget> target = next;
  emit left();
  // The click goes no further when the field took the focus back (a
  // rejected text), and neither when a message box came up on the way: the
  // box has taken the user's attention and the window is not even active
  // again yet, so a list must not open underneath.
  const bool takenBack = window()->focusWidget() == this;
  const bool interrupted = !window()->isActiveWindow();
  if (target && event->reason() == Qt::MouseFocusReason && (takenBack || interrupted))
    new ClickEater(target);
}

void EntryEdit::keyPressEvent(QKeyEvent *event) {
  // Enter on either keyboard, and Ctrl+M, all type the character 13.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->text() == QStringLiteral("\r")) {
    event->accept();
    emit enterPressed();
    return;
  }
  QLineEdit::keyPressEvent(event);
}
