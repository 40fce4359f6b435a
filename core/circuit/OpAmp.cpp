#include "core/circuit/OpAmp.h"

#include "core/number/NumberFormat.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vimo {

namespace {

using cd = std::complex<double>;

constexpr double kTwoPi = 2 * std::numbers::pi;

// 2π·f for f in kHz, in rad/µs.
double Angular(double fKHz) {
  return kTwoPi * fKHz * 1e-3;
}

// The op-amp in the core's units: 1/A(s) = alpha + s·gamma.
struct Model {
  double alpha = 0; // 1/A0
  double gamma = 0; // 1/ωt, µs
  double ro = 0;    // kΩ
};

// The same values bit for bit, absent ones alike.
bool SameValue(const std::optional<double> &a, const std::optional<double> &b) {
  return a.has_value() == b.has_value() &&
         (!a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b));
}

std::optional<Model> ModelOf(const OpAmp &opAmp) {
  // A Monte Carlo builds thousands of stages with one op-amp: its model,
  // two powers of ten to check and one to take, is kept for the next call.
  thread_local struct {
    bool valid = false;
    OpAmp op;
    std::optional<Model> model;
  } last;
  if (last.valid && SameValue(last.op.gbwMHz, opAmp.gbwMHz) &&
      SameValue(last.op.openLoopDb, opAmp.openLoopDb) &&
      SameValue(last.op.outputOhm, opAmp.outputOhm))
    return last.model;
  last.valid = true;
  last.op = opAmp;
  last.model = std::nullopt;
  if (!OpAmpUsable(opAmp))
    return std::nullopt;
  Model m;
  if (opAmp.openLoopDb)
    m.alpha = std::pow(10.0, -*opAmp.openLoopDb / 20);
  // 2π·GBW with GBW in MHz is ωt in rad/µs.
  if (opAmp.gbwMHz)
    m.gamma = 1 / (kTwoPi * *opAmp.gbwMHz);
  if (opAmp.outputOhm)
    m.ro = *opAmp.outputOhm * 1e-3;
  last.model = m;
  return m;
}

bool PartsUsable(const StageParts &p) {
  for (double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!(std::isfinite(v) && v > 0))
      return false;
  return true;
}

// The stage's node equations with the op-amp, solved for out/in: with
// P = 1 + s·(R1·C1 + R2·C2 + R1·C2) + s²·R1·R2·C1·C2, the loss in the
// output's loop M = 1/K + (alpha + s·gamma)·(1 + rho + s·Ro·C1) and what
// reaches the output through C1 and Ro, N = 1 + s·Ro·C1·(1 + s·R2·C2)·
// (alpha + s·gamma),
//   out/in = N / (P·M − s·R1·C1·N),
// where rho = Ro·(1/(Rf + Rg) + the load's admittance). Both sides are
// taken times K; the terms in s⁴, and in s³ times alpha, cancel exactly and
// are left out, and the s term keeps the damping term whole, so that the
// ideal op-amp gives the section term for term. T is double for the stage
// alone, complex where a load admittance at some s enters through rho.
template <class T> struct Coefficients {
  std::array<T, 4> n{};
  std::array<T, 4> d{};
};

template <class T>
Coefficients<T> CoefficientsOf(const StageParts &p, const Model &m, const T &rho) {
  const double k = Gain(p);
  const double q = m.ro * p.C1;
  const double t2 = p.R2 * p.C2;
  const double c12 = (p.R1 + p.R2) * p.C2; // R2·C2 + R1·C2
  const double p1 = p.R1 * p.C1 + c12;
  const double p2 = (p.R1 * p.C1) * (p.R2 * p.C2);
  const T one = T(1.0) + rho;
  const T u = m.alpha * one;
  Coefficients<T> c;
  c.n = {T(k), T(k * q * m.alpha), T(k * q * (m.alpha * t2 + m.gamma)), T(k * q * m.gamma * t2)};
  c.d[0] = 1.0 + k * u;
  c.d[1] = DampingTerm(p) + k * (m.gamma * one + m.alpha * q + u * p1);
  c.d[2] = p2 * (1.0 + k * u) + k * (m.gamma * q + m.gamma * one * p1 + m.alpha * q * c12);
  c.d[3] = k * m.gamma * (q * c12 + p2 * one);
  return c;
}

