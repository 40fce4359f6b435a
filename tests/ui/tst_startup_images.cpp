#include "ui/common/PngImages.h"
#include "ui/main/Main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QTest>

namespace {

// The image plugins mapped into this process.
QStringList LoadedImagePlugins() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly))
    qFatal("cannot read /proc/self/maps");
  QStringList found;
  for (const QByteArray &line : maps.readAll().split('\n'))
    if (const int at = line.indexOf("/imageformats/"); at >= 0) {
      const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
      if (!found.contains(path))
        found << path;
    }
  return found;
}

} // namespace

// The window starts as the program starts it, with its icon, and reads no
// image through Qt's plugins: its pictures are PNG, read as PNG.
class TestStartupImages : public QObject {
  Q_OBJECT

private slots:
  void startsWithoutImagePlugins();
};

void TestStartupImages::startsWithoutImagePlugins() {
  QApplication::setWindowIcon(ProgramIcon());
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.grab();
  // Every size the window carries, drawn at that size, read without them too.
  const QIcon icon = QApplication::windowIcon();
  const QList<QSize> sizes{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
  QCOMPARE(icon.availableSizes(), sizes);
  for (const QSize &size : sizes) {
    const QPixmap drawn = icon.pixmap(size);
    QCOMPARE(drawn.size(), size);
    // The black bars are there.
    const QImage image = drawn.toImage();
    int black = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        black += image.pixelColor(x, y).alpha() == 255 && qGray(image.pixel(x, y)) < 40;
    QVERIFY2(black > size.width(), qPrintable(QString::number(black)));
  }
  QVERIFY2(LoadedImagePlugins().isEmpty(), qPrintable(LoadedImagePlugins().join(", ")));

  // The check sees a plugin as soon as one is loaded: the icon read the
  // ordinary way, with the format left to recognise, loads them.
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                     QStringLiteral("/imageformats"));
  if (plugins.entryList({QStringLiteral("*.so")}, QDir::Files).isEmpty())
    QSKIP("no image plugin is installed here, so none could have been loaded");
  QIcon recognised;
  recognised.addFile(QStringLiteral(":/vimo/icons/vimo-32.png"));
  QVERIFY(!recognised.pixmap(32).isNull());
  QVERIFY(!LoadedImagePlugins().isEmpty());
}

QTEST_MAIN(TestStartupImages)
#include "tst_startup_images.moc"
