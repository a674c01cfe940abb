#include "evaluator/algebrizer/plan_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravoast/parser/parser.h"
#include "evaluator/algebrizer/plan_stages.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/expr_walk.h"
#include "evaluator/function/decimal_shape.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/plan/join_keys.h"
#include "internal/bsonutil/bsonutil.h"
#include "internal/status/fault.h"

namespace dravo::evaluator {

namespace {

// The column references of a tree, subqueries included.
class ColumnGatherer final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (const SQLExpr* e = node->AsExpr(); e != nullptr && e->is<SQLColumnExpr>()) {
      columns.push_back(&e->as<SQLColumnExpr>());
      return node;
    }
    return Walk(*this, node);
  }
  std::vector<const SQLColumnExpr*> columns;
};

}  // namespace

namespace {

// True when every stage of the pipeline turns back into BSON and none changes the
// number of documents.
bool KeepsDocumentCount(const dravoast::ast::Pipeline& pipeline) {
  bsonutil::Pipeline stages;
  for (const dravoast::ast::StagePtr& stage : pipeline.Stages) {
    Result<dravoast::ast::RawValue> raw = dravoast::parser::DeparseStageErr(stage);
    if (!raw.ok()) return false;
    primitive::D keys;
    bsoncore::ElementCursor cur(bsoncore::Document(raw->Data));
    while (cur.Next()) keys.push_back(primitive::E(std::string(cur.Key()), primitive::Any()));
    if (!cur.status().ok()) return false;
    stages.push_back(std::move(keys));
  }
  return !bsonutil::ContainsCardinalityAlteringStages(stages);
}

}  // namespace

bool IsCountOptimizable(const parser::Select& s, const PlanStage& from) {
  const bool distinct = s.QueryGlobals != nullptr && s.QueryGlobals->Distinct;
  if (distinct || s.Where != nullptr || (s.GroupBy != nullptr && !s.GroupBy->empty()) ||
      s.Having != nullptr || s.Limit != nullptr) {
    return false;
  }
  if (s.From == nullptr || s.From->size() != 1) return false;
  auto item = (*s.From)[0].As<parser::AliasedTableExpr>();
  if (item == nullptr || !item->Expr.Is<parser::TableName>()) return false;
  if (s.SelectExprs == nullptr || s.SelectExprs->size() != 1) return false;
  auto ns = (*s.SelectExprs)[0].As<parser::NonStarExpr>();
  if (ns == nullptr) return false;
  auto call = ns->Expr.As<parser::FuncExpr>();
  if (call == nullptr || call->Name != "count" || call->Exprs == nullptr ||
      call->Exprs->size() != 1 || !(*call->Exprs)[0].Is<parser::StarExpr>()) {
    return false;
  }
  if (!from.is<DravoSourceStage>()) return false;
  const auto& source = from.as<DravoSourceStage>();
  if (source.collectionNames_.empty()) return false;
  auto sharded = source.isShardedCollection_.find(source.collectionNames_[0]);
  if (sharded != source.isShardedCollection_.end() && sharded->second) return false;
  return source.Pipeline() == nullptr || KeepsDocumentCount(*source.Pipeline());
}

QueryPlanBuilder::QueryPlanBuilder(AlgebrizerPtr a, std::vector<int64_t> select_ids)
    : algebrizer_(std::move(a)),
      select_ids_(std::move(select_ids)),
      // A CTE's source carries the select ID it was translated under, lower than this
      // SELECT's: its columns are this scope's own, not correlated ones.
      exprCollector_(NewSQLColExprCollector(select_ids_, algebrizer_->cfg().isCaseSensitive,
                                            algebrizer_->currentSelectIDs)),
      selectID_(algebrizer_->selectID) {}

void QueryPlanBuilder::IncludeJoins(const PlanStagePtr& plan) {
  // Below any other stage the first join met belongs to a derived table or CTE body,
  // whose references carry select IDs the collector does not count: walking there
  // would only cost a pass over every nested plan, for every SELECT of the statement.
  const JoinStage* j = AsJoinStage(*plan);
  if (j == nullptr) return;
  if (AsJoinStage(*j->left()) != nullptr) IncludeJoins(j->left());
  exprCollector_.getJoinOnExpressions(plan);
}

Status QueryPlanBuilder::IncludeFrom(PlanStagePtr from) {
  IncludeJoins(from);
  join_ = exprCollector_.referencedColumns().exprs();
  from_ = std::move(from);
  return Status::OK();
}

