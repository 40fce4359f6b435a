#include "ui/Main.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[]) {
  // The program takes no command line: only the program's own name is
  // handed to Qt, so no option can make it load a style sheet or a plugin.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication app(qtArgc, argv);

  QIcon icon;
  for (int size : {32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/vimo/icons/vimo-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);

  TForm1 form;
  form.show();
  return app.exec();
}
