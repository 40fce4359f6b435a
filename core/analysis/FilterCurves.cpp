#include "core/analysis/FilterCurves.h"

#include "core/analysis/CascadeTransfer.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/Noise.h"
#include "core/analysis/StepResponse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vimo {

namespace {

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;

// Every stage is written against the corner's angular frequency ωF as a
// NormalisedSection, H(s) = gain / (1 + a·s + b·s²) with s in units of ωF,
// and time in units of 1/ωF: the numbers stay near 1 for any F and any
// parts, and only the axes carry the units.

// One stage at s = j·x: the denominator 1 − b·x² + j·a·x. Its phase is
// −atan2(a·x, 1 − b·x²), in (−π, 0) because a·x > 0, and its group delay
// d/dx of atan2(a·x, 1 − b·x²) = a·(1 + b·x²) / |denominator|², in units
// of 1/ωF.
struct StagePoint {
  double power; // |denominator|²
  double phase; // radians, of the denominator (the stage's phase is its negative)
  double delay;
};
inline StagePoint At(const NormalisedSection &s, double x) {
  const double bx2 = s.b * x * x, d = 1 - bx2, e = s.a * x;
  const double power = d * d + e * e;
  return {power, std::atan2(e, d), s.a * (1 + bx2) / power};
}

void SampleFrequency(std::span<const NormalisedSection> sections, double omegaF,
                     const std::array<double, kCurveFrequencyPoints> &x, ResponseSamples &out) {
  out.magnitudeDb.resize(x.size());
  out.phaseDeg.resize(x.size());
  out.delayUs.resize(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    double db = 0, phase = 0, delay = 0;
    // A sum of each stage's dB, as MagnitudeDb takes it: no product to
    // leave the range.
    for (const NormalisedSection &s : sections) {
      const StagePoint p = At(s, x[k]);
      db += 20 * std::log10(s.gain) - 10 * std::log10(p.power);
      phase += p.phase;
      delay += p.delay;
    }
    out.magnitudeDb[k] = db;
    out.phaseDeg[k] = -phase * kDegreesPerRadian;
    out.delayUs[k] = delay / omegaF;
  }
}

// The cascade with a real op-amp, from its zeros and poles.
void SampleFrequency(const CascadeTransfer &t, double omegaF,
                     const std::array<double, kCurveFrequencyPoints> &x, ResponseSamples &out) {
  out.magnitudeDb.resize(x.size());
  out.phaseDeg.resize(x.size());
  out.delayUs.resize(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    const CascadePoint p = ResponseOf(t, x[k]);
    out.magnitudeDb[k] = p.db;
    out.phaseDeg[k] = p.phase * kDegreesPerRadian;
    out.delayUs[k] = p.delay / omegaF;
  }
}

// The sections of a cascade against ωF; empty when a stage would oscillate
// or a section is out of range.
std::optional<std::size_t> SectionsOf(std::span<const StageParts> stages, double freqKHz,
                                      std::array<NormalisedSection, kStageCount> &out) {
  if (stages.empty() || stages.size() > out.size())
    return std::nullopt;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (!DampingPositive(stages[i]))
      return std::nullopt;
    out[i] = SectionAt(stages[i], freqKHz);
    if (!SectionUsable(out[i]))
      return std::nullopt;
  }
  return stages.size();
}

// The tooltip's own reason for a design without a filter, so that the
// window and the tooltip say the same; parts whose response the curves
// cannot compute have the reason of a response not computed.
Reason NoCurvesReason(const DesignReport &report) {
  return NoFilterReason(report).value_or(Reason{Reason::Kind::ResponseNotComputed});
}

bool AllFinite(const std::vector<double> &values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

constexpr Reason kNoResponse{Reason::Kind::ResponseNotComputed};

// The output noise density of the design as built on the frequency axis,
// where its integrated noise is worked out too; nothing where a point has
// none, so that every curve drawn is whole.
void SampleNoise(std::span<const StageParts> stages, const DesignReport &report, FilterCurves &c) {
  if (!DesignNoise(report).applicable)
    return;
  Result<NoiseCurves> sampled = SampleNoiseCurves(stages, report.choices.opAmp, c.fKHz);
  if (!sampled || sampled->stageNv.size() != stages.size())
    return;
  NoiseCurves &n = *sampled;
  c.noiseNv = std::move(n.totalNv);
  c.stageNoiseNv = std::move(n.stageNv);
  c.resistorsNoiseNv = std::move(n.resistorsNv);
}

} // namespace

