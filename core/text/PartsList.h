#pragma once

#include <string>
#include <string_view>

namespace vimo {

struct DesignReport;

// The parts to buy for the filter as built, as tab-separated text for a
// spreadsheet, lines ending in "\n". First one line naming the design
// (type, order, corner, resistor and capacitor series), then a header row
// (Designators, Value, Series, Tolerance, Quantity) and one row per
// distinct part: the designators that take it (core/text/Designators, the
// names the SPICE deck gives its elements), its value as bought with its
// unit ("8.87 kΩ", "330 pF", by the core's SI format with `separator`),
// the series it is bought from, its tolerance and how many, summed over
// the stages. The resistors are the report's standard values (the exact
// ones for the Exact series), the deck's parts: every stage's R1, R2 and
// its feedback pair, both Rfb; the capacitors are the stages' two each,
// with the capacitor series where the value is a member of it ("not in
// E6" where it is not). Resistors come first, then capacitors, then the
// op-amps (one a stage, their value the figures entered, or "ideal"),
// each kind in the order of its first designator. Only sized stages have
// parts; a design that failed or sized none gives the design's line, the
// header and a line that says so.
std::string PartsList(const DesignReport &report, std::string_view separator);

} // namespace vimo
