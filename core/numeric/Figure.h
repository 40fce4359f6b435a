#pragma once

#include <cmath>
#include <optional>

namespace vimo {

// One computed figure of the analysis. Empty means "not applicable": the
// stage is not sized, the value would not be a finite number, or it has no
// meaning (the Q of a stage whose damping term is not positive). A Figure
// that holds a value always holds a finite one.
using Figure = std::optional<double>;

// Finite and greater than zero: a part, a frequency or a figure that the
// circuit's formulas can take.
inline bool FinitePositive(double value) {
  return std::isfinite(value) && value > 0;
}

// The value as a Figure: empty when it is NaN or infinite.
inline Figure FiniteFigure(double value) {
  return std::isfinite(value) ? Figure(value) : std::nullopt;
}

// The value as a Figure when it is finite and greater than zero.
inline Figure PositiveFigure(double value) {
  return FinitePositive(value) ? Figure(value) : std::nullopt;
}

} // namespace vimo
