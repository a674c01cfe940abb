// Integer division (DIV), modulo (%), negation (unary -) and bitwise inversion (~):
// the arithmetic operators that compute in doubles by themselves rather than through
// the shared arithmetic routine. Division and modulo by zero give NULL.
// Thread-safety: as every expression node (expr.h).
#pragma once

#include <span>

#include "evaluator/expr/operator_bases.h"

namespace dravo::evaluator {

// The integer division of two values in kind knd: the double quotient truncated
// toward zero; NULL for a NULL operand, a zero divisor, or a quotient that is not a
// number or lies outside the signed 64-bit range.
values::SQLValue IDivide(values::SQLValueKind knd, const values::SQLValue& left,
                         const values::SQLValue& right);
// The remainder of left by right in doubles, with the sign of the dividend and a zero
// remainder always positive; NULL for a NULL operand or a zero divisor.
values::SQLValue Modulo(values::SQLValueKind knd, const values::SQLValue& left,
                        const values::SQLValue& right);

// The type of the remainder of left by right, as MySQL types it: a double when either
// operand is one (or reads as one), else the operands' preferred type.
types::EvalType RemainderType(const SQLExpr& left, const SQLExpr& right);

class SQLIDivideExpr final : public SQLBinaryNode {
 public:
  static constexpr ExprKind kKind = ExprKind::kIDivide;
  SQLIDivideExpr(ExprPtr left, ExprPtr right)
      : SQLBinaryNode(kKind, std::move(left), std::move(right)) {}

  ::dravo::types::EvalType EvalType() const override { return types::EvalInt64; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
};

// Its static type is the operands' preferred type although its values are doubles.
class SQLModExpr final : public SQLBinaryNode {
 public:
  static constexpr ExprKind kKind = ExprKind::kMod;
  SQLModExpr(ExprPtr left, ExprPtr right)
      : SQLBinaryNode(kKind, std::move(left), std::move(right)) {}

  ::dravo::types::EvalType EvalType() const override;
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
};

// Negation; its value is converted back to the operand's static type once the operand
// is numeric (a text negates as a double, anything else as an integer).
class SQLUnaryMinusExpr final : public SQLUnaryNode {
 public:
  static constexpr ExprKind kKind = ExprKind::kUnaryMinus;
  explicit SQLUnaryMinusExpr(ExprPtr operand) : SQLUnaryNode(kKind, std::move(operand)) {}

  ::dravo::types::EvalType EvalType() const override;
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
};

// Bitwise inversion of the operand's signed 64-bit integer: a BIGINT UNSIGNED, as in
// MySQL (its values are unsigned, so its type is too: MIN(~x) orders them as such).
class SQLTildeExpr final : public SQLUnaryNode {
 public:
  static constexpr ExprKind kKind = ExprKind::kTilde;
  explicit SQLTildeExpr(ExprPtr operand) : SQLUnaryNode(kKind, std::move(operand)) {}

  // ~NULL too: CASE WHEN c THEN ~NULL ELSE d END of a datetime d is a text.
  ::dravo::types::EvalType EvalType() const override { return ::dravo::types::EvalUint64; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
};

ExprPtr NewSQLIDivideExpr(ExprPtr left, ExprPtr right);
ExprPtr NewSQLModExpr(ExprPtr left, ExprPtr right);
ExprPtr NewSQLUnaryMinusExpr(ExprPtr operand);
ExprPtr NewSQLTildeExpr(ExprPtr operand);

}  // namespace dravo::evaluator
