// The yardstick for VIMO's start-up: the same application object and a
// top-level window of the same fixed size with nothing in it, so that what
// VIMO costs beyond it is its own widgets, fonts, icons and design core.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
  // As in the program: only the program's name is handed to Qt.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication app(qtArgc, argv);

  QWidget window;
  window.setFixedSize(487, 225);
  window.show();
  return app.exec();
}
