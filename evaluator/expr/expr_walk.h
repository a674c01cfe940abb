// The walk that questions about a whole expression tree share (whether an operand must
// be bound, which rows' columns it reads): iterative, so a deep tree costs no stack.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluator/expr/expr.h"

namespace dravo::evaluator {

// What a walk of an expression tree does at a child that is not an expression (a
// subquery's plan): passes it by, or stops with false when it comes to it.
enum class AtPlanChild : uint8_t { kSkip, kStop };

// Calls fn on every expression node under e (e included), without recursion, children
// after their parent, the last child first; false as soon as fn does (or a plan child
// stops the walk). A plan is never entered.
template <typename F>
bool EveryExprNode(const SQLExpr& e, const F& fn, AtPlanChild at_plan = AtPlanChild::kSkip) {
  std::vector<const Node*> todo = {&e};
  while (!todo.empty()) {
    const SQLExpr* x = todo.back()->AsExpr();
    todo.pop_back();
    if (x == nullptr || !fn(*x)) return false;
    for (size_t i = 0; i < x->ChildCount(); ++i) {
      const Node* c = x->ChildAt(i).get();
      if (c->AsExpr() != nullptr || at_plan == AtPlanChild::kStop) todo.push_back(c);
    }
  }
  return true;
}

}  // namespace dravo::evaluator
