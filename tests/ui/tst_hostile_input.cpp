// Hostile texts typed and pasted into the real window. Every event must end
// in exactly one of: new results and no box, the rejection box, or one error
// report; and the window must compute correctly again afterwards.

#include "WindowFixture.h"

#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/circuit/CapacitorChoice.h"
#include "core/circuit/CoefTable.h"
#include "core/circuit/DesignState.h"
#include "core/circuit/StageCalc.h"
#include "core/number/FloatError.h"
#include "core/number/NumberFormat.h"
#include "ui/plot/CurvePlot.h"
#include "ui/response/ResponseWindow.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

enum class Outcome { Results, Rejected, ZeroDivide, Overflow };

const char *const kEntryFields[] = {"FEdit", "C11Edit", "C21Edit", "C31Edit"};
// What each field holds at start, as the window writes it back after a rejection.
const char *const kStartTexts[] = {"10", "1", "1", "1"};

// QLineEdit's default maxLength: longer pastes are cut there without a word.
constexpr int kQtMaxLength = 32767;
constexpr int kMega = 1 << 20;

const QString kRejected = QStringLiteral("RejectionDialog Invalid floating point value");
const QString kZeroDivide = QStringLiteral("ErrorReport Floating point division by zero.");
const QString kOverflow = QStringLiteral("ErrorReport Floating point overflow.");

// Known results at 10 kHz and 1 nF; the oracle below must agree with them.
const QStringList kButterworthSix = {"8.238",  "30.747", "77.971", "11.254", "22.508",
                                     "67.524", "30.749", "8.238",  "77.973"};
const QStringList kButterworthTwo = {"11.254", "22.508", "67.524", "", "", "", "", "", ""};

QString Hex(double v) {
  return QString::asprintf("%a", v);
}

// Bit for bit, so that -0 and 0 differ and NaN is caught.
bool Same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

double &ValueOf(vimo::DesignState &d, int field) {
  return field == 0 ? d.Freq : d.Cap[std::size_t(field - 1)];
}
double ValueOf(const vimo::DesignState &d, int field) {
  return field == 0 ? d.Freq : d.Cap[std::size_t(field - 1)];
}

// What the window must show for a design: the nine texts, or the one report
// the calculation ends in (the result fields then keep what they showed).
struct Expected {
  std::optional<QStringList> texts;
  QString report;
};

Expected Oracle(vimo::DesignState state, int type, int order, const std::string &separator) {
  try {
    QStringList out;
    for (const std::string &t : vimo::CalcStages(state, type, order, separator))
      out << QString::fromStdString(t);
    return {out, {}};
  } catch (const vimo::FloatError &e) {
    return {std::nullopt, e.kind() == vimo::FloatError::Kind::ZeroDivide ? kZeroDivide : kOverflow};
  }
}

// Enter reads FEdit and C21Edit, Tab leaves C11Edit and C31Edit: both ways
// of reading meet every kind of text.
Qt::Key FinishKey(int field) {
  return field % 2 == 0 ? Qt::Key_Return : Qt::Key_Tab;
}

} // namespace

// The value a read stores; none for a text that is not stored, where the
// field keeps the value it held before.
using Stored = std::optional<double>;

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(vimo::Series)

#define RETURN_IF_FAILED()                                                                         \
  do {                                                                                             \
    if (QTest::currentTestFailed())                                                                \
      return;                                                                                      \
  } while (false)

class TestHostileInput : public QObject, protected WindowFixture {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void pasted_data();
  void pasted();
  void typed_data();
  void typed();
  void listsBetweenHostileTexts_data();
  void listsBetweenHostileTexts();
  void chooseCapacitorsAfterHostileTexts_data();
  void chooseCapacitorsAfterHostileTexts();
  void twoByteSeparatorOfTheLocale();
  void responseWindowOverHostileDesigns_data();
  void responseWindowOverHostileDesigns();
  void opAmpFieldsOverHostileTexts_data();
  void opAmpFieldsOverHostileTexts();
  void opAmpOutputResistanceBeyondReason_data();
  void opAmpOutputResistanceBeyondReason();

private:
  QLineEdit *field(int f) const { return edit(kEntryFields[f]); }
  vimo::FilterType filterType() const { return vimo::FilterType(list("F_Type")->currentIndex()); }
  vimo::OrderChoice orderChoice() const {
    return vimo::OrderChoice(list("F_Pole")->currentIndex());
  }

  void butterworthSixPole();
  void paste(int f, const QString &text);
  void typeKeys(const QStringList &keys);
  void checkRead(int f, Outcome outcome, Stored value, const QString &shown,
                 const QStringList &before);
  void finishCheckAndRestore(int f, Outcome outcome, Stored value, const QString &shown,
                             const QStringList &before);
  void checkChange(const QStringList &before);
  void checkDesign();
  void restore(int f);
  // Types field f's start text over what it holds and reads it with Enter.
  void typeStartText(int f);
  void pickCapacitorSeries(vimo::Series series);
  // Ctrl+R in `from`, and the response window it opens, once it is active.
  void openResponse(QWidget *from, ResponseWindow *&r);

  // The design the window must hold, kept by the test from what it entered.
  vimo::DesignState expected;
  std::string separator = ".";
};

void TestHostileInput::init() {
  openWindow();
  expected = vimo::DesignState{};
  separator = std::string(1, '.'); // GCC 12 warns wrongly of an overlap for = "."
}

void TestHostileInput::cleanup() {
  closeWindow();
  QGuiApplication::clipboard()->clear();
}

// Butterworth 6-Pole by keyboard: every entry field enabled, every stage sized.
void TestHostileInput::butterworthSixPole() {
  QComboBox *t = list("F_Type");
  QTRY_VERIFY(t->hasFocus());
  QTest::keyClick(t, Qt::Key_Down);
  QTest::keyClick(t, Qt::Key_Tab);
  QTest::keyClick(list("F_Pole"), Qt::Key_End);
  QCOMPARE(filterType(), vimo::Butterworth);
  QCOMPARE(orderChoice(), vimo::Pole6);
  QStringList known = kButterworthSix;
  known.replaceInStrings(".", QString::fromStdString(separator));
  QCOMPARE(results(), known);
  const Expected x = Oracle(expected, filterType(), orderChoice(), separator);
  QVERIFY(x.texts);
  QCOMPARE(*x.texts, known);
  QCOMPARE(watcher->log(), QStringList());
}

