// Date bounds: a DATE compared with a DATETIME constant is converted to DATETIME before
// the comparison (`Convert(d, timestamp) < 2025-01-01 00:00:00`, the form a bound such
// as `DATE '2024-01-01' + INTERVAL 1 YEAR` gives, since date arithmetic yields a
// DATETIME), which a database can only evaluate document by document. When the
// constant is a midnight, the DATE compares with that day instead: a DATE converts to
// the midnight of its day, an order-preserving one-to-one mapping, so `=`, `!=`, `<`,
// `<=` and `<=>` give the same values, NULL included, and the bound becomes one
// a range condition can serve, as the other bound of the range is.

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/join_regions.h"
#include "evaluator/optimizer/optimizer.h"

namespace dravo::evaluator {

namespace {

// The DATE under a conversion of a DATE to DATETIME, or nullptr.
ExprPtr convertedDate(const SQLExpr& e) {
  if (!e.is<SQLConvertExpr>()) return nullptr;
  const auto& c = e.as<SQLConvertExpr>();
  if (c.targetType != types::EvalDatetime || c.expr().EvalType() != types::EvalDate) {
    return nullptr;
  }
  return c.ChildExpr(0);
}

// The DATE literal of the day a DATETIME literal is the midnight of, or nullptr.
ExprPtr midnightDate(const SQLExpr& e) {
  const values::SQLValue* v = LiteralValue(e);
  if (v == nullptr || v->Type() != values::ValueType::kTimestamp) return nullptr;
  const values::Time t = v->TimeVal();
  if (t.OffsetMinutes() != 0 || !(t.DateCut() == t)) return nullptr;
  return Literal(values::NewSQLDate(v->Kind(), t));
}

// The operands of the comparison of the DATE with the day, in the comparison's order,
// or false when the comparison has another shape.
bool dateOperands(const SQLExpr& cmp, ExprPtr& left, ExprPtr& right) {
  if (ExprPtr d = convertedDate(cmp.Child(0))) {
    ExprPtr day = midnightDate(cmp.Child(1));
    if (day == nullptr) return false;
    left = std::move(d);
    right = std::move(day);
    return true;
  }
  if (ExprPtr d = convertedDate(cmp.Child(1))) {
    ExprPtr day = midnightDate(cmp.Child(0));
    if (day == nullptr) return false;
    left = std::move(day);
    right = std::move(d);
    return true;
  }
  return false;
}

class dateBoundNarrower final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    DRAVO_RETURN_IF_ERROR(Walk(*this, node).status());
    const SQLExpr* e = node->AsExpr();
    if (e == nullptr) return node;
    ExprPtr left, right;
    if (e->is<SQLComparisonExpr>() && dateOperands(*e, left, right)) {
      return NodePtr(NewSQLComparisonExpr(e->as<SQLComparisonExpr>().op, left, right));
    }
    if (e->is<SQLNullSafeEqualsExpr>() && dateOperands(*e, left, right)) {
      return NodePtr(NewSQLNullSafeEqualsExpr(left, right));
    }
    return node;
  }
};

}  // namespace

Result<NodePtr> NarrowDateBounds(const NodePtr& n) {
  dateBoundNarrower v;
  return VisitLevel(v, n);
}

}  // namespace dravo::evaluator
