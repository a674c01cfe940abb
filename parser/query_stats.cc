/*
 * Tallies a statement's functions, joins, unions and subqueries in one walk. PreVisit counts a
 * node and returns it unchanged, so the tree is not rewritten, and the counts are moved out only
 * after the walk succeeds.
 */
#include "parser/query_stats.h"

#include "parser/rewrite_budget.h"
#include "parser/walk.h"

namespace dravo::parser {

namespace {

class QueryStatsWalker final : public Walker {
 public:
  Result<Entry> PreVisit(const Entry& node) override {
    if (node.empty()) return node;
    if (auto s = node.As<Subquery>(); s != nullptr) {
      ++stats.Subqueries[s->IsDerived ? "derived_table" : "expr"];
    } else if (auto t = node.As<TableExprs>(); t != nullptr) {
      // FROM a, b, c adds one here, not two, and a single table adds nothing.
      if (t->size() >= 2) ++stats.Joins["comma"];
    } else if (auto f = node.As<FuncExpr>(); f != nullptr) {
      ++stats.Functions[f->Name];
    } else if (auto u = node.As<Union>(); u != nullptr) {
      ++stats.Unions[u->Type];
    } else if (auto j = node.As<JoinTableExpr>(); j != nullptr) {
      ++stats.Joins[j->Join];
    }
    return node;
  }
  Result<Entry> PostVisit(const Entry& node) override { return node; }

  QueryStats stats;
};

}  // namespace

Result<QueryStats> GetQueryStats(const Statement& statement) {
  QueryStatsWalker walker;
  DRAVO_RETURN_IF_ERROR(BudgetedWalk(walker, Entry(statement)).status());
  return std::move(walker.stats);
}

}  // namespace dravo::parser
