/*
 * Pairs output columns with the expressions that compute them. Each builder works on a clone of
 * the given column, and where the caller supplies no expression, ColumnRef makes one that reads
 * the input column.
 */
#include "evaluator/algebrizer/projected_columns.h"

#include <set>
#include <tuple>

#include "evaluator/expr/leaves.h"

namespace dravo::evaluator {

std::vector<ExprPtr> Exprs(const ProjectedColumns& pcs) {
  std::vector<ExprPtr> out;
  out.reserve(pcs.size());
  for (const ProjectedColumn& pc : pcs) out.push_back(pc.Expr);
  return out;
}

// Only the output column is compared: entries with equal keys but different expressions collapse
// to the first.
ProjectedColumns Unique(const ProjectedColumns& pcs) {
  std::set<std::tuple<int64_t, std::string, std::string, std::string>> seen;
  ProjectedColumns out;
  for (const ProjectedColumn& pc : pcs) {
    const Column& c = *pc.Column;
    if (seen.emplace(c.SelectID, c.Name, c.Table, c.Database).second) out.push_back(pc);
  }
  return out;
}

std::string String(const ProjectedColumn& pc) {
  // A subquery by its column's name; EXISTS by its text.
  const ExprKind k = pc.Expr->kind();
  return IsSubqueryKind(k) && k != ExprKind::kExists ? pc.Column->Name : pc.Expr->String();
}

std::shared_ptr<SQLColumnExpr> ColumnRef(const Column& c) {
  ColumnType t;
  // A column without a type gets a default-constructed one here.
  if (c.ColumnType != nullptr) t = *c.ColumnType;
  return std::make_shared<SQLColumnExpr>(c.SelectID, c.Database, c.Table, c.Name, std::move(t),
                                         false, false);
}

ProjectedColumn NewProjectedColumnFromColumn(const Column& c) {
  return {std::make_shared<Column>(c.Clone()), ColumnRef(c)};
}

ProjectedColumn NewProjectedColumnFromColumnWithName(const Column& c, std::string name) {
  auto copy = std::make_shared<Column>(c.Clone());
  copy->Name = std::move(name);
  // Built from c, not from the renamed copy: for column a named x, the output is x while the
  // expression still reads a.
  return {std::move(copy), ColumnRef(c)};
}

ProjectedColumn NewProjectedColumnFromColumnWithExpr(const Column& c, ExprPtr expr) {
  auto copy = std::make_shared<Column>(c.Clone());
  if (copy->ColumnType == nullptr) copy->ColumnType = std::make_shared<ColumnType>();
  // Needs a non-null expr, and must run before the move below empties the pointer.
  copy->ColumnType->EvalType = expr->EvalType();
  return {std::move(copy), std::move(expr)};
}

ProjectedColumns ColumnsToProjectedColumns(const Columns& cols) {
  ProjectedColumns out;
  out.reserve(cols.size());
  for (const ColumnPtr& c : cols) out.push_back(NewProjectedColumnFromColumn(*c));
  return out;
}

}  // namespace dravo::evaluator
