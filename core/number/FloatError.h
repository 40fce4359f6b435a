#pragma once

#include <exception>

namespace vimo {

// A floating-point fault of the arithmetic, raised where it happens and left
// to the window's general error report.
class FloatError : public std::exception {
public:
  enum class Kind {
    ZeroDivide, // a divisor was zero: Freq or a sized stage's Cap is 0
    Overflow,   // a result does not fit in a double when it is stored
  };

  explicit FloatError(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const char *what() const noexcept override;

private:
  Kind kind_;
};

} // namespace vimo
