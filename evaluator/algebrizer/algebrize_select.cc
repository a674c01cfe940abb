// SELECT, UNION and WITH: the clauses of each SELECT in their fixed order, the select
// list, GROUP BY, ORDER BY and LIMIT, the session's row limit, and the count shortcut.

#include <algorithm>
#include <set>
#include <tuple>

#include "evaluator/algebrizer/algebrize.h"
#include "evaluator/algebrizer/plan_builder.h"
#include "evaluator/algebrizer/plan_stages.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/expr_walk.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/expr/visitors.h"
#include "evaluator/function/decimal_shape.h"
#include "evaluator/function/scalar_function.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {

namespace me = mysqlerrors;
namespace p = parser;

namespace {

std::string StatementTypeName(const p::Node& n) {
  return "parser." + std::string(p::NodeKindName(n.kind()));
}

}  // namespace

Result<PlanStagePtr> AlgebrizeQuery(const Context& ctx, const AlgebrizerConfig& cfg,
                                    const p::Statement& stmt) {
  AlgebrizerPtr a = Algebrizer::NewRoot(&ctx, cfg);
  if (stmt && stmt->InFamily(p::Family::kSelectStatement)) {
    return a->TranslateRootSelectStatement(p::SelectStatement::Checked(stmt.node()));
  }
  if (auto show = stmt.As<p::Show>()) return a->TranslateShow(*show);
  return me::Defaultf(me::ErNotSupportedYet, "statement " + StatementTypeName(*stmt));
}

Result<PlanStagePtr> Algebrizer::TranslateRootSelectStatement(const p::SelectStatement& s) {
  DRAVO_ASSIGN_OR_RETURN(PlanStagePtr plan, TranslateSelectStatement(s));
  const uint64_t limit = cfg_->sqlSelectLimit;
  if (limit == kNoSelectLimit) return plan;
  auto sel = s.As<p::Select>();
  if (sel != nullptr && sel->Limit != nullptr) return plan;
  auto un = s.As<p::Union>();
  if (un != nullptr && un->Limit != nullptr) return plan;
  const ProjectStageBase* project = plan->AsProjectStage();
  if (project == nullptr) return plan;
  return NewProjectStage(NewLimitStage(project->source(), 0, limit), project->projectedColumns());
}

Result<PlanStagePtr> Algebrizer::TranslateSelectStatement(const p::SelectStatement& s) {
  const TreeLevel level;
  if (!level.ok()) return p::TreeTooDeepError();
  if (nestingLevel > kMaxSelectNesting) return me::Defaultf(me::ErTooHighLevelOfNestingForSelect);
  std::shared_ptr<p::With> with;
  if (auto sel = s.As<p::Select>()) with = sel->With;
  if (auto u = s.As<p::Union>()) with = u->With;
  if (cteReach == nullptr) cteReach = s.get();
  if (with != nullptr) {
    if (with->Recursive) return me::Defaultf(me::ErRecursiveCTEsNotSupported);
    if (with->CTEs != nullptr) DRAVO_RETURN_IF_ERROR(TranslateCTEs(*with, *cteReach));
  }
  if (auto u = s.As<p::Union>()) return TranslateUnion(*u);
  if (auto sel = s.As<p::Select>()) return TranslateSelect(*sel);
  return me::Defaultf(me::ErNotSupportedYet, p::String(*s));
}

namespace {

// The body of a CTE that names its columns, WITH c(x, y) AS (...), projected under those
// names: every reference reads them, qualified or not, and SELECT * lists them.
Result<PlanStagePtr> NameCTEColumns(const PlanStagePtr& plan, const p::CTE& cte) {
  const Columns cols = plan->Columns();
  if (cte.ColumnExprs->size() != cols.size()) return me::Defaultf(me::ErViewWrongList);
  ProjectedColumns named;
  named.reserve(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    named.push_back(NewProjectedColumnFromColumnWithName(*cols[i], (*cte.ColumnExprs)[i]->Name));
  }
  return PlanStagePtr(NewProjectStage(plan, std::move(named)));
}

}  // namespace

