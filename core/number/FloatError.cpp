/*
 * Looks up a fault's fixed texts from its kind, the only state the exception stores.
 */
#include "core/number/FloatError.h"

namespace vimo {

FloatError::Texts FloatError::TextsOf(Kind kind) noexcept {
  switch (kind) {
  case Kind::ZeroDivide:
    return {"Floating point division by zero",
            "The corner frequency or the capacitor of a stage is zero."};
  case Kind::Overflow:
    return {"Floating point overflow", "A resistor would be too large to compute."};
  }
  return {"Floating point error", ""};
}

const char *FloatError::what() const noexcept {
  // The Texts is a temporary, but message points to a string literal, so the pointer stays valid.
  return TextsOf(kind_).message;
}

} // namespace vimo
