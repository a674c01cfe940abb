// The plan of one SELECT: the clauses are handed in as they are translated, then the
// stages are stacked from the source up (WHERE filter, grouping, HAVING filter,
// DISTINCT grouping, ordering, limit, projection). A reference count of the column
// references the clauses above each stage still need decides which columns the
// grouping stages carry upward.
// Thread-safety: a builder serves one SELECT on the statement's task.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "evaluator/algebrizer/algebrizer.h"
#include "evaluator/expr/visitors.h"

namespace dravo::evaluator {

// The COUNT(*) shortcut: true for a SELECT of exactly COUNT(*) (an alias allowed)
// from one table, without DISTINCT, WHERE, GROUP BY, HAVING or LIMIT (ORDER BY is
// allowed), whose FROM plan is a source stage over an unsharded collection whose
// pipeline keeps the number of documents.
bool IsCountOptimizable(const parser::Select& s, const PlanStage& from);

// Whether e gives one value for the whole statement, which MySQL computes where it is
// read and never stores in a temporary table: it reads no column and holds no
// subquery, aggregate, assignment or call that acts on each evaluation.
bool IsStatementConstant(const SQLExpr& e);

class QueryPlanBuilder {
 public:
  // A builder for the SELECT of scope `a`, counting the references of the scopes in
  // `select_ids` under the case rule.
  QueryPlanBuilder(AlgebrizerPtr a, std::vector<int64_t> select_ids);

  Status IncludeFrom(PlanStagePtr from);
  Status IncludeWhere(const parser::Where* where);
  Status IncludeSelect(const parser::SelectExprs& exprs);
  Status IncludeGroupBy(const parser::GroupBy* group_by);
  Status IncludeHaving(const parser::Where* having);
  Status IncludeOrderBy(const parser::OrderBy* order_by);
  Status IncludeLimit(const parser::Limit* limit);
  void IncludeAggregates(std::vector<std::shared_ptr<SQLAggFunctionExpr>> aggregates);
  // The SELECT's plan; runs once, after every include step.
  PlanStagePtr Build();

  // The grouping column that computes expr (a copy of its registered column for a
  // plain reference, else a new column named by expr's text).
  ProjectedColumn ProjectedColumnFromExpr(const ExprPtr& expr) const;

  const ProjectedColumns& project() const { return project_; }
  bool distinct = false;

 private:
  void IncludeJoins(const PlanStagePtr& plan);
  PlanStagePtr BuildFrom(const PlanStagePtr& plan);
  PlanStagePtr BuildWhere(PlanStagePtr source);
  PlanStagePtr BuildGroupBy(PlanStagePtr source);
  PlanStagePtr BuildHaving(PlanStagePtr source);
  PlanStagePtr BuildDistinct(PlanStagePtr source);
  PlanStagePtr BuildOrderBy(PlanStagePtr source);
  PlanStagePtr BuildProject(PlanStagePtr source);
  // Uncounts, once each, the join references that a column reference of the matcher
  // names by database, table and column.
  void UncountJoinReferences(const ExprPtr& matcher);

  AlgebrizerPtr algebrizer_;
  std::vector<int64_t> select_ids_;
  SQLColExprCollector exprCollector_;
  int64_t selectID_;
  std::vector<std::shared_ptr<SQLAggFunctionExpr>> aggregates_;
  PlanStagePtr from_;
  std::vector<std::shared_ptr<SQLColumnExpr>> join_;
  ExprPtr where_;
  std::vector<ExprPtr> groupBy_;
  ExprPtr having_;
  std::vector<std::shared_ptr<OrderByTerm>> orderBy_;
  ProjectedColumns project_;
  bool hasLimit_ = false;
  uint64_t offset_ = 0;
  uint64_t rowcount_ = 0;
};

}  // namespace dravo::evaluator
