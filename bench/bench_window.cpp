#include "core/analysis/StageWarnings.h"
#include "core/circuit/StageCalc.h"
#include "ui/main/Main.h"
#include "ui/main/ResultLook.h"
#include "ui/plot/CurvePlot.h"
#include "ui/response/ResponseWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The times (ms from `start`) at which all four plots had been painted,
// first at all, then with their band. A widget paints inside the window's
// update, so a paint has ended when the next event of any kind is
// delivered: that is the time taken.
class PaintWatch : public QObject {
public:
  explicit PaintWatch(const QElapsedTimer &start) : start_(start) {
    qApp->installEventFilter(this);
  }
  ~PaintWatch() override { qApp->removeEventFilter(this); }
  double curves = 0;
  double band = 0;

  void waitForBoth() {
    while (band == 0)
      QCoreApplication::processEvents();
  }

protected:
  bool eventFilter(QObject *to, QEvent *event) override {
    const double ms = start_.nsecsElapsed() / 1e6;
    if (endsCurves_ && curves == 0)
      curves = ms;
    if (endsBand_ && band == 0)
      band = ms;
    endsCurves_ = endsBand_ = false;
    if (event->type() == QEvent::Paint)
      if (const auto *plot = qobject_cast<const CurvePlot *>(to)) {
        painted_.insert(plot);
        if (plot->hasBand())
          paintedWithBand_.insert(plot);
        endsCurves_ = painted_.size() == 4;
        endsBand_ = paintedWithBand_.size() == 4;
      }
    return false;
  }

private:
  const QElapsedTimer &start_;
  std::set<const QObject *> painted_, paintedWithBand_;
  bool endsCurves_ = false, endsBand_ = false;
};

QAction *ResponseAction(const TForm1 &form) {
  for (QAction *a : form.actions())
    if (a->text() == QLatin1String("Response"))
      return a;
  qFatal("no Response action");
}

ResponseWindow *TheResponseWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *r = qobject_cast<ResponseWindow *>(w))
      return r;
  return nullptr;
}

void Report(const char *what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  qInfo("%-44s median %6.1f ms, fastest %6.1f, slowest %6.1f (%zu runs)", what, ms[ms.size() / 2],
        ms.front(), ms.back(), ms.size());
}

constexpr int kRuns = 25;

} // namespace

// What one recomputation of the window costs now that it also decides the
// warning colour: the nine texts alone, the same with the stages' tolerance
// corners (the 64 corners of each sized stage, no response, no yield), and
// the whole recomputation as the window runs it on a change of type; the
// result fields' colours worked out for a palette not seen before, as the
// window does once as it opens. Then the response window of a Chebyshev
// 3 dB 6-pole design, the slowest to sample and to band: from the Response
// item to its four plots painted, first with the curves, then with the
// band; and a recomputation while it is open, to the curves painted and to
// the band painted. Wall times, read by hand (targets: open 100 ms, curves
// 16 ms, band 100 ms).
class BenchWindow : public QObject {
  Q_OBJECT

private slots:
  void textsAlone() {
    vimo::DesignState state;
    QBENCHMARK {
      const auto texts = vimo::CalcStages(state, vimo::Cheb3, vimo::Pole6, ".");
      QVERIFY(!texts[8].empty());
    }
  }
  void textsAndStagesAtRisk() {
    vimo::DesignState state;
    QBENCHMARK {
      const auto texts = vimo::CalcStages(state, vimo::Cheb3, vimo::Pole6, ".");
      const auto risk = vimo::StagesAtRisk(state, vimo::Cheb3, vimo::Pole6, {});
      QVERIFY(!texts[8].empty() && risk[2]);
    }
  }
  // Two types in turn, both 6-pole, so every step recomputes and the
  // warning colour stays on the same stages.
  void windowRecomputation() {
    TForm1 form;
    auto *type = form.findChild<QComboBox *>(QStringLiteral("F_Type"));
    auto *order = form.findChild<QComboBox *>(QStringLiteral("F_Pole"));
    order->setCurrentIndex(vimo::Pole6);
    int next = vimo::Cheb2;
    QBENCHMARK {
      type->setCurrentIndex(next);
      next = next == vimo::Cheb2 ? vimo::Cheb3 : vimo::Cheb2;
    }
  }

  // A new main window each run, so that the response window is made anew.
  void responseWindowOpened() {
    std::vector<double> curves, band;
    for (int run = 0; run < kRuns; ++run) {
      TForm1 form;
      form.findChild<QComboBox *>(QStringLiteral("F_Type"))->setCurrentIndex(vimo::Cheb3);
      form.findChild<QComboBox *>(QStringLiteral("F_Pole"))->setCurrentIndex(vimo::Pole6);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      QElapsedTimer start;
      start.start();
      PaintWatch watch(start);
      ResponseAction(form)->trigger();
      watch.waitForBoth();
      curves.push_back(watch.curves);
      band.push_back(watch.band);
      QVERIFY(TheResponseWindow());
      QTRY_VERIFY(!TheResponseWindow()->pending());
    }
    Report("open: four plots painted with the curves", curves);
    Report("open: four plots painted with the band", band);
  }

  // Two types in turn while the window is open, each time waited for until
  // the details are in too.
  void recomputationWithResponseOpen() {
    TForm1 form;
    auto *type = form.findChild<QComboBox *>(QStringLiteral("F_Type"));
    type->setCurrentIndex(vimo::Cheb3);
    form.findChild<QComboBox *>(QStringLiteral("F_Pole"))->setCurrentIndex(vimo::Pole6);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ResponseAction(form)->trigger();
    ResponseWindow *response = TheResponseWindow();
    QVERIFY(response && QTest::qWaitForWindowExposed(response));
    QTRY_VERIFY(!response->pending());
    std::vector<double> curves, band;
    int next = vimo::Cheb2;
    for (int run = 0; run < kRuns; ++run) {
      QElapsedTimer start;
      start.start();
      PaintWatch watch(start);
      type->setCurrentIndex(next);
      watch.waitForBoth();
      curves.push_back(watch.curves);
      band.push_back(watch.band);
      QTRY_VERIFY(!response->pending());
      next = next == vimo::Cheb2 ? vimo::Cheb3 : vimo::Cheb2;
    }
    Report("recompute: four plots painted with the curves", curves);
    Report("recompute: four plots painted with the band", band);
  }

  void resultColoursForANewPalette_data() {
    QTest::addColumn<bool>("warning");
    QTest::newRow("grey") << false;
    QTest::newRow("warning red") << true;
  }
  // Every step gives the field a background it has not had, so nothing is
  // remembered; the glyphs themselves are, as they are in a window that
  // has painted once.
  void resultColoursForANewPalette() {
    QFETCH(bool, warning);
    QWidget window;
    QFont face(QStringLiteral("Liberation Sans"));
    face.setPixelSize(10);
    window.setFont(face);
    auto *field = new QLineEdit(QStringLiteral("212.096"), &window);
    field->setEnabled(false);
    ApplyResultLook(field, warning);
    int shade = 0;
    QColor base;
    QBENCHMARK {
      base = QColor(255 - shade / 4096 % 64, 255 - shade % 64, 255 - shade / 64 % 64);
      ++shade;
      QPalette palette = window.palette();
      palette.setColor(QPalette::Base, base);
      window.setPalette(palette);
    }
    // The field took the look of the last palette.
    QCOMPARE(field->palette().color(QPalette::Disabled, QPalette::Base), base);
  }
};

QTEST_MAIN(BenchWindow)
#include "bench_window.moc"
