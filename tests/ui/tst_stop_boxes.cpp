/*
 * Checks ApplicationTitle and ReportText as plain string functions, against tables of inputs and
 * expected results. Qt Test runs each test slot once per row of its _data slot, and QFETCH finds a
 * column by its variable's name, so the two must match.
 */
#include "ui/common/StopBoxes.h"

#include <QTest>

// The two text rules of the message boxes, without a window.
class TestStopBoxes : public QObject {
  Q_OBJECT

private slots:
  void applicationTitle_data();
  void applicationTitle();
  void reportText_data();
  void reportText();
};

void TestStopBoxes::applicationTitle_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  // The folders and extension go, then only the first letter stays upper case: FILTER.EXE, FILTER,
  // Filter.
  QTest::newRow("upper case with extension") << "C:/Tools/FILTER.EXE"
                                             << "Filter";
  QTest::newRow("lower case program") << "/usr/bin/vimo"
                                      << "Vimo";
  QTest::newRow("cut at the first dot") << "/opt/my.prog.v2"
                                        << "My";
  QTest::newRow("mixed case") << "/x/ViMo"
                              << "Vimo";
  // The first dot is at index 0, so no letter is left to capitalise.
  QTest::newRow("name starting with a dot is cut to nothing") << "/home/u/.vimo"
                                                              << "";
}

void TestStopBoxes::applicationTitle() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(ApplicationTitle(path), title);
}

void TestStopBoxes::reportText_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter gets a full stop") << "Floating point overflow"
                                           << "Floating point overflow.";
  QTest::newRow("full stop is kept") << "Done."
                                     << "Done.";
  // The last character is a hyphen, not a letter, so no stop is added.
  QTest::newRow("character before the full stop") << "Wait -"
                                                  << "Wait -";
  QTest::newRow("empty") << ""
                         << "";
}

void TestStopBoxes::reportText() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(ReportText(message), shown);
}

// Creates a QCoreApplication, which needs no display but rules out widgets here.
QTEST_GUILESS_MAIN(TestStopBoxes)
#include "tst_stop_boxes.moc"