void TestHostileInput::paste(int f, const QString &text) {
  selectField(field(f));
  RETURN_IF_FAILED();
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(field(f), Qt::Key_V, Qt::ControlModifier);
}

// Printable ASCII is typed key by key; "<Name>" is one named key; any other
// text is one key press carrying it, as a keyboard layout or input method
// delivers it. Each goes to whatever has the focus by then.
void TestHostileInput::typeKeys(const QStringList &keys) {
  static const QHash<QString, Qt::Key> named = {{"<Esc>", Qt::Key_Escape},
                                                {"<BS>", Qt::Key_Backspace},
                                                {"<Del>", Qt::Key_Delete},
                                                {"<Home>", Qt::Key_Home},
                                                {"<Enter>", Qt::Key_Return}};
  for (const QString &k : keys) {
    QWidget *to = QApplication::focusWidget();
    QVERIFY(to);
    if (named.contains(k)) {
      QTest::keyClick(to, named[k]);
    } else if (k == "<NUL>") {
      QTest::sendKeyEvent(QTest::Click, to, Qt::Key_unknown, QString(QChar(0)), Qt::NoModifier);
    } else if (std::all_of(k.begin(), k.end(), [](QChar c) { return c >= ' ' && c <= '~'; })) {
      QTest::keyClicks(to, k);
    } else {
      QTest::sendKeyEvent(QTest::Click, to, Qt::Key_unknown, k, Qt::NoModifier);
    }
  }
}

void TestHostileInput::checkDesign() {
  const vimo::DesignState &d = form->design();
  for (int f = 0; f < 4; ++f)
    QVERIFY2(Same(ValueOf(d, f), ValueOf(expected, f)),
             qPrintable(QStringLiteral("%1 holds %2, expected %3")
                            .arg(kEntryFields[f], Hex(ValueOf(d, f)), Hex(ValueOf(expected, f)))));
}

// The one event that read field f has ended: in `outcome` with `value`
// stored (none: the old one is kept), the field showing `shown` unless the
// text was rejected. `before` is what the result fields showed.
void TestHostileInput::checkRead(int f, Outcome outcome, Stored value, const QString &shown,
                                 const QStringList &before) {
  QLineEdit *e = field(f);
  const double old = ValueOf(expected, f);
  if (value)
    ValueOf(expected, f) = *value;
  const Expected x = Oracle(expected, filterType(), orderChoice(), separator);
  // Whether the read stores a new value; if not, whatever is recomputed is
  // what was shown, since every row starts from a computable design.
  const bool stored = !Same(ValueOf(expected, f), old);

  switch (outcome) {
  case Outcome::Results:
    QCOMPARE(watcher->log(), QStringList());
    QVERIFY(x.texts);
    QCOMPARE(results(), *x.texts);
    QCOMPARE(e->text(), shown);
    break;
  case Outcome::Rejected:
    QVERIFY(!stored);
    QCOMPARE(watcher->log(), QStringList({"sound", kRejected}));
    QCOMPARE(results(), before);
    QTRY_VERIFY(e->hasFocus());
    QCOMPARE(e->text(), QString::fromLatin1(kStartTexts[f]));
    QCOMPARE(e->selectedText(), e->text());
    break;
  case Outcome::ZeroDivide:
  case Outcome::Overflow: {
    const QString report = outcome == Outcome::ZeroDivide ? kZeroDivide : kOverflow;
    QCOMPARE(watcher->log(), QStringList({report}));
    // A stored value failed in the calculation; an unstored one in the reading.
    if (stored)
      QCOMPARE(x.report, report);
    QCOMPARE(results(), before);
    QCOMPARE(e->text(), shown); // kept for the user to correct
    break;
  }
  }
  checkDesign();
  watcher->clear();
}

// A change of choice has ended: the oracle's texts and no box, or its one
// report with the result fields as they were.
void TestHostileInput::checkChange(const QStringList &before) {
  const Expected x = Oracle(expected, filterType(), orderChoice(), separator);
  if (x.texts) {
    QCOMPARE(watcher->log(), QStringList());
    QCOMPARE(results(), *x.texts);
  } else {
    QCOMPARE(watcher->log(), QStringList({x.report}));
    QCOMPARE(results(), before);
    QTRY_VERIFY(form->isActiveWindow()); // back from the report
  }
  for (int s = 0; s < 3; ++s)
    QCOMPARE(field(s + 1)->isEnabled(), vimo::StageExists(filterType(), orderChoice(), s));
  checkDesign();
  watcher->clear();
}

// Types the start value back into the field, then 10 into FEdit, which
// always recomputes: the window must be as good as new.
void TestHostileInput::restore(int f) {
  for (int g : {f, 0}) {
    typeStartText(g);
    RETURN_IF_FAILED();
    QCOMPARE(watcher->log(), QStringList());
  }
  checkDesign();
  const Expected x = Oracle(expected, filterType(), orderChoice(), separator);
  QVERIFY(x.texts);
  QCOMPARE(results(), *x.texts);
}

void TestHostileInput::typeStartText(int f) {
  selectField(field(f));
  RETURN_IF_FAILED();
  QTest::keyClicks(field(f), QString::fromLatin1(kStartTexts[f]));
  QTest::keyClick(field(f), Qt::Key_Return);
  ValueOf(expected, f) = f == 0 ? 10.0 : 1.0;
}

void TestHostileInput::openResponse(QWidget *from, ResponseWindow *&r) {
  QTest::keyClick(from, Qt::Key_R, Qt::ControlModifier);
  r = nullptr;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (auto *found = qobject_cast<ResponseWindow *>(top))
      r = found;
  QVERIFY(r);
  QVERIFY(QTest::qWaitForWindowActive(r));
}

// Reads field f with its finishing key, checks that one event as checkRead
// does, and puts the window back to Butterworth 6-Pole at its start values.
void TestHostileInput::finishCheckAndRestore(int f, Outcome outcome, Stored value,
                                             const QString &shown, const QStringList &before) {
  QTest::keyClick(field(f), FinishKey(f));
  checkRead(f, outcome, value, shown, before);
  RETURN_IF_FAILED();
  restore(f);
  RETURN_IF_FAILED();
  QCOMPARE(results(), kButterworthSix);
}

