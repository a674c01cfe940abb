/*
 * Forwards the translation of a root select to TranslateSelectStatement and hands its result, here
 * an error status, back unchanged.
 */
#include "evaluator/algebrizer/algebrizer.h"

namespace dravo::evaluator {

Result<PlanStagePtr> Algebrizer::TranslateRootSelectStatement(const parser::SelectStatement& s) {
  return TranslateSelectStatement(s);
}

Result<PlanStagePtr> Algebrizer::TranslateSelectStatement(const parser::SelectStatement&) {
  return NewError("select translation is not built yet");
}

}  // namespace dravo::evaluator
