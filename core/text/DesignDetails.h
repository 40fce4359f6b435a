#pragma once

#include "core/analysis/BuildYield.h"
#include "core/numeric/Figure.h"
#include "core/text/DesignTips.h"

#include <string_view>
#include <vector>

namespace vimo {

struct DesignReport;
struct DesignState;

// The resistor of a first-order RC section (R in series, C to ground, then
// a buffer) whose corner is at freqKHz: R = 1/(2π·F·C), in kΩ for F in kHz
// and C in nF. Empty when it is not a finite positive value.
Figure FirstOrderResistorKOhm(double freqKHz, double capacitorNF);

// What the response window's details pane says of a design, in groups that
// are shown with a blank line between them: first the whole filter, then
// each stage the order has, with the very lines of the tooltips (one yield
// estimate serves them all). A first-order filter has no second-order
// section to size; in place of "nothing to size" its group says what the
// RC section needs, from the typed corner and the capacitor of stage 1 in
// `typed`. A design that failed gives one group of one line. `yieldBuilds`
// is the tooltips' count unless a quicker, rougher estimate will do.
std::vector<TipLines> DesignDetails(const DesignReport &report, const DesignState &typed,
                                    std::string_view separator, int yieldBuilds = kYieldBuilds);
// The same with the yields estimated as `run` says.
std::vector<TipLines> DesignDetails(const DesignReport &report, const DesignState &typed,
                                    std::string_view separator, const YieldRun &run);

} // namespace vimo
