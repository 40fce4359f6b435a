#pragma once

#include "core/analysis/BuildYield.h"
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
// A share of oscillating builds where none of the builds drawn oscillates,
// yet a tolerance corner does:
inline constexpr std::string_view kNoneDrawnText = "none drawn, though some can";

// The design as tab-separated text for a spreadsheet, lines ending in "\n":
// one header row, one row per sized stage (a stage that could not be sized
// is left out), then the filter's lines: the filter it is (type and order
// by the lists' names), the choices it was computed for, and the cascade's
// figures with the exact and the standard values. The header's first cells
// are Stage, C (nF), R1 (kΩ), R2 (kΩ), Rfb (kΩ), f0 (kHz), Q, R1 std (kΩ),
// R2 std (kΩ), Rfb std (kΩ), f0 std (kHz), Q std, Q min, Q max, GBW min
// (MHz); more follow, among them "C in" and the capacitor series ("C in
// E6": "yes", or "no: " and the members on either side of the stage's
// capacitor) and "Parts to check". With an op-amp entered, more columns
// come after those: the stage as built with it (f0, Q, the Q range and
// whether it can oscillate at its tolerance corners) and the resistors
// compensated for it (exact, in the series, and the f0 and Q those give),
// or "the op-amp is too slow for the stage"; the mismatch budget's and
// "Stable at" columns, which are the ideal op-amp's, then say so in their
// heads. The last column is the share of the stage's builds that
// oscillate, as the tooltips give it (with the op-amp, if any). The
// filter's lines name the op-amp's values (and the noise entered), give
// the cascade with it in a column after "std" and its stopband there
// (levels from the DC gain: at 10·F and 100·F, the deepest point and its
// frequency, at 1000·F, the last three only where it comes back up);
// without one a line says the op-amp is ideal. They end with the noise of
// each band and its largest source, and the yield: the count of builds
// (`yieldBuilds`, every part uniform within its tolerance), the share
// with an oscillating stage and the share of the others whose corner is
// more than 5 % off. Numbers have kTableDigits significant digits, but
// errors in % (f0, Q, corner) a fixed three decimals; all have `separator`
// as the decimal separator and no thousands separators. A design that
// could not be computed gives the header and one line that says why.
std::string DesignTable(const DesignReport &report, std::string_view separator,
                        int yieldBuilds = kYieldBuilds);

} // namespace vimo
