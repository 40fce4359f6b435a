// "Choose Capacitors" and "Capacitor Series" in the real window: the item
// from the menus and by its shortcut from every control, the texts it
// writes, the one recomputation it ends in, and what it leaves alone.

#include "WindowFixture.h"

#include "core/circuit/CoefTable.h"
#include "core/circuit/DesignState.h"
#include "core/circuit/PreferredSeries.h"
#include "core/circuit/StageCalc.h"
#include "ui/main/DesignMenu.h"

#include <QAction>
#include <QApplication>
#include <QMap>
#include <QMenu>
#include <QSignalBlocker>
#include <QTest>

#include <memory>

namespace {

const QString kRejected = QStringLiteral("RejectionDialog Invalid floating point value");
const QString kUntouched = QStringLiteral("untouched");

// Every text a recomputation writes into the nine result fields. A field
// goes back to a text no recomputation writes as soon as it changes, so a
// second recomputation with the same results still shows as a second text.
class ResultWrites {
public:
  explicit ResultWrites(const QWidget *form) {
    for (const char *name : kResultFields) {
      QLineEdit *field = Control<QLineEdit>(form, name);
      field->setText(kUntouched);
      QObject::connect(field, &QLineEdit::textChanged, &receiver_,
                       [this, field, name](const QString &text) {
                         if (text == kUntouched)
                           return;
                         writes_[QLatin1String(name)] << text;
                         const QSignalBlocker block(field);
                         field->setText(kUntouched);
                       });
    }
  }

  // How many times the window wrote all nine fields; -1 when some field
  // was written more often than another.
  int recomputations() const {
    const int n = static_cast<int>(writes_.value(QLatin1String(kResultFields[0])).size());
    for (const char *name : kResultFields)
      if (writes_.value(QLatin1String(name)).size() != n)
        return -1;
    return n;
  }
  // The texts of the last recomputation, in the order of kResultFields.
  QStringList last() const {
    QStringList out;
    for (const char *name : kResultFields)
      out << writes_.value(QLatin1String(name))
                 .value(writes_.value(QLatin1String(name)).size() - 1);
    return out;
  }

private:
  QObject receiver_; // the connections end with the counter
  QMap<QString, QStringList> writes_;
};

QStringList Oracle(vimo::DesignState state, int type, int order) {
  QStringList out;
  for (const std::string &t : vimo::CalcStages(state, type, order, "."))
    out << QString::fromStdString(t);
  return out;
}

} // namespace

class TestChooseCapacitors : public QObject, protected WindowFixture {
  Q_OBJECT

private slots:
  void init() { openWindow(); }
  void cleanup();

  void fromTheMenus_data();
  void fromTheMenus();
  void shortcutFromEveryControl_data();
  void shortcutFromEveryControl();
  void unreadTextIsReadFirst_data();
  void unreadTextIsReadFirst();
  void unreadInvalidTextChoosesNothing_data();
  void unreadInvalidTextChoosesNothing();
  void stagesNotSizedAreLeftAlone();

private:
  QStringList capTexts() const {
    return {edit("C11Edit")->text(), edit("C21Edit")->text(), edit("C31Edit")->text()};
  }
  // The window's design must be what its fields say, and its results the
  // normal calculation of it.
  void checkShowsItsDesign(const ResultWrites &writes);
};

void TestChooseCapacitors::cleanup() {
  while (QWidget *popup = QApplication::activePopupWidget())
    popup->close();
  closeWindow();
}

void TestChooseCapacitors::checkShowsItsDesign(const ResultWrites &writes) {
  const vimo::DesignState &d = form->design();
  const QStringList texts = capTexts();
  for (int s = 0; s < 3; ++s)
    QCOMPARE(texts[s].toDouble(), d.Cap[std::size_t(s)]);
  QCOMPARE(edit("FEdit")->text().toDouble(), d.Freq);
  QCOMPARE(writes.last(),
           Oracle(d, list("F_Type")->currentIndex(), list("F_Pole")->currentIndex()));
}

