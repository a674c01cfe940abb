// Errors that passes over the syntax tree return to SQL clients.
#include <string>

#include "internal/mysqlerrors/mysql_error.h"
#include "parser/ast.h"

namespace dravo::parser {

const std::string& TreeTooDeepMessage() {
  static const std::string* const text = new std::string(
      "statement is nested too deeply: more than " + std::to_string(kMaxTreeDepth) + " levels");
  return *text;
}

Status TreeTooDeepError() {
  return mysqlerrors::Newf(mysqlerrors::ErParseError, "%s", TreeTooDeepMessage());
}

}  // namespace dravo::parser
