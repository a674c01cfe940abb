/*
 * Applies one rewriting pass to a plan and to the plans held in its subquery expressions, and
 * gives such passes a few shared helpers. The outer plan is rewritten first; a visitor then walks
 * the result, runs the pass on the children of the subquery nodes it meets and descends into what
 * came back. An error from the pass ends the whole run.
 */
#include "evaluator/optimizer/join_regions.h"

#include <unordered_set>

#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/plan/printer.h"

namespace dravo::evaluator {

bool isCommutativeJoinKind(const JoinKind& kind) {
  return kind == kCrossJoin || kind == kInnerJoin || kind == kStraightJoin;
}

ExprPtr ConstantTrue(const OptimizerConfig& cfg) {
  return Literal(values::NewSQLBool(cfg.sqlValueKind, true));
}

// The count constructor is what keeps the NUL byte, as a "\0" literal would convert to an empty
// string. For n = 3 the name has two characters, NUL and '3'.
std::string OpaqueLeafName(size_t n) { return std::string(1, '\0') + std::to_string(n); }

bool hasPassRule(StageKind kind) {
  return kind == StageKind::kFilter || canOptimizeJoinSubtreeKind(kind);
}

Result<NodePtr> VisitLevel(NodeVisitor& v, const NodePtr& n) {
  const TreeLevel level;
  if (!level.ok()) return TreeDepthError();
  return v.Visit(n);
}

bool IsSubqueryExpr(const Node& n) {
  return n.AsExpr() != nullptr && n.ChildCount() > 0 && HasAllPlanStageChildren(n);
}

namespace {

// Finds the subquery expressions below a plan and runs the pass over their plans,
// then looks for subqueries inside what the pass returned. A subquery node with
// several parents (the operand of a simple CASE) is handled once.
class nestedPlanRunner final : public NodeVisitor {
 public:
  nestedPlanRunner(const OptimizerConfig& cfg, PlanPass pass) : cfg_(cfg), pass_(pass) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    if (!IsSubqueryExpr(*node)) return Walk(*this, node);
    if (!done_.insert(node.get()).second) return node;
    for (size_t i = 0; i < node->ChildCount(); ++i) {
      DRAVO_ASSIGN_OR_RETURN(NodePtr p, pass_(cfg_, node->ChildAt(i)));
      // Descends into the pass's result, not the old child, so subqueries are looked for in the
      // plan that is kept.
      DRAVO_ASSIGN_OR_RETURN(p, VisitLevel(*this, p));
      if (p != node->ChildAt(i)) node->ReplaceChild(static_cast<int64_t>(i), p);
    }
    return node;
  }

 private:
  const OptimizerConfig& cfg_;
  PlanPass pass_;
  std::unordered_set<const Node*> done_;
};

}  // namespace

Result<NodePtr> RunOverEveryPlan(const OptimizerConfig& cfg, const NodePtr& n, PlanPass pass) {
  DRAVO_ASSIGN_OR_RETURN(NodePtr out, pass(cfg, n));
  nestedPlanRunner runner(cfg, pass);
  return VisitLevel(runner, out);
}

}  // namespace dravo::evaluator

fmt::format_context::iterator fmt::formatter<dravo::evaluator::LazyPlanText>::format(
    const dravo::evaluator::LazyPlanText& p, format_context& ctx) const {
  // The plan is printed here, during formatting, so the referenced node must still be alive then.
  return fmt::formatter<std::string_view>::format(dravo::evaluator::prettyPrintNode(p.node), ctx);
}
