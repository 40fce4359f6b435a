// Fuzzes the whole analysis and its ways out over any design state and any
// choices: every double for the corner frequency and the capacitors (zero,
// negative, denormal, 1E-300, 1E300, infinities, NaN), type and order
// indexes inside and outside the lists, every series and every tolerance
// offered plus a few that are not. Each report must keep its invariants
// (every figure finite or not applicable, every standard value a member of
// its series, Rf equal to Rg), and the table, the deck, the magnitude, a
// short yield run, the tooltip lines and the response window's details must hold no text of a
// non-finite number. The warning's short road to the stages at risk must name the stages whose
// corners in the report can oscillate. The capacitor choice must give each stage the filter sizes a
// member of the capacitor series in 10 pF … 10 µF that no other member beats, or none only where no
// member builds the stage; written and read back it must give a design that is computed and keeps
// the chosen resistors.
//
// Input: byte 0 type, 1 order, 2 series, 3 resistor tolerance, 4 capacitor
// tolerance, 5 separator; then four doubles in memory order (Freq, Cap[0],
// Cap[1], Cap[2]) and a fifth for a frequency to take the magnitude at;
// then byte 46, the capacitor series (E3, E6, E12, E24, and two the menu
// never offers: Exact and E192); then byte 47, which of the op-amp's values
// are given (bit 0 the gain-bandwidth, bit 1 the open-loop gain, bit 2 the
// output resistance), and those three as doubles (MHz, dB, Ω), any double
// at all; then a byte saying which of the op-amp's noise values follow
// (bit 0 the voltage noise, bit 1 the current noise), each a double in that
// order. Missing bytes read as zero: an input that ends before byte 47 is
// a design with the ideal op-amp and no noise. With a real one the report's
// op-amp figures keep their invariants too (CheckReport), the deck's
// op-amps are instances of its subcircuit, and the stages at risk follow
// its corners.

#include "core/analysis/BuildYield.h"
#include "core/analysis/DesignReport.h"
#include "core/analysis/FilterCurves.h"
#include "core/analysis/Noise.h"
#include "core/analysis/ResponseBand.h"
#include "core/analysis/StageWarnings.h"
#include "core/analysis/ToleranceCorners.h"
#include "core/circuit/CapacitorChoice.h"
#include "core/circuit/PreferredSeries.h"
#include "core/circuit/StageCalc.h"
#include "core/number/FloatError.h"
#include "core/number/NumberFormat.h"
#include "core/number/NumberInput.h"
#include "core/text/DesignDetails.h"
#include "core/text/DesignTable.h"
#include "core/text/DesignTips.h"
#include "core/text/ResponseTable.h"
#include "core/text/SpiceDeck.h"
#include "fuzz/FuzzInput.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using namespace vimo;
using vimo::fuzz::Input;

namespace {

constexpr std::string_view kSeparators[] = {".", ",", "\xD9\xAB"};

// The capacitor menu's series, then two it never offers.
constexpr Series kFuzzCapacitorSeries[] = {Series::E3,  Series::E6,    Series::E12,
                                           Series::E24, Series::Exact, Series::E192};

// The tolerances the lists offer, then values the lists never give: none,
// nearly all, all, below zero, not a number.
constexpr double kExtraTolerances[] = {0.0, 0.999, 1.0, -0.01,
                                       std::numeric_limits<double>::quiet_NaN()};

[[noreturn]] void Fail(const char *what, const std::string &detail) {
  std::fprintf(stderr, "DESIGN INVARIANT BROKEN: %s\n%s\n", what, detail.c_str());
  std::abort();
}

template <std::size_t N> double Tolerance(std::uint8_t byte, const std::array<double, N> &offered) {
  const std::size_t i = byte % (N + std::size(kExtraTolerances));
  return i < N ? offered[i] : kExtraTolerances[i - N];
}

bool HasNonFiniteText(std::string_view text) {
  std::string lower(text);
  for (char &c : lower)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos;
}

// -?digits(sep digits)?(E-?digits)?
bool IsNumberCell(std::string_view cell, std::string_view sep) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9')
      ++i;
    return i > start;
  };
  if (i < cell.size() && cell[i] == '-')
    ++i;
  if (!digits())
    return false;
  if (cell.substr(i, sep.size()) == sep) {
    i += sep.size();
    if (!digits())
      return false;
  }
  if (i < cell.size() && cell[i] == 'E') {
    ++i;
    if (i < cell.size() && cell[i] == '-')
      ++i;
    if (!digits())
      return false;
  }
  return i == cell.size();
}

