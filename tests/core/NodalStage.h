#pragma once

#include "core/circuit/StageCircuit.h"
#include "tests/core/DesignCases.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// The filter as built, solved from its node equations: a check on the
// analysis that shares none of its algebra. One nodal system serves every
// test: one stage or a cascade, the ideal op-amp or a real one, driven
// from the filter's input or by a noise source at a node.
//
// The op-amp of each stage drives its internal node m with A(s)·(p + e − n),
// 1/A(s) = alpha + s·gamma (alpha = 1/A0, gamma = 1/ωt), from ideal
// inputs, and Ro joins m to the stage output. Unknowns per stage: x (the
// R1–R2 node), p (+ input), n (− input), out, and m where there is an Ro:
//   x:    (x − in)/R1 + (x − p)/R2 + (x − out)·s·C1 = I_x
//   p:    (p − x)/R2 + p·s·C2 = I_p
//   n:    (n − out)/Rf + n/Rg = I_n
//   out:  (out − n)/Rf + (out − x)·s·C1 + (out − x')/R1' + (out − m)/Ro = I_out
//   m:    m·(alpha + s·gamma) − p + n = e
// where `in` is the filter's input vin for the first stage and the previous
// stage's out after it, and x', R1' belong to the next stage (none after
// the last): each stage is loaded by the next and driven through the
// previous op-amp's Ro. I and e are injected sources. With no Ro the
// op-amp's own equation takes the place of the out row, with out for m:
// the op-amp supplies whatever current out needs, a current injected there
// included. The ideal op-amp is alpha = gamma = 0 with no Ro: its − input
// then sits at its + input. kΩ, nF and s in rad/µs keep every admittance
// in mS.
namespace nodal {

using cd = std::complex<double>;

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

// ------------------------------------------------------------ the solver

// The most unknowns a system holds: three stages of the cascade (the
// program sizes no more), or a small system of a test's own.
inline constexpr std::size_t kMaxUnknowns = 18, kMaxEntries = 18 * 10;

// A square system a·x = b whose entries lie within `below` places under
// the diagonal and `above` places over it. Each row keeps room for
// `below` more entries on the right, where the row swaps of the
// elimination move them, and the span of columns it has written. Held in
// place, as the Monte Carlo loops solve millions of them.
class Linear {
public:
  Linear(std::size_t size, std::size_t below, std::size_t above)
      : n(size), below_(below), above_(above), width_(2 * below + above + 1) {
    if (size > kMaxUnknowns || size * width_ > kMaxEntries)
      throw std::length_error("more node equations than a test solves");
    for (std::size_t i = 0; i < size * width_; ++i)
      ::new (&a_[i].v) cd(0);
    first_.fill(size);
    last_.fill(0);
  }
  cd &operator()(std::size_t r, std::size_t c) {
    if (r >= n || c >= n || c + below_ < r || c > r + above_)
      throw std::out_of_range("an entry outside the band of the node equations");
    first_[r] = std::min(first_[r], c);
    last_[r] = std::max(last_[r], c);
    return Entry(r, c);
  }
  cd operator()(std::size_t r, std::size_t c) const {
    return c < first_[r] || c > last_[r] ? cd(0) : a_[r * width_ + c + below_ - r].v;
  }
  std::size_t Below() const { return below_; }
  std::size_t Above() const { return above_; }

  std::size_t n;
  std::array<cd, kMaxUnknowns> b{};

private:
  friend struct Solution Solve(Linear &m);
  cd &Entry(std::size_t r, std::size_t c) { return a_[r * width_ + c + below_ - r].v; }
  std::size_t below_, above_, width_;
  // Storage only the system's own size of which is set to zero.
  union Cell {
    Cell() {}
    cd v;
  };
  std::array<Cell, kMaxEntries> a_;
  // The columns of a row's first and last entry that may not be zero.
  std::array<std::size_t, kMaxUnknowns> first_, last_;
};

// 2^e with largest·2^−e in [0.5, 1), and 2^−e: from the bits of a normal
// double (frexp's and ldexp's calls cost more than the rest of a small
// solve), through the library for any other.
inline std::pair<int, double> PowerOfTwoNear(double largest) {
  const auto bits = std::bit_cast<std::uint64_t>(largest);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased > 1 && biased < 2046) {
    const int e = biased - 1022;
    return {e, std::bit_cast<double>(static_cast<std::uint64_t>(1023 - e) << 52)};
  }
  int e = 0;
  if (largest > 0)
    std::frexp(largest, &e);
  return {e, std::ldexp(1.0, -e)};
}

