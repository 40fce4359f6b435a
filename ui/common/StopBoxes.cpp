#include "ui/common/StopBoxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// A parentless box is centred on the screen, but then the window manager
// decides which window becomes active when it closes; `reactivate` is made
// active again, since the user expects to be back where they typed.
void ShowStopBox(QWidget *parent, const QString &name, const QString &title, const QString &text,
                 QWidget *reactivate) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  box.setObjectName(name);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setIcon(QIcon());
  if (auto *buttons = box.findChild<QDialogButtonBox *>())
    buttons->setCenterButtons(true);
  const QPointer<QWidget> window = reactivate;
  box.exec();
  if (window)
    window->activateWindow();
}

} // namespace

QString ApplicationTitle(const QString &programPath) {
  QString name = QFileInfo(programPath).fileName();
  if (const auto dot = name.indexOf(QLatin1Char('.')); dot >= 0)
    name.truncate(dot);
  if (name.isEmpty())
    return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ReportText(const QString &message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.'))
    return message + QLatin1Char('.');
  return message;
}

void CriticalStopSound() {
#ifdef Q_OS_WIN
  MessageBeep(MB_ICONHAND);
#else
  QApplication::beep();
#endif
}

void ShowRejection(QWidget *window, const QString &message) {
  // No parent: centred on the screen rather than on the window; exec()
  // makes it application-modal all the same.
  ShowStopBox(nullptr, QStringLiteral("RejectionDialog"),
              QCoreApplication::translate("StopBoxes", "Error"), message, window);
}

void ShowErrorReport(QWidget *owner, const QString &message) {
  QWidget *window = owner ? owner->window() : nullptr;
  ShowStopBox(owner, QStringLiteral("ErrorReport"),
              ApplicationTitle(QCoreApplication::applicationFilePath()), ReportText(message),
              window);
}
