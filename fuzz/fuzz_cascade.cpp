// Fuzzes the loaded cascade with the op-amp (core/analysis/CascadeTransfer.h
// and the cascade's figures in core/circuit/OpAmp.h) over any stages and any
// op-amp, each against what holds apart from the code: nothing for no
// stages, too many, an op-amp the model does not take or a reference that
// is no frequency; the polynomials the same whether the roots are asked for
// or not; the response the node equations of the whole cascade give
// (tests/core/NodalStage.h) for tame parts; the DC gain the product of each
// stage's loop at DC, where no stage loads the one before; poles that are
// roots of the denominator, and with no Ro the stages' own poles; the
// verdict the Routh array's of the whole denominator where every pole is
// clear of the imaginary axis; CascadeCornerRatio the level's highest
// half-power crossing, found by sampling the level, refining every peak
// of the samples and bisecting, and CascadeCornerWithin the side of the
// window on which it lies; the corner of the figures where the level is
// 3.01 dB below DC, with no higher crossing in the search.
//
// Input: a byte for the number of stages (0 to 4, one past the most the
// cascade takes); four stages of six doubles each (R1, R2, C1, C2, Rf, Rg
// in kΩ and nF), the ones past the count unused; the op-amp's byte of
// given values and its three doubles (GBW MHz, gain dB, Ro Ω); the
// reference frequency as a double (kHz); two bytes for the corner's
// window, ratios 10^((byte − 128)/32) to the reference. Missing bytes read
// as zero.

#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/FilterWithOpAmp.h"
#include "core/circuit/OpAmp.h"
#include "core/circuit/OpAmpModel.h"
#include "core/circuit/OpAmpStage.h"
#include "core/circuit/StageCircuit.h"
#include "fuzz/FuzzInput.h"
#include "tests/core/NodalStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <span>
#include <string>
#include <vector>

using namespace vimo;
using vimo::fuzz::Input;

namespace {

using cd = std::complex<double>;

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
  std::fprintf(stderr, "CASCADE INVARIANT BROKEN: %s\n%s\n", what, detail.c_str());
  std::abort();
}

std::string Text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

bool Near(double a, double b, double rel) {
  return std::abs(a - b) <= rel * std::max(std::abs(a), std::abs(b));
}

bool PartsTaken(const StageParts &p) {
  for (const double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!FinitePositive(v))
      return false;
  return true;
}

// Each stage's loop at DC: out/in = K / (1 + K/A0·(1 + Ro/(Rf + Rg))). No
// current flows into a stage at DC (C2 is open, the inputs are ideal), so
// the cascade's DC gain is the product.
double DcGainOfLoops(std::span<const StageParts> stages, const OpAmp &op) {
  const double a0 = op.openLoopDb ? std::pow(10.0, *op.openLoopDb / 20) : INFINITY;
  const double ro = op.outputOhm.value_or(0) / 1000;
  double g = 1;
  for (const StageParts &p : stages) {
    const double k = 1 + p.Rf / p.Rg;
    g *= k / (1 + k / a0 * (1 + ro / (p.Rf + p.Rg)));
  }
  return g;
}

// The Routh array of a polynomial with real coefficients: stable exactly
// when the first column keeps one sign. Empty where an entry is zero or
// not finite (the test cannot say).
std::optional<bool> RouthStable(const CascadePolynomial &p) {
  const int n = p.degree;
  std::vector<double> upper, lower;
  for (int k = n; k >= 0; k -= 2)
    upper.push_back(p.c[static_cast<std::size_t>(k)]);
  for (int k = n - 1; k >= 0; k -= 2)
    lower.push_back(p.c[static_cast<std::size_t>(k)]);
  const double sign = upper[0] > 0 ? 1 : -1;
  bool stable = true;
  for (int row = 0; row < n; ++row) {
    if (lower.empty() || !(std::isfinite(lower[0])) || lower[0] == 0)
      return std::nullopt;
    stable = stable && lower[0] * sign > 0;
    std::vector<double> next;
    for (std::size_t k = 0; k + 1 < upper.size(); ++k) {
      const double below = k + 1 < lower.size() ? lower[k + 1] : 0;
      next.push_back(upper[k + 1] - upper[0] * below / lower[0]);
    }
    upper = std::move(lower);
    lower = std::move(next);
  }
  return stable;
}

void CheckPoles(const CascadeTransfer &t) {
  const CascadePolynomial &d = t.denominator;
  if (t.poles.count != static_cast<std::size_t>(d.degree))
    Fail("not as many poles as the denominator's degree");
  for (const cd z : t.poles.all()) {
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag()))
      Fail("a pole out of range");
    if (z.imag() != 0 &&
        std::find(t.poles.all().begin(), t.poles.all().end(), std::conj(z)) == t.poles.all().end())
      Fail("a complex pole without its exact conjugate");
    double terms = 0, power = 1;
    for (int k = 0; k <= d.degree; ++k, power *= std::abs(z))
      terms += std::abs(d.c[static_cast<std::size_t>(k)]) * power;
    if (std::isfinite(terms) && !(std::abs(d.At(z)) <= 1e-8 * terms))
      Fail("a pole is not a root of the denominator", Text(z.real()) + " " + Text(z.imag()));
  }
}

