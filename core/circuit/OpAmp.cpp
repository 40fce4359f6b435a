/*
 * Judges an op-amp's values by whether a model can be built.
 */
#include "core/circuit/OpAmp.h"

#include "core/circuit/OpAmpModel.h"

namespace vimo {

bool OpAmpUsable(const OpAmp &opAmp) {
  return OpAmpModel::Of(opAmp).has_value();
}

} // namespace vimo
