// Where a plot's ticks go, for any limits a curve can bring: a bounded
// number of ticks, each inside its axis and above the one before, the
// axis covering the limits it was given (held within ±1e300).

#include "ui/plot/AxisTicks.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Halving this value rounds to zero, so a midpoint or a step derived from it can vanish.
constexpr double kTiniest = std::numeric_limits<double>::denorm_min();

// Seventeen significant digits tell any two doubles apart, so a failure message shows a difference
// between neighbouring ticks that a shorter form would round away.
QString Text(double v) {
  return QString::asprintf("%.17g", v);
}

} // namespace

// Each test slot runs once for every row its `_data` twin adds. The linear tests obtain an axis
// from NiceAxis, from SteppedAxis or directly from raw numbers, check its limits and steps, then
// pass it to checkTicks, which compares the ticks of LinearTicks with the range Bounded gives. The
// logarithmic test checks LogTicks by itself, since there is no axis in between.
class TestAxisTicks : public QObject {
  Q_OBJECT

private slots:
  void linearAxisOverAnyLimits_data();
  void linearAxisOverAnyLimits();
  void plotStepsKeptOrGivenUp_data();
  void plotStepsKeptOrGivenUp();
  void boundedMendsAnAxis_data();
  void boundedMendsAnAxis();
  void logTicksOverAnyLimits_data();
  void logTicksOverAnyLimits();

private:
  // The invariants of the ticks of `axis`; how many are major.
  static int checkTicks(const plot::LinearAxis &axis);
};

// The checks sit in a lambda because a failing QVERIFY executes a plain `return`, which a function
// returning int cannot contain. A failure therefore leaves only the lambda: the majors are still
// counted and returned, and a caller that goes on must ask currentTestFailed().
int TestAxisTicks::checkTicks(const plot::LinearAxis &axis) {
  const std::vector<plot::Tick> ticks = plot::LinearTicks(axis);
  // The axis passed in may be reversed, empty or infinite, so the ticks are held against its
  // mended range.
  const plot::LinearAxis used = plot::Bounded(axis);
  [&] {
    QVERIFY(!ticks.empty());
    // The extra one is the tick that closes the last step: n steps have n + 1 ends.
    QVERIFY2(ticks.size() <= std::size_t(plot::kMostTicks) + 1, qPrintable(Text(ticks.size())));
    for (std::size_t k = 0; k < ticks.size(); ++k) {
      QVERIFY2(ticks[k].value >= used.lo && ticks[k].value <= used.hi,
               qPrintable(Text(ticks[k].value)));
      if (k > 0)
        QVERIFY2(ticks[k].value > ticks[k - 1].value, qPrintable(Text(ticks[k].value)));
    }
  }();
  int majors = 0;
  for (const plot::Tick &t : ticks)
    majors += t.major;
  return majors;
}

void TestAxisTicks::linearAxisOverAnyLimits_data() {
  QTest::addColumn<double>("lo");
  QTest::addColumn<double>("hi");
  QTest::newRow("a step response, 0 to 1.1") << 0.0 << 1.1;
  QTest::newRow("degenerate at zero") << 0.0 << 0.0;
  // Doubles near 1e20 are 16384 apart, so widening by 0.5 gives the same number back.
  QTest::newRow("degenerate at 1e20, where ±0.5 is lost") << 1e20 << 1e20;
  QTest::newRow("degenerate at the largest double") << DBL_MAX << DBL_MAX;
  QTest::newRow("degenerate at minus the largest double") << -DBL_MAX << -DBL_MAX;
  // Both limits are finite, but hi - lo overflows to infinity.
  QTest::newRow("huge: the whole double range") << -DBL_MAX << DBL_MAX;
  QTest::newRow("huge: the step climbing to 5e15") << 0.0 << 4.941067594054046e15;
  QTest::newRow("huge span of one sign") << 1e300 << DBL_MAX;
  // The spacing here is 0.125, so the limits are four doubles apart.
  QTest::newRow("narrow at 1e15, a few doubles apart") << 1e15 << 1e15 + 0.5;
  QTest::newRow("tiny: 1e-300 to 2e-300") << 1e-300 << 2e-300;
  QTest::newRow("subnormal-spaced: 0 to ten of the tiniest") << 0.0 << 10 * kTiniest;
  QTest::newRow("subnormal-spaced around the tiniest") << -kTiniest << kTiniest;
  QTest::newRow("adjacent doubles at 1") << 1.0 << std::nextafter(1.0, 2.0);
  QTest::newRow("reversed") << 10.0 << -10.0;
  QTest::newRow("a subnormal limit lost under a step of 1e144")
      << 8.060792e-317 << -6.243497100631985e+144;
  QTest::newRow("reversed and huge") << DBL_MAX << -1.0;
  QTest::newRow("infinite limits held at ±1e300") << -kInf << kInf;
  QTest::newRow("not a number") << kNaN << 1.0;
}

