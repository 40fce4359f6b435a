/*
 * Drives the main window with simulated keys, clicks and wheel turns, and checks what it then
 * shows, stores and reports. Qt Test opens a new window before a test function or data row and
 * closes it afterwards, so no test builds on the fields another one left. Three sources are
 * compared: the texts on screen, the values in form->design(), which show whether a typed text has
 * been read, and the watcher's log of sounds and message boxes. The log keeps growing during a
 * test and is compared whole, so a test with several expected messages clears it in between.
 */
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// Counts the focus a widget receives, whatever the reason.
class FocusInCounter : public QObject {
public:
  // The watched widget becomes the parent. A counter on the stack must therefore die before the
  // widget does; its destructor then takes it out of the parent's children and ends the filtering.
  explicit FocusInCounter(QWidget *w) : QObject(w) { w->installEventFilter(this); }
  // Focus gained before the counter was made is not in here, so the place where it is constructed
  // decides what is measured.
  int count = 0;

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::FocusIn)
      ++count;
    // False passes the event on. With true the widget would never learn of its focus, and the
    // behaviour under test would change.
    return false;
  }
};

} // namespace

// QObject has to come first among the bases, as moc requires. The private slots are the test
// functions, run in the order they are declared; a slot ending in _data supplies the rows for the
// one it is named after.
class TestMainWindow : public QObject, protected WindowFixture {
  Q_OBJECT

private slots:
  // Runs before every data row too, so controls alone opens the window 44 times.
  void init();
  void cleanup();

  void startState();
  void controls_data();
  void controls();
  void windowFrame();
  void tabOrder_data();
  void tabOrder();
  void resultFieldsTakeNoFocus();
  void listsTakeNoTypedText();
  void wheelChoosesOnlyInTheFocusedList();

  void butterworthThenTwoPoleByKeyboard();
  void sixPoleByMouseAndBack();

  void invalidFrequencyThenTab();
  void rejectedFrequencyStillRecomputes();
  void invalidFrequencyThenClickOnList();
  void capacitorRecomputesOnlyOnChange();
  void enterSelectsAndKeepsFocus();
  void restoredTextUsesGeneralFormat();

  void zeroFrequencyReportsDivisionByZero();
  void hugeFrequencyReportsOverflow();

  void reportOnTheWayToAList();
  void clickOnListReadsFirst();
  void clickOnPictureDoesNotRead();
  void deactivationDoesNotRead();
  void closingDoesNotRead();
  void tabbingInSelectsClickingPlacesCaret();
  void localeSeparatorIsReadAgain();

private:
  // Any index other than 0 gives the second panel.
  QString panel(int i) const { return w<QLabel>(i == 0 ? "SBarPanel0" : "SBarPanel1")->text(); }
};

void TestMainWindow::init() {
  openWindow();
}

// Also runs when a check has failed and left the test function early. After closingDoesNotRead it
// is called with form already reset.
void TestMainWindow::cleanup() {
  closeWindow();
}

void TestMainWindow::startState() {
  QCOMPARE(list("F_Type")->currentText(), QString("Bessel"));
  QCOMPARE(list("F_Pole")->currentText(), QString("1-Pole"));
  // Focus arrives through the event loop once the window is active, so this waits instead of
  // checking once.
  QTRY_VERIFY(list("F_Type")->hasFocus());
  QVERIFY(edit("C11Edit")->isEnabled());
  QVERIFY(!edit("C21Edit")->isEnabled());
  QVERIFY(!edit("C31Edit")->isEnabled());
  // The nine texts come in groups of three, one group for each stage. With 1-Pole just the first
  // two hold a text.
  QCOMPARE(results(), QStringList({"Complex", "Complex", "", "", "", "", "", "", ""}));
  QCOMPARE(panel(0), QString(" Low Pass Filter (A=2)"));
  QCOMPARE(panel(1), QString());
  QCOMPARE(form->design().Freq, 10.0);
  // Cap[0] to Cap[2] belong to C11Edit, C21Edit and C31Edit. The third has its value from the
  // start although its field is disabled.
  QCOMPARE(form->design().Cap[2], 1.0);
  QCOMPARE(watcher->log(), QStringList());
}

