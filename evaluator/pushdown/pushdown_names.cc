#include "evaluator/pushdown/pushdown_names.h"

namespace dravo::evaluator {

std::string sanitizeFieldName(std::string_view name) {
  std::string dots;
  dots.reserve(name.size());
  for (char c : name) {
    if (c == '.') {
      dots += "_DOT_";
    } else {
      dots += c;
    }
  }
  std::string out;
  out.reserve(dots.size());
  for (char c : dots) {
    if (c == '$') {
      out += "_DOLLAR_";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace dravo::evaluator