template <class T> cd Horner(const std::array<T, 4> &c, int degree, cd s) {
  cd v = c[static_cast<std::size_t>(degree)];
  for (int k = degree - 1; k >= 0; --k)
    v = v * s + cd(c[static_cast<std::size_t>(k)]);
  return v;
}

int DegreeOf(const std::array<double, 4> &c) {
  int n = 3;
  while (n > 0 && c[static_cast<std::size_t>(n)] == 0)
    --n;
  return n;
}

// The stage at s with a load admittance yl (mS) on its output: its
// response and the admittance of its input, which loads the stage before.
// The input draws (in − x)/R1; with the node equations above that is
//   in · s·[(C1 + C2 + s·R2·C1·C2)·M − C1·N] / (P·M − s·R1·C1·N).
struct StageValue {
  cd h;
  cd yin;
};

StageValue Evaluate(const StageParts &p, const Model &m, cd s, cd yl) {
  const cd rho = m.ro * (1.0 / (p.Rf + p.Rg) + yl);
  const Coefficients<cd> c = CoefficientsOf<cd>(p, m, rho);
  const cd d = Horner(c.d, 3, s), n = Horner(c.n, 3, s);
  const double k = Gain(p);
  const cd mk = 1.0 + k * (m.alpha + s * m.gamma) * (1.0 + rho + s * (m.ro * p.C1));
  const cd yin = s * ((p.C1 + p.C2 + s * (p.R2 * p.C1 * p.C2)) * mk - p.C1 * n) / d;
  return {n / d, yin};
}

std::optional<StageTransfer> TransferOf(const StageParts &parts, const Model &m) {
  if (!PartsUsable(parts))
    return std::nullopt;
  const Coefficients<double> c = CoefficientsOf<double>(parts, m, m.ro / (parts.Rf + parts.Rg));
  for (std::size_t k = 0; k < 4; ++k)
    if (!std::isfinite(c.n[k]) || !std::isfinite(c.d[k]))
      return std::nullopt;
  if (!(c.d[0] > 0 && c.n[0] > 0))
    return std::nullopt;
  StageTransfer t;
  t.numerator.c = c.n;
  t.numerator.degree = DegreeOf(c.n);
  t.denominator.c = c.d;
  t.denominator.degree = DegreeOf(c.d);
  return t;
}

// ---- Roots ----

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

bool OpAmpUsable(const OpAmp &opAmp) {
  if (opAmp.gbwMHz) {
    const double g = *opAmp.gbwMHz;
    if (!(std::isfinite(g) && g > 0 && std::isnormal(1 / (kTwoPi * g))))
      return false;
  }
  if (opAmp.openLoopDb) {
    const double db = *opAmp.openLoopDb;
    if (!std::isfinite(db) || !std::isnormal(std::pow(10.0, db / 20)) ||
        !std::isnormal(std::pow(10.0, -db / 20)))
      return false;
  }
  if (opAmp.outputOhm) {
    const double r = *opAmp.outputOhm;
    if (!(std::isfinite(r) && r >= 0))
      return false;
  }
  return true;
}

std::complex<double> Polynomial::At(std::complex<double> s) const {
  return Horner(c, std::clamp(degree, 0, 3), s);
}

std::optional<StageTransfer> TransferWithOpAmp(const StageParts &parts, const OpAmp &opAmp) {
  const auto m = ModelOf(opAmp);
  if (!m)
    return std::nullopt;
  return TransferOf(parts, *m);
}

