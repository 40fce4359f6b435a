#pragma once

// What the fuzz targets share: the input read as bytes and doubles, a
// stage's parts and the op-amp read from it, and the test that parts of a
// noise add up in power to its total.

#include "core/circuit/OpAmp.h"
#include "core/circuit/StageCircuit.h"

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

// R1, R2, C1, C2, Rf and Rg as six doubles (kΩ, nF).
inline StageParts ReadParts(Input &in) {
  StageParts p;
  for (double *v : {&p.R1, &p.R2, &p.C1, &p.C2, &p.Rf, &p.Rg})
    *v = in.Double();
  return p;
}

// A byte saying which of the op-amp's values are given (bit 0 the
// gain-bandwidth, bit 1 the open-loop gain, bit 2 the output resistance),
// then the three as doubles (MHz, dB, Ω), each read whether given or not,
// so that the bytes after them keep their place.
inline OpAmp ReadOpAmp(Input &in) {
  const std::uint8_t given = in.Byte();
  const double gbw = in.Double(), gain = in.Double(), ro = in.Double();
  OpAmp op;
  if (given & 1u)
    op.gbwMHz = gbw;
  if (given & 2u)
    op.openLoopDb = gain;
  if (given & 4u)
    op.outputOhm = ro;
  return op;
}

// Whether every part lies where double arithmetic on the circuit is well
// within range, and each side of the comparison with the node equations is
// good to many digits: kΩ and nF from 1E-3 to 1E6.
inline bool Tame(const StageParts &p) {
  for (const double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!(v >= 1e-3 && v <= 1e6))
      return false;
  return true;
}

// Whether every part lies within 1E-60 … 1E60 and Rf/Rg within 1E-6 … 1E6:
// far from the double range's ends, so that a product or ratio of a few
// parts, or its square, is a normal double whichever way it is grouped,
// and K − 1 keeps Rf/Rg's digits. Outside, two routes to one figure may
// round apart by more than their digits.
inline bool Moderate(const StageParts &p) {
  for (const double v : {p.R1, p.R2, p.C1, p.C2, p.Rf, p.Rg})
    if (!(v >= 1e-60 && v <= 1e60))
      return false;
  return p.Rf / p.Rg >= 1e-6 && p.Rf / p.Rg <= 1e6;
}

// The same for the op-amp: each value given within 1E-60 … 1E60 (an Ro
// may be zero), the open-loop gain within ±600 dB.
inline bool Moderate(const OpAmp &op) {
  return (!op.gbwMHz || (*op.gbwMHz >= 1e-60 && *op.gbwMHz <= 1e60)) &&
         (!op.openLoopDb || std::abs(*op.openLoopDb) <= 600) &&
         (!op.outputOhm || *op.outputOhm == 0 || (*op.outputOhm >= 1e-60 && *op.outputOhm <= 1e60));
}

// Whether the op-amp's given values are as tame: 1 kHz to 100 GHz, 0 to
// 200 dB, no Ro or 1 mΩ to 1 MΩ.
inline bool Tame(const OpAmp &op) {
  return (!op.gbwMHz || (*op.gbwMHz >= 1e-3 && *op.gbwMHz <= 1e5)) &&
         (!op.openLoopDb || (*op.openLoopDb >= 0 && *op.openLoopDb <= 200)) &&
         (!op.outputOhm || *op.outputOhm == 0 || (*op.outputOhm >= 1e-3 && *op.outputOhm <= 1e6));
}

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
