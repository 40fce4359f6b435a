#include "ui/common/PngImages.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QIconEngine>
#include <QImageReader>
#include <QMap>
#include <QPainter>

#include <algorithm>

QImage ReadPng(const QString &path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

namespace {

// The window system copies every size of a window's icon into the window's
// properties at start (256 × 256 alone is a quarter of a megabyte); the
// larger drawings are for the desktop's menus and launchers, which take
// them from the installed icon theme by the desktop file's name.
constexpr int kLargestWindowIcon = 64;

// The icon's sizes are known from the file names ("vimo-48.png") and each
// file is read only when a pixmap of it is asked for, and not kept: the
// files are a few hundred bytes, and the window system takes its copy of
// every size once, when the window is created.
class PngIconEngine final : public QIconEngine {
public:
  PngIconEngine() {
    QDirIterator files(QStringLiteral(":/vimo/icons"), {QStringLiteral("vimo-*.png")}, QDir::Files);
    while (files.hasNext()) {
      const QString path = files.next();
      const QString name = QFileInfo(path).completeBaseName();
      bool whole = false;
      const int size = name.mid(name.indexOf(u'-') + 1).toInt(&whole);
      if (whole && size > 0 && size <= kLargestWindowIcon)
        files_.insert(size, path);
    }
  }

  QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override {
    if (files_.isEmpty())
      return {};
    // The smallest drawing at least as large as asked, else the largest,
    // scaled only when no size matches.
    const int wanted = std::max(size.width(), size.height());
    auto file = files_.lowerBound(wanted);
    if (file == files_.end())
      --file;
    QPixmap drawn = QPixmap::fromImage(ReadPng(file.value()));
    if (!drawn.isNull() && drawn.size() != size)
      drawn = drawn.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return drawn;
  }

  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int size : files_.keys())
      sizes << QSize(size, size);
    return sizes;
  }

  QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
    const int wanted = std::max(size.width(), size.height());
    return files_.contains(wanted) || files_.isEmpty() ? size
                                                       : size.boundedTo(QSize(wanted, wanted));
  }

  QString key() const override { return QStringLiteral("VimoPng"); }
  QIconEngine *clone() const override { return new PngIconEngine(*this); }

private:
  QMap<int, QString> files_;
};

} // namespace

QIcon ProgramIcon() {
  return QIcon(new PngIconEngine);
}

QPixmap SchematicPixmap(qreal devicePixelRatio) {
  if (devicePixelRatio > 1) {
    QImage sharp = ReadPng(QStringLiteral(":/vimo/schematic@2x.png"));
    if (!sharp.isNull()) {
      sharp.setDevicePixelRatio(2);
      return QPixmap::fromImage(sharp);
    }
  }
  return QPixmap::fromImage(ReadPng(QStringLiteral(":/vimo/schematic.png")));
}
