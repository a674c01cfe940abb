#include "evaluator/optimizer/join_regions.h"

#include "evaluator/expr/leaves.h"
#include "evaluator/plan/printer.h"

namespace dravo::evaluator {

bool isCommutativeJoinKind(const JoinKind& kind) {
  return kind == kCrossJoin || kind == kInnerJoin || kind == kStraightJoin;
}

ExprPtr ConstantTrue(const OptimizerConfig& cfg) {
  return Literal(values::NewSQLBool(cfg.sqlValueKind, true));
}

std::string OpaqueLeafName(size_t n) { return std::string(1, '\0') + std::to_string(n); }

Result<NodePtr> VisitLevel(NodeVisitor& v, const NodePtr& n) {
  const TreeLevel level;
  if (!level.ok()) return TreeDepthError();
  return v.Visit(n);
}

}  // namespace dravo::evaluator

fmt::format_context::iterator fmt::formatter<dravo::evaluator::LazyPlanText>::format(
    const dravo::evaluator::LazyPlanText& p, format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(dravo::evaluator::prettyPrintNode(p.node), ctx);
}