Status QueryPlanBuilder::IncludeWhere(const parser::Where* where) {
  if (where == nullptr || !where->Expr) return Status::OK();
  DRAVO_ASSIGN_OR_RETURN(ExprPtr e, algebrizer_->TranslateExpr(where->Expr));
  e = AsCondition(std::move(e));
  exprCollector_.Add(e);
  where_ = std::move(e);
  return Status::OK();
}

Status QueryPlanBuilder::IncludeSelect(const parser::SelectExprs& exprs) {
  DRAVO_ASSIGN_OR_RETURN(ProjectedColumns pcs, algebrizer_->TranslateSelectExprs(exprs));
  exprCollector_.AddAll(Exprs(pcs));
  project_ = std::move(pcs);
  return Status::OK();
}

Status QueryPlanBuilder::IncludeGroupBy(const parser::GroupBy* group_by) {
  if (group_by == nullptr) return Status::OK();
  DRAVO_ASSIGN_OR_RETURN(std::vector<ExprPtr> keys, algebrizer_->TranslateGroupBy(*group_by));
  exprCollector_.AddAll(keys);
  groupBy_ = std::move(keys);
  return Status::OK();
}

Status QueryPlanBuilder::IncludeHaving(const parser::Where* having) {
  if (having == nullptr || !having->Expr) return Status::OK();
  DRAVO_ASSIGN_OR_RETURN(ExprPtr e, algebrizer_->TranslateExpr(having->Expr));
  e = AsCondition(std::move(e));
  exprCollector_.Add(e);
  having_ = std::move(e);
  return Status::OK();
}

Status QueryPlanBuilder::IncludeOrderBy(const parser::OrderBy* order_by) {
  if (order_by == nullptr) return Status::OK();
  DRAVO_ASSIGN_OR_RETURN(auto terms, algebrizer_->TranslateOrderBy(*order_by));
  for (const auto& t : terms) exprCollector_.Add(t->expr);
  orderBy_ = std::move(terms);
  return Status::OK();
}

Status QueryPlanBuilder::IncludeLimit(const parser::Limit* limit) {
  if (limit == nullptr) return Status::OK();
  DRAVO_ASSIGN_OR_RETURN(auto lim, algebrizer_->TranslateLimit(*limit));
  hasLimit_ = true;
  offset_ = lim.first;
  rowcount_ = lim.second;
  return Status::OK();
}

void QueryPlanBuilder::IncludeAggregates(
    std::vector<std::shared_ptr<SQLAggFunctionExpr>> aggregates) {
  for (const auto& agg : aggregates) exprCollector_.Add(agg);
  aggregates_ = std::move(aggregates);
}

PlanStagePtr QueryPlanBuilder::Build() {
  if (hasLimit_ && rowcount_ == 0 && !algebrizer_->cfg().shouldPushDownEmptyResultSet) {
    Columns cols;
    for (const ProjectedColumn& pc : project_) cols.push_back(pc.Column);
    return NewEmptyStage(std::move(cols), nullptr);
  }
  PlanStagePtr plan = BuildFrom(from_);
  plan = BuildWhere(std::move(plan));
  plan = BuildGroupBy(std::move(plan));
  plan = BuildHaving(std::move(plan));
  plan = BuildDistinct(std::move(plan));
  plan = BuildOrderBy(std::move(plan));
  if (hasLimit_) plan = NewLimitStage(std::move(plan), offset_, rowcount_);
  return BuildProject(std::move(plan));
}

void QueryPlanBuilder::UncountJoinReferences(const ExprPtr& matcher) {
  ColumnGatherer g;
  if (!g.Visit(matcher).ok()) {
    throw InternalFault("the walk over a join condition failed");
  }
  const Algebrizer& a = *algebrizer_;
  for (const std::shared_ptr<SQLColumnExpr>& j : join_) {
    for (const SQLColumnExpr* c : g.columns) {
      if (a.NamesEqual(j->databaseName, c->databaseName) &&
          a.NamesEqual(j->tableName, c->tableName) && a.NamesEqual(j->columnName, c->columnName)) {
        exprCollector_.Remove(j);
        break;
      }
    }
  }
}

PlanStagePtr QueryPlanBuilder::BuildFrom(const PlanStagePtr& plan) {
  const JoinStage* j = AsJoinStage(*plan);
  if (j == nullptr) {
    for (const auto& ref : join_) exprCollector_.Remove(ref);
    return plan;
  }
  PlanStagePtr left = j->left();
  if (AsJoinStage(*left) != nullptr) left = BuildFrom(left);
  UncountJoinReferences(j->matcher());
  return NewJoinStage(j->joinKind(), std::move(left), j->right(), j->matcher());
}

