#include "core/circuit/StageCalc.h"

#include "core/number/Extended.h"
#include "core/number/FloatError.h"
#include "core/number/NumberFormat.h"

#include <numbers>
#include <type_traits>

namespace vimo {

namespace {

template <typename T> T Pi() {
  if constexpr (std::is_same_v<T, SoftExtended>)
    return SoftExtended::Pi();
  else
    return std::numbers::pi_v<T>;
}

} // namespace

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
template <typename T>
void SizeStage(const TCoefPair &k, double freq, double cap, TResPair &res, double &rfb) {
  T product = T(k.a) * T(2.0);
  product *= Pi<T>();
  product *= T(freq);
  product *= T(cap);
  if (product == T(0.0))
    throw FloatError(FloatError::Kind::ZeroDivide);
  res.R1 = StoreDouble(T(k.b) / product * T(1000.0));
  res.R2 = StoreDouble(T(k.a) * T(k.a) * T(res.R1) / T(k.b));
  rfb = StoreDouble((T(res.R1) + T(res.R2)) * T(2.0));
}

template void SizeStage<SoftExtended>(const TCoefPair &, double, double, TResPair &, double &);
#if VIMO_X87_LONG_DOUBLE
template void SizeStage<long double>(const TCoefPair &, double, double, TResPair &, double &);
#endif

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

    SizeStage<Extended>(k, state.Freq, state.Cap[i], res, state.RfbRes[i]);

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
