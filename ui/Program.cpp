#include "ui/common/PngImages.h"
#include "ui/main/Main.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  // The program takes no command line: only the program's own name is
  // handed to Qt, so no option can make it load a style sheet or a plugin.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication app(qtArgc, argv);

  // The desktop entry the window belongs to: a Wayland compositor takes it
  // as the window's app ID and finds the name and icon there.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vimo.Vimo"));
  QApplication::setWindowIcon(ProgramIcon());

  TForm1 form;
  form.show();
  return app.exec();
}