void TestAxisTicks::linearAxisOverAnyLimits() {
  QFETCH(double, lo);
  QFETCH(double, hi);
  const plot::LinearAxis axis = plot::NiceAxis(lo, hi);
  QVERIFY(std::isfinite(axis.lo) && std::isfinite(axis.hi) && axis.lo < axis.hi);
  // A NaN limit has no order, so there is nothing to cover; such a row only has to give a finite,
  // rising axis.
  if (!std::isnan(lo) && !std::isnan(hi)) {
    const double held = plot::kLargestShown;
    // Reversed limits are sorted first, and those beyond the largest shown value are clamped: 10
    // and -10 need an axis from -10 or lower to 10 or higher.
    QVERIFY2(axis.lo <= std::clamp(std::min(lo, hi), -held, held), qPrintable(Text(axis.lo)));
    QVERIFY2(axis.hi >= std::clamp(std::max(lo, hi), -held, held), qPrintable(Text(axis.hi)));
  }
  // The nice steps are usable as they are: Bounded keeps them.
  const plot::LinearAxis bounded = plot::Bounded(axis);
  QCOMPARE(bounded.lo, axis.lo);
  QCOMPARE(bounded.minor, axis.minor);
  const int majors = checkTicks(axis);
  // Stops here if checkTicks failed, as its own return did not end this test.
  QVERIFY(!QTest::currentTestFailed());
  QVERIFY2(majors >= 2 && majors <= plot::kMostMajors + 1, qPrintable(Text(majors)));
}

void TestAxisTicks::plotStepsKeptOrGivenUp_data() {
  QTest::addColumn<double>("lo");
  QTest::addColumn<double>("hi");
  QTest::addColumn<double>("major");
  QTest::addColumn<double>("minor");
  QTest::addColumn<bool>("kept");
  QTest::newRow("the step's 0.2 over 0 … 1.1") << 0.0 << 1.1 << 0.2 << 0.05 << true;
  // The limits round outward to whole major steps: floor(-9.75) gives -400 and ceil(0.175) gives
  // 40, which makes 44 minor steps.
  QTest::newRow("the magnitude's 40 dB over 400 dB") << -390.0 << 7.0 << 40.0 << 10.0 << true;
  QTest::newRow("the step's 0.2 over 0 … 5e15") << 0.0 << 4.9e15 << 0.2 << 0.05 << false;
  QTest::newRow("the phase's 180° over 1e300°") << -1e300 << 0.0 << 180.0 << 90.0 << false;
  QTest::newRow("a step below the doubles' spacing at 1e20") << 1e20 << 1e20 << 1.0 << 0.5 << false;
  QTest::newRow("a zero step") << 0.0 << 1.0 << 0.0 << 0.0 << false;
  QTest::newRow("a negative step") << 0.0 << 1.0 << -0.2 << -0.05 << false;
  QTest::newRow("a minor step over the major") << 0.0 << 1.0 << 0.1 << 0.2 << false;
  QTest::newRow("a step that is not a number") << 0.0 << 1.0 << kNaN << kNaN << false;
  QTest::newRow("a subnormal step") << 0.0 << 1e-320 << kTiniest << kTiniest << false;
}

void TestAxisTicks::plotStepsKeptOrGivenUp() {
  QFETCH(double, lo);
  QFETCH(double, hi);
  QFETCH(double, major);
  QFETCH(double, minor);
  QFETCH(bool, kept);
  const plot::LinearAxis axis = plot::SteppedAxis(lo, hi, major, minor);
  // Compared exactly, as a kept step must come back unchanged. A NaN step equals nothing, so its
  // row yields false, as expected.
  QCOMPARE(axis.major == major && axis.minor == minor, kept);
  if (kept) {
    QCOMPARE(axis.lo, major * std::floor(lo / major));
    QCOMPARE(axis.hi, major * std::ceil(hi / major));
  }
  QVERIFY(axis.lo <= lo && axis.hi >= std::min(hi, plot::kLargestShown));
  checkTicks(axis);
}

