#include "core/CoefTable.h"
#include "tests/core/DesignCases.h"

#include <QTest>

#include <cmath>
#include <complex>

using namespace vimo;

class TestCoefTable : public QObject {
  Q_OBJECT

private slots:
  void cells_data();
  void cells();
  void downThreeDecibelsAtTheCorner_data();
  void downThreeDecibelsAtTheCorner();
  void stagePattern_data();
  void stagePattern();
  void extremes();
  void rejectsIndexOutsideTheLists();
};

void TestCoefTable::cells_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  QTest::addColumn<int>("stage");
  QTest::addColumn<double>("a");
  QTest::addColumn<double>("b");
  QTest::newRow("Bessel 2-Pole stage 1") << int(Bessel) << int(Pole2) << 0 << 1.3617 << 0.618;
  QTest::newRow("Bessel 6-Pole stage 3") << int(Bessel) << int(Pole6) << 2 << 0.5131 << 0.2756;
  QTest::newRow("Butterworth 2-Pole stage 1")
      << int(Butterworth) << int(Pole2) << 0 << 1.4142 << 1.0;
  QTest::newRow("Butterworth 6-Pole stage 2 equals its 2-Pole stage 1")
      << int(Butterworth) << int(Pole6) << 1 << 1.4142 << 1.0;
  QTest::newRow("Chebyshev 0.5 dB 4-Pole stage 2")
      << int(Cheb05) << int(Pole4) << 1 << 0.3648 << 1.1509;
  QTest::newRow("Chebyshev 1.0 dB 6-Pole stage 1")
      << int(Cheb1) << int(Pole6) << 0 << 3.8437 << 8.5529;
  QTest::newRow("Chebyshev 2.0 dB 6-Pole stage 1")
      << int(Cheb2) << int(Pole6) << 0 << 3.588 << 10.4648;
  QTest::newRow("Chebyshev 3.0 dB 2-Pole stage 1")
      << int(Cheb3) << int(Pole2) << 0 << 1.065 << 1.9305;
  QTest::newRow("Chebyshev 3.0 dB 6-Pole stage 3")
      << int(Cheb3) << int(Pole6) << 2 << 0.0815 << 1.0861;
  QTest::newRow("1-Pole is a first-order stage, not sizeable")
      << int(Cheb1) << int(Pole1) << 0 << 1.0 << 0.0;
  QTest::newRow("missing stage reads 0/0") << int(Cheb2) << int(Pole4) << 2 << 0.0 << 0.0;
}

void TestCoefTable::cells() {
  QFETCH(int, type);
  QFETCH(int, order);
  QFETCH(int, stage);
  QFETCH(double, a);
  QFETCH(double, b);
  QCOMPARE(CoefAt(type, order, stage).a, a);
  QCOMPARE(CoefAt(type, order, stage).b, b);
}

void TestCoefTable::downThreeDecibelsAtTheCorner_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  const char *orders[] = {"1-Pole", "2-Pole", "4-Pole", "6-Pole"};
  for (int type = 0; type < kFilterTypeCount; ++type)
    for (int order = 0; order < kOrderCount; ++order)
      QTest::newRow(qPrintable(QString("%1 %2").arg(cases::kTypeNames[type], orders[order])))
          << type << order;
}

// The tables are normalised so that every filter, whatever its type and order,
// is down by half the power at ωc. The cascade's response, evaluated directly
// from the pairs, catches a copying slip in one digit that a few sampled cells
// cannot: 0.7743 read as 0.7734 moves the Bessel 4-Pole by about 0.006 dB,
// while the roundings of the four-digit entries stay within about 0.004 dB.
void TestCoefTable::downThreeDecibelsAtTheCorner() {
  QFETCH(int, type);
  QFETCH(int, order);
  const auto response = [&](double omega) {
    // H(s) = Π 1 / (1 + a·s + b·s²) with s = jω/ωc; a missing stage (0/0) is
    // a factor 1, and the 1-Pole's b = 0 leaves its first-order 1 / (1 + a·s).
    const std::complex<double> s(0.0, omega);
    std::complex<double> h = 1.0;
    for (const TCoefPair &k : Coef[type][order])
      h /= 1.0 + k.a * s + k.b * s * s;
    return 20.0 * std::log10(std::abs(h));
  };
  const double halfPower = -10.0 * std::log10(2.0); // -3.0103 dB
  const double gain = response(1.0) - response(0.0);
  QVERIFY2(std::abs(gain - halfPower) <= 0.005,
           qPrintable(QString("%1 dB at the corner").arg(gain, 0, 'f', 5)));
}

void TestCoefTable::stagePattern_data() {
  QTest::addColumn<int>("order");
  QTest::addColumn<int>("existing");
  QTest::addColumn<int>("sizeable");
  QTest::newRow("1-Pole: one stage, none sized") << int(Pole1) << 1 << 0;
  QTest::newRow("2-Pole: one stage") << int(Pole2) << 1 << 1;
  QTest::newRow("4-Pole: two stages") << int(Pole4) << 2 << 2;
  QTest::newRow("6-Pole: three stages") << int(Pole6) << 3 << 3;
}

// Which stages exist depends on the order alone; the window enables the
// capacitor fields by it.
void TestCoefTable::stagePattern() {
  QFETCH(int, order);
  QFETCH(int, existing);
  QFETCH(int, sizeable);
  for (int type = 0; type < kFilterTypeCount; ++type) {
    for (int stage = 0; stage < kStageCount; ++stage) {
      const auto &k = CoefAt(type, order, stage);
      QVERIFY2(StageExists(type, order, stage) == (stage < existing),
               qPrintable(QString("type %1 stage %2").arg(type).arg(stage)));
      QCOMPARE(StageSizeable(type, order, stage), stage < sizeable);
      if (stage >= existing) {
        QCOMPARE(k.a, 0.0);
        QCOMPARE(k.b, 0.0);
      }
    }
  }
}

void TestCoefTable::extremes() {
  double largestB = 0, smallestA = 1e9;
  for (const auto &type : Coef)
    for (const auto &order : type)
      for (const auto &pair : order) {
        largestB = std::max(largestB, pair.b);
        if (pair.a > 0)
          smallestA = std::min(smallestA, pair.a);
      }
  QCOMPARE(largestB, 11.6773);
  QCOMPARE(smallestA, 0.0815);
}

void TestCoefTable::rejectsIndexOutsideTheLists() {
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, CoefAt(6, 0, 0));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, CoefAt(0, 4, 0));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, CoefAt(0, 0, 3));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, CoefAt(-1, 0, 0));
}

QTEST_GUILESS_MAIN(TestCoefTable)
#include "tst_coef_table.moc"
