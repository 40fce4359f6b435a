/*
 * Turns the reason an analysis gave no result into one English sentence. ReasonText picks the
 * sentence by kind and reads the failure, stage or runs only for the kind that uses them. For a
 * design that failed as a whole it appends the text from DescribeFailure. Both functions depend
 * only on their argument and keep no state.
 */
#include "core/analysis/Reason.h"

#include <string>

namespace vimo {

std::string_view DescribeFailure(DesignFailure failure) {
  // Empty for None and NoSuchFilter, so only an arithmetic fault takes its text from FloatError.
  if (const auto kind = failure.floatError())
    return FloatError::TextsOf(*kind).cause;
  if (failure == DesignFailure::NoSuchFilter)
    return "There is no such filter type or order.";
  return {};
}

std::string ReasonText(const Reason &reason) {
  // No default label, so a compiler that checks enum switches can point out a kind added without a
  // sentence.
  switch (reason.kind) {
  case Reason::Kind::NoDesign:
    return "No design: " + std::string(DescribeFailure(reason.failure));
  case Reason::Kind::NoSuchStage:
    return "There is no such stage.";
  case Reason::Kind::StageUnbuildable:
    // Stages count from 0 inside and from 1 for the reader: stage 0 reads "Stage 1".
    return "No filter: Stage " + std::to_string(reason.stage + 1) +
           " cannot be built, a part comes out zero, negative or too large.";
  case Reason::Kind::NothingSized:
    return "No stage is sized: a first-order filter has nothing to compute.";
  case Reason::Kind::ResponseNotComputed:
    return "The response of these parts cannot be computed.";
  case Reason::Kind::OscillatesWithOpAmp:
    return "With this op-amp a stage oscillates: the filter has no steady response.";
  // The braces end the scope of the string, as later case labels may not jump past its
  // initialisation.
  case Reason::Kind::StagesOscillateTogether: {
    // "stages 1 and 2", "stages 1, 2 and 3"; runs apart by ", and ".
    std::string runs;
    // The second bound keeps a runCount above the array's size from reading past its end.
    for (std::size_t r = 0; r < reason.runCount && r < reason.runs.size(); ++r) {
      const auto [first, last] = reason.runs[r];
      runs += (r == 0 ? "stages " : ", and stages ") + std::to_string(first + 1);
      // Run (0, 2) starts as "stages 1", then k = 1 adds ", 2" and k = 2, the last, adds " and 3".
      for (std::size_t k = first + 1; k <= last; ++k)
        runs += (k == last ? " and " : ", ") + std::to_string(k + 1);
    }
    return "With this op-amp the filter oscillates: " + runs +
           " are each stable alone, but not together, each stage loaded by the next and driven "
           "through the output resistance of the op-amp before it. The filter has no steady "
           "response.";
  }
  case Reason::Kind::OpAmpResponseNotComputed:
    return "The response with this op-amp cannot be computed.";
  case Reason::Kind::BuildsNotSimulated:
    return "Builds at these tolerances cannot be simulated.";
  case Reason::Kind::EveryBuildOscillates:
    return "Every build at these tolerances oscillates: none has a steady response.";
  case Reason::Kind::NoiseNotComputed:
    return "The noise of these parts cannot be computed.";
  case Reason::Kind::Stopped:
    return "The estimate was stopped before it was done.";
  }
  // Reached only by a kind outside the enumerators.
  return {};
}

} // namespace vimo