// One row for each control. The kind is more than a class name here: controls() also derives from
// it whether a field is a result or an entry field, and so whether it should be enabled.
void TestMainWindow::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");
  auto row = [](const char *name, const char *kind, int x, int y, int wd, int h, const char *text) {
    QTest::newRow(name) << QString(name) << QString(kind) << QRect(x, y, wd, h) << QString(text);
  };
  row("Label1", "QLabel", 255, 12, 12, 13, "F=");
  row("Label2", "QLabel", 352, 12, 20, 13, "KHz");
  row("Label3", "QLabel", 256, 44, 13, 13, "C=");
  row("Label4", "QLabel", 352, 44, 12, 13, "nF");
  row("Label5", "QLabel", 376, 44, 20, 13, "R1=");
  row("Label6", "QLabel", 472, 44, 7, 13, "K");
  row("Label7", "QLabel", 352, 68, 7, 13, "K");
  row("Label8", "QLabel", 248, 68, 23, 13, "Rfb=");
  row("Label9", "QLabel", 376, 68, 20, 13, "R2=");
  row("Label10", "QLabel", 472, 68, 7, 13, "K");
  row("Label11", "QLabel", 256, 100, 13, 13, "C=");
  row("Label12", "QLabel", 352, 100, 12, 13, "nF");
  row("Label13", "QLabel", 376, 100, 20, 13, "R1=");
  row("Label14", "QLabel", 472, 100, 7, 13, "K");
  row("Label15", "QLabel", 352, 124, 7, 13, "K");
  row("Label16", "QLabel", 248, 124, 23, 13, "Rfb=");
  row("Label17", "QLabel", 376, 124, 20, 13, "R2=");
  row("Label18", "QLabel", 472, 124, 7, 13, "K");
  row("Label19", "QLabel", 256, 156, 13, 13, "C=");
  row("Label20", "QLabel", 352, 156, 12, 13, "nF");
  row("Label21", "QLabel", 376, 156, 20, 13, "R1=");
  row("Label22", "QLabel", 472, 156, 7, 13, "K");
  row("Label23", "QLabel", 352, 180, 7, 13, "K");
  row("Label24", "QLabel", 248, 180, 23, 13, "Rfb=");
  row("Label25", "QLabel", 376, 180, 20, 13, "R2=");
  row("Label26", "QLabel", 472, 180, 7, 13, "K");
  row("F_Type", "QComboBox", 8, 176, 153, 21, "Bessel");
  row("F_Pole", "QComboBox", 176, 176, 69, 21, "1-Pole");
  row("FEdit", "EntryEdit", 280, 8, 65, 21, "10");
  row("C11Edit", "EntryEdit", 280, 40, 65, 21, "1");
  row("C21Edit", "EntryEdit", 280, 96, 65, 21, "1");
  row("C31Edit", "EntryEdit", 280, 152, 65, 21, "1");
  row("R11Edit", "QLineEdit", 400, 40, 65, 21, "Complex");
  row("R12Edit", "QLineEdit", 400, 64, 65, 21, "Complex");
  row("R21Edit", "QLineEdit", 400, 96, 65, 21, "");
  row("R22Edit", "QLineEdit", 400, 120, 65, 21, "");
  row("R31Edit", "QLineEdit", 400, 152, 65, 21, "");
  row("R32Edit", "QLineEdit", 400, 176, 65, 21, "");
  row("Rfb1Edit", "QLineEdit", 280, 64, 65, 21, "");
  row("Rfb2Edit", "QLineEdit", 280, 120, 65, 21, "");
  row("Rfb3Edit", "QLineEdit", 280, 176, 65, 21, "");
  row("Panel1", "QFrame", 8, 8, 237, 157, "");
  // Geometry is relative to the parent, here Panel1: its 237 by 157 less a frame of 2 on both
  // sides leaves 233 by 153. The empty text is not compared for this row.
  row("Image1", "QLabel", 2, 2, 233, 153, "");
  // The bar closes the window at the bottom: 206 + 19 = 225, the height that windowFrame()
  // expects.
  row("SBar", "QStatusBar", 0, 206, 487, 19, "");
}

