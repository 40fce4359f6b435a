#include "core/Extended.h"

#include "core/FloatError.h"

#include <cfloat>
#include <cmath>

namespace vimo {

double StoreDouble(long double value) {
  // Halfway between DBL_MAX and 2^1024: from here on round-to-nearest-even
  // gives infinity. 2^1024 - 2^970 needs 54 bits, so it is exact in extended.
  static const long double overflowFrom = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);
  if (!(std::fabs(value) < overflowFrom))
    throw FloatError(FloatError::Kind::Overflow);
  return static_cast<double>(value);
}

} // namespace vimo