// The "Stable at" cell: tolerance pairs "number %/number %" joined by ", "
// (by "; " where the decimal separator is a comma).
bool IsTolerancePairsCell(std::string_view cell, std::string_view sep) {
  while (true) {
    const std::size_t slash = cell.find(" %/");
    if (slash == std::string_view::npos || !IsNumberCell(cell.substr(0, slash), sep))
      return false;
    cell.remove_prefix(slash + 3);
    const std::size_t end = cell.find(" %");
    if (end == std::string_view::npos || !IsNumberCell(cell.substr(0, end), sep))
      return false;
    cell.remove_prefix(end + 2);
    if (cell.empty())
      return true;
    if (cell.substr(0, 2) != (sep == "," ? "; " : ", "))
      return false;
    cell.remove_prefix(2);
  }
}

void CheckTable(const std::string &table, std::string_view sep, int order) {
  if (table.empty() || table.back() != '\n')
    Fail("the table does not end its last line", table);
  if (HasNonFiniteText(table))
    Fail("the table writes a non-finite number", table);
  std::size_t lineStart = table.find('\n') + 1; // the header has no numbers
  while (lineStart < table.size()) {
    const std::size_t lineEnd = table.find('\n', lineStart);
    const std::string_view line(table.data() + lineStart, lineEnd - lineStart);
    std::size_t cellStart = 0;
    bool first = true;
    while (cellStart <= line.size()) {
      std::size_t cellEnd = line.find('\t', cellStart);
      if (cellEnd == std::string_view::npos)
        cellEnd = line.size();
      const std::string_view cell = line.substr(cellStart, cellEnd - cellStart);
      // Numbers start with a digit or "-"; words with a letter, but for the
      // order's name ("6-Pole").
      if (!first && !cell.empty() && (cell[0] == '-' || (cell[0] >= '0' && cell[0] <= '9')) &&
          !IsNumberCell(cell, sep) && !IsTolerancePairsCell(cell, sep) && cell != OrderName(order))
        Fail("a table cell is neither a number nor a word", std::string(cell) + "\n" + table);
      first = false;
      cellStart = cellEnd + 1;
    }
    lineStart = lineEnd + 1;
  }
}

