#include "ui/ErrorReport.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <exception>

QString ApplicationTitle(const QString &programPath) {
  QString name = QFileInfo(programPath).fileName();
  name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
  if (name.isEmpty())
    return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ReportText(const QString &message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.'))
    return message + QLatin1Char('.');
  return message;
}

void ShowErrorReport(QWidget *owner, const QString &message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()),
                  ReportText(message), QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("ErrorReport"));
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  const QPointer<QWidget> window = owner ? owner->window() : nullptr;
  box.exec();
  if (window)
    window->activateWindow();
}

void RunGuarded(QWidget *owner, const std::function<void()> &handler) noexcept {
  QString message;
  try {
    handler();
    return;
  } catch (const std::exception &e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QStringLiteral("Unknown error");
  }
  try {
    ShowErrorReport(owner, message);
  } catch (...) {
    // Nothing is left to tell the user with; the program goes on.
  }
}
