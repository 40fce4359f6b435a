#pragma once

#include "core/circuit/StageCircuit.h"
#include "core/numeric/Figure.h"

#include <span>

namespace vimo {

// The whole cascade's figures, from its sized stages.
struct FilterFigures {
  bool applicable = false; // false when no stage is sized or a section is out of range
  Figure dcGain;           // V/V: K of every stage multiplied (2 per stage)
  Figure dcGainDb;         // 20·log10(dcGain): 6.02 dB per stage
  // The corner: the highest frequency at which the gain is 3.01 dB
  // (exactly half the power) below the DC gain, in kHz, and how far it is
  // from the typed corner frequency, in % (+ when above).
  Figure cornerKHz;
  Figure cornerErrorPercent;
  Figure peakDb;       // the highest gain above the DC gain, dB, 0 when the gain never rises
  Figure groupDelayUs; // group delay at DC, µs: the sum of every stage's damping term
};

// The figures of the cascade of `stages` (in the order the signal passes
// them) for the typed corner frequency freqKHz. Every stage must be stable
// (DampingPositive) for the figures to apply, and there may be at most 8.
// The corner and the peak are found exactly, from the points where the
// slope of the response changes sign: a passband ripple that dips through
// the threshold is never taken for the corner, however narrow the band
// above it. The work is bounded for any input; sections too far out of
// scale for that leave the corner and the peak empty.
FilterFigures AnalyseFilter(std::span<const StageParts> stages, double freqKHz);

// The cascade's gain in dB at fKHz (absolute, not relative to DC); empty
// when there are no stages or the value is not finite.
Figure MagnitudeDb(std::span<const StageParts> stages, double fKHz);

// The corner of a cascade of sections normalised to the typed corner
// frequency (SectionAt with refKHz = F), as the ratio corner / F. Empty when
// a section is not finite and positive, there are more than 8, or no
// crossing is found.
Figure CornerRatio(std::span<const NormalisedSection> sections);

// Whether the corner ratio lies in [low, high], with the same answer as
// CornerRatio but mostly without finding the corner: a few values of the
// response and Descartes' rule of signs over an interval settle nearly
// every build near a sensible design; the rest go to CornerRatio.
bool CornerWithin(std::span<const NormalisedSection> sections, double low, double high);

} // namespace vimo
