/*
 * Turns an exception from a handler into a message box: RunGuarded keeps the text, and
 * ShowErrorReport adds the title and the closing full stop.
 */
#include "ui/ErrorReport.h"

#include "ui/StopMessage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

#include <exception>

QString ApplicationTitle(const QString &programPath) {
  QString name = QFileInfo(programPath).fileName();
  if (const auto dot = name.indexOf(QLatin1Char('.')); dot >= 0)
    name.truncate(dot);
  if (name.isEmpty())
    return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ReportText(const QString &message) {
  // "Done!" stays as it is, since "!" (33) sorts before "." (46); a letter or digit gets the stop.
  if (!message.isEmpty() && message.back() > QLatin1Char('.'))
    return message + QLatin1Char('.');
  return message;
}

void ShowErrorReport(QWidget *owner, const QString &message) {
  ShowStopMessage(owner, QStringLiteral("ErrorReport"),
                  ApplicationTitle(QCoreApplication::applicationFilePath()), ReportText(message),
                  owner ? owner->window() : nullptr);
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
  // Showing the report can throw too, and an exception leaving a noexcept function would end the
  // program.
  try {
    ShowErrorReport(owner, message);
  } catch (...) {
    // Nothing is left to tell the user with; the program goes on.
  }
}
