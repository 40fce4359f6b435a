#include "core/text/DesignTable.h"

#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/Noise.h"
#include "core/analysis/StabilityBudget.h"
#include "core/text/DesignTips.h"
#include "core/text/FigureText.h"

#include <array>
#include <vector>

namespace vimo {
namespace {

constexpr std::string_view kBudgetHeader = "Mismatch budget (%)", kStableAtHeader = "Stable at";

// clang-format off
constexpr std::array kHeader = {
    "Stage",        "C (nF)",      "R1 (kΩ)",       "R2 (kΩ)",             "Rfb (kΩ)",
    "f0 (kHz)",     "Q",           "R1 std (kΩ)",   "R2 std (kΩ)",         "Rfb std (kΩ)",
    "f0 std (kHz)", "Q std",       "Q min",         "Q max",               "GBW min (MHz)",
    "f0 error (%)", "Q error (%)", "Can oscillate", "Mismatch budget (%)", "Stable at",
    "Parts to check",
};
// The columns after those, with an op-amp entered: the stage as built
// with it, and the resistors compensated for it.
constexpr std::array kOpAmpHeader = {
    "f0 op-amp (kHz)", "Q op-amp",       "Q min op-amp",     "Q max op-amp",
    "Can oscillate op-amp", "R1 comp (kΩ)", "R2 comp (kΩ)", "R1 comp std (kΩ)",
    "R2 comp std (kΩ)", "f0 comp std (kHz)", "Q comp std",
};
// clang-format on

// The compensated resistors' cell where there are none.
constexpr std::string_view kTooSlowText = "the op-amp is too slow for the stage";

// Appends one line of tab-separated cells.
void AddLine(std::string &text, const std::vector<std::string> &cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0)
      text += '\t';
    text += cells[i];
  }
  text += '\n';
}

std::string QMax(const FigureText &w, const CornerAnalysis &corners) {
  if (!corners.applicable)
    return std::string(kNotApplicableText);
  if (corners.canOscillate)
    return std::string(kUnboundedText);
  return w.Number(corners.qMax);
}

// The standard parts outside the range where the stage behaves as drawn,
// with the reason, so the user knows to pick another capacitor.
std::string PartsToCheck(const StageReport &st) {
  std::string notes;
  const std::pair<const char *, RangeFlag> parts[] = {
      {"R1", st.r1Range}, {"R2", st.r2Range}, {"Rfb", st.rfbRange}};
  for (const auto &[name, flag] : parts) {
    if (flag == RangeFlag::InRange)
      continue;
    if (!notes.empty())
      notes += "; ";
    notes += std::string(name) + " " + std::string(DescribeRange(flag));
  }
  return notes;
}

// The menu's tolerance pairs at which no corner of the stage oscillates.
std::string StableAt(const StageReport &st, std::string_view separator) {
  const std::string pairs = TolerancePairsText(StableTolerancePairs(st.standard), separator);
  return pairs.empty() ? "none" : pairs;
}

// Whether the stage's capacitor can be bought from the capacitor series:
// "yes", or "no" with the members on either side of it.
std::string CapacitorInSeries(const FigureText &w, double capNF, Series series) {
  const auto n = NeighboursOf(series, capNF);
  if (n && n->below == capNF && n->above == capNF)
    return "yes";
  if (!n)
    return "no";
  if (n->below == n->above)
    return "no: " + w.Number(n->below);
  return "no: " + w.Number(n->below) + " or " + w.Number(n->above);
}

// A share of builds in %; a share of none where some build can oscillate
// (a tolerance corner does) is of the builds drawn, and says so.
std::string SharePercent(const FigureText &w, double share, bool canOscillate) {
  if (share == 0 && canOscillate)
    return std::string(kNoneDrawnText);
  return w.Percent(FiniteFigure(share));
}

// The op-amp's cells of the filter where it oscillates with the op-amp:
// there is no steady response to give a figure of.
constexpr std::string_view kOscillatesText = "oscillates: no steady response";