void TestChooseCapacitors::fromTheMenus_data() {
  QTest::addColumn<QString>("series"); // picked first; empty keeps E6
  QTest::addColumn<bool>("byKeyboard");
  QTest::addColumn<QStringList>("written");
  // Chebyshev 3 dB 6-Pole at 10 kHz; at 1 nF the stages span 52.1 –
  // 218 kΩ, 6.49 – 169 kΩ and 1.30 – 427 kΩ (R2 to Rfb, E96), and R scales
  // as 1/C. Stage 1 sits best around 31.6 kΩ, the middle of 1 kΩ … 1 MΩ in
  // decades: 3.3 nF gives 15.8 – 66.5 kΩ, 1.18 decades or more from either
  // end; of E3, 4.7 nF (11 – 46.4 kΩ, 1.04) beats 2.2 nF (Rfb 100 kΩ,
  // 1.0). Stage 2 at 1 nF keeps 0.77 decades; 0.68 and 1.5 nF keep less.
  // Stage 3 keeps 0.11 decades at 1 nF and 0.04 at 0.47 nF; 0.68 nF gives
  // 1.91 – 634 kΩ, 0.198 decades, and E12's 0.82 nF 1.58 – 523 kΩ, 0.199.
  QTest::newRow("E6 by mouse from the window's menu")
      << "" << false << QStringList{"3.3", "1", "0.68"};
  QTest::newRow("E12 by keyboard from a field's menu")
      << "E12" << true << QStringList{"3.3", "1", "0.82"};
  QTest::newRow("E3 by mouse") << "E3" << false << QStringList{"4.7", "1", "1"};
}

void TestChooseCapacitors::fromTheMenus() {
  QFETCH(QString, series);
  QFETCH(bool, byKeyboard);
  QFETCH(QStringList, written);
  chebyshev6();
  if (!series.isEmpty()) {
    rightClick(w("Image1"));
    pickByMouse("Capacitor Series/" + series);
  }
  const ResultWrites writes(form.get());
  if (byKeyboard) {
    selectField(edit("FEdit"));
    QTest::keyClick(edit("FEdit"), Qt::Key_F10, Qt::ShiftModifier);
    pickByKeyboard(QStringLiteral("Choose Capacitors"));
    QTRY_VERIFY(!QApplication::activePopupWidget());
  } else {
    rightClick(w("Label13"));
    pickByMouse(QStringLiteral("Choose Capacitors"));
  }
  settle();
  QCOMPARE(capTexts(), written);
  QCOMPARE(writes.recomputations(), 1);
  checkShowsItsDesign(writes);
  QVERIFY(watcher->log().isEmpty());

  // The series stays chosen: the menu shows it checked.
  rightClick(w("Image1"));
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = ActiveMenu()));
  QStringList checked;
  for (QAction *a : MenuItem(menu, "Capacitor Series")->menu()->actions())
    if (a->isChecked())
      checked << a->text();
  QCOMPARE(checked, QStringList{series.isEmpty() ? QStringLiteral("E6") : series});
}

void TestChooseCapacitors::shortcutFromEveryControl_data() {
  QTest::addColumn<QString>("control"); // "other window": one that added the action
  for (const char *control : {"F_Type", "F_Pole", "FEdit", "C11Edit", "C21Edit", "C31Edit"})
    QTest::newRow(control) << control;
  QTest::newRow("another window of the program") << "other window";
}

void TestChooseCapacitors::shortcutFromEveryControl() {
  QFETCH(QString, control);
  chebyshev6();
  std::unique_ptr<QWidget> other;
  QWidget *target = nullptr;
  if (control == QLatin1String("other window")) {
    // As the response window does: the action, added to a window of its own.
    other = std::make_unique<QWidget>();
    auto *field = new QLineEdit(other.get());
    other->addAction(form->findChild<DesignMenu *>()->chooseCapacitorsAction());
    other->show();
    QVERIFY(QTest::qWaitForWindowActive(other.get()));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    target = field;
  } else {
    target = focusControl(control.toLatin1().constData());
    QVERIFY(target->hasFocus());
  }
  const ResultWrites writes(form.get());
  QTest::keyClick(target, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(capTexts(), (QStringList{"3.3", "1", "0.68"}));
  QCOMPARE(writes.recomputations(), 1);
  checkShowsItsDesign(writes);
  QVERIFY(watcher->log().isEmpty());
  QVERIFY(target->hasFocus()); // a shortcut is no leave
}

void TestChooseCapacitors::unreadTextIsReadFirst_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("written");
  // At 1 kHz every capacitor is ten times that at 10 kHz.
  QTest::newRow("a new frequency, not yet read") << "FEdit"
                                                 << "1" << QStringList{"33", "10", "6.8"};
  // Read, then written over: the value typed lasts no longer than that.
  QTest::newRow("a capacitor, not yet read") << "C21Edit"
                                             << "4.7" << QStringList{"3.3", "1", "0.68"};
}

