/*
 * Loads the program's icon and schematic from Qt resources, through one reader that accepts PNG
 * alone.
 */
#include "ui/PngImages.h"

#include <QDirIterator>
#include <QImageReader>

QImage ReadPng(const QString &path) {
  QImageReader reader(path, "png");
  // Left on, detection would let Qt try other formats by content.
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

QIcon ProgramIcon() {
  QIcon icon;
  QDirIterator sizes(QStringLiteral(":/vimo/icons"), {QStringLiteral("vimo-*.png")}, QDir::Files);
  while (sizes.hasNext()) {
    const QImage image = ReadPng(sizes.next());
    if (!image.isNull())
      icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

QPixmap SchematicPixmap(qreal devicePixelRatio) {
  if (devicePixelRatio > 1) {
    QImage sharp = ReadPng(QStringLiteral(":/vimo/schematic@2x.png"));
    if (!sharp.isNull()) {
      // At ratio 2 the doubled pixels keep the normal logical size.
      sharp.setDevicePixelRatio(2);
      return QPixmap::fromImage(sharp);
    }
  }
  return QPixmap::fromImage(ReadPng(QStringLiteral(":/vimo/schematic.png")));
}
