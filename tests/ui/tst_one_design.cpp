// Both windows show one design: whatever order the user types an op-amp in
// the response window, picks a series or a tolerance in the main window's
// menu, recomputes, and closes and reopens the response window, every view
// of either window shows the same op-amp and the same choices. All of it by
// real key and mouse events.

#include "WindowFixture.h"

#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/circuit/CoefTable.h"
#include "core/circuit/PreferredSeries.h"
#include "core/text/DesignDetails.h"
#include "core/text/DesignTable.h"
#include "core/text/DesignTips.h"
#include "core/text/FigureText.h"
#include "core/text/SpiceDeck.h"
#include "ui/plot/CurvePlot.h"
#include "ui/response/ResponseWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QTextBrowser>
#include <QToolTip>

namespace {

ResponseWindow *TheResponseWindow() {
  ResponseWindow *found = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *r = qobject_cast<ResponseWindow *>(w)) {
      if (found)
        qFatal("two response windows");
      found = r;
    }
  return found;
}

QString Text(const std::string &s) {
  return QString::fromStdString(s);
}

QString Details(const vimo::DesignReport &report, const vimo::DesignState &state) {
  QStringList groups;
  for (const vimo::TipLines &group : vimo::DesignDetails(report, state, ".")) {
    QStringList lines;
    for (const std::string &line : group)
      lines << Text(line);
    groups << lines.join(QLatin1Char('\n'));
  }
  return groups.join(QStringLiteral("\n\n"));
}

const QString kDeckTitle = QStringLiteral("VIMO Chebyshev (3.0 dB Ripple) 6-Pole low-pass filter");

} // namespace

class TestOneDesign : public QObject, protected WindowFixture {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void everyViewAgrees_data();
  void everyViewAgrees();

private:
  ResponseWindow *openResponse();
  void activateMain();
  // Types a GBW into the response window's field and reads it with Enter.
  void typeGbw(const QString &text);
  void pickInMenu(const QString &path);
  QString filterTooltip();
};

void TestOneDesign::initTestCase() {
  QApplication::setQuitOnLastWindowClosed(false);
}

void TestOneDesign::init() {
  openWindow();
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
}

void TestOneDesign::cleanup() {
  QToolTip::hideText();
  while (QWidget *popup = QApplication::activePopupWidget())
    popup->close();
  closeWindow();
}

ResponseWindow *TestOneDesign::openResponse() {
  activateMain();
  QTest::keyClick(list("F_Pole"), Qt::Key_R, Qt::ControlModifier);
  ResponseWindow *r = TheResponseWindow();
  if (!r || !QTest::qWaitForWindowExposed(r) || !QTest::qWaitForWindowActive(r))
    return nullptr;
  return r;
}

void TestOneDesign::activateMain() {
  form->activateWindow();
  QTRY_VERIFY(form->isActiveWindow());
}

void TestOneDesign::typeGbw(const QString &text) {
  ResponseWindow *r = openResponse();
  QVERIFY(r);
  auto *gbw = Control<QLineEdit>(r, "GbwEdit");
  QTest::mouseClick(gbw, Qt::LeftButton);
  QVERIFY(gbw->hasFocus());
  QTest::keyClick(gbw, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(gbw, Qt::Key_Backspace);
  QTest::keyClicks(gbw, text);
  QTest::keyClick(gbw, Qt::Key_Return);
}

void TestOneDesign::pickInMenu(const QString &path) {
  activateMain();
  rightClick(w("Image1"));
  pickByMouse(path);
}

QString TestOneDesign::filterTooltip() {
  activateMain();
  QToolTip::hideText();
  QTest::mouseMove(form.get(), QPoint(2, 2));
  if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000))
    return {};
  QTest::mouseMove(edit("FEdit"), edit("FEdit")->rect().center());
  if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 3000))
    return {};
  // Its shares of builds come first as an estimate: wait for the final ones.
  if (!QTest::qWaitFor([] { return !QToolTip::text().contains(QStringLiteral("estimating")); },
                       kWindowWaitMs))
    return {};
  return QToolTip::text();
}

// Each step is one thing the user does: "gbw TEXT" in the response window
// (an empty TEXT is the ideal op-amp again), "pick MENU/ITEM" in the main
// window's menu, "freq TEXT" and Enter in the main window, "close" and
// "open" for the response window.
void TestOneDesign::everyViewAgrees_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<double>("gbwMHz"); // 0 for none
  QTest::addColumn<vimo::Series>("series");
  QTest::addColumn<double>("capacitorTolerance");
  QTest::newRow("op-amp typed, series picked, closed and reopened")
      << QStringList{"gbw 2", "pick Standard Values/E24", "close", "open"} << 2.0
      << vimo::Series::E24 << vimo::kDefaultCapacitorTolerance;
  QTest::newRow("series picked, op-amp typed, tolerance picked, reopened")
      << QStringList{"pick Standard Values/E12", "gbw 2", "pick Capacitor Tolerance/1 %", "close",
                     "open"}
      << 2.0 << vimo::Series::E12 << 0.01;
  QTest::newRow("op-amp typed, closed, series picked while closed, opened")
      << QStringList{"gbw 0.5", "close", "pick Standard Values/E12", "open"} << 0.5
      << vimo::Series::E12 << vimo::kDefaultCapacitorTolerance;
  QTest::newRow("op-amp typed, recomputed, series picked, reopened")
      << QStringList{"gbw 2", "freq 20", "pick Standard Values/E48", "close", "open"} << 2.0
      << vimo::Series::E48 << vimo::kDefaultCapacitorTolerance;
  QTest::newRow("op-amp typed, series picked, op-amp emptied, reopened")
      << QStringList{"gbw 2", "pick Standard Values/E24", "gbw ", "close", "open"} << 0.0
      << vimo::Series::E24 << vimo::kDefaultCapacitorTolerance;
}

