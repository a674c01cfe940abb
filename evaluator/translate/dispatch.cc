/*
 * Routes each expression to the translation registered for its kind, through a table indexed by
 * ExprKind. InstallExpressionTranslation fills the table through SetNodeTranslation and then hands
 * Language and Predicate over as the translation hooks, so it must run before expressions are
 * translated. Both hooks report a node as not translatable when they have a function for it but no
 * translator.
 */
#include <array>
#include <mutex>

#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"

namespace dravo::evaluator {

namespace translate_internal {

namespace {

// Sizes the table by kLetRef, which must stay the last kind: a kind placed after it would index
// past the end.
constexpr size_t kKinds = static_cast<size_t>(ExprKind::kLetRef) + 1;
// Filled once by InstallExpressionTranslation before any statement runs, then only
// read, so readers take no lock.
std::array<NodeTranslation, kKinds> table;

Translation Language(const SQLExpr& e, PushdownTranslator* t) {
  const LanguageFn fn = table[static_cast<size_t>(e.kind())].language;
  // A kind registered with only a match form, such as kDravoFilter, ends here too.
  if (fn == nullptr || t == nullptr) return NotTranslatable(e);
  return fn(e, *t);
}

Translation Predicate(const SQLExpr& e, PushdownTranslator* t) {
  const NodeTranslation& nt = table[static_cast<size_t>(e.kind())];
  // Most kinds have no condition form of their own and use their value form as the condition.
  if (nt.predicate == nullptr) return e.ToAggregationLanguage(t);
  if (t == nullptr) return NotTranslatable(e);
  return nt.predicate(e, *t);
}

}  // namespace

void SetNodeTranslation(ExprKind kind, NodeTranslation nt) {
  // Replaces the whole entry, so the forms of a kind must be set together in one call.
  table[static_cast<size_t>(kind)] = nt;
}

MatchFn MatchTranslationOf(ExprKind kind) { return table[static_cast<size_t>(kind)].match; }

}  // namespace translate_internal

void InstallExpressionTranslation() {
  static std::once_flag once;
  // Repeated calls do nothing. The table is filled before the hooks are set, so a hook can't meet
  // an empty table.
  std::call_once(once, [] {
    InstallNodeTranslations();
    SetTranslationHooks({translate_internal::Language, translate_internal::Predicate});
  });
}

}  // namespace dravo::evaluator
