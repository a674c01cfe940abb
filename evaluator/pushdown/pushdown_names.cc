/*
 * Makes a name usable as one path part by chaining two passes of a single-character replacement,
 * with the empty name handled apart.
 */
#include "evaluator/pushdown/pushdown_names.h"

namespace dravo::evaluator {

namespace {

std::string ReplaceChar(std::string_view s, char from, std::string_view to) {
  std::string out;
  // A lower bound only, since both replacement texts are longer than the character they replace.
  out.reserve(s.size());
  for (char c : s) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string sanitizeFieldName(std::string_view name) {
  if (name.empty()) return "__empty";
  // "_DOT_" holds no "$", so the outer pass leaves the inner one's insertions intact.
  return ReplaceChar(ReplaceChar(name, '.', "_DOT_"), '$', "_DOLLAR_");
}

}  // namespace dravo::evaluator