void TestMainWindow::controls() {
  QFETCH(QString, name);
  QFETCH(QString, kind);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  // The temporary byte array lives until the end of this statement, long enough for the lookup
  // that uses its pointer.
  QWidget *c = w(name.toLatin1().constData());
  // The class name is exact, where a qobject_cast would let an EntryEdit pass as a QLineEdit.
  QCOMPARE(QString(c->metaObject()->className()), kind);
  QCOMPARE(c->geometry(), geometry);
  QVERIFY(c->isVisible());
  // Image1 is a label with a picture and no text to measure. It falls through to the casts below,
  // which give null, so it is checked for class, geometry and visibility alone.
  if (auto *label = qobject_cast<QLabel *>(c); label && name != "Image1") {
    QCOMPARE(label->text(), text);
    // The text must fit the label's box in the face the window uses.
    QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= geometry.width(), qPrintable(text));
    QVERIFY(label->fontMetrics().height() <= geometry.height());
  } else if (auto *l = qobject_cast<QComboBox *>(c)) {
    QCOMPARE(l->currentText(), text);
  } else if (auto *e = qobject_cast<QLineEdit *>(c)) {
    QCOMPARE(e->text(), text);
    // EntryEdit passes the cast to QLineEdit as well, so the kind has to tell the two apart.
    const bool result = kind == "QLineEdit";
    // The window starts with 1-Pole, which uses one capacitor; the entry fields of stages 2 and 3
    // are therefore disabled, as the result fields are.
    QCOMPARE(e->isEnabled(), !result && name != "C21Edit" && name != "C31Edit");
    if (result)
      QCOMPARE(e->focusPolicy(), Qt::NoFocus);
  }
}

void TestMainWindow::windowFrame() {
  QCOMPARE(form->objectName(), QString("Form1"));
  QCOMPARE(QString(form->metaObject()->className()), QString("TForm1"));
  QCOMPARE(form->windowTitle(), QString("VIMO"));
  QCOMPARE(form->size(), QSize(487, 225));
  // Minimum and maximum equal to the size mean that the user cannot resize the window.
  QCOMPARE(form->minimumSize(), QSize(487, 225));
  QCOMPARE(form->maximumSize(), QSize(487, 225));
  QCOMPARE(form->pos(), QPoint(242, 176));
  const auto flags = form->windowFlags();
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowMinimizeButtonHint);
  QVERIFY(flags & Qt::WindowSystemMenuHint);
  QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));

  auto *panel = w<QFrame>("Panel1");
  QCOMPARE(panel->frameShape(), QFrame::WinPanel);
  QCOMPARE(panel->frameShadow(), QFrame::Sunken);
  // The area inside the sunken frame is exactly as large as the picture checked below, so the
  // picture is neither scaled nor cut.
  QCOMPARE(panel->contentsRect(), QRect(2, 2, 233, 153));
  auto *image = w<QLabel>("Image1");
  QCOMPARE(image->parentWidget(), panel);
  QCOMPARE(image->pixmap().size(), QSize(233, 153));
  QVERIFY(!image->hasScaledContents());

  auto *bar = w<QStatusBar>("SBar");
  QVERIFY(bar->isSizeGripEnabled());
  auto *p0 = w<QLabel>("SBarPanel0");
  auto *p1 = w<QLabel>("SBarPanel1");
  QCOMPARE(p0->width(), 250);
  // The second panel must start to the right of the first one's last pixel column, without
  // overlap.
  QVERIFY(p1->geometry().left() > p0->geometry().right());
  QVERIFY(p1->geometry().right() > 400); // the rest of the bar
  QCOMPARE(p0->frameShadow(), QFrame::Sunken);
  QVERIFY(p0->alignment() & Qt::AlignLeft);

  QCOMPARE(list("F_Type")->count(), 6);
  QCOMPARE(list("F_Type")->itemText(2), QString("Chebyshev (0.5 dB Ripple)"));
  QCOMPARE(list("F_Type")->itemText(5), QString("Chebyshev (3.0 dB Ripple)"));
  QCOMPARE(list("F_Pole")->count(), 4);
  QCOMPARE(list("F_Pole")->itemText(3), QString("6-Pole"));

  // Disabled fields: grey text on the normal white field.
  const QPalette pal = edit("R11Edit")->palette();
  QCOMPARE(pal.color(QPalette::Disabled, QPalette::Base), QColor(Qt::white));
  QVERIFY(pal.color(QPalette::Disabled, QPalette::Text) != QColor(Qt::black));
}

// The order is an index into F_Pole, not a number of poles: 2 is 4-Pole. The walk starts on
// F_Type, so a cycle names it last, where Tab wraps round to it.
void TestMainWindow::tabOrder_data() {
  QTest::addColumn<int>("order");
  QTest::addColumn<QStringList>("cycle");
  QTest::newRow("1-Pole") << 0 << QStringList{"F_Pole", "FEdit", "C11Edit", "F_Type"};
  QTest::newRow("4-Pole") << 2 << QStringList{"F_Pole", "FEdit", "C11Edit", "C21Edit", "F_Type"};
  QTest::newRow("6-Pole") << 3 << QStringList{"F_Pole",  "FEdit",   "C11Edit",
                                              "C21Edit", "C31Edit", "F_Type"};
}

