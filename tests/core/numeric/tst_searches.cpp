#include "core/numeric/Searches.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

// The crossing and the minimum searches against values known in closed
// form.
using namespace vimo;

Q_DECLARE_METATYPE(std::function<bool(double)>)
Q_DECLARE_METATYPE(std::function<double(double)>)

class TestSearches : public QObject {
  Q_OBJECT

private slots:
  void halvingEndsOnNeighbouringDoubles_data();
  void halvingEndsOnNeighbouringDoubles();
  void halvingStopsAfterTwoHundredSteps();
  void goldenSectionFindsTheMinimum_data();
  void goldenSectionFindsTheMinimum();
};

void TestSearches::halvingEndsOnNeighbouringDoubles_data() {
  QTest::addColumn<std::function<bool(double)>>("holds");
  QTest::addColumn<double>("lo");
  QTest::addColumn<double>("hi");
  QTest::addColumn<double>("crossing");
  QTest::newRow("x² < 2 on [1, 2]: √2")
      << std::function<bool(double)>([](double x) { return x * x < 2; }) << 1.0 << 2.0
      << std::sqrt(2.0);
  QTest::newRow("cos x > 0 on [1, 2]: π/2")
      << std::function<bool(double)>([](double x) { return std::cos(x) > 0; }) << 1.0 << 2.0
      << M_PI / 2;
  QTest::newRow("eˣ < 10 on [0, 10]: ln 10")
      << std::function<bool(double)>([](double x) { return std::exp(x) < 10; }) << 0.0 << 10.0
      << std::log(10.0);
  QTest::newRow("below 1e-3 on [1e-9, 1]")
      << std::function<bool(double)>([](double x) { return x < 1e-3; }) << 1e-9 << 1.0 << 1e-3;
}

// The bracket that comes back still holds at lo and fails at hi, and no
// double lies between its ends; the crossing known in closed form lies in
// it, to within the rounding of the predicate near the crossing.
void TestSearches::halvingEndsOnNeighbouringDoubles() {
  QFETCH(std::function<bool(double)>, holds);
  QFETCH(double, lo);
  QFETCH(double, hi);
  QFETCH(double, crossing);
  const Bracket b = HalveToCrossing(holds, lo, hi);
  QVERIFY(holds(b.lo));
  QVERIFY(!holds(b.hi));
  QCOMPARE(std::nextafter(b.lo, hi), b.hi);
  QVERIFY(b.Middle() >= b.lo && b.Middle() <= b.hi);
  QVERIFY2(std::abs(b.Middle() - crossing) <= 4 * std::numeric_limits<double>::epsilon() * crossing,
           qPrintable(QString::number(b.Middle(), 'g', 17)));
}

// The work is bounded: an interval of 2^200 doubles is not halved to
// neighbours, and the bracket after 200 steps still holds the crossing.
void TestSearches::halvingStopsAfterTwoHundredSteps() {
  int steps = 0;
  const Bracket b = HalveToCrossing(
      [&steps](double x) {
        ++steps;
        return x < 1;
      },
      0.0, 1e300);
  QCOMPARE(steps, 200);
  QVERIFY(b.lo < 1 && b.hi >= 1);
  QVERIFY(std::nextafter(b.lo, 2.0) < b.hi);
}

void TestSearches::goldenSectionFindsTheMinimum_data() {
  QTest::addColumn<std::function<double(double)>>("cost");
  QTest::addColumn<double>("lo");
  QTest::addColumn<double>("hi");
  QTest::addColumn<double>("at");
  QTest::addColumn<double>("least");
  QTest::newRow("(x − 0.3)² + 1 on [0, 1]")
      << std::function<double(double)>([](double x) { return (x - 0.3) * (x - 0.3) + 1; }) << 0.0
      << 1.0 << 0.3 << 1.0;
  QTest::newRow("cosh(x − 2) on [−5, 10]")
      << std::function<double(double)>([](double x) { return std::cosh(x - 2); }) << -5.0 << 10.0
      << 2.0 << 1.0;
  QTest::newRow("a peak as a minimum: −sin x on [0, 3]")
      << std::function<double(double)>([](double x) { return -std::sin(x); }) << 0.0 << 3.0
      << M_PI / 2 << -1.0;
  QTest::newRow("falling all the way: the upper end")
      << std::function<double(double)>([](double x) { return -x; }) << 0.0 << 1.0 << 1.0 << -1.0;
}

// The least value to its last bits; where it lies only to about the square
// root of them, as a flat minimum allows.
void TestSearches::goldenSectionFindsTheMinimum() {
  QFETCH(std::function<double(double)>, cost);
  QFETCH(double, lo);
  QFETCH(double, hi);
  QFETCH(double, at);
  QFETCH(double, least);
  const auto [x, value] = GoldenSectionMinimum(cost, lo, hi);
  QCOMPARE(value, cost(x));
  QVERIFY2(std::abs(x - at) <= 1e-7 * std::max(1.0, std::abs(at)),
           qPrintable(QString::number(x, 'g', 17)));
  QVERIFY2(std::abs(value - least) <= 1e-14 * std::max(1.0, std::abs(least)),
           qPrintable(QString::number(value, 'g', 17)));
}

QTEST_GUILESS_MAIN(TestSearches)
#include "tst_searches.moc"
