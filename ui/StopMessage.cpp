/*
 * Builds a critical message box on the stack, blocks until the user closes it, then hands
 * activation back to the caller's window.
 */
#include "ui/StopMessage.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

void ShowStopMessage(QWidget *parent, const QString &name, const QString &title,
                     const QString &text, QWidget *reactivate) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  box.setObjectName(name);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setIcon(QIcon());
  if (auto *buttons = box.findChild<QDialogButtonBox *>())
    buttons->setCenterButtons(true);
  // exec() runs a nested event loop that may delete the window; the QPointer then turns null and
  // activation is skipped, as for a null `reactivate`.
  const QPointer<QWidget> window = reactivate;
  box.exec();
  if (window)
    window->activateWindow();
}
