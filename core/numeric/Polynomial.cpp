#include "core/numeric/Polynomial.h"

#include <algorithm>
#include <cmath>

namespace vimo {

namespace {

using cd = std::complex<double>;

double CubicAt(const std::array<double, 3> &b, double w) {
  return ((w + b[2]) * w + b[1]) * w + b[0];
}

cd CubicAt(const std::array<double, 3> &b, cd w) {
  return ((w + b[2]) * w + b[1]) * w + b[0];
}

cd CubicSlope(const std::array<double, 3> &b, cd w) {
  return (3.0 * w + 2 * b[2]) * w + b[1];
}

// A Newton step on the monic cubic, kept only when it lowers the residual.
cd Polished(const std::array<double, 3> &b, cd w) {
  for (int i = 0; i < 3; ++i) {
    const cd f = CubicAt(b, w), df = CubicSlope(b, w);
    if (f == 0.0 || df == 0.0)
      break;
    const cd next = w - f / df;
    if (!(std::abs(CubicAt(b, next)) < std::abs(f)))
      break;
    w = next;
  }
  return w;
}

// w² + q1·w + q0 = 0 with coefficients of moderate size.
std::array<cd, 2> QuadraticRoots(double q1, double q0) {
  const double h = q1 / 2;
  const double disc = h * h - q0;
  if (disc >= 0) {
    const double t = -(h + std::copysign(std::sqrt(disc), h));
    if (t == 0)
      return {cd(0), cd(0)};
    return {cd(t), cd(q0 / t)};
  }
  const double im = std::sqrt(-disc);
  return {cd(-h, im), cd(-h, -im)};
}

// The real root of the monic cubic with coefficients of at most 1 in size,
// whose roots lie within |w| < 2: Newton steps inside a bracket, halved
// where a step would leave it. Bounded: each step either halves the
// bracket or is a Newton step that shrinks it.
double CubicRealRoot(const std::array<double, 3> &b) {
  double lo = -2, hi = 2; // f(lo) < 0 < f(hi)
  double w = 0;
  for (int i = 0; i < 4000; ++i) {
    const double f = CubicAt(b, w);
    if (f == 0)
      return w;
    (f < 0 ? lo : hi) = w;
    const double df = (3 * w + 2 * b[2]) * w + b[1];
    double next = df != 0 ? w - f / df : lo + (hi - lo) / 2;
    if (!(next > lo && next < hi) || std::abs(next - w) > (hi - lo) / 2)
      next = lo + (hi - lo) / 2;
    if (next == w || !(next > lo && next < hi))
      break;
    w = next;
  }
  return w;
}

} // namespace

std::complex<double> Polynomial::At(std::complex<double> s) const {
  const int n = std::clamp(degree, 0, 3);
  cd v = c[static_cast<std::size_t>(n)];
  for (int k = n - 1; k >= 0; --k)
    v = v * s + cd(c[static_cast<std::size_t>(k)]);
  return v;
}

Polynomial Polynomial::Of(const std::array<double, 4> &c) {
  int n = 3;
  while (n > 0 && c[static_cast<std::size_t>(n)] == 0)
    --n;
  return {c, n};
}

std::optional<Roots> PolynomialRoots(const Polynomial &poly) {
  const int degree = std::clamp(poly.degree, 0, 3);
  std::array<double, 4> c{};
  for (int k = 0; k <= degree; ++k) {
    c[static_cast<std::size_t>(k)] = poly.c[static_cast<std::size_t>(k)];
    if (!std::isfinite(c[static_cast<std::size_t>(k)]))
      return std::nullopt;
  }
  int n = degree;
  while (n > 0 && c[static_cast<std::size_t>(n)] == 0)
    --n;
  if (c[static_cast<std::size_t>(n)] == 0)
    return std::nullopt; // the zero polynomial
  Roots roots;
  // Roots at the origin, then the rest from the polynomial over s^zeros.
  int zeros = 0;
  while (c[static_cast<std::size_t>(zeros)] == 0)
    ++zeros;
  for (int i = 0; i < zeros; ++i)
    roots.z[static_cast<std::size_t>(roots.count++)] = 0;
  const int m = n - zeros;
  if (m == 0)
    return roots;
  const double lead = c[static_cast<std::size_t>(n)];
  std::array<double, 3> b{}; // monic: b[k] is the coefficient of s^k
  for (int k = 0; k < m; ++k) {
    b[static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(k + zeros)] / lead;
    if (!std::isfinite(b[static_cast<std::size_t>(k)]))
      return std::nullopt;
  }
  // s = σ·w with σ the largest |b_k|^(1/(m − k)): every coefficient in w is
  // at most 1 and every root |w| < 2, whatever the spread of the roots.
  const std::array<double, 3> monic = b;
  double sigma = 0;
  for (int k = 0; k < m; ++k)
    sigma = std::max(sigma, std::pow(std::abs(b[static_cast<std::size_t>(k)]), 1.0 / (m - k)));
  if (!(std::isfinite(sigma) && sigma > 0))
    return std::nullopt;
  for (int k = 0; k < m; ++k)
    for (int j = k; j < m; ++j)
      b[static_cast<std::size_t>(k)] /= sigma;

  std::array<cd, 3> w{};
  if (m == 1) {
    w[0] = -b[0];
  } else if (m == 2) {
    const auto q = QuadraticRoots(b[1], b[0]);
    w[0] = q[0];
    w[1] = q[1];
  } else {
    const double r = Polished(b, CubicRealRoot(b)).real();
    // What is left is w² + q1·w + q0. Divided out from the top (q1 first)
    // it is accurate when r is the smallest root, from the bottom (q0
    // first) when it is the largest.
    double q1 = b[2] + r, q0 = b[1] + r * q1;
    if (r != 0) {
      const double q0Back = -b[0] / r;
      if (r * r >= std::abs(q0Back)) {
        q0 = q0Back;
        q1 = (q0Back - b[1]) / r;
      }
    }
    const auto q = QuadraticRoots(q1, q0);
    w[0] = r;
    if (q[0].imag() != 0) {
      const cd z = Polished(b, q[0]);
      w[1] = cd(z.real(), std::abs(z.imag()));
      w[2] = std::conj(w[1]);
      if (w[1].imag() == 0) // polishing met the real axis: keep the pair as found
        w[1] = q[0], w[2] = q[1];
    } else {
      w[1] = Polished(b, q[0]).real();
      w[2] = Polished(b, q[1]).real();
    }
  }
  std::array<cd, 3> z{};
  for (int k = 0; k < m; ++k) {
    z[static_cast<std::size_t>(k)] = sigma * w[static_cast<std::size_t>(k)];
    if (!(std::isfinite(z[static_cast<std::size_t>(k)].real()) &&
          std::isfinite(z[static_cast<std::size_t>(k)].imag())))
      return std::nullopt;
  }
  // Roots spread so far that the constant term, scaled by σ^m, fell among
  // the denormals: the small roots kept too few digits in w, or none. With
  // the largest root real, they are the roots of what is left when it is
  // divided out of the unscaled polynomial from the bottom, where the small
  // terms are held in full; beside a far complex pair the one small real
  // root is the constant term over the pair's product.
  if (m > 1 && !std::isnormal(b[0])) {
    const auto count = static_cast<std::size_t>(m);
    std::size_t largest = 0, smallest = 0;
    for (std::size_t k = 1; k < count; ++k) {
      if (std::abs(z[k]) > std::abs(z[largest]))
        largest = k;
      if (std::abs(z[k]) < std::abs(z[smallest]))
        smallest = k;
    }
    if (z[largest].imag() == 0) {
      const double r = z[largest].real();
      Polynomial rest;
      rest.degree = m - 1;
      if (m == 2) {
        rest.c = {-monic[0] / r, 1};
      } else {
        const double q0 = -monic[0] / r;
        rest.c = {q0, (q0 - monic[1]) / r, 1};
      }
      if (const auto small = PolynomialRoots(rest); small && small->count == m - 1) {
        std::size_t next = 0;
        for (std::size_t k = 0; k < count; ++k)
          if (k != largest)
            z[k] = small->z[next++];
      }
    } else if (z[smallest].imag() == 0) {
      const cd v = -monic[0] / (z[largest] * std::conj(z[largest]));
      if (std::isfinite(v.real()) && v.real() != 0)
        z[smallest] = v.real();
    }
  }
  for (int k = 0; k < m; ++k)
    roots.z[static_cast<std::size_t>(roots.count++)] = z[static_cast<std::size_t>(k)];
  return roots;
}

bool RootsInLeftHalfPlane(const Roots &roots) {
  for (const cd &z : roots.all())
    if (!(z.real() < 0))
      return false;
  return true;
}

bool RouthHurwitzStable(const Polynomial &p) {
  int n = std::clamp(p.degree, 0, 3);
  while (n > 0 && p.c[static_cast<std::size_t>(n)] == 0)
    --n;
  const double sign = p.c[static_cast<std::size_t>(n)] < 0 ? -1 : 1;
  std::array<double, 4> c{};
  for (int k = 0; k <= n; ++k) {
    c[static_cast<std::size_t>(k)] = sign * p.c[static_cast<std::size_t>(k)];
    if (!(std::isfinite(c[static_cast<std::size_t>(k)]) && c[static_cast<std::size_t>(k)] > 0))
      return false;
  }
  // c2·c1 > c3·c0, written as ratios so that it holds where the products
  // would leave the double range.
  return n < 3 || c[1] / c[0] > c[3] / c[2];
}

} // namespace vimo