std::optional<StageChain> ChainWithOpAmp(const StageParts &parts, const OpAmp &opAmp) {
  const auto m = ModelOf(opAmp);
  if (!m)
    return std::nullopt;
  const auto t = TransferOf(parts, *m);
  if (!t)
    return std::nullopt;
  // A load admittance y on the output enters the node equations only
  // through rho = Ro·(1/(Rf + Rg) + y), and the denominator is affine in
  // rho with slope K·(alpha + s·gamma)·P: in = d(rho)/n·out splits into
  // the stage's own a and Ro·that slope times iout = y·out. The input
  // admittance s·[(C1 + C2 + s·R2·C1·C2)·M − C1·N] over the same
  // denominator, M affine in rho with slope K·(alpha + s·gamma), gives c
  // and d; the terms in s⁴ of c cancel exactly and are left out.
  const Model &o = *m;
  const double k = Gain(parts);
  const double a = k * o.alpha, g = k * o.gamma, q = o.ro * parts.C1;
  const double u0 = 1 + o.ro / (parts.Rf + parts.Rg);
  const double t2 = parts.R2 * parts.C2;
  const double e0 = parts.C1 + parts.C2, e1 = parts.C1 * t2;
  const double p1 = parts.R1 * parts.C1 + (parts.R1 + parts.R2) * parts.C2;
  const double p2 = (parts.R1 * parts.C1) * t2;
  StageChain chain;
  chain.a = t->denominator;
  chain.n = t->numerator;
  chain.b.c = {o.ro * a, o.ro * (g + a * p1), o.ro * (a * p2 + g * p1), o.ro * g * p2};
  // C2 − (K − 1)·C1 first: it is zero for the equal capacitors of gain 2.
  chain.c.c = {0, (parts.C2 - parts.Rf / parts.Rg * parts.C1) + e0 * a * u0,
               e1 * (1 + a * u0) + e0 * (a * q + g * u0) - parts.C1 * a * q,
               g * (e1 * u0 + parts.C2 * q)};
  chain.d.c = {0, o.ro * e0 * a, o.ro * (e1 * a + e0 * g), o.ro * e1 * g};
  for (Polynomial *p : {&chain.b, &chain.c, &chain.d}) {
    for (const double v : p->c)
      if (!std::isfinite(v))
        return std::nullopt;
    p->degree = DegreeOf(p->c);
  }
  return chain;
}

