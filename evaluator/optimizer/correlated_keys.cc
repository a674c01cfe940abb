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
// or met inside them (where a correlated column may read the plan's own rows). A
// plan holding a CTE is not keyed: each use of a CTE shares its select ID, so the scope
// of a column no longer tells an outer row from one of the plan's.

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "evaluator/expr/leaves.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/optimizer/join_regions.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/row_stages.h"

namespace dravo::evaluator {

namespace {

// What a walk of one plan found: the scopes it defines, the columns it reads (with
// whether they were met inside a nested subquery), and whether it can be keyed.
struct planFacts {
  std::set<int64_t> scopes;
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
            facts.keyable = false;
            return facts;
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
  std::optional<std::vector<ExprPtr>> keys = keysOf(*plan);
  if (keys && !keys->empty()) SetCorrelatedKeys(e, std::move(*keys));
}

class correlatedKeyInstaller final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (IsSubqueryExpr(*node)) keySubquery(*node->AsExpr());
    return Walk(*this, node);
  }
};

}  // namespace

Status KeyCorrelatedSubqueries(const NodePtr& plan) {
  correlatedKeyInstaller v;
  return VisitLevel(v, plan).status();
}

}  // namespace dravo::evaluator
