#include "core/text/SpiceDeck.h"

#include "core/analysis/DesignReport.h"
#include "core/analysis/Noise.h"
#include "core/circuit/OpAmp.h"
#include "core/number/NumberFormat.h"
#include "core/text/Designators.h"

#include <cmath>

namespace vimo {
namespace {

// Control characters would end the title line early and hand the rest of
// it to SPICE as a card.
std::string TitleLine(std::string_view title) {
  std::string line;
  for (const char c : title)
    line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  return line.empty() ? std::string("Sallen-Key low-pass filter") : line;
}

struct Card {
  std::string_view name; // the part's designator
  std::string_view from;
  std::string_view to;
  double value; // ohms or farads
};

// ngspice in batch mode prints a .noise only as far as a .print names
// its density, and never its integrated noise: a deck with noise carries
// the analyses again as commands, whose results it prints one after the
// other, and quits, which ends the batch run with status 0 before the
// cards above are run a second time.
std::string NoiseControlBlock(const std::string &out, const std::string &start,
                              const std::string &stop, const std::string &noise,
                              const std::string &tenF, const std::string &hundredF) {
  std::string block = "* ngspice -b runs the block below: it prints the sweep, the integrated "
                      "output noise from 1 Hz to 10*F and to 100*F (onoise_total_10f and "
                      "onoise_total_100f, V rms) and the output noise density to 100*F "
                      "(onoise_spectrum, V/rtHz)\n";
  block += ".control\n";
  block += "ac dec " + std::to_string(kDeckPointsPerDecade) + " " + start + " " + stop + "\n";
  block += "print vdb(" + out + ")\n";
  block += "noise " + noise + tenF + "\n";
  block += "let onoise_total_10f = onoise_total\nprint onoise_total_10f\n";
  block += "noise " + noise + hundredF + "\n";
  block += "let onoise_total_100f = onoise_total\nprint onoise_total_100f\n";
  // The noise command leaves its integrated noise as the current plot; the
  // density is the plot before it.
  block += "setplot previous\nprint onoise_spectrum\n";
  block += "quit\n.endc\n";
  return block;
}

} // namespace

std::string DeckNode(std::size_t stage, std::string_view which) {
  return "s" + std::to_string(stage + 1) + "_" + std::string(which);
}

std::string DeckOpAmpElement(std::size_t stage, bool instance) {
  return (instance ? "X" : "E") + DesignatorsOf(stage).opAmp;
}

std::string DeckInputNode() {
  return DeckNode(0, "in");
}

std::string DeckOutputNode(std::size_t stageCount) {
  return DeckNode(stageCount == 0 ? 0 : stageCount - 1, "out");
}

std::optional<std::string> SpiceDeckOfParts(std::span<const StageParts> stages, double freqKHz,
                                            std::string_view title, const OpAmp &opAmp) {
  if (stages.empty() || !std::isfinite(freqKHz) || freqKHz <= 0)
    return std::nullopt;
  const bool ideal = opAmp.ideal();
  // Noise entered, even zero: the op-amp's model goes into the deck with its
  // noise, so that the deck's noise is the one the program works out.
  const bool noisy = opAmp.voltageNoiseNv || opAmp.currentNoisePa;
  const auto noiseStop =
      noisy ? DeckCardValue(freqKHz * 1e3 * 100) : std::optional<std::string>("");
  if (!noiseStop)
    return std::nullopt;
  // kHz to Hz, then two decades either side of the corner; with a real
  // op-amp up to 1000·F, where the stopband comes back up.
  const auto start = DeckCardValue(freqKHz * 1e3 / 100);
  const auto stop = DeckCardValue(freqKHz * 1e3 * (ideal ? 100 : 1000));
  const auto opAmpGain = DeckCardValue(kDeckOpAmpGain);
  const auto model = noisy   ? NoisyOpAmpSubcircuit(opAmp, kDeckOpAmp)
                     : ideal ? std::optional<std::string>("")
                             : OpAmpSubcircuit(opAmp, kDeckOpAmp);
  if (!start || !stop || !opAmpGain || !model)
    return std::nullopt;

  std::string deck = TitleLine(title) + "\n";
  deck += "* " + std::to_string(stages.size()) + " Sallen-Key stage(s); ohms, farads, hertz; " +
          (ideal && !noisy ? std::string("the op-amp is ideal but for a finite gain")
                           : "each op-amp is the subcircuit " + std::string(kDeckOpAmp) + " below" +
                                 (noisy ? ", its noise as sources" : "")) +
          "\n";
  if (noisy)
    deck += kNoiseDeckTemperatureCard;
  deck += "Vin " + DeckInputNode() + " 0 DC 0 AC 1\n";
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const StageParts &p = stages[k];
    const std::string in = k == 0 ? DeckInputNode() : DeckNode(k - 1, "out");
    const std::string a = DeckNode(k, "a"), pos = DeckNode(k, "p"), neg = DeckNode(k, "n"),
                      out = DeckNode(k, "out");
    // The design state holds kΩ and nF.
    const StageDesignators d = DesignatorsOf(k);
    const Card cards[] = {
        {d.r1, in, a, p.R1 * 1e3},     {d.r2, a, pos, p.R2 * 1e3},   {d.c1, a, out, p.C1 * 1e-9},
        {d.c2, pos, "0", p.C2 * 1e-9}, {d.rf, out, neg, p.Rf * 1e3}, {d.rg, neg, "0", p.Rg * 1e3},
    };
    deck += "* stage " + std::to_string(k + 1) + ": " + d.r1 + " and " + d.r2 + " in series, " +
            d.c1 + " and " + d.c2 + ", the feedback pair " + d.rf + " and " + d.rg + ", op-amp " +
            d.opAmp + "\n";
    for (const Card &card : cards) {
      const auto value = DeckCardValue(card.value);
      if (!value)
        return std::nullopt;
      deck += std::string(card.name) + " " + std::string(card.from) + " " + std::string(card.to) +
              " " + *value + "\n";
    }
    // The op-amp: its output driven by the gain times V(+) − V(−), or the
    // macro model of the one entered, with its noise when that is entered.
    if (ideal && !noisy)
      deck += DeckOpAmpElement(k, false) + " " + out + " 0 " + pos + " " + neg + " " + *opAmpGain +
              "\n";
    else
      deck += DeckOpAmpElement(k, true) + " " + pos + " " + neg + " " + out + " " +
              std::string(kDeckOpAmp) + "\n";
  }
  deck += *model;
  deck += ".ac dec " + std::to_string(kDeckPointsPerDecade) + " " + *start + " " + *stop + "\n";
  deck += ".print ac vdb(" + DeckOutputNode(stages.size()) + ")\n";
  if (noisy) {
    const std::string output = "v(" + DeckOutputNode(stages.size()) + ") Vin dec " +
                               std::to_string(kDeckPointsPerDecade) + " 1 ";
    const auto tenF = DeckCardValue(freqKHz * 1e3 * 10);
    if (!tenF)
      return std::nullopt;
    deck += ".noise " + output + *noiseStop + "\n";
    deck +=
        NoiseControlBlock(DeckOutputNode(stages.size()), *start, *stop, output, *tenF, *noiseStop);
  }
  deck += ".end\n";
  return deck;
}

std::optional<std::string> SpiceDeck(const DesignReport &report, std::string_view title) {
  const Cascade cascade = CascadeOf(report, true);
  auto deck = SpiceDeckOfParts(cascade.stages(), report.freq, title, report.choices.opAmp);
  if (!deck)
    return deck;
  // Which design it is, as a comment below the title.
  const std::string note =
      "* F = " + FormatGeneral(report.freq, ".") + " kHz; resistors " +
      (report.choices.series == Series::Exact
           ? std::string("exact, as sized")
           : "of the " + std::string(SeriesName(report.choices.series)) + " series") +
      "\n";
  deck->insert(deck->find('\n') + 1, note);
  return deck;
}

} // namespace vimo
