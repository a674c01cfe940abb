#include "evaluator/optimizer/plan_utilities.h"

#include <algorithm>

#include "evaluator/expr/logical.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/union_stage.h"
#include "internal/textfmt/value.h"
#include "log/log.h"

namespace dravo::evaluator {

std::string QualifiedTableName(std::string_view db, std::string_view table) {
  if (db.empty()) return std::string(table);
  std::string out(db);
  out += '.';
  out += table;
  return out;
}

std::vector<ExprPtr> splitExpression(const ExprPtr& e) {
  // An explicit stack: the AND spine of a predicate costs no native stack.
  std::vector<ExprPtr> out;
  std::vector<ExprPtr> pending{e};
  while (!pending.empty()) {
    ExprPtr x = std::move(pending.back());
    pending.pop_back();
    if (x->is<SQLAndExpr>()) {
      for (size_t i = x->ChildCount(); i-- > 0;) pending.push_back(x->ChildExpr(i));
    } else {
      out.push_back(std::move(x));
    }
  }
  return out;
}

ExprPtr combineExpressions(const std::vector<ExprPtr>& exprs) {
  if (exprs.empty()) return nullptr;
  if (exprs.size() == 1) return exprs[0];
  // One constructor call over all operands flattens exactly as folding pairs would.
  return NewSQLAndExpr(exprs);
}

ExprPtr combine(const expressionParts& parts) {
  std::vector<ExprPtr> exprs;
  exprs.reserve(parts.size());
  for (const expressionPart& p : parts) exprs.push_back(p.expr);
  return combineExpressions(exprs);
}

Result<expressionParts> getConjunctiveTerms(const ExprPtr& e) {
  expressionParts parts;
  for (ExprPtr& c : splitExpression(e)) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> names, planTablesRead(c));
    parts.push_back({std::move(c), std::move(names)});
  }
  return parts;
}

namespace {

// Calls f on every column of the tree under root; descends with Walk, so the depth
// limit holds. Columns have no children, so f sees each one in post-order.
template <typename F>
class ColumnVisitor final : public NodeVisitor {
 public:
  explicit ColumnVisitor(F f) : f_(std::move(f)) {}
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (const SQLExpr* e = node->AsExpr(); e != nullptr && e->is<SQLColumnExpr>()) {
      f_(std::static_pointer_cast<SQLColumnExpr>(node));
      return node;
    }
    return Walk(*this, node);
  }

 private:
  F f_;
};

template <typename F>
Status ForEachColumn(const NodePtr& root, F f) {
  ColumnVisitor<F> v(std::move(f));
  return v.Visit(root).status();
}

}  // namespace

namespace {

// The select IDs of the sources anywhere under a node: the scopes a subquery plan
// defines, those of the subqueries nested in it included.
class definedScopes final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->IsPlanStage()) {
      const auto& s = static_cast<const PlanStage&>(*node);
      switch (s.kind()) {
        case StageKind::kDravoSource: {
          const auto& ids = s.as<DravoSourceStage>().selectIDs_;
          selectIDs.insert(ids.begin(), ids.end());
          break;
        }
        case StageKind::kSubquerySource:
          selectIDs.insert(s.as<SubquerySourceStage>().selectID());
          break;
        case StageKind::kBSONSource:
          selectIDs.insert(s.as<BSONSourceStage>().selectID());
          break;
        case StageKind::kDynamicSource:
          selectIDs.insert(s.as<DynamicSourceStage>().selectID());
          break;
        default:
          break;
      }
    }
    return Walk(*this, node);
  }
  std::set<int64_t> selectIDs;
};

