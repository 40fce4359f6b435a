/*
 * Checks a root finder, a degree count and two stability verdicts with Qt Test. The tests with a
 * _data partner run once per row of that table, fetching the columns by name. The main one goes
 * full circle: it turns a row's roots into coefficients, solves these, pairs the results with the
 * roots it began with, and then compares the verdict drawn from the found roots with the one drawn
 * from the coefficients. The other two build their polynomials from four coefficients, lowest
 * power first.
 */
#include "core/numeric/Polynomial.h"

#include <QTest>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

// The roots of polynomials of low degree and the Routh–Hurwitz test, from
// polynomials multiplied out from chosen roots.
using namespace vimo;
using cd = std::complex<double>;

Q_DECLARE_METATYPE(std::vector<cd>)

class TestPolynomial : public QObject {
  Q_OBJECT

private slots:
  void rootsOfKnownPolynomials_data();
  void rootsOfKnownPolynomials();
  void degreeIsTheHighestNonZeroCoefficient_data();
  void degreeIsTheHighestNonZeroCoefficient();
  void unusablePolynomialsHaveNoRoots();
};

void TestPolynomial::rootsOfKnownPolynomials_data() {
  QTest::addColumn<std::vector<cd>>("roots");
  QTest::addColumn<double>("lead");
  QTest::addColumn<double>("tolerance");
  using V = std::vector<cd>;
  // Complex roots must come with their conjugates, since the test keeps only the real parts of the
  // multiplied-out coefficients.
  QTest::newRow("linear") << V{-5} << 2.0 << 1e-15;
  QTest::newRow("quadratic, a pair") << V{{-1, 2}, {-1, -2}} << 1.0 << 1e-15;
  QTest::newRow("quadratic, two real, spread 1e8") << V{-1e-4, -1e4} << 3.0 << 1e-15;
  QTest::newRow("three real, spread 1e6") << V{-1e-3, -1, -1e3} << 1.0 << 1e-14;
  QTest::newRow("a far real pole and a lightly damped pair")
      << V{-30, {-0.002, 0.056}, {-0.002, -0.056}} << 8.0 << 1e-13;
  QTest::newRow("the pair in the right half plane")
      << V{-10, {0.0012, 0.056}, {0.0012, -0.056}} << 1.0 << 1e-13;
  QTest::newRow("a real root in the right half plane") << V{2, {-1, 1}, {-1, -1}} << 1.0 << 1e-14;
  QTest::newRow("spread 1e12") << V{-1e-6, {-1e6, 1e6}, {-1e6, -1e6}} << 1.0 << 1e-13;
  QTest::newRow("a root at the origin") << V{0, -1, -2} << 1.0 << 1e-15;
  // The coefficients are about 2e-10, 3e-10, 1e-10 and 1e-20, so a cutoff that took the tiny
  // leading one for zero would lose the far root.
  QTest::newRow("leading coefficient 1e-20, far root 1e10") << V{-1e10, -1, -2} << 1e-20 << 1e-13;
  QTest::newRow("leading coefficient 1e20") << V{-3, {-1, 5}, {-1, -5}} << 1e20 << 1e-14;
  // In units of the larger root the smaller is 7.5e-397, below the least positive double, although
  // the constant term itself, 1.2e63, is an ordinary number.
  QTest::newRow("two real, spread 1E396: the scaled constant term underflows")
      << V{-3e-167, -4e229} << 1.0 << 1e-15;
  QTest::newRow("three real, spread 1E400: the scaled constant term underflows")
      << V{-1e-200, -1, -1e200} << 1.0 << 1e-15;
  QTest::newRow("two small real roots 100 apart beside one of 2E189")
      << V{-3e-94, -3e-92, -2e189} << 0.03 << 1e-13;
  QTest::newRow("two small real roots, both below the scale of one of 1.7E306")
      << V{-2.6e-80, -1e-43, -1.68e306} << 4.6e-184 << 1e-13;
  QTest::newRow("a small real root beside a pair of 1.4E150")
      << V{-1e-200, {-1e150, 1e150}, {-1e150, -1e150}} << 1.0 << 1e-13;
  // Repeated roots are ill-conditioned: a relative change of 1e-16 in the coefficients moves a
  // double root by about 1e-8 and a triple one by about 5e-6, hence the looser tolerances here and
  // in the next row.
  QTest::newRow("a double root") << V{-1, -1, -3} << 1.0 << 1e-7;
  QTest::newRow("a triple root") << V{-2, -2, -2} << 1.0 << 1e-4;
}

