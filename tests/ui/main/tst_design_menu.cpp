#include "WindowFixture.h"

#include "ui/main/ResultLook.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QToolTip>

namespace {

QStringList ClipboardLines() {
  return QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
}

// The table's rows that describe a stage: they start with its number.
QStringList StageRows(const QStringList &table) {
  return table.filter(QRegularExpression(QStringLiteral("^[123]\t")));
}

const QString kTableHeader = QStringLiteral(
    "Stage\tC (nF)\tR1 (kΩ)\tR2 (kΩ)\tRfb (kΩ)\tf0 (kHz)\tQ\tR1 std (kΩ)\tR2 std (kΩ)\t"
    "Rfb std (kΩ)\tf0 std (kHz)\tQ std\tQ min\tQ max\tGBW min (MHz)");

} // namespace

class TestDesignMenu : public QObject, protected WindowFixture {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void chooseCapacitorsSaysItsRule();
  void copyShortcutsFromEveryControl_data();
  void copyShortcutsFromEveryControl();
  void menuOpensFromEveryPart_data();
  void menuOpensFromEveryPart();
  void entryFieldKeepsItsEditMenu_data();
  void entryFieldKeepsItsEditMenu();
  void rightClickOnAListOpensNoList();
  void refusedRightClickOpensNoMenu_data();
  void refusedRightClickOpensNoMenu();
  void copyItemsOnlyWithSomethingToCopy_data();
  void copyItemsOnlyWithSomethingToCopy();
  void itemsByMouse();
  void itemsByKeyboard();
  void choicesStartAtTheirDefaults();
  void seriesChangesTipsAndTableNotResults();
  void openingAndClosingReadsNothing_data();
  void openingAndClosingReadsNothing();
  void copyIsOfTheStoredDesign();
  void quitReadsNothing_data();
  void quitReadsNothing();

  void tooltips_data();
  void tooltips();
  void pictureTooltipHasThePlot();
  void unsizedStageTooltipSaysSo();

  void warningColour();
  void warningColourFollowsTolerances();

private:
  QString tooltipOver(QWidget *control);
  QColor textColour(const char *field) const {
    return edit(field)->palette().color(QPalette::Disabled, QPalette::Text);
  }
  QColor warningText() const;
};

void TestDesignMenu::initTestCase() {
  // Quit closes the only window; the test goes on after it.
  QApplication::setQuitOnLastWindowClosed(false);
}

void TestDesignMenu::init() {
  openWindow();
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
}

void TestDesignMenu::cleanup() {
  QToolTip::hideText();
  while (QWidget *popup = QApplication::activePopupWidget())
    popup->close();
  closeWindow();
}

QString TestDesignMenu::tooltipOver(QWidget *control) {
  // A tooltip fades out: wait until the last one is gone.
  QToolTip::hideText();
  QTest::mouseMove(form.get(), QPoint(2, 2));
  if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000))
    return {};
  QTest::mouseMove(control, control->rect().center());
  if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 3000))
    return {};
  // Its shares of builds come first as an estimate: wait for the final ones.
  if (!QTest::qWaitFor([] { return !QToolTip::text().contains(QStringLiteral("estimating")); },
                       kWindowWaitMs))
    return {};
  return QToolTip::text();
}

QColor TestDesignMenu::warningText() const {
  // What the result look gives a warning field in this window's palette.
  QLineEdit reference(form.get());
  reference.setEnabled(false);
  ApplyResultLook(&reference, true);
  return reference.palette().color(QPalette::Disabled, QPalette::Text);
}

void TestDesignMenu::copyShortcutsFromEveryControl_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<int>("key");
  for (const char *control : {"F_Type", "F_Pole", "FEdit", "C21Edit"}) {
    QTest::addRow("Ctrl+Shift+C in %s", control) << control << int(Qt::Key_C);
    QTest::addRow("Ctrl+Shift+N in %s", control) << control << int(Qt::Key_N);
    QTest::addRow("Ctrl+Shift+L in %s", control) << control << int(Qt::Key_L);
  }
}