std::optional<std::complex<double>> StageResponseWithOpAmp(const StageParts &parts,
                                                           const OpAmp &opAmp, double fKHz) {
  const auto t = TransferWithOpAmp(parts, opAmp);
  if (!t || !(std::isfinite(fKHz) && fKHz >= 0))
    return std::nullopt;
  const cd s(0, Angular(fKHz));
  const cd h = t->numerator.At(s) / t->denominator.At(s);
  if (!(std::isfinite(h.real()) && std::isfinite(h.imag())))
    return std::nullopt;
  return h;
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
  for (int k = 0; k < m; ++k) {
    const cd z = sigma * w[static_cast<std::size_t>(k)];
    if (!(std::isfinite(z.real()) && std::isfinite(z.imag())))
      return std::nullopt;
    roots.z[static_cast<std::size_t>(roots.count++)] = z;
  }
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

namespace {

// The product and the sum of the dominant pair (rad/µs).
struct RawPair {
  double product;
  double sum;
};

std::optional<RawPair> PairOf(const Roots &r) {
  if (r.count < 2)
    return std::nullopt;
  std::array<cd, 3> z = r.z;
  if (r.count == 3) {
    // The real root is the one apart; with three real roots, the largest.
    std::size_t apart = 0;
    for (std::size_t k = 0; k < 3; ++k)
      if (z[k].imag() == 0 && (z[apart].imag() != 0 || std::abs(z[k]) > std::abs(z[apart])))
        apart = k;
    std::swap(z[apart], z[2]);
  }
  const double product = (z[0] * z[1]).real(), sum = (z[0] + z[1]).real();
  if (!(std::isfinite(product) && std::isfinite(sum)))
    return std::nullopt;
  return RawPair{product, sum};
}

std::optional<RawPair> StagePair(const StageParts &parts, const Model &m) {
  const auto t = TransferOf(parts, m);
  if (!t)
    return std::nullopt;
  const auto poles = PolynomialRoots(t->denominator);
  if (!poles)
    return std::nullopt;
  return PairOf(*poles);
}

} // namespace

std::optional<Roots> StagePolesWithOpAmp(const StageParts &parts, const OpAmp &opAmp) {
  const auto t = TransferWithOpAmp(parts, opAmp);
  if (!t)
    return std::nullopt;
  return PolynomialRoots(t->denominator);
}

bool StableWithOpAmp(const StageParts &parts, const OpAmp &opAmp) {
  const auto t = TransferWithOpAmp(parts, opAmp);
  return t && RouthHurwitzStable(t->denominator);
}

PolePair DominantPairOf(const Polynomial &denominator) {
  const auto poles = PolynomialRoots(denominator);
  const auto pair = poles ? PairOf(*poles) : std::nullopt;
  if (!pair || !(pair->product > 0))
    return {};
  const double w0 = std::sqrt(pair->product);
  PolePair out;
  out.f0KHz = PositiveFigure(w0 / kTwoPi * 1e3);
  if (RouthHurwitzStable(denominator))
    out.q = PositiveFigure(w0 / -pair->sum);
  return out;
}

PolePair DominantPairWithOpAmp(const StageParts &parts, const OpAmp &opAmp) {
  const auto m = ModelOf(opAmp);
  const auto t = m ? TransferOf(parts, *m) : std::nullopt;
  return t ? DominantPairOf(t->denominator) : PolePair{};
}

// ---- The cascade ----

namespace {

constexpr std::size_t kMaxStages = 8;

struct StageModel {
  StageParts parts;
  StageTransfer transfer;
  Roots zeros;
  Roots poles;
};

struct CascadeModel {
  Model op;
  std::array<StageModel, kMaxStages> stage{};
  std::size_t count = 0;
  std::span<const StageModel> stages() const { return {stage.data(), count}; }
};

std::optional<CascadeModel> BuildCascade(std::span<const StageParts> stages, const OpAmp &opAmp) {
  const auto m = ModelOf(opAmp);
  if (!m || stages.empty() || stages.size() > kMaxStages)
    return std::nullopt;
  CascadeModel c;
  c.op = *m;
  for (const StageParts &parts : stages) {
    const auto t = TransferOf(parts, *m);
    if (!t)
      return std::nullopt;
    const auto zeros = PolynomialRoots(t->numerator);
    const auto poles = PolynomialRoots(t->denominator);
    if (!zeros || !poles)
      return std::nullopt;
    c.stage[c.count++] = {parts, *t, *zeros, *poles};
  }
  return c;
}

// arg(1 − jω/z) for each root, which is continuous in ω from 0 upwards for
// any root off the imaginary axis: the phase of the stage alone, from 0 at DC.
double UnwrappedPhase(const StageModel &s, double w) {
  const cd jw(0, w);
  double phase = 0;
  for (const cd &z : s.zeros.all())
    phase += std::arg(1.0 - jw / z);
  for (const cd &p : s.poles.all())
    phase -= std::arg(1.0 - jw / p);
  return phase;
}

struct Point {
  double db;
  double phase; // rad
};

// The cascade at ω (rad/µs), each stage loaded by the input of the next.
// The phase is each stage's own, unwrapped from its poles and zeros, plus
// the small turn its load gives it.
std::optional<Point> CascadeAt(const CascadeModel &c, double w, bool withPhase) {
  const cd s(0, w);
  Point point{0, 0};
  cd yl = 0;
  for (std::size_t i = c.count; i-- > 0;) {
    const StageModel &st = c.stage[i];
    const StageValue v = Evaluate(st.parts, c.op, s, yl);
    yl = v.yin;
    point.db += 20 * std::log10(std::abs(v.h));
    if (withPhase) {
      point.phase += UnwrappedPhase(st, w);
      if (c.op.ro != 0)
        point.phase += std::arg(v.h * st.transfer.denominator.At(s) / st.transfer.numerator.At(s));
    }
  }
  if (!std::isfinite(point.db) || !std::isfinite(point.phase))
    return std::nullopt;
  return point;
}

double DcDb(const CascadeModel &c) {
  double db = 0;
  for (const StageModel &st : c.stages())
    db += 20 * std::log10(st.transfer.numerator.c[0] / st.transfer.denominator.c[0]);
  return db;
}

bool AllStable(const CascadeModel &c) {
  for (const StageModel &st : c.stages())
    if (!RouthHurwitzStable(st.transfer.denominator))
      return false;
  return true;
}

// The response sampled over the search, relative to the DC gain.
struct Sample {
  double f; // kHz
  double db;
};

class Search {
public:
  Search(const CascadeModel &c, double freqKHz) : c_(c), dc_(DcDb(c_)) {
    const int n = static_cast<int>(2 * kOpAmpSearchDecades) * kOpAmpSearchPointsPerDecade;
    std::vector<double> fs;
    fs.reserve(static_cast<std::size_t>(n) + 1 + 2 * c.count);
    for (int i = 0; i <= n; ++i)
      fs.push_back(freqKHz *
                   std::pow(10.0, -kOpAmpSearchDecades + double(i) / kOpAmpSearchPointsPerDecade));
    bottom_ = fs.front();
    top_ = fs.back();
    // A stage of high Q peaks within a fraction of its f0: its resonance,
    // and where |H| of its pair alone is highest, are sampled too.
    for (const StageModel &st : c.stages())
      if (const auto pair = PairOf(st.poles); pair && pair->product > 0) {
        const double w0 = std::sqrt(pair->product), damping = -pair->sum;
        const double peak2 = pair->product - damping * damping / 2;
        for (const double w : {w0, peak2 > 0 ? std::sqrt(peak2) : w0}) {
          const double f = w / kTwoPi * 1e3;
          if (f > bottom_ && f < top_)
            fs.push_back(f);
        }
      }
    std::sort(fs.begin(), fs.end());
    for (const double f : fs)
      if (const auto db = Level(f))
        samples_.push_back({f, *db});
  }

  bool ok() const { return !samples_.empty() && std::isfinite(dc_); }
  const CascadeModel &cascade() const { return c_; }
  double dcDb() const { return dc_; }
  const std::vector<Sample> &samples() const { return samples_; }
  double top() const { return top_; }

  std::optional<double> Level(double fKHz) const {
    const auto p = CascadeAt(c_, Angular(fKHz), false);
    if (!p)
      return std::nullopt;
    return p->db - dc_;
  }

  // The extreme of the level over [lo, hi] (kHz) by golden section on
  // ln f: the highest when `highest`, else the lowest.
  Sample Refine(double lo, double hi, bool highest) const {
    constexpr double g = 0.6180339887498949;
    const double sign = highest ? -1 : 1; // minimise sign·level
    auto cost = [&](double x) {
      const auto l = Level(std::exp(x));
      return l ? sign * *l : INFINITY;
    };
    double a = std::log(lo), b = std::log(hi);
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = cost(x1), f2 = cost(x2);
    for (int i = 0; i < 100 && x1 < x2; ++i) {
      if (f1 < f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = b - g * (b - a);
        f1 = cost(x1);
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = a + g * (b - a);
        f2 = cost(x2);
      }
    }
    const double x = f1 < f2 ? x1 : x2;
    return {std::exp(x), sign * std::min(f1, f2)};
  }

  // The crossing of `level` between lo (above it) and hi (below it), by
  // halving until no double lies between.
  double Bisect(double lo, double hi, double level) const {
    for (int i = 0; i < 200; ++i) {
      const double mid = lo + (hi - lo) / 2;
      if (!(mid > lo && mid < hi))
        break;
      const auto l = Level(mid);
      (l && *l >= level ? lo : hi) = mid;
    }
    return lo + (hi - lo) / 2;
  }

private:
  CascadeModel c_;
  double dc_;
  double bottom_ = 0;
  double top_ = 0;
  std::vector<Sample> samples_;
};

// Half the power below the DC gain.
const double kCornerDb = -10 * std::log10(2.0);

std::optional<double> CornerOf(const Search &search) {
  const auto &s = search.samples();
  if (s.back().db >= kCornerDb)
    return std::nullopt; // still above the level at the top of the search
  for (std::size_t i = s.size() - 1; i-- > 0;)
    if (s[i].db >= kCornerDb)
      return search.Bisect(s[i].f, s[i + 1].f, kCornerDb);
  return std::nullopt;
}

// The search of the cascade with the op-amp: every stage stable, about a
// corner F that is positive and finite.
std::optional<Search> SearchWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp,
                                      double freqKHz) {
  const auto c = BuildCascade(stages, opAmp);
  if (!c || !AllStable(*c) || !(std::isfinite(freqKHz) && freqKHz > 0))
    return std::nullopt;
  Search search(*c, freqKHz);
  if (!search.ok())
    return std::nullopt;
  return search;
}

} // namespace

