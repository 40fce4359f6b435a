#pragma once

#include "core/number/FloatError.h"
#include "core/numeric/Outcome.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vimo {

// Why a design as a whole gives no figures: the type or order index is
// outside the lists, or sizing it raised a floating-point fault (a zero
// corner frequency or capacitor divides by zero, a resistor beyond the
// double range overflows), which the failure carries. Default: None.
class DesignFailure {
public:
  static const DesignFailure None;
  static const DesignFailure NoSuchFilter;
  static constexpr DesignFailure Arithmetic(FloatError::Kind kind) {
    return {Cause::Arithmetic, kind};
  }

  constexpr DesignFailure() = default;
  // The fault of a sizing that raised one; empty for the other failures.
  constexpr std::optional<FloatError::Kind> floatError() const {
    return cause_ == Cause::Arithmetic ? std::optional(kind_) : std::nullopt;
  }
  friend constexpr bool operator==(const DesignFailure &, const DesignFailure &) = default;

private:
  enum class Cause { None, NoSuchFilter, Arithmetic };
  constexpr DesignFailure(Cause cause, FloatError::Kind kind) : cause_(cause), kind_(kind) {}
  Cause cause_ = Cause::None;
  FloatError::Kind kind_ = {}; // only read for Arithmetic
};
inline constexpr DesignFailure DesignFailure::None{};
inline constexpr DesignFailure DesignFailure::NoSuchFilter{Cause::NoSuchFilter, {}};

// The one plain text for each failure, for the window and the ways out; a
// fault's is FloatError::TextsOf's cause. Empty for None.
std::string_view DescribeFailure(DesignFailure failure);

// Why an analysis of a design gives no result (curves, band, noise
// curves, yield), or why a tip has nothing to show.
struct Reason {
  enum class Kind {
    NoDesign,                 // the design failed as a whole: `failure`
    NoSuchStage,              // a stage number outside the cascade
    StageUnbuildable,         // `stage` (0-based): a part came out zero, negative or too large
    NothingSized,             // a first-order filter: no second-order stage to compute
    ResponseNotComputed,      // the parts' response leaves the double range
    OscillatesWithOpAmp,      // a stage as built oscillates with the op-amp entered
    StagesOscillateTogether,  // no stage alone, but the cascade with the op-amp: `runs`
    OpAmpResponseNotComputed, // the cascade with the op-amp has no figures
    BuildsNotSimulated,       // tolerances not usable, or a part's band leaves the range
    EveryBuildOscillates,     // no build at the tolerances has a steady response
    NoiseNotComputed,         // a noise gain or the op-amp's noise is not usable
    Stopped,                  // the run was stopped before it was done (a newer design came)
  };
  Kind kind;
  DesignFailure failure = DesignFailure::None; // NoDesign only
  std::size_t stage = 0;                       // StageUnbuildable only
  // StagesOscillateTogether only: the runs of neighbouring stages, first
  // and last (0-based), that oscillate together, each stage loaded by the
  // next and driven through the output of the op-amp before it.
  std::array<std::pair<std::size_t, std::size_t>, 3> runs{};
  std::size_t runCount = 0;

  static constexpr Reason NoDesign(DesignFailure f) { return {Kind::NoDesign, f, 0}; }
  static constexpr Reason StageUnbuildable(std::size_t s) {
    return {Kind::StageUnbuildable, DesignFailure::None, s};
  }
  friend constexpr bool operator==(const Reason &, const Reason &) = default;
};

// The one sentence the user reads for each reason, wherever it is shown:
// the response window, the tooltips, the details and the copied tables.
std::string ReasonText(const Reason &reason);

// An analysis' result, or the reason it has none.
//
// The invariant checks beside the analyses (CheckReport, CheckNoiseFigures,
// CheckCurves, CheckYield) are another thing: for the tests and the fuzz
// targets, each takes what an analysis gave and returns the first broken
// invariant in words, std::optional<std::string>, empty when all hold. No
// user reads them.
template <class T> using Result = Outcome<T, Reason>;

} // namespace vimo