// Tab walks the lists and the enabled entry fields only, and wraps.
void TestMainWindow::tabOrder() {
  QFETCH(int, order);
  QFETCH(QStringList, cycle);
  if (order != 0) {
    choose("F_Pole", order);
    // Choosing an order works on F_Pole; the walk below has to begin on F_Type in every row.
    list("F_Type")->setFocus(Qt::OtherFocusReason);
  }
  QTRY_VERIFY(list("F_Type")->hasFocus());
  for (const QString &next : cycle) {
    // The key goes to whatever has the focus now, so a step starts where the previous one ended
    // and a wrong stop shows at once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), next);
  }
  // And back again with Shift+Tab.
  for (int i = int(cycle.size()) - 2; i >= -1; --i) {
    // The way back begins on F_Type, the cycle's last entry. For 1-Pole i runs 2, 1, 0, -1, that
    // is C11Edit, FEdit, F_Pole and then F_Type, for which -1 stands in.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), i >= 0 ? cycle[i] : QString("F_Type"));
  }
  // Leaving the fields with their texts untouched must bring no message.
  QCOMPARE(watcher->log(), QStringList());
}

void TestMainWindow::resultFieldsTakeNoFocus() {
  // With 6-Pole the results of the three stages are filled in, so the clicks meet fields that hold
  // text.
  choose("F_Pole", 3);
  type("FEdit", "20");
  for (const char *n : kResultFields) {
    QTest::mouseClick(edit(n), Qt::LeftButton);
    QVERIFY2(edit("FEdit")->hasFocus(), n);
  }
  // Clicking a result field is no leave: the typed 20 is still unread.
  QCOMPARE(form->design().Freq, 10.0);
}

void TestMainWindow::listsTakeNoTypedText() {
  QComboBox *t = list("F_Type");
  QVERIFY(!t->isEditable());
  QVERIFY(!list("F_Pole")->isEditable());
  // A list that is not editable still searches its items by typed letters. Count and current text
  // together show that nothing was added or chosen.
  QTest::keyClicks(t, "xyz");
  QCOMPARE(t->count(), 6);
  QVERIFY(t->currentText() == "Bessel");
}

