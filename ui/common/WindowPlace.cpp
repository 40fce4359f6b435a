#include "ui/common/WindowPlace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

constexpr auto kWatchName = "WindowPlaceFrameWatch";

void MoveInside(QWidget *window, QPoint wanted) {
  QScreen *screen = QGuiApplication::screenAt(wanted);
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen) {
    window->move(wanted);
    return;
  }
  window->move(PlaceInside(screen->availableGeometry(), window->frameGeometry().size(), wanted));
}

bool FrameKnown(const QWidget *window) {
  return window->frameGeometry() != window->geometry();
}

// A window manager draws its border after the window is mapped: it
// reparents the window and moves the client area by the border's width,
// and only then does Qt know the frame. The placement made before counted
// the client area alone, so a window put against the right or bottom edge
// has its border over the edge. This places the window once more at the
// first move or resize that shows the frame. It gives up once the window
// is active without one (a platform that draws none), so that it never
// moves a window the user has begun to use or to drag.
class FrameWatch final : public QObject {
public:
  FrameWatch(QWidget *window, QPoint wanted) : QObject(window), window_(window), wanted_(wanted) {
    setObjectName(QString::fromLatin1(kWatchName));
    window->installEventFilter(this);
  }

  void setWanted(QPoint wanted) { wanted_ = wanted; }

  void finish() {
    setObjectName(QString());
    window_->removeEventFilter(this);
    deleteLater();
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != window_)
      return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::WindowActivate)
      return false;
    if (FrameKnown(window_)) {
      finish();
      MoveInside(window_, wanted_);
    } else if (type == QEvent::WindowActivate) {
      finish();
    }
    return false;
  }

private:
  QWidget *window_;
  QPoint wanted_;
};

} // namespace

QPoint PlaceInside(const QRect &available, const QSize &frame, QPoint wanted) {
  const auto axis = [](int want, int low, int length, int room) {
    // The far edge first and the near one last, so a frame larger than the
    // area keeps its title bar (and its left edge) reachable.
    return std::max(low, std::min(want, low + room - length));
  };
  return {axis(wanted.x(), available.left(), frame.width(), available.width()),
          axis(wanted.y(), available.top(), frame.height(), available.height())};
}

void PlaceWindow(QWidget *window, QPoint wanted) {
  // Placed now, so that the window does not jump once it is on the screen
  // where the frame is known from the start or there is none.
  MoveInside(window, wanted);
  auto *watch = dynamic_cast<FrameWatch *>(
      window->findChild<QObject *>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly));
  if (FrameKnown(window)) {
    if (watch)
      watch->finish();
  } else if (watch) {
    watch->setWanted(wanted);
  } else {
    new FrameWatch(window, wanted);
  }
}
