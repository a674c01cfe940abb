/*
 * Walks expression and plan trees and keeps what their column nodes tell. The collector filters
 * columns by select ID and hands them to its counter, which gains or loses a reference as
 * removeMode_ says; join conditions reach the same counter through a small visitor of their own.
 * The counter pairs a map from printed name to count with a list of stored columns, and both must
 * change together. The one-call queries run a lambda over the tree, children first, instead. They
 * enter uncorrelated subqueries, which the collector skips.
 */
#include "evaluator/expr/visitors.h"

#include <fmt/format.h>

#include <algorithm>

#include "evaluator/expr/subquery.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {

namespace {

// Gives null both for a node that is no expression and for an expression of another kind, so a
// caller tests one pointer.
const SQLColumnExpr* AsColumn(const Node& n) {
  const SQLExpr* e = n.AsExpr();
  return e != nullptr && e->is<SQLColumnExpr>() ? &e->as<SQLColumnExpr>() : nullptr;
}

// Walks the whole tree, children first, calling after(node) on each node.
template <typename After>
class PostOrderVisitor final : public NodeVisitor {
 public:
  explicit PostOrderVisitor(After after) : after_(std::move(after)) {}
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (stop_) return node;
    DRAVO_ASSIGN_OR_RETURN(NodePtr walked, Walk(*this, node));
    stop_ = after_(*walked);
    return walked;
  }

 private:
  After after_;
  bool stop_ = false;  // set when after() needs to see no more nodes
};

// Runs the visitor over node itself and the tree below it.
template <typename After>
void PostOrder(const NodePtr& node, After after, std::string_view what) {
  PostOrderVisitor<After> v(std::move(after));
  // Visit rather than Walk, because Walk hands only the children to the visitor and a tree that is
  // a single column would be missed.
  Result<NodePtr> r = v.Visit(node);
  if (!r.ok()) {
    // The callback has no way to report failure, so an error here comes from the walk itself and
    // is raised as a fault.
    throw InternalFault(
        fmt::format("{} returned unexpected error: {}", what, r.status().ToString()));
  }
}

}  // namespace

std::string ColumnKey(const SQLColumnExpr& c) { return c.String(); }

// Later references only raise the count, so the stored copy keeps the type and nullability of the
// first one. After adding a column twice, counts_ holds 2 and exprs_ one entry.
void SQLColExprCounter::add(const SQLColumnExpr& c) {
  const std::string key = ColumnKey(c);
  auto it = counts_.find(key);
  if (it != counts_.end()) {
    ++it->second;
    return;
  }
  counts_.emplace(key, 1);
  // A new object is stored, so clearing the correlated flag leaves the node in the tree as it was.
  exprs_.push_back(std::make_shared<SQLColumnExpr>(
      c.selectID, c.databaseName, c.tableName, c.columnName, c.columnType,
      c.correlated && !ownScope(c.selectID), c.nullable));
}

bool SQLColExprCounter::ownScope(int64_t select_id) const {
  return select_id == selectID ||
         std::find(ownSources_.begin(), ownSources_.end(), select_id) != ownSources_.end();
}

// Searches exprs_ first, since counts_ can be looked up only by exact key, then follows the stored
// spelling into counts_.
void SQLColExprCounter::remove(const SQLColumnExpr& c) {
  const std::string key = ColumnKey(c);
  auto stored = std::find_if(exprs_.begin(), exprs_.end(), [&](const auto& e) {
    return strutil::CompareStrings(ColumnKey(*e), key, isCaseSensitive);
  });
  if (stored == exprs_.end()) return;
  // The count lives under the stored column's key, which differs from the removed
  // one's by case when they matched by folding.
  auto it = counts_.find(ColumnKey(**stored));
  // The decrement runs only when an entry exists. A count of 2 drops to 1 and returns; a count of
  // 1 drops to 0 and falls through, so both containers lose the column.
  if (it == counts_.end() || --it->second > 0) return;
  counts_.erase(it);
  exprs_.erase(stored);
}

// Expects select_ids sorted, as back() is taken for the largest. selectIDs_ must stay declared
// before counter_ in the class, because members are initialised in that order and counter_ reads
// it here.
SQLColExprCollector::SQLColExprCollector(std::vector<int64_t> select_ids, bool is_case_sensitive,
                                         std::vector<int64_t> own_sources)
    : selectIDs_(std::move(select_ids)),
      counter_(selectIDs_.empty() ? -1 : selectIDs_.back(), is_case_sensitive,
               std::move(own_sources)) {}

SQLColExprCollector NewSQLColExprCollector(std::vector<int64_t>& select_ids, bool is_case_sensitive,
                                           std::vector<int64_t> own_sources) {
  std::sort(select_ids.begin(), select_ids.end());
  return SQLColExprCollector(select_ids, is_case_sensitive, std::move(own_sources));
}

