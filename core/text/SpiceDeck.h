#pragma once

#include "core/circuit/OpAmp.h"
#include "core/circuit/StageCircuit.h"
#include "core/text/SpiceCards.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vimo {

struct DesignReport;

// Points per decade of the deck's AC sweep: a step of 0.23 %. A simulator
// reads a crossing off a straight line between two points; at the knee of
// a 6-pole Chebyshev that line is off by a few parts in 10^4 at 100 points
// per decade and, the error going with the square of the step, by a few
// parts per million at 1000.
inline constexpr int kDeckPointsPerDecade = 1000;

// The node names of stage `stage` (0-based) of a deck: s1_in is the filter's
// input (stage 1 only; a later stage's input is the previous stage's
// s<k>_out), s<k>_a the R1–R2 node, s<k>_p and s<k>_n the op-amp's inputs,
// s<k>_out its output.
std::string DeckNode(std::size_t stage, std::string_view which);
// The element of stage `stage`'s op-amp: "EU1" for the controlled source
// of the ideal deck, "XU1" for an instance of the op-amp's subcircuit. The
// other elements are named by their designators alone (core/text/Designators).
std::string DeckOpAmpElement(std::size_t stage, bool instance);
// The input node of the cascade (s1_in) and its output, the last stage's output.
std::string DeckInputNode();
std::string DeckOutputNode(std::size_t stageCount);

// A netlist that ngspice -b, and any SPICE that reads R, C, V and E cards,
// runs as it stands: the title line, an AC source of 1 V at the input, every
// stage as R1, R2, C1, C2, the feedback pair and a voltage-controlled
// voltage source for the op-amp, each element named by its part's
// designator (DesignatorsOf: R1 … R4, C1, C2 and EU1 for stage 1), a .ac sweep from F/100 to 100·F,
// a .print of the output in dB and .end. Values are plain numbers in ohms and farads with "." and
// an exponent where needed (no scale letters: "1M" is milli to SPICE). The title is made one line.
//
// With a real op-amp entered, every op-amp is instead an instance
// (X cards, + input, − input, output) of its macro model, the subcircuit
// kDeckOpAmp of OpAmpSubcircuit with the values entered (G, R, C and E
// cards), written after the stages; the sweep then runs to 1000·F, where
// the stopband comes back up.
// With the op-amp's noise entered (either value given), every op-amp is
// an instance (X cards, + input, − input, output) of the
// subcircuit kDeckOpAmp of NoisyOpAmpSubcircuit: the op-amp's model with
// its noise as resistors and noiseless controlled sources. The deck then
// runs at 25 °C (kNoiseDeckTemperatureCard), as the program's noise does,
// and carries a .noise of the output against Vin from 1 Hz to 100·F, the
// band of the integrated noise. ngspice's batch mode prints no integrated
// noise for a card, so such a deck ends in a control block (.control …
// .endc) that runs the sweep and the noise to 10·F and to 100·F as
// commands, prints the sweep's vdb, onoise_total_10f, onoise_total_100f
// and the density onoise_spectrum to 100·F, and quits; `ngspice -b` runs it
// as it stands, with exit status 0.
//
// This one is of the report's cascade with its standard parts (the exact
// parts when the series is Exact) and the report's op-amp. Empty when the
// report has no cascade to simulate (a failed design, no sized stage, an
// unbuildable stage), the op-amp is one the model does not take, or a
// value does not fit in ohms, farads or hertz.
std::optional<std::string> SpiceDeck(const DesignReport &report, std::string_view title);

// The same netlist from explicit parts, in signal order: a build other than
// the nominal one, such as one tolerance corner of a stage. Empty when there
// are no stages, a part is not positive and finite, or a value does not fit.
std::optional<std::string> SpiceDeckOfParts(std::span<const StageParts> stages, double freqKHz,
                                            std::string_view title, const OpAmp &opAmp = {});

} // namespace vimo
