// The yardstick for VIMO's start-up: the same application object and the
// same window, built from the program's own Main.ui with its controls, but
// none of the program's code: no design core, no recomputation, no face,
// picture, icon or looks set by code, no menu, tooltips or shortcuts. What
// VIMO costs beyond it is what its code does at start, the reading of its
// picture and icon included.

#include "ui_Main.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
  // As in the program: only the program's name is handed to Qt.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication app(qtArgc, argv);

  QWidget window;
  Ui::TForm1 ui;
  ui.setupUi(&window);
  window.show();
  return app.exec();
}