// Gaussian elimination with partial pivoting, on `m` itself; the
// determinant comes along, and x is empty when the system is singular.
// Each row is first scaled by a power of two that brings its largest entry
// near 1, so that a node's row of large conductances (a small Rf, a
// capacitor far above its corner) does not choose the pivots of the
// others: without it the response far above the corner loses half its
// digits. The scaling is exact and the determinant is the unscaled
// system's. Only the columns a row has written are visited: the node
// equations are sparse, and this is what keeps a Monte Carlo loop over
// them quick.
struct Solution {
  std::vector<cd> x;
  cd det = 1;
};
inline Solution Solve(Linear &m) {
  const std::size_t n = m.n;
  auto size = [](cd v) { return std::abs(v.real()) + std::abs(v.imag()); };
  Solution s;
  int exponent = 0; // of the determinant's scale
  for (std::size_t r = 0; r < n; ++r) {
    if (m.first_[r] > m.last_[r])
      return {{}, 0}; // an empty row
    double largest = 0;
    for (std::size_t c = m.first_[r]; c <= m.last_[r]; ++c)
      largest = std::max(largest, size(m.Entry(r, c)));
    const auto [e, scale] = PowerOfTwoNear(largest);
    for (std::size_t c = m.first_[r]; c <= m.last_[r]; ++c)
      m.Entry(r, c) *= scale;
    m.b[r] *= scale;
    exponent += e;
  }
  for (std::size_t c = 0; c < n; ++c) {
    const std::size_t lowest = std::min(n - 1, c + m.below_);
    std::size_t pivot = n;
    double best = -1;
    for (std::size_t r = c; r <= lowest; ++r)
      if (m.first_[r] <= c && size(m.Entry(r, c)) > best) {
        pivot = r;
        best = size(m.Entry(r, c));
      }
    if (pivot == n || best == 0) {
      s.det = 0;
      return s;
    }
    if (pivot != c) {
      for (std::size_t k = c; k <= std::max(m.last_[c], m.last_[pivot]); ++k)
        std::swap(m.Entry(pivot, k), m.Entry(c, k));
      std::swap(m.b[pivot], m.b[c]);
      std::swap(m.first_[pivot], m.first_[c]);
      std::swap(m.last_[pivot], m.last_[c]);
      s.det = -s.det;
    }
    const cd d = m.Entry(c, c);
    s.det *= d;
    // 1/d as conj(d)/|d|², which the scaled rows keep far from overflow.
    const double dd = d.real() * d.real() + d.imag() * d.imag();
    const cd inverse(d.real() / dd, -d.imag() / dd);
    m.Entry(c, c) = inverse;
    for (std::size_t r = c + 1; r <= lowest; ++r) {
      if (m.first_[r] > c)
        continue;
      const cd f = m.Entry(r, c) * inverse;
      for (std::size_t k = c + 1; k <= m.last_[c]; ++k)
        m.Entry(r, k) -= f * m.Entry(c, k);
      m.b[r] -= f * m.b[c];
      m.first_[r] = c + 1;
      m.last_[r] = std::max(m.last_[r], m.last_[c]);
    }
  }
  s.det = cd(std::ldexp(s.det.real(), exponent), std::ldexp(s.det.imag(), exponent));
  s.x.assign(n, 0);
  for (std::size_t r = n; r-- > 0;) {
    cd v = m.b[r];
    for (std::size_t k = r + 1; k <= m.last_[r]; ++k)
      v -= m.Entry(r, k) * s.x[k];
    s.x[r] = v * m.Entry(r, r); // the pivot's inverse
  }
  return s;
}

// The same for a system written as rows.
using DynMatrix = std::vector<std::vector<cd>>;
inline Solution Solve(const DynMatrix &a, const std::vector<cd> &b) {
  const std::size_t n = a.size();
  Linear m(n, n ? n - 1 : 0, n ? n - 1 : 0);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c)
      m(r, c) = a[r][c];
    m.b[r] = b[r];
  }
  return Solve(m);
}

