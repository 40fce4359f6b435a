/*
 * Collects the parts of the sized stages in one pass: resistors and capacitors go into rows that
 * merge equal values, op-amps into a plain list of names. Nothing is written until the pass ends,
 * because a row's designators and quantity are not final before the last stage has been seen.
 * Values stay in kΩ and nF while they are merged and become ohms and farads only when a row is
 * formatted.
 */
#include "core/text/PartsList.h"

#include "core/analysis/DesignReport.h"
#include "core/circuit/CoefTable.h"
#include "core/circuit/PreferredSeries.h"
#include "core/number/NumberFormat.h"
#include "core/text/DesignTable.h"
#include "core/text/Designators.h"
#include "core/text/FigureText.h"
#include "core/text/SiFormat.h"

#include <vector>

namespace vimo {
namespace {

// One row: a value bought as many times as it has designators.
struct Row {
  double value; // kΩ or nF, as the design state holds them
  std::vector<std::string> designators;
};

// Adds the designator to the row of the same value, or a new row; rows
// keep the order of their first designator.
void Add(std::vector<Row> &rows, double value, const std::string &designator) {
  // The match is exact: values that differ in their last bits stay on separate rows even if they
  // print alike.
  for (Row &row : rows)
    if (row.value == value) {
      row.designators.push_back(designator);
      return;
    }
  rows.push_back({value, {designator}});
}

std::string Joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

void AddLine(std::string &text, const std::vector<std::string> &cells) {
  // Tabs go between cells only, and an empty cell still gets its tab, so later cells keep their
  // column.
  for (std::size_t i = 0; i < cells.size(); ++i)
    text += (i > 0 ? "\t" : "") + cells[i];
  text += '\n';
}

// The op-amp's figures as entered, in the units the fields take.
std::string OpAmpFigures(const OpAmp &op, std::string_view separator) {
  // The noise figures are tested apart from ideal(), so an op-amp with only noise entered still
  // has them listed.
  if (op.ideal() && !op.voltageNoiseNv && !op.currentNoisePa)
    return "op-amp, ideal (no figures entered)";
  std::string text = "op-amp";
  const auto figure = [&](const char *name, const std::optional<double> &v, const char *unit) {
    // Text still equal to "op-amp" marks the first figure, which follows a colon; later ones
    // follow a comma, as in "op-amp: GBW 10 MHz, voltage noise 5 nV/√Hz".
    if (v)
      text += std::string(text == "op-amp" ? ": " : ", ") + name + " " +
              FormatGeneral(*v, separator) + " " + unit;
  };
  figure("GBW", op.gbwMHz, "MHz");
  figure("open-loop gain", op.openLoopDb, "dB");
  figure("output resistance", op.outputOhm, "Ω");
  figure("voltage noise", op.voltageNoiseNv, "nV/√Hz");
  figure("current noise", op.currentNoisePa, "pA/√Hz");
  return text;
}

} // namespace

std::string PartsList(const DesignReport &report, std::string_view separator) {
  const DesignChoices &c = report.choices;
  const FigureText w(separator, kTableDigits);
  std::string text = "Parts of the " + std::string(FilterTypeName(report.typeIndex)) + " " +
                     std::string(OrderName(report.orderIndex)) + " low-pass filter, F = " +
                     FormatSi(report.freq * 1e3, "Hz", kTableDigits, separator) + ", resistors " +
                     std::string(SeriesName(c.series)) + ", capacitors " +
                     std::string(SeriesName(c.capacitorSeries)) + "\n";
  AddLine(text, {"Designators", "Value", "Series", "Tolerance", "Quantity"});

  std::vector<Row> resistors, capacitors;
  std::vector<std::string> opAmps;
  std::size_t built = 0;
  // A failed design skips the loop, leaves `built` at 0 and so takes the same early return as one
  // with no sized stage.
  if (report.failure == DesignFailure::None)
    for (const StageReport &st : report.stages) {
      if (st.status != StageStatus::Sized)
        continue;
      const StageParts &p = st.standard;
      // Counts sized stages, not positions in the report: if the second of three stages is not
      // sized, the third takes DesignatorsOf(1), so numbering has no gap.
      const StageDesignators d = DesignatorsOf(built++);
      Add(resistors, p.R1, d.r1);
      Add(resistors, p.R2, d.r2);
      Add(resistors, p.Rf, d.rf);
      Add(resistors, p.Rg, d.rg);
      Add(capacitors, p.C1, d.c1);
      Add(capacitors, p.C2, d.c2);
      opAmps.push_back(d.opAmp);
    }
  if (built == 0) {
    AddLine(text, {"no stage is sized: no parts"});
    return text;
  }
  for (const Row &r : resistors)
    AddLine(text, {Joined(r.designators), FormatSi(r.value * 1e3, "Ω", kTableDigits, separator),
                   std::string(SeriesName(c.series)), w.Tolerance(c.resistorTolerance),
                   std::to_string(r.designators.size())});
  const std::string capacitorSeries(SeriesName(c.capacitorSeries));
  for (const Row &r : capacitors)
    AddLine(text, {Joined(r.designators), FormatSi(r.value * 1e-9, "F", kTableDigits, separator),
                   IsSeriesMember(c.capacitorSeries, r.value) ? capacitorSeries
                                                              : "not in " + capacitorSeries,
                   w.Tolerance(c.capacitorTolerance), std::to_string(r.designators.size())});
  // All stages share the one op-amp of the choices, so one row holds them all; the two empty cells
  // keep the quantity in the fifth column.
  AddLine(text, {Joined(opAmps), OpAmpFigures(c.opAmp, separator), "", "",
                 std::to_string(opAmps.size())});
  return text;
}

} // namespace vimo
