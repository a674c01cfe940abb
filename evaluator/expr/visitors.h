// Visitors that gather facts about expression and plan trees for the planner, the
// optimizer and pushdown: which columns of which SELECT scopes a tree refers to (with
// reference counts), which select IDs it mentions, and the one database its columns
// belong to. They put every visited child back as it was.
// Thread-safety: a collector and its counter belong to one query plan builder; the
// one-call visitors are made and dropped within a call.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "evaluator/expr/leaves.h"
#include "evaluator/expr/plan.h"

namespace dravo::evaluator {

// The key a column is counted under: its printed form ("db.table.column", without the
// empty parts).
std::string ColumnKey(const SQLColumnExpr& c);

// A reference-counted set of column expressions of one SELECT scope.
class SQLColExprCounter {
 public:
  // The scope's own select IDs are `select_id` and `own_sources` (those of the sources
  // its FROM clause reads, such as a CTE translated before it).
  SQLColExprCounter(int64_t select_id, bool is_case_sensitive,
                    std::vector<int64_t> own_sources = {})
      : selectID(select_id),
        isCaseSensitive(is_case_sensitive),
        ownSources_(std::move(own_sources)) {}

  // Counts the column once more; the first reference is stored (a reference of one of
  // the counter's own select IDs never as correlated).
  void add(const SQLColumnExpr& c);
  // Counts one reference less of the stored column whose key matches (exactly, or
  // under case folding when not case-sensitive); the last one drops it. A column
  // never added changes nothing.
  void remove(const SQLColumnExpr& c);

  const std::map<std::string, int64_t>& counts() const { return counts_; }
  // The distinct columns counted, in first-added order.
  const std::vector<std::shared_ptr<SQLColumnExpr>>& exprs() const { return exprs_; }

  const int64_t selectID;
  const bool isCaseSensitive;

 private:
  bool ownScope(int64_t select_id) const;

  std::vector<int64_t> ownSources_;
  std::map<std::string, int64_t> counts_;
  std::vector<std::shared_ptr<SQLColumnExpr>> exprs_;
};

// Counts the columns of a set of SELECT scopes met in the expressions it visits.
class SQLColExprCollector final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override;

  void Add(const ExprPtr& e);
  void AddAll(const std::vector<ExprPtr>& es);
  void Remove(const ExprPtr& e);
  void RemoveAll(const std::vector<ExprPtr>& es);
  // Adds the columns of the join conditions met in the plan, without entering the
  // inputs of a join.
  void getJoinOnExpressions(const PlanStagePtr& plan);

  const std::vector<int64_t>& selectIDs() const { return selectIDs_; }
  SQLColExprCounter& referencedColumns() { return counter_; }
  const SQLColExprCounter& referencedColumns() const { return counter_; }

 private:
  friend SQLColExprCollector NewSQLColExprCollector(std::vector<int64_t>& select_ids,
                                                    bool is_case_sensitive,
                                                    std::vector<int64_t> own_sources);
  SQLColExprCollector(std::vector<int64_t> select_ids, bool is_case_sensitive,
                      std::vector<int64_t> own_sources);
  void VisitAll(const std::vector<ExprPtr>& es, bool remove);

  std::vector<int64_t> selectIDs_;
  SQLColExprCounter counter_;
  bool removeMode_ = false;
};

// A collector of the scopes select_ids (sorted in place, so the caller's list is
// reordered too); its counter belongs to the largest select ID, or -1 for none, and to
// `own_sources`, the select IDs of the sources that SELECT reads.
SQLColExprCollector NewSQLColExprCollector(std::vector<int64_t>& select_ids, bool is_case_sensitive,
                                           std::vector<int64_t> own_sources = {});

// The select IDs of the tree's columns, children first, duplicates kept.
std::vector<int64_t> GatherSelectIDs(const NodePtr& node);
// The one database the tree's columns name; empty when they name several (the empty
// name counts as one) or none.
std::string GetDatabaseName(const NodePtr& node);

}  // namespace dravo::evaluator
