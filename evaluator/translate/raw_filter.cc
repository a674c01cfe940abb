// The match form of a raw filter: the user's match document, parsed by the
// pipeline language and sent as it is, except for the operators that would run
// the user's code on the database server.

#include <fmt/format.h>

#include <array>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravoast/parser/parser.h"
#include "evaluator/expr/special.h"
#include "evaluator/translate/translate_internal.h"

namespace dravo::evaluator {

namespace {

constexpr std::array<std::string_view, 3> kCodeOperators = {"$where", "$function", "$accumulator"};

// The first code-running operator used as a key anywhere in the document; the walk
// keeps its own stack, so a deeply nested filter cannot exhaust the thread's.
Result<std::string> FindCodeOperator(const ast::RawValue& doc) {
  std::vector<bsoncore::Value> pending = {doc.Core()};
  std::vector<bsoncore::Element> elems;
  while (!pending.empty()) {
    const bsoncore::Value v = pending.back();
    pending.pop_back();
    if (v.Type != bsontype::Type::EmbeddedDocument && v.Type != bsontype::Type::Array) continue;
    elems.clear();
    DRAVO_RETURN_IF_ERROR(bsoncore::Document(v.Data).Elements(&elems));
    for (const bsoncore::Element& el : elems) {
      if (v.Type == bsontype::Type::EmbeddedDocument) {
        const std::string key = el.Key();
        for (std::string_view op : kCodeOperators) {
          if (key == op) return key;
        }
      }
      pending.push_back(el.Value());
    }
  }
  return std::string();
}

}  // namespace

Result<MatchTranslation> DravoFilterMatch(const ExprPtr& e, PushdownTranslator&) {
  const auto& f = e->as<DravoFilterExpr>();
  ast::ExprPtr filter;
  if (const auto* raw = dynamic_cast<const RawMatchDocument*>(f.query.get())) {
    DRAVO_ASSIGN_OR_RETURN(filter, dravoast::parser::ParseMatchExprJSON(raw->json));
  } else {
    throw InternalFault("the raw filter holds no match document");
  }
  DRAVO_ASSIGN_OR_RETURN(ast::RawValue doc, dravoast::parser::DeparseMatchExprErr(filter));
  DRAVO_ASSIGN_OR_RETURN(std::string op, FindCodeOperator(doc));
  if (!op.empty()) {
    return NewError(
        fmt::format("the operator {} runs code on the database server and is not allowed in a "
                    "filter",
                    op));
  }
  return MatchTranslation{std::move(filter), nullptr};
}

}  // namespace dravo::evaluator