// ---------------------------------------------------------------------------

void TestHostileInput::pasted_data() {
  QTest::addColumn<int>("f");
  QTest::addColumn<QString>("text");
  QTest::addColumn<Outcome>("outcome");
  QTest::addColumn<Stored>("value");
  // Each text goes into every entry field.
  auto row = [](const char *what, const QString &text, Outcome outcome, Stored value = {}) {
    for (int f = 0; f < 4; ++f)
      QTest::addRow("%s / %s", what, kEntryFields[f]) << f << text << outcome << value;
  };
  using O = Outcome;
  const QString nul(QChar(0));

  // The number range.
  row("largest double", "1.7976931348623157E308", O::Results, DBL_MAX);
  row("largest double negative", "-1.7976931348623157E308", O::Results, -DBL_MAX);
  row("just above the largest double", "1.7976931348623159E308", O::Overflow);
  row("beyond the double range", "1E309", O::Overflow);
  row("near the top of the extended range", "1E4932", O::Overflow);
  row("beyond the extended range", "1.2E4932", O::Rejected);
  row("tiny value, huge resistors", "1E-300", O::Results, 1e-300);
  row("below the double range reads as zero", "1E-400", O::ZeroDivide, 0.0);
  row("smallest denormal, resistors beyond double", "4.9E-324", O::Overflow,
      std::numeric_limits<double>::denorm_min());
  row("minus zero", "-0", O::ZeroDivide, -0.0);
  row("separator alone is zero", ".", O::ZeroDivide, 0.0);
  // The exponent's digits.
  row("exponent 500 is still read", "1E500", O::Overflow);
  row("exponent past 500", "1E5000", O::Rejected);
  row("negative exponent past 500", "1E-5000", O::Rejected);
  row("exponent behind 30000 zeros", "2.5E+" + QString(30000, '0'), O::Results, 2.5);
  row("20000 digits after the point", "2.5" + QString(20000, '0') + "1", O::Results, 2.5);
  // Control characters land in the text when pasted.
  row("NUL in the middle", "2" + nul + ".5", O::Rejected);
  row("NUL at the end", "2.5" + nul, O::Rejected);
  row("tab in the middle", "2\t.5", O::Rejected);
  row("CR in the middle", "2\r.5", O::Rejected);
  row("CR LF at the end", "2.5\r\n", O::Rejected);
  row("escape in front", QChar(0x1b) + QString("2.5"), O::Rejected);
  row("backspace characters", "25\b\b2.5", O::Rejected);
  row("DEL at the end", "2.5\x7f", O::Rejected);
  // Separators and blanks only.
  row("separators only", "...", O::Rejected);
  row("empty", "", O::Rejected);
  // Bidirectional and other scripts.
  row("right-to-left mark in front", QString::fromUtf8("\u200F2.5"), O::Rejected);
  row("right-to-left override, shows as 2.5", QString::fromUtf8("\u202E5.2"), O::Rejected);
  row("Arabic word", QString::fromUtf8("عشرة"), O::Rejected);
  row("Hebrew word", QString::fromUtf8("עשר"), O::Rejected);
  row("combining accent on a digit", QString::fromUtf8("2\u0301.5"), O::Rejected);
  row("unpaired high surrogate", QString(QChar(0xD800)) + "2.5", O::Rejected);
  row("unpaired low surrogate", "2.5" + QString(QChar(0xDC00)), O::Rejected);
  // Digits and separators of other kinds.
  row("Arabic-Indic digits", QString::fromUtf8("٢٫٥"), O::Rejected);
  row("fullwidth digits", QString::fromUtf8("２．５"), O::Rejected);
  row("mathematical bold digits", QString::fromUtf8("𝟐.𝟓"), O::Rejected);
  row("comma separator", "2,5", O::Rejected);
  row("Arabic decimal separator", QString::fromUtf8("2٫5"), O::Rejected);
  row("no-break space between groups", QString::fromUtf8("2\u00A0500.5"), O::Rejected);
  row("comma between groups", "2,500.5", O::Rejected);
  // A megabyte each: the field keeps the first 32767 characters.
  row("1 MB of digits, cut to 10^32766", QString(kMega, '1'), O::Rejected);
  row("1 MB of zeros, cut before its 2.5", QString(kMega, '0') + "2.5", O::ZeroDivide, 0.0);
  row("1 MB, 2.5 then blanks", "2.5" + QString(kMega, ' '), O::Results, 2.5);
  row("1 MB of blanks", QString(kMega, ' '), O::Rejected);
  row("1 MB of separators", QString(kMega, '.'), O::Rejected);
}

void TestHostileInput::pasted() {
  QFETCH(int, f);
  QFETCH(QString, text);
  QFETCH(Outcome, outcome);
  QFETCH(Stored, value);
  butterworthSixPole();
  RETURN_IF_FAILED();
  const QStringList before = results();

  paste(f, text);
  RETURN_IF_FAILED();
  QLineEdit *e = field(f);
  const QString shown = text.left(kQtMaxLength);
  QCOMPARE(e->text(), shown);
  if (text.size() > kQtMaxLength) {
    // Full: typing adds nothing either.
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClick(e, '7');
    QCOMPARE(e->text(), shown);
  }
  QCOMPARE(watcher->log(), QStringList()); // pasting reads nothing
  checkDesign();

  finishCheckAndRestore(f, outcome, value, shown, before);
}

// ---------------------------------------------------------------------------

