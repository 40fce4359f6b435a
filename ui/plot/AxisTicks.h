#pragma once

#include <vector>

// Where the ticks and grid lines of a plot's axes go: plain arithmetic on
// doubles, apart from any drawing. Every axis laid out here has a bounded
// number of ticks for any limits, each tick inside the axis and above the
// one before it: the steps are never finer than the doubles can tell
// apart at the axis's values, and the ticks are counted, never found by
// adding a step until a limit is passed.
namespace plot {

// The largest magnitude an axis reaches; a limit beyond it is held there,
// so that the span of any two limits is a finite double.
inline constexpr double kLargestShown = 1e300;
// Most major steps an axis takes in the steps its plot chose; more give
// way to nice steps, as a plot shows no more labels than that anyway.
inline constexpr int kMostMajors = 20;
// Most ticks of a linear axis, minor ones included.
inline constexpr int kMostTicks = 200;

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
// of 2). A range that is not a positive finite number is taken as the
// nearest one that is.
struct Steps {
  double major;
  double minor;
};
Steps NiceSteps(double range, int count);

// The axis over lo … hi (in either order) in nice steps, widened to whole
// major steps; a range too narrow to divide is widened around itself
// first, limits beyond kLargestShown are held there, and limits that are
// not numbers give 0 … 1.
LinearAxis NiceAxis(double lo, double hi, int count = 6);

// The axis over lo … hi in the steps a plot chose, widened to whole major
// steps; NiceAxis where those steps are not usable: not positive, minor
// over major, finer than the range's resolution, or more than kMostMajors.
LinearAxis SteppedAxis(double lo, double hi, double major, double minor);

// The axis itself when its steps are usable over its limits as they stand,
// else NiceAxis over its limits.
LinearAxis Bounded(const LinearAxis &axis);

// Every minor step of the axis (as Bounded makes it) from lo up to hi, the
// multiples of the major step marked major: at most kMostTicks + 1.
std::vector<Tick> LinearTicks(const LinearAxis &axis);

// The powers of ten from x0 to x1 (major) and the 2 … 9 times them
// between (minor), for a logarithmic axis; none unless x0 and x1 are
// positive and finite.
std::vector<Tick> LogTicks(double x0, double x1);

} // namespace plot