namespace {

// The GroupByStages (an aggregate, GROUP BY or DISTINCT) on the plan's own level, from
// the top: the stages down from it while each has one input, short of another derived
// table.
std::vector<const GroupByStage*> GroupingsOnItsLevel(const PlanStage& plan) {
  std::vector<const GroupByStage*> out;
  const PlanStage* at = &plan;
  while (at != nullptr && !at->is<SubquerySourceStage>()) {
    if (at->is<GroupByStage>()) out.push_back(&at->as<GroupByStage>());
    const PlanStage* next = nullptr;
    for (size_t i = 0; i < at->ChildCount(); ++i) {
      const NodePtr& c = at->ChildAt(i);
      if (c == nullptr || !c->IsPlanStage()) continue;
      if (next != nullptr) return out;
      next = static_cast<const PlanStage*>(c.get());
    }
    at = next;
  }
  return out;
}

bool GroupsOnItsLevel(const PlanStage& plan) { return !GroupingsOnItsLevel(plan).empty(); }

// The query a parenthesised union operand holds, which the operand projects whole.
const p::Subquery* ParenthesisedQuery(const p::Select& s) {
  if (s.From == nullptr || s.From->size() != 1) return nullptr;
  const auto t = (*s.From)[0].As<p::AliasedTableExpr>();
  if (t == nullptr) return nullptr;
  const auto sub = t->Expr.As<p::Subquery>();
  return sub != nullptr && !sub->IsDerived ? sub.get() : nullptr;
}

// Whether the query's FROM is DUAL alone (as a query without FROM reads).
bool ReadsDual(const p::Select& s) {
  if (s.From == nullptr || s.From->size() != 1) return false;
  const p::TableName* t = DualTableName((*s.From)[0], false);
  return t != nullptr && t->Qualifier.IsNone();
}

}  // namespace

// MySQL merges a derived table (or CTE) into the query that reads it, which then computes
// its expressions with every digit, unless the table is a union, groups, aggregates, is
// DISTINCT, limits its rows or reads no table: such a table is materialized, and the
// reading query sees values of its columns' types, a decimal quotient at the places it
// shows (25 * d.c over SELECT 1.5 / COUNT(*) AS c reads c at five places), any decimal
// of a known shape at its places.
PlanStagePtr Algebrizer::AtMaterializedValues(PlanStagePtr plan, const p::SelectStatement& s) const {
  const ProjectStageBase* project = plan->AsProjectStage();
  if (project == nullptr) return plan;
  const auto un = s.As<p::Union>();
  const auto sel = s.As<p::Select>();
  // A union's DISTINCT steps already hold values of the columns' types.
  const bool union_all = un != nullptr && un->Type == "union all";
  const bool no_table = sel != nullptr && (sel->From == nullptr || sel->From->empty() || ReadsDual(*sel));
  const bool materialized =
      union_all || no_table ||
      (sel != nullptr && (sel->GroupBy != nullptr || sel->Having != nullptr ||
                          sel->Limit != nullptr || GroupsOnItsLevel(*plan)));
  if (!materialized) return plan;
  ProjectedColumns pcs = project->projectedColumns();
  bool changed = false;
  for (ProjectedColumn& pc : pcs) {
    // A column of NULL as written is stored as a binary string of no bytes (BINARY(0)),
    // which then types what reads it (COALESCE(d.c, -7e-1) is the text '-0.7') and makes
    // the texts beside it compare as bytes (COALESCE(d.c, 'a') = 'A' does not hold).
    if (IsUntypedNull(*pc.Expr)) {
      pc.Expr = std::make_shared<SQLValueExpr>(*LiteralValue(*pc.Expr), -1, types::EvalString,
                                               DecimalShape{});
      if (pc.Column != nullptr) {
        ColumnPtr typed = pc.Column->ClonePtr();
        typed->ColumnType = std::make_shared<ColumnType>(ComputedColumnType(*pc.Expr));
        typed->ColumnType->Binary = true;
        typed->ColumnType->StoredNull = true;
        pc.Column = std::move(typed);
      }
      changed = true;
      continue;
    }
    // A decimal of a known shape is stored at it (DISTINCT IF(c, 1.5, 0) reads 0.0, which
    // a union's text column then writes so); else, but for a UNION ALL, whose steps keep
    // every digit, a quotient or a double whose type fixes its decimals at the places it
    // shows.
    // A grouping's aggregate or DISTINCT key is left as it is (but past a UNION ALL)
    // where its values cannot hold fewer places than its type (none, SUM of integers):
    // converting it would cost the keyed lookups of the table's readers their shared rows.
    // One whose type has places is padded (SUM(IF(c, 1.5, 0)) of no row with c is 0.0).
    const bool aggregate = pc.Expr->is<SQLColumnExpr>() &&
                           pc.Expr->as<SQLColumnExpr>().isAggregateReplacementColumn();
    const bool whole = pc.Expr->EvalType() != types::EvalDecimal128 ||
                       DecimalShapeOf(*pc.Expr).Scale <= 0;
    ExprPtr e = aggregate && !union_all && whole ? pc.Expr
                                                 : AtColumnShape(pc.Expr, cfg_->sqlValueKind);
    if (e == pc.Expr && !union_all) e = AtShownPlaces(pc.Expr, cfg_->sqlValueKind);
    changed = changed || e != pc.Expr;
    pc.Expr = std::move(e);
  }
  return changed ? project->WithProjectedColumns(project->source(), std::move(pcs)) : plan;
}

