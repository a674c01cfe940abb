// What the optimizer passes share: the commutative join kinds, the leaf record of a
// join region, the constant true of the joins they create, the depth guard of their
// visitors, the driver that hands them every nested plan, and the plan text of their
// debug lines.
// Thread-safety: plain functions and records of one pass.
#pragma once

#include <fmt/format.h>

#include <string>

#include "evaluator/expr/exec_state.h"
#include "evaluator/plan/join_stage.h"

namespace dravo::evaluator {

// "cross join", "join" and "straight_join": the kinds whose sides may be swapped.
bool isCommutativeJoinKind(const JoinKind& kind);

// One leaf of a join region and its weight in the orderings.
struct joinLeafSource {
  int64_t nPipelineStages = 0;
  PlanStagePtr dataSource;
};

// The constant true in the configuration's value kind.
ExprPtr ConstantTrue(const OptimizerConfig& cfg);

// The name under which a region child that is not a table (a union, a join kept
// whole) is registered: it sorts before every table name and is never one.
std::string OpaqueLeafName(size_t n);

// True for the stages the passes have rules of their own for: filters, unions,
// derived tables, sources and joins. Every other stage is walked.
bool hasPassRule(StageKind kind);

// v.Visit(n) one tree level down: the passes recurse through Visit as well as
// through Walk, and each level is counted once.
Result<NodePtr> VisitLevel(NodeVisitor& v, const NodePtr& n);

// True for a subquery expression: an expression whose children are all plans.
bool IsSubqueryExpr(const Node& n);

// A join pass over one plan: it rewrites that plan's own stages, derived tables
// included, and leaves the plans of subquery expressions as they are.
using PlanPass = Result<NodePtr> (*)(const OptimizerConfig& cfg, const NodePtr& plan);

// Runs `pass` over n and then over every plan nested in an expression anywhere below
// (WHERE, HAVING, ON, select-list and ORDER BY subqueries, at any depth), each plan
// with state of its own, so that a comma join inside a subquery is planned as it is
// at the top. A rewritten nested plan is put back into its subquery node: the node's
// caches are empty while the optimizer runs.
Result<NodePtr> RunOverEveryPlan(const OptimizerConfig& cfg, const NodePtr& n, PlanPass pass);

// A plan printed only when its log line is written.
struct LazyPlanText {
  const Node& node;
};

}  // namespace dravo::evaluator

template <>
struct fmt::formatter<dravo::evaluator::LazyPlanText> : fmt::formatter<std::string_view> {
  format_context::iterator format(const dravo::evaluator::LazyPlanText& p,
                                  format_context& ctx) const;
};