PlanStagePtr QueryPlanBuilder::BuildWhere(PlanStagePtr source) {
  if (where_ == nullptr) return source;
  exprCollector_.Remove(where_);
  return NewFilterStage(std::move(source), where_);
}

PlanStagePtr QueryPlanBuilder::BuildGroupBy(PlanStagePtr source) {
  if (groupBy_.empty() && aggregates_.empty()) return source;
  exprCollector_.RemoveAll(groupBy_);
  for (const auto& agg : aggregates_) exprCollector_.Remove(agg);
  ProjectedColumns pcs;
  for (const auto& ref : exprCollector_.referencedColumns().exprs()) {
    if (!ref->tableName.empty()) pcs.push_back(ProjectedColumnFromExpr(ref));
  }
  for (const auto& agg : aggregates_) pcs.push_back(ProjectedColumnFromExpr(agg));
  // MySQL groups by the key's value in a column of its type, where a decimal quotient has
  // the places it shows: rows that show one key are one group.
  std::vector<ExprPtr> keys;
  for (const ExprPtr& k : groupBy_) keys.push_back(AtShownPlaces(k, algebrizer_->cfg().sqlValueKind));
  return NewGroupByStage(std::move(source), std::move(keys), Unique(pcs));
}

PlanStagePtr QueryPlanBuilder::BuildHaving(PlanStagePtr source) {
  if (having_ == nullptr) return source;
  exprCollector_.Remove(having_);
  return NewFilterStage(std::move(source), having_);
}

bool IsStatementConstant(const SQLExpr& e) {
  std::vector<const SQLColumnExpr*> own, correlated;
  return OperandColumns(e, &own, &correlated) && own.empty() && correlated.empty();
}

PlanStagePtr QueryPlanBuilder::BuildDistinct(PlanStagePtr source) {
  if (!distinct) return source;
  ProjectedColumns key_columns;
  std::vector<ExprPtr> keys;
  // Keys that print alike but are of other types (TRUE and 1, '1' and 1) are two columns,
  // not one that both read. A table's column keeps its name, which its table qualifies
  // (t2._id and t3._id are two), and the projection reads it by that name.
  std::map<std::tuple<std::string, std::string, std::string>, types::EvalType> named;
  // MySQL drops a DISTINCT that merges no rows: over aggregates without GROUP BY (or
  // grouped by constants alone), one row, and over a grouping whose every key is
  // selected, rows of distinct groups. What is made of an aggregate then keeps every
  // digit of a decimal quotient, as without DISTINCT (SUM(1) / 60 beside a union's
  // wider scale is 0.01667, not 0.01670).
  const auto selected = [this](const ExprPtr& k) {
    return IsStatementConstant(*k) ||
           std::any_of(project_.begin(), project_.end(), [&k](const ProjectedColumn& pc) {
             return pc.Expr->String() == k->String();
           });
  };
  const bool merges_none = (!aggregates_.empty() || !groupBy_.empty()) &&
                           std::all_of(groupBy_.begin(), groupBy_.end(), selected);
  const auto reads_aggregate = [](const SQLExpr& e) {
    return !EveryExprNode(e, [](const SQLExpr& x) {
      return !x.is<SQLColumnExpr>() || !x.as<SQLColumnExpr>().isAggregateReplacementColumn();
    });
  };
  for (const ProjectedColumn& pc : project_) {
    ExprPtr key = merges_none && reads_aggregate(*pc.Expr)
                      ? pc.Expr
                      : AtShownPlaces(pc.Expr, algebrizer_->cfg().sqlValueKind);
    ProjectedColumn kc = ProjectedColumnFromExpr(key);
    auto [at, fresh] = named.emplace(
        std::tuple(kc.Column->Database, kc.Column->Table, kc.Column->Name), key->EvalType());
    if (!fresh && at->second != key->EvalType() && !key->is<SQLColumnExpr>()) {
      kc.Column->Name += fmt::format(" #{}", key_columns.size());
    }
    key_columns.push_back(std::move(kc));
    keys.push_back(std::move(key));
    exprCollector_.Remove(pc.Expr);
  }
  const size_t nkeys = key_columns.size();
  for (const auto& ref : exprCollector_.referencedColumns().exprs()) {
    key_columns.push_back(ProjectedColumnFromExpr(ref));
  }
  ProjectedColumns grouped = Unique(key_columns);
  PlanStagePtr plan = NewGroupByStage(std::move(source), keys, grouped);
  for (size_t i = 0; i < project_.size() && i < nkeys; ++i) {
    ProjectedColumn& pc = project_[i];
    const Column& key = *key_columns[i].Column;
    auto col = std::make_shared<Column>(pc.Column->Clone());
    col->PrimaryKey = key.PrimaryKey;
    pc.Column = std::move(col);
    // A constant stays as written: MySQL stores none in the DISTINCT's table, so a
    // union's text column writes its value as it is (DISTINCT 2.25 / 1.25 beside 'a'
    // is 1.800000000).
    if (pc.Expr->is<SQLColumnExpr>() || IsStatementConstant(*pc.Expr)) continue;
    // The key's whole type: a TIME stays one above the grouping (beside a date in a
    // union it is the time on the current date).
    ColumnType type;
    type.EvalType = pc.Expr->EvalType();
    if (key.ColumnType != nullptr) type = *key.ColumnType;
    pc.Expr = std::make_shared<SQLColumnExpr>(selectID_, key.Database, key.Table, key.Name,
                                              std::move(type), false, false);
    exprCollector_.Add(pc.Expr);
  }
  return plan;
}

