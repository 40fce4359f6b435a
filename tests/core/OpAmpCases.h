#pragma once

// What the op-amp suites share: the designs at 10 kHz and 1 nF, the
// bench's op-amp, and the model of an op-amp both as the core makes it and
// as the tests' own node equations take it.
#include "core/circuit/OpAmp.h"
#include "core/circuit/OpAmpModel.h"
#include "tests/core/DesignCases.h"
#include "tests/core/NodalStage.h"

#include <QString>

#include <cmath>
#include <optional>
#include <vector>

namespace opamp_cases {

constexpr double kFreq = 10; // kHz, every design here at 1 nF

inline std::vector<vimo::StageParts> Design(int type, int order,
                                            vimo::Series series = vimo::Series::Exact) {
  return cases::StandardStages(cases::StateOf(kFreq, 1, 1, 1), type, order, series);
}

inline vimo::OpAmp Amp(std::optional<double> gbwMHz, std::optional<double> gainDb,
                       std::optional<double> roOhm) {
  return {gbwMHz, gainDb, roOhm};
}

// The op-amp of the bench: 100 dB, 50 Ω, and the given gain-bandwidth.
inline vimo::OpAmp Bench(double gbwMHz) {
  return Amp(gbwMHz, 100.0, 50.0);
}

// The model of an op-amp the test enters as usable.
inline vimo::OpAmpModel Model(const vimo::OpAmp &op) {
  return vimo::OpAmpModel::Of(op).value();
}

inline nodal::OpAmpModel Nodal(const vimo::OpAmp &op) {
  return nodal::OpAmpOf(op.gbwMHz, op.openLoopDb, op.outputOhm);
}

inline bool Near(double a, double b, double rel) {
  return std::abs(a - b) <= rel * std::abs(b);
}

inline QString Text(double v) {
  return QString::number(v, 'g', 12);
}

} // namespace opamp_cases