// ------------------------------------------------------------ the network

enum class Node : std::size_t { X = 0, P = 1, N = 2, Out = 3 };

// Where each unknown sits: stage k's at k·perStage + {x, p, n, out, m}.
struct Layout {
  explicit Layout(const OpAmpModel &op) : ro(op.roKOhm > 0), perStage(ro ? 5 : 4) {}
  bool ro;
  std::size_t perStage;
  std::size_t At(std::size_t stage, Node node) const {
    return perStage * stage + static_cast<std::size_t>(node);
  }
  // The op-amp's row: m's, or out's with no Ro.
  std::size_t OpAmp(std::size_t stage) const { return perStage * stage + (ro ? 4 : 3); }
};
// The farthest an entry lies from the diagonal, on either side: x–out and
// m–p within a stage; between stages out–x' are nearer.
inline constexpr std::size_t kBand = 3;

struct NodeRef {
  std::size_t stage;
  Node node;
};

// A unit source: a current of 1 (mA) out of `from` into `into` (either
// may be ground), or, when `voltageAt` is set, 1 V in series with that
// stage's + input, or, with `input`, 1 V at the filter's input.
struct UnitSource {
  std::optional<NodeRef> into;
  std::optional<NodeRef> from;
  std::optional<std::size_t> voltageAt;
  bool input = false;
};
inline const UnitSource kInput{{}, {}, {}, true};

// The node equations of the cascade at s, without their sources.
template <class Stages> Linear System(const Stages &stages, const OpAmpModel &op, cd s) {
  const std::size_t count = std::size(stages);
  const Layout at(op);
  Linear a(at.perStage * count, kBand, kBand);
  for (std::size_t k = 0; k < count; ++k) {
    const vimo::StageParts &p = stages[k];
    const std::size_t x = at.At(k, Node::X), pp = at.At(k, Node::P), nn = at.At(k, Node::N),
                      out = at.At(k, Node::Out), m = at.OpAmp(k);
    a(x, x) = 1 / p.R1 + 1 / p.R2 + s * p.C1;
    a(x, pp) = -1 / p.R2;
    a(x, out) = -s * p.C1;
    if (k > 0)
      a(x, at.At(k - 1, Node::Out)) = -1 / p.R1;
    a(pp, x) = -1 / p.R2;
    a(pp, pp) = 1 / p.R2 + s * p.C2;
    a(nn, nn) = 1 / p.Rf + 1 / p.Rg;
    a(nn, out) = -1 / p.Rf;
    if (at.ro) {
      a(out, out) = 1 / p.Rf + s * p.C1 + 1 / op.roKOhm;
      a(out, nn) = -1 / p.Rf;
      a(out, x) = -s * p.C1;
      a(out, m) = -1 / op.roKOhm;
      if (k + 1 < count) {
        const vimo::StageParts &next = stages[k + 1];
        a(out, out) += 1 / next.R1;
        a(out, at.At(k + 1, Node::X)) = -1 / next.R1;
      }
    }
    a(m, m) = op.alpha + s * op.gamma;
    a(m, pp) = -1;
    a(m, nn) = 1;
  }
  return a;
}

// The right-hand side of the unit source for `count` stages, the first
// with its R1 of r1.
using Column = std::array<cd, kMaxUnknowns>;
inline Column SourceOf(const Layout &at, std::size_t count, double r1, const UnitSource &source) {
  Column b{};
  if (count == 0)
    return b;
  // A current into out with no Ro is the op-amp's to supply.
  auto add = [&](const NodeRef &ref, double v) {
    if (at.ro || ref.node != Node::Out)
      b[at.At(ref.stage, ref.node)] += v;
  };
  if (source.input) // vin reaches the first x through R1
    b[at.At(0, Node::X)] += 1 / r1;
  if (source.into)
    add(*source.into, 1);
  if (source.from)
    add(*source.from, -1);
  if (source.voltageAt)
    b[at.OpAmp(*source.voltageAt)] += 1;
  return b;
}

// Every unknown for the unit source at s (empty where the system is
// singular).
template <class Stages>
Solution SolveFor(const Stages &stages, const OpAmpModel &op, cd s, const UnitSource &source) {
  Linear a = System(stages, op, s);
  a.b = SourceOf(Layout(op), std::size(stages), stages[0].R1, source);
  return Solve(a);
}