// MySQL merges a derived table (or each reference of a CTE) into the query that reads it
// by putting its select expressions in the places that read its columns, so a column of
// a hexadecimal or bit literal is that literal there: read as a number it is the
// integer its bytes spell (d.n + 0 is 65 over SELECT 0x41 AS n FROM t). A table it
// materializes instead stores a binary string, which reads as a number by its text (0):
// a union, a grouping, an aggregate, DISTINCT, HAVING, LIMIT, a subquery or an
// assignment in its select list, or no table read.
std::vector<ExprPtr> Algebrizer::MergedLiterals(const PlanStage& plan, const p::SelectStatement& s) {
  const auto sel = s.As<p::Select>();
  if (sel == nullptr || sel->From == nullptr || sel->From->empty() || ReadsDual(*sel)) return {};
  const bool distinct = sel->QueryGlobals != nullptr && sel->QueryGlobals->Distinct;
  if ((sel->GroupBy != nullptr && !sel->GroupBy->empty()) || sel->Having != nullptr ||
      sel->Limit != nullptr || distinct || GroupsOnItsLevel(plan)) {
    return {};
  }
  const ProjectStageBase* project = plan.AsProjectStage();
  if (project == nullptr) return {};
  const ProjectedColumns& pcs = project->projectedColumns();
  const bool merges = std::all_of(pcs.begin(), pcs.end(), [](const ProjectedColumn& pc) {
    return EveryExprNode(*pc.Expr, [](const SQLExpr& x) {
      return !IsSubqueryKind(x.kind()) && x.kind() != ExprKind::kAssignment;
    });
  });
  if (!merges) return {};
  std::vector<ExprPtr> out(pcs.size());
  for (size_t i = 0; i < pcs.size(); ++i) {
    const values::SQLValue* v = LiteralValue(*pcs[i].Expr);
    if (v != nullptr && v->IsBinaryText()) out[i] = pcs[i].Expr;
  }
  return out;
}

// MySQL stores the rows of a union operand that is DISTINCT or grouped in a table of its
// own first, at its columns' types, and converts them to the union's columns from there;
// it stores no constant there, and drops DISTINCT over a grouping without GROUP BY (one
// row). Where the union's column is a text, such an operand's decimal is so written at
// its type's places: 'a' UNION ALL SELECT DISTINCT IF(c, 1.25, 0) gives 0.00, where
// without DISTINCT the value is written as its branch gives it, 0.
PlanStagePtr Algebrizer::AtOperandValues(PlanStagePtr plan, const p::SelectStatement& s,
                                         const Columns& chain) const {
  const ProjectStageBase* project = plan->AsProjectStage();
  if (project == nullptr) return plan;
  // The query whose projection makes the values: a parenthesised operand's own.
  std::shared_ptr<p::Select> sel = s.As<p::Select>();
  const ProjectStageBase* values = project;
  for (const p::Subquery* sub = sel ? ParenthesisedQuery(*sel) : nullptr; sub != nullptr;
       sub = sel ? ParenthesisedQuery(*sel) : nullptr) {
    const PlanStagePtr source = values->source();
    if (!source->is<SubquerySourceStage>()) return plan;
    values = source->as<SubquerySourceStage>().source()->AsProjectStage();
    sel = sub->Select.As<p::Select>();
    if (values == nullptr) return plan;
  }
  if (sel == nullptr || sel->From == nullptr || sel->From->empty() || ReadsDual(*sel)) return plan;
  const bool grouped = sel->GroupBy != nullptr && !sel->GroupBy->empty();
  const bool distinct = sel->QueryGlobals != nullptr && sel->QueryGlobals->Distinct;
  // A DISTINCT without GROUP BY is the top grouping; one below it groups implicitly.
  const size_t groupings = GroupingsOnItsLevel(*values->source()).size();
  if (!grouped && groupings == 0) return plan;
  // A grouped operand's row holds its items at their types' places, a constant too
  // (1.5 / 99.99 at five, which a column of six then writes 0.015000), but for those
  // computed from its aggregates once the groups are made (MIN(x) / 99.99).
  const bool stored = grouped || groupings > (distinct ? 1 : 0);
  const auto reads_aggregate = [](const SQLExpr& e) {
    return !EveryExprNode(e, [](const SQLExpr& x) {
      return !x.is<SQLColumnExpr>() || !x.as<SQLColumnExpr>().isAggregateReplacementColumn();
    });
  };
  ProjectedColumns pcs = project->projectedColumns();
  const ProjectedColumns& made = values->projectedColumns();
  bool changed = false;
  for (size_t i = 0; i < pcs.size() && i < chain.size() && i < made.size(); ++i) {
    ExprPtr& e = pcs[i].Expr;
    if (e->EvalType() != types::EvalDecimal128) continue;
    if (stored && !reads_aggregate(*made[i].Expr)) {
      ExprPtr rounded = AtShownPlaces(e, cfg_->sqlValueKind);
      changed = changed || rounded != e;
      e = std::move(rounded);
    }
    if (!grouped && !(distinct && groupings == 1)) continue;
    const ColumnType* as = chain[i]->ColumnType.get();
    if (as == nullptr || as->EvalType != types::EvalString) continue;
    if (IsStatementConstant(*made[i].Expr)) continue;
    ExprPtr shaped = AtColumnShape(e, cfg_->sqlValueKind);
    changed = changed || shaped != e;
    e = std::move(shaped);
  }
  return changed ? project->WithProjectedColumns(project->source(), std::move(pcs)) : plan;
}