void TestHostileInput::typed_data() {
  QTest::addColumn<int>("f");
  QTest::addColumn<QStringList>("keys");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<Outcome>("outcome");
  QTest::addColumn<Stored>("value");
  using O = Outcome;
  auto row = [](const char *what, int f, const QStringList &keys, const QString &shown,
                Outcome outcome, Stored value = {}) {
    QTest::addRow("%s / %s", what, kEntryFields[f]) << f << keys << shown << outcome << value;
  };
  // Typed control characters are keys, not text.
  row("escape key types nothing", 0, {"2", "<Esc>", ".5"}, "2.5", O::Results, 2.5);
  row("backspace key erases", 1, {"2.57", "<BS>"}, "2.5", O::Results, 2.5);
  row("delete key erases forward", 2, {"72.5", "<Home>", "<Del>"}, "2.5", O::Results, 2.5);
  row("NUL key types nothing", 3, {"2", "<NUL>", ".5"}, "2.5", O::Results, 2.5);
  row("enter in the middle reads twice", 2, {"7", "<Enter>", "2.5"}, "2.5", O::Results, 2.5);
  // Other texts a keyboard can deliver.
  row("typed right-to-left mark stays", 0, {QString::fromUtf8("\u200F"), "2.5"},
      QString::fromUtf8("\u200F2.5"), O::Rejected);
  row("typed unpaired surrogate is dropped", 1, {QString(QChar(0xD800)), "2.5"}, "2.5", O::Results,
      2.5);
  row("typed Arabic-Indic digits", 3,
      {QString::fromUtf8("٢"), QString::fromUtf8("٫"), QString::fromUtf8("٥")},
      QString::fromUtf8("٢٫٥"), O::Rejected);
  row("typed beyond the double range", 3, {"1E309"}, "1E309", O::Overflow);
  row("typed exponent past 500", 0, {"1E5000"}, "1E5000", O::Rejected);
  row("typed minus zero", 1, {"-0"}, "-0", O::ZeroDivide, -0.0);
  row("typed separator only", 2, {"."}, ".", O::ZeroDivide, 0.0);
  row("typed blanks only", 3, {"   "}, "   ", O::Rejected);
}

void TestHostileInput::typed() {
  QFETCH(int, f);
  QFETCH(QStringList, keys);
  QFETCH(QString, shown);
  QFETCH(Outcome, outcome);
  QFETCH(Stored, value);
  butterworthSixPole();
  RETURN_IF_FAILED();

  selectField(field(f));
  RETURN_IF_FAILED();
  QTest::keyClick(field(f), Qt::Key_Backspace); // the selection goes
  const QStringList before = results();
  typeKeys(keys);
  RETURN_IF_FAILED();
  QLineEdit *e = field(f);
  QVERIFY(e->hasFocus());
  QCOMPARE(e->text(), shown);
  // An Enter typed in the middle has read its part already: only the text
  // read by the finishing key may be told from what was shown before.
  finishCheckAndRestore(f, outcome, value, shown, keys.contains("<Enter>") ? results() : before);
}

// ---------------------------------------------------------------------------

void TestHostileInput::listsBetweenHostileTexts_data() {
  QTest::addColumn<int>("f");
  QTest::addColumn<QString>("text");
  QTest::addColumn<Outcome>("outcome");
  QTest::addColumn<Stored>("value");
  QTest::addColumn<QString>("listName");
  QTest::addColumn<int>("choice");
  using O = Outcome;
  QTest::newRow("zero capacitor in stage 3, then 4-Pole")
      << 3 << "-0" << O::ZeroDivide << Stored(-0.0) << "F_Pole" << int(vimo::Pole4);
  QTest::newRow("denormal capacitor in stage 2, then Bessel")
      << 2 << "4.9E-324" << O::Overflow << Stored(std::numeric_limits<double>::denorm_min())
      << "F_Type" << int(vimo::Bessel);
  QTest::newRow("tiny frequency, then 2-Pole")
      << 0 << "1E-300" << O::Results << Stored(1e-300) << "F_Pole" << int(vimo::Pole2);
  QTest::newRow("overflow left in the frequency field, then Chebyshev 3 dB")
      << 0 << "1E309" << O::Overflow << Stored() << "F_Type" << int(vimo::Cheb3);
  QTest::newRow("largest double capacitor in stage 1, then 2-Pole")
      << 1 << "1.7976931348623157E308" << O::Results << Stored(DBL_MAX) << "F_Pole"
      << int(vimo::Pole2);
  QTest::newRow("1 MB of Arabic letters in stage 1: the list stays shut")
      << 1 << QString(kMega, QChar(0x0639)) << O::Rejected << Stored() << "F_Type" << -1;
  QTest::newRow("right-to-left override in stage 3: the list stays shut")
      << 3 << QString::fromUtf8("\u202E5.2") << O::Rejected << Stored() << "F_Pole" << -1;
}

