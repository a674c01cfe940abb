#include "evaluator/expr/plan.h"

#include <fmt/format.h>

#include <atomic>

namespace dravo::evaluator {

namespace {

std::atomic<ProjectStageFactory> project_stage_factory{nullptr};

}  // namespace

void SetProjectStageFactory(ProjectStageFactory factory) { project_stage_factory.store(factory); }

PlanStagePtr NewProjectStage(PlanStagePtr source, std::vector<ProjectedColumn> columns) {
  ProjectStageFactory f = project_stage_factory.load();
  if (f == nullptr) throw InternalFault("no projection stage builder is installed");
  return f(std::move(source), std::move(columns));
}

std::string PrettyPrintPlan(const Node& node) { return node.String(); }

PlanStagePtr PanicIfNotPlanStage(std::string_view name, const NodePtr& n) {
  if (n == nullptr || !n->IsPlanStage()) {
    throw InternalFault(
        fmt::format("attempted to convert Node {} to PlanStage in ReplaceChild for {}",
                    n ? n->String() : "<nil>", name));
  }
  return std::static_pointer_cast<PlanStage>(n);
}

}  // namespace dravo::evaluator
