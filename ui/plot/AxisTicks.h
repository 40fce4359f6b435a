#pragma once

#include <vector>

// Where the ticks and grid lines of a plot's axes go: plain arithmetic on
// doubles, apart from any drawing.
namespace plot {

// One tick: its value on the axis, and whether it is a major one (a grid
// line of its own colour, and a label).
struct Tick {
  double value;
  bool major;
};

// A linear axis from lo to hi, its major steps and the minor steps that
// divide them.
struct LinearAxis {
  double lo = 0;
  double hi = 1;
  double major = 1;
  double minor = 1;
};

// Steps of 1, 2 or 5 times a power of ten, so that about `count` major
// steps span `range`; the minor steps split each in five (four for a step
// of 2).
struct Steps {
  double major;
  double minor;
};
Steps NiceSteps(double range, int count);

// The axis over lo … hi in nice steps, widened to whole major steps; a
// range too narrow to divide is widened around itself first.
LinearAxis NiceAxis(double lo, double hi, int count = 6);

// The axis over lo … hi in the steps a plot chose, widened to whole major
// steps.
LinearAxis SteppedAxis(double lo, double hi, double major, double minor);

// Every minor step of the axis from lo up to hi, the multiples of the
// major step marked major.
std::vector<Tick> LinearTicks(const LinearAxis &axis);

// The powers of ten from x0 to x1 (major) and the 2 … 9 times them
// between (minor), for a logarithmic axis; x0 and x1 positive.
std::vector<Tick> LogTicks(double x0, double x1);

} // namespace plot
