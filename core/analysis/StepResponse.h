#pragma once

#include "core/circuit/CoefTable.h"
#include "core/circuit/StageCircuit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace vimo {

struct CascadeTransfer;

// The step response of a cascade from the poles and residues of its
// transfer function, and the figures read from it: the overshoot and the
// settling time. Time is in units of 1/ωr, the reference the sections (or
// the transfer function) are written against; only the caller's axes carry
// the units.

// The step has settled once it stays within this share of its final value.
inline constexpr double kSettlingBand = 0.01;

// Two poles a stage, three with a real op-amp's.
inline constexpr std::size_t kMaxStepPoles = 3 * kStageCount;

// A pole of the cascade, or of a complex pair when `pair` (it stands for c
// and its conjugate, Im c > 0), with its multiplicity.
struct PoleGroup {
  std::complex<double> c;
  int m = 1;
  bool pair = false;
};

// The step response over the DC gain,
//   y(τ) = 1 + Σ w·Re[e^{c·τ}·(p0 + p1·τ + … )],
// one term per pole group: w = 2 for a complex pair (the conjugate's term is
// the conjugate), 1 for a real pole. From the partial fractions of
// Y(s) = C·Π (1 − s/z) / (s·Π (s − c)^m), C = Π (−c)^m, so that y(∞) = 1;
// the zeros z are a real op-amp's, through C1 into its output resistance.
struct StepTerms {
  using Complex = std::complex<double>;
  std::array<PoleGroup, kMaxStepPoles> groups{};
  // poly[j][l]: coefficient of τ^l
  std::array<std::array<Complex, kMaxStepPoles>, kMaxStepPoles> poly{};
  std::size_t count = 0;

  // ln of w·Σ_l |p_l| for each term, an upper bound of its size at τ ≤ 1
  // but for the exponential; +∞, which leaves nothing out, until
  // StepTermsOf has worked it out.
  std::array<double, kMaxStepPoles> logSize = FilledWith(std::numeric_limits<double>::infinity());

  // y(τ) with every term evaluated and added in order: what At gives.
  double AtWithEveryTerm(double tau) const {
    double y = 1;
    for (std::size_t j = 0; j < count; ++j)
      y += Term(j, tau);
    return y;
  }

  // The same sum, bit for bit, but a term that cannot reach the last bit of
  // the sum it is added to is left out before it is evaluated: a real
  // op-amp's poles lie hundreds or thousands of times beyond the filter's,
  // and once their terms have died away their exponentials only underflow,
  // which is the slow road through the library's exp.
  //
  // A term's computed size is at most w·|p(τ)|·e^{σ·τ} (a few roundings
  // aside), and |p(τ)| ≤ Σ|p_l|·max(1, τ)^(m − 1). Added to a partial sum y
  // with 2^e ≤ |y| < 2^(e + 1), a value below 2^(e − 54), less than half the
  // spacing of the doubles on either side of y, leaves y as it is. The term
  // is left out where the bound is below 2^(e − 58): the four bits between
  // cover the roundings of the bound and of the term. Only where y is
  // normal and not tiny (e > −960), so that the term's own underflow is far
  // below that spacing too, and only for a falling exponential (σ·τ < 0),
  // whose value is finite, so that no NaN is left out.
  double At(double tau) const {
    constexpr double kLn2 = 0.69314718055994530942;
    double logTau = -1; // not yet worked out
    double y = 1;
    for (std::size_t j = 0; j < count; ++j) {
      const PoleGroup &g = groups[j];
      const double decay = g.c.real() * tau;
      const int e = Exponent(y);
      if (decay < 0 && e > -960 && e < 1024) {
        double bound = decay + logSize[j];
        if (g.m > 1 && tau > 1) {
          if (logTau < 0)
            logTau = std::log(tau);
          bound += (g.m - 1) * logTau;
        }
        if (bound < (e - 58) * kLn2)
          continue;
      }
      y += Term(j, tau);
    }
    return y;
  }

  // An upper bound of |y(τ) − 1|: every term at its full modulus.
  double Envelope(double tau) const {
    double bound = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const PoleGroup &g = groups[j];
      double p = 0;
      for (int l = g.m - 1; l >= 0; --l)
        p = p * tau + std::abs(poly[j][static_cast<std::size_t>(l)]);
      bound += (g.pair ? 2 : 1) * std::exp(g.c.real() * tau) * p;
    }
    return bound;
  }

private:
  // Term j at τ, as it is added to the sum.
  double Term(std::size_t j, double tau) const {
    const PoleGroup &g = groups[j];
    Complex p = 0;
    for (int l = g.m - 1; l >= 0; --l)
      p = p * tau + poly[j][static_cast<std::size_t>(l)];
    const double term = (std::exp(g.c * tau) * p).real();
    return g.pair ? 2 * term : term;
  }
  // e with 2^e ≤ |y| < 2^(e + 1) for a normal y, from its bits; −1023 for
  // zero and the subnormals, 1024 for infinity and NaN.
  static int Exponent(double y) {
    return static_cast<int>((std::bit_cast<std::uint64_t>(y) >> 52) & 0x7FF) - 1023;
  }
  static std::array<double, kMaxStepPoles> FilledWith(double v) {
    std::array<double, kMaxStepPoles> a;
    a.fill(v);
    return a;
  }

public:
  // Beyond this every term of the envelope, τ^l·e^{σ·τ}, falls.
  double EnvelopeFallsFrom() const {
    double from = 0;
    for (std::size_t j = 0; j < count; ++j)
      from = std::max(from, (groups[j].m - 1) / -groups[j].c.real());
    return from;
  }
};

// The step of a cascade with the ideal op-amp: each section 1 + a·s + b·s²
// (s in units of ωr, its gain aside) gives its pair of poles or two real
// ones, the near-coincident ones merged (StepResponse.cpp says how near).
StepTerms StepTermsOf(std::span<const NormalisedSection> sections);

// From a cascade with a real op-amp: its poles (each pair by its root above
// the axis) and zeros, in units of ωr.
StepTerms StepTermsOf(const CascadeTransfer &transfer);

struct StepFigures {
  double overshoot = 0; // of 1
  double settling = 0;  // τ
};

// The overshoot and the kSettlingBand settling time, from a scan at 32
// samples to the shortest ringing period (or time constant) up to where the
// envelope says the step is within 10^-7 of 1, with every peak the scan
// sees refined. Empty where the terms give no finite scan.
//
// With `pacedBySize`, a term too small to matter sets no pace for the scan
// (the refined peaks and crossings still take it): one that never moves
// the step by 10^-9 of its height, or a real pole's, which only falls, of
// less than a thousandth of the settling band, which cannot make a peak
// nor a crossing of its own. A real op-amp's own poles are such: hundreds
// of times faster than the filter's, gone before the step has risen.
std::optional<StepFigures> StepFiguresOf(const StepTerms &terms, bool pacedBySize = false);

} // namespace vimo