void TestDesignMenu::copyShortcutsFromEveryControl() {
  QFETCH(QString, control);
  QFETCH(int, key);
  chebyshev6();
  QWidget *target = focusControl(control.toLatin1().constData());
  QVERIFY(target->hasFocus());
  QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier | Qt::ShiftModifier);
  const QStringList lines = ClipboardLines();
  if (key == Qt::Key_L) {
    // The parts list: stage 1's R1 in E96 under the deck's designator, the
    // six capacitors of 1 nF in one row, the three op-amps in another.
    QCOMPARE(lines.value(1), QStringLiteral("Designators\tValue\tSeries\tTolerance\tQuantity"));
    QVERIFY2(lines.contains(QStringLiteral("R1\t56.2 kΩ\tE96\t±1 %\t1")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.contains(QStringLiteral("C1, C2, C3, C4, C5, C6\t1 nF\tE6\t±5 %\t6")));
    QVERIFY(
        lines.contains(QStringLiteral("U1, U2, U3\top-amp, ideal (no figures entered)\t\t\t3")));
  } else if (key == Qt::Key_N) {
    // The deck's first element lines, after the title: the source, then
    // stage 1's parts with its E96 values in ohms.
    const QStringList elements = lines.mid(1).filter(QRegularExpression(QStringLiteral("^[A-Z]")));
    QVERIFY2(elements.size() >= 22, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(elements.mid(0, 3),
             (QStringList{"Vin s1_in 0 DC 0 AC 1", "R1 s1_in s1_a 56200", "R2 s1_a s1_p 52300"}));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^E"))).size(), 3);
    QCOMPARE(lines.last(), QString());
    QVERIFY(lines.contains(QStringLiteral(".end")));
  } else {
    QVERIFY(lines.first().startsWith(kTableHeader));
    const QStringList rows = StageRows(lines);
    QCOMPARE(rows.size(), 3);
    // Stage 1 as the result fields show it, then in E96.
    QVERIFY2(rows[0].startsWith(QStringLiteral("1\t1\t56.7984\t52.0771\t217.751\t")),
             qPrintable(rows[0]));
    QVERIFY(rows[2].startsWith(QStringLiteral("3\t1\t212.096\t1.29711\t426.786\t")));
  }
  // A shortcut is no leave: the focus stays, nothing was read.
  QVERIFY(target->hasFocus());
  QVERIFY(watcher->boxes().isEmpty());
}

void TestDesignMenu::menuOpensFromEveryPart_data() {
  QTest::addColumn<QString>("part");
  for (const char *part :
       {"Image1", "Label5", "R11Edit", "Rfb3Edit", "SBar", "SBarPanel0", "F_Type", "F_Pole"})
    QTest::newRow(part) << part;
}

void TestDesignMenu::menuOpensFromEveryPart() {
  QFETCH(QString, part);
  rightClick(w(part.toLatin1().constData()));
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = ActiveMenu()));
  QCOMPARE(menu->objectName(), QStringLiteral("DesignMenu"));
  QStringList texts;
  for (QAction *a : menu->actions())
    texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  QCOMPARE(texts, (QStringList{"Copy Design", "Copy SPICE Netlist", "Copy Parts List", "Response",
                               "Standard Values", "Resistor Tolerance", "Capacitor Tolerance", "-",
                               "Capacitor Series", "Choose Capacitors", "-", "Quit"}));
  QCOMPARE(MenuItem(menu, "Copy Design")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+C")));
  QCOMPARE(MenuItem(menu, "Copy SPICE Netlist")->shortcut(),
           QKeySequence(QStringLiteral("Ctrl+Shift+N")));
  QCOMPARE(MenuItem(menu, "Copy Parts List")->shortcut(),
           QKeySequence(QStringLiteral("Ctrl+Shift+L")));
  QCOMPARE(MenuItem(menu, "Response")->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
  QCOMPARE(MenuItem(menu, "Quit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  QCOMPARE(MenuItem(menu, "Choose Capacitors")->shortcut(),
           QKeySequence(QStringLiteral("Ctrl+Shift+K")));
  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!ActiveMenu());
}

// Hovering Choose Capacitors shows the rule it chooses by, with how a
// stage that no capacitor keeps in range is judged: by its worst resistor.
// The other items have no tooltip, and show none.
void TestDesignMenu::chooseCapacitorsSaysItsRule() {
  rightClick(w("Image1"));
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = ActiveMenu()));
  QToolTip::hideText();
  QTest::mouseMove(menu, menu->actionGeometry(MenuItem(menu, "Quit")).center());
  QTest::qWait(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay) + 300);
  QVERIFY(!QToolTip::isVisible());
  QTest::mouseMove(menu, menu->actionGeometry(MenuItem(menu, "Choose Capacitors")).center());
  QTRY_VERIFY(QToolTip::isVisible());
  const QString tip = QToolTip::text();
  QVERIFY2(tip.contains(QString::fromUtf8("the one whose resistor farthest outside the range lies "
                                          "least far outside it, in decades (the worst of the "
                                          "three counts, not their sum nor how many lie "
                                          "outside)")),
           qPrintable(tip));
  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!ActiveMenu());
}

