#include "dravodb/session.h"

namespace dravo::dravodb {

// The interfaces are defined here once so that their type information lives in one
// object file.
static_assert(sizeof(DatabaseSpecification) > 0);

}  // namespace dravo::dravodb
