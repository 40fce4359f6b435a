#include "WindowFixture.h"

#include "ui/common/WindowPlace.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QTest>

// What the desktop around the window asks of it: names for a screen
// reader, whole results in short fields, a place wholly on the screen.
class TestDesktopCitizen : public QObject, public WindowFixture {
  Q_OBJECT

private slots:
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  void accessibleNames_data();
  void accessibleNames();
  void longResultsShowTheirStart();
  void placeInside_data();
  void placeInside();
};

void TestDesktopCitizen::accessibleNames_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("name");
  const auto row = [](const char *control, const QString &name) {
    QTest::newRow(control) << QString::fromLatin1(control) << name;
  };
  row("F_Type", "Filter type");
  row("F_Pole", "Order");
  row("FEdit", "Corner frequency, kHz");
  row("Image1", "Stage circuit");
  for (int s = 1; s <= 3; ++s) {
    const QString n = QString::number(s);
    row(qPrintable("C" + n + "1Edit"), "Capacitor of stage " + n + ", nF");
    row(qPrintable("R" + n + "1Edit"), "R1 of stage " + n + QStringLiteral(", kΩ"));
    row(qPrintable("R" + n + "2Edit"), "R2 of stage " + n + QStringLiteral(", kΩ"));
    row(qPrintable("Rfb" + n + "Edit"), "Rfb of stage " + n + QStringLiteral(", kΩ"));
  }
}

// As a screen reader asks: through the accessibility interface Qt gives the
// platform's bridge, not the widget's properties.
void TestDesktopCitizen::accessibleNames() {
  QFETCH(QString, control);
  QFETCH(QString, name);
  QWidget *widget = w(control.toLatin1().constData());
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
  QVERIFY(face);
  QCOMPARE(face->text(QAccessible::Name), name);
  if (auto *l = qobject_cast<QComboBox *>(widget)) {
    // The current item is still heard, as the value, and the list opens.
    QCOMPARE(face->text(QAccessible::Value), l->currentText());
    QCOMPARE(face->role(), QAccessible::ComboBox);
    QVERIFY(face->state().collapsed);
    QCOMPARE(face->childCount(), 1);
    QCOMPARE(face->child(0)->object(), static_cast<QObject *>(l->view()));
  }
  const QString description = face->text(QAccessible::Description);
  QVERIFY2(description.size() > name.size(), qPrintable(description));
  qInfo("%s: %s, \"%s\" — %s (value \"%s\")", qPrintable(control),
        qPrintable(qAccessibleRoleString(face->role())), qPrintable(name), qPrintable(description),
        qPrintable(face->text(QAccessible::Value)));
}

void TestDesktopCitizen::longResultsShowTheirStart() {
  choose("F_Type", 1);
  choose("F_Pole", 1);
  type("C11Edit", "1E-25");
  pressEnter("C11Edit");
  // R1 of stage 1 for Butterworth, 10 kHz and 1E-25 nF is about 1.1254E26
  // kΩ, far wider than the field: its sign and leading digits must show.
  auto *r1 = edit("R11Edit");
  QVERIFY2(r1->text().startsWith("1.1254"), qPrintable(r1->text()));
  int longOnes = 0;
  for (const char *name : kResultFields) {
    QLineEdit *field = edit(name);
    if (field->fontMetrics().horizontalAdvance(field->text()) <= field->contentsRect().width())
      continue;
    ++longOnes;
    field->grab(); // lays the text out as it is drawn
    QCOMPARE(field->cursorPosition(), 0);
    // The caret before the first character sits at the left edge: nothing
    // is scrolled away (a field scrolled to its tail has it far left of 0).
    const int caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    QVERIFY2(caret >= 0 && caret < 8, qPrintable(QStringLiteral("%1 at %2").arg(name).arg(caret)));
  }
  QCOMPARE(longOnes, 3);
}

void TestDesktopCitizen::placeInside_data() {
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QSize>("frame");
  QTest::addColumn<QPoint>("placed");
  const QSize window(487, 225);
  QTest::newRow("fits: stays where it was put")
      << QRect(0, 0, 1280, 994) << window << QPoint(242, 176);
  QTest::newRow("just fits at the right edge")
      << QRect(0, 0, 729, 401) << window << QPoint(242, 176);
  QTest::newRow("scale 2 on 1280x1024: moved left")
      << QRect(0, 0, 640, 512) << window << QPoint(153, 176);
  QTest::newRow("panel across the top: moved down")
      << QRect(0, 200, 640, 300) << window << QPoint(153, 200);
  QTest::newRow("short screen: moved up") << QRect(0, 0, 800, 350) << window << QPoint(242, 125);
  QTest::newRow("area off the origin") << QRect(1280, 0, 600, 400) << window << QPoint(1280, 175);
  QTest::newRow("larger than the area: top-left kept on it")
      << QRect(10, 20, 400, 200) << window << QPoint(10, 20);
}

void TestDesktopCitizen::placeInside() {
  QFETCH(QRect, available);
  QFETCH(QSize, frame);
  QFETCH(QPoint, placed);
  QCOMPARE(PlaceInside(available, frame, QPoint(242, 176)), placed);
}

QTEST_MAIN(TestDesktopCitizen)
#include "tst_desktop_citizen.moc"
