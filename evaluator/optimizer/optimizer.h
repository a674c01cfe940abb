// The plan optimizer: rewrites the logical plan of one query between the algebrizer
// and pushdown with four passes in a fixed order (constant folding and type
// reconciliation, cross-join conversion, inner-join reordering, filter placement),
// each switched off by its own flag of the configuration.
// Thread-safety: a run belongs to the statement's task; the configuration is only
// read and the plan belongs to the statement.
#pragma once

#include <string>
#include <vector>

#include "evaluator/expr/exec_state.h"
#include "evaluator/expr/plan.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::log {
class Logger;
}  // namespace dravo::log

namespace dravo::evaluator {

// The settings of one run, in the order of the configuration's fields.
OptimizerConfig NewOptimizerConfig(std::shared_ptr<log::Logger> lg,
                                   const collation::Collation* collation,
                                   values::SQLValueKind sqlValueKind, bool optimizeCrossJoins,
                                   bool optimizeEvaluations, bool optimizeFiltering,
                                   bool optimizeInnerJoins, bool reconcileArithmeticAggFunctions);

// One pass: its name in the log and the function that rewrites the plan.
struct optimizerStage {
  std::string name;
  Result<NodePtr> (*f)(const OptimizerConfig& cfg, const NodePtr& n);
};
// The passes in the order they run: evaluations (constant folding, the reconciling of
// operand types, and, inside it, the narrowing of date bounds and the factoring of an
// OR's common conjuncts, so `optimize_evaluations = false` turns those two off as
// well), impossible filters, unread derived columns, cross joins, inner joins,
// filtering, constant DISTINCTs over joins, and the marking of comparisons of constant
// texts, which always runs (MarkConstantTextComparisons). Correlated subqueries are keyed after the passes
// (KeyCorrelatedSubqueries).
const std::vector<optimizerStage>& optimizerStages();

// The optimized plan. A failing pass is logged and skipped; an ended context (tested
// after every pass) ends the run with the context's error.
Result<PlanStagePtr> OptimizePlan(const Context& ctx, const OptimizerConfig& cfg,
                                  PlanStagePtr plan);
// The same over a node with the given passes (tests use their own).
Result<NodePtr> optimize(const Context& ctx, const OptimizerConfig& cfg, NodePtr n,
                         const std::vector<optimizerStage>& stages);

// The passes.
Result<NodePtr> OptimizeEvaluations(const OptimizerConfig& cfg, const NodePtr& n);
Result<NodePtr> optimizeCrossJoins(const OptimizerConfig& cfg, const NodePtr& n);
Result<NodePtr> optimizeInnerJoins(const OptimizerConfig& cfg, const NodePtr& n);
// The inner-join pass that ranks every chain of a region one by one instead of
// searching by the sets of tables joined: the reference the search must agree with
// (tests; exponential, so regions of more than kMaxRankedEveryChainTables tables are
// searched as by optimizeInnerJoins).
inline constexpr size_t kMaxRankedEveryChainTables = 8;
Result<NodePtr> optimizeInnerJoinsRankingEveryChain(const OptimizerConfig& cfg, const NodePtr& n);
Result<NodePtr> optimizeFiltering(const OptimizerConfig& cfg, const NodePtr& n);
// A derived table's computed columns that nothing in the plan reads become NULL, as
// MySQL, which merges the table into its query, never computes them; so does what only
// a derived table's ORDER BY without a LIMIT reads, which MySQL drops.
Result<NodePtr> ClearUnreadDerivedColumns(const OptimizerConfig& cfg, const NodePtr& n);
// A filter whose condition is a constant false or NULL reads nothing: its source (but
// a table read alone) becomes an empty stage, so nothing below it is computed; so does
// an inner join whose ON is such a constant, and an outer join's inner side
// (impossible_filters.cc).
Result<NodePtr> EmptyImpossibleFilters(const OptimizerConfig& cfg, const NodePtr& n);
// A DISTINCT of literals over a join without a condition (or a TRUE one): each side of
// the join is first reduced to at most one row (constant_distinct.cc), so the join never
// builds the product of its sides.
Result<NodePtr> ReduceConstantDistinctJoins(const OptimizerConfig& cfg, const NodePtr& n);
// Gives the comparisons of two texts made only of constants the connection's collation.
Result<NodePtr> MarkConstantTextComparisons(const OptimizerConfig& cfg, const NodePtr& n);

// The plan with the conjuncts shared by every branch of an OR taken out of it, in
// every expression of the plan and of its subquery plans (common_conjuncts.cc).
Result<NodePtr> FactorCommonConjuncts(const NodePtr& n);

// The plan with each comparison of a DATE converted to DATETIME with a midnight
// constant made a comparison of the DATE with that day (date_bounds.cc).
Result<NodePtr> NarrowDateBounds(const NodePtr& n);

// Gives every correlated subquery of the plan whose results depend only on the outer
// columns it reads those columns as the keys of its kept results, and every filter
// whose source reads nothing of the enclosing rows and whose condition equates an
// operand over its rows with one over the enclosing rows a CorrelatedLookup
// (correlated_keys.cc); every filter has its conjuncts of constants decided
// (FilterStage::SettleConstantConjuncts). OptimizePlan runs it last; the driver runs it again after
// pushdown, which may rebuild filters and change which outer columns a plan reads.
Status KeyCorrelatedSubqueries(const NodePtr& plan);

// The configuration's logger, or the process logger.
const log::Logger& OptimizerLogger(const OptimizerConfig& cfg);

}  // namespace dravo::evaluator