// A hostile text is read by a click on a list, which then opens for a
// choice (a rejection or a report keeps it shut; a second click opens it
// after a report); then the lists walk through all 24
// choices by keyboard with the hostile value still stored. Each step is one
// event with exactly one outcome.
void TestHostileInput::listsBetweenHostileTexts() {
  QFETCH(int, f);
  QFETCH(QString, text);
  QFETCH(Outcome, outcome);
  QFETCH(Stored, value);
  QFETCH(QString, listName);
  QFETCH(int, choice);
  butterworthSixPole();
  RETURN_IF_FAILED();

  paste(f, text);
  RETURN_IF_FAILED();
  QComboBox *clicked = list(qPrintable(listName));
  QStringList before = results();
  QTest::mouseClick(clicked, Qt::LeftButton);
  checkRead(f, outcome, value, text.left(kQtMaxLength), before);
  RETURN_IF_FAILED();
  if (outcome == Outcome::Rejected) {
    // The click was taken back with the focus: no list opened.
    QVERIFY(!clicked->view()->isVisible());
    QCOMPARE(filterType(), vimo::Butterworth);
    QCOMPARE(orderChoice(), vimo::Pole6);
    focusList("F_Type"); // reads the field again: its restored text changes nothing
    RETURN_IF_FAILED();
    checkChange(results());
  } else {
    if (outcome != Outcome::Results) {
      // A report interrupted the click: the focus went on to the list, but
      // the list did not open under the box; the next click opens it.
      settle();
      QVERIFY(!clicked->view()->isVisible());
      QTRY_VERIFY(form->isActiveWindow());
      QTRY_VERIFY(clicked->hasFocus());
      QTest::mouseClick(clicked, Qt::LeftButton);
    }
    before = results();
    chooseOpen(clicked, choice);
    RETURN_IF_FAILED();
    checkChange(before);
    RETURN_IF_FAILED();
    QTRY_VERIFY(form->isActiveWindow());
    QTRY_VERIFY(clicked->hasFocus());
    if (clicked == list("F_Pole"))
      QTest::keyClick(clicked, Qt::Key_Backtab, Qt::ShiftModifier);
  }
  RETURN_IF_FAILED();
  QComboBox *t = list("F_Type"), *p = list("F_Pole");
  QVERIFY(t->hasFocus());

  // Every order of every type; a key that changes the choice is one event.
  auto press = [&](QComboBox *l, Qt::Key key) {
    const QStringList shownBefore = results();
    const int was = l->currentIndex();
    QTest::keyClick(l, key);
    if (l->currentIndex() != was)
      checkChange(shownBefore);
    else
      QCOMPARE(watcher->log(), QStringList());
  };
  press(t, Qt::Key_Home);
  RETURN_IF_FAILED();
  for (int ti = 0; ti < vimo::kFilterTypeCount; ++ti) {
    if (ti > 0)
      press(t, Qt::Key_Down);
    QCOMPARE(filterType(), vimo::FilterType(ti));
    QTest::keyClick(t, Qt::Key_Tab);
    QVERIFY(p->hasFocus());
    press(p, Qt::Key_Home);
    for (int o = 1; o < vimo::kOrderCount; ++o)
      press(p, Qt::Key_Down);
    RETURN_IF_FAILED();
    QCOMPARE(orderChoice(), vimo::Pole6);
    QTest::keyClick(p, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(t->hasFocus());
  }

  // Good values back (6-Pole: all fields enabled), then Butterworth 2-Pole.
  restore(f);
  RETURN_IF_FAILED();
  QCOMPARE(edit("FEdit")->text(), QString("10"));
  focusList("F_Type");
  RETURN_IF_FAILED();
  press(t, Qt::Key_Home);
  press(t, Qt::Key_Down);
  QTest::keyClick(t, Qt::Key_Tab);
  press(p, Qt::Key_Home);
  press(p, Qt::Key_Down);
  RETURN_IF_FAILED();
  QCOMPARE(filterType(), vimo::Butterworth);
  QCOMPARE(orderChoice(), vimo::Pole2);
  QCOMPARE(results(), kButterworthTwo);
}

// ---------------------------------------------------------------------------

// From the focused control's own menu, by keyboard, as a user at a field
// holding a hostile text would: the menu opens and closes without reading.
void TestHostileInput::pickCapacitorSeries(vimo::Series series) {
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
  const QString name = QString::fromUtf8(vimo::SeriesName(series).data());
  for (const QString &step : {QStringLiteral("Capacitor Series"), name}) {
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QAction *wanted = nullptr;
    for (QAction *a : menu->actions())
      if (a->text() == step || (a->menu() && a->menu()->title() == step))
        wanted = a;
    QVERIFY2(wanted, qPrintable(step));
    for (int i = 0; i < 40 && menu->activeAction() != wanted; ++i)
      QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction(), wanted);
    QTest::keyClick(menu, wanted->menu() ? Qt::Key_Right : Qt::Key_Return);
  }
  QTRY_VERIFY(!QApplication::activePopupWidget());
}

void TestHostileInput::chooseCapacitorsAfterHostileTexts_data() {
  QTest::addColumn<int>("f");
  QTest::addColumn<QString>("text");
  QTest::addColumn<Outcome>("outcome");
  QTest::addColumn<Stored>("value");
  QTest::addColumn<vimo::Series>("series");
  using O = Outcome;
  using vimo::Series;
  auto row = [](const char *what, int f, const QString &text, Outcome outcome, Stored value,
                Series series) {
    QTest::addRow("%s / %s", what, kEntryFields[f]) << f << text << outcome << value << series;
  };
  // Read first, as leaving the field would: a rejected text chooses nothing.
  row("word", 0, "abc", O::Rejected, {}, Series::E6);
  row("exponent past 500", 2, "1E5000", O::Rejected, {}, Series::E12);
  row("empty", 3, "", O::Rejected, {}, Series::E24);
  row("Arabic-Indic digits", 0, QString::fromUtf8("٢٫٥"), O::Rejected, {}, Series::E3);
  row("1 MB of blanks", 1, QString(kMega, ' '), O::Rejected, {}, Series::E6);
  // A number past the double range is reported as its read reports it.
  row("beyond the double range", 0, "1E309", O::Overflow, {}, Series::E3);
  row("beyond the double range", 1, "1E309", O::Overflow, {}, Series::E6);
  // Frequencies no capacitor builds a stage at: nothing is chosen, and the
  // read recomputes as leaving the frequency field does.
  row("denormal frequency: every sizing overflows", 0, "4.9E-324", O::Overflow,
      std::numeric_limits<double>::denorm_min(), Series::E12);
  row("zero frequency", 0, "0", O::ZeroDivide, 0.0, Series::E24);
  row("negative frequency", 0, "-10", O::Results, -10.0, Series::E6);
  // Frequencies it does build at, however far from any real filter.
  row("tiny frequency: the largest capacitor everywhere", 0, "1E-300", O::Results, 1e-300,
      Series::E3);
  row("1 MHz", 0, "1000", O::Results, 1000.0, Series::E24);
  // A capacitor read and then written over.
  row("minus zero capacitor", 2, "-0", O::Results, -0.0, Series::E12);
  row("20000 digits after the point", 3, "2.5" + QString(20000, '0') + "1", O::Results, 2.5,
      Series::E6);
}