namespace {

// Adds the key of every unqualified table name under `e` (outside `skip`) to `keys`: the
// names a FROM clause may read as a CTE. A name an inner WITH defines (`shadowed` holds
// those in sight) is that WITH's own where its CTEs are seen, the statement around it
// and its later CTEs' bodies, so it reads no outer CTE there.
Status AddTableKeys(const p::Entry& e, const p::Node* skip, bool case_sensitive,
                    const std::set<std::string>& shadowed, std::set<std::string>& keys) {
  const TreeLevel level;
  if (!level.ok()) return p::TreeTooDeepError();
  if (e.empty() || e.get() == skip) return Status::OK();
  if (auto t = e.As<p::TableName>()) {
    std::string key = strutil::MaybeToLower(t->Name, case_sensitive);
    if (t->Qualifier.IsNone() && shadowed.count(key) == 0) keys.insert(std::move(key));
    return Status::OK();
  }
  std::shared_ptr<p::With> with;
  if (auto sel = e.As<p::Select>()) with = sel->With;
  if (auto u = e.As<p::Union>()) with = u->With;
  if (with == nullptr || with.get() == skip || with->CTEs == nullptr) {
    for (const p::Entry& child : e->Children()) {
      DRAVO_RETURN_IF_ERROR(AddTableKeys(child, skip, case_sensitive, shadowed, keys));
    }
    return Status::OK();
  }
  std::set<std::string> inner = shadowed;
  for (const std::shared_ptr<p::CTE>& cte : with->CTEs->Items) {
    if (cte == nullptr) continue;
    DRAVO_RETURN_IF_ERROR(AddTableKeys(cte->Query, skip, case_sensitive, inner, keys));
    if (cte->TableName != nullptr) {
      inner.insert(strutil::MaybeToLower(cte->TableName->Name, case_sensitive));
    }
  }
  for (const p::Entry& child : e->Children()) {
    if (child.get() == with.get()) continue;
    DRAVO_RETURN_IF_ERROR(AddTableKeys(child, skip, case_sensitive, inner, keys));
  }
  return Status::OK();
}

}  // namespace

Status Algebrizer::TranslateCTEs(const p::With& with, const p::Node& reach) {
  const p::CTEs& list = *with.CTEs;
  // MySQL resolves a CTE only where it is read: one no one reads may name what does not
  // exist, and costs nothing. A CTE reads only those written before it.
  std::set<std::string> read;
  for (const p::Entry& part : reach.Children()) {
    DRAVO_RETURN_IF_ERROR(AddTableKeys(part, &with, cfg_->isCaseSensitive, {}, read));
  }
  for (auto it = list.Items.rbegin(); it != list.Items.rend(); ++it) {
    if (*it != nullptr && read.count(LookupKey((*it)->TableName->Name)) != 0) {
      DRAVO_RETURN_IF_ERROR(AddTableKeys((*it)->Query, nullptr, cfg_->isCaseSensitive, {}, read));
    }
  }
  std::set<std::string> seen;
  for (const std::shared_ptr<p::CTE>& cte : list.Items) {
    std::string key = LookupKey(cte->TableName->Name);
    if (!seen.insert(key).second) return me::Defaultf(me::ErNonuniqTable, key);
    if (read.count(key) == 0) continue;
    AlgebrizerPtr body = NewDerivedTableAlgebrizer();
    DRAVO_ASSIGN_OR_RETURN(PlanStagePtr plan, body->TranslateSelectStatement(cte->Query));
    plan = AtMaterializedValues(std::move(plan), cte->Query);
    std::vector<ExprPtr> literals = MergedLiterals(*plan, cte->Query);
    if (cte->ColumnExprs != nullptr) {
      DRAVO_ASSIGN_OR_RETURN(plan, NameCTEColumns(plan, *cte));
    }
    auto record = std::make_shared<CTEPlanStage>();
    record->cte = cte;
    record->algebrizer = std::move(body);
    record->planStage = std::move(plan);
    record->literals = std::move(literals);
    ctes[std::move(key)] = std::move(record);
  }
  return Status::OK();
}

