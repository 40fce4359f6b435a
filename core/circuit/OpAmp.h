#pragma once

#include <optional>

namespace vimo {

// The op-amp of every stage as entered. An absent value is the ideal
// op-amp's: infinite gain-bandwidth, infinite open-loop gain, no output
// resistance; any of them may be given alone.
//
// The model: open-loop gain A(s) = A0 / (1 + s·A0/ωt) with ωt = 2π·GBW,
// ideal inputs (no current, no offset), and Ro in series with the output.
// The stage's output node is after Ro: C1, the feedback pair and the next
// stage's R1 meet there, so the signal that reaches it through C1 sees the
// op-amp's output impedance, which rises as the loop gain falls.
struct OpAmp {
  std::optional<double> gbwMHz;     // gain-bandwidth product
  std::optional<double> openLoopDb; // open-loop gain at DC
  std::optional<double> outputOhm;  // open-loop output resistance
  // Its noise, flat over frequency (core/Noise.h): the voltage noise in
  // series with the + input and the current noise of each input, the two
  // inputs' uncorrelated. Absent is none; neither changes the response.
  std::optional<double> voltageNoiseNv = std::nullopt; // nV/√Hz
  std::optional<double> currentNoisePa = std::nullopt; // pA/√Hz
  bool ideal() const { return !gbwMHz && !openLoopDb && !outputOhm; }
};

// Whether every value given is one the model takes: a positive, finite
// gain-bandwidth, a finite open-loop gain whose ratio 10^(dB/20) is a normal
// double, and an output resistance that is finite and not negative.
bool OpAmpUsable(const OpAmp &opAmp);

} // namespace vimo
