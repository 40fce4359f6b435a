#pragma once

#include "core/EditValue.h"

#include <functional>

// The answer to a rejected text: the critical-stop sound, then a modal
// "Error" message centred on the screen.
class RejectionDialog : public vimo::RejectionNotice {
public:
  // An empty `sound` plays the system's critical-stop sound.
  explicit RejectionDialog(std::function<void()> sound = {});
  void CriticalStopSound() override;
  void ShowError(const std::string &message) override;

private:
  std::function<void()> sound_;
};
