/*
 * Implements what operator nodes share: finding literal operands for folding, evaluating operands
 * in order, and merging nested operators of one name into a single list. Variadic evaluation
 * collects its values in a list that uses the heap only past its inline slots.
 */
#include "evaluator/expr/operator_bases.h"

#include "evaluator/expr/leaves.h"

namespace dravo::evaluator {

using values::SQLValue;

SQLBinaryNode::ValueArgs SQLBinaryNode::SQLValueArgEnum() const {
  ValueArgs a;
  a.left = LiteralValue(left());
  a.right = LiteralValue(right());
  if (a.left != nullptr && a.right != nullptr) {
    a.code = bothValueArgs;
  } else if (a.left != nullptr) {
    a.code = leftOnlyValueArg;
  } else if (a.right != nullptr) {
    a.code = rightOnlyValueArg;
  }
  return a;
}

Status SQLBinaryNode::EvaluateArgs(const Context& ctx, const ExecutionConfig& cfg,
                                   const ExecutionState& st, SQLValue& left,
                                   SQLValue& right) const {
  DRAVO_ASSIGN_OR_RETURN(left, EvalChild(0, ctx, cfg, st));
  DRAVO_ASSIGN_OR_RETURN(right, EvalChild(1, ctx, cfg, st));
  return Status::OK();
}

// The first eight values stay inline; the ninth, index 8, becomes spill_[0], matching the
// subtraction in operator[].
void ValueList::push_back(SQLValue v) {
  if (size_ < kInline) {
    inline_[size_] = std::move(v);
  } else {
    spill_.push_back(std::move(v));
  }
  ++size_;
}

// The list skips operands that are not literals, so its positions are not operand positions: x,
// NULL, y, TRUE gives two values and someValueArgs.
SQLVarargNode::ValueArgs SQLVarargNode::SQLValueArgEnum() const {
  ValueArgs a;
  for (size_t i = 0; i < ChildCount(); ++i) {
    if (const SQLValue* v = LiteralValue(Child(i))) a.values.push_back(v);
  }
  if (a.values.size() == ChildCount()) {
    a.code = allValueArgs;
  } else if (!a.values.empty()) {
    a.code = someValueArgs;
  }
  return a;
}

// Appends without clearing, so pass an empty list. After an error it still holds the values
// evaluated before it.
Status SQLVarargNode::EvaluateArgs(const Context& ctx, const ExecutionConfig& cfg,
                                   const ExecutionState& st, ValueList& out) const {
  for (size_t i = 0; i < ChildCount(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvalChild(i, ctx, cfg, st));
    out.push_back(std::move(v));
  }
  return Status::OK();
}

void SQLVarargNode::AppendJoined(std::string& out, std::string_view sep) const {
  for (size_t i = 0; i < ChildCount(); ++i) {
    if (i > 0) out += sep;
    AppendChild(out, i);
  }
}

namespace {

// Only operators whose operands can be regrouped belong here. Subtraction cannot: 5-(3-1) is 3,
// but 5-3-1 is 1.
bool IsVariadicKind(ExprKind k) {
  return k == ExprKind::kAdd || k == ExprKind::kMultiply || k == ExprKind::kAnd ||
         k == ExprKind::kOr || k == ExprKind::kXor;
}

}  // namespace

std::vector<ExprPtr> EatChildrenAndFlatten(std::string_view op_name,
                                           const std::vector<ExprPtr>& left_and_right) {
  // An explicit stack of operand lists, so that nesting costs no native stack.
  std::vector<ExprPtr> out;
  struct Frame {
    std::vector<ExprPtr> operands;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({left_and_right, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.operands.size()) {
      stack.pop_back();
      continue;
    }
    // Take the operand and advance next before the push below, which may reallocate the stack and
    // invalidate f. For ((a, b), c), the inner frame yields a and b, then the outer one resumes at
    // c.
    ExprPtr e = f.operands[f.next++];
    if (IsVariadicKind(e->kind()) && e->ExprName() == op_name) {
      stack.push_back({NodesToExprs(e->Children()), 0});
    } else {
      out.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace dravo::evaluator
