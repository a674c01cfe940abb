// Lists of projected columns (an output column paired with the expression that
// computes it) and the small operations on them that the select list, the grouping
// and projection stages, UNION and the count shortcut share.
// Thread-safety: plain values and pure functions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "evaluator/expr/leaves.h"
#include "evaluator/expr/plan.h"

namespace dravo::evaluator {

// The expressions in order.
std::vector<ExprPtr> Exprs(const ProjectedColumns& pcs);
// The first projected column of each combination of select ID, name, table and
// database (compared byte for byte), in order.
ProjectedColumns Unique(const ProjectedColumns& pcs);
// The column's name for a subquery expression, otherwise the expression's text.
std::string String(const ProjectedColumn& pc);

// A copy of c with a column reference reading c.
ProjectedColumn NewProjectedColumnFromColumn(const Column& c);
// A copy of c named `name`, with a column reference reading c under c's own name.
ProjectedColumn NewProjectedColumnFromColumnWithName(const Column& c, std::string name);
// A copy of c whose evaluation type is expr's, with expr.
ProjectedColumn NewProjectedColumnFromColumnWithExpr(const Column& c, ExprPtr expr);
// NewProjectedColumnFromColumn of each column.
ProjectedColumns ColumnsToProjectedColumns(const Columns& cols);

// The column reference (neither correlated nor nullable) that reads c.
std::shared_ptr<SQLColumnExpr> ColumnRef(const Column& c);

}  // namespace dravo::evaluator
