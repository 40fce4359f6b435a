#include "WindowFixture.h"

#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QTest>

namespace {

// The columns of a list's picture that hold its text: where a row across
// the middle differs from the background at the text's left end.
int LastTextColumn(const QImage &shot, int from, int to) {
  const int y0 = shot.height() / 4, y1 = shot.height() * 3 / 4;
  const QRgb background = shot.pixel(from, shot.height() / 2);
  int last = -1;
  for (int x = from; x < to; ++x)
    for (int y = y0; y < y1; ++y)
      if (qGray(shot.pixel(x, y)) + 40 < qGray(background))
        last = x;
  return last;
}

} // namespace

// Every label and list item fits its control whatever faces the machine has.
// CTest runs this twice: with the machine's own fonts, and with a font setup
// that holds only DejaVu, where the requested Liberation Sans is missing.
class TestFontFit : public QObject, public WindowFixture {
  Q_OBJECT

private slots:
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  void labelsFit();
  void listItemsAreDrawnWhole();
};

void TestFontFit::labelsFit() {
  const QFontInfo drawn(form->font());
  qInfo("drawn in %s at %d px", qPrintable(drawn.family()), drawn.pixelSize());
  if (qEnvironmentVariableIsSet("VIMO_EXPECT_NO_LIBERATION"))
    QVERIFY2(!drawn.family().contains("Liberation"), qPrintable(drawn.family()));
  int labels = 0;
  for (const QLabel *label : form->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
    const QFontMetrics metrics = label->fontMetrics();
    QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(),
             qPrintable(label->objectName() + " " + label->text()));
    QVERIFY2(metrics.height() <= label->height(), qPrintable(label->objectName()));
    ++labels;
  }
  QCOMPARE(labels, 26);
}

// Each item is drawn in its list as the user sees it, and its text must end
// where the same item ends in a list wide enough for anything: nothing of
// it is cut off by the list's button.
void TestFontFit::listItemsAreDrawnWhole() {
  for (const char *name : {"F_Type", "F_Pole"}) {
    QComboBox *shown = list(name);
    QComboBox wide;
    wide.setFont(shown->font());
    wide.addItems([shown] {
      QStringList items;
      for (int i = 0; i < shown->count(); ++i)
        items << shown->itemText(i);
      return items;
    }());
    wide.resize(600, shown->height());
    const int before = shown->currentIndex();
    for (int i = 0; i < shown->count(); ++i) {
      {
        const QSignalBlocker quiet(shown);
        shown->setCurrentIndex(i);
      }
      wide.setCurrentIndex(i);
      const QImage narrowShot = shown->grab().toImage();
      const QImage wideShot = wide.grab().toImage();
      const int end = LastTextColumn(wideShot, 3, wideShot.width() - 40);
      QVERIFY2(end > 3, qPrintable(shown->itemText(i)));
      // The text's columns are the same in both pictures.
      bool same = end < narrowShot.width();
      for (int x = 3; same && x <= end; ++x)
        for (int y = narrowShot.height() / 4; same && y < narrowShot.height() * 3 / 4; ++y)
          same = narrowShot.pixel(x, y) == wideShot.pixel(x, y);
      QVERIFY2(same, qPrintable(QStringLiteral("%1: \"%2\" is cut").arg(name, shown->itemText(i))));
    }
    const QSignalBlocker quiet(shown);
    shown->setCurrentIndex(before);
  }
}

QTEST_MAIN(TestFontFit)
#include "tst_font_fit.moc"
