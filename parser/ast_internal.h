// Pieces of the syntax tree's implementation shared by its source files; not for
// use outside the tree's own code.
#pragma once

#include "internal/status/status.h"

namespace dravo::parser::ast_internal {

// The state of one deep copy: the first error.
struct CopyState {
  Status error;
};

}  // namespace dravo::parser::ast_internal
