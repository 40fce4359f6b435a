/*
 * Turns the sampled curves into two blocks of text, frequency then time, through one Writer that
 * appends to a single string. Columns are pointers to vectors owned by the curves and the band,
 * read index by index alongside the block's axis. Headers and column lists are tied by position
 * alone, so adding or moving a column means changing both.
 */
#include "core/text/ResponseTable.h"

#include "core/analysis/FilterCurves.h"
#include "core/analysis/ResponseBand.h"
#include "core/number/NumberFormat.h"
#include "core/text/DesignTable.h"

#include <array>
#include <cmath>
#include <vector>

namespace vimo {
namespace {

constexpr std::array kFrequencyHeader = {
    "f (Hz)",           "Exact (dB)",           "Built (dB)",      "Low (dB)",
    "High (dB)",        "Exact phase (°)",      "Built phase (°)", "Exact delay (µs)",
    "Built delay (µs)", "Built noise (nV/√Hz)",
};
constexpr std::array kStepHeader = {"t (µs)", "Exact step", "Built step", "Low step", "High step"};

// One column of the table: a curve, or nothing where it has no value.
using Column = const std::vector<double> *;

class Writer {
public:
  explicit Writer(std::string_view separator) : separator_(separator) {}

  template <std::size_t N> void Header(const std::array<const char *, N> &cells) {
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0)
        text_ += '\t';
      text_ += cells[i];
    }
    text_ += '\n';
  }

  // Row k of every column; a column of another length than the axis (a
  // band that was not computed) reads n/a.
  void Rows(const std::vector<double> &axis, double axisScale, const std::vector<Column> &columns) {
    for (std::size_t k = 0; k < axis.size(); ++k) {
      Cell(axis[k] * axisScale);
      for (const Column c : columns) {
        text_ += '\t';
        // The length test also keeps k in range; a column that fails it is filled with n/a down to
        // the last row, so its neighbours do not shift.
        if (c && c->size() == axis.size())
          Cell((*c)[k]);
        else
          text_ += kNotApplicableText;
      }
      text_ += '\n';
    }
  }

  void Line(std::string_view text) {
    text_ += text;
    text_ += '\n';
  }

  // Callable only on an rvalue, hence std::move(w).Text(): the buffer is moved out, which ends the
  // writer's use.
  std::string Text() && { return std::move(text_); }

private:
  void Cell(double v) {
    // One sample that is not finite, such as the dB value of a zero magnitude, costs only its own
    // cell.
    if (std::isfinite(v))
      text_ += FormatSignificant(v, kTableDigits, separator_);
    else
      text_ += kNotApplicableText;
  }

  std::string_view separator_;
  std::string text_;
};

} // namespace

std::string ResponseTable(const Result<FilterCurves> &sampled, const ResponseBand *band,
                          std::string_view separator) {
  Writer w(separator);
  w.Header(kFrequencyHeader);
  if (!sampled) {
    w.Line(ReasonText(sampled.reason()));
    return std::move(w).Text();
  }
  const FilterCurves &curves = *sampled;
  const bool spread = band != nullptr;
  // The axis is held in kHz and the header says Hz, so 0.5 is written as 500; the time axis is
  // already in µs and takes a scale of 1. `spread` is tested before each use of `band`, which may
  // be null.
  w.Rows(curves.fKHz, 1e3,
         {&curves.exact.magnitudeDb, &curves.built.magnitudeDb,
          spread ? &band->magnitudeDb.low : nullptr, spread ? &band->magnitudeDb.high : nullptr,
          &curves.exact.phaseDeg, &curves.built.phaseDeg, &curves.exact.delayUs,
          &curves.built.delayUs, &curves.noiseNv});
  w.Line("");
  w.Header(kStepHeader);
  w.Rows(curves.tUs, 1,
         {&curves.exact.step, &curves.built.step, spread ? &band->step.low : nullptr,
          spread ? &band->step.high : nullptr});
  return std::move(w).Text();
}

} // namespace vimo
