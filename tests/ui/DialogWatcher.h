#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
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

  explicit DialogWatcher(QObject *parent = nullptr);

  // The window's sound hook writes here, so that order shows in log().
  void sound() { log_ << QStringLiteral("sound"); }

  Qt::Key answerKey = Qt::Key_Return;
  const QList<Box> &boxes() const { return boxes_; }
  QStringList log() const { return log_; }
  void clear() {
    boxes_.clear();
    log_.clear();
  }

  // The watcher's own heartbeat, which never counts as the window being busy.
  bool isHeartbeat(const QObject *o) const { return o == &timer_; }

private:
  void poll();

  QTimer timer_;
  QPointer<QMessageBox> answered_;
  QList<Box> boxes_;
  QStringList log_;
};
