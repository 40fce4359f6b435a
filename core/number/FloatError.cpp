#include "core/number/FloatError.h"

namespace vimo {

const char *FloatError::what() const noexcept {
  switch (kind_) {
  case Kind::ZeroDivide:
    return "Floating point division by zero";
  case Kind::Overflow:
    return "Floating point overflow";
  }
  return "Floating point error";
}

} // namespace vimo
