// Names that pushdown gives the fields and variables it adds to documents.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace dravo::evaluator {

// The name as one path part: every "." becomes "_DOT_", then every "$" becomes
// "_DOLLAR_", so that a name from the schema cannot address a nested field or read
// as an operator. An empty name (the text of a folded '') becomes "__empty": a field
// named "" is read back as "$", which is no field at all.
std::string sanitizeFieldName(std::string_view name);

}  // namespace dravo::evaluator