// The tables whose rows an expression reads. Inside a subquery plan a column reads
// the expression's row only when it is correlated or its scope is not one the plan
// defines; the subquery's own tables are no tables of the expression, so a conjunct
// such as `0 < (SELECT COUNT(*) FROM o, c2 ...)` can be placed like a constant. A
// correlated column outside the subquery plans reads a row of an enclosing query,
// the same for every row of this plan: its table goes to `outer` only (unless a
// column of this plan names it too).
class readTables final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    const SQLExpr* e = node->AsExpr();
    if (e != nullptr && e->is<SQLColumnExpr>()) {
      const auto& c = e->as<SQLColumnExpr>();
      if (inner_ == nullptr && c.correlated) {
        outer.insert(QualifiedTableName(c.databaseName, c.tableName));
      } else if (inner_ == nullptr || c.correlated || inner_->count(c.selectID) == 0) {
        names.insert(QualifiedTableName(c.databaseName, c.tableName));
      }
      return node;
    }
    if (inner_ != nullptr || e == nullptr || e->ChildCount() == 0 || !HasAllPlanStageChildren(*e)) {
      return Walk(*this, node);
    }
    definedScopes scopes;
    DRAVO_RETURN_IF_ERROR(Walk(scopes, node).status());
    inner_ = &scopes.selectIDs;
    Result<NodePtr> r = Walk(*this, node);
    inner_ = nullptr;
    return r;
  }
  std::set<std::string> names;
  std::set<std::string> outer;

 private:
  const std::set<int64_t>* inner_ = nullptr;
};

}  // namespace

Result<std::vector<std::string>> referencedTables(const ExprPtr& e) {
  readTables v;
  DRAVO_RETURN_IF_ERROR(v.Visit(e).status());
  v.names.insert(v.outer.begin(), v.outer.end());
  return std::vector<std::string>(v.names.begin(), v.names.end());
}

Result<std::vector<std::string>> planTablesRead(const ExprPtr& e) {
  readTables v;
  DRAVO_RETURN_IF_ERROR(v.Visit(e).status());
  return std::vector<std::string>(v.names.begin(), v.names.end());
}

Result<std::vector<std::shared_ptr<SQLColumnExpr>>> getTableColumnsInExpr(
    const DravoSourceStage& source, const ExprPtr& e) {
  std::vector<std::shared_ptr<SQLColumnExpr>> out;
  DRAVO_RETURN_IF_ERROR(ForEachColumn(e, [&](const std::shared_ptr<SQLColumnExpr>& c) {
    const auto& aliases = source.aliasNames_;
    if (std::find(aliases.begin(), aliases.end(), c->tableName) != aliases.end()) {
      out.push_back(std::make_shared<SQLColumnExpr>(c->selectID, c->databaseName, c->tableName,
                                                    c->columnName, c->columnType, c->correlated,
                                                    c->nullable));
    }
  }));
  return out;
}

Result<Columns> referencedColumns(const std::vector<int64_t>& selectIDsInScope, const ExprPtr& e,
                                  bool mustBeInScope) {
  Columns cols;
  DRAVO_RETURN_IF_ERROR(ForEachColumn(e, [&](const std::shared_ptr<SQLColumnExpr>& c) {
    if (mustBeInScope && std::find(selectIDsInScope.begin(), selectIDsInScope.end(), c->selectID) ==
                             selectIDsInScope.end()) {
      return;
    }
    cols.push_back(NewColumn(c->selectID, c->tableName, "", c->databaseName, c->columnName, "", "",
                             c->columnType.EvalType, c->columnType.DravoType, false, c->nullable));
    cols.back()->ColumnType->WholeSeconds = c->columnType.WholeSeconds;
    // The database holds a TIME as a plain text: the column read back must say it is
    // one, or what stayed in memory above it reads the text (d.t + 0 is 0).
    cols.back()->ColumnType->Time = c->columnType.Time;
    cols.back()->ColumnType->TimeDigits = c->columnType.TimeDigits;
  }));
  return Unique(cols);
}

Result<NodePtr> columnTracker::Visit(const NodePtr& node) {
  const SQLExpr* e = node->AsExpr();
  if (e == nullptr || !e->is<SQLColumnExpr>()) return Walk(*this, node);
  const auto& c = e->as<SQLColumnExpr>();
  auto it = selectIDs_.find(c.selectID);
  if (removeMode_) {
    if (it == selectIDs_.end()) return node;
    it->second.remove(c);
    if (it->second.exprs().empty()) selectIDs_.erase(it);
    return node;
  }
  if (it == selectIDs_.end()) {
    it = selectIDs_.try_emplace(c.selectID, c.selectID, isCaseSensitive_).first;
  }
  it->second.add(c);
  return node;
}

void columnTracker::Run(const ExprPtr& e) {
  Result<NodePtr> r = Visit(e);
  // The tracker itself never fails; only a tree past the depth limit could, and the
  // algebrizer refuses those before any plan is built.
  if (!r.ok()) throw InternalFault("columnTracker: " + r.status().ToString());
}

