/*
 * Parses typed text into a double: empty when rejected, but a number beyond the double range
 * throws FloatError::Overflow.
 */
#include "core/EntryText.h"

#include "core/Extended.h"
#include "core/NumberInput.h"

namespace vimo {

std::optional<double> ReadEntryText(std::string_view text, std::string_view separator) {
  if (const auto read = ParseNumber(text, separator))
    return StoreDouble(*read);
  return std::nullopt;
}

} // namespace vimo