void TestDesignMenu::entryFieldKeepsItsEditMenu_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("right-click") << "right-click";
  QTest::newRow("Menu key") << "menu";
  QTest::newRow("Shift+F10") << "shift+f10";
}

void TestDesignMenu::entryFieldKeepsItsEditMenu() {
  QFETCH(QString, how);
  QLineEdit *field = edit("C11Edit");
  selectField(field);
  if (how == QLatin1String("right-click"))
    rightClick(field);
  else if (how == QLatin1String("menu"))
    QTest::keyClick(field, Qt::Key_Menu);
  else
    QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = ActiveMenu()));
  QVERIFY(menu->objectName() != QLatin1String("DesignMenu"));
  const QList<QAction *> actions = menu->actions();
  // The field's own items first, as Qt makes them for any entry field.
  QVERIFY(actions.size() > 8);
  QVERIFY(actions.first()->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Undo")));
  const int copyDesign = static_cast<int>(actions.indexOf(MenuItem(menu, "Copy Design")));
  QVERIFY(copyDesign > 2);
  QVERIFY(actions[copyDesign - 1]->isSeparator());
  QStringList tail;
  for (int i = copyDesign; i < actions.size(); ++i)
    tail << (actions[i]->isSeparator() ? QStringLiteral("-") : actions[i]->text());
  QCOMPARE(tail, (QStringList{"Copy Design", "Copy SPICE Netlist", "Copy Parts List", "Response",
                              "Standard Values", "Resistor Tolerance", "Capacitor Tolerance", "-",
                              "Capacitor Series", "Choose Capacitors", "-", "Quit"}));
  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!ActiveMenu());
  QVERIFY(field->hasFocus());
}

// The design menu, not the list's items, and only the click's focus move:
// the list is the focus as after a left click, the text typed before is read.
void TestDesignMenu::rightClickOnAListOpensNoList() {
  choose("F_Pole", 1);
  type("FEdit", QStringLiteral("20"));
  QComboBox *types = list("F_Type");
  rightClick(types);
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = ActiveMenu()));
  QCOMPARE(menu->objectName(), QStringLiteral("DesignMenu"));
  QVERIFY(!types->view()->isVisible());
  QCOMPARE(form->design().Freq, 20.0);
  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!ActiveMenu());
  QCOMPARE(types->currentIndex(), 0);
  QTRY_VERIFY(types->hasFocus());
  // The left button still opens the list.
  choose("F_Type", 2);
}

void TestDesignMenu::refusedRightClickOpensNoMenu_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("box");
  const QString rejected = QStringLiteral("RejectionDialog Invalid floating point value");
  const QString report = QStringLiteral("ErrorReport Floating point overflow.");
  QTest::newRow("rejected text, another field") << "abc"
                                                << "C11Edit" << rejected;
  QTest::newRow("rejected text, a list") << "abc"
                                         << "F_Pole" << rejected;
  QTest::newRow("report on the way to another field") << "1E309"
                                                      << "C11Edit" << report;
  QTest::newRow("report on the way to a list") << "1E309"
                                               << "F_Pole" << report;
}

// A right-click on another control while the field holds a text that is
// refused, or whose report interrupts the move: the click goes no further,
// so no menu opens whose items would act on a control the user never got.
void TestDesignMenu::refusedRightClickOpensNoMenu() {
  QFETCH(QString, typed);
  QFETCH(QString, target);
  QFETCH(QString, box);
  choose("F_Pole", 1);
  QLineEdit *field = edit("FEdit");
  type(field, typed);
  QWidget *clicked = w(target.toLatin1().constData());
  rightClick(clicked);
  QTRY_VERIFY(watcher->log().contains(box));
  settle();
  QVERIFY2(!QApplication::activePopupWidget(),
           qPrintable(QApplication::activePopupWidget()
                          ? QApplication::activePopupWidget()->metaObject()->className()
                          : ""));
  QTRY_VERIFY(form->isActiveWindow());
  if (box.startsWith(QLatin1String("Rejection"))) {
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(field->text(), QStringLiteral("10"));
  } else {
    // The report's move is the user's: the focus went on, only the menu
    // did not come under the box.
    QTRY_VERIFY(clicked->hasFocus());
  }
  // The next right-click is the user's own again.
  const int boxes = static_cast<int>(watcher->boxes().size());
  rightClick(clicked);
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = ActiveMenu()));
  QCOMPARE(menu->objectName() == QLatin1String("DesignMenu"),
           qobject_cast<QComboBox *>(clicked) != nullptr);
  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!ActiveMenu());
  QCOMPARE(watcher->boxes().size(), boxes);
}

