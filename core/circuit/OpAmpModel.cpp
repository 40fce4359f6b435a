#include "core/circuit/OpAmpModel.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vimo {

namespace {

// The same values bit for bit, absent ones alike.
bool SameValue(const std::optional<double> &a, const std::optional<double> &b) {
  return a.has_value() == b.has_value() &&
         (!a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b));
}

} // namespace

std::optional<OpAmpModel> ModelOf(const OpAmp &opAmp) {
  // A Monte Carlo builds thousands of stages with one op-amp: its model,
  // two powers of ten to check and one to take, is kept for the next call.
  thread_local struct {
    bool valid = false;
    OpAmp op;
    std::optional<OpAmpModel> model;
  } last;
  if (last.valid && SameValue(last.op.gbwMHz, opAmp.gbwMHz) &&
      SameValue(last.op.openLoopDb, opAmp.openLoopDb) &&
      SameValue(last.op.outputOhm, opAmp.outputOhm))
    return last.model;
  last.valid = true;
  last.op = opAmp;
  last.model = std::nullopt;
  if (!OpAmpUsable(opAmp))
    return std::nullopt;
  OpAmpModel m;
  if (opAmp.openLoopDb)
    m.alpha = std::pow(10.0, -*opAmp.openLoopDb / 20);
  // 2π·GBW with GBW in MHz is ωt in rad/µs.
  if (opAmp.gbwMHz)
    m.gamma = 1 / (2 * std::numbers::pi * *opAmp.gbwMHz);
  if (opAmp.outputOhm)
    m.ro = *opAmp.outputOhm * 1e-3;
  last.model = m;
  return m;
}

} // namespace vimo