// The frequency axis over F: 10^(k/points − decades).
std::array<double, kCurveFrequencyPoints> CurveFrequencyRatios() {
  std::array<double, kCurveFrequencyPoints> x{};
  for (int k = 0; k < kCurveFrequencyPoints; ++k)
    x[static_cast<std::size_t>(k)] =
        std::pow(10.0, static_cast<double>(k - kCurveDecadesEachSide * kCurvePointsPerDecade) /
                           kCurvePointsPerDecade);
  return x;
}

Result<FilterCurves> SampleFilterCurves(const DesignReport &report) {
  const Cascade exact = CascadeOf(report, false), built = CascadeOf(report, true);
  const OpAmp &opAmp = report.choices.opAmp;
  const bool withOpAmp = !opAmp.ideal();
  std::array<NormalisedSection, kStageCount> exactSections, builtSections;
  const double freq = report.freq;
  const double omegaF = AngularPerMicrosecond(freq); // rad/µs
  const auto nExact = SectionsOf(exact.stages(), freq, exactSections);
  // With a real op-amp the built cascade is its transfer function as a
  // whole; a stage the ideal op-amp would leave without damping may be
  // stable with it, and the other way round.
  const auto nBuilt =
      withOpAmp ? std::optional<std::size_t>(0) : SectionsOf(built.stages(), freq, builtSections);
  if (!nExact || !nBuilt || !(withOpAmp ? built.count > 0 : report.standard.applicable) ||
      !std::isnormal(omegaF) || omegaF < 0)
    return NoCurvesReason(report);
  std::optional<CascadeTransfer> transfer;
  if (withOpAmp) {
    transfer = CascadeTransferWithOpAmp(built.stages(), opAmp, freq);
    if (!transfer)
      return kNoResponse;
    if (!transfer->Stable())
      return OscillationReason(report.loaded).value_or(Reason{Reason::Kind::OscillatesWithOpAmp});
  }
  const std::span<const NormalisedSection> exactSpan(exactSections.data(), *nExact),
      builtSpan(builtSections.data(), *nBuilt);

  const StepTerms exactStep = StepTermsOf(exactSpan),
                  builtStep = transfer ? StepTermsOf(*transfer) : StepTermsOf(builtSpan);
  const auto exactFigures = StepFiguresOf(exactStep),
             builtFigures = StepFiguresOf(builtStep, transfer.has_value());
  if (!exactFigures || !builtFigures)
    return NoCurvesReason(report);

  FilterCurves c;
  c.freqKHz = freq;
  const auto x = CurveFrequencyRatios();
  c.fKHz.resize(x.size());
  for (std::size_t k = 0; k < x.size(); ++k)
    c.fKHz[k] = freq * x[k];
  const double span = kStepSpan * std::max(exactFigures->settling, builtFigures->settling);
  std::vector<double> tau(kStepPoints);
  c.tUs.resize(kStepPoints);
  for (std::size_t k = 0; k < tau.size(); ++k) {
    tau[k] = span * static_cast<double>(k) / (kStepPoints - 1);
    c.tUs[k] = tau[k] / omegaF;
  }
  // Near the ends of the double range an axis or a delay in µs may not fit.
  if (!std::isnormal(c.fKHz.front()) || !std::isfinite(c.fKHz.back()) ||
      !std::isfinite(c.tUs.back()) || !std::isnormal(c.tUs[1]))
    return kNoResponse;

  c.opAmp = opAmp;
  const struct {
    std::span<const NormalisedSection> sections;
    const CascadeTransfer *transfer; // with a real op-amp, in place of the sections
    const StepTerms &step;
    const StepFigures &figures;
    ResponseSamples &out;
  } designs[] = {{exactSpan, nullptr, exactStep, *exactFigures, c.exact},
                 {builtSpan, transfer ? &*transfer : nullptr, builtStep, *builtFigures, c.built}};
  for (const auto &d : designs) {
    if (d.transfer)
      SampleFrequency(*d.transfer, omegaF, x, d.out);
    else
      SampleFrequency(d.sections, omegaF, x, d.out);
    // The step starts at 0, not at the rounding left of the residues' sum,
    // −1. (With a real op-amp's zeros it jumps at once by the little the
    // signal through C1 and Ro brings, a share of about (Ro/R1)^n.)
    d.out.step.resize(tau.size());
    d.out.step[0] = 0;
    for (std::size_t k = 1; k < tau.size(); ++k)
      d.out.step[k] = d.step.At(tau[k]);
    d.out.overshootPercent = FiniteFigure(100 * d.figures.overshoot);
    d.out.settlingUs = PositiveFigure(d.figures.settling / omegaF);
    if (!AllFinite(d.out.magnitudeDb) || !AllFinite(d.out.phaseDeg) || !AllFinite(d.out.delayUs) ||
        !AllFinite(d.out.step) || !d.out.settlingUs)
      return kNoResponse;
  }
  SampleNoise(built.stages(), report, c);
  return c;
}