// The wheel over a list that has no focus would change the choice while a
// typed value waits unread in its field; it does nothing there.
void TestMainWindow::wheelChoosesOnlyInTheFocusedList() {
  QComboBox *t = list("F_Type");
  auto wheelDown = [t] {
    const QPointF at = QPointF(t->rect().center());
    // An angle of -120 is one notch towards the user, which moves a list on by one item. The event
    // is sent straight to the list, so the place of the real mouse pointer does not matter.
    QWheelEvent wheel(at, t->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(t, &wheel);
  };
  type("FEdit", "20");
  wheelDown();
  QCOMPARE(t->currentIndex(), 0);
  QVERIFY(edit("FEdit")->hasFocus());
  QCOMPARE(form->design().Freq, 10.0);

  tabOut("FEdit");            // reads 20; on to C11Edit
  for (int i = 0; i < 3; ++i) // back past FEdit and F_Pole
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QVERIFY(t->hasFocus());
  wheelDown();
  QCOMPARE(t->currentIndex(), 1);
  // The new choice was made after the typed 20 had been read, which is the order that the wheel
  // must not upset.
  QCOMPARE(form->design().Freq, 20.0);
  QCOMPARE(watcher->log(), QStringList());
}

void TestMainWindow::butterworthThenTwoPoleByKeyboard() {
  QComboBox *t = list("F_Type");
  QTRY_VERIFY(t->hasFocus());
  QTest::keyClick(t, Qt::Key_Down); // each step on the closed list is a change
  QCOMPARE(t->currentText(), QString("Butterworth"));
  QTest::keyClick(t, Qt::Key_Tab);
  QComboBox *p = list("F_Pole");
  QVERIFY(p->hasFocus());
  QTest::keyClick(p, Qt::Key_Down);
  QCOMPARE(p->currentText(), QString("2-Pole"));
  // Butterworth at 10 kHz and 1 nF: 1 / (2π · 10 kHz · 1 nF) is 15.915 K. Divided by √2 this gives
  // 11.254, multiplied by √2 it gives 22.508, and the third value is twice their sum, 67.524.
  QCOMPARE(results(), QStringList({"11.254", "22.508", "67.524", "", "", "", "", "", ""}));
  // QTest hands the key to the widget named, so this list steps on although F_Pole has the focus.
  QTest::keyClick(t, Qt::Key_Down); // Chebyshev 0.5 dB, same order
  QTest::keyClick(t, Qt::Key_Down);
  QTest::keyClick(t, Qt::Key_Down);
  QTest::keyClick(t, Qt::Key_Down);
  // Four presses have taken the index from 1 to 5. This fifth finds no next item, and the list
  // stays at its end without wrapping.
  QTest::keyClick(t, Qt::Key_Down); // Chebyshev 3.0 dB
  QCOMPARE(t->currentIndex(), 5);
  QCOMPARE(edit("R11Edit")->text().isEmpty(), false);
  QVERIFY(edit("R11Edit")->text() != "11.254");
  QCOMPARE(watcher->log(), QStringList());
}

void TestMainWindow::sixPoleByMouseAndBack() {
  choose("F_Type", 1);
  choose("F_Pole", 3);
  for (const char *c : {"C11Edit", "C21Edit", "C31Edit"})
    QVERIFY2(edit(c)->isEnabled(), c);
  // The middle stage equals the single stage of 2-Pole. In each stage the first two values
  // multiply to 15.915 squared, and the third is twice their sum, apart from rounding.
  QCOMPARE(results(), QStringList({"8.238", "30.747", "77.971", "11.254", "22.508", "67.524",
                                   "30.749", "8.238", "77.973"}));
  choose("F_Pole", 1);
  QVERIFY(edit("C11Edit")->isEnabled());
  QVERIFY(!edit("C21Edit")->isEnabled());
  QVERIFY(!edit("C31Edit")->isEnabled());
  // Going back to 2-Pole has to empty the results of stages 2 and 3, or old values would stand
  // beside the new ones.
  QCOMPARE(results(), QStringList({"11.254", "22.508", "67.524", "", "", "", "", "", ""}));
  // A disabled field keeps its text.
  QCOMPARE(edit("C21Edit")->text(), QString("1"));
}

// "abc" then Tab: sound, message, "10" back and wholly selected, the focus
// kept, and the frequency handler recomputes all the same.
void TestMainWindow::invalidFrequencyThenTab() {
  choose("F_Pole", 1);
  type("FEdit", "abc");
  tabOut("FEdit");
  // The order in the log counts: the sound comes before the box.
  QTRY_COMPARE(watcher->log(),
               QStringList({"sound", "RejectionDialog Invalid floating point value"}));
  QLineEdit *f = edit("FEdit");
  QTRY_VERIFY(f->hasFocus());
  QCOMPARE(f->text(), QString("10"));
  QCOMPARE(f->selectedText(), QString("10"));
  QVERIFY(!list("F_Pole")->hasFocus());
  QCOMPARE(form->design().Freq, 10.0);
  // This is also the value from before the rejection, so it shows that nothing was spoilt. The
  // recomputation itself is proved by rejectedFrequencyStillRecomputes().
  QCOMPARE(edit("R11Edit")->text(), QString("7.223"));

  const auto &box = watcher->boxes().at(0);
  QCOMPARE(box.title, QString("Error"));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.buttons, 1);
  QVERIFY(box.okHasFocus);
  QVERIFY(box.buttonCentred);
  QVERIFY(!box.hasParent);
  const QPoint screenCentre = form->screen()->availableGeometry().center();
  // The horizontal and vertical distances together may come to 4 pixels, which leaves room for
  // rounding and a window frame.
  QVERIFY2((box.centre - screenCentre).manhattanLength() <= 4, "centred on the screen");
}

// The recomputation after a rejected frequency is made visible by a zero
// capacitor left behind, which makes it fail: the report follows the
// rejection.
void TestMainWindow::rejectedFrequencyStillRecomputes() {
  choose("F_Pole", 1);
  type("C11Edit", "0");
  pressEnter("C11Edit");
  QTRY_COMPARE(watcher->log(), QStringList({"ErrorReport Floating point division by zero."}));
  // A failed computation leaves the results of the last good one standing.
  QCOMPARE(results(), QStringList({"7.223", "21.672", "57.791", "", "", "", "", "", ""}));
  watcher->clear();

  type("FEdit", "abc");
  tabOut("FEdit");
  QTRY_COMPARE(watcher->log(), QStringList({"sound", "RejectionDialog Invalid floating point value",
                                            "ErrorReport Floating point division by zero."}));
  QCOMPARE(watcher->boxes().at(1).icon, QMessageBox::Critical);
  // The title tells the two kinds of message apart: a rejection is headed "Error", a report is
  // not.
  QCOMPARE(watcher->boxes().at(1).title, QString("Tst_main_window"));
  QTRY_VERIFY(edit("FEdit")->hasFocus());
  QCOMPARE(edit("FEdit")->text(), QString("10"));
}

