#pragma once

#include "core/EditValue.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// The answer to a rejected text: the critical-stop sound, then a modal
// "Error" message centred on the screen.
class RejectionDialog : public vimo::RejectionNotice {
public:
  // `window` is activated again when the message closes. An empty `sound`
  // plays the system's critical-stop sound.
  explicit RejectionDialog(QWidget *window, std::function<void()> sound = {});
  void CriticalStopSound() override;
  void ShowError(const std::string &message) override;

private:
  QPointer<QWidget> window_;
  std::function<void()> sound_;
};