// Whether the cascade as built oscillates with the op-amp, each stage
// loaded by the next: "no", "yes: stages 1 and 2 together", "yes: stage 3
// alone" (the stages that do alone).
std::string LoadedVerdict(const DesignReport &r) {
  const LoadedStability &l = r.loaded;
  if (!l.computed)
    return std::string(kNotApplicableText);
  if (l.stable)
    return "no";
  std::string stages;
  if (l.AnyAloneOscillates()) {
    for (std::size_t i = 0; i < l.aloneOscillates.size(); ++i)
      if (l.aloneOscillates[i])
        stages += (stages.empty() ? "" : ", ") + std::to_string(i + 1);
    return "yes: stage " + stages + " alone";
  }
  for (std::size_t k = 0; k < l.runCount; ++k) {
    std::string run;
    for (std::size_t i = l.runs[k].first; i <= l.runs[k].second; ++i)
      run += (i == l.runs[k].first    ? ""
              : i == l.runs[k].second ? " and "
                                      : ", ") +
             std::to_string(i + 1);
    stages += (stages.empty() ? "stages " : "; stages ") + run + " together";
  }
  return "yes: " + stages;
}

bool StageCanOscillate(const StageReport &st, const DesignChoices &c) {
  const CornerAnalysis &k = c.opAmp.ideal() ? st.corners : st.opAmpCorners;
  return st.status == StageStatus::Sized && k.applicable && k.canOscillate;
}

// With the op-amp, of the whole cascade, each stage loaded by the next.
bool FilterCanOscillate(const DesignReport &r) {
  if (!r.choices.opAmp.ideal())
    return r.loadedCorners.AnyCanOscillate();
  for (const StageReport &st : r.stages)
    if (StageCanOscillate(st, r.choices))
      return true;
  return false;
}

// The op-amp's cells of a stage row, in the order of kOpAmpHeader.
std::vector<std::string> OpAmpCells(const FigureText &w, const StageReport &st) {
  const CornerAnalysis &k = st.opAmpCorners;
  const std::string na(kNotApplicableText);
  std::vector<std::string> cells = {
      w.Number(st.opAmpPair.f0KHz),
      w.Number(st.opAmpPair.q),
      k.applicable ? w.Number(k.qMin) : na,
      QMax(w, k),
      k.applicable ? (k.canOscillate ? "yes" : "no") : na,
  };
  if (st.opAmpTooSlow) {
    cells.push_back(std::string(kTooSlowText));
    cells.insert(cells.end(), 5, na);
    return cells;
  }
  const auto value = [&](const std::optional<StageParts> &p, double StageParts::*r) {
    return p ? w.Number((*p).*r) : na;
  };
  cells.push_back(value(st.compensated, &StageParts::R1));
  cells.push_back(value(st.compensated, &StageParts::R2));
  cells.push_back(value(st.compensatedStandard, &StageParts::R1));
  cells.push_back(value(st.compensatedStandard, &StageParts::R2));
  cells.push_back(w.Number(st.compensatedPair.f0KHz));
  cells.push_back(w.Number(st.compensatedPair.q));
  return cells;
}

void StageRow(std::string &text, const FigureText &w, std::size_t index, const StageReport &st,
              const DesignChoices &choices, std::string_view separator,
              const Result<BuildYield> &y) {
  const CornerAnalysis &c = st.corners;
  std::vector<std::string> cells = {
      std::to_string(index + 1),
      w.Number(st.capacitor),
      w.Number(st.exact.R1),
      w.Number(st.exact.R2),
      w.Number(st.exact.Rf),
      w.Number(st.idealF0),
      w.Number(st.idealQ),
      w.Number(st.standard.R1),
      w.Number(st.standard.R2),
      w.Number(st.standard.Rf),
      w.Number(st.f0),
      w.Number(st.q),
      c.applicable ? w.Number(c.qMin) : std::string(kNotApplicableText),
      QMax(w, c),
      w.Number(st.gbwMinMHz),
      w.Fixed3(st.f0ErrorPercent),
      w.Fixed3(st.qErrorPercent),
      c.applicable ? (c.canOscillate ? "yes" : "no") : std::string(kNotApplicableText),
      c.applicable ? w.Percent(MismatchBudget(st.standard, choices.resistorTolerance))
                   : std::string(kNotApplicableText),
      c.applicable ? StableAt(st, separator) : std::string(kNotApplicableText),
      CapacitorInSeries(w, st.capacitor, choices.capacitorSeries),
      PartsToCheck(st),
  };
  if (!choices.opAmp.ideal())
    for (std::string &cell : OpAmpCells(w, st))
      cells.push_back(std::move(cell));
  cells.push_back(y && y->stages[index].applicable ? SharePercent(w, y->stages[index].oscillating,
                                                                  StageCanOscillate(st, choices))
                                                   : std::string(kNotApplicableText));
  AddLine(text, cells);
}

