// Join pushdown: a join of two source stages folded into the pipeline of its left
// (local) source, as a "$lookup" on one equality of the criterion, as an expressive
// "$lookup" whose sub-pipeline tests the whole criterion, or, for two tables of one
// collection joined on their shared primary keys, as one pipeline over that
// collection. Private to the pushdown visitor library.
// Thread-safety: everything runs inside one pushdown run, on the statement's task.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "evaluator/plan/join_stage.h"
#include "evaluator/pushdown/visitor/visitor.h"

namespace dravo::evaluator {

// The driver's treatment of a join whose children were visited: the plain lookup,
// the swapped plain lookup for inner and right joins, the expressive lookup, and
// last the projection of the sources of a join that stays in memory.
Result<PlanStagePtr> pushdownJoinStage(pushdownVisitor& v, const PlanStagePtr& stage);

// The equality a plain lookup matches on, and the other conjuncts.
struct lookupInfo {
  std::shared_ptr<SQLColumnExpr> localColumn;
  std::shared_ptr<SQLColumnExpr> foreignColumn;
  // The other conjuncts joined by AND, in order; null when there are none.
  ExprPtr remainingPredicate;
};

// The first conjunct of the criterion that equates a column of the local source
// with one of the foreign source, or the "join criteria cannot be pushed down" error.
Result<lookupInfo> getLocalAndForeignColumns(const DravoSourceStage& local,
                                             const DravoSourceStage& foreign,
                                             const ExprPtr& criterion);

// The expressive "$lookup" of the join (servers 3.6.0 and later), or the join itself
// with the reason recorded. Never an error.
Result<PlanStagePtr> visitExpressiveJoin(pushdownVisitor& v,
                                         const std::shared_ptr<JoinStage>& join);

// Self-join merging: the join as one pipeline over the sources' common collection, or
// null when the join does not qualify (the lookup forms follow). An error is fatal.
Result<PlanStagePtr> attemptToOptimizeSelfJoins(pushdownVisitor& v,
                                                const std::shared_ptr<JoinStage>& join,
                                                const std::shared_ptr<DravoSourceStage>& local,
                                                const std::shared_ptr<DravoSourceStage>& foreign);

// The filtering stage of a left join's remaining predicate over the looked-up (or
// merged) array in asField. The plain form drops the failing elements; the
// index-preserving form marks them and also returns the "$match" that removes the
// marked rows after the caller's "$unwind". Exactly one of stage and failure is set.
// `dropped`, in the index-preserving form, is the test of the documents a foreign
// array table's own filter drops: they keep no element, and any other document whose
// field is no array (missing and null too) is one row of the field itself.
struct remainingPredicateStages {
  ast::StagePtr projection;
  ast::StagePtr match;
  PushdownFailurePtr failure;
};
remainingPredicateStages buildRemainingPredicateForLeftJoin(
    pushdownVisitor& v, const mappingRegistry& combinedMappingRegistry,
    const ExprPtr& remainingPredicate, const std::string& asField, const std::string& foreignIndex,
    bool preserveIndex, const ast::ExprPtr& dropped = nullptr);

// The conjuncts of the criterion that a self-join merge does not satisfy by itself.
Result<std::vector<ExprPtr>> remainingJoinPredicate(const pushdownVisitor& v,
                                                    const DravoSourceStage& local,
                                                    const DravoSourceStage& foreign,
                                                    const ExprPtr& criterion);

// The registry with the columns and mappings of `from`, each mapping's field replaced
// where `moved` (keyed by database, table and column) names a new one.
mappingRegistry WithMovedFields(
    const mappingRegistry& from,
    const std::map<std::tuple<std::string, std::string, std::string>, std::string>& moved);

// The row bound of a merged join: the product of both bounds, -1 when either is
// unknown.
int64_t MergedLimitRowCount(int64_t a, int64_t b);

// "db.table.column" with an empty database or table part left out.
std::string ColumnText(const std::string& db, const std::string& table, const std::string& column);

// "__joined_" and the foreign source's first alias, as one path part, made unique
// against the local registry.
std::string JoinedFieldName(const DravoSourceStage& local, const DravoSourceStage& foreign);

// The failure named "JoinStage".
PushdownFailurePtr JoinFailure(std::string reason,
                               std::initializer_list<std::string_view> meta = {});

}  // namespace dravo::evaluator
