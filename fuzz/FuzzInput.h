#pragma once

// What the fuzz targets share: the input read as bytes and doubles, and
// the test that parts of a noise add up in power to its total.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vimo::fuzz {

// The fuzzer's bytes in order; past the end every byte reads as zero, so
// that a short input is the same as one padded with zeros.
class Input {
public:
  Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Eight bytes in memory order: any double at all, NaNs and denormals too.
  double Double() {
    unsigned char bytes[sizeof(double)] = {};
    for (auto &b : bytes)
      b = Byte();
    double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Whether uncorrelated parts (each finite and not negative) add up in power
// to `total` within `relative`. Each is divided by the largest before it is
// squared: the square of a value below 1E-154 falls among the denormals and
// keeps too few digits to add up, one above 1E154 overflows.
inline bool AddsUpInPower(std::span<const double> parts, double total, double relative) {
  if (!(total >= 0) || !std::isfinite(total))
    return false;
  double largest = total;
  for (const double v : parts) {
    if (!(v >= 0) || !std::isfinite(v))
      return false;
    largest = v > largest ? v : largest;
  }
  if (largest == 0)
    return true;
  double power = 0;
  for (const double v : parts)
    power += (v / largest) * (v / largest);
  return std::abs(std::sqrt(power) - total / largest) <= relative * (total / largest);
}

} // namespace vimo::fuzz