// The same with a click on a list: Qt hands the focus over on the press,
// before the list sees it; the list must neither keep the focus nor open.
void TestMainWindow::invalidFrequencyThenClickOnList() {
  QComboBox *t = list("F_Type");
  // The comma is not the decimal separator here, so this is as invalid as "abc".
  type("FEdit", "1,5");
  // Installed after the typing, so it counts just the focus that the click brings.
  FocusInCounter focusIns(t);
  watcher->answerKey = Qt::Key_Escape; // the message answers Escape too
  QTest::mouseClick(t, Qt::LeftButton);
  QTRY_COMPARE(watcher->log(),
               QStringList({"sound", "RejectionDialog Invalid floating point value"}));
  // The checks that follow expect something not to happen. Events still waiting must run first, or
  // a list opening late would go unnoticed.
  settle();
  QVERIFY(!t->view()->isVisible());
  QCOMPARE(focusIns.count, 0);
  QLineEdit *f = edit("FEdit");
  QTRY_VERIFY(f->hasFocus());
  QCOMPARE(f->text(), QString("10"));
  QCOMPARE(f->selectedText(), QString("10"));
  QCOMPARE(t->currentIndex(), 0);

  // The next click on the list is the user's own again.
  QTest::mouseClick(t, Qt::LeftButton);
  // FEdit holds a valid 10 again, so leaving it now raises nothing that could hold the list back.
  QTRY_VERIFY(t->view()->isVisible());
  QTest::keyClick(t->view(), Qt::Key_Escape);
  QTRY_VERIFY(!t->view()->isVisible());
}

// Capacitor fields recompute only when the value changed. A zero capacitor
// in stage 1 makes every recomputation fail, so a report shows each one.
void TestMainWindow::capacitorRecomputesOnlyOnChange() {
  choose("F_Pole", 2);
  type("C11Edit", "0");
  pressEnter("C11Edit");
  QTRY_COMPARE(watcher->log(), QStringList({"ErrorReport Floating point division by zero."}));
  watcher->clear();

  type("C21Edit", "1.000"); // leaving C11Edit with its unchanged 0: no recomputation
  tabOut("C21Edit");
  settle();
  QCOMPARE(watcher->log(), QStringList());
  QCOMPARE(edit("C21Edit")->text(), QString("1.000")); // kept as typed

  // Another spelling of 1. It is the number that is compared with the stored value, not the text.
  type("C21Edit", "1e0");
  pressEnter("C21Edit");
  settle();
  QCOMPARE(watcher->log(), QStringList());

  type("C21Edit", "xyz");
  tabOut("C21Edit");
  QTRY_COMPARE(watcher->log(),
               QStringList({"sound", "RejectionDialog Invalid floating point value"}));
  settle();
  // Sound and box, but no third entry: unlike a frequency, a rejected capacitor does not
  // recompute, which would have added the division report.
  QCOMPARE(watcher->log().size(), 2);
  // The text comes back from the stored value, hence "1" and not the "1.000" or "1e0" typed
  // before.
  QCOMPARE(edit("C21Edit")->text(), QString("1"));
  QTRY_VERIFY(edit("C21Edit")->hasFocus());
  QCOMPARE(edit("C21Edit")->selectedText(), QString("1"));
  watcher->clear();

  type("C21Edit", "2.2");
  tabOut("C21Edit");
  QTRY_COMPARE(watcher->log(), QStringList({"ErrorReport Floating point division by zero."}));
  // The new value is stored even though the computation it set off has failed on stage 1.
  QCOMPARE(form->design().Cap[1], 2.2);
}

