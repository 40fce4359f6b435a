#pragma once

#include <string>
#include <string_view>

namespace vimo {

// What reading a typed value needs of an entry field. Texts are UTF-8.
class EntryField {
public:
  virtual ~EntryField() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string &text) = 0;
  virtual void SetFocus() = 0;
  virtual void SelectAll() = 0;
};

// How a rejected text is brought to the user's attention.
class RejectionNotice {
public:
  virtual ~RejectionNotice() = default;
  virtual void CriticalStopSound() = 0;
  // Modal: returns when the user has closed the message.
  virtual void ShowError(const std::string &message) = 0;
};

inline constexpr const char *kInvalidFloatMessage = "Invalid floating point value";

// Reads the field's whole text into `value`. An accepted text is left as
// typed. A rejected one sounds, shows kInvalidFloatMessage, puts the old
// value back, rewrites it in the general format, and gives the field the
// focus with its text selected. Returns whether `value` now differs from
// before (exact double comparison); always false after a rejection.
//
// A number beyond the double range raises FloatError::Overflow with `value`
// and the field's text untouched.
bool ReadEditValue(EntryField &field, double &value, std::string_view separator,
                   RejectionNotice &notice);

} // namespace vimo
