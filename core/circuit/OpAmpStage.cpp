#include "core/circuit/OpAmpStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vimo {

using cd = std::complex<double>;

bool PartsUsable(const StageParts &p) {
  for (double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!(std::isfinite(v) && v > 0))
      return false;
  return true;
}

namespace {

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
Coefficients<T> CoefficientsOf(const StageParts &p, const OpAmpModel &m, const T &rho) {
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

} // namespace

// The input draws (in − x)/R1; with the node equations above that is
//   in · s·[(C1 + C2 + s·R2·C1·C2)·M − C1·N] / (P·M − s·R1·C1·N).
LoadedStage LoadedStageAt(const StageParts &p, const OpAmpModel &m, cd s, cd yl) {
  const cd rho = m.ro * (1.0 / (p.Rf + p.Rg) + yl);
  const Coefficients<cd> c = CoefficientsOf<cd>(p, m, rho);
  const cd d = Horner(c.d, 3, s), n = Horner(c.n, 3, s);
  const double k = Gain(p);
  const cd mk = 1.0 + k * (m.alpha + s * m.gamma) * (1.0 + rho + s * (m.ro * p.C1));
  const cd yin = s * ((p.C1 + p.C2 + s * (p.R2 * p.C1 * p.C2)) * mk - p.C1 * n) / d;
  return {n / d, yin};
}

std::optional<StageTransfer> TransferWithOpAmp(const StageParts &parts, const OpAmpModel &m) {
  if (!PartsUsable(parts))
    return std::nullopt;
  const Coefficients<double> c = CoefficientsOf<double>(parts, m, m.ro / (parts.Rf + parts.Rg));
  for (std::size_t k = 0; k < 4; ++k)
    if (!std::isfinite(c.n[k]) || !std::isfinite(c.d[k]))
      return std::nullopt;
  if (!(c.d[0] > 0 && c.n[0] > 0))
    return std::nullopt;
  // The highest term underflowed is as far out of range as one that
  // overflowed: parts of 1E-160 kΩ would lose the s² term and leave the
  // stage a first-order denominator.
  if (!std::isnormal(c.d[m.gamma > 0 ? 3 : 2]))
    return std::nullopt;
  return StageTransfer{Polynomial::Of(c.n), Polynomial::Of(c.d)};
}

std::optional<StageChain> ChainWithOpAmp(const StageParts &parts, const OpAmpModel &o) {
  const auto t = TransferWithOpAmp(parts, o);
  if (!t)
    return std::nullopt;
  // A load admittance y on the output enters the node equations only
  // through rho = Ro·(1/(Rf + Rg) + y), and the denominator is affine in
  // rho with slope K·(alpha + s·gamma)·P: in = d(rho)/n·out splits into
  // the stage's own a and Ro·that slope times iout = y·out. The input
  // admittance s·[(C1 + C2 + s·R2·C1·C2)·M − C1·N] over the same
  // denominator, M affine in rho with slope K·(alpha + s·gamma), gives c
  // and d; the terms in s⁴ of c cancel exactly and are left out.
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
    p->degree = Polynomial::Of(p->c).degree;
  }
  return chain;
}

std::optional<std::complex<double>> StageResponseWithOpAmp(const StageParts &parts,
                                                           const OpAmpModel &model, double fKHz) {
  const auto t = TransferWithOpAmp(parts, model);
  if (!t || !(std::isfinite(fKHz) && fKHz >= 0))
    return std::nullopt;
  const cd s(0, AngularPerMicrosecond(fKHz));
  const cd h = t->numerator.At(s) / t->denominator.At(s);
  if (!(std::isfinite(h.real()) && std::isfinite(h.imag())))
    return std::nullopt;
  return h;
}

std::optional<PairTerms> DominantPairTerms(const Roots &r) {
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
  return PairTerms{product, sum};
}

std::optional<Roots> StagePolesWithOpAmp(const StageParts &parts, const OpAmpModel &model) {
  const auto t = TransferWithOpAmp(parts, model);
  if (!t)
    return std::nullopt;
  return PolynomialRoots(t->denominator);
}

bool StableWithOpAmp(const StageParts &parts, const OpAmpModel &model) {
  const auto t = TransferWithOpAmp(parts, model);
  return t && RouthHurwitzStable(t->denominator);
}

PolePair DominantPairOf(const Polynomial &denominator) {
  const auto poles = PolynomialRoots(denominator);
  const auto pair = poles ? DominantPairTerms(*poles) : std::nullopt;
  if (!pair || !(pair->product > 0))
    return {};
  const double w0 = std::sqrt(pair->product);
  PolePair out;
  out.f0KHz = PositiveFigure(w0 / (2 * std::numbers::pi) * 1e3);
  if (RouthHurwitzStable(denominator))
    out.q = PositiveFigure(w0 / -pair->sum);
  return out;
}

PolePair DominantPairWithOpAmp(const StageParts &parts, const OpAmpModel &model) {
  const auto t = TransferWithOpAmp(parts, model);
  return t ? DominantPairOf(t->denominator) : PolePair{};
}

} // namespace vimo