void CheckDeck(const std::string &deck) {
  if (HasNonFiniteText(deck.substr(deck.find('\n') + 1)))
    Fail("the deck writes a non-finite number", deck);
  if (deck.size() < 6 || deck.compare(deck.size() - 6, 6, "\n.end\n") != 0)
    Fail("the deck does not end with .end", deck);
  std::size_t start = deck.find('\n') + 1;
  bool control = false; // within the control block, commands to ngspice
  while (start < deck.size()) {
    const std::size_t end = deck.find('\n', start);
    const std::string_view line(deck.data() + start, end - start);
    start = end + 1;
    if (line.empty())
      Fail("the deck has an empty line", deck);
    if (line == ".control" || line == ".endc") {
      control = line == ".control";
      continue;
    }
    if (control)
      continue;
    const char kind = line[0];
    if (kind == '*' || kind == '.')
      continue;
    // A real op-amp, or one with its noise: an instance of the subcircuit,
    // whose last field is its name.
    if (kind == 'X') {
      if (line.substr(line.rfind(' ') + 1) != kDeckOpAmp)
        Fail("an op-amp instance of another subcircuit", std::string(line));
      continue;
    }
    if (kind != 'R' && kind != 'C' && kind != 'E' && kind != 'V' && kind != 'G')
      Fail("the deck has a card other than R, C, E, G, V and X", std::string(line));
    const std::string_view value = line.substr(line.rfind(' ') + 1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (ec != std::errc() || ptr != value.data() + value.size() || !std::isfinite(v) || v <= 0)
      Fail("a deck value is not a plain positive number", std::string(line));
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One figure or one sentence a line, none empty, none non-finite, numbers
// with the window's separator; a single line where there is no design or no
// sized stage to describe.
void CheckTipLines(const TipLines &lines, std::string_view sep, bool single, const char *what) {
  if (lines.empty() || (single && lines.size() != 1))
    Fail(what, std::to_string(lines.size()) + " lines");
  for (const std::string &line : lines) {
    if (line.empty())
      Fail(what, "an empty line");
    if (line.find('\n') != std::string::npos)
      Fail(what, "a line that breaks: " + line);
    if (HasNonFiniteText(line))
      Fail(what, "a non-finite number: " + line);
    if (sep != ".")
      for (std::size_t i = 1; i + 1 < line.size(); ++i)
        if (line[i] == '.' && IsDigit(line[i - 1]) && IsDigit(line[i + 1]))
          Fail(what, "a number without the separator: " + line);
  }
}

// The stages at risk, from the resistors the window holds after sizing,
// against the full report's verdicts: at risk exactly when the report's
// corners can oscillate, which is also when the stage's tips want the yield.
void CheckStagesAtRisk(const DesignReport &report, const DesignState &typed, int type, int order) {
  if (report.failure == DesignFailure::NoSuchFilter) {
    // Whatever resistors are held, no list position outside the lists has a stage.
    for (const bool risk : StagesAtRisk(typed, type, order, report.choices))
      if (risk)
        Fail("a stage at risk of a filter outside the lists", "");
    return;
  }
  DesignState sized = typed;
  try {
    CalcStages(sized, type, order, ".");
  } catch (const FloatError &) {
    if (report.failure == DesignFailure::None)
      Fail("sizing failed where the report did not", "");
    // The window shows the error; the stages sized before it keep their
    // values, and the short road must still take whatever it is given.
    (void)StagesAtRisk(sized, type, order, report.choices);
    return;
  }
  if (report.failure != DesignFailure::None)
    Fail("the report failed where sizing did not", std::string(DescribeFailure(report.failure)));
  const auto atRisk = StagesAtRisk(sized, type, order, report.choices);
  for (std::size_t i = 0; i < atRisk.size(); ++i) {
    const StageReport &st = report.stages[i];
    const CornerAnalysis &corners = StabilityCorners(report, st);
    const bool canOscillate =
        st.status == StageStatus::Sized && corners.applicable && corners.canOscillate;
    if (atRisk[i] != canOscillate)
      Fail("the stages at risk differ from the report's corners",
           "stage " + std::to_string(i + 1) + (atRisk[i] ? " at risk" : " not at risk"));
    if (StageTipsNeedYield(report, static_cast<int>(i)) != canOscillate)
      Fail("a stage's tips and its corners differ on oscillation", std::to_string(i + 1));
  }
}

void CheckStandardValues(const DesignReport &report) {
  for (const StageReport &st : report.stages) {
    if (st.status != StageStatus::Sized)
      continue;
    const Series series = report.choices.series;
    const StageParts &p = st.standard;
    if (p.Rf != p.Rg)
      Fail("the feedback pair differs", std::to_string(p.Rf) + " " + std::to_string(p.Rg));
    for (const double r : {p.R1, p.R2, p.Rf})
      if (!IsSeriesMember(series, r))
        Fail("a standard value is not in its series", std::string(SeriesName(series)));
    if (series == Series::Exact &&
        (p.R1 != st.exact.R1 || p.R2 != st.exact.R2 || p.Rf != st.exact.Rf))
      Fail("Exact changed a value", "");
  }
}

void CheckCapacitorChoice(const DesignState &typed, int type, int order,
                          const DesignChoices &choices, std::string_view sep) {
  const ChosenCapacitors chosen = ChooseCapacitors(typed.Freq, type, order, choices);
  const bool listed = type >= 0 && type < kFilterTypeCount && order >= 0 && order < kOrderCount;
  const auto members = MembersBetween(choices.capacitorSeries, kSmallestChoiceNF, kLargestChoiceNF);
  DesignState written = typed;
  bool everySizedChosen = true;
  for (int s = 0; s < kStageCount; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const std::string stage = "stage " + std::to_string(s + 1);
    const bool sized = listed && StageSizeable(type, order, s);
    if (!sized) {
      if (chosen[i])
        Fail("a capacitor for a stage the filter does not size", stage);
      continue;
    }
    if (!chosen[i]) {
      everySizedChosen = false;
      for (double m : members)
        if (FitCapacitor(CoefAt(type, order, s), typed.Freq, m, choices.series))
          Fail("no capacitor chosen though a member builds the stage", stage);
      continue;
    }
    const CapacitorFit &fit = *chosen[i];
    if (!IsSeriesMember(choices.capacitorSeries, fit.capacitor) ||
        fit.capacitor < kSmallestChoiceNF || fit.capacitor > kLargestChoiceNF)
      Fail("a chosen capacitor outside the series or the range", stage);
    if (!std::isfinite(fit.margin) || !std::isfinite(fit.outside) || fit.outside < 0 ||
        std::isnan(fit.error) || fit.error < 0)
      Fail("a capacitor's figures are not numbers of their kind", stage);
    if (fit.inRange ? (fit.outside != 0 || fit.margin < 0) : fit.margin > 0)
      Fail("a capacitor's range and margins disagree", stage);
    for (double m : members)
      if (const auto other = FitCapacitor(CoefAt(type, order, s), typed.Freq, m, choices.series);
          other && BetterFit(*other, fit))
        Fail("another member beats the chosen capacitor", stage);
    // The window writes the value in the general format and reads it back.
    const auto read = ReadEntryText(FormatGeneral(fit.capacitor, sep), sep);
    if (!read || *read != fit.capacitor)
      Fail("a chosen capacitor does not read back as written", stage);
    written.Cap[i] = *read;
  }
  if (!everySizedChosen)
    return;
  const DesignReport report = AnalyseDesign(written, type, order, choices);
  if (!listed) {
    if (report.failure != DesignFailure::NoSuchFilter)
      Fail("a filter outside the lists was computed", "");
    return;
  }
  if (report.failure != DesignFailure::None)
    Fail("the chosen capacitors give a design that is not computed",
         std::string(DescribeFailure(report.failure)));
  if (const auto broken = CheckReport(report))
    Fail("CheckReport with the chosen capacitors", *broken);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!chosen[i])
      continue;
    const StageReport &st = report.stages[i];
    if (st.status != StageStatus::Sized || st.standard.R1 != chosen[i]->standard.R1 ||
        st.standard.R2 != chosen[i]->standard.R2 || st.standard.Rf != chosen[i]->standard.Rfb)
      Fail("the chosen capacitors' design has other resistors", std::to_string(i + 1));
    const bool flagged = st.r1Range != RangeFlag::InRange || st.r2Range != RangeFlag::InRange ||
                         st.rfbRange != RangeFlag::InRange;
    if (flagged == chosen[i]->inRange)
      Fail("the report's range flags and the choice disagree", std::to_string(i + 1));
  }
}

// The noise figures against the densities they integrate: no band holds
// more than its largest part times the parts there are, nor less than that
// part, and a noise the analysis cannot take gives none. That the stages
// add up to the total is CheckNoiseFigures' own.
void CheckNoise(const DesignReport &report) {
  const NoiseFigures n = DesignNoise(report);
  if (const auto broken = CheckNoiseFigures(n))
    Fail("CheckNoiseFigures", *broken);
  if (!OpAmpNoiseUsable(report.choices.opAmp) && n.applicable)
    Fail("noise figures from an unusable noise", "");
  if (!n.applicable)
    return;
  const Cascade built = CascadeOf(report, true);
  for (const NoiseBand *band : {&n.to10F, &n.to100F}) {
    if (band->stageUv.size() != built.count || !band->largestUv)
      Fail("a noise band without its parts", std::to_string(band->stageUv.size()));
    const double parts = static_cast<double>(built.count * kNoisePartCount);
    if (*band->totalUv < *band->largestUv * (1 - 1e-9) ||
        *band->totalUv > *band->largestUv * std::sqrt(parts) * (1 + 1e-9))
      Fail("a noise total out of its largest part's range", "");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const int type = in.Byte() % 8 - 1;  // -1 … 6: one past either end of the list
  const int order = in.Byte() % 6 - 1; // -1 … 4
  DesignChoices choices;
  choices.series = kAllSeries[in.Byte() % kAllSeries.size()];
  choices.resistorTolerance = Tolerance(in.Byte(), kResistorTolerances);
  choices.capacitorTolerance = Tolerance(in.Byte(), kCapacitorTolerances);
  const std::string_view sep = kSeparators[in.Byte() % std::size(kSeparators)];
  DesignState state;
  state.Freq = in.Double();
  for (double &c : state.Cap)
    c = in.Double();
  // Left-over resistors from an earlier design must not matter.
  for (auto &r : state.Res)
    r = {std::numeric_limits<double>::quiet_NaN(), -1e300};
  state.RfbRes.fill(std::numeric_limits<double>::infinity());
  const double probeKHz = in.Double();
  choices.capacitorSeries = kFuzzCapacitorSeries[in.Byte() % std::size(kFuzzCapacitorSeries)];
  const std::uint8_t given = in.Byte();
  const double gbw = in.Double(), gain = in.Double(), ro = in.Double();
  if (given & 1u)
    choices.opAmp.gbwMHz = gbw;
  if (given & 2u)
    choices.opAmp.openLoopDb = gain;
  if (given & 4u)
    choices.opAmp.outputOhm = ro;
  const std::uint8_t noise = in.Byte();
  if (noise & 1)
    choices.opAmp.voltageNoiseNv = in.Double();
  if (noise & 2)
    choices.opAmp.currentNoisePa = in.Double();
  const bool noiseEntered = (noise & 3) != 0;

  const DesignReport report = AnalyseDesign(state, type, order, choices);
  if (const auto broken = CheckReport(report))
    Fail("CheckReport", *broken);
  CheckStandardValues(report);

  CheckTable(DesignTable(report, sep), sep, report.orderIndex);
  if (const auto deck = SpiceDeck(report, "fuzz")) {
    CheckDeck(*deck);
    // The deck's noise is at the program's temperature exactly when noise is entered.
    if ((deck->find(kNoiseDeckTemperatureCard) != std::string::npos) != noiseEntered ||
        (deck->find("\n.noise ") != std::string::npos) != noiseEntered)
      Fail("the deck's noise cards and the noise entered disagree", *deck);
  }
  CheckNoise(report);

  for (const bool standard : {false, true})
    if (const Figure db = DesignMagnitudeDb(report, probeKHz, standard); db && !std::isfinite(*db))
      Fail("a magnitude is not finite", "");

  // A short run: the invariants do not need the full count of builds.
  const Result<BuildYield> estimated = EstimateYield(report, 64, kYieldSeed);
  if (estimated) {
    if (const auto broken = CheckYield(*estimated))
      Fail("CheckYield", *broken);
  } else if (ReasonText(estimated.reason()).empty()) {
    Fail("a yield without a result says nothing why", "");
  }
  const BuildYield *yield = estimated.valueOrNull();

  // The lines StageTips and FilterTips write, with the short run in place
  // of their full one (and of the runs a step tighter, whose lines only
  // need some yield); stages one past either end of the list as well.
  const bool failed = report.failure != DesignFailure::None;
  const TighterYields tighter{yield, yield};
  for (int s = -1; s <= kStageCount; ++s) {
    const bool sized = s >= 0 && s < kStageCount &&
                       report.stages[static_cast<std::size_t>(s)].status == StageStatus::Sized;
    CheckTipLines(StageTipLines(report, s, yield, sep, tighter), sep, failed || !sized,
                  "stage tips");
  }
  const TipLines filterTips = FilterTipLines(report, yield, sep, tighter);
  CheckTipLines(filterTips, sep, failed, "filter tips");
  std::size_t noiseLines = 0;
  for (const std::string &line : filterTips)
    noiseLines += line.rfind("Output noise 1 Hz to ", 0) == 0;
  if (noiseLines != (DesignNoise(report).applicable && report.standard.applicable ? 2u : 0u))
    Fail("filter tips", std::to_string(noiseLines) + " noise lines");

  // The response window's details: the same lines in groups, and for a
  // first-order filter what its RC section needs instead of nothing.
  const auto details = DesignDetails(report, state, sep, 64);
  if (details.empty() || (failed && details.size() != 1))
    Fail("details", std::to_string(details.size()) + " groups");
  for (const TipLines &group : details) {
    CheckTipLines(group, sep, failed, "details");
    for (const std::string &line : group)
      if (line.find("nothing to size") != std::string::npos)
        Fail("details", "a first-order stage with nothing to say: " + line);
  }

  CheckStagesAtRisk(report, state, type, order);
  CheckCapacitorChoice(state, type, order, choices, sep);

  const Result<FilterCurves> curves = SampleFilterCurves(report);
  const Result<ResponseBand> band = SampleResponseBand(report, curves, 32, kYieldSeed);
  if (const auto broken = CheckCurves(curves, band))
    Fail("CheckCurves", *broken);
  for (const Reason *why : {curves ? nullptr : &curves.reason(), band ? nullptr : &band.reason()})
    if (why && ReasonText(*why).empty())
      Fail("curves or a band without a result say nothing why", "");
  if (curves && !curves->noiseNv.empty() && !DesignNoise(report).applicable)
    Fail("a noise density without the noise figures", "");
  CheckTable(ResponseTable(curves, band.valueOrNull(), sep), sep, order);
  const std::vector<double> noAxis;
  const std::vector<double> &axis = curves ? curves->fKHz : noAxis;

  // The noise curves the response curves take their noise from, with the
  // op-amp's noise the input gave, wherever they are computed (the curves
  // keep them only with the noise figures): every value finite and not
  // negative, the stages' squares adding up to the total's, the resistors'
  // never above it.
  const Result<NoiseCurves> sampledNoise =
      SampleNoiseCurves(CascadeOf(report, true).stages(), choices.opAmp, axis);
  if (sampledNoise) {
    const NoiseCurves &plotted = *sampledNoise;
    if (plotted.totalNv.size() != axis.size() || plotted.resistorsNv.size() != axis.size())
      Fail("noise curves", "not one value a frequency");
    std::vector<double> parts(plotted.stageNv.size());
    for (std::size_t i = 0; i < plotted.totalNv.size(); ++i) {
      const double total = plotted.totalNv[i];
      for (std::size_t k = 0; k < parts.size(); ++k) {
        if (plotted.stageNv[k].size() != plotted.totalNv.size())
          Fail("noise curves", "a stage's part");
        parts[k] = plotted.stageNv[k][i];
      }
      if (!fuzz::AddsUpInPower(parts, total, 0.5e-9) ||
          !(plotted.resistorsNv[i] <= total * (1 + 1e-12)))
        Fail("noise curves", "the total against its parts");
    }
  }
  return 0;
}