Result<NodePtr> SQLColExprCollector::Visit(const NodePtr& node) {
  const SQLExpr* e = node->AsExpr();
  if (e != nullptr && e->is<SQLSubqueryExpr>()) {
    if (!e->as<SQLSubqueryExpr>().correlated) return node;
    return Walk(*this, node);
  }
  if (const SQLColumnExpr* c = AsColumn(*node)) {
    // A column of a scope not asked for is passed over without error, in remove mode too.
    if (std::find(selectIDs_.begin(), selectIDs_.end(), c->selectID) != selectIDs_.end()) {
      if (removeMode_) {
        counter_.remove(*c);
      } else {
        counter_.add(*c);
      }
    }
    return node;
  }
  // These are kept apart from the plain Walk below because each side has its own correlated flag
  // and may have to be skipped alone.
  if (e != nullptr &&
      (e->is<SQLSubqueryCmpExpr>() || e->is<SQLSubqueryAnyExpr>() || e->is<SQLSubqueryAllExpr>())) {
    auto& d = static_cast<SQLDoubleSubqueryExpr&>(*node->AsExpr());
    if (d.LeftCorrelated()) {
      DRAVO_ASSIGN_OR_RETURN(NodePtr p, Walk(*this, d.LeftPlan()));
      // Walk returns a general node, so the result is cast back; this assumes that walking a plan
      // yields a plan.
      d.SetLeftPlan(std::static_pointer_cast<PlanStage>(p));
    }
    if (d.RightCorrelated()) {
      DRAVO_ASSIGN_OR_RETURN(NodePtr p, Walk(*this, d.RightPlan()));
      d.SetRightPlan(std::static_pointer_cast<PlanStage>(p));
    }
    return node;
  }
  return Walk(*this, node);
}

// The mode holds for the whole list and is cleared on both ways out. Direct calls of Visit, such
// as the one in getJoinOnExpressions, rely on finding it false and so add.
void SQLColExprCollector::VisitAll(const std::vector<ExprPtr>& es, bool remove) {
  removeMode_ = remove;
  for (const ExprPtr& e : es) {
    Result<NodePtr> r = Visit(e);
    if (!r.ok()) {
      removeMode_ = false;
      throw InternalFault(
          fmt::format("sqlColExprCollector returned unexpected error: {}", r.status().ToString()));
    }
  }
  removeMode_ = false;
}

void SQLColExprCollector::Add(const ExprPtr& e) { VisitAll({e}, false); }
void SQLColExprCollector::AddAll(const std::vector<ExprPtr>& es) { VisitAll(es, false); }
void SQLColExprCollector::Remove(const ExprPtr& e) { VisitAll({e}, true); }
void SQLColExprCollector::RemoveAll(const std::vector<ExprPtr>& es) { VisitAll(es, true); }

void SQLColExprCollector::getJoinOnExpressions(const PlanStagePtr& plan) {
  class JoinOnExpression final : public NodeVisitor {
   public:
    explicit JoinOnExpression(SQLColExprCollector& c) : exprCollector(c) {}
    Result<NodePtr> Visit(const NodePtr& node) override {
      if (node->IsPlanStage()) {
        // A stage with a matcher ends the descent: its condition is collected and its children are
        // left alone, so a join nested below another is not reached. Stages without one are walked
        // through.
        if (ExprPtr matcher = static_cast<const PlanStage&>(*node).JoinMatcher()) {
          DRAVO_RETURN_IF_ERROR(exprCollector.Visit(matcher).status());
          return node;
        }
      }
      return Walk(*this, node);
    }
    SQLColExprCollector& exprCollector;
  };
  JoinOnExpression v(*this);
  Result<NodePtr> r = v.Visit(plan);
  if (!r.ok()) {
    throw InternalFault(
        fmt::format("joinOnExpression returned unexpected error: {}", r.status().ToString()));
  }
}

// A sum of a column of scope 1, a subquery over a column of scope 2 and another column of scope 1
// gives 1, 2, 1.
std::vector<int64_t> GatherSelectIDs(const NodePtr& node) {
  std::vector<int64_t> ids;
  PostOrder(
      node,
      [&](const Node& n) {
        if (const SQLColumnExpr* c = AsColumn(n)) ids.push_back(c->selectID);
        return false;
      },
      "selectIDGatherer");
  return ids;
}

// The order of columns matters when one has no database: an empty name followed by db1 gives db1,
// while db1 followed by an empty name counts as a difference and gives the empty text.
std::string GetDatabaseName(const NodePtr& node) {
  std::string databaseName;
  bool hasMultipleDatabases = false;
  PostOrder(
      node,
      [&](const Node& n) {
        const SQLColumnExpr* c = AsColumn(n);
        if (c == nullptr) return false;
        // An empty name so far is replaced by whatever the next column names.
        if (databaseName.empty()) {
          databaseName = c->databaseName;
        } else if (c->databaseName != databaseName) {
          databaseName.clear();
          hasMultipleDatabases = true;
        }
        return hasMultipleDatabases;
      },
      "databaseNameFinder");
  return databaseName;
}

}  // namespace dravo::evaluator
