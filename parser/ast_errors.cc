// Errors that passes over the syntax tree return to SQL clients.
#include "internal/mysqlerrors/mysql_error.h"
#include "parser/ast.h"

namespace dravo::parser {

Status TreeTooDeepError() {
  return mysqlerrors::Newf(mysqlerrors::ErParseError,
                           "statement is nested too deeply: more than %d levels", kMaxTreeDepth);
}

}  // namespace dravo::parser
