/*
 * Raises the InternalFault that ends a size walk nested too deep.
 */
#include "internal/memdebug/memdebug.h"

#include "internal/status/fault.h"

namespace dravo::memdebug::memdebug_internal {

void ThrowTooDeep() { throw InternalFault("sizeOf recursed more than 1000 times."); }

}  // namespace dravo::memdebug::memdebug_internal
