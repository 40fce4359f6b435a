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

  // A fault's two texts, kept side by side: the message the general error
  // report shows (what()), and a plain sentence on what causes it in a
  // design, the one computation that meets it, for the texts that describe
  // a design that could not be sized.
  struct Texts {
    const char *message;
    const char *cause;
  };
  static Texts TextsOf(Kind kind) noexcept;

  explicit FloatError(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const char *what() const noexcept override;

private:
  Kind kind_;
};

} // namespace vimo
