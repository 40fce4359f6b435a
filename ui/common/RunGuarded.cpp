#include "ui/common/RunGuarded.h"

#include "ui/common/StopBoxes.h"

#include <QCoreApplication>
#include <QString>

#include <exception>

void RunGuarded(QWidget *owner, const std::function<void()> &handler) noexcept {
  QString message;
  try {
    handler();
    return;
  } catch (const std::exception &e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QCoreApplication::translate("RunGuarded", "Unknown error");
  }
  try {
    ShowErrorReport(owner, message);
  } catch (...) {
    // Nothing is left to tell the user with; the program goes on.
  }
}
