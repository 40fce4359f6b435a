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
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

// The times (ms from `start`) at which all four plots had been painted,
// first at all, then with their band. A widget paints inside the window's
// update, so a paint has ended when the next event of any kind is
// delivered: that is the time taken.
class PaintWatch : public QObject {
public:
  // A plot counts once it paints curves other than those it had when the
  // watch began: a change first repaints the old ones without their band.
  explicit PaintWatch(const QElapsedTimer &start) : start_(start) {
    for (QWidget *w : QApplication::allWidgets())
      if (const auto *plot = qobject_cast<const CurvePlot *>(w))
        before_[plot] = plot->curves().built;
    qApp->installEventFilter(this);
  }
  ~PaintWatch() override { qApp->removeEventFilter(this); }
  double curves = 0;
  double band = 0;

  void waitForBoth() {
    while (band == 0)
      QCoreApplication::processEvents();
  }
  // A paint has also ended once the events are all handled.
  void poll() { settle(); }

protected:
  bool eventFilter(QObject *to, QEvent *event) override {
    settle();
    if (event->type() == QEvent::Paint)
      if (const auto *plot = qobject_cast<const CurvePlot *>(to)) {
        if (const auto was = before_.find(plot);
            was != before_.end() && was->second == plot->curves().built)
          return false;
        painted_.insert(plot);
        if (plot->hasBand())
          paintedWithBand_.insert(plot);
        endsCurves_ = painted_.size() == 4;
        endsBand_ = paintedWithBand_.size() == 4;
      }
    return false;
  }

private:
  void settle() {
    const double ms = start_.nsecsElapsed() / 1e6;
    if (endsCurves_ && curves == 0)
      curves = ms;
    if (endsBand_ && band == 0)
      band = ms;
    endsCurves_ = endsBand_ = false;
  }

  const QElapsedTimer &start_;
  std::set<const QObject *> painted_, paintedWithBand_;
  std::map<const QObject *, std::vector<double>> before_;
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

// The application, timing every event it hands to an object on the
// window's thread from the outside in (an event sent while one is handled
// is part of that one): the longest since the last reset.
class EventClock : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject *to, QEvent *event) override {
    if (depth_ > 0 || QThread::currentThread() != thread())
      return Nested(to, event);
    QElapsedTimer t;
    t.start();
    const bool handled = Nested(to, event);
    const double ms = t.nsecsElapsed() / 1e6;
    if (ms > longest_) {
      longest_ = ms;
      longestType_ = event->type();
    }
    return handled;
  }
  // The longest event since the last call, and its type.
  std::pair<double, int> takeLongest() {
    const std::pair<double, int> l{longest_, longestType_};
    longest_ = 0;
    longestType_ = 0;
    return l;
  }

private:
  bool Nested(QObject *to, QEvent *event) {
    ++depth_;
    const bool handled = QApplication::notify(to, event);
    --depth_;
    return handled;
  }
  int depth_ = 0;
  double longest_ = 0;
  int longestType_ = 0;
};

EventClock &Clock() {
  return *static_cast<EventClock *>(qApp);
}

// As a user's choice is handled: inside an event of the window's thread.
template <class F> void InAnEvent(QObject *context, F f) {
  QMetaObject::invokeMethod(context, f, Qt::QueuedConnection);
  QCoreApplication::processEvents();
}

// From `start` to the four plots painted with the curves, with the band,
// and to every job of the response window delivered (the details, final,
// are the last of them); curves and band empty where the design has none.
struct Final {
  std::optional<double> curves, band;
  double details = 0;
};
Final WaitUntilFinal(const QElapsedTimer &start, PaintWatch &watch, ResponseWindow *response) {
  while (response->pending()) {
    QCoreApplication::processEvents();
    watch.poll();
  }
  Final f;
  f.details = start.nsecsElapsed() / 1e6;
  // The last delivery's paint follows within a few milliseconds.
  QElapsedTimer settle;
  settle.start();
  while (watch.band == 0 && settle.elapsed() < 100) {
    QCoreApplication::processEvents();
    watch.poll();
  }
  if (watch.curves > 0)
    f.curves = watch.curves;
  if (watch.band > 0)
    f.band = watch.band;
  return f;
}

