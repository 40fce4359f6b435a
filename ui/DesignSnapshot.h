#pragma once

#include "core/DesignState.h"

#include <functional>
#include <string>

// The design as the window holds it at this moment: the values stored by
// the last read of each field (never a text typed and not yet read), the
// positions chosen in the two lists, and the separator numbers are written
// with.
struct DesignSnapshot {
  vimo::DesignState state;
  int typeIndex = 0;
  int orderIndex = 0;
  std::string separator = ".";
  // The two choices as the lists name them, for titles.
  std::string filterName;
};

using DesignSource = std::function<DesignSnapshot()>;
