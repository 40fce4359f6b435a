#include "ui/RejectionDialog.h"

#include "ui/StopMessage.h"

#include <QApplication>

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
  // No parent: centred on the screen rather than on the window; exec()
  // makes it application-modal all the same.
  ShowStopMessage(nullptr, QStringLiteral("RejectionDialog"), QStringLiteral("Error"),
                  QString::fromStdString(message), window_);
}