void TestDesignMenu::copyItemsOnlyWithSomethingToCopy_data() {
  QTest::addColumn<int>("order");
  QTest::addColumn<QString>("freq");
  QTest::addColumn<bool>("something");
  QTest::addColumn<QString>("tableLine");
  QTest::newRow("1-Pole: nothing sized") << 0 << "10" << false << "F (kHz)\t10";
  QTest::newRow("zero frequency: the design failed")
      << 1 << "0" << false
      << "Not computed: The corner frequency or the capacitor of a stage is zero.";
  QTest::newRow("2-Pole") << 1 << "10" << true << "F (kHz)\t10";
  QTest::newRow("back to 1-Pole after a sized design") << -1 << "10" << false << "F (kHz)\t10";
}

// While there is nothing to copy the menu's copy items are disabled, so an
// earlier design's table or netlist left in the clipboard is not taken for
// this one; the shortcuts do what they always do.
void TestDesignMenu::copyItemsOnlyWithSomethingToCopy() {
  QFETCH(int, order);
  QFETCH(QString, freq);
  QFETCH(bool, something);
  QFETCH(QString, tableLine);
  if (order < 0) {
    choose("F_Pole", 1);
    choose("F_Pole", 0);
  } else if (order > 0) {
    choose("F_Pole", order);
  }
  type("FEdit", freq);
  pressEnter("FEdit");
  settle();
  watcher->clear();

  for (const char *where : {"Image1", "FEdit"}) {
    rightClick(w(where));
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = ActiveMenu()));
    QVERIFY(MenuItem(menu, "Copy Design") && MenuItem(menu, "Copy SPICE Netlist"));
    QCOMPARE(MenuItem(menu, "Copy Design")->isEnabled(), something);
    QCOMPARE(MenuItem(menu, "Copy SPICE Netlist")->isEnabled(), something);
    QCOMPARE(MenuItem(menu, "Copy Parts List")->isEnabled(),
             MenuItem(menu, "Copy Design")->isEnabled());
    QVERIFY(MenuItem(menu, "Quit")->isEnabled());
    if (something) {
      QTest::keyClick(menu, Qt::Key_Escape);
    } else {
      // A click on a disabled item copies nothing and leaves the menu open.
      QTest::mouseClick(menu, Qt::LeftButton, {},
                        menu->actionGeometry(MenuItem(menu, "Copy SPICE Netlist")).center());
      settle();
      QCOMPARE(ActiveMenu(), menu);
      QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
      QTest::keyClick(menu, Qt::Key_Escape);
    }
    QTRY_VERIFY(!ActiveMenu());
  }

  // After the menu has been shown, the shortcuts as ever: the netlist only
  // of a circuit there is, the table of whatever the design is.
  QLineEdit *field = edit("FEdit");
  QVERIFY(field->hasFocus());
  QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  if (something)
    QVERIFY(ClipboardLines().contains(QStringLiteral(".end")));
  else
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  const QStringList table = ClipboardLines();
  QVERIFY(table.first().startsWith(kTableHeader));
  QVERIFY2(table.contains(tableLine), qPrintable(table.join(QLatin1Char('\n'))));
  QCOMPARE(StageRows(table).size(), something ? 1 : 0);
  // The parts list of whatever the design is, as the table: parts only of
  // a stage that is sized.
  QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  const QStringList parts = ClipboardLines();
  QCOMPARE(parts.value(1), QStringLiteral("Designators\tValue\tSeries\tTolerance\tQuantity"));
  QCOMPARE(parts.contains(QStringLiteral("no stage is sized: no parts")), !something);
  QVERIFY(watcher->boxes().isEmpty());
}

