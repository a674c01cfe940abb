// The per-node-kind translation table behind the translation hooks, and the
// operations the node translations share. Internal to the translation library.
#pragma once

#include <string>

#include "evaluator/translate/translator.h"

namespace dravo::evaluator {

class SQLBinaryNode;

namespace translate_internal {

using LanguageFn = Translation (*)(const SQLExpr& e, PushdownTranslator& t);
using MatchFn = Result<MatchTranslation> (*)(const ExprPtr& e, PushdownTranslator& t);

struct NodeTranslation {
  LanguageFn language = nullptr;
  // Null: the predicate form is the language form.
  LanguageFn predicate = nullptr;
  // Null: the node has no match form.
  MatchFn match = nullptr;
};

// Sets the translation of one node kind; the installers call it at start-up.
void SetNodeTranslation(ExprKind kind, NodeTranslation nt);
MatchFn MatchTranslationOf(ExprKind kind);

}  // namespace translate_internal

// The three-valued comparison op of the two operands: null when either is null or
// missing.
Translation CmpOpToAggregationLanguage(const SQLBinaryNode& n, PushdownTranslator& t,
                                       const std::string& op);
// The comparison as a truth test: false when either operand is null or missing.
Translation CmpOpToAggregationPredicate(const SQLBinaryNode& n, PushdownTranslator& t,
                                        const std::string& op);
// The negation of a match filter: a filter passing every document the filter's
// condition is false for (and possibly more, which the caller checks again).
ast::ExprPtr negate(const ast::ExprPtr& filter);
ast::ExprPtr negateBinary(const ast::Ptr<ast::Binary>& b);

}  // namespace dravo::evaluator

namespace dravo::evaluator {

// {$convert: ...} of x from `from` to `to`, the input prepared for the source type; a
// target without a $convert type is a failure.
Translation translateConvert(const ast::ExprPtr& x, types::EvalType from, types::EvalType to);

}  // namespace dravo::evaluator