namespace {

bool Rising(const std::vector<double> &v) {
  return std::adjacent_find(v.begin(), v.end(), std::greater_equal<>()) == v.end();
}

} // namespace

std::optional<std::string> CheckCurves(const FilterCurves &curves) {
  if (curves.fKHz.size() != kCurveFrequencyPoints || curves.tUs.size() != kStepPoints)
    return "an axis has the wrong number of points";
  if (!(curves.fKHz.front() > 0) || !AllFinite(curves.fKHz) || !Rising(curves.fKHz))
    return "the frequency axis does not rise through positive values";
  if (curves.tUs.front() != 0 || !AllFinite(curves.tUs) || !Rising(curves.tUs))
    return "the time axis does not rise from 0";
  for (const ResponseSamples *s : {&curves.exact, &curves.built}) {
    for (const auto *v : {&s->magnitudeDb, &s->phaseDeg, &s->delayUs})
      if (v->size() != kCurveFrequencyPoints || !AllFinite(*v))
        return "a frequency curve is not finite on its axis";
    if (s->step.size() != kStepPoints || !AllFinite(s->step))
      return "a step is not finite on its axis";
    if (!s->overshootPercent || !(*s->overshootPercent >= 0) || !s->settlingUs ||
        !(*s->settlingUs > 0) || !(*s->settlingUs * kStepSpan <= curves.tUs.back() * (1 + 1e-12)))
      return "the step's figures are missing or off its axis";
    // A stage has two poles with the ideal op-amp; with a real one three,
    // and up to three zeros each turning the phase by less than 90°.
    if (s == &curves.built && !curves.opAmp.ideal()) {
      for (double p : s->phaseDeg)
        if (!(p > -540.0 * kStageCount && p < 270.0 * kStageCount))
          return "a phase is outside (−540° a stage, 270° a stage)";
    } else {
      for (double p : s->phaseDeg)
        if (!(p < 0 && p > -180.0 * kStageCount))
          return "a phase is outside (−180° a stage, 0)";
    }
  }
  if (!curves.noiseNv.empty()) {
    if (curves.noiseNv.size() != kCurveFrequencyPoints || !AllFinite(curves.noiseNv) ||
        curves.stageNoiseNv.empty())
      return "the noise density is not finite on its axis";
    for (std::size_t k = 0; k < kCurveFrequencyPoints; ++k) {
      double power = 0;
      for (const auto &part : curves.stageNoiseNv) {
        if (part.size() != kCurveFrequencyPoints || !(part[k] >= 0) || !std::isfinite(part[k]))
          return "a stage's noise density is not finite on its axis";
        power += part[k] * part[k];
      }
      if (!(curves.noiseNv[k] >= 0) ||
          std::abs(std::sqrt(power) - curves.noiseNv[k]) > 1e-9 * curves.noiseNv[k])
        return "the stages' noise does not add up to the total";
    }
    if (curves.resistorsNoiseNv.size() != kCurveFrequencyPoints)
      return "the resistors' noise density is not on its axis";
    for (std::size_t k = 0; k < kCurveFrequencyPoints; ++k)
      if (!(curves.resistorsNoiseNv[k] >= 0) ||
          !(curves.resistorsNoiseNv[k] <= curves.noiseNv[k] * (1 + 1e-9)))
        return "the resistors' noise is not a part of the total";
  } else if (!curves.stageNoiseNv.empty() || !curves.resistorsNoiseNv.empty()) {
    return "parts of the noise without a total";
  }
  return std::nullopt;
}

} // namespace vimo
