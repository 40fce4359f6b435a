#include "core/DesignTable.h"

#include "core/DesignReport.h"
#include "core/DesignTips.h"
#include "core/FigureText.h"
#include "core/Noise.h"
#include "core/StabilityBudget.h"

#include <array>
#include <vector>

namespace vimo {
namespace {

// clang-format off
constexpr std::array kHeader = {
    "Stage",        "C (nF)",      "R1 (kΩ)",       "R2 (kΩ)",             "Rfb (kΩ)",
    "f0 (kHz)",     "Q",           "R1 std (kΩ)",   "R2 std (kΩ)",         "Rfb std (kΩ)",
    "f0 std (kHz)", "Q std",       "Q min",         "Q max",               "GBW min (MHz)",
    "f0 error (%)", "Q error (%)", "Can oscillate", "Mismatch budget (%)", "Stable at",
    "Parts to check",
};
// clang-format on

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

void StageRow(std::string &text, const FigureText &w, std::size_t index, const StageReport &st,
              const DesignChoices &choices, std::string_view separator) {
  const CornerAnalysis &c = st.corners;
  AddLine(text, {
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
  });
}

void FilterLines(std::string &text, const FigureText &w, const DesignReport &r) {
  AddLine(text, {"Type", std::string(FilterTypeName(r.typeIndex))});
  AddLine(text, {"Order", std::string(OrderName(r.orderIndex))});
  AddLine(text, {"F (kHz)", w.Number(FiniteFigure(r.freq))});
  AddLine(text, {"Series", std::string(SeriesName(r.choices.series))});
  AddLine(text, {"R tolerance (%)", w.Percent(FiniteFigure(r.choices.resistorTolerance))});
  AddLine(text, {"C tolerance (%)", w.Percent(FiniteFigure(r.choices.capacitorTolerance))});
  // The cascade's figures side by side: as sized, and as built from the
  // standard values.
  AddLine(text, {"Filter", "exact", "std"});
  const FilterFigures &e = r.ideal, &s = r.standard;
  AddLine(text, {"DC gain (dB)", w.Number(e.dcGainDb), w.Number(s.dcGainDb)});
  AddLine(text, {"Corner (kHz)", w.Number(e.cornerKHz), w.Number(s.cornerKHz)});
  AddLine(text,
          {"Corner error (%)", w.Fixed3(e.cornerErrorPercent), w.Fixed3(s.cornerErrorPercent)});
  AddLine(text, {"Peak above DC (dB)", w.Number(e.peakDb), w.Number(s.peakDb)});
  AddLine(text, {"Group delay at DC (µs)", w.Number(e.groupDelayUs), w.Number(s.groupDelayUs)});
  // The noise is of the filter as built only: its op-amp and its standard
  // resistors are what make it.
  const NoiseFigures n = DesignNoise(r);
  AddLine(text, {"Noise 1 Hz to 10·F (µV rms)", "", w.Number(n.to10F.totalUv)});
  AddLine(text, {"Noise 1 Hz to 100·F (µV rms)", "", w.Number(n.to100F.totalUv)});
  AddLine(text, {"Largest noise source", "",
                 n.applicable ? NoiseContributorText(n.to100F.largest)
                              : std::string(kNotApplicableText)});
}

} // namespace

std::string DesignTable(const DesignReport &report, std::string_view separator) {
  const FigureText w(separator, kTableDigits);
  std::string text;
  // The capacitor series is named in its column's head, before the last.
  std::vector<std::string> header(kHeader.begin(), kHeader.end());
  header.insert(header.end() - 1,
                "C in " + std::string(SeriesName(report.choices.capacitorSeries)));
  AddLine(text, header);
  if (report.failure != DesignFailure::None) {
    AddLine(text, {"Not computed: " + std::string(DescribeFailure(report.failure))});
    return text;
  }
  for (std::size_t i = 0; i < report.stages.size(); ++i)
    if (report.stages[i].status == StageStatus::Sized)
      StageRow(text, w, i, report.stages[i], report.choices, separator);
  FilterLines(text, w, report);
  return text;
}

} // namespace vimo