// A hostile text is left unread in a field, the capacitor series is picked
// from the field's own menu, and Ctrl+Shift+K reads the text and chooses:
// one outcome, and every stage the filter sizes gets a member of the series
// exactly when the read let the choice go on.
void TestHostileInput::chooseCapacitorsAfterHostileTexts() {
  QFETCH(int, f);
  QFETCH(QString, text);
  QFETCH(Outcome, outcome);
  QFETCH(Stored, value);
  QFETCH(vimo::Series, series);
  butterworthSixPole();
  RETURN_IF_FAILED();
  selectField(field(f));
  RETURN_IF_FAILED();
  QTest::keyClick(field(f), Qt::Key_Backspace);
  if (!text.isEmpty()) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(field(f), Qt::Key_V, Qt::ControlModifier);
  }
  const QString shown = text.left(kQtMaxLength);
  QCOMPARE(field(f)->text(), shown);
  pickCapacitorSeries(series);
  RETURN_IF_FAILED();
  QCOMPARE(watcher->log(), QStringList());
  QCOMPARE(field(f)->text(), shown);
  checkDesign();
  const QStringList before = results();

  QTest::keyClick(field(f), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  const bool read = outcome == Outcome::Results || value.has_value();
  if (value)
    ValueOf(expected, f) = *value;
  vimo::DesignChoices choices;
  choices.capacitorSeries = series;
  const auto chosen =
      read ? vimo::ChooseCapacitors(expected.Freq, filterType(), orderChoice(), choices)
           : vimo::ChosenCapacitors{};
  for (std::size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) {
      QVERIFY(vimo::IsSeriesMember(series, chosen[i]->capacitor));
      expected.Cap[i] = chosen[i]->capacitor;
    }
  switch (outcome) {
  case Outcome::Results: {
    QCOMPARE(watcher->log(), QStringList());
    const Expected x = Oracle(expected, filterType(), orderChoice(), separator);
    QVERIFY(x.texts);
    QCOMPARE(results(), *x.texts);
    for (int s = 0; s < 3; ++s)
      if (chosen[std::size_t(s)])
        QCOMPARE(field(s + 1)->text(),
                 QString::fromStdString(vimo::FormatGeneral(expected.Cap[std::size_t(s)], ".")));
    break;
  }
  case Outcome::Rejected:
    QCOMPARE(watcher->log(), QStringList({"sound", kRejected}));
    QTRY_VERIFY(field(f)->hasFocus());
    QCOMPARE(field(f)->text(), QString::fromLatin1(kStartTexts[f]));
    QCOMPARE(results(), before);
    break;
  case Outcome::ZeroDivide:
  case Outcome::Overflow:
    QCOMPARE(watcher->log(),
             QStringList({outcome == Outcome::ZeroDivide ? kZeroDivide : kOverflow}));
    QCOMPARE(field(f)->text(), shown);
    QCOMPARE(results(), before);
    break;
  }
  // Nothing was chosen unless the read went through and a stage was built.
  for (int g = 1; g < 4; ++g)
    if (g != f && !chosen[std::size_t(g - 1)])
      QCOMPARE(field(g)->text(), QString::fromLatin1(kStartTexts[g]));
  checkDesign();
  watcher->clear();
  RETURN_IF_FAILED();

  // Back to the start values in every field, the hostile one first: it may
  // still hold its text, which leaving it would read again.
  for (int g : {f, (f + 1) % 4, (f + 2) % 4, (f + 3) % 4}) {
    typeStartText(g);
    RETURN_IF_FAILED();
  }
  QCOMPARE(watcher->log(), QStringList());
  checkDesign();
  QCOMPARE(results(), kButterworthSix);
}

// ---------------------------------------------------------------------------

