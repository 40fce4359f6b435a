// figure_digest prints every figure the program computes over a grid of
// designs: every filter type and order, several corners and capacitor sets,
// resistor and capacitor series, tolerances and op-amps (ideal, slow, fast,
// noisy). Numbers are written as hexadecimal floats, so that two builds of
// the core that print the same text compute the same bits; texts (tooltips,
// details, tables, decks) as the program writes them.
//
// A change that should move no figure (a split of a file, a new home for a
// function) is checked by running this before and after it and comparing:
//   figure_digest | sha256sum
// With an argument N it prints design N alone, for finding where two runs
// part.
#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/Noise.h"
#include "core/analysis/ResponseBand.h"
#include "core/analysis/ResponseCurve.h"
#include "core/analysis/StabilityBudget.h"
#include "core/analysis/StageWarnings.h"
#include "core/circuit/CapacitorChoice.h"
#include "core/circuit/StageCalc.h"
#include "core/text/DesignDetails.h"
#include "core/text/DesignTable.h"
#include "core/text/DesignTips.h"
#include "core/text/ResponseTable.h"
#include "core/text/SpiceDeck.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vimo;

// Text waits here until Put finds more than 1 MiB and writes it out; main writes what is left.
// Everything printed must go through Put: a direct write to stdout would land ahead of text still
// waiting.
std::string out;

void Put(std::string_view s) {
  out += s;
  if (out.size() > (1u << 20)) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
}

// Without a precision, to_chars gives the shortest hex digits that read back as the same double,
// with no 0x and whatever the locale: 10.0 becomes 1.4p+3. The longest double needs far fewer than
// 64 characters, so the error code is not looked at.
void Hex(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex);
  Put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  Put(" ");
}

// A missing figure prints a dash, so it still takes its place and the figures after it keep their
// position in the line.
void Hex(const Figure &f) {
  if (f)
    Hex(*f);
  else
    Put("- ");
}

// The newline comes first, so a line stays open for values until the next call, and main has to
// close the last one.
void Line(std::string_view name) {
  Put("\n");
  Put(name);
  Put(": ");
}

void Values(std::string_view name, std::span<const double> v) {
  Line(name);
  for (double x : v)
    Hex(x);
}

void Texts(std::string_view name, const std::vector<std::string> &lines) {
  Line(name);
  for (const auto &l : lines) {
    Put("\n  ");
    Put(l);
  }
}

