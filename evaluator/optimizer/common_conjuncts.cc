// Factoring of the conjuncts every branch of an OR shares: `(a AND b) OR (a AND c)`
// becomes `a AND (b OR c)`, so that a join condition written in each branch reaches the
// join passes as a conjunct of its own. AND and OR are a distributive lattice over
// SQL's three truth values (TRUE, NULL, FALSE ordered as 1 > NULL > 0, AND the
// minimum, OR the maximum), so the rewrite keeps every value, NULL included; both
// forms evaluate every operand, so they fail alike. Only conjuncts whose value cannot
// change between two evaluations in one row are shared: no subquery, aggregate,
// variable, assignment, BENCHMARK or function with state of its own (RAND, SLEEP).
// An OR one of whose branches holds only shared conjuncts is left as it is: its value
// is then the AND of the shared ones, which needs no OR at all, and nothing is gained
// by rewriting it here.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/optimizer/join_regions.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/optimizer/plan_utilities.h"

namespace dravo::evaluator {

namespace {

// One conjunct with its printed text, computed once.
struct conjunct {
  ExprPtr expr;
  std::string text;
};

// True when the two trees are the same expression: the same printed text, and node by
// node the same kind, type and number of children, with columns naming the same
// column of the same scope and literals holding values of the same type and text.
bool sameExpr(const conjunct& a, const conjunct& b) {
  if (a.text != b.text) return false;
  std::vector<std::pair<const SQLExpr*, const SQLExpr*>> pending{{a.expr.get(), b.expr.get()}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind() != y->kind() || x->EvalType() != y->EvalType() ||
        x->ChildCount() != y->ChildCount()) {
      return false;
    }
    if (x->is<SQLColumnExpr>()) {
      const auto& cx = x->as<SQLColumnExpr>();
      const auto& cy = y->as<SQLColumnExpr>();
      if (cx.selectID != cy.selectID || cx.correlated != cy.correlated ||
          cx.databaseName != cy.databaseName || cx.tableName != cy.tableName ||
          cx.columnName != cy.columnName) {
        return false;
      }
    } else if (const values::SQLValue* vx = LiteralValue(*x)) {
      const values::SQLValue* vy = LiteralValue(*y);
      if (vy == nullptr || vx->Type() != vy->Type() || vx->String() != vy->String()) return false;
    }
    for (size_t i = 0; i < x->ChildCount(); ++i) {
      const SQLExpr* cx = x->ChildAt(i)->AsExpr();
      const SQLExpr* cy = y->ChildAt(i)->AsExpr();
      if (cx == nullptr || cy == nullptr) return false;
      pending.emplace_back(cx, cy);
    }
  }
  return true;
}

bool holds(const std::vector<conjunct>& list, const conjunct& c) {
  return std::any_of(list.begin(), list.end(), [&](const conjunct& x) { return sameExpr(x, c); });
}

// The OR with the conjuncts all its branches share taken out, or nullptr when none is
// shared (or a branch would be left empty).
ExprPtr factorOr(const SQLExpr& disjunction) {
  std::vector<std::vector<conjunct>> branches;
  for (size_t i = 0; i < disjunction.ChildCount(); ++i) {
    std::vector<conjunct>& b = branches.emplace_back();
    for (ExprPtr& c : splitExpression(disjunction.ChildExpr(i))) {
      std::string text = c->String();
      b.push_back({std::move(c), std::move(text)});
    }
  }
  std::vector<conjunct> shared;
  for (const conjunct& candidate : branches[0]) {
    if (holds(shared, candidate) || !IsStableExpr(*candidate.expr)) continue;
    if (std::all_of(branches.begin() + 1, branches.end(),
                    [&](const std::vector<conjunct>& b) { return holds(b, candidate); })) {
      shared.push_back(candidate);
    }
  }
  if (shared.empty()) return nullptr;
  std::vector<ExprPtr> rests;
  for (const std::vector<conjunct>& b : branches) {
    std::vector<ExprPtr> rest;
    for (const conjunct& c : b) {
      if (!holds(shared, c)) rest.push_back(c.expr);
    }
    if (rest.empty()) return nullptr;
    rests.push_back(combineExpressions(rest));
  }
  std::vector<ExprPtr> out;
  for (conjunct& c : shared) out.push_back(std::move(c.expr));
  out.push_back(NewSQLOrExpr(rests));
  return NewSQLAndExpr(out);
}

// Rewrites every OR of the tree, children first, subquery plans included.
class commonConjunctFactorer final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    DRAVO_RETURN_IF_ERROR(Walk(*this, node).status());
    const SQLExpr* e = node->AsExpr();
    if (e == nullptr || !e->is<SQLOrExpr>() || e->ChildCount() < 2) return node;
    if (ExprPtr factored = factorOr(*e)) return NodePtr(std::move(factored));
    return node;
  }
};

}  // namespace

Result<NodePtr> FactorCommonConjuncts(const NodePtr& n) {
  commonConjunctFactorer v;
  return VisitLevel(v, n);
}

}  // namespace dravo::evaluator
