#pragma once

#include <functional>

class QWidget;

// The one boundary between Qt's event dispatch and the program's handlers:
// whatever a handler throws ends here as the general error report over
// `owner`'s window, and the program goes on. No C++ exception ever unwinds
// through Qt's own frames.
void RunGuarded(QWidget *owner, const std::function<void()> &handler) noexcept;
