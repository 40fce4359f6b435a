#include "core/text/SpiceCards.h"

#include "core/analysis/Noise.h"
#include "core/circuit/OpAmpModel.h"
#include "core/number/NumberFormat.h"

#include <cctype>
#include <cmath>

namespace vimo {

std::optional<std::string> DeckCardValue(double v) {
  if (!std::isnormal(v) || v < 0)
    return std::nullopt;
  // A deck is read by SPICE, never by a person's locale.
  return FormatGeneral(v, ".");
}

std::optional<OpAmpCards> OpAmpCardsOf(const OpAmp &opAmp, std::string_view name) {
  OpAmpCards cards;
  for (const char ch : name)
    cards.name += std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' ? ch : '_';
  if (cards.name.empty())
    cards.name = "OPAMP";
  cards.gain = opAmp.openLoopDb ? std::pow(10.0, *opAmp.openLoopDb / 20) : kDeckOpAmpGain;
  cards.comment = "* op-amp: open-loop gain ";
  cards.comment += opAmp.openLoopDb ? FormatGeneral(*opAmp.openLoopDb, ".") + " dB" : "ideal";
  cards.comment += ", gain-bandwidth ";
  cards.comment += opAmp.gbwMHz ? FormatGeneral(*opAmp.gbwMHz, ".") + " MHz" : "ideal";
  cards.comment += ", output resistance ";
  cards.comment += opAmp.outputOhm ? FormatGeneral(*opAmp.outputOhm, ".") + " ohm" : "none";
  if (opAmp.gbwMHz) {
    const auto model = OpAmpModel::Of(opAmp);
    const auto cap = model ? DeckCardValue(model->UnityGainTimeS()) : std::nullopt;
    if (!cap)
      return std::nullopt;
    cards.pole = "COL ol 0 " + *cap + "\n";
  }
  cards.buffered = opAmp.outputOhm && *opAmp.outputOhm > 0;
  cards.buffer = cards.buffered ? "EBUF buf 0 ol 0 1\n" : "EBUF out 0 ol 0 1\n";
  return cards;
}

std::optional<std::string> OpAmpSubcircuit(const OpAmp &opAmp, std::string_view name) {
  if (!OpAmpUsable(opAmp))
    return std::nullopt;
  const auto cards = OpAmpCardsOf(opAmp, name);
  if (!cards)
    return std::nullopt;
  const auto gain = DeckCardValue(cards->gain);
  if (!gain)
    return std::nullopt;
  std::string text = cards->comment + "\n.subckt " + cards->name + " inp inn out\n";
  // 1 S times the input difference into A0 ohms: A0 at DC; the capacitor
  // 1/ωt across them puts the pole at ωt/A0, so the gain falls through 1
  // at the gain-bandwidth.
  text += "GOL 0 ol inp inn 1\n";
  text += "ROL ol 0 " + *gain + "\n";
  text += cards->pole;
  text += cards->buffer;
  if (cards->buffered) {
    const auto ro = DeckCardValue(*opAmp.outputOhm);
    if (!ro)
      return std::nullopt;
    text += "RO buf out " + *ro + "\n";
  }
  text += ".ends " + cards->name + "\n";
  return text;
}

std::optional<std::string> NoisyOpAmpSubcircuit(const OpAmp &opAmp, std::string_view name) {
  if (!OpAmpUsable(opAmp) || !OpAmpNoiseUsable(opAmp))
    return std::nullopt;
  const auto cards = OpAmpCardsOf(opAmp, name);
  if (!cards)
    return std::nullopt;

  // The noise of the 1 kΩ reference resistor at 25 °C, nV/√Hz.
  const double reference = std::sqrt(kThermalNoisePerKOhm * 1);
  const double en = opAmp.voltageNoiseNv.value_or(0), in = opAmp.currentNoisePa.value_or(0);
  const auto conductance = DeckCardValue(1 / cards->gain);
  if (!conductance)
    return std::nullopt;

  std::string text = cards->comment;
  text += "\n* noise at 25 C: voltage ";
  text += en > 0 ? FormatGeneral(en, ".") + " nV/rtHz" : "none";
  text += ", current ";
  text += in > 0 ? FormatGeneral(in, ".") + " pA/rtHz" : "none";
  text += " at each input\n.subckt " + cards->name + " inp inn out\n";
  std::string plus = "inp";
  if (en > 0) {
    // 1 kΩ alone on its node shows its open-circuit noise, 4.058 nV/√Hz;
    // the E source scales it to en and adds it to the + input.
    const auto gain = DeckCardValue(en / reference);
    if (!gain)
      return std::nullopt;
    text += "RVN nv 0 1000\nEVN inpv inp nv 0 " + *gain + "\n";
    plus = "inpv";
  }
  if (in > 0) {
    // The same noise voltage drives a current of in from each input to
    // ground; pA per nV is mS.
    const auto gm = DeckCardValue(in / reference * 1e-3);
    if (!gm)
      return std::nullopt;
    text += "RIP np 0 1000\nGIP inp 0 np 0 " + *gm + "\n";
    text += "RIN nn 0 1000\nGIN inn 0 nn 0 " + *gm + "\n";
  }
  // 1 S times the input difference into A0 ohms with 1/ωt farads across
  // them: the open-loop gain and its pole, as OpAmpSubcircuit has them.
  text += "GOL 0 ol " + plus + " inn 1\n";
  text += "GAOL ol 0 ol 0 " + *conductance + "\n";
  text += cards->pole;
  text += cards->buffer;
  if (cards->buffered) {
    const auto go = DeckCardValue(1 / *opAmp.outputOhm);
    if (!go)
      return std::nullopt;
    text += "GRO buf out buf out " + *go + "\n";
  }
  text += ".ends " + cards->name + "\n";
  return text;
}

} // namespace vimo
