#include "WindowFixture.h"

#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cmath>

// The window on a 1280 × 1024 screen at the scale CTest sets for the run
// (QT_SCALE_FACTOR, or a screen that reports twice the usual DPI, as
// QT_FONT_DPI=192 does on X11).
class TestWindowScale : public QObject, public WindowFixture {
  Q_OBJECT

private slots:
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  void wholeWindowOnTheScreen();
  void pictureSharpAtItsSize();
};

void TestWindowScale::wholeWindowOnTheScreen() {
  const QScreen *screen = form->screen();
  const qreal ratio = form->devicePixelRatioF();
  // The run's screen really is the one meant: 1280 × 1024 device pixels
  // (in whole logical pixels, so within one at a scale of 1.5).
  const QSizeF device = QSizeF(screen->geometry().size()) * ratio;
  QVERIFY2(std::abs(device.width() - 1280) < 2 && std::abs(device.height() - 1024) < 2,
           qPrintable(QStringLiteral("%1x%2").arg(device.width()).arg(device.height())));
  const QRect area = screen->availableGeometry();
  const QRect frame = form->frameGeometry();
  qInfo("device pixel ratio %.2f: screen %dx%d, window frame %dx%d at %d, %d", ratio, area.width(),
        area.height(), frame.width(), frame.height(), frame.x(), frame.y());
  QCOMPARE(form->size(), QSize(487, 225));
  QVERIFY2(area.contains(frame), "the window is not wholly on the screen");
  if (area.contains(QRect(QPoint(242, 176), frame.size())))
    QCOMPARE(form->pos(), QPoint(242, 176));
  else
    QVERIFY(form->pos() != QPoint(242, 176));
  // The right-hand column, the one that fell off before, is on the screen.
  QLineEdit *corner = edit("Rfb3Edit");
  const QLineEdit *right = edit("R32Edit");
  QVERIFY(area.contains(QRect(right->mapToGlobal(QPoint(0, 0)), right->size())));
  QVERIFY(area.contains(QRect(corner->mapToGlobal(QPoint(0, 0)), corner->size())));
}

void TestWindowScale::pictureSharpAtItsSize() {
  const qreal ratio = form->devicePixelRatioF();
  const QPixmap picture = w<QLabel>("Image1")->pixmap();
  QCOMPARE(picture.deviceIndependentSize().toSize(), QSize(233, 153));
  if (ratio > 1) {
    QCOMPARE(picture.devicePixelRatio(), 2.0);
    QCOMPARE(picture.size(), QSize(466, 306));
  } else {
    QCOMPARE(picture.devicePixelRatio(), 1.0);
    QCOMPARE(picture.size(), QSize(233, 153));
  }
}

QTEST_MAIN(TestWindowScale)
#include "tst_window_scale.moc"
