/*
 * A 10 ms timer keeps firing inside a modal box's own event loop, so poll() can record the box and
 * press answerKey while the code that opened it is still waiting.
 */
#include "DialogWatcher.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

DialogWatcher::DialogWatcher(QObject *parent) : QObject(parent) {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &DialogWatcher::poll);
  timer_.start();
}

void DialogWatcher::poll() {
  auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
  // A box stays open across several ticks; answered_ turns null when its box is destroyed, so a
  // later one at the same address still counts.
  if (!box || box == answered_)
    return;
  answered_ = box;
  Box seen;
  seen.name = box->objectName();
  seen.title = box->windowTitle();
  seen.text = box->text();
  seen.icon = box->icon();
  seen.buttons = int(box->buttons().size());
  // The box's own focus, whether or not the box is active yet.
  seen.okHasFocus =
      box->button(QMessageBox::Ok) && box->focusWidget() == box->button(QMessageBox::Ok);
  seen.hasParent = box->parentWidget() != nullptr;
  if (auto *row = box->findChild<QDialogButtonBox *>())
    seen.buttonCentred = row->centerButtons();
  seen.centre = box->frameGeometry().center();
  boxes_ << seen;
  log_ << seen.name + QLatin1Char(' ') + seen.text;
  // Comes last because the key can close the box, whose state must be read before that.
  QTest::keyClick(box, answerKey);
}
