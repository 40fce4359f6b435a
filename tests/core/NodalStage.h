#pragma once

#include "core/StageCircuit.h"

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

// The stage solved from its node equations, as a check on the analysis
// that does not share its algebra. Unknowns x (the R1–R2 node), p (the +
// input) and out; the op-amp is ideal, so its − input sits at p:
//   x:   (x − vin)/R1 + (x − p)/R2 + (x − out)·s·C1 = 0
//   p:   (p − x)/R2 + p·s·C2 = 0
//   −:   (out − p)/Rf − p/Rg = 0
// kΩ, nF and s in rad/µs keep every admittance in mS.
namespace nodal {

using cd = std::complex<double>;
using Matrix = std::array<std::array<cd, 3>, 3>;

inline Matrix System(const vimo::StageParts &k, cd s) {
  return {{{1 / k.R1 + 1 / k.R2 + s * k.C1, -1 / k.R2, -s * k.C1},
           {-1 / k.R2, 1 / k.R2 + s * k.C2, 0},
           {0, -1 / k.Rf - 1 / k.Rg, 1 / k.Rf}}};
}

inline cd Determinant(const Matrix &m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// out / vin at s, by Cramer's rule on the system above (vin = 1 drives the
// x row through 1/R1).
inline cd Response(const vimo::StageParts &k, cd s) {
  Matrix m = System(k, s);
  const cd det = Determinant(m);
  for (auto &row : m)
    row[2] = 0;
  m[0][2] = 1 / k.R1;
  return Determinant(m) / det;
}

// At f in kHz.
inline cd ResponseAtKHz(const vimo::StageParts &k, double fKHz) {
  return Response(k, cd(0, 2 * std::numbers::pi * fKHz * 1e-3));
}

// The poles are the zeros of the determinant, a quadratic in s: its
// coefficients follow from three values, taken at s = 0 and ±1/(R1·C1) so
// that all three terms weigh alike.
inline std::array<cd, 2> Poles(const vimo::StageParts &k) {
  const double scale = 1 / (k.R1 * k.C1);
  const cd d0 = Determinant(System(k, 0)), d1 = Determinant(System(k, scale)),
           dm = Determinant(System(k, -scale));
  const cd c2 = (d1 + dm) / 2.0 - d0, c1 = (d1 - dm) / 2.0, c0 = d0;
  const cd root = std::sqrt(c1 * c1 - 4.0 * c2 * c0);
  return {scale * (-c1 + root) / (2.0 * c2), scale * (-c1 - root) / (2.0 * c2)};
}

// The natural frequency and quality factor the poles give: their product is
// ω0² and their sum −ω0/Q (a stage with its poles in the right half plane
// has a negative Q).
struct Figures {
  double w0;    // rad/µs
  double f0KHz; // kHz
  double q;
};
inline Figures FiguresOf(const vimo::StageParts &k) {
  const auto p = Poles(k);
  const double w0 = std::sqrt(std::abs(p[0] * p[1]));
  return {w0, w0 / (2 * std::numbers::pi) * 1e3, w0 / -(p[0].real() + p[1].real())};
}

inline bool PolesInLeftHalfPlane(const vimo::StageParts &k) {
  const auto p = Poles(k);
  return p[0].real() < 0 && p[1].real() < 0;
}

// The cascade's response at f in kHz.
template <class Stages> cd CascadeAtKHz(const Stages &stages, double fKHz) {
  cd h = 1;
  for (const auto &k : stages)
    h *= ResponseAtKHz(k, fKHz);
  return h;
}

} // namespace nodal