// Polynomials multiplied out from chosen roots: the finder gives the roots
// back, and Routh–Hurwitz says stable exactly when they all lie left.
void TestPolynomial::rootsOfKnownPolynomials() {
  QFETCH(std::vector<cd>, roots);
  QFETCH(double, lead);
  QFETCH(double, tolerance);
  std::vector<cd> c{lead}; // c[k] of s^k, built up by multiplying (s − r)
  // Multiplying by s moves each coefficient up one place, and multiplying by −r adds to the same
  // place. For lead 2 and root −5, {2} becomes {10, 2}, that is 2s + 10.
  for (const cd &r : roots) {
    std::vector<cd> next(c.size() + 1, 0);
    for (std::size_t k = 0; k < c.size(); ++k) {
      next[k + 1] += c[k];
      next[k] -= r * c[k];
    }
    c = next;
  }
  Polynomial p;
  p.degree = static_cast<int>(roots.size());
  for (std::size_t k = 0; k < c.size(); ++k)
    p.c[k] = c[k].real();
  const auto found = PolynomialRoots(p);
  QVERIFY(found);
  QCOMPARE(found->count, p.degree);
  double scale = 0;
  for (const cd &r : roots)
    scale = std::max(scale, std::abs(r));
  // Each expected root can be matched once only, so a double root has to be found twice. In the
  // search below, best == roots.size() means no candidate yet.
  std::vector<bool> used(roots.size(), false);
  for (const cd &z : found->all()) {
    std::size_t best = roots.size();
    for (std::size_t k = 0; k < roots.size(); ++k)
      if (!used[k] && (best == roots.size() || std::abs(z - roots[k]) < std::abs(z - roots[best])))
        best = k;
    used[best] = true;
    // Each root to its own size, a root at the origin to the largest's.
    const double size = std::abs(roots[best]) > 0 ? std::abs(roots[best]) : scale;
    QVERIFY2(std::abs(z - roots[best]) <= tolerance * size,
             qPrintable(QString("found %1%2j for %3%4j")
                            .arg(z.real(), 0, 'g', 17)
                            .arg(z.imag(), 0, 'g', 17, QChar('+'))
                            .arg(roots[best].real())
                            .arg(roots[best].imag(), 0, 'g', 17, QChar('+'))));
  }
  // The comparison is strict, so a root at the origin counts as not stable. There even a found
  // root of −1e-17, well within the tolerance, would fail the verdict.
  bool left = true;
  for (const cd &r : roots)
    left = left && r.real() < 0;
  QCOMPARE(RootsInLeftHalfPlane(*found), left);
  QCOMPARE(RouthHurwitzStable(p), left);
}

using Coefficients = std::array<double, 4>;
// The alias is needed because the comma in std::array<double, 4> would split the macro's argument
// in two.
Q_DECLARE_METATYPE(Coefficients)

void TestPolynomial::degreeIsTheHighestNonZeroCoefficient_data() {
  QTest::addColumn<Coefficients>("c");
  QTest::addColumn<int>("degree");
  QTest::newRow("a cubic") << Coefficients{1, 2, 3, 4} << 3;
  QTest::newRow("a quadratic: no s³") << Coefficients{1, 2, 3, 0} << 2;
  QTest::newRow("a gap below the top counts for nothing") << Coefficients{1, 0, 0, 4} << 3;
  QTest::newRow("a constant") << Coefficients{5, 0, 0, 0} << 0;
  QTest::newRow("zero") << Coefficients{0, 0, 0, 0} << 0;
  QTest::newRow("a negative zero is zero") << Coefficients{1, 2, -0.0, -0.0} << 1;
}

// Polynomial::Of and the value at a point, by Horner's scheme, against the
// sum of the terms.
void TestPolynomial::degreeIsTheHighestNonZeroCoefficient() {
  QFETCH(Coefficients, c);
  QFETCH(int, degree);
  const Polynomial p = Polynomial::Of(c);
  QCOMPARE(p.degree, degree);
  const cd s(0.5, -1.5);
  // For {1, 2, 3, 0}, s² is −2 − 1.5j and the sum comes to −4 − 7.5j.
  cd sum = 0, power = 1;
  for (const double v : c) {
    sum += v * power;
    power *= s;
  }
  QVERIFY(std::abs(p.At(s) - sum) <= 1e-15 * (1 + std::abs(sum)));
}

// No roots for a polynomial that is zero or holds a value that is not finite,
// and no verdict of stability for it.
void TestPolynomial::unusablePolynomialsHaveNoRoots() {
  QVERIFY(!PolynomialRoots(Polynomial::Of({0, 0, 0, 0})));
  QVERIFY(!PolynomialRoots(Polynomial::Of({1, NAN, 1, 0})));
  QVERIFY(!PolynomialRoots(Polynomial::Of({1, 1, INFINITY, 1})));
  QVERIFY(!RouthHurwitzStable(Polynomial::Of({1, NAN, 1, 0})));
  QVERIFY(!RouthHurwitzStable(Polynomial::Of({0, 0, 0, 0})));
  // A constant has no roots, all of which lie left.
  const auto none = PolynomialRoots(Polynomial::Of({3, 0, 0, 0}));
  // Zero and a constant both have degree 0, but a constant gives a result with an empty list, and
  // zero gives no result.
  QVERIFY(none && none->count == 0);
  QVERIFY(RootsInLeftHalfPlane(*none));
}

QTEST_GUILESS_MAIN(TestPolynomial)
#include "tst_polynomial.moc"
