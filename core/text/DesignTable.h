#pragma once

#include "core/text/FigureText.h"

#include <string>
#include <string_view>

namespace vimo {

struct DesignReport;

// Significant digits of the table's numbers: the exact resistors to a few
// parts per million, so the design can be rebuilt from the table alone.
inline constexpr int kTableDigits = 6;

// A cell with no number says kNotApplicableText (core/FigureText.h). The
// Q max of a stage that some build within tolerance makes oscillate says:
inline constexpr std::string_view kUnboundedText = "unbounded";

// The design as tab-separated text for a spreadsheet, lines ending in "\n":
// one header row, one row per sized stage (a stage that could not be sized
// is left out), then the filter's lines: the filter it is (type and order
// by the lists' names), the choices it was computed for, and the cascade's
// figures with the exact and the standard values. The header's first cells
// are Stage, C (nF), R1 (kΩ), R2 (kΩ), Rfb (kΩ), f0 (kHz), Q, R1 std (kΩ),
// R2 std (kΩ), Rfb std (kΩ), f0 std (kHz), Q std, Q min, Q max, GBW min
// (MHz); more follow, the last but one "C in" and the capacitor series
// ("C in E6": "yes", or "no: " and the members on either side of the
// stage's capacitor). With an op-amp entered, more columns come after
// those: the stage as built with it (f0, Q, the Q range and whether it can
// oscillate at its tolerance corners) and the resistors compensated for it
// (exact, in the series, and the f0 and Q those give), or "the op-amp is too
// slow for the stage", and the mismatch budget's and "Stable at" columns,
// which are the ideal op-amp's, say so in their heads; the filter's lines then name the op-amp's
// values, give the cascade with it in a column after "std" and end with its stopband (from the DC
// gain: at 10·F and 100·F, the deepest point and its frequency, at 1000·F, the last three only
// where it comes back up). Without one a line says the op-amp is ideal. Numbers have kTableDigits
// significant digits, but errors in % (f0, Q, corner) a fixed three
// decimals; all have `separator` as the decimal separator and no thousands
// separators. A design that could not be computed gives the header and one
// line that says why.
std::string DesignTable(const DesignReport &report, std::string_view separator);

} // namespace vimo