void TestMainWindow::enterSelectsAndKeepsFocus() {
  choose("F_Type", 1);
  choose("F_Pole", 3);
  type("C21Edit", "4.7");
  pressEnter("C21Edit");
  QLineEdit *c = edit("C21Edit");
  QVERIFY(c->hasFocus());
  QCOMPARE(c->text(), QString("4.7")); // kept as typed
  QCOMPARE(c->selectedText(), QString("4.7"));
  QCOMPARE(form->design().Cap[1], 4.7);
  QCOMPARE(edit("R21Edit")->text(), QString("2.394")); // 11.254 / 4.7
  // Stage 1 does not depend on the capacitor of stage 2 and keeps its value.
  QCOMPARE(edit("R11Edit")->text(), QString("8.238"));

  type("FEdit", "1");
  QTest::keyClick(edit("FEdit"), Qt::Key_Enter); // the keypad's Enter
  QVERIFY(edit("FEdit")->hasFocus());
  QCOMPARE(edit("FEdit")->selectedText(), QString("1"));
  // A tenth of the frequency gives ten times the resistance. It is 82.383 and not 82.380 because
  // the field shows a rounded value.
  QCOMPARE(edit("R11Edit")->text(), QString("82.383"));
  QCOMPARE(watcher->log(), QStringList());
}

void TestMainWindow::restoredTextUsesGeneralFormat() {
  type("FEdit", "0.00001");
  pressEnter("FEdit");
  QCOMPARE(form->design().Freq, 0.00001);
  type("FEdit", "--1");
  pressEnter("FEdit");
  QTRY_COMPARE(watcher->log(),
               QStringList({"sound", "RejectionDialog Invalid floating point value"}));
  // An accepted text stays as typed, so a rejection is needed to see how the window writes the
  // number: with an exponent that has no padding zeros.
  QCOMPARE(edit("FEdit")->text(), QString("1E-5"));
  QTRY_VERIFY(edit("FEdit")->hasFocus());
  QCOMPARE(edit("FEdit")->selectedText(), QString("1E-5"));
}

void TestMainWindow::zeroFrequencyReportsDivisionByZero() {
  // With 1-Pole nothing is sized, so nothing fails.
  type("FEdit", "0");
  pressEnter("FEdit");
  settle();
  QCOMPARE(watcher->log(), QStringList());
  // The 0 was accepted and stored. Left there, it would make the choice of 2-Pole below fail and
  // put a report of its own into the log.
  type("FEdit", "10");
  pressEnter("FEdit");

  choose("F_Type", 1);
  choose("F_Pole", 1);
  const QStringList before = results();
  type("FEdit", "0");
  pressEnter("FEdit");
  QTRY_COMPARE(watcher->log(), QStringList({"ErrorReport Floating point division by zero."}));
  const auto &box = watcher->boxes().at(0);
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.buttons, 1);
  QCOMPARE(box.title, QString("Tst_main_window"));
  QCOMPARE(results(), before);
  QCOMPARE(panel(1), QString());
  // Zero is a valid number, so it is stored; the division fails afterwards.
  QCOMPARE(form->design().Freq, 0.0);
  // The program goes on: a good value recomputes.
  type("FEdit", "20");
  pressEnter("FEdit");
  // Twice the frequency halves the resistance: 11.254 / 2 = 5.627.
  QCOMPARE(edit("R11Edit")->text(), QString("5.627"));
}

void TestMainWindow::hugeFrequencyReportsOverflow() {
  choose("F_Pole", 1);
  const QStringList before = results();
  // A well-formed number, but beyond the largest double, about 1.8E308. It brings a report and not
  // a rejection: no sound, the typed text stays, and the stored 10 is kept.
  type("FEdit", "1E309");
  pressEnter("FEdit");
  QTRY_COMPARE(watcher->log(), QStringList({"ErrorReport Floating point overflow."}));
  QCOMPARE(edit("FEdit")->text(), QString("1E309"));
  QCOMPARE(form->design().Freq, 10.0);
  QCOMPARE(results(), before);
}

// A report on the way to a list interrupts the click: the focus goes on to
// the list, which does not open under the box, and the window is usable.
void TestMainWindow::reportOnTheWayToAList() {
  choose("F_Type", 1);
  choose("F_Pole", 1);
  type("FEdit", "1E309");
  QComboBox *p = list("F_Pole");
  QTest::mouseClick(p, Qt::LeftButton);
  QTRY_COMPARE(watcher->log(), QStringList({"ErrorReport Floating point overflow."}));
  settle();
  // Checked after settle(), so a list that opened late, behind the box, would be found here.
  QVERIFY(!p->view()->isVisible());
  QTRY_VERIFY(form->isActiveWindow());
  QTRY_VERIFY(p->hasFocus());
  // One step from 2-Pole to 4-Pole. It computes with the stored 10 kHz, as the text 1E309 still in
  // FEdit was never taken over.
  QTest::keyClick(p, Qt::Key_Down);
  QCOMPARE(p->currentText(), QString("4-Pole"));
  QCOMPARE(edit("R21Edit")->text(), QString("20.794")); // 1 / (0.7654 · 2π · 10 kHz · 1 nF)
  QCOMPARE(edit("FEdit")->text(), QString("1E309"));
}