void Parts(std::string_view name, const StageParts &p) {
  Line(name);
  for (double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    Hex(v);
}

void Figures(std::string_view name, const FilterFigures &f) {
  Line(name);
  Put(f.applicable ? "applicable " : "not ");
  for (const Figure &x :
       {f.dcGain, f.dcGainDb, f.cornerKHz, f.cornerErrorPercent, f.peakDb, f.groupDelayUs})
    Hex(x);
}

void Corners(std::string_view name, const CornerAnalysis &c) {
  Line(name);
  Put(c.applicable ? "applicable " : "not ");
  Put(c.canOscillate ? "can-oscillate " : "stable ");
  Hex(c.qMin);
  Hex(c.qMax);
}

void Samples(std::string_view name, const ResponseSamples &s) {
  const std::string n(name);
  Values(n + ".magnitudeDb", s.magnitudeDb);
  Values(n + ".phaseDeg", s.phaseDeg);
  Values(n + ".delayUs", s.delayUs);
  Values(n + ".step", s.step);
  Line(n + ".overshoot/settling");
  Hex(s.overshootPercent);
  Hex(s.settlingUs);
}

// A yield without a result reads as the empty one, builds 0 and no figures.
void Yield(std::string_view name, const BuildYield *estimated) {
  const BuildYield y = estimated ? *estimated : BuildYield{};
  Line(name);
  Put(estimated ? "computed " : "not ");
  // Counts go through the same writer as figures, so 1500 builds would read 1.77p+10; a double
  // holds whole numbers exactly up to 2^53.
  Hex(static_cast<double>(y.builds));
  Hex(y.cornerMiss);
  for (const StageYield &s : y.stages) {
    Put("| ");
    Put(s.applicable ? "applicable " : "not ");
    Hex(s.oscillating);
    for (const Figure &f : {s.qLow, s.qHigh, s.f0LowKHz, s.f0HighKHz})
      Hex(f);
  }
  Line(std::string(name) + " oscillating, corner miss where stable");
  Hex(y.oscillatingBuilds);
  Hex(y.cornerMissWhereStable);
}

void NoiseBandOf(std::string_view name, const NoiseBand &b) {
  Line(name);
  Hex(b.totalUv);
  for (double v : b.stageUv)
    Hex(v);
  Put(NoiseContributorText(b.largest));
  Put(" ");
  Hex(b.largestUv);
}

struct Case {
  int type;
  int order;
  double freq;
  std::array<double, kStageCount> caps;
  Series series;
  double rTol;
  double cTol;
  Series capSeries;
  OpAmp opAmp;
};

// The first op-amp keeps its defaults and the fourth sets one field and leaves four empty, so the
// core also meets partial data. The loops in main select by odd or even position, so a new or
// moved entry changes which designs exist and their numbers.
const std::array<OpAmp, 5> kOpAmps = {
    OpAmp{},
    OpAmp{10.0, 100.0, 50.0, 4.5, 0.7},
    OpAmp{0.3, 80.0, 200.0, 18.0, 0.6},
    OpAmp{1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    OpAmp{0.845, 94.4, 255.6, 10.7, 0.216},
};

struct Variant {
  double freq;
  std::array<double, kStageCount> caps;
  Series series;
  double rTol;
  double cTol;
  Series capSeries;
};

// Values are matched to fields by position, and the two tolerances are both doubles, so swapping
// them would compile unnoticed. With two even and two odd positions, each type and order meets all
// five op-amps: the first in all four variants, each other one in two.
const std::array<Variant, 4> kVariants = {
    Variant{10.0, {1.0, 1.0, 1.0}, Series::E96, 0.01, 0.05, Series::E6},
    Variant{20.0, {0.33, 2.2, 10.0}, Series::E24, 0.005, 0.02, Series::E12},
    Variant{0.3, {33.0, 100.0, 4.7}, Series::Exact, 0.02, 0.1, Series::E24},
    Variant{45.17, {0.2, 0.17, 10.0}, Series::E24, 0.01, 0.02, Series::E3},
};

// Both counts shape the printed results, so two digests can be compared only when made with the
// same counts. This one goes to the yield, the tighter yields, the details and the table alike.
constexpr int kDigestYieldBuilds = 1500;
constexpr int kDigestBandBuilds = 300;

// The window texts, capacitor choice and risk come straight from the inputs; the figures, noise,
// curves, yields and deck start from the report AnalyseDesign returns. A difference in the report
// can therefore spread to many lines below it, and the first line that differs is the one to look
// at first.
void Digest(int number, const Case &c) {
  Put("\n\n=== design ");
  Put(std::to_string(number));

  DesignState state;
  state.Freq = c.freq;
  state.Cap = c.caps;
  const StageTexts texts = CalcStages(state, c.type, c.order, ".");
  Line("main window");
  for (const auto &t : texts) {
    Put(t);
    Put(" | ");
  }

  DesignChoices choices;
  choices.series = c.series;
  choices.resistorTolerance = c.rTol;
  choices.capacitorTolerance = c.cTol;
  choices.capacitorSeries = c.capSeries;
  choices.opAmp = c.opAmp;

  // This gets the frequency but not the capacitors in state, so the case's own capacitors have no
  // part in what is chosen here.
  const auto chosen = ChooseCapacitors(c.freq, c.type, c.order, choices);
  Line("choose capacitors");
  for (const auto &fit : chosen) {
    if (!fit) {
      Put("- | ");
      continue;
    }
    for (double v : {fit->capacitor, fit->standard.R1, fit->standard.R2, fit->standard.Rfb,
                     fit->outside, fit->margin, fit->error})
      Hex(v);
    Put(fit->inRange ? "in | " : "out | ");
  }
  const auto risk = StagesAtRisk(state, c.type, c.order, choices);
  Line("at risk");
  for (bool r : risk)
    Put(r ? "1" : "0");

  const DesignReport report = AnalyseDesign(state, c.type, c.order, choices);
  Line("failure");
  Put(DescribeFailure(report.failure));
  for (std::size_t i = 0; i < kStageCount; ++i) {
    const StageReport &s = report.stages[i];
    const std::string n = "stage " + std::to_string(i + 1);
    Line(n + " status");
    // Status and ranges print as their numeric values, so renumbering those values changes the
    // digest even when no figure moves.
    Hex(static_cast<double>(s.status));
    Hex(static_cast<double>(s.r1Range));
    Hex(static_cast<double>(s.r2Range));
    Hex(static_cast<double>(s.rfbRange));
    Put(s.opAmpTooSlow ? "too-slow " : "");
    Parts(n + " exact", s.exact);
    Parts(n + " standard", s.standard);
    Line(n + " figures");
    for (const Figure &f :
         {s.idealF0, s.idealQ, s.f0, s.q, s.f0ErrorPercent, s.qErrorPercent, s.gbwMinMHz,
          s.opAmpPair.f0KHz, s.opAmpPair.q, s.compensatedPair.f0KHz, s.compensatedPair.q})
      Hex(f);
    Corners(n + " corners", s.corners);
    Corners(n + " op-amp corners", s.opAmpCorners);
    if (s.compensated)
      Parts(n + " compensated", *s.compensated);
    if (s.compensatedStandard)
      Parts(n + " compensated standard", *s.compensatedStandard);
  }
  Figures("ideal", report.ideal);
  Figures("standard", report.standard);
  Figures("with op-amp", report.withOpAmp);
  Line("stopband");
  Put(report.stopband.applicable ? "applicable " : "not ");
  Put(report.stopband.climbsBack ? "climbs " : "");
  for (const Figure &f :
       {report.stopband.at10FDb, report.stopband.at100FDb, report.stopband.deepestDb,
        report.stopband.deepestKHz, report.stopband.at1000FDb})
    Hex(f);
  Line("magnitude at F");
  Hex(DesignMagnitudeDb(report, c.freq, false));
  Hex(DesignMagnitudeDb(report, c.freq, true));

  const NoiseFigures noise = DesignNoise(report);
  Line("noise");
  Put(noise.applicable ? "applicable " : "not ");
  Hex(static_cast<double>(noise.evaluations));
  NoiseBandOf("noise to 10 F", noise.to10F);
  NoiseBandOf("noise to 100 F", noise.to100F);

  const ResponseCurve curve = SampleResponse(report);
  Line("response curve");
  Hex(curve.freqKHz);
  Hex(curve.peakDb);
  for (const ResponsePoint &p : curve.points) {
    Hex(p.fKHz);
    Hex(p.idealDb);
    Hex(p.standardDb);
  }

  const Result<FilterCurves> sampled = SampleFilterCurves(report);
  // Curves without a result read as empty ones, with their reason.
  const FilterCurves curves = sampled ? *sampled : FilterCurves{};
  Line("curves");
  Put(sampled ? "computed " : "not ");
  Put(sampled ? std::string() : ReasonText(sampled.reason()));
  Values("curves.f", curves.fKHz);
  Values("curves.t", curves.tUs);
  Samples("exact", curves.exact);
  Samples("built", curves.built);
  Values("curves.noise", curves.noiseNv);
  for (const auto &s : curves.stageNoiseNv)
    Values("curves.stage noise", s);

  // The band is given the Result itself, not the empty curves used for printing, so a failure
  // above reaches it as a failure.
  const Result<ResponseBand> banded = SampleResponseBand(report, sampled, kDigestBandBuilds);
  // A band without a result reads as an empty one; where every build
  // oscillates, with the builds drawn, all of them oscillating.
  ResponseBand band;
  if (banded) {
    band = *banded;
  } else if (banded.reason().kind == Reason::Kind::EveryBuildOscillates) {
    band.builds = kDigestBandBuilds;
    band.oscillating = 1;
  }
  Line("band");
  Put(banded ? "computed " : "not ");
  Put(banded ? std::string() : ReasonText(banded.reason()));
  Hex(static_cast<double>(band.builds));
  Hex(band.oscillating);
  // The four bands share the same two names, so their order tells them apart: magnitude, phase,
  // delay, step.
  for (const CurveBand *b : {&band.magnitudeDb, &band.phaseDeg, &band.delayUs, &band.step}) {
    Values("band.low", b->low);
    Values("band.high", b->high);
  }
  Line("response table");
  Put(ResponseTable(sampled, banded.valueOrNull(), "."));

  const Cascade built = CascadeOf(report, true);
  // The noise is sampled at the frequencies of the curves above; where those failed, this list is
  // empty.
  const Result<NoiseCurves> noised = SampleNoiseCurves(built.stages(), choices.opAmp, curves.fKHz);
  const NoiseCurves nc = noised ? *noised : NoiseCurves{};
  Line("noise curves");
  Put(noised ? "computed " : "not ");
  Values("noise.total", nc.totalNv);
  Values("noise.resistors", nc.resistorsNv);
  for (const auto &s : nc.stageNv)
    Values("noise.stage", s);

  const Result<BuildYield> estimated = EstimateYield(report, kDigestYieldBuilds);
  // Null when there is no estimate; Yield then prints "not" and the empty yield, and the tips
  // below are handed the same null.
  const BuildYield *yield = estimated.valueOrNull();
  Yield("yield", yield);
  // The members of view are pointers, which Yield takes as they are, so tighter stays a named
  // object that outlives their use.
  const TighterEstimates tighter(report, kDigestYieldBuilds);
  const TighterYields view = tighter.View();
  // One line for each tighter step the menus have, estimated or not.
  if (NextTighter(report.choices.resistorTolerance, kResistorTolerances))
    Yield("yield tighter resistors", view.resistors);
  if (NextTighter(report.choices.capacitorTolerance, kCapacitorTolerances))
    Yield("yield tighter capacitors", view.capacitors);
  // These texts are written once with a decimal point and once with a comma. The tips reuse the
  // yields estimated above, while the details and the table are given a build count instead.
  for (const char *sep : {".", ","}) {
    for (int s = 0; s < kStageCount; ++s)
      Texts("stage tips", StageTipLines(report, s, yield, sep, view));
    Texts("filter tips", FilterTipLines(report, yield, sep, view));
    for (const auto &group : DesignDetails(report, state, sep, kDigestYieldBuilds))
      Texts("details", group);
    Line("table");
    Put(DesignTable(report, sep, kDigestYieldBuilds));
  }
  Line("deck");
  Put(SpiceDeck(report, "digest").value_or("none"));
}

} // namespace

int main(int argc, char **argv) {
  // Every design, or the one whose number is given.
  const int only = argc > 1 ? std::stoi(argv[1]) : -1;
  int number = 0;
  // The nesting order fixes the design numbers, so a changed loop order would make an argument N
  // name another design.
  for (int type = 0; type < kFilterTypeCount; ++type)
    for (int order = 0; order < kOrderCount; ++order)
      for (std::size_t v = 0; v < kVariants.size(); ++v)
        for (std::size_t o = 0; o < kOpAmps.size(); ++o) {
          // Every op-amp with every variant would be 480 designs; each
          // variant meets every op-amp over the types instead.
          if ((static_cast<std::size_t>(type + order) + v) % 2 != o % 2 && o != 0)
            continue;
          // Three op-amps remain for each variant: positions 0, 2 and 4 where type + order + v is
          // even, 0, 1 and 3 where it is odd. So type 0, order 0 takes designs 0 to 11, and design
          // 4 is variant 1 with op-amp 1.
          const Variant &var = kVariants[v];
          const Case c{type,     order,    var.freq,      var.caps,  var.series,
                       var.rTol, var.cTol, var.capSeries, kOpAmps[o]};
          if (only < 0 || only == number)
            Digest(number, c);
          // Counted even when not printed, so N names the same design as in a full run; skipped
          // pairings take no number.
          ++number;
        }
  Put("\n");
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
