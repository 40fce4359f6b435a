/*
 * Chains the number reader to StoreDouble: a rejected text gives nothing, while an overflow leaves
 * as an exception.
 */
#include "core/number/EntryText.h"

#include "core/number/Extended.h"
#include "core/number/NumberInput.h"

namespace vimo {

std::optional<double> ReadEntryText(std::string_view text, std::string_view separator) {
  if (const auto read = ParseNumber(text, separator))
    return StoreDouble(*read);
  return std::nullopt;
}

} // namespace vimo
