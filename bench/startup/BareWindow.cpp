// The yardstick for VIMO's start-up: the same application object and the
// same window, built from the program's own Main.ui with its controls, its
// picture and its icon (read as the program reads them), but none of the
// program's logic: no design core, no recomputation, no face or looks set by
// code, no menu, tooltips or shortcuts. What VIMO costs beyond it is what its
// logic does at start.

#include "ui/common/PngImages.h"
#include "ui_Main.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
  // As in the program: only the program's name is handed to Qt.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication app(qtArgc, argv);

  QApplication::setWindowIcon(ProgramIcon());
  QWidget window;
  Ui::TForm1 ui;
  ui.setupUi(&window);
  ui.Image1->setPixmap(SchematicPixmap(window.devicePixelRatioF()));
  window.show();
  return app.exec();
}
