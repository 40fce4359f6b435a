#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

// Keeps widget tests from hanging on a modal box and records every box that
// appeared, in order, next to the sounds the window played. Each box is
// answered with a real key press (Enter by default) once it has been seen.
class DialogWatcher : public QObject {
  Q_OBJECT

public:
  struct Box {
    QString name;  // objectName: "RejectionDialog" or "ErrorReport"
    QString title; // window caption
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool okHasFocus = false;
    bool hasParent = false;
    bool buttonCentred = false;
    QPoint centre;
  };

  explicit DialogWatcher(QObject *parent = nullptr) : QObject(parent) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &DialogWatcher::poll);
    timer_.start();
  }

  // The window's sound hook writes here, so that order shows in log().
  void sound() { log_ << QStringLiteral("sound"); }

  Qt::Key answerKey = Qt::Key_Return;
  const QList<Box> &boxes() const { return boxes_; }
  QStringList log() const { return log_; }
  void clear() {
    boxes_.clear();
    log_.clear();
  }

private:
  void poll() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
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
    QTest::keyClick(box, answerKey);
  }

  QTimer timer_;
  QPointer<QMessageBox> answered_;
  QList<Box> boxes_;
  QStringList log_;
};
