// Fuzzes one stage with the op-amp over any parts and any op-amp: its
// transfer function, its chain matrix, its poles, the Routh–Hurwitz verdict
// and the dominant pair (core/circuit/OpAmp.h), each against what holds
// apart from the code: nothing for parts or an op-amp the model does not
// take; the DC gain of the loop read from the circuit at DC; the ideal
// op-amp's stage exactly the textbook section; the response the same as
// the node equations give (tests/core/NodalStage.h) for tame parts; the
// poles roots of the denominator whose sum and product are its
// coefficients' (Vieta); the Routh–Hurwitz verdict the poles' signs where
// every pole is clear of the imaginary axis; the dominant pair the f0 and
// Q of the pair of poles it names.
//
// Input: R1, R2, C1, C2, Rf, Rg as doubles (kΩ, nF); the op-amp's byte of
// given values and its three doubles (GBW MHz, gain dB, Ro Ω); a byte for
// the frequency of the response, f0·10^((byte − 128)/32). Missing bytes
// read as zero.

#include "core/circuit/OpAmp.h"
#include "core/circuit/OpAmpModel.h"
#include "core/circuit/OpAmpStage.h"
#include "core/circuit/StageCircuit.h"
#include "core/numeric/Polynomial.h"
#include "fuzz/FuzzInput.h"
#include "tests/core/NodalStage.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

using namespace vimo;
using vimo::fuzz::Input;

namespace {

using cd = std::complex<double>;

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
  std::fprintf(stderr, "OP-AMP STAGE INVARIANT BROKEN: %s\n%s\n", what, detail.c_str());
  std::abort();
}

std::string Text(cd z) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g%+.17gi", z.real(), z.imag());
  return buf;
}

std::string PolynomialText(const Polynomial &p) {
  std::string text;
  for (int k = 0; k <= p.degree; ++k)
    text += (k ? " " : "") + Text(p.c[static_cast<std::size_t>(k)]);
  return text;
}

bool Near(double a, double b, double rel) {
  return std::abs(a - b) <= rel * std::max(std::abs(a), std::abs(b));
}

// The damping term is a difference of the parts' time constants: where
// they cancel to a part in 10^12, each route to Q (the transfer function's
// term, the parts' ratios) keeps some 16 digits less those twelve.
double QTolerance(const StageParts &p, double relative) {
  // K − 1 is rounded at K's size, not at Rf/Rg's: R1·C1·K bounds its error.
  const double terms = (p.R1 + p.R2) * p.C2 + p.R1 * p.C1 * Gain(p);
  return relative + 1e-15 * terms / std::abs(DampingTerm(p));
}

bool AllPositiveFinite(const StageParts &p) {
  for (const double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!FinitePositive(v))
      return false;
  return true;
}

bool FiniteCoefficients(const Polynomial &p) {
  for (int k = 0; k <= p.degree; ++k)
    if (!std::isfinite(p.c[static_cast<std::size_t>(k)]))
      return false;
  return p.degree >= 0 && p.degree <= 3;
}

bool SamePolynomial(const Polynomial &a, const Polynomial &b) {
  return a.degree == b.degree && a.c == b.c;
}

// The loop at DC: no current in the capacitors, so the output node sees
// only the feedback pair through Ro, and the op-amp's A0 acts on
// vin − out/K: out/vin = K / (1 + K/A0·(1 + Ro/(Rf + Rg))).
double DcGainOfLoop(const StageParts &p, const OpAmp &op) {
  const double k = 1 + p.Rf / p.Rg;
  const double a0 = op.openLoopDb ? std::pow(10.0, *op.openLoopDb / 20) : INFINITY;
  const double ro = op.outputOhm.value_or(0) / 1000;
  return k / (1 + k / a0 * (1 + ro / (p.Rf + p.Rg)));
}