namespace {

bool IsUnqualifiedStar(const p::Select& s) {
  if (s.SelectExprs == nullptr || s.SelectExprs->size() != 1) return false;
  auto star = (*s.SelectExprs)[0].As<p::StarExpr>();
  return star != nullptr && star->TableName.IsNone();
}

// The scope's own select ID and those of its registered columns, then those of each
// enclosing scope outwards. The collector's counter belongs to the largest, which must
// be the scope's own: a SELECT over DUAL registers no column, and without its own ID
// the counter would take an enclosing scope's columns for local ones, so a grouping
// there would look for an outer column in its own row.
std::vector<int64_t> CollectorSelectIDs(const Algebrizer& a) {
  std::vector<int64_t> ids = {a.selectID};
  for (const Algebrizer* s = &a; s != nullptr; s = s->parent.get()) {
    ids.insert(ids.end(), s->currentSelectIDs.begin(), s->currentSelectIDs.end());
  }
  return ids;
}

}  // namespace

Result<PlanStagePtr> Algebrizer::TranslateSelect(const p::Select& s) {
  const bool straight = s.QueryGlobals != nullptr && s.QueryGlobals->StraightJoin;
  currentClause = std::string(kFromClause);
  // The rewrite passes give every SELECT a FROM clause; one that arrives without is
  // read from DUAL all the same.
  PlanStagePtr from;
  if (s.From == nullptr || s.From->empty()) {
    if (IsUnqualifiedStar(s)) return me::Defaultf(me::ErNoTablesUsed);
    DRAVO_ASSIGN_OR_RETURN(from, NewDravoSourceOrDualStage());
  } else {
    DRAVO_ASSIGN_OR_RETURN(from, TranslateTableExprs(*s.From, IsUnqualifiedStar(s), straight));
  }
  if (cfg_->allowCountOptimization && IsCountOptimizable(s, *from)) {
    return TranslateCountShortcut(s, std::move(from));
  }
  QueryPlanBuilder b(shared_from_this(), CollectorSelectIDs(*this));
  DRAVO_RETURN_IF_ERROR(b.IncludeFrom(std::move(from)));
  currentClause = std::string(kWhereClause);
  DRAVO_RETURN_IF_ERROR(b.IncludeWhere(s.Where.get()));
  currentClause = std::string(kFieldList);
  if (s.SelectExprs != nullptr) DRAVO_RETURN_IF_ERROR(b.IncludeSelect(*s.SelectExprs));
  projectedColumns = b.project();
  currentClause = std::string(kGroupClause);
  DRAVO_RETURN_IF_ERROR(b.IncludeGroupBy(s.GroupBy.get()));
  currentClause = std::string(kHavingClause);
  DRAVO_RETURN_IF_ERROR(b.IncludeHaving(s.Having.get()));
  b.distinct = s.QueryGlobals != nullptr && s.QueryGlobals->Distinct;
  resolveProjectedColumnsFirst = true;
  currentClause = std::string(kOrderClause);
  DRAVO_RETURN_IF_ERROR(b.IncludeOrderBy(s.OrderBy.get()));
  currentClause = std::string(kLimitClause);
  DRAVO_RETURN_IF_ERROR(b.IncludeLimit(s.Limit.get()));
  b.IncludeAggregates(aggregates);
  return b.Build();
}

Result<PlanStagePtr> Algebrizer::TranslateCountShortcut(const p::Select& s, PlanStagePtr source) {
  currentClause = std::string(kFieldList);
  DRAVO_ASSIGN_OR_RETURN(projectedColumns, TranslateSelectExprs(*s.SelectExprs));
  if (s.OrderBy != nullptr) {
    resolveProjectedColumnsFirst = true;
    currentClause = std::string(kOrderClause);
    DRAVO_RETURN_IF_ERROR(TranslateOrderBy(*s.OrderBy).status());
  }
  ProjectedColumn pc = projectedColumns[0];
  const Column& c = *pc.Column;
  pc.Expr = NewSQLColumnExpr(c.SelectID, c.Database, c.Table, c.Name,
                             c.ColumnType != nullptr ? c.ColumnType->EvalType : pc.Expr->EvalType(),
                             "", false, false);
  return PlanStagePtr(
      NewProjectStage(NewCountStage(std::static_pointer_cast<DravoSourceStage>(source), pc), {pc}));
}