void TestAxisTicks::boundedMendsAnAxis_data() {
  QTest::addColumn<double>("lo");
  QTest::addColumn<double>("hi");
  QTest::addColumn<double>("major");
  QTest::addColumn<double>("minor");
  QTest::newRow("ten million minor steps") << 0.0 << 1e6 << 0.5 << 0.1;
  QTest::newRow("reversed limits") << 1.0 << 0.0 << 0.2 << 0.05;
  QTest::newRow("empty range") << 3.0 << 3.0 << 1.0 << 0.5;
  QTest::newRow("infinite limits") << -kInf << kInf << 1.0 << 0.5;
  QTest::newRow("the whole double range in steps of 1") << -DBL_MAX << DBL_MAX << 1.0 << 1.0;
  // Both steps are smaller than the 0.125 between doubles here, so adding one would not reliably
  // reach a new value.
  QTest::newRow("steps below the spacing at 1e15") << 1e15 << 1e15 + 1 << 0.1 << 0.01;
}

void TestAxisTicks::boundedMendsAnAxis() {
  QFETCH(double, lo);
  QFETCH(double, hi);
  QFETCH(double, major);
  QFETCH(double, minor);
  // Filled in directly, so that limits and steps reach Bounded without NiceAxis or SteppedAxis
  // putting them right.
  const plot::LinearAxis axis{lo, hi, major, minor};
  const plot::LinearAxis bounded = plot::Bounded(axis);
  QVERIFY(bounded.lo < bounded.hi && std::isfinite(bounded.hi - bounded.lo));
  QVERIFY(bounded.minor > 0 && bounded.minor <= bounded.major);
  // Takes the unmended axis on purpose: LinearTicks has to cope with it by itself.
  checkTicks(axis);
}

void TestAxisTicks::logTicksOverAnyLimits_data() {
  QTest::addColumn<double>("x0");
  QTest::addColumn<double>("x1");
  QTest::addColumn<int>("count"); // -1: only bounded
  QTest::addColumn<int>("majors");
  // Four decades of nine ticks plus the closing 1000 make 37; the majors are 0.1, 1, 10, 100 and
  // 1000.
  QTest::newRow("100 Hz to 1 MHz in kHz") << 0.1 << 1000.0 << 37 << 5;
  QTest::newRow("F/10 to 2·F at 10 kHz") << 1.0 << 20.0 << 11 << 2;
  // The ticks for 1 and 10 are expected although both lie just outside, yet the test also wants
  // every value within the limits, so the end values must be held to them.
  QTest::newRow("a hair inside a decade still ticks it") << 1 + 1e-12 << 10 - 1e-12 << 10 << 2;
  QTest::newRow("degenerate at 5") << 5.0 << 5.0 << 1 << 0;
  QTest::newRow("degenerate between ticks") << 5.5 << 5.5 << 0 << 0;
  QTest::newRow("reversed") << 1000.0 << 0.1 << 37 << 5;
  QTest::newRow("normal doubles end to end") << DBL_MIN << DBL_MAX << -1 << -1;
  QTest::newRow("subnormal to 1") << kTiniest << 1.0 << -1 << -1;
  QTest::newRow("zero has no logarithm") << 0.0 << 1.0 << 0 << 0;
  QTest::newRow("negative has no logarithm") << -1.0 << 1.0 << 0 << 0;
  QTest::newRow("infinite") << 1.0 << kInf << 0 << 0;
  QTest::newRow("not a number") << kNaN << 1.0 << 0 << 0;
}

void TestAxisTicks::logTicksOverAnyLimits() {
  QFETCH(double, x0);
  QFETCH(double, x1);
  QFETCH(int, count);
  QFETCH(int, majors);
  const std::vector<plot::Tick> ticks = plot::LogTicks(x0, x1);
  // Doubles span about 633 decades, subnormals included, with nine ticks in each.
  QVERIFY(ticks.size() <= 9 * 640);
  int seen = 0;
  for (std::size_t k = 0; k < ticks.size(); ++k) {
    QVERIFY2(ticks[k].value >= std::min(x0, x1) && ticks[k].value <= std::max(x0, x1),
             qPrintable(Text(ticks[k].value)));
    if (k > 0)
      QVERIFY2(ticks[k].value > ticks[k - 1].value, qPrintable(Text(ticks[k].value)));
    seen += ticks[k].major;
  }
  if (count >= 0) {
    QCOMPARE(int(ticks.size()), count);
    QCOMPARE(seen, majors);
  } else {
    // From the tiniest subnormal to 1 there are 324 powers of ten, the smaller of the two
    // unbounded-count rows.
    QVERIFY(seen > 300);
  }
}

// Runs under a QCoreApplication, so this test needs no display.
QTEST_GUILESS_MAIN(TestAxisTicks)
#include "tst_axis_ticks.moc"