// An op-amp value as entered; an absent one is the ideal op-amp's.
std::string OpAmpValue(const FigureText &w, const std::optional<double> &v, const char *ideal) {
  return v ? w.Number(FiniteFigure(*v)) : std::string(ideal);
}

void FilterLines(std::string &text, const FigureText &w, const DesignReport &r,
                 const Result<BuildYield> &y) {
  AddLine(text, {"Type", std::string(FilterTypeName(r.typeIndex))});
  AddLine(text, {"Order", std::string(OrderName(r.orderIndex))});
  AddLine(text, {"F (kHz)", w.Number(FiniteFigure(r.freq))});
  AddLine(text, {"Series", std::string(SeriesName(r.choices.series))});
  AddLine(text, {"R tolerance (%)", w.Percent(FiniteFigure(r.choices.resistorTolerance))});
  AddLine(text, {"C tolerance (%)", w.Percent(FiniteFigure(r.choices.capacitorTolerance))});
  const OpAmp &op = r.choices.opAmp;
  const bool withOpAmp = !op.ideal();
  if (!withOpAmp) {
    AddLine(text, {"Op-amp", "ideal op-amp"});
  } else {
    AddLine(text, {"Op-amp GBW (MHz)", OpAmpValue(w, op.gbwMHz, "unlimited")});
    AddLine(text, {"Op-amp open-loop gain (dB)", OpAmpValue(w, op.openLoopDb, "unlimited")});
    AddLine(text, {"Op-amp output resistance (Ω)", OpAmpValue(w, op.outputOhm, "none")});
    AddLine(text, {"Oscillates with op-amp, each stage loaded by the next", LoadedVerdict(r)});
  }
  // Where it oscillates, the op-amp's cells say so instead of a figure.
  const bool oscillates = FilterOscillatesWithOpAmp(r);
  auto opAmpFigure = [&](std::string cell) {
    return oscillates ? std::string(kOscillatesText) : cell;
  };
  // The noise entered, with or without the rest of an op-amp: the noise
  // rows below are worked out with it.
  if (op.voltageNoiseNv || op.currentNoisePa) {
    AddLine(text, {"Op-amp voltage noise (nV/√Hz)", OpAmpValue(w, op.voltageNoiseNv, "none")});
    AddLine(text, {"Op-amp current noise (pA/√Hz)", OpAmpValue(w, op.currentNoisePa, "none")});
  }
  // The cascade's figures side by side: as sized, as built from the
  // standard values, and, with an op-amp entered, as built with it.
  const FilterFigures &e = r.ideal, &s = r.standard, &o = r.withOpAmp;
  auto line = [&](std::vector<std::string> cells, const std::string &opAmpCell) {
    if (withOpAmp)
      cells.push_back(opAmpCell);
    AddLine(text, cells);
  };
  line({"Filter", "exact", "std"}, "op-amp");
  line({"DC gain (dB)", w.Number(e.dcGainDb), w.Number(s.dcGainDb)},
       opAmpFigure(w.Number(o.dcGainDb)));
  line({"Corner (kHz)", w.Number(e.cornerKHz), w.Number(s.cornerKHz)},
       opAmpFigure(w.Number(o.cornerKHz)));
  line({"Corner error (%)", w.Fixed3(e.cornerErrorPercent), w.Fixed3(s.cornerErrorPercent)},
       opAmpFigure(w.Fixed3(o.cornerErrorPercent)));
  line({"Peak above DC (dB)", w.Number(e.peakDb), w.Number(s.peakDb)},
       opAmpFigure(w.Number(o.peakDb)));
  line({"Group delay at DC (µs)", w.Number(e.groupDelayUs), w.Number(s.groupDelayUs)},
       opAmpFigure(w.Number(o.groupDelayUs)));
  if (withOpAmp) {
    // The stopband as built with the op-amp, in its column: levels from
    // the DC gain, where the response data are absolute.
    const StopbandFigures &b = r.stopband;
    auto opAmpLine = [&](const char *name, const std::string &cell) {
      AddLine(text, {name, "", "", opAmpFigure(cell)});
    };
    opAmpLine("Stopband at 10·F from DC gain (dB)", w.Number(b.at10FDb));
    opAmpLine("Stopband at 100·F from DC gain (dB)", w.Number(b.at100FDb));
    opAmpLine("Stopband deepest from DC gain (dB)", w.Number(b.deepestDb));
    opAmpLine("Stopband deepest at (kHz)", w.Number(b.deepestKHz));
    opAmpLine("Stopband at 1000·F from DC gain (dB)", w.Number(b.at1000FDb));
  }
  // The noise is of the filter as built only: its op-amp and its standard
  // resistors are what make it, so it stands in the last column.
  const NoiseFigures n = DesignNoise(r);
  const std::vector<std::string> blanks(withOpAmp ? 2 : 1, "");
  auto builtLine = [&](const std::string &name, const std::string &cell) {
    std::vector<std::string> cells = {name};
    cells.insert(cells.end(), blanks.begin(), blanks.end());
    cells.push_back(cell);
    AddLine(text, cells);
  };
  builtLine("Noise 1 Hz to 10·F (µV rms)", opAmpFigure(w.Number(n.to10F.totalUv)));
  builtLine("Noise 1 Hz to 100·F (µV rms)", opAmpFigure(w.Number(n.to100F.totalUv)));
  const std::string na(kNotApplicableText);
  builtLine("Largest noise source 1 Hz to 10·F",
            opAmpFigure(n.applicable ? NoiseContributorText(n.to10F.largest) : na));
  builtLine("Largest noise source 1 Hz to 100·F",
            opAmpFigure(n.applicable ? NoiseContributorText(n.to100F.largest) : na));
  // The tooltips' shares of builds, of the builds as built (with the
  // op-amp when one is entered).
  const bool computed = y && y->oscillatingBuilds;
  builtLine("Builds, every part uniform within its tolerance",
            computed ? std::to_string(y->builds) : na);
  // With the op-amp a build oscillates as a whole, each stage loaded by
  // the next.
  builtLine(withOpAmp ? "Builds oscillating with op-amp, each stage loaded by the next (%)"
                      : "Builds with an oscillating stage (%)",
            computed ? SharePercent(w, *y->oscillatingBuilds, FilterCanOscillate(r)) : na);
  builtLine(withOpAmp ? "Corner more than 5 % off, of builds that do not oscillate (%)"
                      : "Corner more than 5 % off, of builds without an oscillating stage (%)",
            computed ? w.Percent(y->cornerMissWhereStable) : na);
}

} // namespace

