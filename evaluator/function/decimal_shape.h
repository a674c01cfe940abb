// The precision and scale of a decimal expression by MySQL's type rules: a literal
// has the digits written, CAST to DECIMAL(p, s) has (p, s), and arithmetic, CASE,
// ROUND, TRUNCATE, SUM, AVG, MIN and MAX derive theirs from their operands'. Clients read
// them from the column definition, and the values of the column are written with
// exactly that scale, whichever road computed them.
// Thread-safe: pure functions over immutable trees.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "evaluator/expr/binding.h"
#include "evaluator/expr/expr.h"
#include "evaluator/results/column.h"

namespace dravo::evaluator {

// MySQL's bounds of a decimal type's digits.
inline constexpr int32_t kMaxShapePrecision = 65;
inline constexpr int32_t kMaxShapeScale = 38;

// The shape of e's values when e is of decimal type and every decimal it is made of
// has a known shape; an unknown shape otherwise (a decimal field of a document keeps
// the places it has).
DecimalShape DecimalShapeOf(ExprShape e);

// The decimals MySQL's type of a double expression fixes, or -1 when its values are
// written with all their digits: a quotient has four more than the more of its
// operands' (ROUND(1e0) / 99.99 six), a sum, difference, product, CASE, GREATEST or
// LEAST the most of its operands', ROUND and TRUNCATE the places a constant gives them
// (none below zero, none fixed from the row), a scalar subquery its column's, an integer
// operand none and a decimal its places; a double column, literal or function of the
// database, FLOOR or CEIL of a double (a double of unfixed decimals in MySQL), a text
// or a quotient of integers (a double here, a decimal in MySQL) fixes none.
int32_t FixedDoubleDecimals(const SQLExpr& e);
// FixedDoubleDecimals of the nodes of one tree, each worked out once: a pass that asks
// before it changes each node (the constant folder, before it folds one) walks the
// tree once, not once a level, and is told what the tree gave before the pass changed
// it. Not thread-safe; holds the nodes it remembers.
class DoubleDecimalsMemo {
 public:
  int32_t Of(const SQLExpr& e);
  std::optional<int32_t> Find(const SQLExpr& e) const;
  void Keep(const SQLExpr& e, int32_t decimals);

 private:
  std::unordered_map<const SQLExpr*, std::pair<int32_t, std::shared_ptr<const Node>>> seen_;
};

// Whether e is of MySQL's single-precision FLOAT type: CAST or CONVERT to FLOAT (or
// its folded value), MIN or MAX of such, or a
// CASE (IF, IFNULL, COALESCE) whose results are FLOATs, integers or NULL, at least one
// a FLOAT, as MySQL merges those types. A FLOAT beside a DOUBLE or DECIMAL makes a
// DOUBLE.
bool IsSingleFloat(ExprShape e);

// The characters MySQL's type of e holds where the tree tells them (ColumnType::
// CharLength): a text literal's, a decimal's display width, an integer's or a date's,
// and a text CASE's longest result's; -1 for a text of a table or a function, a double,
// a TIME and anything else.
int32_t CharLengthOf(ExprShape e);
// The length of a union's text column made of sides of the given lengths: the longest,
// -1 when a side's is unknown.
int32_t MergedCharLength(const std::vector<const ColumnType*>& sides);

// The shape of a decimal column made of columns of the given types and shapes (the
// sides of a UNION): the most digits before the point and the most places of any,
// an integer side bringing its type's digits and no places; unknown when a decimal
// side's shape is. NULL sides take no part.
DecimalShape MergedDecimalShape(const std::vector<std::pair<types::EvalType, DecimalShape>>& sides);

// The decimals of a double column made of columns of the given types (the sides of a
// UNION): the most any side fixes (an integer none, a decimal its places), or -1 when
// a side fixes none. NULL sides (a stored column of NULL as written too) take no part;
// a side without a type fixes none.
int32_t MergedDoubleDecimals(const std::vector<const ColumnType*>& sides);

// e rounded to the places it shows when its value holds more (a decimal quotient's,
// or one made of it by + - * and negation, and a DOUBLE whose type fixes its
// decimals); e itself otherwise. MySQL keeps a DISTINCT
// key or the values of a DISTINCT aggregate in a column of the key's type, so rows
// that show one value are one row.
ExprPtr AtShownPlaces(const ExprPtr& e, values::SQLValueKind kind);
// The operands of a comparison (=, <>, <, <=, <=>) as MySQL compares them: two
// decimals, or a decimal and an integer, each at the places its type has, so a
// quotient's extra places are rounded away (1/3 = 0.3333 holds). Operands compared
// otherwise (as doubles, texts) are left alone.
void AtComparedPlaces(ExprPtr& left, ExprPtr& right, values::SQLValueKind kind);
// A decimal column of a known shape as a value of that shape (CAST to DECIMAL(p, s)); e
// itself otherwise. A UNION's column holds what its sides computed (an integer, a
// quotient's places), where MySQL's column holds values of its type. `as`, when given,
// is the type the column's values end in (a later step of a chain of unions): a
// decimal of its shape, or another type (a text; a double, but for one whose type fixes
// its decimals, rounded to them), which keeps each value's own digits.
ExprPtr AtColumnShape(const ExprPtr& e, values::SQLValueKind kind, const ColumnType* as = nullptr);

}  // namespace dravo::evaluator
