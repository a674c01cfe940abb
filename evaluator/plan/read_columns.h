// Which columns of a source's rows the stages above it read: a projection (and the
// filters, orderings and limits between it and the source) tells its source the
// column references it evaluates, so that a database source converts only the fields
// that something reads instead of every column of the table.
// Thread-safety: plain functions over a plan that belongs to one statement.
#pragma once

#include <vector>

#include "evaluator/expr/exec_state.h"
#include "evaluator/expr/node.h"
#include "evaluator/results/column.h"

namespace dravo::evaluator {

// The state to open `source`, a child of `stage`, with. It names the source and lists
// the column references of `stage`'s other children, at any depth (subqueries and
// their correlated references included); a stage that hands its source's rows on
// (passes_rows) adds what the stages above read of them when they named it, and
// without that names nothing (its source reads every column). *refs holds the list:
// it must live until the source's Open returns.
ExecutionState StateForSource(const ExecutionState& st, const PlanStage& stage,
                              const PlanStage& source, bool passes_rows,
                              std::vector<const SQLColumnExpr*>* refs);

// The same state with no source named: what a stage keeps for later opens.
ExecutionState WithoutReadColumns(const ExecutionState& st);

// For a source opened with `st`: one flag per column, true for a column read above it;
// empty when every column is read. A column that no reference names is read when
// nothing else is, so that rows never come out empty.
std::vector<bool> ColumnsRead(const ExecutionState& st, const PlanStage& source,
                              const Columns& columns);

// Calls f for every node under root, root included, each time the tree holds it, in no
// set order; a list of nodes still to visit rather than recursion, so that no depth of
// expression can overflow the stack.
// A template, as it runs on every open of a source.
template <typename F>
void ForEachNode(const Node* root, F&& f) {
  std::vector<const Node*> todo{root};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (n == nullptr) continue;
    f(*n);
    for (size_t i = 0; i < n->ChildCount(); ++i) todo.push_back(n->ChildAt(i).get());
  }
}

// Appends every column reference under root, at any depth.
void CollectColumnRefs(const NodePtr& root, std::vector<const SQLColumnExpr*>* out);

// One flag per column: true for a column the expression reads (a reference at any
// depth names it).
std::vector<bool> ColumnsReadBy(const NodePtr& expr, const Columns& columns);

}  // namespace dravo::evaluator
