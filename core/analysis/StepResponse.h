#pragma once

#include "core/circuit/CoefTable.h"
#include "core/circuit/StageCircuit.h"

#include <algorithm>
#include <array>
#include <complex>
#include <cstddef>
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

  double At(double tau) const {
    double y = 1;
    for (std::size_t j = 0; j < count; ++j) {
      const PoleGroup &g = groups[j];
      Complex p = 0;
      for (int l = g.m - 1; l >= 0; --l)
        p = p * tau + poly[j][static_cast<std::size_t>(l)];
      const double term = (std::exp(g.c * tau) * p).real();
      y += g.pair ? 2 * term : term;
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
