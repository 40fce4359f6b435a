/*
 * Checks how ReadEntryText turns typed text and a decimal separator into an optional double. Each
 * test runs once per row of its _data function, which Qt Test pairs with it by name. Malformed
 * text must come back empty, while a number too large for a double must throw, so the two outcomes
 * have separate tables.
 */
#include "core/number/EntryText.h"
#include "core/number/FloatError.h"

#include <QTest>

#include <cmath>
#include <optional>

using vimo::ReadEntryText;

// Lets a test table hold the optional as a column; it must precede the first addColumn or QFETCH
// of that type.
Q_DECLARE_METATYPE(std::optional<double>)

class TestEntryText : public QObject {
  Q_OBJECT

private slots:
  void verdicts_data();
  void verdicts();
  void overflowIsRaisedNotRejected_data();
  void overflowIsRaisedNotRejected();
};

void TestEntryText::verdicts_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("separator");
  QTest::addColumn<std::optional<double>>("value");
  // A typed empty optional, because a row's values must match the column types exactly and
  // std::nullopt has a type of its own.
  const std::optional<double> rejected;
  QTest::newRow("plain decimal") << "4.7"
                                 << "." << std::optional(4.7);
  QTest::newRow("trailing zeros read as the same double") << "10.000"
                                                          << "." << std::optional(10.0);
  QTest::newRow("exponent form") << "1e1"
                                 << "." << std::optional(10.0);
  QTest::newRow("negative zero keeps its sign") << "-0"
                                                << "." << std::optional(-0.0);
  QTest::newRow("zero is a value, not a rejection") << "0"
                                                    << "." << std::optional(0.0);
  QTest::newRow("negative is accepted") << "-3"
                                        << "." << std::optional(-3.0);
  QTest::newRow("comma locale reads its separator") << "0,00001"
                                                    << "," << std::optional(1e-5);
  QTest::newRow("comma locale rejects the point") << "0.00001"
                                                  << "," << rejected;
  QTest::newRow("two separators") << "1,5,"
                                  << "," << rejected;
  QTest::newRow("letters") << "abc"
                           << "." << rejected;
  QTest::newRow("empty text") << ""
                              << "." << rejected;
  // One character but two bytes in UTF-8, which is what toStdString produces.
  QTest::newRow("non-ASCII digit is a stray byte") << "\u0661"
                                                   << "." << rejected;
  QTest::newRow("far below the double range reads as zero") << "1E-400"
                                                            << "." << std::optional(0.0);
  QTest::newRow("smallest denormal") << "4.9E-324"
                                     << "." << std::optional(4.9e-324);
}

// The verdict is a value or nothing; the value is the double nearest the
// text, as stored.
void TestEntryText::verdicts() {
  QFETCH(QString, typed);
  QFETCH(QString, separator);
  QFETCH(std::optional<double>, value);
  const auto got = ReadEntryText(typed.toStdString(), separator.toStdString());
  // QCOMPARE leaves the function on a mismatch, so *got below is reached only when both hold a
  // value.
  QCOMPARE(got.has_value(), value.has_value());
  if (value) {
    QCOMPARE(*got, *value);
    // -0.0 == 0.0 holds, so the comparison above cannot tell a lost sign.
    QCOMPARE(std::signbit(*got), std::signbit(*value));
  }
}

void TestEntryText::overflowIsRaisedNotRejected_data() {
  QTest::addColumn<QString>("typed");
  QTest::newRow("just past DBL_MAX") << "1E309";
  QTest::newRow("negative") << "-1.8E308";
  // An extended value reaches about 1.19E4932, so this text fits there and overflows only as a
  // double.
  QTest::newRow("near the top of the extended range") << "1E4932";
}

void TestEntryText::overflowIsRaisedNotRejected() {
  QFETCH(QString, typed);
  // A FloatError of any kind passes; returning an empty optional fails.
  QVERIFY_THROWS_EXCEPTION(vimo::FloatError, ReadEntryText(typed.toStdString(), "."));
}

QTEST_GUILESS_MAIN(TestEntryText)
#include "tst_entry_text.moc"
