#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <optional>
#include <span>

namespace vimo {

// A real polynomial of degree up to 3: c[k] is the coefficient of s^k, up
// to `degree`. The stage's transfer function with the op-amp is a ratio of
// two of them (core/circuit/OpAmpStage.h), in s in rad/µs.
struct Polynomial {
  std::array<double, 4> c{};
  int degree = 0;
  std::complex<double> At(std::complex<double> s) const;
  // The polynomial of these coefficients, its degree the highest k whose
  // coefficient is not zero.
  static Polynomial Of(const std::array<double, 4> &c);
};

// The roots of a polynomial of degree up to 3. A cubic's one certain real
// root is found by Newton steps kept inside a sign-change bracket, then
// divided out from whichever end keeps the quotient accurate; every root
// is polished on the whole polynomial. Complex roots come in conjugate
// pairs, the real roots of a pair with an imaginary part of exactly zero.
// Empty when a coefficient is not finite, the polynomial is zero, or its
// roots are out of the double range.
struct Roots {
  std::array<std::complex<double>, 3> z{};
  int count = 0;
  std::span<const std::complex<double>> all() const {
    return {z.data(), static_cast<std::size_t>(count)};
  }
};
std::optional<Roots> PolynomialRoots(const Polynomial &p);

// Whether every root has a negative real part.
bool RootsInLeftHalfPlane(const Roots &roots);

// The Routh–Hurwitz test of a polynomial of degree up to 3: every
// coefficient of one sign and, for a cubic, c2·c1 > c3·c0. True exactly
// when every root is in the open left half plane.
bool RouthHurwitzStable(const Polynomial &p);

} // namespace vimo
