/*
 * Holds the current design and announces a write only when it differs from what is held. Each
 * setter compares first, then assigns, then emits changed(), so a directly connected slot already
 * reads the new values through now(). A slot that writes the same values back returns at the
 * comparison, which keeps such a round trip from looping.
 */
#include "ui/common/DesignModel.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace {

// Bit for bit: what is stored is what the field read, so a -0 read over 0
// is a change.
bool Same(double a, double b) {
  // A NaN matches itself here when its bits do; with == it would count as a change on every write.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool Same(const vimo::DesignState &a, const vimo::DesignState &b) {
  if (!Same(a.Freq, b.Freq))
    return false;
  // One index walks Cap, Res and RfbRes together, so the last two need at least as many elements
  // as Cap.
  for (std::size_t i = 0; i < a.Cap.size(); ++i)
    if (!Same(a.Cap[i], b.Cap[i]) || !Same(a.Res[i].R1, b.Res[i].R1) ||
        !Same(a.Res[i].R2, b.Res[i].R2) || !Same(a.RfbRes[i], b.RfbRes[i]))
      return false;
  return true;
}

bool Same(const vimo::OpAmp &a, const vimo::OpAmp &b) {
  // Compared by value, unlike the stored state: 0 and -0 are equal here.
  return a.gbwMHz == b.gbwMHz && a.openLoopDb == b.openLoopDb && a.outputOhm == b.outputOhm &&
         a.voltageNoiseNv == b.voltageNoiseNv && a.currentNoisePa == b.currentNoisePa;
}

bool Same(const vimo::DesignChoices &a, const vimo::DesignChoices &b) {
  return a.series == b.series && a.resistorTolerance == b.resistorTolerance &&
         a.capacitorTolerance == b.capacitorTolerance && a.capacitorSeries == b.capacitorSeries &&
         Same(a.opAmp, b.opAmp);
}

} // namespace

DesignModel::DesignModel(QObject *parent) : QObject(parent) {}

void DesignModel::store(const vimo::DesignState &state, int typeIndex, int orderIndex,
                        std::string filterName) {
  // The name counts as well: equal numbers under another filter name are still a change.
  const bool same = Same(state, now_.state) && typeIndex == now_.typeIndex &&
                    orderIndex == now_.orderIndex && filterName == now_.filterName;
  if (same)
    return;
  now_.state = state;
  now_.typeIndex = typeIndex;
  now_.orderIndex = orderIndex;
  now_.filterName = std::move(filterName);
  emit changed(Part::Stored);
}

void DesignModel::choose(const vimo::DesignChoices &choices) {
  if (Same(choices, now_.choices))
    return;
  now_.choices = choices;
  emit changed(Part::Choices);
}

void DesignModel::setSeparator(std::string separator) {
  if (separator == now_.separator)
    return;
  now_.separator = std::move(separator);
  emit changed(Part::Separator);
}
