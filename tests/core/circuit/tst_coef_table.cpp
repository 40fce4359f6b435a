#include "core/circuit/CoefTable.h"
#include "tests/core/DesignCases.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace vimo;

namespace {

using cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// The table gives four decimals (0.618 is 0.6180): each entry lies within
// half a unit of the fourth decimal of the true value.
constexpr double kHalfLastDigit = 0.5e-4;

constexpr int kPoles[kOrderCount] = {1, 2, 4, 6};

// The section 1 + a·s + b·s² of a pole pair p, p̄: (1 − s/p)(1 − s/p̄).
TCoefPair SectionOf(cd p) {
  return {-2 * p.real() / std::norm(p), 1 / std::norm(p)};
}

// The zeros of the reverse Bessel polynomial
//   θn(s) = Σ (n + k)! / ((n − k)!·k!·2^k) · s^(n−k),
// found together by the Durand–Kerner iteration.
std::vector<cd> BesselPoles(int n) {
  std::vector<double> c(static_cast<std::size_t>(n) + 1); // c[j]: coefficient of s^j
  for (int k = 0; k <= n; ++k)
    c[static_cast<std::size_t>(n - k)] =
        std::tgamma(n + k + 1) / (std::tgamma(n - k + 1) * std::tgamma(k + 1) * std::pow(2, k));
  const auto theta = [&](cd s) {
    cd v = 0;
    for (std::size_t j = c.size(); j-- > 0;)
      v = v * s + c[j];
    return v / c.back();
  };
  std::vector<cd> z;
  for (int i = 0; i < n; ++i)
    z.push_back(std::pow(cd(0.4, 0.9), i));
  for (int iteration = 0; iteration < 500; ++iteration)
    for (std::size_t i = 0; i < z.size(); ++i) {
      cd others = 1;
      for (std::size_t j = 0; j < z.size(); ++j)
        if (j != i)
          others *= z[i] - z[j];
      z[i] -= theta(z[i]) / others;
    }
  return z;
}

// |H(jω)|² of the all-pole filter with these poles, 1 at DC.
double PowerGain(const std::vector<cd> &poles, double omega) {
  cd h = 1;
  for (const cd &p : poles)
    h *= p / (cd(0, omega) - p);
  return std::norm(h);
}

// The second-order sections of the n-pole prototype (n even), from closed
// forms that share nothing with the table, in the table's order: rising Q.
std::vector<TCoefPair> Sections(int type, int n) {
  std::vector<TCoefPair> sections;
  if (type == Butterworth) {
    // Poles on the unit circle at −sin θk ± j·cos θk, θk = (2k − 1)π/2n.
    for (int k = 1; k <= n / 2; ++k)
      sections.push_back({2 * std::sin((2 * k - 1) * kPi / (2 * n)), 1});
  } else if (type == Bessel) {
    // The magnitude falls through −3.01 dB once, at some ω3 found by
    // bisection; the poles are then scaled to put it at ω = 1.
    const std::vector<cd> poles = BesselPoles(n);
    double lo = 0.1, hi = 100;
    for (int i = 0; i < 200; ++i)
      (PowerGain(poles, (lo + hi) / 2) > 0.5 ? lo : hi) = (lo + hi) / 2;
    for (const cd &p : poles)
      if (p.imag() > 0)
        sections.push_back(SectionOf(p / lo));
  } else {
    // The ripple band ends at ω = 1, where an even-order filter is back at
    // its DC gain, 1/√(1 + ε²) of the peak. Half the DC power is where
    // ε²·Tn(ω)² = 1 + 2ε²: ω3 = cosh(acosh(√(1 + 2ε²)/ε)/n).
    const double ripple = type == Cheb05 ? 0.5 : type == Cheb1 ? 1.0 : type == Cheb2 ? 2.0 : 3.0;
    const double eps = std::sqrt(std::pow(10, ripple / 10) - 1);
    const double v = std::asinh(1 / eps) / n;
    const double w3 = std::cosh(std::acosh(std::sqrt(1 + 2 * eps * eps) / eps) / n);
    for (int k = 1; k <= n / 2; ++k) {
      const double theta = (2 * k - 1) * kPi / (2 * n);
      sections.push_back(
          SectionOf(cd(-std::sinh(v) * std::sin(theta), std::cosh(v) * std::cos(theta)) / w3));
    }
  }
  std::sort(sections.begin(), sections.end(), [](const TCoefPair &x, const TCoefPair &y) {
    return std::sqrt(x.b) / x.a < std::sqrt(y.b) / y.a;
  });
  return sections;
}

} // namespace

class TestCoefTable : public QObject {
  Q_OBJECT

private slots:
  void cellsMatchTheClosedForms_data();
  void cellsMatchTheClosedForms();
  void downThreeDecibelsAtTheCorner_data();
  void downThreeDecibelsAtTheCorner();
  void stagePattern_data();
  void stagePattern();
  void extremes();
  void rejectsIndexOutsideTheLists();
};

void TestCoefTable::cellsMatchTheClosedForms_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("order");
  for (int type = 0; type < kFilterTypeCount; ++type)
    for (int order = 0; order < kOrderCount; ++order)
      QTest::addRow("%s %d-Pole", cases::kTypeNames[type], kPoles[order]) << type << order;
}

// Every stage the order has against its family's closed form, to the
// table's own precision (the stages it lacks are stagePattern's). A 1-pole
// filter of any family, put at −3.01 dB on ω = 1, is the first-order
// 1 / (1 + s): a = 1 and no s² term at all.
void TestCoefTable::cellsMatchTheClosedForms() {
  QFETCH(int, type);
  QFETCH(int, order);
  const int n = kPoles[order];
  const std::vector<TCoefPair> want = n == 1 ? std::vector<TCoefPair>{{1, 0}} : Sections(type, n);
  QCOMPARE(want.size(), static_cast<std::size_t>((n + 1) / 2));
  for (std::size_t s = 0; s < want.size(); ++s) {
    const TCoefPair &got = CoefAt(type, order, static_cast<int>(s));
    const QString where = QString("stage %1: table %2, %3; closed form %4, %5")
                              .arg(s + 1)
                              .arg(got.a)
                              .arg(got.b)
                              .arg(want[s].a, 0, 'f', 6)
                              .arg(want[s].b, 0, 'f', 6);
    QVERIFY2(std::abs(got.a - want[s].a) <= kHalfLastDigit, qPrintable(where));
    QVERIFY2(std::abs(got.b - want[s].b) <= kHalfLastDigit, qPrintable(where));
    QVERIFY2((got.b == 0) == (want[s].b == 0), qPrintable(where));
  }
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
// is down by half the power at ωc: the cascade's response, evaluated directly
// from the pairs, holds the rows to that together. 0.7743 read as 0.7734
// moves the Bessel 4-Pole by about 0.006 dB, while the roundings of the
// four-digit entries stay within about 0.004 dB.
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