void TestMainWindow::clickOnListReadsFirst() {
  type("FEdit", "20");
  QComboBox *t = list("F_Type");
  QTest::mouseClick(t, Qt::LeftButton); // leaves FEdit: read and recompute
  QTRY_VERIFY(t->view()->isVisible());
  // Read while the list is still open, which shows that the 20 was taken over before any item was
  // chosen.
  QCOMPARE(form->design().Freq, 20.0);
  chooseOpen(t, 1);
  choose("F_Pole", 1);
  QCOMPARE(edit("R11Edit")->text(), QString("5.627"));
  QCOMPARE(watcher->log(), QStringList());
}

void TestMainWindow::clickOnPictureDoesNotRead() {
  choose("F_Pole", 1);
  type("FEdit", "20");
  // None of these takes the focus on a click, so FEdit is not left and its text stays unread until
  // the Tab below.
  for (const char *n : {"Image1", "Label1", "SBar", "Panel1"})
    QTest::mouseClick(w(n), Qt::LeftButton);
  QVERIFY(edit("FEdit")->hasFocus());
  QCOMPARE(edit("R11Edit")->text(), QString("7.223"));
  QCOMPARE(form->design().Freq, 10.0);
  tabOut("FEdit");
  // Now the 20 is read, and 7.223 K at 10 kHz is halved.
  QCOMPARE(edit("R11Edit")->text(), QString("3.612"));
}

void TestMainWindow::deactivationDoesNotRead() {
  type("FEdit", "abc");
  // A widget without a parent is a window of its own; activating it takes the activation away from
  // the form, as another program would.
  QWidget other;
  other.setWindowTitle("another program");
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  settle();
  QCOMPARE(watcher->log(), QStringList());
  other.close();
  form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  QTRY_VERIFY(edit("FEdit")->hasFocus());
  QCOMPARE(edit("FEdit")->text(), QString("abc"));
  // Coming back could set off a late reading just as going away could, so the log is checked a
  // second time.
  settle();
  QCOMPARE(watcher->log(), QStringList());
}

void TestMainWindow::closingDoesNotRead() {
  type("FEdit", "abc");
  // Closing and destroying can each take the focus from the field, so pending events are run after
  // both steps before the log is checked.
  form->close();
  settle();
  form.reset();
  settle();
  QCOMPARE(watcher->log(), QStringList());
}

void TestMainWindow::tabbingInSelectsClickingPlacesCaret() {
  QTRY_VERIFY(list("F_Type")->hasFocus());
  QTest::keyClick(list("F_Type"), Qt::Key_Tab);
  QTest::keyClick(list("F_Pole"), Qt::Key_Tab);
  QVERIFY(edit("FEdit")->hasFocus());
  // Arriving by Tab selects the text, so that typing replaces it.
  QCOMPARE(edit("FEdit")->selectedText(), QString("10"));
  QTest::mouseClick(edit("C11Edit"), Qt::LeftButton);
  QVERIFY(edit("C11Edit")->hasFocus());
  // Arriving by mouse must leave the text unselected. QString() compares equal to any empty text.
  QCOMPARE(edit("C11Edit")->selectedText(), QString());
}

// The separator is the user's, read at start and again on a locale change.
void TestMainWindow::localeSeparatorIsReadAgain() {
  choose("F_Pole", 1);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QEvent change(QEvent::LocaleChange);
  // Changing the default locale does not tell the running window anything. The event does, and
  // sendEvent delivers it before the next line runs.
  QCoreApplication::sendEvent(qApp, &change);

  type("C11Edit", "4,7");
  pressEnter("C11Edit");
  QCOMPARE(form->design().Cap[0], 4.7);
  // The results follow the new separator too: 7.223 / 4.7 is 1.537, written with a comma.
  QCOMPARE(edit("R11Edit")->text(), QString("1,537"));
  QCOMPARE(watcher->log(), QStringList());

  // With the comma in force, the point is no longer accepted, not even as a mark between
  // thousands.
  type("C11Edit", "2.2");
  pressEnter("C11Edit");
  QTRY_COMPARE(watcher->log(),
               QStringList({"sound", "RejectionDialog Invalid floating point value"}));
  QCOMPARE(edit("C11Edit")->text(), QString("4,7"));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