void TestChooseCapacitors::unreadTextIsReadFirst() {
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(QStringList, written);
  chebyshev6();
  type(field.toLatin1().constData(), text);
  QCOMPARE(form->design().Freq, 10.0); // typed, not read
  const ResultWrites writes(form.get());
  QTest::keyClick(edit(field.toLatin1().constData()), Qt::Key_K,
                  Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(capTexts(), written);
  QCOMPARE(writes.recomputations(), 1);
  checkShowsItsDesign(writes);
  QVERIFY(watcher->log().isEmpty());
}

void TestChooseCapacitors::unreadInvalidTextChoosesNothing_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("restored");
  QTest::newRow("frequency") << "FEdit"
                             << "abc"
                             << "10";
  QTest::newRow("capacitor of stage 2") << "C21Edit"
                                        << "2,2"
                                        << "2.5";
  QTest::newRow("empty capacitor of stage 3") << "C31Edit"
                                              << ""
                                              << "1";
}

void TestChooseCapacitors::unreadInvalidTextChoosesNothing() {
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(QString, restored);
  chebyshev6();
  type("C21Edit", QStringLiteral("2.5"));
  pressEnter("C21Edit");
  QLineEdit *e = edit(field.toLatin1().constData());
  type(e, text);
  QStringList caps = capTexts();
  const vimo::DesignState before = form->design();
  const ResultWrites writes(form.get());
  QTest::keyClick(e, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  QCOMPARE(watcher->log(), (QStringList{"sound", kRejected}));
  // The field is as a rejected read leaves it; nothing else moved.
  QTRY_VERIFY(e->hasFocus());
  QCOMPARE(e->text(), restored);
  QCOMPARE(e->selectedText(), restored);
  if (field != QLatin1String("FEdit"))
    caps[field.mid(1, 1).toInt() - 1] = restored;
  QCOMPARE(capTexts(), caps);
  QCOMPARE(writes.recomputations(), 0);
  QCOMPARE(form->design().Freq, before.Freq);
  QCOMPARE(form->design().Cap, before.Cap);
}

void TestChooseCapacitors::stagesNotSizedAreLeftAlone() {
  chebyshev6();
  for (const char *cap : {"C11Edit", "C21Edit", "C31Edit"}) {
    type(cap, QStringLiteral("2.5"));
    pressEnter(cap);
  }
  // 4-Pole sizes stages 1 and 2; 1-Pole none, though its capacitor field
  // is enabled.
  choose("F_Pole", 2);
  {
    const ResultWrites writes(form.get());
    QTest::keyClick(list("F_Pole"), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(capTexts().last(), QStringLiteral("2.5"));
    QCOMPARE(form->design().Cap[2], 2.5);
    QVERIFY(capTexts()[0] != QLatin1String("2.5") && capTexts()[1] != QLatin1String("2.5"));
    QCOMPARE(writes.recomputations(), 1);
    checkShowsItsDesign(writes);
  }
  choose("F_Pole", 0);
  const QStringList caps = capTexts();
  const vimo::DesignState before = form->design();
  const ResultWrites writes(form.get());
  QTest::keyClick(list("F_Pole"), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  QCOMPARE(capTexts(), caps);
  QCOMPARE(form->design().Cap, before.Cap);
  QCOMPARE(writes.recomputations(), 0);
  QVERIFY(watcher->log().isEmpty());
}

QTEST_MAIN(TestChooseCapacitors)
#include "tst_choose_capacitors.moc"