Result<ProjectedColumns> Algebrizer::TranslateSelectExprs(const p::SelectExprs& exprs) {
  ProjectedColumns out;
  aliasSources.clear();
  for (const p::SelectExpr& item : exprs.Items) {
    if (auto star = item.As<p::StarExpr>()) {
      for (const std::shared_ptr<Column>& c : columns) {
        if (c->ColumnType != nullptr && c->ColumnType->DravoType == kDravoFilterType) continue;
        if (star->TableName.IsSome() && !NamesEqual(c->Table, star->TableName.Unwrap())) continue;
        if (star->DatabaseName.IsSome() && !NamesEqual(c->Database, star->DatabaseName.Unwrap())) {
          continue;
        }
        auto copy = std::make_shared<Column>(c->Clone());
        copy->SelectID = selectID;
        out.push_back({std::move(copy), ColumnReadingExpr(*this, *c)});
      }
      continue;
    }
    auto ns = item.As<p::NonStarExpr>();
    if (ns == nullptr) return me::Defaultf(me::ErNotSupportedYet, p::String(*item));
    const size_t before = aggregates.size();
    DRAVO_ASSIGN_OR_RETURN(ExprPtr e, TranslateExpr(ns->Expr));
    const int64_t position = static_cast<int64_t>(out.size() + 1);
    if (aggregates.size() > before) projectedColumnAggregateMap[position] = aggregates[before];
    std::shared_ptr<Column> col;
    if (e->is<SQLColumnExpr>()) {
      if (std::shared_ptr<Column> reg = FindSQLColumn(e->as<SQLColumnExpr>())) {
        col = NewProjectedColumnFromColumnWithExpr(*reg, e).Column;
      }
    } else if (const Column* merged = MergedColumn(*e)) {
      // A column of a merged table keeps its table's name and type as it reads the literal.
      col = NewProjectedColumnFromColumnWithExpr(*merged, e).Column;
    }
    if (col == nullptr) {
      col = std::make_shared<Column>();
      col->ColumnType = std::make_shared<ColumnType>(ComputedColumnType(*e));
      if (OnlyNullResults(*e)) col->ColumnType->EvalType = types::EvalNull;
      col->SelectID = selectID;
      col->Database = GetDatabaseName(e);
      col->Nullable = true;
    }
    if (auto name = ns->Expr.As<p::ColName>(); name != nullptr && !e->is<SQLVariableExpr>()) {
      col->Name = name->Name;
    }
    if (ns->As.IsSome()) {
      col->Name = ns->As.Unwrap();
      aliasSources.push_back(ns);
    }
    if (col->Name.empty()) col->Name = p::String(*ns->Expr);
    out.push_back({std::move(col), std::move(e)});
  }
  // A list of stars that match nothing would leave the plan without a projection,
  // which would hand out every column of the FROM clause instead of none.
  if (out.empty() && !exprs.empty()) {
    auto star = exprs[0].As<p::StarExpr>();
    std::string name = star != nullptr ? star->TableName.Else("") : "";
    if (star != nullptr && star->DatabaseName.IsSome()) {
      name = star->DatabaseName.Unwrap() + "." + name;
    }
    return me::Defaultf(me::ErBadTableError, name);
  }
  return out;
}

Result<std::vector<ExprPtr>> Algebrizer::TranslateGroupBy(const p::GroupBy& g) {
  std::vector<ExprPtr> keys;
  std::set<std::string> texts;
  for (const p::Expr& item : g.Items) {
    if (auto c = item.As<p::ColName>()) groupByNames.push_back(c->Name);
    DRAVO_ASSIGN_OR_RETURN(ExprPtr e, TranslatePossibleColumnRefExpr(item));
    if (texts.insert(e->String()).second) keys.push_back(std::move(e));
  }
  return keys;
}

Result<std::vector<std::shared_ptr<OrderByTerm>>> Algebrizer::TranslateOrderBy(
    const p::OrderBy& o) {
  std::vector<std::shared_ptr<OrderByTerm>> terms;
  for (const std::shared_ptr<p::Order>& item : o.Items) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr e, TranslatePossibleColumnRefExpr(item->Expr));
    terms.push_back(
        NewOrderByTerm(std::move(e), !strutil::CaseInsensitiveEquals(item->Direction, "desc")));
  }
  return terms;
}

namespace {

Result<uint64_t> LimitValue(const ExprPtr& e, std::string_view negative_message) {
  const values::SQLValue* v = LiteralValue(*e);
  if (v == nullptr) return me::Defaultf(me::ErWrongSpvarTypeInLimit);
  switch (v->Type()) {
    case values::ValueType::kNull:
      return uint64_t{0};
    case values::ValueType::kUint64:
      return v->Uint64Val();
    case values::ValueType::kInt64:
      if (v->Int64Val() < 0) return me::Newf(me::ErSyntaxError, negative_message);
      return static_cast<uint64_t>(v->Int64Val());
    default:
      return me::Defaultf(me::ErWrongSpvarTypeInLimit);
  }
}

}  // namespace