void CheckTransfer(const StageParts &p, const OpAmp &op, const StageTransfer &t) {
  const Polynomial &n = t.numerator, &d = t.denominator;
  if (!FiniteCoefficients(n) || !FiniteCoefficients(d))
    Fail("a transfer function with a coefficient out of range");
  if (d.degree != (op.gbwMHz ? 3 : 2))
    Fail("the denominator's degree is not the op-amp's", std::to_string(d.degree));
  if (d.c[static_cast<std::size_t>(d.degree)] == 0 || n.c[0] == 0)
    Fail("a transfer function of a lower degree than it says");
  const double dc = n.c[0] / d.c[0], loop = DcGainOfLoop(p, op);
  if (fuzz::Moderate(p) && fuzz::Moderate(op) && std::isnormal(loop) && !Near(dc, loop, 1e-9))
    Fail("the DC gain is not the loop's", std::to_string(dc) + " " + std::to_string(loop));
  if (op.ideal()) {
    // Exactly the section of the stage's own real parts, over its gain K.
    const double k = Gain(p);
    const double scale = (p.R1 + p.R2) * p.C2 + p.R1 * p.C1 * k;
    if (n.degree != 0 || !Near(n.c[0], k, 1e-15) || !Near(d.c[0], 1, 1e-15) ||
        !(std::abs(d.c[1] - DampingTerm(p)) <= 1e-12 * scale) ||
        !Near(d.c[2], (p.R1 * p.C1) * (p.R2 * p.C2), 1e-12))
      Fail("the ideal op-amp's stage is not its section");
  }
}

// The response at f against the polynomials and, where the parts and the
// op-amp are tame, against the node equations.
void CheckResponse(const StageParts &p, const OpAmp &op, const OpAmpModel &m,
                   const StageTransfer &t, double fKHz) {
  const auto r = StageResponseWithOpAmp(p, m, fKHz);
  const cd s(0, AngularPerMicrosecond(fKHz));
  const cd h = t.numerator.At(s) / t.denominator.At(s);
  if (!std::isfinite(h.real()) || !std::isfinite(h.imag()) || !std::isfinite(fKHz))
    return;
  if (!r)
    Fail("no response where the polynomials give one", std::to_string(fKHz));
  if (!(std::abs(*r - h) <= 1e-9 * std::abs(h)))
    Fail("the response differs from the transfer function", std::to_string(fKHz));
  if (!fuzz::Tame(p) || !fuzz::Tame(op))
    return;
  const cd nodal =
      nodal::Cascade(std::array{p}, nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm), s);
  if (std::isfinite(std::abs(nodal)) &&
      !(std::abs(nodal - h) <= 1e-6 * std::max(std::abs(h), std::abs(nodal))))
    Fail("the response differs from the node equations",
         std::to_string(std::abs(h)) + " against " + std::to_string(std::abs(nodal)));
}

void CheckChain(const StageParts &p, const OpAmp &op, const OpAmpModel &m, const StageTransfer &t) {
  // Its own terms may leave the double range where the transfer
  // function's do not; then there is none.
  const auto chain = ChainWithOpAmp(p, m);
  if (!chain)
    return;
  // Its own feedback pair is part of the stage; only Ro lets a load in.
  if (!SamePolynomial(chain->a, t.denominator) || !SamePolynomial(chain->n, t.numerator))
    Fail("the chain matrix's a and n are not the transfer function's");
  if (op.outputOhm.value_or(0) == 0)
    for (const Polynomial *q : {&chain->b, &chain->d})
      for (const double c : q->c)
        if (c != 0)
          Fail("a load changes a stage without Ro");
}

