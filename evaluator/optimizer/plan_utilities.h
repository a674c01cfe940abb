// Functions and read-only visitors over plans and expressions that the optimizer
// passes and pushdown share: splitting a predicate into conjuncts and combining them
// again, the tables and columns an expression refers to (subquery plans included),
// per-select reference counts of columns, the source stage of a plan, and small
// tests on plan stages. None of them changes the tree it reads.
// Thread-safety: plain functions over one statement's trees; a columnTracker belongs
// to one pushdown run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/expr/leaves.h"
#include "evaluator/expr/plan.h"
#include "evaluator/expr/visitors.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/plan/source_stage.h"

namespace dravo::log {
class Logger;
}  // namespace dravo::log

namespace dravo::evaluator {

class ProjectStage;
class SubquerySourceStage;

// The text that identifies one table instance of a query: "db.table", or the table
// alone when the database name is empty. Compared byte for byte.
std::string QualifiedTableName(std::string_view db, std::string_view table);

// One conjunct of a predicate with the qualified names of the tables of its plan it
// reads (planTablesRead: each once, sorted).
struct expressionPart {
  ExprPtr expr;
  std::vector<std::string> qualifiedTableNames;
};
using expressionParts = std::vector<expressionPart>;

// The conjuncts of e: the operands of the AND nodes on the path from the root, left
// to right; any other node is one conjunct.
std::vector<ExprPtr> splitExpression(const ExprPtr& e);
// One flat AND of the expressions in order; the one expression itself for a list of
// one; nullptr for none.
ExprPtr combineExpressions(const std::vector<ExprPtr>& exprs);
// combineExpressions of the parts' expressions.
ExprPtr combine(const expressionParts& parts);
Result<expressionParts> getConjunctiveTerms(const ExprPtr& e);

// The qualified names of the tables whose rows e reads: those of its columns, and
// inside its subquery plans those of the correlated columns and of columns of scopes
// the plans do not define; sorted, so that callers iterate them in a fixed order.
Result<std::vector<std::string>> referencedTables(const ExprPtr& e);
// The same less the tables of enclosing queries: a table read only through columns of
// e that are correlated (outside its subquery plans) is one row for the whole plan, so
// a conjunct over it is placed as though it read nothing of it.
Result<std::vector<std::string>> planTablesRead(const ExprPtr& e);
// Every column of e (post-order, duplicates kept) whose table is one of the source's
// aliases.
Result<std::vector<std::shared_ptr<SQLColumnExpr>>> getTableColumnsInExpr(
    const DravoSourceStage& source, const ExprPtr& e);
// The columns e refers to as result columns, those of other select IDs dropped when
// mustBeInScope; duplicates removed.
Result<Columns> referencedColumns(const std::vector<int64_t>& selectIDsInScope, const ExprPtr& e,
                                  bool mustBeInScope);

// Per-select reference counts of the columns of the expressions added and removed.
class columnTracker final : public NodeVisitor {
 public:
  explicit columnTracker(bool isCaseSensitive) : isCaseSensitive_(isCaseSensitive) {}
  Result<NodePtr> Visit(const NodePtr& node) override;

  void add(const ExprPtr& e);
  void remove(const ExprPtr& e);
  // The counted columns of the select IDs (in that order, each in first-seen order)
  // whose database is `databaseName` or empty and whose table is one of `tableNames`
  // or empty.
  std::vector<std::shared_ptr<SQLColumnExpr>> scopedColumnExprsForTables(
      const std::vector<int64_t>& selectIDs, const std::string& databaseName,
      const std::vector<std::string>& tableNames) const;
  const std::map<int64_t, SQLColExprCounter>& selectIDs() const { return selectIDs_; }

 private:
  void Run(const ExprPtr& e);

  std::map<int64_t, SQLColExprCounter> selectIDs_;
  bool removeMode_ = false;
  bool isCaseSensitive_;
};
inline columnTracker newColumnTracker(bool isCaseSensitive) {
  return columnTracker(isCaseSensitive);
}

// Finds the last source stage completed in a post-order walk of a plan.
class sourceFinder final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override;
  std::shared_ptr<DravoSourceStage> source;
};


// Whether two source stages read the same root collection of one database.
bool sharesRootTable(const log::Logger& lg, const DravoSourceStage& local,
                     const DravoSourceStage& foreign);
// True for the stages a join region may hold as children: unions, derived tables,
// sources and joins.
bool canOptimizeJoinSubtree(const NodePtr& n);
bool canOptimizeJoinSubtreeKind(StageKind kind);
// The projection p renames, column for column, when p only renames its source's
// columns (a CTE's column list over its body); nullptr otherwise.
const ProjectStage* RenamedProjection(const ProjectStage& p);
// The projection that computes a derived table's (or CTE reference's) columns, beneath
// the renames of a CTE's column list, its expressions in the order of the table's
// columns; nullptr when the table's source is no projection.
const ProjectStage* DerivedTableProjection(const SubquerySourceStage& derived);
// The database names of the columns (the empty name included when a column has it).
std::set<std::string> generateDbSetFromColumns(const Columns& columns);

}  // namespace dravo::evaluator
