// Fuzzes the noise of one stage (core/analysis/Noise.h) over any parts, any
// op-amp and any noise entered, each against what holds apart from the
// code: nothing for parts, an op-amp or a noise the model does not take;
// the gains untouched by the op-amp's noise values; every gain the
// modified node equations' (tests/core/NodalStage.h) for tame parts, and
// at DC with the ideal op-amp the circuit's own (K for the voltage noise
// and R1's and R2's, 1 for Rf's, Rf/Rg for Rg's, K·(R1 + R2) and Rf for
// the currents); each source's density its gain times its own, the
// sources of the stage adding up in power to the stage's part and that to
// the total, all finite and not negative.
//
// Input: R1, R2, C1, C2, Rf, Rg as doubles (kΩ, nF); the op-amp's byte of
// given values and its three doubles (GBW MHz, gain dB, Ro Ω); a byte for
// which of its noise values follow (bit 0 the voltage noise in nV/√Hz, bit
// 1 the current noise in pA/√Hz), each a double; a byte for the frequency,
// f0·10^((byte − 128)/32), 255 for DC. Missing bytes read as zero.

#include "core/analysis/Noise.h"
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
#include <string>

using namespace vimo;
using vimo::fuzz::Input;

namespace {

using cd = std::complex<double>;

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
  std::fprintf(stderr, "STAGE NOISE INVARIANT BROKEN: %s\n%s\n", what, detail.c_str());
  std::abort();
}

std::string Text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

bool PartsTaken(const StageParts &p) {
  for (const double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!FinitePositive(v))
      return false;
  return true;
}

bool NoiseTaken(const std::optional<double> &v) {
  return !v || (std::isfinite(*v) && *v >= 0 && std::isfinite(*v * *v));
}

// The gains by the modified node equations: a resistor's noise in series
// with it is its Norton current v/R across it.
StageNoiseGains NodalGains(const StageParts &p, const OpAmp &op, double fKHz) {
  using nodal::Node;
  using nodal::NodeRef;
  const std::array<StageParts, 1> one{p};
  const auto model = nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
  const cd s(0, AngularPerMicrosecond(fKHz));
  auto out = [&](const nodal::UnitSource &source) {
    return std::abs(nodal::Output(one, model, s, source));
  };
  const NodeRef x{0, Node::X}, plus{0, Node::P}, minus{0, Node::N}, output{0, Node::Out};
  StageNoiseGains g{};
  g[static_cast<std::size_t>(NoiseSource::R1)] = out({.into = x}) / p.R1;
  g[static_cast<std::size_t>(NoiseSource::R2)] = out({.into = plus, .from = x}) / p.R2;
  g[static_cast<std::size_t>(NoiseSource::Rf)] = out({.into = minus, .from = output}) / p.Rf;
  g[static_cast<std::size_t>(NoiseSource::Rg)] = out({.into = minus}) / p.Rg;
  g[static_cast<std::size_t>(NoiseSource::Voltage)] = out({.voltageAt = 0});
  g[static_cast<std::size_t>(NoiseSource::CurrentPlus)] = out({.into = plus});
  g[static_cast<std::size_t>(NoiseSource::CurrentMinus)] = out({.into = minus});
  return g;
}

// At DC no current flows in the capacitors and the ideal op-amp holds its
// inputs together: R1's and R2's noise and the voltage noise appear at the
// + input and come out K times, Rf's once, Rg's Rf/Rg times; a current into
// the + input flows out through R2 and R1, one into the − input through Rf.
StageNoiseGains IdealDcGains(const StageParts &p) {
  const double k = 1 + p.Rf / p.Rg;
  return {k, k, 1, p.Rf / p.Rg, k, k * (p.R1 + p.R2), p.Rf};
}

