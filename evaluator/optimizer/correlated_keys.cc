// Keys of correlated subqueries: a correlated subquery that stays in memory runs its
// plan for every outer row, though its result depends only on the outer columns it
// reads. Each correlated subquery whose plan reads nothing else (no RAND, SLEEP,
// variable or assignment anywhere in it) gets those columns as the keys of its kept
// results, so an outer row whose values were met before is answered without a run. The
// results kept are the plan's own, so IN, NOT IN and EXISTS keep SQL's NULL rules as
// the plan gives them.
//
// A column of the plan is a key unless it reads a row of the plan itself: a column of
// a scope the plan defines, met outside the plan's nested subqueries and not correlated,
// or met inside them (where a correlated column may read the plan's own rows). Every
// reference to a CTE shares the CTE's select ID, so the scope of a column no longer
// tells an outer reference's row from one of the plan's: there the correlated flag
// decides, which is exact at the plan's own level (a correlated column there reads an
// enclosing row); inside a nested subquery a correlated column of a CTE scope the plan
// references could read either, and the plan is not keyed.
//
// The same walk finds the filters that can find their rows by key (CorrelatedLookup):
// a filter whose source reads nothing of the enclosing rows (every correlated column
// in it reads a scope the source defines from inside a nested subquery, a CTE's scope
// never, since that could be an enclosing reference's; no stateful expression) and whose
// condition has conjuncts `inner = outer` where one operand reads only the source's
// rows and the other only the enclosing rows. Keyed results alone leave a correlated
// subquery whose outer rows bring a new key each costing outer times inner rows; the
// lookup makes each run meet only its key's rows. Being the plan's last pass, it also
// decides every filter's conjuncts of constants, which each open evaluates first.

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/optimizer/join_regions.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/plan/join_keys.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/row_stages.h"

