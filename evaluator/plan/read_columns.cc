/*
 * Passes the column references that stages evaluate down to the source being opened, and turns
 * them into flags per column. StateForSource gathers them and ties the list to one source through
 * readingFor; ColumnsRead ignores a list tied to another. Both flag functions match references
 * with AnyNames.
 */
#include "evaluator/plan/read_columns.h"

#include <algorithm>
#include <span>

#include "evaluator/expr/leaves.h"
#include "evaluator/expr/plan.h"
#include "evaluator/results/row.h"

namespace dravo::evaluator {

namespace {

// True when one of the references names the column.
bool AnyNames(std::span<const SQLColumnExpr* const> refs, const Column& column) {
  const PlaceName name = NameOf(column);
  return std::any_of(refs.begin(), refs.end(), [&](const SQLColumnExpr* r) {
    return NamesColumn(name, r->selectID, r->databaseName, r->tableName, r->columnName);
  });
}

}  // namespace

// Appends without clearing and keeps duplicates. The raw pointers are valid only while the tree is
// alive.
void CollectColumnRefs(const NodePtr& root, std::vector<const SQLColumnExpr*>* out) {
  ForEachNode(root.get(), [out](const Node& n) {
    if (const SQLExpr* e = n.AsExpr(); e != nullptr && e->is<SQLColumnExpr>()) {
      out->push_back(&e->as<SQLColumnExpr>());
    }
  });
}

ExecutionState StateForSource(const ExecutionState& st, const PlanStage& stage,
                              const PlanStage& source, bool passes_rows,
                              std::vector<const SQLColumnExpr*>* refs) {
  ExecutionState out = WithoutReadColumns(st);
  // What the stages above read is unknown here, so naming a partial list would lose columns.
  if (passes_rows && st.readingFor != &stage) return out;
  // *refs must not be the vector behind st.readColumns, or this would empty the list before it is
  // copied.
  refs->clear();
  if (passes_rows) refs->assign(st.readColumns.begin(), st.readColumns.end());
  for (size_t i = 0; i < stage.ChildCount(); ++i) {
    const NodePtr& child = stage.ChildAt(i);
    if (child.get() != static_cast<const Node*>(&source)) CollectColumnRefs(child, refs);
  }
  out.readingFor = &source;
  // Set only after collecting, as a growing vector may move its storage.
  out.readColumns = *refs;
  return out;
}

ExecutionState WithoutReadColumns(const ExecutionState& st) {
  ExecutionState out = st;
  out.readingFor = nullptr;
  out.readColumns = {};
  return out;
}

std::vector<bool> ColumnsRead(const ExecutionState& st, const PlanStage& source,
                              const Columns& columns) {
  if (st.readingFor != &source) return {};
  std::vector<bool> read(columns.size(), false);
  for (size_t i = 0; i < columns.size(); ++i) read[i] = AnyNames(st.readColumns, *columns[i]);
  // Also true for zero columns.
  if (std::all_of(read.begin(), read.end(), [](bool b) { return b; })) return {};
  // With three columns, no matching reference gives {true, false, false}.
  if (!read.empty() && std::none_of(read.begin(), read.end(), [](bool b) { return b; })) {
    read[0] = true;
  }
  return read;
}

// Unlike ColumnsRead, all-true and all-false results are returned as they are.
std::vector<bool> ColumnsReadBy(const NodePtr& expr, const Columns& columns) {
  std::vector<const SQLColumnExpr*> refs;
  CollectColumnRefs(expr, &refs);
  std::vector<bool> read(columns.size(), false);
  for (size_t i = 0; i < columns.size(); ++i) read[i] = AnyNames(refs, *columns[i]);
  return read;
}

}  // namespace dravo::evaluator
