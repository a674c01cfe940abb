/*
 * Each function pairs a MySQL error code with the values its message takes and leaves the wording
 * to mysqlerrors::Defaultf, so no message text stands here.
 */
#include "parser/rewrite_errors.h"

#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::parser {

Status NoDatabaseSelectedError() { return mysqlerrors::Defaultf(mysqlerrors::ErNoDbError); }

Status OperandColumnsError(int64_t count) {
  return mysqlerrors::Defaultf(mysqlerrors::ErOperandColumns, count);
}

Status IllegalValueDuringParsingError(std::string_view what, std::string_view value) {
  return mysqlerrors::Defaultf(mysqlerrors::ErIllegalValueForType, what, value);
}

}  // namespace dravo::parser