void TestDesignMenu::itemsByMouse() {
  chebyshev6();
  rightClick(w("Image1"));
  pickByMouse(QStringLiteral("Copy Design"));
  QCOMPARE(StageRows(ClipboardLines()).size(), 3);

  rightClick(w("Label13"));
  pickByMouse(QStringLiteral("Copy SPICE Netlist"));
  QCOMPARE(ClipboardLines().first(),
           QStringLiteral("VIMO Chebyshev (3.0 dB Ripple) 6-Pole low-pass filter"));

  rightClick(w("R11Edit"));
  pickByMouse(QStringLiteral("Copy Parts List"));
  QCOMPARE(ClipboardLines().first(),
           QStringLiteral("Parts of the Chebyshev (3.0 dB Ripple) 6-Pole low-pass filter, F = 10 "
                          "kHz, resistors E96, capacitors E6"));

  rightClick(w("R22Edit"));
  pickByMouse(QStringLiteral("Resistor Tolerance/0.1 %"));
  rightClick(w("R22Edit"));
  pickByMouse(QStringLiteral("Capacitor Tolerance/10 %"));
  rightClick(w("Image1"));
  pickByMouse(QStringLiteral("Standard Values/E24"));
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(list("F_Type"), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  const QStringList table = ClipboardLines();
  QVERIFY(table.contains(QStringLiteral("Series\tE24")));
  QVERIFY(table.contains(QStringLiteral("R tolerance (%)\t0.1")));
  QVERIFY(table.contains(QStringLiteral("C tolerance (%)\t10")));
  // 56.7984 kΩ in E24 is 56.
  QVERIFY2(StageRows(table)[0].section(QLatin1Char('\t'), 7, 7) == QLatin1String("56"),
           qPrintable(StageRows(table)[0]));

  rightClick(w("SBar"));
  pickByMouse(QStringLiteral("Quit"));
  QTRY_VERIFY(!form->isVisible());
}

void TestDesignMenu::itemsByKeyboard() {
  chebyshev6();
  focusList("F_Pole");
  QTest::keyClick(list("F_Pole"), Qt::Key_Menu);
  pickByKeyboard(QStringLiteral("Copy SPICE Netlist"));
  QTRY_VERIFY(!ActiveMenu());
  QVERIFY(ClipboardLines().contains(QStringLiteral("R9 s2_out s3_a 210000")));
  QTest::keyClick(list("F_Pole"), Qt::Key_Menu);
  pickByKeyboard(QStringLiteral("Copy Parts List"));
  QTRY_VERIFY(!ActiveMenu());
  QVERIFY(ClipboardLines().contains(QStringLiteral("R9\t210 kΩ\tE96\t±1 %\t1")));

  QTest::keyClick(list("F_Pole"), Qt::Key_F10, Qt::ShiftModifier);
  pickByKeyboard(QStringLiteral("Standard Values/E12"));
  QTRY_VERIFY(!ActiveMenu());
  QTest::keyClick(list("F_Pole"), Qt::Key_Menu);
  pickByKeyboard(QStringLiteral("Resistor Tolerance/5 %"));
  QTRY_VERIFY(!ActiveMenu());
  QTest::keyClick(list("F_Pole"), Qt::Key_F10, Qt::ShiftModifier);
  pickByKeyboard(QStringLiteral("Capacitor Tolerance/1 %"));
  QTRY_VERIFY(!ActiveMenu());
  QTest::keyClick(list("F_Pole"), Qt::Key_Menu);
  pickByKeyboard(QStringLiteral("Copy Design"));
  QTRY_VERIFY(!ActiveMenu());
  const QStringList table = ClipboardLines();
  QVERIFY(table.contains(QStringLiteral("Series\tE12")));
  QVERIFY(table.contains(QStringLiteral("R tolerance (%)\t5")));
  QVERIFY(table.contains(QStringLiteral("C tolerance (%)\t1")));

  // From an entry field, through its own menu.
  selectField(edit("FEdit"));
  QTest::keyClick(edit("FEdit"), Qt::Key_Menu);
  pickByKeyboard(QStringLiteral("Quit"));
  QTRY_VERIFY(!form->isVisible());
  QVERIFY(watcher->boxes().isEmpty());
}

void TestDesignMenu::choicesStartAtTheirDefaults() {
  rightClick(w("Image1"));
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = ActiveMenu()));
  const struct {
    const char *submenu;
    QStringList items;
    const char *checked;
  } expected[] = {
      {"Standard Values", {"Exact", "E12", "E24", "E48", "E96", "E192"}, "E96"},
      {"Resistor Tolerance", {"0.1 %", "0.5 %", "1 %", "2 %", "5 %"}, "1 %"},
      {"Capacitor Tolerance", {"1 %", "2 %", "5 %", "10 %"}, "5 %"},
      {"Capacitor Series", {"E3", "E6", "E12", "E24"}, "E6"},
  };
  for (const auto &e : expected) {
    QMenu *sub = MenuItem(menu, e.submenu)->menu();
    QVERIFY(sub);
    QStringList items, checked;
    for (QAction *a : sub->actions()) {
      items << a->text();
      QVERIFY(a->isCheckable());
      QVERIFY(a->actionGroup() && a->actionGroup()->isExclusive());
      if (a->isChecked())
        checked << a->text();
    }
    QCOMPARE(items, e.items);
    QCOMPARE(checked, QStringList{e.checked});
  }
}

