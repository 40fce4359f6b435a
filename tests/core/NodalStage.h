#pragma once

#include "core/circuit/StageCircuit.h"
#include "tests/core/DesignCases.h"

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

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

// Whether some build with every part at one end of its band
// (cases::CornerBuilds) has its poles off the left half plane.
inline bool SomeCornerOscillates(const vimo::StageParts &k, double rTol, double cTol) {
  for (const vimo::StageParts &build : cases::CornerBuilds(k, rTol, cTol))
    if (!PolesInLeftHalfPlane(build))
      return true;
  return false;
}

// The cascade's response at f in kHz.
template <class Stages> cd CascadeAtKHz(const Stages &stages, double fKHz) {
  cd h = 1;
  for (const auto &k : stages)
    h *= ResponseAtKHz(k, fKHz);
  return h;
}

} // namespace nodal

// The stage with a real op-amp, from its node equations: open-loop gain
// A(s) with 1/A = alpha + s·gamma (alpha = 1/A0, gamma = 1/ωt), ideal
// inputs, and Ro from the op-amp's internal node m to the stage output.
// Unknowns x, p, m and out of every stage of a cascade, one system:
//   x:   (x − in)/R1 + (x − p)/R2 + (x − out)·s·C1 = 0
//   p:   (p − x)/R2 + p·s·C2 = 0
//   m:   m·(alpha + s·gamma) = p − out·Rg/(Rf + Rg)   (the − input on the divider)
//   out: (out − m)/Ro + out/(Rf + Rg) + (out − x)·s·C1 + (out − x')/R1' = 0
// where in is the source for the first stage and the previous out after
// it, and x', R1' belong to the next stage (none after the last). With no
// Ro the out row is out = m.
namespace nodal {

struct OpAmpModel {
  double alpha = 0;  // 1/A0
  double gamma = 0;  // 1/ωt, µs
  double roKOhm = 0; // output resistance
};

// GBW in MHz, gain in dB, Ro in ohms; absent values are the ideal's.
inline OpAmpModel OpAmpOf(std::optional<double> gbwMHz, std::optional<double> gainDb,
                          std::optional<double> roOhm) {
  OpAmpModel m;
  if (gainDb)
    m.alpha = std::pow(10.0, -*gainDb / 20);
  if (gbwMHz) // ωt = 2π·GBW·10^6 rad/s = 2π·GBW rad/µs
    m.gamma = 1 / (2 * std::numbers::pi * *gbwMHz);
  if (roOhm)
    m.roKOhm = *roOhm / 1000;
  return m;
}

using DynMatrix = std::vector<std::vector<cd>>;

// Gaussian elimination with partial pivoting; the determinant comes along.
struct Solution {
  std::vector<cd> x;
  cd det = 1;
};
inline Solution Solve(DynMatrix a, std::vector<cd> b) {
  const std::size_t n = a.size();
  Solution s;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
        pivot = r;
    if (pivot != c) {
      std::swap(a[pivot], a[c]);
      std::swap(b[pivot], b[c]);
      s.det = -s.det;
    }
    s.det *= a[c][c];
    if (a[c][c] == cd(0))
      return s;
    for (std::size_t r = c + 1; r < n; ++r) {
      const cd f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k)
        a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  s.x.assign(n, 0);
  for (std::size_t r = n; r-- > 0;) {
    cd v = b[r];
    for (std::size_t k = r + 1; k < n; ++k)
      v -= a[r][k] * s.x[k];
    s.x[r] = v / a[r][r];
  }
  return s;
}

// The cascade's system at s for vin = 1; unknown 4k + {0, 1, 2, 3} is
// x, p, m, out of stage k.
template <class Stages>
std::pair<DynMatrix, std::vector<cd>> OpAmpSystem(const Stages &stages, const OpAmpModel &op,
                                                  cd s) {
  const std::size_t n = 4 * std::size(stages);
  DynMatrix a(n, std::vector<cd>(n, 0));
  std::vector<cd> b(n, 0);
  std::size_t k = 0;
  for (auto it = std::begin(stages); it != std::end(stages); ++it, ++k) {
    const vimo::StageParts &p = *it;
    const std::size_t x = 4 * k, pp = x + 1, m = x + 2, out = x + 3;
    a[x][x] = 1 / p.R1 + 1 / p.R2 + s * p.C1;
    a[x][pp] = -1 / p.R2;
    a[x][out] = -s * p.C1;
    if (k == 0)
      b[x] = 1 / p.R1;
    else
      a[x][x - 1] = -1 / p.R1; // the previous stage's out
    a[pp][x] = -1 / p.R2;
    a[pp][pp] = 1 / p.R2 + s * p.C2;
    a[m][m] = op.alpha + s * op.gamma;
    a[m][pp] = -1;
    a[m][out] = p.Rg / (p.Rf + p.Rg);
    if (op.roKOhm > 0) {
      a[out][m] = -1 / op.roKOhm;
      a[out][out] = 1 / op.roKOhm + 1 / (p.Rf + p.Rg) + s * p.C1;
      a[out][x] = -s * p.C1;
      if (k + 1 < std::size(stages)) {
        const vimo::StageParts &next = *std::next(it);
        a[out][out] += 1 / next.R1;
        a[out][out + 1] = -1 / next.R1; // the next stage's x
      }
    } else {
      a[out][out] = 1;
      a[out][m] = -1;
    }
  }
  return {a, b};
}

template <class Stages> cd OpAmpCascade(const Stages &stages, const OpAmpModel &op, cd s) {
  auto [a, b] = OpAmpSystem(stages, op, s);
  const Solution solution = Solve(std::move(a), std::move(b));
  return solution.x.empty() ? cd(NAN, NAN) : solution.x.back();
}

template <class Stages>
cd OpAmpCascadeAtKHz(const Stages &stages, const OpAmpModel &op, double fKHz) {
  return OpAmpCascade(stages, op, cd(0, 2 * std::numbers::pi * fKHz * 1e-3));
}

inline cd OpAmpDeterminant(const vimo::StageParts &k, const OpAmpModel &op, cd s) {
  const std::array<vimo::StageParts, 1> one{k};
  auto [a, b] = OpAmpSystem(one, op, s);
  return Solve(std::move(a), std::move(b)).det;
}

// A zero of the stage's determinant by Newton's method from `start`.
inline cd OpAmpPoleNear(const vimo::StageParts &k, const OpAmpModel &op, cd start) {
  cd s = start;
  for (int i = 0; i < 200; ++i) {
    const cd h = 1e-6 * std::abs(s);
    const cd slope = (OpAmpDeterminant(k, op, s + h) - OpAmpDeterminant(k, op, s - h)) / (2.0 * h);
    const cd step = OpAmpDeterminant(k, op, s) / slope;
    s -= step;
    if (std::abs(step) < 1e-15 * std::abs(s))
      break;
  }
  return s;
}

// The resonant pole with the op-amp, found from `start` (by default the
// ideal op-amp's upper pole), and the f0 and Q it gives.
inline Figures OpAmpFiguresOf(const vimo::StageParts &k, const OpAmpModel &op,
                              std::optional<cd> start = std::nullopt) {
  const auto ideal = Poles(k);
  const cd p = OpAmpPoleNear(k, op, start.value_or(ideal[0].imag() > 0 ? ideal[0] : ideal[1]));
  const double w0 = std::abs(p);
  return {w0, w0 / (2 * std::numbers::pi) * 1e3, w0 / (-2 * p.real())};
}

} // namespace nodal

