#pragma once

#include "core/circuit/DesignState.h"
#include "core/number/Extended.h"

#include <array>
#include <string>
#include <string_view>

namespace vimo {

// The nine result texts: R1, R2, Rfb of stage 1, then of stage 2, then of
// stage 3. Each is a number in the result format, "Complex" for an R1 or R2
// that was not sized or came out negative, or empty.
using StageTexts = std::array<std::string, 3 * kStageCount>;

inline constexpr const char *kComplexText = "Complex";

// Sizes every stage of the chosen filter from state.Freq and state.Cap and
// stores R1, R2 and Rfb into state.Res / state.RfbRes. A stage that cannot be
// sized keeps its stored values.
//
// Throws FloatError::ZeroDivide for a zero Freq or a zero Cap of a sized
// stage, FloatError::Overflow for a result beyond the double range; the
// stages sized before that keep their new values.
StageTexts CalcStages(DesignState &state, int typeIndex, int orderIndex,
                      std::string_view separator);

// One stage of it: R1, R2 into res and Rfb into rfb, in that order, each
// stored as soon as it is known, computed in the extended type T. Throws as
// CalcStages does.
template <typename T>
void SizeStage(const TCoefPair &k, double freq, double cap, TResPair &res, double &rfb);

extern template void SizeStage<SoftExtended>(const TCoefPair &, double, double, TResPair &,
                                             double &);
#if VIMO_X87_LONG_DOUBLE
extern template void SizeStage<long double>(const TCoefPair &, double, double, TResPair &,
                                            double &);
#endif

} // namespace vimo
