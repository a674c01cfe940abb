// Errors that passes over the syntax tree return to SQL clients.
#include "parser/ast.h"

namespace dravo::parser {

// TODO(mysqlerrors): build this as MySQLError 1064 (SQLSTATE "42000") once
// internal/mysqlerrors is in the tree; until then a plain error with the same text.
Status TreeTooDeepError() {
  return NewError("statement is nested too deeply: more than " + std::to_string(kMaxTreeDepth) +
                  " levels");
}

}  // namespace dravo::parser