Result<std::pair<uint64_t, uint64_t>> Algebrizer::TranslateLimit(const p::Limit& l) {
  std::pair<uint64_t, uint64_t> out{0, 0};
  if (l.Offset) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr e, TranslateExpr(l.Offset));
    DRAVO_ASSIGN_OR_RETURN(out.first, LimitValue(e, "Offset cannot be negative"));
  }
  if (l.Rowcount) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr e, TranslateExpr(l.Rowcount));
    DRAVO_ASSIGN_OR_RETURN(out.second, LimitValue(e, "Rowcount cannot be negative"));
  }
  return out;
}

namespace {

// The key rows find a value under: select ID, database, table and name, the texts
// compared without case.
std::tuple<int64_t, std::string, std::string, std::string> IdentityKey(const Column& c,
                                                                       const std::string& name) {
  return {c.SelectID, strutil::ToLower(c.Database), strutil::ToLower(c.Table),
          strutil::ToLower(name)};
}

// The rows of both sides of a union carry the left operand's column identities, so
// a left operand that shows one identity twice (SELECT a, a ...; SELECT a, b AS a
// ...) would make two union columns read one value. Such a left operand is
// re-projected with distinct names for the repeats; `shown` gets the names to show
// for the union's columns, in order.
PlanStagePtr WithDistinctColumnIdentities(PlanStagePtr plan, std::vector<std::string>& shown) {
  const Columns cols = plan->Columns();
  std::set<std::tuple<int64_t, std::string, std::string, std::string>> seen;
  std::vector<ColumnPtr> renamed(cols.size());
  bool any = false;
  for (size_t i = 0; i < cols.size(); ++i) {
    const Column& c = *cols[i];
    shown.push_back(c.Name);
    if (seen.insert(IdentityKey(c, c.Name)).second) continue;
    std::string name;
    for (int64_t n = 1;; ++n) {
      name = c.Name + "_" + std::to_string(n);
      if (seen.insert(IdentityKey(c, name)).second) break;
    }
    renamed[i] = c.ClonePtr();
    renamed[i]->Name = std::move(name);
    any = true;
  }
  if (!any) return plan;
  if (const ProjectStageBase* project = plan->AsProjectStage()) {
    ProjectedColumns pcs = project->projectedColumns();
    for (size_t i = 0; i < pcs.size() && i < renamed.size(); ++i) {
      if (renamed[i] != nullptr) pcs[i].Column = renamed[i];
    }
    return project->WithProjectedColumns(project->source(), std::move(pcs));
  }
  if (plan->is<EmptyStage>()) {
    Columns out = cols;
    for (size_t i = 0; i < out.size(); ++i) {
      if (renamed[i] != nullptr) out[i] = renamed[i];
    }
    return NewEmptyStage(std::move(out), &plan->Collation());
  }
  return plan;
}

}  // namespace