Figure MagnitudeDbWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz) {
  const auto c = BuildCascade(stages, opAmp);
  if (!c || !(std::isfinite(fKHz) && fKHz >= 0))
    return std::nullopt;
  const auto p = CascadeAt(*c, Angular(fKHz), false);
  return p ? FiniteFigure(p->db) : std::nullopt;
}

Figure PhaseDegWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp, double fKHz) {
  const auto c = BuildCascade(stages, opAmp);
  if (!c || !(std::isfinite(fKHz) && fKHz >= 0))
    return std::nullopt;
  const auto p = CascadeAt(*c, Angular(fKHz), true);
  return p ? FiniteFigure(p->phase * 180 / std::numbers::pi) : std::nullopt;
}

FilterFigures AnalyseFilterWithOpAmp(std::span<const StageParts> stages, const OpAmp &opAmp,
                                     double freqKHz) {
  FilterFigures f;
  const auto searched = SearchWithOpAmp(stages, opAmp, freqKHz);
  if (!searched)
    return f;
  const Search &search = *searched;
  const CascadeModel &c = search.cascade();
  f.applicable = true;
  f.dcGainDb = FiniteFigure(search.dcDb());
  double dc = 1;
  for (const StageModel &st : c.stages())
    dc *= st.transfer.numerator.c[0] / st.transfer.denominator.c[0];
  f.dcGain = PositiveFigure(dc);
  if (const auto corner = CornerOf(search)) {
    f.cornerKHz = PositiveFigure(*corner);
    if (f.cornerKHz)
      f.cornerErrorPercent = FiniteFigure((*corner / freqKHz - 1) * 100);
  }
  // Every turning point of the samples is refined: an equiripple passband
  // has several of nearly the same height.
  const auto &s = search.samples();
  double highest = 0;
  int refined = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    highest = std::max(highest, s[i].db);
    if (i > 0 && i + 1 < s.size() && s[i].db > 0 && s[i].db >= s[i - 1].db &&
        s[i].db >= s[i + 1].db && refined++ < 32)
      highest = std::max(highest, search.Refine(s[i - 1].f, s[i + 1].f, true).db);
  }
  // A flat response may show a gain a few ulps above DC from rounding
  // alone; that is no peak (the threshold AnalyseFilter uses).
  f.peakDb = highest > -10 * std::log10(1 - 1e-12) ? FiniteFigure(highest) : Figure(0.0);

  // −dφ/dω at DC: for each stage alone, d1/d0 − n1/n0 of its transfer
  // function; its load turns the phase further by an amount of order ω,
  // taken from the phase at a frequency far below every pole and zero.
  double delay = 0, nearest = INFINITY;
  for (const StageModel &st : c.stages()) {
    const auto &n = st.transfer.numerator.c, &d = st.transfer.denominator.c;
    delay += d[1] / d[0] - n[1] / n[0];
    for (const cd &z : st.zeros.all())
      nearest = std::min(nearest, std::abs(z));
    for (const cd &p : st.poles.all())
      nearest = std::min(nearest, std::abs(p));
  }
  if (c.op.ro != 0 && std::isfinite(nearest)) {
    const double eps = 1e-4 * nearest;
    const cd jw(0, eps);
    cd yl = 0;
    for (std::size_t i = c.count; i-- > 0;) {
      const StageModel &st = c.stage[i];
      const StageValue v = Evaluate(st.parts, c.op, jw, yl);
      yl = v.yin;
      delay -= std::arg(v.h * st.transfer.denominator.At(jw) / st.transfer.numerator.At(jw)) / eps;
    }
  }
  f.groupDelayUs = FiniteFigure(delay);
  return f;
}

