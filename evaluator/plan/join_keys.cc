#include "evaluator/plan/join_keys.h"

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/expr_walk.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/function/scalar_function.h"

namespace dravo::evaluator {

bool OperandColumns(const SQLExpr& e, std::vector<const SQLColumnExpr*>* own,
                    std::vector<const SQLColumnExpr*>* correlated) {
  // A plan (a subquery's) stops the walk.
  const auto readable = [&](const SQLExpr& x) {
    if (IsSubqueryKind(x.kind())) return false;
    switch (x.kind()) {
      case ExprKind::kColumn: {
        const auto& c = x.as<SQLColumnExpr>();
        if (!c.correlated) {
          own->push_back(&c);
        } else if (correlated != nullptr) {
          correlated->push_back(&c);
        }
        return true;
      }
      case ExprKind::kScalarFunction:
        // RAND and SLEEP act on each call.
        return x.as<SQLScalarFunctionExpr>().type().form != EvalForm::kFullState;
      case ExprKind::kAggregate:
      case ExprKind::kAssignment:
      case ExprKind::kBenchmark:
      case ExprKind::kDravoFilter:
        return false;
      default:
        return true;
    }
  };
  return EveryExprNode(e, readable, AtPlanChild::kStop);
}

namespace {

// The columns of the join's own rows that e reads (correlated ones read the enclosing
// query's rows, the same for every pair); false when e cannot be evaluated once per
// row in place of once per pair.
bool RowColumns(const SQLExpr& e, std::vector<const SQLColumnExpr*>* out) {
  return OperandColumns(e, out, nullptr);
}

bool IsKeyEquality(const SQLExpr& e) {
  if (!e.is<SQLComparisonExpr>() || e.as<SQLComparisonExpr>().op != EQ) return false;
  // A comparison that cannot be evaluated stays where its error surfaces.
  if (!ValidateArgs(e).ok()) return false;
  for (size_t i = 0; i < 2; ++i) {
    std::vector<const SQLColumnExpr*> columns;
    if (!RowColumns(e.Child(i), &columns) || columns.empty()) return false;
  }
  return true;
}

// Whether the row holds every column e reads; REQUIRES: e passed RowColumns.
bool Holds(const Row& row, const SQLExpr& e) {
  std::vector<const SQLColumnExpr*> columns;
  RowColumns(e, &columns);
  for (const SQLColumnExpr* c : columns) {
    if (row.FieldIndex(c->selectID, c->databaseName, c->tableName, c->columnName) ==
        Row::kNoField) {
      return false;
    }
  }
  return true;
}

// 0: the operand reads the left row; 1: the right row; -1: neither alone.
int SideOf(const SQLExpr& e, const Row& left, const Row& right) {
  if (Holds(left, e)) return 0;
  if (Holds(right, e)) {
    // The pair finds a column in the left row first: none may be there.
    std::vector<const SQLColumnExpr*> columns;
    RowColumns(e, &columns);
    for (const SQLColumnExpr* c : columns) {
      if (left.FieldIndex(c->selectID, c->databaseName, c->tableName, c->columnName) !=
          Row::kNoField) {
        return -1;
      }
    }
    return 1;
  }
  return -1;
}

}  // namespace

std::vector<JoinConjunct> SplitJoinCondition(const ExprPtr& condition) {
  std::vector<JoinConjunct> out;
  if (condition == nullptr) return out;
  std::vector<ExprPtr> todo = {condition};
  while (!todo.empty()) {
    ExprPtr e = std::move(todo.back());
    todo.pop_back();
    if (e->is<SQLAndExpr>()) {
      for (size_t i = e->ChildCount(); i-- > 0;) todo.push_back(e->ChildExpr(i));
      continue;
    }
    const bool equality = IsKeyEquality(*e);
    out.push_back({std::move(e), equality});
  }
  return out;
}

bool HasEquality(const std::vector<JoinConjunct>& conjuncts) {
  for (const JoinConjunct& c : conjuncts) {
    if (c.equality) return true;
  }
  return false;
}

JoinKeys OrientJoinKeys(const std::vector<JoinConjunct>& conjuncts, const Row& left,
                        const Row& right) {
  JoinKeys keys;
  std::vector<ExprPtr> rest;
  for (const JoinConjunct& c : conjuncts) {
    if (c.equality) {
      const int a = SideOf(c.expr->Child(0), left, right);
      const int b = SideOf(c.expr->Child(1), left, right);
      if (a >= 0 && b >= 0 && a != b) {
        keys.left.push_back(c.expr->ChildExpr(a == 0 ? 0 : 1));
        keys.right.push_back(c.expr->ChildExpr(a == 0 ? 1 : 0));
        continue;
      }
    }
    rest.push_back(c.expr);
  }
  if (rest.size() == 1) {
    keys.residual = rest.front();
  } else if (!rest.empty()) {
    keys.residual = NewSQLAndExpr(rest);
  }
  return keys;
}

}  // namespace dravo::evaluator