namespace dravo::evaluator {

namespace {

// What a walk of one plan found: the scopes it defines, the columns it reads (with
// whether they were met inside a nested subquery), and whether it can be keyed.
struct planFacts {
  std::set<int64_t> scopes;
  std::set<int64_t> cteScopes;  // the scopes of CTE references, also in scopes
  std::vector<std::pair<std::shared_ptr<SQLColumnExpr>, bool>> columns;
  bool keyable = true;
};

// Iterative: plans of generated SQL can be deep.
planFacts readPlan(const PlanStage& plan) {
  planFacts facts;
  // (node, inside a nested subquery)
  std::vector<std::pair<NodePtr, bool>> pending{
      {std::const_pointer_cast<Node>(plan.shared_from_this()), false}};
  while (!pending.empty()) {
    auto [n, nested] = std::move(pending.back());
    pending.pop_back();
    if (const SQLExpr* e = n->AsExpr()) {
      if (IsStatefulExpr(*e)) {
        facts.keyable = false;
        return facts;
      }
      if (e->is<SQLColumnExpr>()) {
        facts.columns.emplace_back(std::static_pointer_cast<SQLColumnExpr>(n), nested);
      }
      if (IsSubqueryExpr(*e)) nested = true;
    } else if (n->IsPlanStage()) {
      const auto& s = static_cast<const PlanStage&>(*n);
      switch (s.kind()) {
        case StageKind::kDravoSource: {
          const auto& ids = s.as<DravoSourceStage>().selectIDs_;
          facts.scopes.insert(ids.begin(), ids.end());
          break;
        }
        case StageKind::kSubquerySource:
          if (s.as<SubquerySourceStage>().fromCTE()) {
            facts.cteScopes.insert(s.as<SubquerySourceStage>().selectID());
          }
          facts.scopes.insert(s.as<SubquerySourceStage>().selectID());
          break;
        case StageKind::kBSONSource:
          facts.scopes.insert(s.as<BSONSourceStage>().selectID());
          break;
        case StageKind::kDynamicSource:
          facts.scopes.insert(s.as<DynamicSourceStage>().selectID());
          break;
        default:
          break;
      }
    }
    for (size_t i = 0; i < n->ChildCount(); ++i) pending.emplace_back(n->ChildAt(i), nested);
  }
  return facts;
}

// The outer columns the plan reads, each once, or nullopt when it cannot be keyed.
std::optional<std::vector<ExprPtr>> keysOf(const PlanStage& plan) {
  planFacts facts = readPlan(plan);
  if (!facts.keyable) return std::nullopt;
  std::vector<ExprPtr> keys;
  std::set<std::tuple<int64_t, std::string, std::string, std::string>> seen;
  for (auto& [c, nested] : facts.columns) {
    if (nested && c->correlated && facts.cteScopes.count(c->selectID) != 0) return std::nullopt;
    const bool own_scope = facts.scopes.count(c->selectID) != 0;
    if (own_scope && (nested || !c->correlated)) continue;
    if (!seen.emplace(c->selectID, c->databaseName, c->tableName, c->columnName).second) continue;
    keys.push_back(c);
  }
  return keys;
}

// Out of line, so that the frame every level of the walk passes through stays small.
[[gnu::noinline]] void keySubquery(SQLExpr& e) {
  const PlanStage* plan = KeyedPlan(e);
  if (plan == nullptr) return;
  // Keyed again after pushdown, which may drop what read an outer column (a filter over
  // a join that can match nothing): keys the plan no longer reads are cleared, since the
  // outer rows no longer carry those columns.
  std::optional<std::vector<ExprPtr>> keys = keysOf(*plan);
  if (keys && !keys->empty()) {
    SetCorrelatedKeys(e, std::move(*keys));
  } else if (CorrelatedKeyCount(e) != 0) {
    SetCorrelatedKeys(e, {});
  }
}

// Whether e has no stateful node: evaluated once, it gives what every evaluation would.
bool stateless(const SQLExpr& e) {
  std::vector<const Node*> todo = {&e};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (const SQLExpr* x = n->AsExpr(); x != nullptr && IsStatefulExpr(*x)) return false;
    for (size_t i = 0; i < n->ChildCount(); ++i) todo.push_back(n->ChildAt(i).get());
  }
  return true;
}

// What operand e reads: 1 only the rows in scope, 2 only enclosing rows, 0 anything else
// (both, neither, or what cannot be evaluated once per row).
int operandSide(const SQLExpr& e) {
  std::vector<const SQLColumnExpr*> own, correlated;
  if (!OperandColumns(e, &own, &correlated) || !stateless(e)) return 0;
  if (!own.empty() && correlated.empty()) return 1;
  if (own.empty() && !correlated.empty()) return 2;
  return 0;
}

// The AND of the conjuncts; nullptr for none.
ExprPtr conjunction(std::vector<ExprPtr> conjuncts) {
  if (conjuncts.empty()) return nullptr;
  if (conjuncts.size() == 1) return std::move(conjuncts.front());
  return NewSQLAndExpr(std::move(conjuncts));
}

// The filter's lookup, or nullopt when it has none.
std::optional<CorrelatedLookup> lookupOf(const FilterStage& filter) {
  if (filter.matcher() == nullptr) return std::nullopt;
  CorrelatedLookup lookup;
  std::vector<ExprPtr> own, rest;
  for (const JoinConjunct& c : SplitJoinCondition(filter.matcher())) {
    const SQLExpr& e = *c.expr;
    if (e.is<SQLComparisonExpr>() && e.as<SQLComparisonExpr>().op == EQ && ValidateArgs(e).ok()) {
      const int a = operandSide(e.Child(0));
      const int b = operandSide(e.Child(1));
      if (a != 0 && b != 0 && a != b) {
        lookup.inner.push_back(e.ChildExpr(a == 1 ? 0 : 1));
        lookup.outer.push_back(e.ChildExpr(a == 1 ? 1 : 0));
        continue;
      }
    }
    (operandSide(e) == 1 ? own : rest).push_back(c.expr);
  }
  if (lookup.inner.empty()) return std::nullopt;
  planFacts facts = readPlan(*filter.source());
  if (!facts.keyable) return std::nullopt;
  for (const auto& [c, nested] : facts.columns) {
    if (!c->correlated) continue;
    // At the source's own level a correlated column reads an enclosing row.
    if (!nested || facts.scopes.count(c->selectID) == 0 ||
        facts.cteScopes.count(c->selectID) != 0) {
      return std::nullopt;
    }
  }
  // The enclosing rows are another scope's; a CTE's scope is shared by all its
  // references, and there the outer operands' flag (correlated: an enclosing row) holds.
  for (const ExprPtr& o : lookup.outer) {
    std::vector<const SQLColumnExpr*> own, correlated;
    OperandColumns(*o, &own, &correlated);
    for (const SQLColumnExpr* c : correlated) {
      if (facts.scopes.count(c->selectID) != 0 && facts.cteScopes.count(c->selectID) == 0) {
        return std::nullopt;
      }
    }
  }
  lookup.own = conjunction(std::move(own));
  lookup.residual = conjunction(std::move(rest));
  return lookup;
}

[[gnu::noinline]] void keyFilter(FilterStage& filter) {
  // The last pass over the plan: what the filter evaluates once per open is decided here.
  filter.SettleConstantConjuncts();
  if (std::optional<CorrelatedLookup> lookup = lookupOf(filter)) {
    filter.SetCorrelatedLookup(std::move(*lookup));
  }
}

class correlatedKeyInstaller final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (IsSubqueryExpr(*node)) keySubquery(*node->AsExpr());
    if (node->IsPlanStage() && static_cast<const PlanStage&>(*node).is<FilterStage>()) {
      keyFilter(static_cast<FilterStage&>(*node));
    }
    return Walk(*this, node);
  }
};

}  // namespace

Status KeyCorrelatedSubqueries(const NodePtr& plan) {
  correlatedKeyInstaller v;
  return VisitLevel(v, plan).status();
}

}  // namespace dravo::evaluator