StopbandFigures AnalyseStopband(std::span<const StageParts> stages, const OpAmp &opAmp,
                                double freqKHz) {
  StopbandFigures f;
  const auto searched = SearchWithOpAmp(stages, opAmp, freqKHz);
  if (!searched)
    return f;
  const Search &search = *searched;
  f.applicable = true;
  f.at10FDb = search.Level(10 * freqKHz);
  f.at100FDb = search.Level(100 * freqKHz);
  const auto at1000 = search.Level(1000 * freqKHz);
  const double from = std::max(freqKHz, CornerOf(search).value_or(freqKHz));
  const auto &s = search.samples();
  std::size_t deepest = s.size();
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i].f >= from && (deepest == s.size() || s[i].db < s[deepest].db))
      deepest = i;
  if (deepest == s.size() || deepest + 1 >= s.size() || !at1000)
    return f;
  const Sample low = search.Refine(s[deepest - (deepest > 0 ? 1 : 0)].f, s[deepest + 1].f, false);
  if (!(*at1000 > low.db + 1e-9))
    return f;
  f.climbsBack = true;
  f.deepestDb = FiniteFigure(low.db);
  f.deepestKHz = PositiveFigure(low.f);
  f.at1000FDb = at1000;
  return f;
}

// ---- Compensated resistors ----

namespace {

// The dominant pair's product and sum against the design's, as relative
// errors, for R1 = e^x[0], R2 = e^x[1].
struct Residual {
  bool ok = false;
  std::array<double, 2> r{};
  double norm() const { return std::max(std::abs(r[0]), std::abs(r[1])); }
};

class Compensation {
public:
  Compensation(const StageParts &design, double product, double sum)
      : design_(design), product_(product), sum_(sum) {}

