#include "ui/RejectionDialog.h"

#include <QApplication>
#include <QMessageBox>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

RejectionDialog::RejectionDialog(QWidget *window, std::function<void()> sound)
    : window_(window), sound_(std::move(sound)) {}

void RejectionDialog::CriticalStopSound() {
  if (sound_) {
    sound_();
    return;
  }
#ifdef Q_OS_WIN
  MessageBeep(MB_ICONHAND);
#else
  QApplication::beep();
#endif
}

void RejectionDialog::ShowError(const std::string &message) {
  // No parent: a parentless dialog is centred on the screen rather than on
  // the window, and exec() makes it application-modal.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(message),
                  QMessageBox::Ok);
  box.setObjectName(QStringLiteral("RejectionDialog"));
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
  // Closing a parentless box leaves it to the window manager which window
  // becomes active next; the user expects to be back where they typed.
  if (window_)
    window_->activateWindow();
}
