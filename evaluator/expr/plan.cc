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
  return std::static_pointer_cast<PlanStage>(n);
}

void PlanStage::CheckChild(int64_t, const NodePtr& n) const {
  PanicIfNotPlanStage(ReplaceChildName(), n);
}

void PlanStage::KindFault(StageKind) const {
  throw InternalFault(fmt::format("plan stage {} is not of the requested type", TypeName()));
}

}  // namespace dravo::evaluator