void TestOneDesign::everyViewAgrees() {
  QFETCH(QStringList, steps);
  QFETCH(double, gbwMHz);
  QFETCH(vimo::Series, series);
  QFETCH(double, capacitorTolerance);
  chebyshev6();
  const vimo::DesignReport idealE96 =
      vimo::AnalyseDesign(form->design(), vimo::Cheb3, vimo::Pole6, vimo::DesignChoices{});
  for (const QString &step : steps) {
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString what = step.section(QLatin1Char(' '), 1);
    if (verb == QLatin1String("gbw")) {
      typeGbw(what);
    } else if (verb == QLatin1String("pick")) {
      pickInMenu(what);
    } else if (verb == QLatin1String("freq")) {
      activateMain();
      type("FEdit", what);
      pressEnter("FEdit");
    } else if (verb == QLatin1String("close")) {
      ResponseWindow *r = TheResponseWindow();
      QVERIFY(r);
      QVERIFY(r->close());
      QTRY_VERIFY(!r->isVisible());
    } else {
      QVERIFY(openResponse());
    }
    QVERIFY2(!QTest::currentTestFailed(), qPrintable(step));
  }
  QVERIFY(watcher->boxes().isEmpty());

  vimo::DesignChoices chosen;
  chosen.series = series;
  chosen.capacitorTolerance = capacitorTolerance;
  if (gbwMHz > 0)
    chosen.opAmp.gbwMHz = gbwMHz;
  const vimo::DesignReport report =
      vimo::AnalyseDesign(form->design(), vimo::Cheb3, vimo::Pole6, chosen);

  // The response window: the op-amp's field, the curves and the details.
  ResponseWindow *r = TheResponseWindow();
  QVERIFY(r && r->isVisible());
  QTRY_VERIFY(!r->pending());
  QCOMPARE(Control<QLineEdit>(r, "GbwEdit")->text(),
           gbwMHz > 0 ? QString::number(gbwMHz) : QString());
  const vimo::Result<vimo::FilterCurves> sampled = vimo::SampleFilterCurves(report);
  QVERIFY(sampled);
  const vimo::FilterCurves &curves = *sampled;
  QCOMPARE(Control<CurvePlot>(r, "MagnitudePlot")->curves().built, curves.built.magnitudeDb);
  QCOMPARE(Control<CurvePlot>(r, "StepPlot")->curves().built, curves.built.step);
  QCOMPARE(Control<QTextBrowser>(r, "DesignDetails")->toPlainText(),
           Details(report, form->design()));

  // The main window: its menu's check marks, its tooltip, its copies.
  rightClick(w("Image1"));
  QMenu *menu = nullptr;
  QTRY_VERIFY((menu = ActiveMenu()));
  const auto checked = [menu](const char *submenu) {
    QStringList items;
    for (QAction *a : MenuItem(menu, QString::fromLatin1(submenu))->menu()->actions())
      if (a->isChecked())
        items << a->text();
    return items;
  };
  QCOMPARE(checked("Standard Values"), QStringList{Text(std::string(vimo::SeriesName(series)))});
  QCOMPARE(checked("Capacitor Tolerance"),
           QStringList{Text(vimo::TolerancePercent(capacitorTolerance, "."))});
  menu->close();
  QTRY_VERIFY(!QApplication::activePopupWidget());

  const QString tip = filterTooltip();
  for (const std::string &line : vimo::FilterTips(report, "."))
    QVERIFY2(tip.contains(Text(line).toHtmlEscaped()), qPrintable(Text(line)));

  activateMain();
  QTest::keyClick(list("F_Pole"), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), Text(vimo::DesignTable(report, ".")));
  QTest::keyClick(list("F_Pole"), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  const auto deck = vimo::SpiceDeck(report, kDeckTitle.toStdString());
  QVERIFY(deck);
  QCOMPARE(QGuiApplication::clipboard()->text(), Text(*deck));
  // The choices made do show: the deck is not the one of the ideal op-amp
  // with E96 parts.
  QVERIFY(*deck != *vimo::SpiceDeck(idealE96, kDeckTitle.toStdString()));
  QVERIFY(watcher->boxes().isEmpty());
}

QTEST_MAIN(TestOneDesign)
#include "tst_one_design.moc"
