// Small helpers over expressions shared with other subsystems: the boolean-column
// test of comparison reconciliation, the NULL-literal test of folding, the zero value
// of a type for column definitions, and the one database of a plan's columns.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "evaluator/expr/expr.h"

namespace dravo::evaluator {

// True when left is a column of type EvalBoolean and right a literal holding a number
// (a signed or unsigned integer, double or decimal; not a boolean).
bool IsBooleanColumnAndNumber(const SQLExpr& left, const SQLExpr& right);
// True when any expression is a literal NULL (not merely of the null type).
bool HasNullExpr(std::span<const ExprPtr> exprs);
// A representative value of a type; a type without one is a programming fault.
values::SQLValue ZeroValue(types::EvalType t, values::SQLValueKind kind);
// The database every column names, or the empty text when they differ.
std::string DatabaseFromColumns(std::span<const Column> columns);
// The same of a plan's column records.
std::string DatabaseFromColumns(const Columns& columns);

}  // namespace dravo::evaluator