void TestDesignMenu::seriesChangesTipsAndTableNotResults() {
  chebyshev6();
  const QStringList results = this->results();
  const QString e96Tip = tooltipOver(edit("R31Edit"));
  QVERIFY(e96Tip.contains(QStringLiteral("E96: R1 = 210 kΩ, R2 = 1.3 kΩ, Rfb = 422 kΩ")));
  QTest::keyClick(list("F_Type"), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  const QStringList e96Rows = StageRows(ClipboardLines());

  rightClick(w("Image1"));
  pickByMouse(QStringLiteral("Standard Values/E12"));
  QCOMPARE(this->results(), results);
  // 212.096 kΩ and 1.29711 kΩ in E12: 220 and 1.2 give the Q nearest
  // √(212.096/1.29711) = 12.79; 426.786 kΩ becomes 390.
  const QString e12Tip = tooltipOver(edit("R31Edit"));
  QVERIFY2(e12Tip.contains(QStringLiteral("E12: R1 = 220 kΩ, R2 = 1.2 kΩ, Rfb = 390 kΩ")),
           qPrintable(e12Tip));
  QTest::keyClick(list("F_Type"), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  const QStringList e12Rows = StageRows(ClipboardLines());
  QCOMPARE(e12Rows.size(), 3);
  for (int s = 0; s < 3; ++s) {
    // The exact columns stay; the standard ones follow the series.
    QCOMPARE(e12Rows[s].section(QLatin1Char('\t'), 0, 6),
             e96Rows[s].section(QLatin1Char('\t'), 0, 6));
    QVERIFY(e12Rows[s].section(QLatin1Char('\t'), 7, 9) !=
            e96Rows[s].section(QLatin1Char('\t'), 7, 9));
  }
  QCOMPARE(this->results(), results);
}

void TestDesignMenu::openingAndClosingReadsNothing_data() {
  QTest::addColumn<QString>("where");
  QTest::newRow("right-click in the field") << "FEdit";
  QTest::newRow("right-click on the picture") << "Image1";
  QTest::newRow("right-click on a result") << "R12Edit";
  QTest::newRow("Shift+F10") << "";
}

void TestDesignMenu::openingAndClosingReadsNothing() {
  QFETCH(QString, where);
  choose("F_Type", 1);
  choose("F_Pole", 1);
  type("FEdit", QStringLiteral("20"));
  // A text no recomputation would write: if the menu recomputed, it goes.
  edit("R11Edit")->setText(QStringLiteral("untouched"));
  if (where.isEmpty())
    QTest::keyClick(edit("FEdit"), Qt::Key_F10, Qt::ShiftModifier);
  else
    rightClick(w(where.toLatin1().constData()));
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = ActiveMenu()));
  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!ActiveMenu());
  settle();
  QCOMPARE(edit("FEdit")->text(), QStringLiteral("20"));
  // The window's focus: whether the offscreen platform gives the window
  // itself back its activation after a popup is its own affair.
  QCOMPARE(form->focusWidget(), edit("FEdit"));
  QCOMPARE(form->design().Freq, 10.0);
  QCOMPARE(edit("R11Edit")->text(), QStringLiteral("untouched"));
  QVERIFY(watcher->log().isEmpty());
  // The text is read when the user says so, as always.
  pressEnter("FEdit");
  QCOMPARE(form->design().Freq, 20.0);
  QCOMPARE(edit("R11Edit")->text(), QStringLiteral("5.627"));
}

