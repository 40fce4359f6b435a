#include "core/StageCalc.h"

#include "core/Extended.h"
#include "core/FloatError.h"
#include "core/NumberFormat.h"

#include <numbers>

namespace vimo {

// The stage: R1 and R2 in series into the + input, C from the R1–R2 node to
// the output, C from the + input to ground, and a gain of K = 2 from two
// equal resistors Rfb. Its transfer function is
//   H(s) = K / (1 + s·C·R2 + s²·C²·R1·R2)
// (the s·C·R1 terms cancel exactly because K = 2). Matching it with the
// prototype 1 + a·(s/ωc) + b·(s/ωc)² gives
//   R2 = a / (ωc·C),   R1 = b / (a·ωc·C),   so also R2 = a²·R1 / b.
// Freq in kHz and Cap in nF make ωc·C carry 10^-6, hence × 1000 for kΩ.
// Rfb sets the gain only; it is sized for equal source resistance at both
// op-amp inputs: Rfb ∥ Rfb = R1 + R2.
StageTexts CalcStages(DesignState &state, int typeIndex, int orderIndex,
                      std::string_view separator) {
  StageTexts texts;
  // The three texts of stage s: R1, R2, Rfb.
  auto text = [&texts](int s, int column) -> std::string & {
    return texts[static_cast<std::size_t>(3 * s + column)];
  };
  for (int s = 0; s < kStageCount; ++s) {
    text(s, 0) = kComplexText;
    text(s, 1) = kComplexText;
  }

  for (int s = 0; s < kStageCount; ++s) {
    if (!StageSizeable(typeIndex, orderIndex, s))
      continue;
    const TCoefPair &k = CoefAt(typeIndex, orderIndex, s);
    const auto i = static_cast<std::size_t>(s);
    TResPair &res = state.Res[i];

    long double product = static_cast<long double>(k.a) * 2.0L;
    product *= std::numbers::pi_v<long double>;
    product *= state.Freq;
    product *= state.Cap[i];
    if (product == 0)
      throw FloatError(FloatError::Kind::ZeroDivide);
    res.R1 = StoreDouble(static_cast<long double>(k.b) / product * 1000.0L);
    res.R2 = StoreDouble(static_cast<long double>(k.a) * k.a * res.R1 / k.b);
    state.RfbRes[i] = StoreDouble((static_cast<long double>(res.R1) + res.R2) * 2.0L);

    if (res.R1 >= 0)
      text(s, 0) = FormatFixed3(res.R1, separator);
    if (res.R2 >= 0)
      text(s, 1) = FormatFixed3(res.R2, separator);
    if (state.RfbRes[i] >= 0)
      text(s, 2) = FormatFixed3(state.RfbRes[i], separator);
  }

  // A stage the order does not have shows nothing at all.
  for (int s = 0; s < kStageCount; ++s)
    if (!StageExists(typeIndex, orderIndex, s))
      for (int column = 0; column < 3; ++column)
        text(s, column).clear();
  return texts;
}

} // namespace vimo
