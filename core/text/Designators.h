#pragma once

#include <cstddef>
#include <string>

namespace vimo {

// The reference designators of the parts of one stage, numbered through
// the filter in signal order as a schematic numbers them: stage k (0-based
// among the stages built) has the resistors R(4k+1) … R(4k+4), the
// capacitors C(2k+1) and C(2k+2), and the op-amp U(k+1). The deck names
// its elements by them (the op-amp's element "E" or "X" before its
// designator) and the parts list lists them, so both name a part alike.
struct StageDesignators {
  std::string r1; // input resistor, stage input to the R1–R2 node
  std::string r2; // to the + input
  std::string rf; // feedback, output to − input (one of the pair Rfb)
  std::string rg; // − input to ground (the other of the pair)
  std::string c1; // R1–R2 node to the output
  std::string c2; // + input to ground
  std::string opAmp;
};
StageDesignators DesignatorsOf(std::size_t stage);

} // namespace vimo