QString Ms(const std::optional<double> &ms) {
  return ms ? QString::number(*ms, 'f', 1) : QStringLiteral("  none");
}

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

  // The window's thread through a session: the response window opened,
  // the op-amp typed (ideal, then 1, 10, 100 and 6000 MHz at 100 dB and
  // 50 Ω), and for each Butterworth and Chebyshev 3 dB at 2, 4 and 6
  // poles chosen in turn, three times over; a stage's tooltip asked at
  // each op-amp. For each: the longest event the window's thread handled
  // (target 16 ms), and the times from the change to the curves, the band
  // and the details final (targets on two cores 16, 100 and 250 ms),
  // slowest of the three. Run under taskset for one, two and all cores.
  void longestEventsAndFinalFigures() {
    TForm1 form;
    auto *type = form.findChild<QComboBox *>(QStringLiteral("F_Type"));
    auto *order = form.findChild<QComboBox *>(QStringLiteral("F_Pole"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    Clock().takeLongest();
    QElapsedTimer start;
    start.start();
    std::optional<PaintWatch> watch(std::in_place, start);
    QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier);
    ResponseWindow *response = TheResponseWindow();
    QVERIFY(response);
    const Final opened = WaitUntilFinal(start, *watch, response);
    const auto openEvent = Clock().takeLongest();
    qInfo("%-40s longest event %6.1f ms (type %d); curves %s, band %s, details %6.1f ms",
          "open the response window", openEvent.first, openEvent.second,
          qPrintable(Ms(opened.curves)), qPrintable(Ms(opened.band)), opened.details);

    auto *gbw = response->findChild<QLineEdit *>(QStringLiteral("GbwEdit"));
    auto *aol = response->findChild<QLineEdit *>(QStringLiteral("AolEdit"));
    auto *ro = response->findChild<QLineEdit *>(QStringLiteral("RoEdit"));
    QVERIFY(gbw && aol && ro);
    const auto type_ = [](QLineEdit *e, const QString &text) {
      e->setFocus(Qt::TabFocusReason);
      e->selectAll();
      QTest::keyClick(e, Qt::Key_Backspace);
      QTest::keyClicks(e, text);
      QTest::keyClick(e, Qt::Key_Return);
    };
    struct Choice {
      int type, order;
      const char *name;
    };
    const Choice choices[] = {{vimo::Butterworth, vimo::Pole2, "Butterworth 2"},
                              {vimo::Butterworth, vimo::Pole4, "Butterworth 4"},
                              {vimo::Butterworth, vimo::Pole6, "Butterworth 6"},
                              {vimo::Cheb3, vimo::Pole2, "Chebyshev 3 dB 2"},
                              {vimo::Cheb3, vimo::Pole4, "Chebyshev 3 dB 4"},
                              {vimo::Cheb3, vimo::Pole6, "Chebyshev 3 dB 6"}};
    double longestOfAll = 0;
    for (const char *mhz : {"", "1", "10", "100", "6000"}) {
      const QString amp =
          *mhz ? QStringLiteral("%1 MHz").arg(QLatin1String(mhz)) : QStringLiteral("ideal");
      Clock().takeLongest();
      start.start();
      watch.emplace(start);
      if (*mhz) {
        type_(aol, QStringLiteral("100"));
        type_(ro, QStringLiteral("50"));
      }
      type_(gbw, QLatin1String(mhz));
      const Final typed = WaitUntilFinal(start, *watch, response);
      const auto typedEvent = Clock().takeLongest();
      longestOfAll = std::max(longestOfAll, typedEvent.first);
      qInfo("%-40s longest event %6.1f ms (type %d); details %6.1f ms",
            qPrintable(QStringLiteral("op-amp %1 typed").arg(amp)), typedEvent.first,
            typedEvent.second, typed.details);
      for (const Choice &c : choices) {
        std::pair<double, int> longest{0, 0};
        Final slowest;
        for (int run = 0; run < 3; ++run) {
          // From a neighbour, so that each run is a change.
          const Choice &from = choices[(&c - choices + 1) % std::size(choices)];
          InAnEvent(&form, [&] {
            type->setCurrentIndex(from.type);
            order->setCurrentIndex(from.order);
          });
          watch.emplace(start);
          WaitUntilFinal(start, *watch, response);
          Clock().takeLongest();
          start.start();
          watch.emplace(start);
          InAnEvent(&form, [&] {
            type->setCurrentIndex(c.type);
            order->setCurrentIndex(c.order);
          });
          const Final f = WaitUntilFinal(start, *watch, response);
          longest = std::max(longest, Clock().takeLongest());
          slowest.details = std::max(slowest.details, f.details);
          for (auto [mine, theirs] :
               {std::pair{&slowest.curves, &f.curves}, std::pair{&slowest.band, &f.band}})
            if (*theirs)
              *mine = std::max(mine->value_or(0), **theirs);
        }
        longestOfAll = std::max(longestOfAll, longest.first);
        qInfo("%-40s longest event %6.1f ms (type %d); curves %s, band %s, details %6.1f ms",
              qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(c.name), amp)), longest.first,
              longest.second, qPrintable(Ms(slowest.curves)), qPrintable(Ms(slowest.band)),
              slowest.details);
      }
      // A stage's tooltip, with its shares of builds.
      auto *cap = form.findChild<QLineEdit *>(QStringLiteral("C31Edit"));
      QVERIFY(cap);
      const QPoint at = cap->mapTo(&form, cap->rect().center());
      Clock().takeLongest();
      QHelpEvent ask(QEvent::ToolTip, at, form.mapToGlobal(at));
      QApplication::sendEvent(&form, &ask);
      QTest::qWait(300);
      const auto tipEvent = Clock().takeLongest();
      longestOfAll = std::max(longestOfAll, tipEvent.first);
      qInfo("%-40s longest event %6.1f ms (type %d)",
            qPrintable(QStringLiteral("stage tooltip, %1").arg(amp)), tipEvent.first,
            tipEvent.second);
    }
    qInfo("longest event of all: %.1f ms", longestOfAll);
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

int main(int argc, char **argv) {
  EventClock app(argc, argv);
  BenchWindow bench;
  return QTest::qExec(&bench, argc, argv);
}
#include "bench_window.moc"