// With no Ro no stage loads the one before: the cascade's poles are the
// stages' own, in units of ωr.
void CheckUnloadedPoles(std::span<const StageParts> stages, const OpAmpModel &m,
                        const CascadeTransfer &t) {
  const double wr = AngularPerMicrosecond(t.refKHz);
  for (const StageParts &p : stages) {
    const auto own = StagePolesWithOpAmp(p, m);
    if (!own)
      return;
    for (const cd z : own->all()) {
      const cd x = z / wr;
      double nearest = INFINITY;
      for (const cd y : t.poles.all())
        nearest = std::min(nearest, std::abs(y - x));
      if (std::isnormal(std::abs(x)) && !(nearest <= 1e-6 * std::abs(x)))
        Fail("an unloaded cascade without a stage's own pole",
             Text(x.real()) + " " + Text(x.imag()));
    }
  }
}

// The level against half the power at x = f/F: below zero above the half
// power, above zero below it.
double LevelSide(const CascadeTransfer &t, double x) {
  const cd s(0, x);
  const double d0 = t.denominator.c[0], n0 = t.numerator.c[0];
  return std::norm(t.denominator.At(s) / d0) - 2 * std::norm(t.numerator.At(s) / n0);
}

// The least of LevelSide over [a, b] (ratios), taken to have a single
// minimum there, by golden section on ln x: its ratio and value.
std::pair<double, double> LeastSide(const CascadeTransfer &t, double a, double b) {
  constexpr double g = 0.6180339887498949;
  double lo = std::log(a), hi = std::log(b);
  for (int k = 0; k < 120 && hi - lo > 1e-15 * std::max(1.0, std::abs(hi)); ++k) {
    const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
    if (LevelSide(t, std::exp(m1)) < LevelSide(t, std::exp(m2)))
      hi = m2;
    else
      lo = m1;
  }
  const double x = std::exp(lo + (hi - lo) / 2);
  return {x, LevelSide(t, x)};
}

// The highest half-power crossing within the search the corner is looked
// for in, three decades either side of the reference, sampled at 400
// points a decade, each local minimum of the samples (a peak of the gain)
// refined, so that a peak that rises above half the power between two
// samples is seen, and the crossing above the highest point above half
// bisected; empty where the level is still above half at the top, nowhere
// above it, or a sample is no number. `touch` says whether the highest
// peak refined stays within 1E-9 of the half power, on either side: there
// the crossing is a matter of rounding.
struct Crossing {
  double ratio;
  bool touch;
};

std::optional<Crossing> HighestCrossing(const CascadeTransfer &t) {
  constexpr int kPoints = 6 * 400;
  auto ratio = [](int i) { return std::pow(10.0, -3.0 + 6.0 * i / kPoints); };
  std::array<double, kPoints + 1> side{};
  for (int i = 0; i <= kPoints; ++i) {
    side[static_cast<std::size_t>(i)] = LevelSide(t, ratio(i));
    if (!std::isfinite(side[static_cast<std::size_t>(i)]))
      return std::nullopt;
  }
  if (!(side[kPoints] > 0))
    return std::nullopt;
  // From the top down: the first sample above half, or the first local
  // minimum of the samples whose refined minimum is.
  bool touch = false;
  for (int i = kPoints - 1; i >= 0; --i) {
    const auto k = static_cast<std::size_t>(i);
    double lo = ratio(i), hi = ratio(i + 1);
    if (!(side[k] <= 0)) {
      if (i == 0 || side[k] > side[k - 1] || side[k] > side[k + 1])
        continue;
      const auto [x, least] = LeastSide(t, ratio(i - 1), ratio(i + 1));
      touch = touch || std::abs(least) <= 1e-9;
      if (!(least <= 0))
        continue;
      lo = x;
      hi = x < ratio(i) ? ratio(i) : ratio(i + 1);
    }
    for (int n = 0; n < 200 && hi - lo > 1e-15 * hi; ++n) {
      const double mid = std::sqrt(lo * hi);
      (LevelSide(t, mid) <= 0 ? lo : hi) = mid;
    }
    return Crossing{std::sqrt(lo * hi), touch};
  }
  return std::nullopt;
}

// Whether every stage's resonance is broad enough for the sampling above
// to see each crossing: a Q of at most 20 with the op-amp, each stage
// stable by itself.
bool Broad(std::span<const StageParts> stages, const OpAmpModel &m) {
  for (const StageParts &p : stages) {
    const PolePair pair = DominantPairWithOpAmp(p, m);
    if (!pair.q || *pair.q > 20)
      return false;
  }
  return true;
}