PlanStagePtr QueryPlanBuilder::BuildOrderBy(PlanStagePtr source) {
  if (orderBy_.empty()) return source;
  for (const auto& t : orderBy_) exprCollector_.Remove(t->expr);
  // MySQL sorts a decimal key by its value at the places its type shows, as it groups:
  // a decimal quotient's further digits break no tie of the rows that show one key (a
  // double it sorts by every digit).
  std::vector<std::shared_ptr<OrderByTerm>> terms;
  for (const auto& t : orderBy_) {
    ExprPtr key = t->expr->EvalType() == types::EvalDecimal128
                      ? AtShownPlaces(t->expr, algebrizer_->cfg().sqlValueKind)
                      : t->expr;
    terms.push_back(key == t->expr ? t : NewOrderByTerm(std::move(key), t->ascending));
  }
  return NewOrderByStage(std::move(source), std::move(terms));
}

PlanStagePtr QueryPlanBuilder::BuildProject(PlanStagePtr source) {
  if (project_.empty()) return source;
  exprCollector_.RemoveAll(Exprs(project_));
  return NewProjectStage(std::move(source), project_);
}

namespace {

std::shared_ptr<Column> NewComputedColumn(int64_t select_id, std::string database,
                                          std::string table, std::string name,
                                          types::EvalType eval_type, std::string dravo_type) {
  auto c = std::make_shared<Column>();
  c->ColumnType = std::make_shared<ColumnType>();
  c->ColumnType->EvalType = eval_type;
  c->ColumnType->UUIDSubType = UUIDSubTypeOf(dravo_type);
  c->ColumnType->DravoType = std::move(dravo_type);
  c->SelectID = select_id;
  c->Database = std::move(database);
  c->Table = std::move(table);
  c->Name = std::move(name);
  c->Nullable = true;
  return c;
}

}  // namespace

ProjectedColumn QueryPlanBuilder::ProjectedColumnFromExpr(const ExprPtr& expr) const {
  if (expr->is<SQLColumnExpr>()) {
    const auto& ref = expr->as<SQLColumnExpr>();
    if (std::shared_ptr<Column> c = algebrizer_->FindSQLColumn(ref)) {
      return NewProjectedColumnFromColumnWithExpr(*c, expr);
    }
    // The column keeps what its type says of its values (a TIME's, a decimal's shape),
    // as a column the algebrizer finds does.
    std::shared_ptr<Column> c =
        NewComputedColumn(ref.selectID, ref.databaseName, ref.tableName, ref.columnName,
                          ref.columnType.EvalType, ref.columnType.DravoType);
    const types::EvalType uuid = c->ColumnType->UUIDSubType;
    *c->ColumnType = ref.columnType;
    c->ColumnType->UUIDSubType = uuid;
    return {std::move(c), expr};
  }
  std::shared_ptr<Column> c =
      NewComputedColumn(selectID_, GetDatabaseName(expr), "", expr->String(), expr->EvalType(), "");
  c->ColumnType = std::make_shared<ColumnType>(ComputedColumnType(*expr));
  return {std::move(c), expr};
}

}  // namespace dravo::evaluator