// The poles against the denominator: as many as its degree, roots of it,
// adding up to −c[n−1]/c[n] and multiplying to (−1)^n·c[0]/c[n] (to 1E-7:
// the two of a nearly double root each keep only half the digits).
void CheckPoles(const Polynomial &d, const Roots &poles) {
  if (poles.count != d.degree)
    Fail("not as many poles as the denominator's degree", std::to_string(poles.count));
  double magnitude = 0;
  cd sum = 0, product = 1;
  for (const cd z : poles.all()) {
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag()))
      Fail("a pole out of range");
    if (z.imag() != 0 &&
        std::find(poles.all().begin(), poles.all().end(), std::conj(z)) == poles.all().end())
      Fail("a complex pole without its exact conjugate");
    double terms = 0, power = 1;
    for (int k = 0; k <= d.degree; ++k, power *= std::abs(z))
      terms += std::abs(d.c[static_cast<std::size_t>(k)]) * power;
    if (std::isfinite(terms) && !(std::abs(d.At(z)) <= 1e-9 * terms))
      Fail("a pole is not a root of the denominator", PolynomialText(d) + " at " + Text(z));
    magnitude += std::abs(z);
    sum += z;
    product *= z;
  }
  const double top = d.c[static_cast<std::size_t>(d.degree)];
  const double vietaSum = -d.c[static_cast<std::size_t>(d.degree - 1)] / top;
  const double vietaProduct = (d.degree % 2 ? -1 : 1) * d.c[0] / top;
  if (std::isfinite(magnitude) && std::isfinite(vietaSum) &&
      !(std::abs(sum.real() - vietaSum) <= 1e-7 * magnitude))
    Fail("the poles do not add up to the denominator's coefficient",
         PolynomialText(d) + " sum " + Text(sum) + " against " + Text(vietaSum));
  if (std::isfinite(vietaProduct) && std::isnormal(vietaProduct) &&
      std::isnormal(std::abs(product)) && !Near(product.real(), vietaProduct, 1e-7))
    Fail("the poles' product is not the denominator's",
         PolynomialText(d) + " product " + Text(product) + " against " + Text(vietaProduct));
}

// Routh–Hurwitz against the poles' signs, where each pole is clear of the
// imaginary axis by more than its rounding.
void CheckVerdict(const StageParts &p, const OpAmpModel &m, const Polynomial &d,
                  const Roots &poles) {
  const bool routh = RouthHurwitzStable(d);
  if (StableWithOpAmp(p, m) != routh)
    Fail("StableWithOpAmp is not Routh–Hurwitz on the denominator");
  bool clear = true, left = true;
  for (const cd z : poles.all()) {
    clear = clear && std::abs(z.real()) > 1e-6 * std::abs(z);
    left = left && z.real() < 0;
  }
  if (clear && routh != left)
    Fail("Routh–Hurwitz and the poles disagree", routh ? "stable" : "unstable");
}