// Each gain against the expected one to `rel` of itself, or of 1E-4 of
// `floor`'s (the same source's gain at DC) where it has fallen far below
// that: far up the stopband both routes form it by cancelling paths.
void CompareGains(const StageNoiseGains &got, const StageNoiseGains &expected, double rel,
                  const StageNoiseGains &floor, const char *what) {
  for (std::size_t i = 0; i < kNoiseSourceCount; ++i)
    if (std::isfinite(expected[i]) && std::isnormal(expected[i]) &&
        !(std::abs(got[i] - expected[i]) <=
          rel * std::max({std::abs(got[i]), std::abs(expected[i]), 1e-4 * floor[i]})))
      Fail(what,
           "source " + std::to_string(i) + ": " + Text(got[i]) + " against " + Text(expected[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const StageParts p = fuzz::ReadParts(in);
  OpAmp op = fuzz::ReadOpAmp(in);
  const std::uint8_t noise = in.Byte();
  if (noise & 1u)
    op.voltageNoiseNv = in.Double();
  if (noise & 2u)
    op.currentNoisePa = in.Double();
  const std::uint8_t probe = in.Byte();
  const Figure f0 = NaturalFrequency(p);
  const double fKHz = probe == 255 ? 0.0 : f0.value_or(1.0) * std::pow(10.0, (probe - 128) / 32.0);

  if (OpAmpNoiseUsable(op) != (NoiseTaken(op.voltageNoiseNv) && NoiseTaken(op.currentNoisePa)))
    Fail("OpAmpNoiseUsable is not each value's own test");
  const std::array<StageParts, 1> stage{p};
  const auto gains = NoiseGainsAt(stage, op, fKHz);
  const auto density = OutputNoiseAt(stage, op, fKHz);
  if (gains && (!PartsTaken(p) || !OpAmpUsable(op)))
    Fail("noise gains for parts or an op-amp the model does not take");
  if (density && (!gains || !OpAmpNoiseUsable(op)))
    Fail("a noise density without gains or with a noise the model does not take");
  if (!gains)
    return 0;

  OpAmp quiet = op;
  quiet.voltageNoiseNv = quiet.currentNoisePa = std::nullopt;
  const auto quietGains = NoiseGainsAt(stage, quiet, fKHz);
  if (!quietGains || gains->size() != 1 || (*quietGains)[0] != (*gains)[0])
    Fail("the op-amp's noise values change the gains");
  const StageNoiseGains &g = (*gains)[0];
  for (const double v : g)
    if (!(v >= 0) || !std::isfinite(v))
      Fail("a gain that is not finite and not negative");

  // Near the edge of oscillation both routes divide by a vanishing
  // damping: the node equations are asked where Q is below 1E4.
  const auto model = OpAmpModel::Of(op);
  const Figure q = model ? DominantPairWithOpAmp(p, *model).q : std::nullopt;
  if (fuzz::Tame(p) && fuzz::Tame(op) && q && *q < 1e4) {
    const auto dc = NoiseGainsAt(stage, op, 0);
    CompareGains(g, NodalGains(p, op, fKHz), 1e-6, dc ? (*dc)[0] : StageNoiseGains{},
                 "a gain is not the node equations'");
  }
  if (op.ideal() && fKHz == 0 && fuzz::Moderate(p))
    CompareGains(g, IdealDcGains(p), 1e-12, {}, "a gain at DC is not the circuit's");

  if (!OpAmpNoiseUsable(op))
    return 0;
  const double en = op.voltageNoiseNv.value_or(0), inoise = op.currentNoisePa.value_or(0);
  // Far out of range a source's density may leave the doubles; tame parts'
  // may not.
  if (!density && fuzz::Tame(p) && fuzz::Tame(op) && en < 1e100 && inoise < 1e100)
    Fail("no noise density where the gains and the noise are taken");
  if (!density)
    return 0;
  if (density->stageNv.size() != 1 || density->sourceNv.size() != 1)
    Fail("not one part for the one stage");
  const std::array<double, kNoiseSourceCount> own = {std::sqrt(kThermalNoisePerKOhm * p.R1),
                                                     std::sqrt(kThermalNoisePerKOhm * p.R2),
                                                     std::sqrt(kThermalNoisePerKOhm * p.Rf),
                                                     std::sqrt(kThermalNoisePerKOhm * p.Rg),
                                                     en,
                                                     inoise,
                                                     inoise};
  const auto &sources = density->sourceNv[0];
  for (std::size_t i = 0; i < kNoiseSourceCount; ++i) {
    const double expected = g[i] * own[i];
    // Densities add as powers, each the gain's square times the source's:
    // only where each square and the power are normal doubles.
    if (fuzz::Moderate(p) && fuzz::Moderate(op) && std::isnormal(g[i] * g[i]) &&
        std::isnormal(own[i] * own[i]) && std::isnormal(expected * expected) &&
        !(std::abs(sources[i] - expected) <= 1e-12 * expected))
      Fail("a source's density is not its gain times its own",
           std::to_string(i) + ": " + Text(sources[i]) + " against " + Text(expected));
  }
  if (!fuzz::AddsUpInPower(sources, density->stageNv[0], 1e-12))
    Fail("the sources do not add up in power to the stage's part");
  if (!fuzz::AddsUpInPower(density->stageNv, density->totalNv, 1e-12))
    Fail("the stage's part is not the total");
  return 0;
}
