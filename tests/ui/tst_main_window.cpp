/*
 * Shows the main window and passes once the window system exposes it.
 */
#include "ui/Main.h"
#include <QTest>
class TestMainWindow : public QObject { Q_OBJECT private slots: void start() { TForm1 f; f.show(); QVERIFY(QTest::qWaitForWindowExposed(&f)); } };
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
