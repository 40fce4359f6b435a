#include "WindowFixture.h"

#include "ui/common/WindowPlace.h"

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
  void frameKnownLatePlacedAgain();
  void userMoveStays();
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

// A window placed once, before it is shown and so before its frame is known,
// as a window manager's border comes after the window is mapped: once the
// frame shows, the window is placed again with it.
void TestWindowScale::frameKnownLatePlacedAgain() {
  QWidget window;
  window.setFixedSize(form->size());
  PlaceWindow(&window, QPoint(242, 176));
  QCOMPARE(window.frameGeometry(), window.geometry()); // no frame yet
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QRect area = window.screen()->availableGeometry();
  QRect frame;
  // The window system tells the frame in its own time.
  QTRY_VERIFY((frame = window.frameGeometry()) != window.geometry());
  QTRY_VERIFY2(area.contains(window.frameGeometry()),
               qPrintable(QStringLiteral("frame %1x%2 at %3, %4 on %5x%6")
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(area.width())
                              .arg(area.height())));
  QCOMPARE(window.frameGeometry().topLeft(),
           PlaceInside(area, window.frameGeometry().size(), QPoint(242, 176)));
}

// Once the window is up, where the user puts it is where it stays, even
// with its frame over the screen's edge.
void TestWindowScale::userMoveStays() {
  const QRect area = form->screen()->availableGeometry();
  const QPoint there(area.right() - 100, 176);
  form->move(there);
  QTRY_COMPARE(form->pos(), there);
  settle();
  QCOMPARE(form->pos(), there);
  QVERIFY(!area.contains(form->frameGeometry()));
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