  Residual At(const std::array<double, 2> &x, const Model &m) const {
    Residual res;
    const auto pair = StagePair(WithResistors(x), m);
    if (!pair)
      return res;
    res.r = {pair->product / product_ - 1, pair->sum / sum_ - 1};
    res.ok = std::isfinite(res.r[0]) && std::isfinite(res.r[1]);
    return res;
  }

  StageParts WithResistors(const std::array<double, 2> &x) const {
    StageParts p = design_;
    p.R1 = std::exp(x[0]);
    p.R2 = std::exp(x[1]);
    return p;
  }

  // Damped Newton steps from x for the op-amp m; the iterations it took go
  // to `budget`. True when the residual came below the tolerance.
  bool Solve(std::array<double, 2> &x, const Model &m, int &budget) const {
    Residual res = At(x, m);
    for (int i = 0; i < 40 && res.ok && budget > 0; ++i, --budget) {
      if (res.norm() < 1e-13)
        return true;
      // The Jacobian by central differences in ln R.
      constexpr double h = 1e-6;
      std::array<std::array<double, 2>, 2> j{};
      for (std::size_t k = 0; k < 2; ++k) {
        auto up = x, down = x;
        up[k] += h;
        down[k] -= h;
        const Residual a = At(up, m), b = At(down, m);
        if (!a.ok || !b.ok)
          return false;
        j[0][k] = (a.r[0] - b.r[0]) / (2 * h);
        j[1][k] = (a.r[1] - b.r[1]) / (2 * h);
      }
      const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
      if (!(std::isfinite(det) && det != 0))
        return false;
      const std::array<double, 2> step{(res.r[0] * j[1][1] - res.r[1] * j[0][1]) / det,
                                       (res.r[1] * j[0][0] - res.r[0] * j[1][0]) / det};
      // Halve the step until the residual falls; a step of more than a
      // factor e in either resistor is cut down first.
      double scale = std::min(1.0, 1 / std::max(std::abs(step[0]), std::abs(step[1])));
      bool moved = false;
      for (int k = 0; k < 30; ++k, scale /= 2) {
        const std::array<double, 2> next{x[0] - scale * step[0], x[1] - scale * step[1]};
        const Residual r = At(next, m);
        if (r.ok && r.norm() < res.norm()) {
          x = next;
          res = r;
          moved = true;
          break;
        }
      }
      if (!moved)
        return res.norm() < 1e-10;
    }
    return res.ok && res.norm() < 1e-10;
  }

private:
  StageParts design_;
  double product_;
  double sum_;
};

Model Scaled(const Model &m, double t) {
  return {m.alpha * t, m.gamma * t, m.ro * t};
}

} // namespace

std::optional<StageParts> CompensatedStage(const StageParts &design, const OpAmp &opAmp) {
  const auto m = ModelOf(opAmp);
  if (!m || !PartsUsable(design) || !DampingPositive(design))
    return std::nullopt;
  if (opAmp.ideal())
    return design;
  // The design's pair with the ideal op-amp: ω0² and −ω0/Q.
  const auto target = StagePair(design, Model{});
  if (!target || !(target->product > 0 && target->sum < 0))
    return std::nullopt;
  const Compensation comp(design, target->product, target->sum);

  std::array<double, 2> x{std::log(design.R1), std::log(design.R2)};
  int budget = 1500;
  bool solved = comp.Solve(x, *m, budget);
  if (!solved) {
    // Walk from the ideal op-amp to this one, from the design's resistors,
    // shortening the stride where a step fails.
    x = {std::log(design.R1), std::log(design.R2)};
    double t = 0, stride = 0.25;
    while (t < 1 && stride > 1e-4 && budget > 0) {
      const double next = std::min(1.0, t + stride);
      auto trial = x;
      if (comp.Solve(trial, Scaled(*m, next), budget)) {
        x = trial;
        t = next;
        stride = std::min(0.5, stride * 2);
      } else {
        stride /= 2;
      }
    }
    solved = t == 1;
  }
  if (!solved)
    return std::nullopt;
  const StageParts built = comp.WithResistors(x);
  if (!PartsUsable(built))
    return std::nullopt;
  const auto t = TransferOf(built, *m);
  if (!t || !RouthHurwitzStable(t->denominator))
    return std::nullopt;
  return built;
}

} // namespace vimo