// Under an Arabic locale the separator is U+066B, two bytes in UTF-8: it
// must be read, written into the results and written back whole.
void TestHostileInput::twoByteSeparatorOfTheLocale() {
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  QCOMPARE(QLocale().decimalPoint(), QString::fromUtf8("٫"));
  QEvent change(QEvent::LocaleChange);
  QCoreApplication::sendEvent(qApp, &change);
  separator = QLocale().decimalPoint().toStdString();
  butterworthSixPole();
  RETURN_IF_FAILED();
  const int c21 = 2;

  QStringList before = results();
  paste(c21, QString::fromUtf8("2٫5"));
  RETURN_IF_FAILED();
  QTest::keyClick(field(c21), Qt::Key_Return);
  checkRead(c21, Outcome::Results, 2.5, QString::fromUtf8("2٫5"), before);
  RETURN_IF_FAILED();
  QVERIFY(edit("R21Edit")->text().contains(QString::fromUtf8("٫")));

  // The ASCII point and the locale's own digits are not numbers here.
  for (const QString &text : {QString("2.5"), QString::fromUtf8("٢٫٥")}) {
    before = results();
    paste(c21, text);
    RETURN_IF_FAILED();
    QTest::keyClick(field(c21), Qt::Key_Return);
    QCOMPARE(watcher->log(), QStringList({"sound", kRejected}));
    QCOMPARE(results(), before);
    QTRY_VERIFY(field(c21)->hasFocus());
    QCOMPARE(field(c21)->text(), QString::fromUtf8("2٫5")); // written back whole
    checkDesign();
    watcher->clear();
  }

  // The chosen capacitors are written with it too, and read back whole:
  // Butterworth 6-Pole at 10 kHz takes 0.68, 1 and 0.68 nF from E6.
  QTest::keyClick(field(c21), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(watcher->log(), QStringList());
  const QString point = QString::fromUtf8("٫");
  QCOMPARE(field(1)->text(), "0" + point + "68");
  QCOMPARE(field(2)->text(), QString("1"));
  QCOMPARE(field(3)->text(), "0" + point + "68");
  expected.Cap = {0.68, 1.0, 0.68};
  checkDesign();
  const Expected x = Oracle(expected, filterType(), orderChoice(), separator);
  QVERIFY(x.texts);
  QCOMPARE(results(), *x.texts);
}

// ---------------------------------------------------------------------------

void TestHostileInput::responseWindowOverHostileDesigns_data() {
  QTest::addColumn<int>("f");
  QTest::addColumn<QString>("text");
  QTest::addColumn<Outcome>("outcome");
  QTest::addColumn<Stored>("value");
  QTest::addColumn<bool>("read"); // or left in the field unread
  using O = Outcome;
  QTest::newRow("largest double frequency")
      << 0 << "1.7976931348623157E308" << O::Results << Stored(DBL_MAX) << true;
  QTest::newRow("tiny frequency, huge resistors")
      << 0 << "1E-300" << O::Results << Stored(1e-300) << true;
  QTest::newRow("negative frequency") << 0 << "-10" << O::Results << Stored(-10.0) << true;
  QTest::newRow("largest double capacitor in stage 1")
      << 1 << "1.7976931348623157E308" << O::Results << Stored(DBL_MAX) << true;
  QTest::newRow("tiny capacitor in stage 2")
      << 2 << "1E-300" << O::Results << Stored(1e-300) << true;
  QTest::newRow("denormal capacitor in stage 2, resistors beyond double")
      << 2 << "4.9E-324" << O::Overflow << Stored(std::numeric_limits<double>::denorm_min())
      << true;
  QTest::newRow("minus zero capacitor in stage 3")
      << 3 << "-0" << O::ZeroDivide << Stored(-0.0) << true;
  QTest::newRow("overflow left unread in the frequency field")
      << 0 << "1E309" << O::Overflow << Stored() << false;
  QTest::newRow("rejected text left unread in stage 1")
      << 1 << QString::fromUtf8("\u202E5.2") << O::Rejected << Stored() << false;
}

// The response window opened (Ctrl+R) over a hostile stored design, or
// with a hostile text not yet read, and each of its shortcuts and its
// menu used there: no event opens a box or reads a field, the window shows
// either its four plots or the one line saying why, and the main window
// computes correctly again afterwards.
void TestHostileInput::responseWindowOverHostileDesigns() {
  QFETCH(int, f);
  QFETCH(QString, text);
  QFETCH(Outcome, outcome);
  QFETCH(Stored, value);
  QFETCH(bool, read);
  butterworthSixPole();
  RETURN_IF_FAILED();
  const QStringList before = results();
  paste(f, text);
  RETURN_IF_FAILED();
  if (read) {
    QTest::keyClick(field(f), FinishKey(f));
    checkRead(f, outcome, value, text, before);
    RETURN_IF_FAILED();
    QTRY_VERIFY(form->isActiveWindow());
  }
  const QStringList shown = results();

  ResponseWindow *r = nullptr;
  openResponse(QApplication::focusWidget(), r);
  RETURN_IF_FAILED();
  const auto check = [&](const char *after) {
    QTRY_VERIFY(!r->pending());
    QVERIFY2(watcher->log().isEmpty(), after);
    const bool plots = Control(r, "ResponsePlots")->isVisible();
    const auto *line = Control<QLabel>(r, "ResponseWhyNot");
    QVERIFY2(plots != line->isVisible(), after);
    QVERIFY2(plots || !line->text().isEmpty(), after);
    QCOMPARE(results(), shown);
    if (!read)
      QCOMPARE(field(f)->text(), text.left(kQtMaxLength));
    checkDesign();
  };
  check("opening");
  RETURN_IF_FAILED();
  QWidget *inside = Control(r, "StepPlot");
  QTest::keyClick(inside, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  check("Copy Plot");
  RETURN_IF_FAILED();
  QTest::keyClick(inside, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  check("Copy Response Data");
  RETURN_IF_FAILED();
  QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("f (Hz)\t")));
  // The main window's copy, from here: the parts of the design stored.
  QTest::keyClick(inside, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  check("Copy Parts List");
  RETURN_IF_FAILED();
  QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Parts of the ")));
  QWidget *details = Control(r, "DesignDetails");
  details->setFocus(Qt::TabFocusReason);
  QTest::keyClick(details, Qt::Key_F10, Qt::ShiftModifier);
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
  QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!QApplication::activePopupWidget());
  check("its menu");
  RETURN_IF_FAILED();
  QTest::keyClick(details, Qt::Key_R, Qt::ControlModifier);
  check("Ctrl+R in it");
  RETURN_IF_FAILED();

  r->close();
  form->activateWindow();
  QTRY_VERIFY(form->isActiveWindow());
  if (!read) {
    // The text is read now, with its one outcome.
    field(f)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field(f), FinishKey(f));
    checkRead(f, outcome, value, text.left(kQtMaxLength), shown);
    RETURN_IF_FAILED();
  }
  restore(f);
}

QTEST_MAIN(TestHostileInput)
#include "tst_hostile_input.moc"

// ---------------------------------------------------------------------------

namespace {

const char *const kOpAmpFields[] = {"GbwEdit", "AolEdit", "RoEdit", "EnEdit", "InEdit"};

} // namespace

void TestHostileInput::opAmpFieldsOverHostileTexts_data() {
  QTest::addColumn<int>("f");
  QTest::addColumn<QString>("text");
  // 'A' the value is taken, 'R' the field's warning and the value stays
  // none, 'E' an empty field: none, no warning.
  QTest::addColumn<QChar>("outcome");
  // The order of the outcomes: GBW, open-loop gain, Ro, voltage and current
  // noise. The gain's 10^(dB/20) must be a double, a noise's square too.
  auto row = [](const char *what, const QString &text, const char *outcomes) {
    for (int f = 0; f < 5; ++f)
      QTest::addRow("%s / %s", what, kOpAmpFields[f])
          << f << text << QChar::fromLatin1(outcomes[f]);
  };
  const QString nul(QChar(0));
  row("largest double", "1.7976931348623157E308", "RRARR");
  row("beyond the double range", "1E309", "RRRRR");
  row("beyond the extended range", "1.2E4932", "RRRRR");
  row("exponent past 500", "1E5000", "RRRRR");
  row("tiny value", "1E-300", "AAAAA");
  // A zero is no gain-bandwidth and no gain, but no output resistance and
  // no noise, as an empty field.
  row("zero", "0", "RRAAA");
  row("below the double range reads as zero", "1E-400", "RRAAA");
  row("minus zero", "-0", "RRAAA");
  row("separator alone is zero", ".", "RRAAA");
  row("negative", "-2.5", "RRRRR");
  row("gain at 6000 dB, noise at 1e100", "6000", "AAAAA");
  row("noise whose square overflows", "1E155", "ARARR");
  row("exponent behind 30000 zeros", "2.5E+" + QString(30000, '0'), "AAAAA");
  row("NUL in the middle", "2" + nul + ".5", "RRRRR");
  row("tab in the middle", "2\t.5", "RRRRR");
  row("CR LF at the end", "2.5\r\n", "RRRRR");
  row("right-to-left mark in front", QString::fromUtf8("\u200F2.5"), "RRRRR");
  row("Arabic-Indic digits", QString::fromUtf8("٢٫٥"), "RRRRR");
  row("fullwidth digits", QString::fromUtf8("２．５"), "RRRRR");
  row("comma separator", "2,5", "RRRRR");
  row("not a number", "nan", "RRRRR");
  row("infinity", "inf", "RRRRR");
  row("a unit after it", "10 MHz", "RRRRR");
  row("1 MB of digits, cut to 10^32766", QString(kMega, '1'), "RRRRR");
  row("1 MB, 2.5 then blanks", "2.5" + QString(kMega, ' '), "AAAAA");
  row("1 MB of blanks", QString(kMega, ' '), "EEEEE");
  row("1 MB of separators", QString(kMega, '.'), "RRRRR");
}

