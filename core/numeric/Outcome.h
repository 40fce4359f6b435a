#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace vimo {

// What a computation that may not give its result gives: the result, or
// why there is none. One or the other, never both and never neither, so no
// caller reads a flag beside a value that may be left over. `Why` says what
// went wrong in the caller's own terms (the analysis has its Reason); the
// numerics know nothing of it. (std::expected is C++23.)
template <class T, class Why> class Outcome {
public:
  Outcome(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Outcome(Why why) : held_(std::in_place_index<1>, std::move(why)) {}

  bool has_value() const { return held_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The result; only when there is one.
  const T &operator*() const & {
    assert(has_value());
    return *std::get_if<0>(&held_);
  }
  T &operator*() & {
    assert(has_value());
    return *std::get_if<0>(&held_);
  }
  T &&operator*() && {
    assert(has_value());
    return std::move(*std::get_if<0>(&held_));
  }
  const T *operator->() const { return &**this; }
  T *operator->() { return &**this; }
  // The result where there is one, for a reader that takes "none" as null.
  const T *valueOrNull() const { return std::get_if<0>(&held_); }

  // Why there is no result; only when there is none.
  const Why &reason() const {
    assert(!has_value());
    return *std::get_if<1>(&held_);
  }

private:
  std::variant<T, Why> held_;
};

} // namespace vimo
