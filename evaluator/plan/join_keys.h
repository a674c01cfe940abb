// What the in-memory join keys its rows on: the equality conjuncts of a join condition
// whose two operands each read one side's row, the rest of the condition, and the
// table that finds the held side's rows by the equality keys of those operands
// (evaluator/expr/equality_keys.h).
// Thread-safety: plain functions; a JoinKeyTable belongs to one iterator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/expr/equality_keys.h"
#include "evaluator/expr/expr.h"
#include "evaluator/results/row.h"

namespace dravo::evaluator {

// One conjunct of a join condition. `equality` marks `a = b` whose operands can each
// be evaluated over one row: no subquery, aggregate, assignment or RAND-like call,
// and at least one column of the join's own rows each.
struct JoinConjunct {
  ExprPtr expr;
  bool equality = false;
};
// The conjuncts of the condition in order (the operands of nested ANDs); none for
// no condition.
std::vector<JoinConjunct> SplitJoinCondition(const ExprPtr& condition);
bool HasEquality(const std::vector<JoinConjunct>& conjuncts);

// The columns e reads: those of the rows in scope into *own, the correlated ones (of
// enclosing queries' rows) into *correlated (nullptr: not listed). False when e cannot
// be evaluated once per row in place of once per pair of rows: it holds a subquery,
// an aggregate, an assignment or a call that acts on each evaluation (RAND, SLEEP).
bool OperandColumns(const SQLExpr& e, std::vector<const SQLColumnExpr*>* own,
                    std::vector<const SQLColumnExpr*>* correlated);

// The keys of a hash join: per key, the operand read over the left row and the one
// read over the right row; and what each pair of rows with equal keys must still pass.
struct JoinKeys {
  std::vector<ExprPtr> left, right;
  ExprPtr residual;  // nullptr: nothing
  bool empty() const { return left.empty(); }
};
// Orients the equalities by the layouts of a left and a right row: an operand reads
// the left row when the left row holds every column it names, the right one when only
// the right row holds them (the condition over the pair finds a column in the left
// row first). An equality that reads one row on both sides, or that either row cannot
// serve, joins the residual, in its place among the conjuncts.
JoinKeys OrientJoinKeys(const std::vector<JoinConjunct>& conjuncts, const Row& left,
                        const Row& right);

}  // namespace dravo::evaluator
