/*
 * Sizes a filter on a private copy of the design state, then works out its figures stage by stage
 * and for the cascade, once with the exact resistors and once with those of the chosen series.
 * Where the op-amp is not ideal, each sized stage is analysed again with it, its R1 and R2 are
 * solved anew and rounded, and the cascade gets its loaded figures. The noise, the magnitude and
 * the reason for having no filter are derived later from the finished report, mostly through
 * CascadeOf, which picks out its sized stages. The failure and the stage statuses decide which
 * other fields may be filled, and CheckReport tests those rules.
 */
#include "core/analysis/DesignReport.h"

#include "core/analysis/ToleranceCorners.h"
#include "core/circuit/Compensation.h"
#include "core/circuit/PreferredSeries.h"
#include "core/circuit/StageCalc.h"
#include "core/circuit/StandardValues.h"
#include "core/number/FloatError.h"

#include <algorithm>
#include <cmath>

namespace vimo {

namespace {

// Signed: 10.2 achieved for an ideal 10 gives +2, and 9.8 gives −2. A missing side leaves the
// error empty, so that it can't read as a real deviation.
Figure ErrorPercent(const Figure &achieved, const Figure &ideal) {
  if (!achieved || !ideal)
    return std::nullopt;
  return FiniteFigure((*achieved / *ideal - 1) * 100);
}

// The pair of series neighbours of the compensated R1 and R2 whose f0 and
// Q with the op-amp come closest to the design's (the sum of the squares
// of the two relative errors, as the standard values are chosen), with
// the rest of the parts as built.
struct Rounded {
  // The stage as built with only R1 and R2 replaced.
  StageParts parts;
  // What those parts achieve with the op-amp, kept so that the caller need not compute it again.
  PolePair pair;
};
// Tries all four combinations of the neighbours below and above, since rounding each resistor to
// its own nearest value need not give the best f0 and Q together. f0 and q are divisors and must
// not be zero. Empty when either resistor has no neighbours, or when no combination yields both an
// f0 and a Q.
std::optional<Rounded> RoundCompensated(const StageParts &compensated, const StageParts &built,
                                        Series series, const OpAmpModel &opAmp, double f0,
                                        double q) {
  const auto n1 = NeighboursOf(series, compensated.R1);
  const auto n2 = NeighboursOf(series, compensated.R2);
  if (!n1 || !n2)
    return std::nullopt;
  std::optional<Rounded> best;
  // Starting at infinity lets the first finite cost win, while a NaN cost never compares as
  // smaller and is passed over. The strict comparison keeps the earlier of two equal candidates,
  // so a tie goes to the lower R1, then to the lower R2.
  double bestCost = INFINITY;
  for (const double r1 : {n1->below, n1->above})
    for (const double r2 : {n2->below, n2->above}) {
      StageParts p = built;
      p.R1 = r1;
      p.R2 = r2;
      const PolePair pair = DominantPairWithOpAmp(p, opAmp);
      if (!pair.f0KHz || !pair.q)
        continue;
      // Relative errors put kHz and the unitless Q on one scale. f0 1% high with Q 2% low costs
      // 0.0001 + 0.0004 = 0.0005 and beats an exact f0 with Q 3% off, at 0.0009.
      const double ef = *pair.f0KHz / f0 - 1, eq = *pair.q / q - 1;
      const double cost = ef * ef + eq * eq;
      if (cost < bestCost) {
        bestCost = cost;
        best = Rounded{p, pair};
      }
    }
  return best;
}

// The stage's figures with the op-amp, for a stage sized and built.
void AnalyseWithOpAmp(StageReport &st, const DesignChoices &choices) {
  // With the ideal op-amp every op-amp field of the stage keeps its default; CheckReport insists
  // that none of them is filled then.
  const OpAmp &op = choices.opAmp;
  if (op.ideal())
    return;
  const auto model = OpAmpModel::Of(op);
  if (model)
    st.opAmpPair = DominantPairWithOpAmp(st.standard, *model);
  // Takes the op-amp as entered and not the model, so it runs even where no model could be made.
  st.opAmpCorners =
      AnalyseCorners(st.standard, choices.resistorTolerance, choices.capacitorTolerance, op);
  // The exact design's f0 and Q are the target of the compensation and are dereferenced below.
  // Leaving here does not set opAmpTooSlow, which is kept for a solve that was tried and gave
  // nothing.
  if (!model || !st.idealF0 || !st.idealQ)
    return;
  // The stage is built with the standard Rfb, and with an Ro the feedback
  // pair loads the output by its value, not only by its ratio: R1 and R2
  // are solved with the Rfb as built, for the exact design's f0 and Q
  // (which the ratio alone sets with the ideal op-amp).
  StageParts asBuilt = st.exact;
  asBuilt.Rf = st.standard.Rf;
  asBuilt.Rg = st.standard.Rg;
  st.compensated = CompensatedStage(asBuilt, op);
  if (!st.compensated) {
    st.opAmpTooSlow = true;
    return;
  }
  // Rounding starts from the standard parts, so the capacitors and the feedback pair stay as
  // built. It may find nothing, in which case the exact compensated resistors stand without
  // rounded ones; the reverse is a broken report.
  if (const auto r = RoundCompensated(*st.compensated, st.standard, choices.series, *model,
                                      *st.idealF0, *st.idealQ)) {
    st.compensatedStandard = r->parts;
    st.compensatedPair = r->pair;
  }
}

// Expects resistors already sized by CalcStages. The steps build on each other: the errors need
// both sets of figures, and AnalyseWithOpAmp comes last because it reads the exact parts, the
// standard parts, and the ideal f0 and Q from the report being filled.
StageReport AnalyseStage(const DesignState &sized, std::size_t i, const DesignChoices &choices) {
  StageReport st;
  st.capacitor = sized.Cap[i];
  // Asked before anything else is computed, so that an unbuildable stage leaves with its capacitor
  // and status but no figures, as CheckReport demands of every stage that is not sized.
  const auto standard = StandardStage(sized, i, choices.series);
  if (!standard) {
    st.status = StageStatus::Unbuildable;
    return st;
  }
  st.status = StageStatus::Sized;
  st.exact = EqualCapacitorStage(sized.Res[i].R1, sized.Res[i].R2, st.capacitor, sized.RfbRes[i]);
  st.standard = *standard;
  st.idealF0 = NaturalFrequency(st.exact);
  st.idealQ = QualityFactor(st.exact);
  st.f0 = NaturalFrequency(st.standard);
  st.q = QualityFactor(st.standard);
  st.f0ErrorPercent = ErrorPercent(st.f0, st.idealF0);
  st.qErrorPercent = ErrorPercent(st.q, st.idealQ);
  st.corners = AnalyseCorners(st.standard, choices.resistorTolerance, choices.capacitorTolerance);
  // GBW ≥ 100·K·Q·f0; f0 in kHz gives kHz, hence / 1000 for MHz.
  if (st.q && st.f0)
    st.gbwMinMHz = PositiveFigure(100 * Gain(st.standard) * *st.q * *st.f0 / 1000);
  st.r1Range = RangeOf(st.standard.R1);
  st.r2Range = RangeOf(st.standard.R2);
  st.rfbRange = RangeOf(st.standard.Rf);
  AnalyseWithOpAmp(st, choices);
  return st;
}

} // namespace

// Only the resistors are rounded; the capacitor is used as typed for both C1 and C2, and one Rfb
// serves both feedback resistors. Empty when the capacitor is not positive and finite or the
// series offers no resistors. The stage index is not checked here.
std::optional<StageParts> StandardStage(const DesignState &sized, std::size_t stage,
                                        Series series) {
  const double C = sized.Cap[stage];
  const auto standard = ChooseStandardResistors(series, sized.Res[stage].R1, sized.Res[stage].R2,
                                                sized.RfbRes[stage]);
  if (!FinitePositive(C) || !standard)
    return std::nullopt;
  return EqualCapacitorStage(standard->R1, standard->R2, C, standard->Rfb);
}

DesignReport AnalyseDesign(const DesignState &state, int typeIndex, int orderIndex,
                           const DesignChoices &choices) {
  // The inputs are copied in before any early return, so a failed report still tells which filter,
  // frequency and choices it was asked for.
  DesignReport report;
  report.typeIndex = typeIndex;
  report.orderIndex = orderIndex;
  report.freq = state.Freq;
  report.choices = choices;
  if (!FilterInLists(typeIndex, orderIndex)) {
    report.failure = DesignFailure::NoSuchFilter;
    return report;
  }

  // Size on a copy: the report always describes the state as typed now,
  // never resistors left over from an earlier choice.
  DesignState sized = state;
  // Only a FloatError becomes a failure of the report; any other exception passes to the caller.
  // No stage has been given a status by this point, and CheckReport requires them all to be Absent
  // in a failed design.
  try {
    CalcStages(sized, typeIndex, orderIndex, ".");
  } catch (const FloatError &e) {
    report.failure = DesignFailure::Arithmetic(e.kind());
    return report;
  }

  // Existence is asked before sizeability, so a stage the filter does not have is told apart from
  // one it has but whose parts can't be sized. Only the last case reaches AnalyseStage.
  for (int s = 0; s < kStageCount; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (!StageExists(typeIndex, orderIndex, s))
      report.stages[i].status = StageStatus::Absent;
    else if (!StageSizeable(typeIndex, orderIndex, s))
      report.stages[i].status = StageStatus::NotSized;
    else
      report.stages[i] = AnalyseStage(sized, i, choices);
  }
  // CascadeOf reads the statuses and parts just stored, so the cascade's figures can't be computed
  // before the loop above has finished.
  report.ideal = AnalyseFilter(CascadeOf(report, false).stages(), report.freq);
  report.standard = AnalyseFilter(CascadeOf(report, true).stages(), report.freq);
  // The loaded cascade is analysed on the standard parts, the ones to be built, and not on the
  // compensated ones. With the ideal op-amp these fields keep their defaults.
  if (!choices.opAmp.ideal()) {
    const Cascade built = CascadeOf(report, true);
    report.loaded = AnalyseLoadedStability(built.stages(), choices.opAmp, report.freq);
    report.loadedCorners =
        AnalyseLoadedCorners(built.stages(), choices.resistorTolerance, choices.capacitorTolerance,
                             choices.opAmp, report.freq);
    report.withOpAmp = AnalyseFilterWithOpAmp(built.stages(), choices.opAmp, report.freq);
    report.stopband = AnalyseStopband(built.stages(), choices.opAmp, report.freq);
  }
  return report;
}

// False does not prove stability: it also covers the ideal op-amp and a loaded cascade whose
// verdict was not computed.
bool FilterOscillatesWithOpAmp(const DesignReport &report) {
  return !report.choices.opAmp.ideal() && report.loaded.computed && !report.loaded.stable;
}

NoiseFigures DesignNoise(const DesignReport &report) {
  // An oscillating filter has no noise floor.
  if (FilterOscillatesWithOpAmp(report))
    return {};
  NoiseFigures noise =
      AnalyseNoise(CascadeOf(report, true).stages(), report.choices.opAmp, report.freq);
  // Returns fresh, empty figures instead of the ones at hand, so that nothing partly filled gets
  // out; CheckNoise rejects values in a result that does not apply.
  if (!noise.applicable)
    return {};
  return noise;
}

// Returns a reference into `stage`, which must outlive its use. The op-amp's corners are chosen by
// the op-amp alone, even if they turn out not to apply.
const CornerAnalysis &StabilityCorners(const DesignReport &report, const StageReport &stage) {
  return report.choices.opAmp.ideal() ? stage.corners : stage.opAmpCorners;
}

// Packs the sized stages together in signal order, so an index into the cascade is not a stage
// number: with stages 1 and 3 sized and 2 not, stage 3 lands in parts[1].
Cascade CascadeOf(const DesignReport &report, bool standardParts) {
  Cascade c;
  if (report.failure != DesignFailure::None)
    return c;
  for (const auto &st : report.stages) {
    // One unbuildable stage empties the whole cascade, including stages already gathered, because
    // the remaining ones would make a different filter. Absent and unsized stages are merely
    // skipped.
    if (st.status == StageStatus::Unbuildable)
      return {};
    if (st.status == StageStatus::Sized)
      c.parts[c.count++] = standardParts ? st.standard : st.exact;
  }
  return c;
}

// Gathers the cascade again on each call, so it follows the report as it stands; the flag picks
// the standard or the exact resistors.
Figure DesignMagnitudeDb(const DesignReport &report, double fKHz, bool standardParts) {
  return MagnitudeDb(CascadeOf(report, standardParts).stages(), fKHz);
}

namespace {

// Collects the first broken invariant.
class Checker {
public:
  // Later failures are dropped, so the order of the checks decides which problem is reported. It
  // does not stop the caller: a condition that dereferences a figure must first guard against its
  // being empty.
  void Require(bool holds, std::string what) {
    if (!holds && !problem_)
      problem_ = std::move(what);
  }
  // An empty figure passes, since missing is a legal state; only a NaN or an infinity is refused.
  void Finite(const Figure &f, const std::string &what) {
    Require(!f || std::isfinite(*f), what + " is not finite");
  }
  void Empty(const Figure &f, const std::string &what) {
    Require(!f, what + " is given for a stage without figures");
  }
  std::optional<std::string> Result() const { return problem_; }

private:
  std::optional<std::string> problem_;
};

// Each figure may be missing even when the filter has figures, so the range checks let an empty
// one through. A peak of 0 dB is allowed: it means that nothing rises above the DC gain.
void CheckFilter(Checker &c, const FilterFigures &f, const std::string &name) {
  for (const auto &[fig, what] : {std::pair{&f.dcGain, "DC gain"},
                                  {&f.dcGainDb, "DC gain in dB"},
                                  {&f.cornerKHz, "corner"},
                                  {&f.cornerErrorPercent, "corner error"},
                                  {&f.peakDb, "peak"},
                                  {&f.groupDelayUs, "group delay"}}) {
    c.Finite(*fig, name + " " + what);
    if (!f.applicable)
      c.Require(!*fig, name + " " + what + " is given for a filter without figures");
  }
  c.Require(!f.peakDb || *f.peakDb >= 0, name + " peak is below the DC gain");
  c.Require(!f.cornerKHz || *f.cornerKHz > 0, name + " corner is not positive");
}

void CheckNoise(Checker &c, const NoiseFigures &n) {
  for (const auto &[band, name] :
       {std::pair{&n.to10F, "noise to 10·F"}, {&n.to100F, "noise to 100·F"}}) {
    c.Finite(band->totalUv, name + std::string(" total"));
    c.Finite(band->largestUv, name + std::string(" largest part"));
    if (!n.applicable) {
      c.Require(!band->totalUv && !band->largestUv && band->stageUv.empty(),
                name + std::string(" is given for a filter without figures"));
      continue;
    }
    c.Require(band->totalUv && *band->totalUv >= 0, name + std::string(" total is missing"));
    // The slack of one part in 1E9 absorbs rounding where a single part makes up nearly all of the
    // total and the two come out almost equal.
    c.Require(!band->totalUv || !band->largestUv || *band->largestUv <= *band->totalUv * (1 + 1e-9),
              name + std::string(" largest part exceeds the total"));
    c.Require(!band->stageUv.empty(), name + std::string(" has no stages"));
    // The missing total is already recorded above; skipping the band here keeps the code below
    // from dereferencing it.
    if (!band->totalUv)
      continue;
    // The stages are uncorrelated: their noise adds in power. Each value is
    // divided by the largest before it is squared, since the square of a
    // noise far below 1E-154 µV would fall among the denormals and keep
    // too few digits to add up.
    double largest = *band->totalUv;
    // Once false it stays false. The comparison with zero also turns away a NaN, which would
    // otherwise spoil the sum.
    bool partsAreNoise = true;
    for (const double uv : band->stageUv) {
      partsAreNoise = partsAreNoise && uv >= 0 && std::isfinite(uv);
      largest = std::max(largest, uv);
    }
    c.Require(partsAreNoise, name + std::string(" stage part is not a finite noise"));
    // With a total and stages all zero there is nothing to compare, and dividing by the largest
    // would give NaN.
    if (!partsAreNoise || largest == 0)
      continue;
    double power = 0;
    for (const double uv : band->stageUv)
      power += (uv / largest) * (uv / largest);
    // Both sides are in units of the largest value. For a total of 5 µV from stages of 3 and 4,
    // the largest is 5, the power 0.36 + 0.64 = 1, and its root matches 5 / 5. The tolerance
    // scales with the total.
    c.Require(std::abs(std::sqrt(power) - *band->totalUv / largest) <=
                  1e-9 * *band->totalUv / largest,
              name + std::string(" stages do not add up to the total"));
  }
  // The wider band contains the narrower one and noise power only adds, so its total can't be
  // smaller beyond rounding.
  c.Require(!n.applicable || !n.to10F.totalUv || !n.to100F.totalUv ||
                *n.to10F.totalUv <= *n.to100F.totalUv * (1 + 1e-9),
            "the noise to 10·F exceeds the noise to 100·F");
}

// Where the corners apply, exactly one of two things holds: the stage can oscillate, or it has a
// highest Q. A lowest Q may be present in either case, and nothing may be present where the
// corners do not apply.
void CheckCorners(Checker &c, const CornerAnalysis &k, const std::string &name) {
  for (const Figure *f : {&k.qMin, &k.qMax})
    c.Finite(*f, name + " corner figure");
  c.Require(!k.canOscillate || !k.qMax, name + " can oscillate yet has a highest Q");
  c.Require(!k.applicable || k.canOscillate || k.qMax, name + " is stable without a highest Q");
  c.Require(!k.qMin || !k.qMax || *k.qMin <= *k.qMax, name + " Q range is reversed");
  c.Require(k.applicable || (!k.canOscillate && !k.qMin && !k.qMax),
            name + " has corner figures without corners");
}

void CheckStopband(Checker &c, const StopbandFigures &s, bool applicable) {
  const Figure *figures[] = {&s.at10FDb, &s.at100FDb, &s.deepestDb, &s.deepestKHz, &s.at1000FDb};
  for (const Figure *f : figures)
    c.Finite(*f, "stopband figure");
  c.Require(s.applicable == applicable, "the stopband and the op-amp's figures differ on applying");
  if (!s.applicable) {
    c.Require(!s.climbsBack, "a stopband without figures climbs back");
    for (const Figure *f : figures)
      c.Require(!*f, "a stopband figure is given without a stopband");
    return;
  }
  // A stopband that climbs back must have its 1000·F figure, while its deepest point may be
  // missing. One that does not climb back may have none of the three.
  c.Require(s.climbsBack ? s.at1000FDb.has_value() : !s.deepestDb && !s.deepestKHz && !s.at1000FDb,
            "the stopband's return and its figures disagree");
  c.Require(!s.deepestKHz || *s.deepestKHz > 0, "the stopband's deepest point is not positive");
  c.Require(!s.deepestDb || !s.at1000FDb || *s.deepestDb < *s.at1000FDb,
            "the stopband climbs back to below its deepest point");
}

} // namespace

// Returns the first broken rule, or nothing for a consistent report. The stages are checked in
// order before the cascade, so a fault in a stage is named ahead of what it causes in the whole
// filter.
std::optional<std::string> CheckReport(const DesignReport &report) {
  Checker c;
  for (std::size_t i = 0; i < report.stages.size(); ++i) {
    const StageReport &st = report.stages[i];
    const std::string name = "stage " + std::to_string(i + 1);
    // Pointers to members let one list serve twice: the figures must be finite on every stage, and
    // empty on a stage that was not sized.
    const Figure StageReport::*figures[] = {
        &StageReport::idealF0,  &StageReport::idealQ,         &StageReport::f0,
        &StageReport::q,        &StageReport::f0ErrorPercent, &StageReport::qErrorPercent,
        &StageReport::gbwMinMHz};
    for (auto member : figures)
      c.Finite(st.*member, name + " figure");
    for (const Figure *f : {&st.corners.qMin, &st.corners.qMax})
      c.Finite(*f, name + " corner figure");

    const Figure *opAmpFigures[] = {&st.opAmpPair.f0KHz, &st.opAmpPair.q, &st.compensatedPair.f0KHz,
                                    &st.compensatedPair.q};
    for (const Figure *f : opAmpFigures)
      c.Finite(*f, name + " op-amp figure");
    CheckCorners(c, st.opAmpCorners, name + " with the op-amp");
    const bool withOpAmp = st.status == StageStatus::Sized && !report.choices.opAmp.ideal();
    if (!withOpAmp) {
      for (const Figure *f : opAmpFigures)
        c.Require(!*f, name + " has op-amp figures without an op-amp");
      c.Require(!st.opAmpCorners.applicable && !st.compensated && !st.compensatedStandard &&
                    !st.opAmpTooSlow,
                name + " has op-amp corners or compensation without an op-amp");
    }
    c.Require(!st.opAmpTooSlow || !st.compensated, name + " is compensated yet too slow");
    c.Require(!st.compensatedStandard || st.compensated,
              name + " has rounded compensated resistors without exact ones");
    c.Require(!st.opAmpPair.q || *st.opAmpPair.q > 0, name + " Q with the op-amp is not positive");

    if (report.failure != DesignFailure::None)
      c.Require(st.status == StageStatus::Absent, name + " has a status in a failed design");
    // The remaining checks read the exact and standard parts, which are filled only for a sized
    // stage.
    if (st.status != StageStatus::Sized) {
      for (auto member : figures)
        c.Empty(st.*member, name + " figure");
      c.Require(!st.corners.applicable, name + " has corners without being sized");
      continue;
    }
    if (st.compensated) {
      const StageParts &p = *st.compensated;
      c.Require(FinitePositive(p.R1) && FinitePositive(p.R2),
                name + " compensated resistor is not positive");
      // Exact equality is right here: these values are meant to be carried over unchanged, so any
      // difference means that a part was altered, not rounded.
      c.Require(p.C1 == st.exact.C1 && p.C2 == st.exact.C2 && p.Rf == st.standard.Rf &&
                    p.Rg == st.standard.Rg,
                name + " compensation is not of the typed capacitors and the standard Rfb");
    }
    if (st.compensatedStandard) {
      const StageParts &p = *st.compensatedStandard;
      c.Require(IsSeriesMember(report.choices.series, p.R1) &&
                    IsSeriesMember(report.choices.series, p.R2),
                name + " rounded compensated resistor is not in the series");
      c.Require(p.C1 == st.standard.C1 && p.C2 == st.standard.C2 && p.Rf == st.standard.Rf &&
                    p.Rg == st.standard.Rg,
                name + " rounded compensation changed a part other than R1 and R2");
      c.Require(st.compensatedPair.f0KHz && st.compensatedPair.q,
                name + " rounded compensation achieves no figures");
    }
    const Series series = report.choices.series;
    for (double v : {st.standard.R1, st.standard.R2, st.standard.Rf})
      c.Require(IsSeriesMember(series, v), name + " standard value is not in the series");
    c.Require(st.standard.Rf == st.standard.Rg, name + " feedback resistors differ");
    c.Require(st.standard.C1 == st.capacitor && st.standard.C2 == st.capacitor,
              name + " capacitors are not the typed ones");
    for (double v : {st.exact.R1, st.exact.R2, st.exact.Rf, st.capacitor})
      c.Require(FinitePositive(v), name + " part is not positive");
    if (series == Series::Exact)
      c.Require(st.standard.R1 == st.exact.R1 && st.standard.R2 == st.exact.R2 &&
                    st.standard.Rf == st.exact.Rf,
                name + " exact series rounds a value");
    c.Require(!st.q || *st.q > 0, name + " Q is not positive");
    const CornerAnalysis &k = st.corners;
    c.Require(!k.canOscillate || !k.qMax, name + " can oscillate yet has a highest Q");
    c.Require(!k.applicable || k.canOscillate || k.qMax, name + " is stable without a highest Q");
    c.Require(!k.qMin || !k.qMax || *k.qMin <= *k.qMax, name + " Q range is reversed");
  }
  CheckFilter(c, report.ideal, "ideal");
  CheckFilter(c, report.standard, "standard");
  CheckFilter(c, report.withOpAmp, "op-amp");
  c.Require(!report.withOpAmp.applicable || !report.choices.opAmp.ideal(),
            "the ideal op-amp has the op-amp's figures");
  c.Require(!report.withOpAmp.applicable || (report.loaded.computed && report.loaded.stable),
            "the op-amp's figures are given for a cascade that oscillates");
  c.Require(!report.choices.opAmp.ideal() ||
                (!report.loaded.computed && !report.loadedCorners.applicable),
            "the ideal op-amp has a verdict on the loaded cascade");
  // An unstable verdict has to come with its cause: a stage that oscillates alone, or a run of
  // stages that does so together.
  c.Require(report.loaded.stable || !report.loaded.computed || report.loaded.runCount > 0 ||
                report.loaded.AnyAloneOscillates(),
            "the cascade oscillates, yet neither a stage nor a run of stages does");
  CheckStopband(c, report.stopband, report.withOpAmp.applicable);
  return c.Result();
}

// Kept apart from CheckReport because the report does not hold the noise; DesignNoise works it out
// on request.
std::optional<std::string> CheckNoiseFigures(const NoiseFigures &noise) {
  Checker c;
  CheckNoise(c, noise);
  return c.Result();
}

// The order matters. A failed design has no sized stage and would otherwise be reported as
// NothingSized, and an unbuildable stage explains an empty cascade better than a missing response
// does. Empty means that the standard filter has figures; oscillation with the op-amp is not
// considered here.
std::optional<Reason> NoFilterReason(const DesignReport &report) {
  if (report.failure != DesignFailure::None)
    return Reason::NoDesign(report.failure);
  bool anySized = false;
  for (std::size_t s = 0; s < kStageCount; ++s) {
    const StageReport &st = report.stages[s];
    // The first unbuildable stage is the one named, by its index from zero, whereas CheckReport's
    // messages count stages from one.
    if (st.status == StageStatus::Unbuildable)
      return Reason::StageUnbuildable(s);
    anySized = anySized || st.status == StageStatus::Sized;
  }
  if (!anySized)
    return Reason{Reason::Kind::NothingSized};
  if (!report.standard.applicable)
    return Reason{Reason::Kind::ResponseNotComputed};
  return std::nullopt;
}

} // namespace vimo
