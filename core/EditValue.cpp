#include "core/EditValue.h"

#include "core/Extended.h"
#include "core/NumberFormat.h"
#include "core/NumberInput.h"

namespace vimo {

bool ReadEditValue(EntryField &field, double &value, std::string_view separator,
                   RejectionNotice &notice) {
  const double previous = value;
  if (const auto read = ParseNumber(field.Text(), separator)) {
    value = StoreDouble(*read);
  } else {
    notice.CriticalStopSound();
    notice.ShowError(kInvalidFloatMessage);
    // The message runs a modal loop: whatever ran meanwhile, the old value
    // is what stays.
    value = previous;
    field.SetText(FormatGeneral(previous, separator));
    field.SetFocus();
    field.SelectAll();
  }
  // -0 and +0 compare equal: typing "-0" over 0 changes nothing.
  return value != previous;
}

} // namespace vimo