void CheckCorner(const CascadeTransfer &t, double low, double high) {
  const auto crossing = HighestCrossing(t);
  if (!crossing || crossing->touch)
    return;
  const double corner = crossing->ratio;
  if (const Figure ratio = CascadeCornerRatio(t); !ratio || !Near(*ratio, corner, 1e-6))
    Fail("the corner is not the highest half-power crossing",
         Text(ratio.value_or(NAN)) + " against " + Text(corner));
  const bool within = CascadeCornerWithin(t, low, high);
  if (corner > low * (1 + 1e-6) && corner < high * (1 - 1e-6) && !within)
    Fail("the corner lies in the window, CascadeCornerWithin says not",
         Text(corner) + " in " + Text(low) + " … " + Text(high));
  if ((corner < low * (1 - 1e-6) || corner > high * (1 + 1e-6)) && within)
    Fail("the corner lies outside the window, CascadeCornerWithin says within",
         Text(corner) + " outside " + Text(low) + " … " + Text(high));
}

// The figures' corner: 3.01 dB below the DC gain, and the highest such
// frequency within the search (F·10^-3 … F·10^3).
void CheckFigures(std::span<const StageParts> stages, const OpAmp &op, double freqKHz,
                  bool cascadeStable, bool tame, bool moderate) {
  const FilterFigures f = AnalyseFilterWithOpAmp(stages, op, freqKHz);
  if (f.applicable && !cascadeStable)
    Fail("the figures apply where the cascade oscillates");
  // Parts and frequencies far out of range may keep the response itself
  // out of range; tame ones must not.
  if (!f.applicable && cascadeStable && tame && freqKHz >= 1e-6 && freqKHz <= 1e9)
    Fail("the figures do not apply where the cascade is stable");
  if (!f.applicable || !f.dcGain || !f.dcGainDb)
    return;
  const double loops = DcGainOfLoops(stages, op);
  if (moderate && std::isnormal(loops) &&
      !Near(*f.dcGain, loops, 1e-9 * static_cast<double>(stages.size())))
    Fail("the DC gain is not the stages' loops'", Text(*f.dcGain) + " " + Text(loops));
  if (!f.cornerKHz || !tame)
    return;
  // The level at the corner by two routes, each with a blind spot of its
  // own: the node equations of the whole cascade keep fewer digits where a
  // stage at the edge of oscillation has parts decades apart, the response
  // from the cascade's roots where equal stages put poles nearly on top of
  // one another. Half the power is to lie within 1E-6 dB of either, or, on
  // the flank of a resonance so sharp that the rounding of the cascade's
  // level moves it by more than that (a stage at the edge of oscillation,
  // its Q some 1E6 and more), between the node equations' levels 1E-6
  // either side of the corner: the corner good to six digits.
  const auto circuit = nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
  const double dcPower = std::norm(nodal::CascadeAtKHz(stages, circuit, 0));
  auto levelDb = [&](double fKHz) {
    return 10 * std::log10(std::norm(nodal::CascadeAtKHz(stages, circuit, fKHz)) / dcPower);
  };
  if (!std::isnormal(dcPower))
    return;
  const double halfPower = 10 * std::log10(2.0);
  const double at = levelDb(*f.cornerKHz);
  const Figure fromRoots = MagnitudeDbWithOpAmp(stages, op, *f.cornerKHz);
  const double before = levelDb(*f.cornerKHz * (1 - 1e-6)),
               after = levelDb(*f.cornerKHz * (1 + 1e-6));
  const bool near = std::abs(at + halfPower) <= 1e-6 ||
                    (fromRoots && std::abs(*fromRoots - *f.dcGainDb + halfPower) <= 1e-6);
  const bool between =
      std::min(before, after) - 1e-6 <= -halfPower && -halfPower <= std::max(before, after) + 1e-6;
  if (std::isfinite(at) && !near && !between)
    Fail("the level at the corner is not 3.01 dB below DC", Text(at));
  if (const auto model = OpAmpModel::Of(op); !model || !Broad(stages, *model))
    return;
  for (int i = 1; i <= 60; ++i) {
    const double fKHz = *f.cornerKHz * std::pow(freqKHz * 1e3 / *f.cornerKHz, i / 60.0);
    if (levelDb(fKHz) > -halfPower + 1e-6)
      Fail("the level crosses half the power above the corner", Text(fKHz));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const std::size_t count = in.Byte() % 5;
  std::array<StageParts, 4> all{};
  for (StageParts &p : all)
    p = fuzz::ReadParts(in);
  const OpAmp op = fuzz::ReadOpAmp(in);
  const double refKHz = in.Double();
  const double low = std::pow(10.0, (in.Byte() - 128) / 32.0);
  const double high = low * std::pow(10.0, in.Byte() / 32.0);
  const std::span<const StageParts> stages(all.data(), count);

  const auto model = OpAmpModel::Of(op);
  bool partsTaken = true;
  for (const StageParts &p : stages)
    partsTaken = partsTaken && PartsTaken(p);
  const bool takes = count > 0 && count <= kMaxCascadeStages && partsTaken && OpAmpUsable(op) &&
                     FinitePositive(refKHz);
  const auto polys = model ? CascadePolynomialsWithOpAmp(stages, *model, refKHz)
                           : std::optional<CascadeTransfer>();
  const auto t = CascadeTransferWithOpAmp(stages, op, refKHz);
  if (!takes && (polys || t))
    Fail("a cascade for stages, an op-amp or a reference the model does not take");
  // Tame parts and op-amp, and a reference within nine decades of them.
  bool tame = fuzz::Tame(op) && refKHz >= 1e-6 && refKHz <= 1e9;
  for (const StageParts &p : stages)
    tame = tame && fuzz::Tame(p);
  bool moderate = fuzz::Moderate(op);
  for (const StageParts &p : stages)
    moderate = moderate && fuzz::Moderate(p);
  // The figures apply where the cascade has a transfer function (its poles
  // found) and is stable as a whole, each stage loaded by the next,
  // whatever its stages do alone; that verdict is held to the Routh array
  // below.
  if (count > 0 && count <= kMaxCascadeStages)
    CheckFigures(stages, op, refKHz, takes && t && t->Stable(), tame, moderate);
  if (!t)
    return 0;
  if (!model)
    Fail("a cascade for an op-amp without a model");
  if (!polys || polys->numerator.c != t->numerator.c || polys->denominator.c != t->denominator.c ||
      polys->numerator.degree != t->numerator.degree ||
      polys->denominator.degree != t->denominator.degree)
    Fail("the polynomials differ with the roots and without");
  const double dc = t->numerator.c[0] / t->denominator.c[0];
  if (!Near(t->dcGain, dc, 1e-12))
    Fail("dcGain is not H(0)");
  const double loops = DcGainOfLoops(stages, op);
  if (moderate && std::isnormal(loops) && std::isnormal(dc) &&
      !Near(dc, loops, 1e-9 * static_cast<double>(count)))
    Fail("the DC gain is not the stages' loops'", Text(dc) + " " + Text(loops));

  // Over many decades of coefficients the poles are settled to less than
  // the test below asks: it is asked of tame parts.
  if (tame)
    CheckPoles(*t);
  if (op.outputOhm.value_or(0) == 0 && tame)
    CheckUnloadedPoles(stages, *model, *t);

  bool clear = true;
  for (const cd z : t->poles.all())
    clear = clear && std::abs(z.real()) > 1e-6 * std::abs(z);
  // The Routh array loses its digits where the coefficients spread over
  // hundreds of decades: it is asked only of tame parts.
  if (const auto routh = RouthStable(t->denominator);
      routh && clear && tame && *routh != t->Stable())
    Fail("the Routh array and the poles disagree", *routh ? "Routh stable" : "Routh unstable");

  if (tame) {
    const auto circuit = nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
    const double wr = AngularPerMicrosecond(refKHz);
    for (const double x : {low, high}) {
      const cd s(0, x);
      const cd h = t->numerator.At(s) / t->denominator.At(s);
      const cd n = nodal::Cascade(stages, circuit, s * wr);
      // Far in the stopband the node equations find a tiny output as the
      // difference of node voltages near the input's size, so their error
      // there is a few ulps of the DC level, not of the output: beyond the
      // relative tolerance, an absolute one on that scale. Where the level
      // is far below DC the phase of either route is ill-conditioned (the
      // two have been seen 2E-4 rad apart at 10^-4 of DC, 2.5E7 times the
      // reference): there the levels are held to each other, the phase not.
      const double level = std::max(1.0, std::abs(t->dcGain));
      const double slack = 1e-12 * level;
      const bool deep = std::max(std::abs(h), std::abs(n)) < 1e-3 * level;
      const double apart = deep ? std::abs(std::abs(h) - std::abs(n)) : std::abs(h - n);
      if (std::isfinite(std::abs(h)) && std::isnormal(std::abs(n)) &&
          !(apart <= 1e-6 * std::max(std::abs(h), std::abs(n)) + slack))
        Fail("the cascade differs from the node equations", Text(h.real()) + " " + Text(h.imag()) +
                                                                " against " + Text(n.real()) + " " +
                                                                Text(n.imag()) + " at " + Text(x));
    }
  }
  if (tame && t->Stable() && Broad(stages, *model))
    CheckCorner(*t, low, high);
  return 0;
}
