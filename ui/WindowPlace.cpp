#include "ui/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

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
  QScreen *screen = QGuiApplication::screenAt(wanted);
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen) {
    window->move(wanted);
    return;
  }
  // Before the window is first shown the window manager's border is not
  // known yet and the frame is the client area alone; the placement is
  // made then, so that the window does not jump once it is on the screen.
  const QRect frame = window->frameGeometry();
  window->move(PlaceInside(screen->availableGeometry(), frame.size(), wanted));
}
