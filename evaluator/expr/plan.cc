/*
 * Checks that nodes are plan stages, throwing InternalFault where one is not, and tests the stage
 * kinds of a whole tree with an explicit stack instead of recursion.
 */
#include "evaluator/expr/plan.h"

#include <fmt/format.h>

namespace dravo::evaluator {

std::string PlanText(const Node& node) { return node.String(); }

PlanStagePtr PanicIfNotPlanStage(std::string_view name, const NodePtr& n) {
  if (n == nullptr || !n->IsPlanStage()) {
    throw InternalFault(
        fmt::format("attempted to convert Node {} to PlanStage in ReplaceChild for {}",
                    n ? n->String() : "<nil>", name));
  }
  // The static cast checks nothing itself, so it depends on the test above; the result shares
  // ownership with n.
  return std::static_pointer_cast<PlanStage>(n);
}

// Only the throw matters here: the converted pointer is dropped, and a null child is refused too.
void PlanStage::CheckChild(int64_t, const NodePtr& n) const {
  PanicIfNotPlanStage(ReplaceChildName(), n);
}

void PlanStage::KindFault(StageKind) const {
  throw InternalFault(fmt::format("plan stage {} is not of the requested type", TypeName()));
}

// Expression nodes are not tested but their children are still pushed, which is how stages beneath
// them are reached; null children are skipped, and the first refused kind ends the walk.
bool EveryStageKind(const PlanStage& plan, bool (*allowed)(StageKind)) {
  std::vector<const Node*> pending{&plan};
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    if (n->IsPlanStage() && !allowed(static_cast<const PlanStage*>(n)->kind())) return false;
    for (size_t i = 0; i < n->ChildCount(); ++i) pending.push_back(n->ChildAt(i).get());
  }
  return true;
}

}  // namespace dravo::evaluator
