// The operand holders of the operator nodes: one operand, a left and a right operand,
// or an ordered list. They name the faults of ReplaceChild, evaluate operands in
// order, classify literal operands for constant folding, and flatten nested operators
// of one kind into one operand list.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/expr/expr.h"

namespace dravo::evaluator {

// Which operands are literals (a literal NULL counts).
enum ValueArgsEnum : int {
  noValueArgs = 0,
  leftOnlyValueArg = 1,
  rightOnlyValueArg = 2,
  bothValueArgs = 3,
  allValueArgs = 4,
  someValueArgs = 5,
};

class SQLUnaryNode : public SQLExpr {
 public:
  const SQLExpr& expr() const { return Child(0); }

 protected:
  SQLUnaryNode(ExprKind kind, ExprPtr expr) : SQLExpr(kind, {std::move(expr)}) {}
  std::string ReplaceChildName() const override { return "sqlUnaryNode"; }
};

class SQLBinaryNode : public SQLExpr {
 public:
  const SQLExpr& left() const { return Child(0); }
  const SQLExpr& right() const { return Child(1); }

  struct ValueArgs {
    const values::SQLValue* left = nullptr;
    const values::SQLValue* right = nullptr;
    ValueArgsEnum code = noValueArgs;
  };
  ValueArgs SQLValueArgEnum() const;

 protected:
  SQLBinaryNode(ExprKind kind, ExprPtr left, ExprPtr right)
      : SQLExpr(kind, {std::move(left), std::move(right)}) {}
  std::string ReplaceChildName() const override { return "sqlBinaryNode"; }
  // Evaluates left, then right; the first error ends it.
  Status EvaluateArgs(const Context& ctx, const ExecutionConfig& cfg, const ExecutionState& st,
                      values::SQLValue& left, values::SQLValue& right) const;
};

// Values of a row's operands without a heap allocation for up to eight of them.
class ValueList {
 public:
  void push_back(values::SQLValue v);
  size_t size() const { return size_; }
  const values::SQLValue& operator[](size_t i) const {
    return i < kInline ? inline_[i] : spill_[i - kInline];
  }

 private:
  static constexpr size_t kInline = 8;
  std::array<values::SQLValue, kInline> inline_;
  std::vector<values::SQLValue> spill_;
  size_t size_ = 0;
};

class SQLVarargNode : public SQLExpr {
 public:
  struct ValueArgs {
    std::vector<const values::SQLValue*> values;  // the literal operands' values, in order
    ValueArgsEnum code = noValueArgs;
  };
  ValueArgs SQLValueArgEnum() const;
  std::vector<ExprPtr> Operands() const { return NodesToExprs(children_); }

 protected:
  SQLVarargNode(ExprKind kind, std::vector<ExprPtr> children)
      : SQLExpr(kind, ToNodes(std::move(children))) {}
  std::string ReplaceChildName() const override { return "sqlVariadicNode"; }
  // Evaluates every operand in order into out; the first error ends it.
  Status EvaluateArgs(const Context& ctx, const ExecutionConfig& cfg, const ExecutionState& st,
                      ValueList& out) const;
  // The operands joined by sep.
  void AppendJoined(std::string& out, std::string_view sep) const;
};

// The operand list of a new variadic node named op_name: operands that are variadic
// nodes of that same name give their operands in their place, deeply, in order.
std::vector<ExprPtr> EatChildrenAndFlatten(std::string_view op_name,
                                           const std::vector<ExprPtr>& left_and_right);

}  // namespace dravo::evaluator
