#include "ui/RejectionDialog.h"

#include <QApplication>
#include <QMessageBox>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

RejectionDialog::RejectionDialog(std::function<void()> sound) : sound_(std::move(sound)) {}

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
}
