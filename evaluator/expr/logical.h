// AND, OR and XOR over any number of operands, and NOT: SQL's three-valued logic with
// NULL as the unknown truth value. Every operand is evaluated before any decides.
#pragma once

#include "evaluator/expr/operator_bases.h"

namespace dravo::evaluator {

// SQL's three truth values.
enum class Truth : uint8_t { kFalse = 0, kTrue = 1, kUnknown = 2 };

// The truth of a value as the logical operators read it: NULL is unknown.
inline Truth TruthOf(const values::SQLValue& v) {
  if (v.IsNull()) return Truth::kUnknown;
  return values::Bool(v) ? Truth::kTrue : Truth::kFalse;
}
// The value of a truth: a boolean, or NULL for unknown.
inline values::SQLValue TruthValue(Truth t, values::SQLValueKind kind) {
  return t == Truth::kUnknown ? values::NewSQLNull(kind)
                              : values::NewSQLBool(kind, t == Truth::kTrue);
}

// NOT of a truth: unknown stays unknown.
inline Truth NotTruth(Truth t) {
  return t == Truth::kUnknown ? t : (t == Truth::kTrue ? Truth::kFalse : Truth::kTrue);
}

// What AND, OR (kind kAnd, kOr) and XOR (any other kind) give for operands of which
// some were true (`trues` of them), false or unknown.
inline Truth CombineTruths(ExprKind kind, bool any_false, bool any_null, size_t trues) {
  switch (kind) {
    case ExprKind::kAnd:
      if (any_false) return Truth::kFalse;
      return any_null ? Truth::kUnknown : Truth::kTrue;
    case ExprKind::kOr:
      if (trues > 0) return Truth::kTrue;
      return any_null ? Truth::kUnknown : Truth::kFalse;
    default:
      if (any_null) return Truth::kUnknown;
      return trues % 2 == 1 ? Truth::kTrue : Truth::kFalse;
  }
}

// The shared part of AND, OR and XOR.
class SQLLogicalVarargExpr : public SQLVarargNode {
 public:
  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

 protected:
  using SQLVarargNode::SQLVarargNode;
};

class SQLAndExpr final : public SQLLogicalVarargExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kAnd;
  explicit SQLAndExpr(std::vector<ExprPtr> operands)
      : SQLLogicalVarargExpr(kKind, std::move(operands)) {}
};
class SQLOrExpr final : public SQLLogicalVarargExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kOr;
  explicit SQLOrExpr(std::vector<ExprPtr> operands)
      : SQLLogicalVarargExpr(kKind, std::move(operands)) {}
};
class SQLXorExpr final : public SQLLogicalVarargExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kXor;
  explicit SQLXorExpr(std::vector<ExprPtr> operands)
      : SQLLogicalVarargExpr(kKind, std::move(operands)) {}
};

class SQLNotExpr final : public SQLUnaryNode {
 public:
  static constexpr ExprKind kKind = ExprKind::kNot;
  explicit SQLNotExpr(ExprPtr operand) : SQLUnaryNode(kKind, std::move(operand)) {}

  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
};

// The constructors flatten operands of the same operator into one list. Build a long
// chain with one call over all its operands: adding operands one call at a time
// copies the list each time.
ExprPtr NewSQLAndExpr(const std::vector<ExprPtr>& operands);
ExprPtr NewSQLOrExpr(const std::vector<ExprPtr>& operands);
ExprPtr NewSQLXorExpr(const std::vector<ExprPtr>& operands);
ExprPtr NewSQLNotExpr(ExprPtr operand);

}  // namespace dravo::evaluator
