#pragma once

#include "core/analysis/Reason.h"

#include <string>
#include <string_view>

namespace vimo {

struct FilterCurves;
struct ResponseBand;

// The response curves as tab-separated text for a spreadsheet, lines ending
// in "\n". First one row per point of the frequency axis under the header
// f (Hz), Exact (dB), Built (dB), Low (dB), High (dB), Exact phase (°),
// Built phase (°), Exact delay (µs), Built delay (µs), Built noise
// (nV/√Hz) (the output noise density, n/a where there is none); then an
// empty line
// and one row per point of the time axis under t (µs), Exact step,
// Built step, Low step, High step. Low and High are the edges of the band
// of real builds, its 5th and 95th percentiles; more columns may follow in
// either block. Numbers as in the design table: kTableDigits
// significant digits with `separator`; without a band (null) its columns
// read n/a. Curves that were not computed give the first header and one
// line with their reason.
std::string ResponseTable(const Result<FilterCurves> &curves, const ResponseBand *band,
                          std::string_view separator);

} // namespace vimo
