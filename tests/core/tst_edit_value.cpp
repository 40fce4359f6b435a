/*
 * Runs ReadEditValue against a recorder that plays both the entry field and the error notice, so
 * no window is needed. Each test puts the typed text straight into the recorder, makes the call,
 * then compares the returned flag, the value, the text left in the field and the log of calls.
 * Three outcomes are pinned down: accepted text, rejected text that is replaced by the old value,
 * and overflow, which leaves by an exception.
 */
#include "core/EditValue.h"
#include "core/FloatError.h"

#include <QTest>

#include <string>
#include <vector>

using vimo::ReadEditValue;

namespace {

// Records every call in order, so the test sees what a user would: which
// sound, which message, which text, focus and selection, and when.
struct Recorder : vimo::EntryField, vimo::RejectionNotice {
  std::string text;
  std::vector<std::string> calls;
  double *watched = nullptr; // the value, as seen when the message is shown

  std::string Text() const override { return text; }
  // Logged, unlike a test's direct write to text, so the log holds only what ReadEditValue did.
  void SetText(const std::string &t) override {
    text = t;
    calls.push_back("text " + t);
  }
  void SetFocus() override { calls.push_back("focus"); }
  void SelectAll() override { calls.push_back("select all"); }
  void CriticalStopSound() override { calls.push_back("sound"); }
  void ShowError(const std::string &message) override {
    // std::to_string prints six decimals, so a watched 2.2 reads 2.200000 here, while the restored
    // text reads 2.2.
    calls.push_back("dialog " + message +
                    (watched ? " with value " + std::to_string(*watched) : ""));
  }
};

QString Calls(const Recorder &r) {
  QStringList l;
  for (const auto &c : r.calls)
    l << QString::fromStdString(c);
  return l.join(", ");
}

} // namespace

class TestEditValue : public QObject {
  Q_OBJECT

private slots:
  void accepted_data();
  void accepted();
  void rejectedTextRestoresTheValue();
  void restoreUsesTheGeneralFormat();
  void overflowLeavesValueAndTextAlone();
};

void TestEditValue::accepted_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<double>("before");
  QTest::addColumn<double>("after");
  QTest::addColumn<bool>("changed");
  QTest::newRow("new value") << "4.7" << 1.0 << 4.7 << true;
  QTest::newRow("same double, other text") << "10.000" << 10.0 << 10.0 << false;
  QTest::newRow("same double in exponent form") << "1e1" << 10.0 << 10.0 << false;
  // QCOMPARE takes 0.0 and -0.0 as equal, so this row pins the returned flag, not the sign of the
  // stored zero.
  QTest::newRow("negative zero over zero is no change") << "-0" << 0.0 << -0.0 << false;
  QTest::newRow("zero is accepted") << "0" << 10.0 << 0.0 << true;
  QTest::newRow("negative is accepted") << "-3" << 10.0 << -3.0 << true;
}

void TestEditValue::accepted() {
  QFETCH(QString, typed);
  QFETCH(double, before);
  QFETCH(double, after);
  QFETCH(bool, changed);
  Recorder r;
  r.text = typed.toStdString();
  double value = before;
  QCOMPARE(ReadEditValue(r, value, ".", r), changed);
  QCOMPARE(value, after);
  QCOMPARE(QString::fromStdString(r.text), typed); // left exactly as typed
  QCOMPARE(Calls(r), QString());
}

void TestEditValue::rejectedTextRestoresTheValue() {
  Recorder r;
  double cap = 2.2;
  r.watched = &cap;
  r.text = "abc";
  QCOMPARE(ReadEditValue(r, cap, ".", r), false);
  QCOMPARE(cap, 2.2);
  // The order matters: the message appears while the value is still the old one, and the text is
  // restored only afterwards, then focused and selected for retyping.
  QCOMPARE(Calls(r), QString("sound, dialog Invalid floating point value with value 2.200000, "
                             "text 2.2, focus, select all"));
}

void TestEditValue::restoreUsesTheGeneralFormat() {
  Recorder r;
  double freq = 10;
  r.text = "0.00001";
  QVERIFY(ReadEditValue(r, freq, ",", r) == false); // "." is not the separator here
  QCOMPARE(QString::fromStdString(r.text), QString("10"));
  // With the right separator the same digits are accepted, so 0.00001 becomes the value that the
  // next rejection restores.
  r.text = "0,00001";
  QVERIFY(ReadEditValue(r, freq, ",", r));
  // The second comma makes this text invalid. The field then shows the stored value in exponent
  // form, 1E-5, not 0,00001.
  r.text = "1,5,";
  r.calls.clear();
  QVERIFY(!ReadEditValue(r, freq, ",", r));
  QCOMPARE(QString::fromStdString(r.text), QString("1E-5"));
  QCOMPARE(freq, 0.00001);
}

void TestEditValue::overflowLeavesValueAndTextAlone() {
  Recorder r;
  double freq = 10;
  // Well formed, but above the largest double, about 1.8E308.
  r.text = "1E309";
  QVERIFY_THROWS_EXCEPTION(vimo::FloatError, ReadEditValue(r, freq, ".", r));
  QCOMPARE(freq, 10.0);
  QCOMPARE(QString::fromStdString(r.text), QString("1E309"));
  QCOMPARE(Calls(r), QString()); // neither sound nor message
}

QTEST_GUILESS_MAIN(TestEditValue)
#include "tst_edit_value.moc"
