#pragma once

#include "core/circuit/OpAmp.h"

#include <optional>
#include <string>
#include <string_view>

namespace vimo {

// Open-loop gain of the op-amp's controlled source. The design assumes an
// ideal op-amp; 10^9 keeps the closed-loop gain within 2·10^-9 of 1 + Rf/Rg
// while the circuit matrix stays well conditioned.
inline constexpr double kDeckOpAmpGain = 1e9;

// The name of the op-amp's subcircuit in a deck with a real op-amp.
inline constexpr std::string_view kDeckOpAmp = "OPAMP";

// The op-amp as a SPICE subcircuit of controlled sources, resistors and
// capacitors only, so that any SPICE runs it:
//   .subckt <name> inp inn out
// a current of 1 S·(V(inp) − V(inn)) into A0 ohms in parallel with
// 1/ωt farads (the open-loop gain and its pole at ωt/A0), a unity buffer,
// then Ro to `out`. An absent gain is the deck's 10^9; an absent
// gain-bandwidth leaves the capacitor out and an absent or zero Ro the
// resistor. Numbers in ohms and farads, "." and an exponent where needed.
// Characters of `name` that a SPICE name cannot hold become "_". Empty for
// an unusable op-amp or a value that does not fit.
std::optional<std::string> OpAmpSubcircuit(const OpAmp &opAmp, std::string_view name);

// What OpAmpSubcircuit and the noisy model (NoisyOpAmpSubcircuit) write alike, so that
// both decks show the same op-amp: its name, the comment with the values
// entered, A0, the pole across the A0 node and the unity buffer, which
// drives `buf` (then Ro to `out`) where there is an Ro, else `out` itself.
// Empty when the pole's capacitor does not fit a card.
struct OpAmpCards {
  std::string name;    // characters SPICE cannot hold as "_", "OPAMP" for none
  std::string comment; // "* op-amp: open-loop gain …", no line end
  double gain = 0;     // A0: the entered gain, else the deck's 10^9
  std::string pole;    // "COL ol 0 <1/ωt>" and its line end; none without a gain-bandwidth
  bool buffered = false;
  std::string buffer; // the EBUF card and its line end
};
std::optional<OpAmpCards> OpAmpCardsOf(const OpAmp &opAmp, std::string_view name);

// A number for a card: positive, finite and normal (SPICE may read a
// denormal as zero), "." and an exponent where needed. Empty otherwise.
std::optional<std::string> DeckCardValue(double v);

// The op-amp of OpAmpSubcircuit (the same pins, gain, pole and Ro) with
// its noise as sources any SPICE knows, for a deck whose noise analysis
// gives the program's output noise:
//   .subckt <name> inp inn out
// The model's A0 and Ro are written as conductances, G sources controlled
// by their own terminals, which carry no noise. The voltage noise is the
// thermal noise of a 1 kΩ resistor from a node of its own to ground, taken
// by a noiseless E source of gain en/√(4kT·1 kΩ) in series with inp; each
// current noise a resistor of the same kind whose voltage drives a G
// source of in/√(4kT·1 kΩ) siemens from that input to ground. A noise that
// is absent or zero has no source. The gains hold at 25 °C: the deck must
// run there (kNoiseDeckTemperatureCard), as its own resistors must for
// their 4kTR. Empty for an unusable op-amp or noise, or a value that does
// not fit.
inline constexpr std::string_view kNoiseDeckTemperatureCard = ".options temp=25\n";
std::optional<std::string> NoisyOpAmpSubcircuit(const OpAmp &opAmp, std::string_view name);

} // namespace vimo