// The output (the last stage's out) for the unit source at s: V, or kΩ
// for a current; not a number where the system is singular.
template <class Stages>
cd Output(const Stages &stages, const OpAmpModel &op, cd s, const UnitSource &source) {
  const Solution solution = SolveFor(stages, op, s, source);
  return solution.x.empty() ? cd(NAN, NAN)
                            : solution.x[Layout(op).At(std::size(stages) - 1, Node::Out)];
}

// The output for every unit source at once: the transposed system solved
// for the output gives the weights w with output = w·b for any source b.
struct OutputWeights {
  Layout at;
  std::size_t count;
  double r1;
  std::vector<cd> w; // empty where the system is singular
  cd Of(const UnitSource &source) const {
    if (w.empty())
      return cd(NAN, NAN);
    const Column b = SourceOf(at, count, r1, source);
    cd sum = 0;
    for (std::size_t i = 0; i < w.size(); ++i)
      sum += w[i] * b[i];
    return sum;
  }
};
template <class Stages> OutputWeights WeightsAt(const Stages &stages, const OpAmpModel &op, cd s) {
  const std::size_t count = std::size(stages);
  const Layout at(op);
  const Linear a = System(stages, op, s);
  Linear t(a.n, a.Above(), a.Below());
  for (std::size_t r = 0; r < a.n; ++r)
    for (std::size_t c = r > a.Below() ? r - a.Below() : 0; c <= std::min(a.n - 1, r + a.Above());
         ++c)
      t(c, r) = a(r, c);
  t.b[at.At(count - 1, Node::Out)] = 1;
  return {at, count, stages[0].R1, Solve(t).x};
}

inline cd AtKHz(double fKHz) {
  return cd(0, 2 * std::numbers::pi * fKHz * 1e-3);
}

// The cascade's response out / vin at s, and at f in kHz; without an
// op-amp model, with the ideal op-amp.
template <class Stages> cd Cascade(const Stages &stages, const OpAmpModel &op, cd s) {
  return Output(stages, op, s, kInput);
}
template <class Stages> cd Cascade(const Stages &stages, cd s) {
  return Cascade(stages, OpAmpModel{}, s);
}
template <class Stages> cd CascadeAtKHz(const Stages &stages, const OpAmpModel &op, double fKHz) {
  return Cascade(stages, op, AtKHz(fKHz));
}
template <class Stages> cd CascadeAtKHz(const Stages &stages, double fKHz) {
  return CascadeAtKHz(stages, OpAmpModel{}, fKHz);
}

// One stage alone, driven from an ideal source, with the ideal op-amp.
inline cd Response(const vimo::StageParts &k, cd s) {
  return Cascade(std::array<vimo::StageParts, 1>{k}, s);
}
inline cd ResponseAtKHz(const vimo::StageParts &k, double fKHz) {
  return Response(k, AtKHz(fKHz));
}

// The determinant of the node equations, whose zeros are the natural
// frequencies of the cascade.
template <class Stages> cd Determinant(const Stages &stages, const OpAmpModel &op, cd s) {
  Linear a = System(stages, op, s);
  return Solve(a).det;
}

