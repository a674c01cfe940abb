// The per-node-kind translation table behind the translation hooks, and the
// installers of each family of nodes. Internal to the translation library.
#pragma once

#include "evaluator/translate/translator.h"

namespace dravo::evaluator::translate_internal {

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

}  // namespace dravo::evaluator::translate_internal
