// Dotted field names of reference chains, as the match language and $sort keys
// write document paths.

#include <algorithm>
#include <string>
#include <vector>

#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/parser/parser_internal.h"

namespace dravo::dravoast::parser::parser_internal {

namespace {
Status Unsupported(const ast::Node* n) { return NewError("unsupported expr " + ast::TypeName(n)); }
}  // namespace

Result<std::string> deparseMatchFieldName(const ast::Expr* expr) {
  std::vector<std::string> parts;
  const ast::Expr* cur = expr;
  while (true) {
    if (cur == nullptr) return Unsupported(nullptr);
    const ast::Expr* parent = nullptr;
    if (const auto* f = cur->As<ast::FieldRef>()) {
      parts.push_back(f->Name);
      parent = f->Parent.get();
    } else if (const auto* n = cur->As<ast::FieldOrArrayIndexRef>()) {
      parts.push_back(std::to_string(n->Number));
      parent = n->Parent.get();
    } else if (const auto* a = cur->As<ast::ArrayIndexRef>()) {
      // Only a constant position that is a 32-bit integer names a path part.
      const auto* index = a->Index != nullptr ? a->Index->As<ast::Constant>() : nullptr;
      if (index == nullptr) return Unsupported(cur);
      auto [position, ok] = bsonutil::AsInt32OK(index->Value.Core());
      if (!ok) return Unsupported(cur);
      parts.push_back(std::to_string(position));
      parent = a->Parent.get();
    } else {
      return Unsupported(cur);
    }
    if (parent == nullptr) break;
    cur = parent;
  }
  std::reverse(parts.begin(), parts.end());
  std::string name;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) name += '.';
    name += parts[i];
  }
  return name;
}

}  // namespace dravo::dravoast::parser::parser_internal