void TestDesignMenu::copyIsOfTheStoredDesign() {
  choose("F_Type", 1);
  choose("F_Pole", 1);
  type("C11Edit", QStringLiteral("2"));
  QTest::keyClick(edit("C11Edit"), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  // The field says 2, the results were computed for 1 nF: so is the copy.
  QCOMPARE(StageRows(ClipboardLines()),
           QStringList{
               QStringLiteral("1\t1\t11.2541\t22.5077\t67.5235\t10\t0.707114\t11.3\t22.6\t"
                              "68.1\t9.95925\t0.707107\t0.630912\t0.803135\t1.40845\t"
                              "-0.407\t-0.001\tno\t196.04\t"
                              "0.1 %/1 %, 0.5 %/1 %, 1 %/1 %, 2 %/1 %, 5 %/1 %, "
                              "0.1 %/2 %, 0.5 %/2 %, 1 %/2 %, 2 %/2 %, 5 %/2 %, "
                              "0.1 %/5 %, 0.5 %/5 %, 1 %/5 %, 2 %/5 %, 5 %/5 %, "
                              "0.1 %/10 %, 0.5 %/10 %, 1 %/10 %, 2 %/10 %, 5 %/10 %\tyes\t\t0")});
  QCOMPARE(edit("C11Edit")->text(), QStringLiteral("2"));
  QCOMPARE(form->design().Cap[0], 1.0);
}

void TestDesignMenu::quitReadsNothing_data() {
  QTest::addColumn<bool>("byMenu");
  QTest::newRow("Ctrl+Q") << false;
  QTest::newRow("Quit in the field's menu") << true;
}

void TestDesignMenu::quitReadsNothing() {
  QFETCH(bool, byMenu);
  type("FEdit", QStringLiteral("abc"));
  if (byMenu) {
    rightClick(edit("FEdit"));
    pickByMouse(QStringLiteral("Quit"));
  } else {
    QTest::keyClick(edit("FEdit"), Qt::Key_Q, Qt::ControlModifier);
  }
  QTRY_VERIFY(!form->isVisible());
  settle();
  QVERIFY(watcher->log().isEmpty());
  QCOMPARE(form->design().Freq, 10.0);
}

void TestDesignMenu::tooltips_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("expected");
  QTest::newRow("capacitor field of stage 1") << "C11Edit"
                                              << "Stage 1: f0 = 2.926 kHz, Q = 1.044";
  QTest::newRow("R1 of stage 2, disabled") << "R21Edit"
                                           << "Stage 2: f0 = 7.094 kHz, Q = 3.458";
  QTest::newRow("R2 of stage 3, disabled") << "R32Edit"
                                           << "Stage 3: f0 = 9.595 kHz, Q = 12.79";
  QTest::newRow("Rfb of stage 3, disabled")
      << "Rfb3Edit"
      << "It keeps its damping only while the product of the ratios C1/C2 and Rf/Rg stays under "
         "1 + 0.606 %, with R1 and R2 at ±1 %.";
  QTest::newRow("frequency field") << "FEdit"
                                   << "Filter: DC gain 8 (18.06 dB)";
  QTest::newRow("picture") << "Image1"
                           << "Corner with E96 parts 10.04 kHz (+0.38 % from 10 kHz)";
}

void TestDesignMenu::tooltips() {
  QFETCH(QString, control);
  QFETCH(QString, expected);
  chebyshev6();
  const QString tip = tooltipOver(w(control.toLatin1().constData()));
  QVERIFY2(tip.contains(expected.toHtmlEscaped()), qPrintable(tip));
  QVERIFY(!tip.contains(QLatin1String("NAN")) && !tip.contains(QLatin1String("INF")));
}