// How many natural frequencies of the cascade lie in the right half plane,
// by the argument principle: the determinant is a real polynomial in s, so
// along s = jω from 0 to far above every root its phase turns by
// (n − 2·N)·π/2 for n roots, N of them on the right. n is the slope of
// log|det| there, in decades per decade. The walk halves its steps in ln ω
// wherever the phase turns by more than a small angle, so that a root
// close to the axis is passed in many steps. Empty where the slope is not
// a whole number (a root near the top), or the walk does not settle.
template <class Stages>
std::optional<int> RightHalfPlaneRoots(const Stages &stages, const OpAmpModel &op, double wLow,
                                       double wHigh) {
  auto at = [&](double w) { return Determinant(stages, op, cd(0, w)); };
  auto turn = [](cd from, cd to) { return std::arg(to / from); };
  double total = turn(at(0), at(wLow));
  bool settled = true;
  // Depth-first over [ln a, ln b], each piece halved until its turn is small.
  struct Piece {
    double a, b;
    cd da, db;
    int depth;
  };
  std::vector<Piece> stack;
  const int pieces = 600;
  const double la = std::log(wLow), lb = std::log(wHigh);
  for (int k = pieces - 1; k >= 0; --k) {
    const double a = std::exp(la + (lb - la) * k / pieces),
                 b = std::exp(la + (lb - la) * (k + 1) / pieces);
    stack.push_back({a, b, at(a), at(b), 0});
  }
  while (!stack.empty()) {
    const Piece p = stack.back();
    stack.pop_back();
    const double t = turn(p.da, p.db);
    if (std::abs(t) < 0.1) {
      total += t;
      continue;
    }
    if (p.depth > 40) {
      settled = false;
      total += t;
      continue;
    }
    const double m = std::sqrt(p.a * p.b);
    const cd dm = at(m);
    stack.push_back({m, p.b, dm, p.db, p.depth + 1});
    stack.push_back({p.a, m, p.da, dm, p.depth + 1});
  }
  const double slope = std::log10(std::abs(at(wHigh)) / std::abs(at(wHigh / 10)));
  const double n = std::round(slope);
  const double right = (n - total / (std::numbers::pi / 2)) / 2;
  if (!settled || std::abs(slope - n) > 0.02 || std::abs(right - std::round(right)) > 0.05)
    return std::nullopt;
  return static_cast<int>(std::round(right));
}

// The same over a span wide enough for any design of the tests: from
// 10^-6 to 10^7 times 2π·F (rad/µs, F in kHz).
template <class Stages>
std::optional<int> RightHalfPlaneRootsAbout(const Stages &stages, const OpAmpModel &op,
                                            double freqKHz) {
  const double w = 2 * std::numbers::pi * freqKHz * 1e-3;
  return RightHalfPlaneRoots(stages, op, 1e-6 * w, 1e7 * w);
}

// ------------------------------------------------------------ poles and figures

// A zero of the determinant by Newton's method from `start`.
template <class Stages> cd PoleNear(const Stages &stages, const OpAmpModel &op, cd start) {
  cd s = start;
  for (int i = 0; i < 200; ++i) {
    const cd h = 1e-6 * std::abs(s);
    const cd slope = (Determinant(stages, op, s + h) - Determinant(stages, op, s - h)) / (2.0 * h);
    const cd step = Determinant(stages, op, s) / slope;
    s -= step;
    if (std::abs(step) < 1e-15 * std::abs(s))
      break;
  }
  return s;
}
inline cd PoleNear(const vimo::StageParts &k, const OpAmpModel &op, cd start) {
  return PoleNear(std::array<vimo::StageParts, 1>{k}, op, start);
}

// The poles of a stage with the ideal op-amp: its determinant is then a
// quadratic in s, whose coefficients follow from three values, taken at
// s = 0 and ±1/(R1·C1) so that all three terms weigh alike.
inline std::array<cd, 2> Poles(const vimo::StageParts &k) {
  const std::array<vimo::StageParts, 1> one{k};
  const double scale = 1 / (k.R1 * k.C1);
  const cd d0 = Determinant(one, {}, 0), d1 = Determinant(one, {}, scale),
           dm = Determinant(one, {}, -scale);
  const cd c2 = (d1 + dm) / 2.0 - d0, c1 = (d1 - dm) / 2.0, c0 = d0;
  const cd root = std::sqrt(c1 * c1 - 4.0 * c2 * c0);
  return {scale * (-c1 + root) / (2.0 * c2), scale * (-c1 - root) / (2.0 * c2)};
}

// The natural frequency and quality factor of a pair of poles: their
// product is ω0² and their sum −ω0/Q (a stage with its poles in the right
// half plane has a negative Q).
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

// The resonant pole with the op-amp, found from `start` (by default the
// ideal op-amp's upper pole), and the f0 and Q it gives with its conjugate.
inline Figures FiguresOf(const vimo::StageParts &k, const OpAmpModel &op,
                         std::optional<cd> start = std::nullopt) {
  const auto ideal = Poles(k);
  const cd p = PoleNear(k, op, start.value_or(ideal[0].imag() > 0 ? ideal[0] : ideal[1]));
  const double w0 = std::abs(p);
  return {w0, w0 / (2 * std::numbers::pi) * 1e3, w0 / (-2 * p.real())};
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

} // namespace nodal
