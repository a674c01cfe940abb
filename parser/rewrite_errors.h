// The errors the rewrite passes return to SQL clients, built in one place.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::parser {

// MySQL error 1046 (SQLSTATE 3D000): "No database selected".
Status NoDatabaseSelectedError();
// MySQL error 1241 (SQLSTATE 21000): "Operand should contain %d column(s)".
Status OperandColumnsError(int64_t count);
// MySQL error 1367 (SQLSTATE 22007): "Illegal %s '%-.192s' value found during
// parsing", the value cut to 192 bytes.
Status IllegalValueDuringParsingError(std::string_view what, std::string_view value);

}  // namespace dravo::parser