void TestDesignMenu::pictureTooltipHasThePlot() {
  chebyshev6();
  const QString tip = tooltipOver(w("Image1"));
  const QRegularExpression image(QStringLiteral("<img src='data:image/png;base64,([^']+)' "
                                                "width='(\\d+)' height='(\\d+)'>"));
  const auto match = image.match(tip);
  QVERIFY2(match.hasMatch(), qPrintable(tip.left(200)));
  const QImage plot = QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()), "PNG");
  QVERIFY(!plot.isNull());
  const qreal dpr = form->devicePixelRatioF();
  QCOMPARE(plot.width(), qRound(match.captured(2).toInt() * dpr));
  QCOMPARE(plot.height(), qRound(match.captured(3).toInt() * dpr));
  // Two curves in the highlight colour and the palette's tooltip colours;
  // the background is the tooltip's own.
  QCOMPARE(plot.pixelColor(1, 1), QToolTip::palette().color(QPalette::ToolTipBase));
  int curvePixels = 0;
  const QColor curve = QToolTip::palette().color(QPalette::Highlight);
  for (int y = 0; y < plot.height(); ++y)
    for (int x = 0; x < plot.width(); ++x)
      curvePixels += plot.pixelColor(x, y) == curve;
  QVERIFY2(curvePixels > 100, qPrintable(QString::number(curvePixels)));
  // The filter's lines follow the plot.
  QVERIFY(tip.indexOf(QLatin1String("<img")) < tip.indexOf(QLatin1String("Filter: DC gain")));
}

void TestDesignMenu::unsizedStageTooltipSaysSo() {
  // At the start: Bessel 1-Pole, nothing sized.
  QCOMPARE(tooltipOver(edit("R11Edit")).remove(QRegularExpression(QStringLiteral("<[^>]*>"))),
           QStringLiteral("Stage 1 is first order: there is nothing to size."));
  QCOMPARE(tooltipOver(w("Image1")).remove(QRegularExpression(QStringLiteral("<[^>]*>"))),
           QStringLiteral("No stage is sized: a first-order filter has nothing to compute."));
  choose("F_Pole", 1);
  QCOMPARE(tooltipOver(edit("C31Edit")).remove(QRegularExpression(QStringLiteral("<[^>]*>"))),
           QStringLiteral("Stage 3 is not part of this filter."));
}

void TestDesignMenu::warningColour() {
  const QColor warning = warningText();
  const QColor normal = textColour("R11Edit");
  QVERIFY(warning != normal);
  const QColor base = edit("R11Edit")->palette().color(QPalette::Disabled, QPalette::Base);

  chebyshev6();
  const char *const stage3[] = {"R31Edit", "R32Edit", "Rfb3Edit"};
  for (const char *f : stage3) {
    QCOMPARE(textColour(f), warning);
    // Only the colour: the text, the background and the state stay.
    QCOMPARE(edit(f)->palette().color(QPalette::Disabled, QPalette::Base), base);
    QVERIFY(!edit(f)->isEnabled());
  }
  QCOMPARE(edit("R31Edit")->text(), QStringLiteral("212.096"));
  for (const char *f : {"R11Edit", "R12Edit", "Rfb1Edit"})
    QCOMPARE(textColour(f), normal);

  choose("F_Type", 1);
  choose("F_Pole", 1);
  for (const char *f : kResultFields)
    QCOMPARE(textColour(f), normal);
}

void TestDesignMenu::warningColourFollowsTolerances() {
  chebyshev6();
  const QColor warning = warningText();
  QCOMPARE(textColour("R21Edit"), warning);
  QCOMPARE(textColour("R31Edit"), warning);
  // The second stage's margin, a gain error of about 1/Q² = 8 %, holds
  // with ±0.1 % resistors and ±1 % capacitors; the third stage's, 0.6 %,
  // does not: its two capacitors alone may differ by 2 %.
  rightClick(w("Image1"));
  pickByMouse(QStringLiteral("Resistor Tolerance/0.1 %"));
  rightClick(w("Image1"));
  pickByMouse(QStringLiteral("Capacitor Tolerance/1 %"));
  for (const char *f : {"R21Edit", "R22Edit", "Rfb2Edit"})
    QVERIFY(textColour(f) != warning);
  for (const char *f : {"R31Edit", "R32Edit", "Rfb3Edit"})
    QCOMPARE(textColour(f), warning);
  // Back to loose parts, and the warning returns without a recomputation.
  edit("R21Edit")->setText(QStringLiteral("untouched"));
  rightClick(w("Image1"));
  pickByMouse(QStringLiteral("Capacitor Tolerance/10 %"));
  QCOMPARE(textColour("R21Edit"), warning);
  QCOMPARE(edit("R21Edit")->text(), QStringLiteral("untouched"));
  // A recomputation keeps it in step: another capacitor in stage 2
  // changes its resistors, not its Q.
  type("C21Edit", QStringLiteral("2"));
  pressEnter("C21Edit");
  QCOMPARE(textColour("R21Edit"), warning);
}

QTEST_MAIN(TestDesignMenu)
#include "tst_design_menu.moc"