// Each text pasted into each op-amp field and read by Enter or by leaving
// it: taken, emptied, or the field's own warning with the field back as it
// was; never the main window's box or an error report, and the window goes
// on computing.
void TestHostileInput::opAmpFieldsOverHostileTexts() {
  QFETCH(int, f);
  QFETCH(QString, text);
  QFETCH(QChar, outcome);
  butterworthSixPole();
  RETURN_IF_FAILED();
  ResponseWindow *r = nullptr;
  openResponse(field(0), r);
  RETURN_IF_FAILED();
  QTRY_VERIFY(!r->pending());
  auto *e = Control<QLineEdit>(r, kOpAmpFields[f]);
  e->setFocus(Qt::TabFocusReason);
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  const QString pasted = e->text();
  QTest::keyClick(e, f % 2 == 0 ? Qt::Key_Return : Qt::Key_Tab);
  if (outcome == QLatin1Char('R')) {
    QTRY_COMPARE(watcher->boxes().size(), 1);
    QCOMPARE(watcher->boxes().front().name, QStringLiteral("OpAmpRejection"));
    QVERIFY(watcher->boxes().front().text.startsWith(e->accessibleName() + " takes "));
    QTRY_COMPARE(e->text(), QString());
  } else {
    QTRY_VERIFY(!r->pending());
    const QString said = watcher->boxes().isEmpty() ? QString() : watcher->boxes().front().text;
    QVERIFY2(watcher->boxes().isEmpty(), qPrintable(said));
    QCOMPARE(e->text(), outcome == QLatin1Char('E') ? QString() : pasted);
  }
  QTRY_VERIFY(!r->pending());
  QVERIFY(watcher->log().filter(QStringLiteral("ErrorReport")).isEmpty());
  // Whatever was taken, the window shows curves or one line why not, and
  // the main window's results are as they were.
  const bool plots = Control(r, "ResponsePlots")->isVisible();
  QVERIFY(plots != Control<QLabel>(r, "ResponseWhyNot")->isVisible());
  QCOMPARE(results(), kButterworthSix);
}

void TestHostileInput::opAmpOutputResistanceBeyondReason_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("ohms");
  // With this open-loop gain an output resistance from about 1e14 Ω up
  // makes the built step climb without end (to 1e15 and far beyond): its
  // axis must still take a handful of steps.
  QTest::newRow("1e14 ohms") << "1e14" << 1e14;
  QTest::newRow("1e16 ohms") << "1e16" << 1e16;
  QTest::newRow("1e26 ohms") << "1e26" << 1e26;
  QTest::newRow("1e308 ohms, no response") << "1e308" << 1e308;
}

// Butterworth 2-Pole, an open-loop gain of 100 dB and then the output
// resistance, each read with Return in the response window: the window
// answers each Return and paints every plot, showing the core's curves for
// that op-amp, or the one line why there are none.
void TestHostileInput::opAmpOutputResistanceBeyondReason() {
  QFETCH(QString, text);
  QFETCH(double, ohms);
  QComboBox *t = list("F_Type");
  QTRY_VERIFY(t->hasFocus());
  QTest::keyClick(t, Qt::Key_Down);
  QTest::keyClick(t, Qt::Key_Tab);
  QTest::keyClick(list("F_Pole"), Qt::Key_Down);
  QCOMPARE(orderChoice(), vimo::Pole2);
  QCOMPARE(results(), kButterworthTwo);
  ResponseWindow *r = nullptr;
  openResponse(list("F_Pole"), r);
  RETURN_IF_FAILED();
  QTRY_VERIFY(!r->pending());
  const auto enter = [&](const char *name, const QString &value) {
    auto *e = Control<QLineEdit>(r, name);
    e->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(e, value);
    QTest::keyClick(e, Qt::Key_Return);
    QTRY_VERIFY(!r->pending());
    // Every plot painted as it stands.
    QVERIFY(!r->grab().isNull());
  };
  enter("AolEdit", QStringLiteral("100"));
  RETURN_IF_FAILED();
  enter("RoEdit", text);
  RETURN_IF_FAILED();
  QVERIFY2(watcher->boxes().isEmpty(),
           qPrintable(watcher->boxes().isEmpty() ? QString() : watcher->boxes().front().text));

  vimo::DesignChoices choices;
  choices.opAmp.openLoopDb = 100;
  choices.opAmp.outputOhm = ohms;
  const vimo::Result<vimo::FilterCurves> withIt = vimo::SampleFilterCurves(vimo::AnalyseDesign(
      form->design(), list("F_Type")->currentIndex(), list("F_Pole")->currentIndex(), choices));
  const bool plots = Control(r, "ResponsePlots")->isVisible();
  QCOMPARE(plots, withIt.has_value());
  QVERIFY(plots != Control<QLabel>(r, "ResponseWhyNot")->isVisible());
  if (plots) {
    const auto *step = Control<CurvePlot>(r, "StepPlot");
    QCOMPARE(step->curves().built, withIt->built.step);
    QCOMPARE(Control<CurvePlot>(r, "MagnitudePlot")->curves().built, withIt->built.magnitudeDb);
  } else {
    QCOMPARE(Control<QLabel>(r, "ResponseWhyNot")->text(),
             QString::fromStdString(vimo::ReasonText(withIt.reason())));
  }
  // The window goes on answering: the cursor moves along the step by key.
  if (plots) {
    auto *step = Control<CurvePlot>(r, "StepPlot");
    step->setFocus(Qt::TabFocusReason);
    QTest::keyClick(step, Qt::Key_Home);
    QCOMPARE(step->cursor(), 0);
    QTest::keyClick(step, Qt::Key_End);
    QCOMPARE(step->cursor(), int(withIt->tUs.size()) - 1);
    QVERIFY(!step->grab().isNull());
  }
  QCOMPARE(results(), kButterworthTwo);
}