// The cascade with its noise sources, as a modified nodal system: the
// op-amp of each stage is a voltage source of A(s)·(p + e − n) at its
// internal node m, whose current j is an unknown, so that every node keeps
// its own current law whatever is injected there. Unknowns per stage k,
// at 6k + {0 … 5}: x, p, n, m, out and j.
//   x:    (x − in)/R1 + (x − p)/R2 + (x − out)·s·C1 = I_x
//   p:    (p − x)/R2 + p·s·C2 = I_p
//   n:    (n − out)/Rf + n/Rg = I_n
//   m:    (m − out)/Ro − j = 0, or m − out = 0 with no Ro
//   out:  (out − n)/Rf + (out − x)·s·C1 + (out − x')/R1' + (out − m)/Ro = I_out,
//         with −j in place of the Ro term when there is none
//   j:    m·(alpha + s·gamma) − p + n = E
// where `in` is the previous stage's out (ground for the first stage: the
// source is ideal and quiet), and I and E are the injected sources.
namespace nodal {

enum class Node : std::size_t { X = 0, P = 1, N = 2, M = 3, Out = 4 };

struct NodeRef {
  std::size_t stage;
  Node node;
};

// A unit source: a current of 1 (mA) out of `from` into `into` (either
// may be ground), or, when `voltageAt` is set, 1 V in series with that
// stage's + input.
struct UnitSource {
  std::optional<NodeRef> into;
  std::optional<NodeRef> from;
  std::optional<std::size_t> voltageAt;
};

// The output (the last stage's out, V or kΩ) for the unit source at s.
template <class Stages>
cd NoiseResponse(const Stages &stages, const OpAmpModel &op, cd s, const UnitSource &source) {
  const std::size_t count = std::size(stages);
  const std::size_t n = 6 * count;
  DynMatrix a(n, std::vector<cd>(n, 0));
  std::vector<cd> b(n, 0);
  auto index = [](std::size_t k, std::size_t local) { return 6 * k + local; };
  for (std::size_t k = 0; k < count; ++k) {
    const vimo::StageParts &p = stages[k];
    const std::size_t x = index(k, 0), pp = index(k, 1), nn = index(k, 2), m = index(k, 3),
                      out = index(k, 4), j = index(k, 5);
    a[x][x] = 1 / p.R1 + 1 / p.R2 + s * p.C1;
    a[x][pp] = -1 / p.R2;
    a[x][out] = -s * p.C1;
    if (k > 0)
      a[x][index(k - 1, 4)] = -1 / p.R1;
    a[pp][x] = -1 / p.R2;
    a[pp][pp] = 1 / p.R2 + s * p.C2;
    a[nn][nn] = 1 / p.Rf + 1 / p.Rg;
    a[nn][out] = -1 / p.Rf;
    a[out][out] = 1 / p.Rf + s * p.C1;
    a[out][nn] = -1 / p.Rf;
    a[out][x] = -s * p.C1;
    if (k + 1 < count) {
      const vimo::StageParts &next = stages[k + 1];
      a[out][out] += 1 / next.R1;
      a[out][index(k + 1, 0)] = -1 / next.R1;
    }
    if (op.roKOhm > 0) {
      a[m][m] = 1 / op.roKOhm;
      a[m][out] = -1 / op.roKOhm;
      a[m][j] = -1;
      a[out][out] += 1 / op.roKOhm;
      a[out][m] = -1 / op.roKOhm;
    } else {
      a[m][m] = 1;
      a[m][out] = -1;
      a[out][j] = -1;
    }
    a[j][m] = op.alpha + s * op.gamma;
    a[j][pp] = -1;
    a[j][nn] = 1;
  }
  if (source.into)
    b[index(source.into->stage, static_cast<std::size_t>(source.into->node))] += 1;
  if (source.from)
    b[index(source.from->stage, static_cast<std::size_t>(source.from->node))] -= 1;
  if (source.voltageAt)
    b[index(*source.voltageAt, 5)] = 1;
  const Solution solution = Solve(std::move(a), std::move(b));
  return solution.x.empty() ? cd(NAN, NAN) : solution.x[index(count - 1, 4)];
}

} // namespace nodal