void columnTracker::add(const ExprPtr& e) {
  removeMode_ = false;
  Run(e);
}

void columnTracker::remove(const ExprPtr& e) {
  removeMode_ = true;
  Run(e);
}

std::vector<std::shared_ptr<SQLColumnExpr>> columnTracker::scopedColumnExprsForTables(
    const std::vector<int64_t>& selectIDs, const std::string& databaseName,
    const std::vector<std::string>& tableNames) const {
  std::vector<std::shared_ptr<SQLColumnExpr>> out;
  for (int64_t id : selectIDs) {
    auto it = selectIDs_.find(id);
    if (it == selectIDs_.end()) continue;
    for (const auto& c : it->second.exprs()) {
      const bool db_ok = c->databaseName.empty() || c->databaseName == databaseName;
      const bool table_ok = c->tableName.empty() || std::find(tableNames.begin(), tableNames.end(),
                                                              c->tableName) != tableNames.end();
      if (db_ok && table_ok) out.push_back(c);
    }
  }
  return out;
}

Result<NodePtr> sourceFinder::Visit(const NodePtr& node) {
  DRAVO_RETURN_IF_ERROR(Walk(*this, node).status());
  if (node->IsPlanStage()) {
    auto stage = std::static_pointer_cast<PlanStage>(node);
    if (stage->is<DravoSourceStage>()) source = std::static_pointer_cast<DravoSourceStage>(stage);
  }
  return node;
}

bool sharesRootTable(const log::Logger& lg, const DravoSourceStage& local,
                     const DravoSourceStage& foreign) {
  const std::string& base = local.collectionNames_.at(0);
  if (local.dbName_ != foreign.dbName_) return false;
  lg.Debugf(log::kDev, "attempting to use self-join optimization for tables {} and {}",
            textfmt::FormatList(local.aliasNames_), textfmt::FormatList(foreign.aliasNames_));
  auto differs = [&](const std::string& name) {
    if (name == base) return false;
    lg.Debugf(log::kDev,
              "cannot use self-join optimization, pipeline has different root tables: {} and {}",
              base, name);
    return true;
  };
  for (size_t i = 1; i < local.collectionNames_.size(); ++i) {
    if (differs(local.collectionNames_[i])) return false;
  }
  for (const std::string& name : foreign.collectionNames_) {
    if (differs(name)) return false;
  }
  return true;
}

bool canOptimizeJoinSubtree(const NodePtr& n) {
  return n != nullptr && n->IsPlanStage() &&
         canOptimizeJoinSubtreeKind(static_cast<const PlanStage&>(*n).kind());
}

bool canOptimizeJoinSubtreeKind(StageKind kind) {
  switch (kind) {
    case StageKind::kUnion:
    case StageKind::kSubquerySource:
    case StageKind::kDravoSource:
    case StageKind::kDynamicSource:
    case StageKind::kJoin:
      return true;
    default:
      return false;
  }
}

const ProjectStage* RenamedProjection(const ProjectStage& p) {
  if (!p.source()->is<ProjectStage>()) return nullptr;
  const auto& inner = p.source()->as<ProjectStage>();
  const Columns columns = inner.Columns();
  const ProjectedColumns& pcs = p.projectedColumns();
  if (pcs.size() != columns.size()) return nullptr;
  for (size_t i = 0; i < pcs.size(); ++i) {
    if (!pcs[i].Expr->is<SQLColumnExpr>()) return nullptr;
    const auto& r = pcs[i].Expr->as<SQLColumnExpr>();
    if (!NamesColumn(NameOf(*columns[i]), r.selectID, r.databaseName, r.tableName,
                     r.columnName)) {
      return nullptr;
    }
  }
  return &inner;
}

const ProjectStage* DerivedTableProjection(const SubquerySourceStage& derived) {
  const PlanStagePtr source = derived.source();
  if (!source->is<ProjectStage>()) return nullptr;
  const ProjectStage* project = &source->as<ProjectStage>();
  while (const ProjectStage* inner = RenamedProjection(*project)) project = inner;
  return project;
}

std::set<std::string> generateDbSetFromColumns(const Columns& columns) {
  std::set<std::string> out;
  for (const ColumnPtr& c : columns) out.insert(c->Database);
  return out;
}

}  // namespace dravo::evaluator