std::string DesignTable(const DesignReport &report, std::string_view separator, int yieldBuilds) {
  const FigureText w(separator, kTableDigits);
  std::string text;
  // The capacitor series is named in its column's head, before the last.
  std::vector<std::string> header(kHeader.begin(), kHeader.end());
  header.insert(header.end() - 1,
                "C in " + std::string(SeriesName(report.choices.capacitorSeries)));
  if (!report.choices.opAmp.ideal()) {
    // The budget and the pairs are the damping term's, which knows no
    // op-amp: beside the op-amp's own verdict they say whose they are.
    for (std::string &name : header)
      if (name == kBudgetHeader)
        name = "Mismatch budget ideal op-amp (%)";
      else if (name == kStableAtHeader)
        name = "Stable at ideal op-amp";
    header.insert(header.end(), kOpAmpHeader.begin(), kOpAmpHeader.end());
  }
  header.push_back(report.choices.opAmp.ideal() ? "Builds oscillating (%)"
                                                : "Builds oscillating op-amp (%)");
  AddLine(text, header);
  if (report.failure != DesignFailure::None) {
    AddLine(text, {"Not computed: " + std::string(DescribeFailure(report.failure))});
    return text;
  }
  const Result<BuildYield> yield = EstimateYield(report, yieldBuilds);
  for (std::size_t i = 0; i < report.stages.size(); ++i)
    if (report.stages[i].status == StageStatus::Sized)
      StageRow(text, w, i, report.stages[i], report.choices, separator, yield);
  FilterLines(text, w, report, yield);
  return text;
}

} // namespace vimo
