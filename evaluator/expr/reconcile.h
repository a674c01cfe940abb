// Type reconciliation: the helpers that the reconcile and EvalType operations of many
// node types share (the preferred common type of operands, the conversion of operands
// to target types, the common type of a compared pair) and the pass that reconciles
// a whole plan bottom-up.
// Thread-safety: pure functions; the pass runs on the statement's task.
#pragma once

#include <utility>
#include <vector>

#include "evaluator/expr/binding.h"
#include "evaluator/expr/expr.h"

namespace dravo::evaluator {

// The widening order of types, from polymorphic up to decimal; with varchar_high,
// string ranks above every type. Types outside the order rank just above polymorphic.
int TypeRank(types::EvalType t, bool varchar_high = false);

// The preferred common type of a list of operands: the highest ranked, the later one
// among equals; NULL literals do not count; polymorphic when nothing counts.
class PreferredType {
 public:
  explicit PreferredType(bool varchar_high = false) : varchar_high_(varchar_high) {}
  void Add(const SQLExpr& e);
  void AddType(types::EvalType t);
  types::EvalType Result() const { return any_ ? best_ : types::EvalPolymorphic; }

 private:
  bool varchar_high_;
  bool any_ = false;
  types::EvalType best_ = types::EvalPolymorphic;
  int best_rank_ = -1;
};

// Whether every result of e is NULL as written: such a NULL, or a CASE (IF, IFNULL,
// NULLIF, COALESCE) of NULLs only, which MySQL types NULL (NULLIF(NULL, 99.99)), so a
// union column or a CASE beside it takes its type from the other operands alone.
bool OnlyNullResults(ExprShape e);

// MySQL's result type of operands that one of them gives unchanged: kControlFlow for
// CASE (and IF, IFNULL and COALESCE, which become CASE), kMinMax for GREATEST and LEAST.
// NULL literals do not count; polymorphic when nothing counts. Both rank types as
// PreferredType does (text first for kControlFlow), except where MySQL mixes type
// families: for kControlFlow a date or datetime beside a number or a truth value is a
// text, as is an object id beside any other type; for kMinMax a date or datetime
// among the operands makes the result temporal (a datetime unless every temporal
// operand is a date), the others compared as that type. A BIGINT UNSIGNED beside a
// signed integer is a decimal, which holds both.
class ResultType {
 public:
  enum class Rule { kControlFlow, kMinMax };
  explicit ResultType(Rule rule) : rule_(rule), preferred_(rule == Rule::kControlFlow) {}
  void Add(const SQLExpr& e);
  // An operand of type t that is not a NULL literal.
  void AddType(types::EvalType t);
  types::EvalType Result() const;

 private:
  Rule rule_;
  PreferredType preferred_;
  bool date_ = false, datetime_ = false, number_ = false, object_id_ = false, other_ = false;
  bool double_ = false, signed_integer_ = false;
  // A TIME operand, and a text operand that is no TIME.
  bool time_ = false, text_ = false;
};

// An operand of a result of type `result` as that result gives it: wrapped in a
// conversion where its type is not the result's in a way that shows (a text result
// from any other type, a datetime from a date, a number from a truth value); else
// unchanged. NULL literals and polymorphic operands stay as they are. A decimal
// operand of a double result is made a double.
ExprPtr AsResultOperand(types::EvalType result, ExprPtr operand);
// A value of an operand as AsResultOperand would make it: for nodes evaluated without
// having been reconciled.
Result<values::SQLValue> AsResultValue(types::EvalType result, values::SQLValue v);

// A new conversion of e to t.
ExprPtr Convert(ExprPtr e, types::EvalType t);

// e as a list conversion to target t wants it: kept when t is polymorphic, when t is
// EvalNumber and e numeric (otherwise converted to double), and when e's type is
// similar to t; a UUID column goes through string first; anything else is converted.
ExprPtr ConvertForTarget(ExprPtr e, types::EvalType t);
// The type ConvertForTarget(e, t) has, without building it.
types::EvalType TypeForTarget(const SQLExpr& e, types::EvalType t);
// ConvertForTarget position by position; fewer targets than expressions is a
// programming fault.
std::vector<ExprPtr> ConvertExprs(const std::vector<ExprPtr>& exprs,
                                  const std::vector<types::EvalType>& targets);
std::vector<ExprPtr> ConvertAllExprs(const std::vector<ExprPtr>& exprs, types::EvalType t);

// The common type a compared pair is brought to, and which sides (if any) convert:
// 0 neither, 1 the left, 2 the right, kBoth both.
struct PairReconciliation {
  static constexpr int kBoth = 3;
  int convert_side = 0;
  types::EvalType type = types::EvalPolymorphic;
  // True iff side (1 the left, 2 the right) is converted to type.
  bool Converts(int side) const { return convert_side == side || convert_side == kBoth; }
};
PairReconciliation ReconcilePair(const SQLExpr& left, const SQLExpr& right);
// The pair with at most one side wrapped in a conversion to the common type.
std::pair<ExprPtr, ExprPtr> ReconcileSQLExprs(ExprPtr left, ExprPtr right);

// Runs reconcile bottom-up over the tree under root (expressions and plans); a node
// whose reconcile fails stays as it was, with a warning at Admin verbosity. Fails only
// on a tree nested past the depth limit.
Result<NodePtr> ReconcilePlan(const OptimizerConfig& cfg, const NodePtr& root);

}  // namespace dravo::evaluator