// The dominant pair: the complex pair, or the two real poles nearest the
// origin; f0 and Q from their product and sum.
void CheckPair(const StageParts &p, const OpAmp &op, const OpAmpModel &m, const Polynomial &d,
               const Roots *poles) {
  const PolePair pair = DominantPairWithOpAmp(p, m);
  const PolePair of = DominantPairOf(d);
  if (pair.f0KHz != of.f0KHz || pair.q != of.q)
    Fail("the dominant pair differs from the denominator's");
  if (pair.q && (!(*pair.q > 0) || !std::isfinite(*pair.q) || !StableWithOpAmp(p, m)))
    Fail("a Q for a stage that is not stable, or one that is no Q");
  if (pair.f0KHz && !(FinitePositive(*pair.f0KHz)))
    Fail("an f0 that is not positive");
  // The transfer function is formed from the time constants, the parts'
  // f0 and Q from their ratios: only where each of these is a normal
  // double do both keep all their digits.
  const bool normal = std::isnormal(p.R1 * p.C1) && std::isnormal(p.R2 * p.C2) &&
                      std::isnormal(p.R1 * p.C2) && std::isnormal((p.R1 * p.C1) * (p.R2 * p.C2)) &&
                      std::isnormal(p.R2 / p.R1) && std::isnormal(p.C2 / p.C1) &&
                      std::isnormal(p.Rf / p.Rg) && std::isnormal((p.R2 / p.R1) * (p.C2 / p.C1));
  if (op.ideal() && normal) {
    const Figure f0 = NaturalFrequency(p), q = QualityFactor(p);
    // Without poles (roots out of the double range) there is no pair either.
    if ((poles && pair.f0KHz.has_value() != f0.has_value()) ||
        (pair.f0KHz && f0 && !Near(*pair.f0KHz, *f0, 1e-9)) ||
        (pair.q && q && !Near(*pair.q, *q, QTolerance(p, 1e-9))))
      Fail("the ideal op-amp's pair is not the stage's f0 and Q",
           Text(pair.f0KHz.value_or(-1)) + " " + Text(f0.value_or(-1)) + " Q " +
               Text(pair.q.value_or(-1)) + " " + Text(q.value_or(-1)) + " for " +
               PolynomialText(d));
  }
  if (!poles || !pair.f0KHz)
    return;
  std::array<cd, 3> z{};
  std::copy(poles->all().begin(), poles->all().end(), z.begin());
  const auto complex =
      std::find_if(z.begin(), z.begin() + poles->count, [](cd v) { return v.imag() != 0; });
  cd a, b;
  if (complex != z.begin() + poles->count) {
    a = *complex;
    b = std::conj(a);
  } else {
    std::sort(z.begin(), z.begin() + poles->count,
              [](cd x, cd y) { return std::abs(x) < std::abs(y); });
    a = z[0];
    b = z[1];
  }
  const double w0 = std::sqrt(std::abs(a * b));
  const double f0 = w0 / (2 * std::numbers::pi) * 1e3;
  if (std::isnormal(f0) && !Near(*pair.f0KHz, f0, 1e-7))
    Fail("the pair's f0 is not its poles'", std::to_string(*pair.f0KHz) + " " + std::to_string(f0));
  const double q = w0 / -(a.real() + b.real());
  if (pair.q && std::isnormal(q) && !Near(*pair.q, q, 1e-6))
    Fail("the pair's Q is not its poles'", std::to_string(*pair.q) + " " + std::to_string(q));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const StageParts p = fuzz::ReadParts(in);
  const OpAmp op = fuzz::ReadOpAmp(in);
  const int probe = in.Byte() - 128;

  // The model is the op-amp's usability: without one nothing is asked.
  const auto model = OpAmpModel::Of(op);
  if (model.has_value() != OpAmpUsable(op))
    Fail("the model and OpAmpUsable differ on the op-amp");
  if (!model)
    return 0;
  const OpAmpModel &m = *model;
  const bool takes = AllPositiveFinite(p);
  const auto t = TransferWithOpAmp(p, m);
  const auto poles = StagePolesWithOpAmp(p, m);
  if (!takes || !t) {
    if (takes != t.has_value() && takes) {
      // The model takes them, yet a coefficient left the double range:
      // nothing built on it may answer either.
    } else if (t) {
      Fail("a transfer function for parts or an op-amp the model does not take");
    }
    if (poles || StableWithOpAmp(p, m) || ChainWithOpAmp(p, m))
      Fail("poles, a chain or a verdict without a transfer function");
    const PolePair pair = DominantPairWithOpAmp(p, m);
    if (pair.f0KHz || pair.q)
      Fail("a dominant pair without a transfer function");
    return 0;
  }
  CheckTransfer(p, op, *t);
  CheckChain(p, op, m, *t);
  if (const Figure f0 = NaturalFrequency(p))
    CheckResponse(p, op, m, *t, *f0 * std::pow(10.0, probe / 32.0));
  // Within a few decades of the double range's top the residual itself
  // loses its digits: the poles are held to it for moderate values.
  if (poles) {
    if (fuzz::Moderate(p) && fuzz::Moderate(op))
      CheckPoles(t->denominator, *poles);
    CheckVerdict(p, m, t->denominator, *poles);
  }
  CheckPair(p, op, m, t->denominator, poles ? &*poles : nullptr);
  return 0;
}