Result<PlanStagePtr> Algebrizer::TranslateUnion(const p::Union& u) {
  // A chain of set operations (A UNION B UNION C, left-deep) makes one column of one
  // type from all its operands, as MySQL types it: a DISTINCT step tells rows apart as
  // values of the whole chain's columns, not of the operands before it (a quotient
  // beside more places later keeps them).
  std::vector<const p::Union*> chain = {&u};
  while (true) {
    auto inner = chain.back()->Left.As<p::Union>();
    if (inner == nullptr) break;
    // Clauses for a whole set operation come after its last operand only; MySQL
    // refuses them in front of a further set operator.
    if (inner->OrderBy != nullptr) return me::Defaultf(me::ErWrongUsage, "UNION", "ORDER BY");
    if (inner->Limit != nullptr) return me::Defaultf(me::ErWrongUsage, "UNION", "LIMIT");
    chain.push_back(inner.get());
  }
  std::reverse(chain.begin(), chain.end());
  for (const p::Union* step : chain) {
    if (step->Type != "union" && step->Type != "union all") {
      return me::Newf(me::ErNotSupportedYet, "Cannot perform set operation '%s'", step->Type);
    }
  }
  // A WITH in front of the statement lands on the chain's first step (the grammar binds
  // it there), yet defines its CTEs for the whole chain, which stays one union column.
  for (const p::Union* step : chain) {
    if (step == &u || step->With == nullptr) continue;
    if (step->With->Recursive) return me::Defaultf(me::ErRecursiveCTEsNotSupported);
    if (step->With->CTEs != nullptr) DRAVO_RETURN_IF_ERROR(TranslateCTEs(*step->With, *cteReach));
  }
  DRAVO_ASSIGN_OR_RETURN(PlanStagePtr first, TranslateSelectStatement(chain.front()->Left));
  std::vector<PlanStagePtr> rights;
  for (const p::Union* step : chain) {
    AlgebrizerPtr right_scope = Clone();
    DRAVO_ASSIGN_OR_RETURN(PlanStagePtr right, right_scope->TranslateSelectStatement(step->Right));
    if (first->Columns().size() != right->Columns().size()) {
      return me::Defaultf(me::ErWrongNumberOfColumnsInSelect);
    }
    rights.push_back(std::move(right));
  }
  // The chain's columns: the operands' types merged in order.
  PlanStagePtr whole = first;
  for (const PlanStagePtr& right : rights) whole = NewUnionStage(UnionAll, whole, right);
  const Columns chain_columns = whole->Columns();
  first = AtOperandValues(std::move(first), chain.front()->Left, chain_columns);
  for (size_t at = 0; at < chain.size(); ++at) {
    rights[at] = AtOperandValues(std::move(rights[at]), chain[at]->Right, chain_columns);
  }
  PlanStagePtr plan = std::move(first);
  ProjectedColumns result;
  for (size_t at = 0; at < chain.size(); ++at) {
    const bool distinct = chain[at]->Type == "union";
    std::vector<std::string> shown;
    plan = WithDistinctColumnIdentities(std::move(plan), shown);
    PlanStagePtr un =
        NewUnionStage(distinct ? UnionDistinct : UnionAll, std::move(plan), rights[at], chain_columns);
    ProjectedColumns pcs = ColumnsToProjectedColumns(un->Columns());
    if (distinct) {
      // The rows are told apart, and given, as values of the columns' types: 1 and 1.0
      // of a DECIMAL(2,1) column are one row, 1.0.
      std::vector<ExprPtr> keys;
      for (size_t i = 0; i < pcs.size(); ++i) {
        ProjectedColumn& pc = pcs[i];
        const ColumnType* as = i < chain_columns.size() ? chain_columns[i]->ColumnType.get() : nullptr;
        pc.Expr = AtColumnShape(pc.Expr, cfg_->sqlValueKind, as);
        keys.push_back(pc.Expr);
      }
      un = NewGroupByStage(std::move(un), std::move(keys), pcs);
    } else if (at + 1 == chain.size() && u.OrderBy != nullptr && !u.OrderBy->empty()) {
      // MySQL orders the values its union wrote into a column of the column's type, so
      // two quotients shown alike tie (0.002272727 of 0.5 / 220 and of 0.5 / 55 / 4).
      bool shaped = false;
      for (size_t i = 0; i < pcs.size(); ++i) {
        const ColumnType* as = i < chain_columns.size() ? chain_columns[i]->ColumnType.get() : nullptr;
        ExprPtr e = AtColumnShape(pcs[i].Expr, cfg_->sqlValueKind, as);
        shaped = shaped || e != pcs[i].Expr;
        pcs[i].Expr = std::move(e);
      }
      if (shaped) un = NewProjectStage(std::move(un), pcs);
    }
    // The result reads the union's columns under their identities and shows them
    // under the left operand's names.
    result = ColumnsToProjectedColumns(un->Columns());
    for (size_t i = 0; i < result.size() && i < shown.size(); ++i) {
      result[i].Column->Name = shown[i];
    }
    if (at + 1 == chain.size()) {
      DRAVO_ASSIGN_OR_RETURN(un, TranslateUnionOrderAndLimit(u, std::move(un), result));
    }
    plan = NewProjectStage(std::move(un), result);
  }
  return plan;
}

Result<PlanStagePtr> Algebrizer::TranslateUnionOrderAndLimit(const p::Union& u, PlanStagePtr plan,
                                                             const ProjectedColumns& result) {
  if (u.OrderBy == nullptr && u.Limit == nullptr) return plan;
  // The clauses see the union's result only: its columns under the first SELECT's
  // names and aliases, and by position. A scope without tables of its own resolves
  // nothing else there (an enclosing query's columns stay reachable as they are
  // from any subquery).
  AlgebrizerPtr scope = Clone();
  scope->projectedColumns = result;
  scope->resolveProjectedColumnsFirst = true;
  if (u.OrderBy != nullptr && !u.OrderBy->empty()) {
    scope->currentClause = std::string(kOrderClause);
    DRAVO_ASSIGN_OR_RETURN(auto terms, scope->TranslateOrderBy(*u.OrderBy));
    // No grouping runs above the union, so an aggregate there has nothing to add up.
    if (!scope->aggregates.empty()) return me::Defaultf(me::ErInvalidGroupFuncUse);
    plan = NewOrderByStage(std::move(plan), std::move(terms));
  }
  if (u.Limit != nullptr) {
    scope->currentClause = std::string(kLimitClause);
    DRAVO_ASSIGN_OR_RETURN(auto lim, scope->TranslateLimit(*u.Limit));
    plan = NewLimitStage(std::move(plan), lim.first, lim.second);
  }
  return plan;
}

}  // namespace dravo::evaluator
