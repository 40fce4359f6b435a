#include "core/text/DesignTips.h"

#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/Noise.h"
#include "core/analysis/StabilityBudget.h"
#include "core/analysis/ToleranceCorners.h"
#include "core/text/FigureText.h"

#include <optional>
#include <utility>

namespace vimo {

namespace {

// Short figures: four significant digits say more than the parts' own
// tolerance can hold, and are enough to tell two designs apart.
constexpr int kFigureDigits = 4;

} // namespace

std::string TolerancePairsText(const std::vector<TolerancePair> &pairs,
                               std::string_view separator) {
  // A decimal comma would read as the list's: the pairs are apart by ";".
  const std::string_view between = separator == "," ? "; " : ", ";
  std::string text;
  for (const TolerancePair &p : pairs) {
    if (!text.empty())
      text += between;
    text +=
        TolerancePercent(p.resistor, separator) + "/" + TolerancePercent(p.capacitor, separator);
  }
  return text;
}

namespace {

std::string StageName(int stage) {
  return "Stage " + std::to_string(stage + 1);
}

// The achieved figure with its error against the ideal one.
std::string Achieved(const FigureText &w, const char *name, const Figure &value,
                     const Figure &error, const char *unit) {
  if (!value)
    return std::string(name) + " none";
  std::string out = std::string(name) + " = " + w.Number(*value) + unit;
  if (error)
    out += " (" + w.SignedPercent(*error) + ")";
  return out;
}

// The one line that stands for all others when the report has no design.
std::optional<std::string> FailureLine(const DesignReport &report) {
  if (report.failure == DesignFailure::None)
    return std::nullopt;
  return ReasonText(Reason::NoDesign(report.failure));
}

// Whether the typed capacitor can be bought from the capacitor series, and
// if not, the two members around it. It is written in full, as the field
// writes a value back: four digits could hide what keeps it out.
std::string CapacitorLine(const FigureText &w, double capNF, Series series) {
  const std::string name(SeriesName(series));
  const std::string c = "C = " + w.Number(capNF, 15) + " nF";
  const auto n = NeighboursOf(series, capNF);
  if (n && n->below == capNF && n->above == capNF)
    return c + " is in " + name;
  if (!n)
    return c + " is not in " + name;
  if (n->below == n->above)
    return c + " is not in " + name + ": the nearest is " + w.Number(n->below, 15) + " nF";
  return c + " is not in " + name + ": the nearest are " + w.Number(n->below, 15) + " nF and " +
         w.Number(n->above, 15) + " nF";
}

std::optional<double> TighterResistors(const DesignChoices &c) {
  return NextTighter(c.resistorTolerance, kResistorTolerances);
}
std::optional<double> TighterCapacitors(const DesignChoices &c) {
  return NextTighter(c.capacitorTolerance, kCapacitorTolerances);
}

// The builds of the same design with other tolerances: the estimate reads
// only the cascade and the choices.
Result<BuildYield> YieldWith(const DesignReport &report, double resistorTolerance,
                             double capacitorTolerance, const YieldRun &run) {
  DesignReport other = report;
  other.choices.resistorTolerance = resistorTolerance;
  other.choices.capacitorTolerance = capacitorTolerance;
  return EstimateYield(other, run);
}

// A share of builds as a line writes it: "≈ 44 %" while it is a first
// estimate that more builds will refine.
std::string BuildShare(const FigureText &w, const BuildYield &yield, double share) {
  return (yield.estimate ? "≈ " : "") + w.Share(share);
}

// "With ±0.5 % resistors instead, " for each part a step tighter whose
// yield was estimated, with what that yield says; `say` is given the
// yield and the resistor and capacitor tolerances it is for.
template <class Say>
void TighterLines(TipLines &lines, const FigureText &w, const DesignChoices &c,
                  TighterYields tighter, Say say) {
  const struct {
    std::optional<double> tolerance;
    const BuildYield *yield;
    const char *part;
    bool resistors;
  } steps[] = {{TighterResistors(c), tighter.resistors, " resistors", true},
               {TighterCapacitors(c), tighter.capacitors, " capacitors", false}};
  for (const auto &step : steps)
    if (step.tolerance && step.yield) {
      const double rt = step.resistors ? *step.tolerance : c.resistorTolerance;
      const double ct = step.resistors ? c.capacitorTolerance : *step.tolerance;
      if (auto what = say(*step.yield, rt, ct))
        lines.push_back("With " + w.Tolerance(*step.tolerance) + step.part + " instead, " + *what +
                        (step.yield->estimate ? " (estimating)" : "") + ".");
    }
}

// A count of builds with its thousands apart, "100 000", as a figure of
// the program's own (std::to_string of an int is locale-free).
std::string BuildCount(int builds) {
  std::string digits = std::to_string(builds), grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

// Whether some tolerance corner of the stage oscillates at these
// tolerances, by the same verdict as the stage's own (StabilityCorners):
// then a share of zero is of the builds drawn, not of every build.
bool StageCanOscillate(const StageReport &st, double rt, double ct, const OpAmp &opAmp) {
  if (st.status != StageStatus::Sized)
    return false;
  const CornerAnalysis k = AnalyseCorners(st.standard, rt, ct, opAmp);
  return k.applicable && k.canOscillate;
}

// With the op-amp the filter's verdict is the whole cascade's, each stage
// loaded by the next: some stage's tolerance corner tips it
// (AnalyseLoadedCorners).
bool FilterCanOscillate(const DesignReport &report, double rt, double ct) {
  const OpAmp &opAmp = report.choices.opAmp;
  if (!opAmp.ideal()) {
    if (rt == report.choices.resistorTolerance && ct == report.choices.capacitorTolerance)
      return report.loadedCorners.AnyCanOscillate();
    return AnalyseLoadedCorners(CascadeOf(report, true).stages(), rt, ct, opAmp, report.freq)
        .AnyCanOscillate();
  }
  for (const StageReport &st : report.stages)
    if (StageCanOscillate(st, rt, ct, opAmp))
      return true;
  return false;
}

// How the builds a share is of were drawn, for the first line that gives
// one: " (100 000 builds, every part uniform within its tolerance)", or
// without the count where the line has said it.
std::string DrawnAs(const BuildYield &y, bool counted = false) {
  return std::string(" (") + (counted ? "" : BuildCount(y.builds) + " builds, ") +
         "every part uniform within its tolerance" + (y.estimate ? "; estimating" : "") + ")";
}

// The share of a stage's builds that oscillate, "12.3 % of builds
// oscillate"; where none of the builds drawn did though a corner does,
// the count drawn and that some builds can. `first`: the line says how
// the builds were drawn.
std::string StageOscillating(const FigureText &w, const BuildYield &y, std::size_t i,
                             bool canOscillate, std::string_view at, bool first = false) {
  if (y.stages[i].oscillating == 0 && canOscillate)
    return "none of " + BuildCount(y.builds) + " builds oscillate" + std::string(at) +
           (first ? DrawnAs(y, true) : "") + ", though some can";
  return BuildShare(w, y, y.stages[i].oscillating) + " of builds oscillate" + std::string(at) +
         (first ? DrawnAs(y) : "");
}

// What keeps every build of a stage at risk stable, and what it may take.
void StabilityLines(TipLines &lines, const FigureText &w, const DesignReport &report,
                    const StageReport &st, std::size_t i, const BuildYield *yield,
                    TighterYields tighter) {
  const DesignChoices &c = report.choices;
  const std::string tolerances = w.Tolerances(c);
  // The budget, the pairs that keep every build stable and the matching by
  // hand are the damping term's, the ideal op-amp's: with a real one only
  // the builds (the yield with it) and the advice that holds for any
  // op-amp are given.
  // Every stage whose lines come here can oscillate at the chosen
  // tolerances; a step tighter the corners there say whether it still can.
  auto tighterShare = [&](const BuildYield &y, double rt, double ct) -> std::optional<std::string> {
    if (!y.stages[i].applicable)
      return std::nullopt;
    return StageOscillating(w, y, i, StageCanOscillate(st, rt, ct, c.opAmp), "");
  };
  if (!c.opAmp.ideal()) {
    if (yield && yield->stages[i].applicable)
      lines.push_back(
          StageOscillating(w, *yield, i, true, " at " + tolerances + " with this op-amp", true) +
          ".");
    lines.push_back("Or trim Rf on each build: a lower Rf gives it more damping.");
    TighterLines(lines, w, c, tighter, tighterShare);
    return;
  }
  const Figure budget = MismatchBudget(st.standard, c.resistorTolerance);
  const bool hasBudget = budget && *budget > 0;
  if (hasBudget) {
    lines.push_back("It keeps its damping only while the product of the ratios C1/C2 and Rf/Rg "
                    "stays under 1 + " +
                    w.Limit(*budget) + ", with R1 and R2 at " + w.Tolerance(c.resistorTolerance) +
                    ".");
  } else {
    const Figure nominal = MismatchBudget(st.standard, 0);
    if (nominal && *nominal > 0)
      lines.push_back("R1 and R2 at the ends of " + w.Tolerance(c.resistorTolerance) +
                      " alone can take all its damping.");
    else
      lines.push_back("Even with nominal parts it has no damping left.");
  }
  if (yield && yield->stages[i].applicable)
    lines.push_back(StageOscillating(w, *yield, i, true, " at " + tolerances, true) + ".");

  const std::string pairs = TolerancePairsText(StableTolerancePairs(st.standard), w.Separator());
  lines.push_back("Every build stays stable at: " +
                  (pairs.empty() ? std::string("none of the tolerances on offer")
                                 : pairs + " (resistors/capacitors)") +
                  ".");
  if (hasBudget) {
    const HandMatching m = MatchingByHand(st.standard, c.resistorTolerance, c.capacitorTolerance);
    std::vector<std::string> ways;
    // A matching is of the ratio, C1/C2 or Rf/Rg, against 1: said so, as a
    // difference against the nominal part would let a little more through.
    if (m.capacitorsAlone)
      ways.push_back("the ratio C1/C2 within 1 ± " + w.Limit(*m.capacitorsAlone) +
                     " with Rf and Rg as bought");
    if (m.feedbackAlone)
      ways.push_back("the ratio Rf/Rg within 1 ± " + w.Limit(*m.feedbackAlone) +
                     " with C1 and C2 as bought");
    if (m.eachPair)
      ways.push_back("the ratios C1/C2 and Rf/Rg each within 1 ± " + w.Limit(*m.eachPair));
    std::string matched;
    for (const std::string &way : ways)
      matched += (matched.empty() ? "" : ", or ") + way;
    if (!matched.empty())
      lines.push_back("Matched by hand every build stays stable: " + matched + ".");
  }
  lines.push_back("Or trim Rf on each build: a lower Rf gives it more damping.");
  TighterLines(lines, w, c, tighter, tighterShare);
}

// The integrated output noise of the filter as built, band by band, with
// the source that gives the most of it.
void NoiseLines(TipLines &lines, const FigureText &w, const NoiseFigures &noise) {
  if (!noise.applicable)
    return;
  const std::pair<const NoiseBand *, const char *> bands[] = {{&noise.to10F, "10·F"},
                                                              {&noise.to100F, "100·F"}};
  for (const auto &[band, top] : bands) {
    if (!band->totalUv)
      continue;
    std::string line =
        std::string("Output noise 1 Hz to ") + top + " " + w.Number(*band->totalUv) + " µV rms";
    if (band->largestUv)
      line += ", most from " + NoiseContributorText(band->largest) + " (" +
              w.Number(*band->largestUv) + " µV rms)";
    lines.push_back(line);
  }
}

// The stage as built with the op-amp: its dominant pair against the
// design's, or that it oscillates.
void OpAmpStageLine(TipLines &lines, const FigureText &w, const StageReport &st) {
  const PolePair &p = st.opAmpPair;
  if (!p.f0KHz) {
    lines.push_back("With the op-amp: no figures for these parts");
    return;
  }
  auto error = [](const Figure &value, const Figure &ideal) -> Figure {
    return value && ideal ? FiniteFigure((*value / *ideal - 1) * 100) : std::nullopt;
  };
  std::string line =
      "With the op-amp: " + Achieved(w, "f0", p.f0KHz, error(p.f0KHz, st.idealF0), " kHz") + ", " +
      Achieved(w, "Q", p.q, error(p.q, st.idealQ), "");
  if (!p.q)
    line += ": it oscillates with this op-amp";
  lines.push_back(line);
}

// R1 and R2 for the design's f0 and Q with the op-amp, exact and in the
// chosen series with what they achieve, or the one line that there are none.
void CompensationLines(TipLines &lines, const FigureText &w, const StageReport &st, Series series) {
  if (st.opAmpTooSlow) {
    lines.push_back("No compensated resistors: the op-amp is too slow for the stage.");
    return;
  }
  if (!st.compensated)
    return;
  lines.push_back("Compensated for the op-amp: R1 = " + w.Number(st.compensated->R1) +
                  " kΩ, R2 = " + w.Number(st.compensated->R2) + " kΩ");
  if (!st.compensatedStandard || series == Series::Exact)
    return;
  auto error = [](const Figure &value, const Figure &ideal) -> Figure {
    return value && ideal ? FiniteFigure((*value / *ideal - 1) * 100) : std::nullopt;
  };
  const PolePair &p = st.compensatedPair;
  lines.push_back(std::string(SeriesName(series)) +
                  ": R1 = " + w.Number(st.compensatedStandard->R1) +
                  " kΩ, R2 = " + w.Number(st.compensatedStandard->R2) + " kΩ, with the op-amp " +
                  Achieved(w, "f0", p.f0KHz, error(p.f0KHz, st.idealF0), " kHz") + ", " +
                  Achieved(w, "Q", p.q, error(p.q, st.idealQ), ""));
}

// The corner, peak and delay of a cascade: the corner said with what it is
// built with (`cornerWith`), the peak and delay after `with`.
void ResponseLines(TipLines &lines, const FigureText &w, const FilterFigures &f, double freq,
                   std::string_view cornerWith, std::string_view with) {
  if (f.cornerKHz) {
    std::string corner =
        "Corner " + std::string(cornerWith) + " " + w.Number(*f.cornerKHz) + " kHz";
    if (f.cornerErrorPercent)
      corner +=
          " (" + w.SignedPercent(*f.cornerErrorPercent) + " from " + w.Number(freq, 6) + " kHz)";
    lines.push_back(corner);
  }
  if (f.peakDb)
    lines.push_back("Peak" + std::string(with) + " " + w.Number(*f.peakDb, 3) + " dB above DC");
  if (f.groupDelayUs)
    lines.push_back("Group delay at DC" + std::string(with) + " " + w.Number(*f.groupDelayUs) +
                    " µs");
}

// The op-amp as entered, an absent value as the ideal one's (and one that
// is no number as none).
std::string OpAmpLine(const FigureText &w, const OpAmp &op) {
  auto value = [&w](const std::optional<double> &v, const char *unit, const char *ideal) {
    return v ? w.Number(FiniteFigure(*v)) + unit : std::string(ideal);
  };
  return "Op-amp: GBW " + value(op.gbwMHz, " MHz", "unlimited") + ", open-loop gain " +
         value(op.openLoopDb, " dB", "unlimited") + ", output resistance " +
         value(op.outputOhm, " Ω", "none");
}

// The cascade as built with the op-amp: its corner, peak and delay, and its
// stopband relative to the DC gain, with where it comes back up.
void OpAmpFilterLines(TipLines &lines, const FigureText &w, const DesignReport &report) {
  lines.push_back(OpAmpLine(w, report.choices.opAmp));
  const FilterFigures &f = report.withOpAmp;
  if (!f.applicable) {
    lines.push_back(ReasonText(
        OscillationReason(report.loaded).value_or(Reason{Reason::Kind::OpAmpResponseNotComputed})));
    return;
  }
  ResponseLines(lines, w, f, report.freq, "with the op-amp", " with the op-amp");
  const StopbandFigures &b = report.stopband;
  const double freq = report.freq;
  auto at = [&](const Figure &db, double times, const char *name) {
    return w.Number(*db) + " dB at " + w.Number(times * freq) + " kHz (" + name + ")";
  };
  if (b.at10FDb && b.at100FDb)
    lines.push_back("Stopband with the op-amp, from the DC gain: " + at(b.at10FDb, 10, "10·F") +
                    ", " + at(b.at100FDb, 100, "100·F"));
  if (b.climbsBack && b.deepestDb && b.deepestKHz && b.at1000FDb)
    lines.push_back("It comes back up: deepest " + w.Number(*b.deepestDb) + " dB at " +
                    w.Number(*b.deepestKHz) + " kHz, " + at(b.at1000FDb, 1000, "1000·F"));
}

// The builds that miss the corner by more than 5 %: those in which a
// stage oscillates have no corner at all, so they are given apart from
// the builds that have one. Where none of the builds drawn has an
// oscillating stage, that is said only if no stage can (no tolerance
// corner oscillates): otherwise the count drawn, and that some can.
//
// With the op-amp a build oscillates as a whole, each stage loaded by the
// next, and the lines say so of the filter rather than of a stage.
void CornerMissLines(TipLines &lines, const FigureText &w, const DesignChoices &c,
                     const BuildYield &y, bool canOscillate) {
  const std::string tolerances = w.Tolerances(c);
  if (*y.oscillatingBuilds == 0 && !canOscillate) {
    if (y.cornerMissWhereStable)
      lines.push_back("Corner more than 5 % off in " + BuildShare(w, y, *y.cornerMissWhereStable) +
                      " of builds at " + tolerances + DrawnAs(y));
    return;
  }
  const std::string loaded = ", each stage loaded by the next";
  if (*y.oscillatingBuilds == 0)
    lines.push_back((y.loaded ? "The filter oscillates with this op-amp in none of "
                              : "No stage oscillates in any of ") +
                    BuildCount(y.builds) + " builds at " + tolerances + DrawnAs(y, true) +
                    (y.loaded ? loaded : "") + ", though some can");
  else
    lines.push_back(
        (y.loaded ? "The filter oscillates with this op-amp in " : "A stage oscillates in ") +
        BuildShare(w, y, *y.oscillatingBuilds) + " of builds at " + tolerances + DrawnAs(y) +
        (y.loaded ? loaded : "") + ": they have no corner");
  if (y.cornerMissWhereStable)
    lines.push_back("Corner more than 5 % off in " + BuildShare(w, y, *y.cornerMissWhereStable) +
                    (y.loaded ? " of the builds that do not oscillate"
                              : " of the builds without an oscillating stage"));
}

// The same, for a yield a step tighter.
std::string TighterCornerMiss(const FigureText &w, const BuildYield &y, bool canOscillate) {
  if (*y.oscillatingBuilds == 0 && !canOscillate)
    return "the corner is more than 5 % off in " +
           BuildShare(w, y, y.cornerMissWhereStable.value_or(0)) + " of builds";
  const std::string who = y.loaded ? "the filter oscillates in " : "a stage oscillates in ";
  std::string said = *y.oscillatingBuilds == 0
                         ? who + "none of " + BuildCount(y.builds) + " builds, though some can,"
                         : who + BuildShare(w, y, *y.oscillatingBuilds) + " of builds";
  if (y.cornerMissWhereStable)
    said += " and the corner is more than 5 % off in " +
            BuildShare(w, y, *y.cornerMissWhereStable) + " of the others";
  return said;
}

// The builds that oscillate or miss the corner, and the same a step
// tighter.
void YieldLines(TipLines &lines, const FigureText &w, const DesignReport &report,
                const BuildYield *yield, TighterYields tighter) {
  if (!yield || !yield->oscillatingBuilds)
    return;
  const DesignChoices &c = report.choices;
  CornerMissLines(lines, w, c, *yield,
                  FilterCanOscillate(report, c.resistorTolerance, c.capacitorTolerance));
  TighterLines(lines, w, c, tighter,
               [&](const BuildYield &y, double rt, double ct) -> std::optional<std::string> {
                 if (!y.oscillatingBuilds)
                   return std::nullopt;
                 return TighterCornerMiss(w, y, FilterCanOscillate(report, rt, ct));
               });
}

// "stages 1 and 2", "stages 1, 2 and 3".
std::string StagesText(std::size_t first, std::size_t last) {
  std::string text = "stages " + std::to_string(first + 1);
  for (std::size_t k = first + 1; k <= last; ++k)
    text += (k == last ? " and " : ", ") + std::to_string(k + 1);
  return text;
}

// The stage in the filter as built with the op-amp, each stage loaded by
// the next: where it is stable alone yet oscillates with its neighbours,
// or where some of its builds within tolerance tip the filter though its
// own corners do not.
void LoadedStageLines(TipLines &lines, const DesignReport &report, std::size_t i) {
  const LoadedStability &l = report.loaded;
  if (FilterOscillatesWithOpAmp(report) && !l.aloneOscillates[i]) {
    for (std::size_t r = 0; r < l.runCount; ++r)
      if (l.runs[r].first <= i && i <= l.runs[r].second) {
        lines.push_back("Stable alone with this op-amp, but in the filter " +
                        StagesText(l.runs[r].first, l.runs[r].second) +
                        " oscillate together, each stage loaded by the next.");
        return;
      }
    return;
  }
  const StageReport &st = report.stages[i];
  if (report.loadedCorners.applicable && report.loadedCorners.canOscillate[i] &&
      !(st.opAmpCorners.applicable && st.opAmpCorners.canOscillate))
    lines.push_back("Within these tolerances some builds of this stage make the filter oscillate "
                    "with this op-amp, each stage loaded by the next.");
}

} // namespace

bool StageTipsNeedYield(const DesignReport &report, int stage) {
  if (report.failure != DesignFailure::None || !StageInRange(stage))
    return false;
  const StageReport &st = report.stages[static_cast<std::size_t>(stage)];
  const CornerAnalysis &corners = StabilityCorners(report, st);
  return st.status == StageStatus::Sized && corners.applicable && corners.canOscillate;
}

TipLines StageTipLines(const DesignReport &report, int stage, const BuildYield *yield,
                       std::string_view separator, TighterYields tighter) {
  if (auto failed = FailureLine(report))
    return {*failed};
  if (!StageInRange(stage))
    return {ReasonText(Reason{Reason::Kind::NoSuchStage})};
  const auto i = static_cast<std::size_t>(stage);
  const StageReport &st = report.stages[i];
  const std::string name = StageName(stage);
  switch (st.status) {
  case StageStatus::Absent:
    return {name + " is not part of this filter."};
  case StageStatus::NotSized:
    return {name + " is first order: there is nothing to size."};
  case StageStatus::Unbuildable:
    return {name + " cannot be built: a part comes out zero, negative or too large."};
  case StageStatus::Sized:
    break;
  }

  const FigureText w(separator, kFigureDigits);
  TipLines lines;
  std::string ideal = name + ":";
  if (st.idealF0)
    ideal += " f0 = " + w.Number(*st.idealF0) + " kHz";
  if (st.idealQ)
    ideal += std::string(st.idealF0 ? "," : "") + " Q = " + w.Number(*st.idealQ);
  lines.push_back(ideal);

  const std::string series(SeriesName(report.choices.series));
  lines.push_back(series + ": R1 = " + w.Number(st.standard.R1) + " kΩ, R2 = " +
                  w.Number(st.standard.R2) + " kΩ, Rfb = " + w.Number(st.standard.Rf) + " kΩ");
  lines.push_back("With these: " + Achieved(w, "f0", st.f0, st.f0ErrorPercent, " kHz") + ", " +
                  Achieved(w, "Q", st.q, st.qErrorPercent, ""));

  const bool withOpAmp = !report.choices.opAmp.ideal();
  if (withOpAmp)
    OpAmpStageLine(lines, w, st);

  const std::string tolerances = w.Tolerances(report.choices);
  const struct {
    const CornerAnalysis &corners;
    const char *name;
  } ranges[] = {{st.corners, "Q from "}, {st.opAmpCorners, "Q with the op-amp from "}};
  for (const auto &range : ranges) {
    const CornerAnalysis &k = range.corners;
    if (k.applicable && k.qMin) {
      const std::string top = k.qMax ? "to " + w.Number(*k.qMax) : "upward without bound";
      lines.push_back(range.name + w.Number(*k.qMin) + " " + top + " at " + tolerances);
    }
  }
  if (st.gbwMinMHz)
    lines.push_back("Op-amp GBW at least " + w.Number(*st.gbwMinMHz, 3) + " MHz");
  if (withOpAmp)
    CompensationLines(lines, w, st, report.choices.series);
  lines.push_back(CapacitorLine(w, st.capacitor, report.choices.capacitorSeries));

  const struct {
    const char *name;
    double kOhm;
    RangeFlag flag;
  } parts[] = {{"R1", st.standard.R1, st.r1Range},
               {"R2", st.standard.R2, st.r2Range},
               {"Rfb", st.standard.Rf, st.rfbRange}};
  for (const auto &p : parts)
    if (p.flag != RangeFlag::InRange)
      lines.push_back(std::string(p.name) + " = " + w.Number(p.kOhm) + " kΩ is " +
                      std::string(DescribeRange(p.flag)) + "; try another capacitor");

  if (withOpAmp)
    LoadedStageLines(lines, report, i);
  if (StageTipsNeedYield(report, stage)) {
    lines.push_back(withOpAmp ? "This stage can oscillate with this op-amp: within these "
                                "tolerances some builds have a pole off the left half plane."
                              : "This stage can oscillate: within these tolerances some builds "
                                "lose all damping.");
    StabilityLines(lines, w, report, st, i, yield, tighter);
  }
  return lines;
}

TipLines FilterTipLines(const DesignReport &report, const BuildYield *yield,
                        std::string_view separator, TighterYields tighter) {
  if (auto why = NoFilterReason(report))
    return {ReasonText(*why)};
  const FilterFigures &f = report.standard;

  const FigureText w(separator, kFigureDigits);
  const std::string series(SeriesName(report.choices.series));
  TipLines lines;
  // The filter as built oscillates: no corner, peak, delay or noise of it
  // (nor of the ideal op-amp's, which would read as its own), only the
  // op-amp, which stages do it, and how many builds.
  if (FilterOscillatesWithOpAmp(report)) {
    OpAmpFilterLines(lines, w, report);
    YieldLines(lines, w, report, yield, tighter);
    return lines;
  }
  if (f.dcGain && f.dcGainDb)
    lines.push_back("Filter: DC gain " + w.Number(*f.dcGain) + " (" + w.Number(*f.dcGainDb) +
                    " dB)");
  ResponseLines(lines, w, f, report.freq, "with " + series + " parts", "");
  NoiseLines(lines, w, DesignNoise(report));
  if (report.choices.opAmp.ideal())
    lines.push_back("Figures for an ideal op-amp: unlimited gain-bandwidth and gain, no output "
                    "resistance");
  else
    OpAmpFilterLines(lines, w, report);
  YieldLines(lines, w, report, yield, tighter);
  return lines;
}

TighterEstimates::TighterEstimates(const DesignReport &report, int builds)
    : TighterEstimates(report, YieldRun{.builds = builds}) {}

TighterEstimates::TighterEstimates(const DesignReport &report, const YieldRun &run) {
  const DesignChoices &c = report.choices;
  if (const auto rt = TighterResistors(c))
    resistors_ = YieldWith(report, *rt, c.capacitorTolerance, run);
  if (const auto ct = TighterCapacitors(c))
    capacitors_ = YieldWith(report, c.resistorTolerance, *ct, run);
}

TighterYields TighterEstimates::View() const {
  return {resistors_ ? resistors_->valueOrNull() : nullptr,
          capacitors_ ? capacitors_->valueOrNull() : nullptr};
}

TipLines StageTips(const DesignReport &report, int stage, std::string_view separator,
                   const YieldRun &run) {
  if (!StageTipsNeedYield(report, stage))
    return StageTipLines(report, stage, nullptr, separator);
  const Result<BuildYield> yield = EstimateYield(report, run);
  const TighterEstimates tighter(report, run);
  return StageTipLines(report, stage, yield.valueOrNull(), separator, tighter.View());
}

TipLines FilterTips(const DesignReport &report, std::string_view separator, const YieldRun &run) {
  // Without a response there is no corner for a build to miss.
  if (report.failure != DesignFailure::None || !report.standard.applicable)
    return FilterTipLines(report, nullptr, separator);
  const Result<BuildYield> yield = EstimateYield(report, run);
  // Tightening a part cannot help a filter whose builds all make it.
  if (!(yield && yield->cornerMiss && *yield->cornerMiss > 0))
    return FilterTipLines(report, yield.valueOrNull(), separator);
  const TighterEstimates tighter(report, run);
  return FilterTipLines(report, yield.valueOrNull(), separator, tighter.View());
}

} // namespace vimo
