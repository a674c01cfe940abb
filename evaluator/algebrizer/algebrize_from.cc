// The FROM clause: tables of the catalog, CTE references, derived tables, DUAL and
// joins, each item registering its table and columns in the scope as it is met.

#include <algorithm>
#include <set>
#include <utility>

#include "evaluator/algebrizer/algebrizer.h"
#include "evaluator/algebrizer/plan_stages.h"
#include "evaluator/catalog/catalog.h"
#include "evaluator/catalog/dravo_table.h"
#include "evaluator/expr/utilities.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/status/fault.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {

namespace me = mysqlerrors;
namespace p = parser;

namespace {

using ColumnList = std::vector<std::shared_ptr<Column>>;

bool IsSimpleDual(const p::SimpleTableExpr& e, bool is_case_sensitive) {
  auto t = e.As<p::TableName>();
  return t != nullptr && strutil::CompareStrings(t->Name, "DUAL", is_case_sensitive);
}

// The matcher of a join without a condition: NewJoinStage is given this literal instead of a null
// matcher.
ExprPtr True(values::SQLValueKind kind) { return Literal(values::NewSQLBool(kind, true)); }

bool IsNaturalKind(std::string_view kind) {
  return kind == "natural join" || kind == "natural left join" || kind == "natural right join";
}

// Reduces the written kind to the one the join stage gets. The straight_join test comes first,
// while "natural join" still has its own name; outer joins keep their kind under STRAIGHT_JOIN. A
// plain "natural join" whose sides share no column name has no criteria, so it ends as "cross
// join", while "cross join" with an ON becomes "join".
std::string NormaliseKind(std::string kind, bool straight_join, bool has_criteria) {
  if (straight_join && (kind == "join" || kind == "natural join" || kind == "cross join")) {
    return "straight_join";
  }
  if (kind == "natural join") kind = "join";
  if (kind == "natural left join") kind = "left join";
  if (kind == "natural right join") kind = "right join";
  if (kind == "cross join" && has_criteria) return "join";
  if ((kind == "join" || kind == "left join" || kind == "right join") && !has_criteria) {
    return "cross join";
  }
  return kind;
}

std::string TableKey(const Column& c) {
  return c.Database.empty() ? c.Table : c.Database + "." + c.Table;
}

// Orders a USING or NATURAL join's columns: the join columns first, taken from the
// left side (the right side for right joins), then the other columns of the left
// and of the right side (right first for right joins); then keeps one column per
// join column name.
ColumnList SortUsingColumns(const ColumnList& left, const ColumnList& right,
                            const std::vector<std::string>& using_cols, std::string_view kind) {
  // Example: t(a, id) JOIN u(id, b) USING (id) starts as t.a, t.id, u.id, u.b, sorts to t.id,
  // u.id, t.a, u.b and leaves t.id, t.a, u.b. As a right join it leaves u.id, u.b, t.a.
  ColumnList cols = left;
  cols.insert(cols.end(), right.begin(), right.end());
  std::set<std::string> right_tables;
  for (const auto& c : right) right_tables.insert(TableKey(*c));
  const bool right_first = kind == "right join" || kind == "natural right join";
  auto is_join = [&](const Column& c) {
    return std::find(using_cols.begin(), using_cols.end(), c.Name) != using_cols.end();
  };
  auto is_right = [&](const Column& c) { return right_tables.count(TableKey(c)) != 0; };
  // The sort must be stable: columns that tie on both tests keep the order their table gave them,
  // and that is the order the join's column list shows.
  std::stable_sort(cols.begin(), cols.end(), [&](const auto& a, const auto& b) {
    const bool ja = is_join(*a), jb = is_join(*b);
    if (ja != jb) return ja;
    const bool ra = is_right(*a), rb = is_right(*b);
    if (ra != rb) return right_first ? ra : rb;
    return false;
  });
  ColumnList out;
  std::set<std::string> kept;
  for (const auto& c : cols) {
    // Drops just the repeats of a join column. Other columns that happen to share a name on both
    // sides both stay, as two separate columns.
    if (is_join(*c) && !kept.insert(c->Name).second) continue;
    out.push_back(c);
  }
  return out;
}

// An empty name becomes an absent one, so a ColName built from it has no qualifier rather than an
// empty one.
option::String OptionalName(const std::string& s) {
  return s.empty() ? option::String() : option::String(s);
}

}  // namespace

// Folds the comma-separated items into a left-deep tree: a, b, c becomes ((a, b), c), each step a
// join that matches on TRUE. A single item is returned as it is, without a join around it.
Result<PlanStagePtr> Algebrizer::TranslateTableExprs(const p::TableExprs& exprs,
                                                     bool is_unqualified_star, bool straight_join) {
  PlanStagePtr plan;
  ColumnList all;
  for (const p::TableExpr& item : exprs.Items) {
    DRAVO_ASSIGN_OR_RETURN(PlanAndColumns pc, TranslateTableExpr(item, straight_join));
    all.insert(all.end(), pc.second.begin(), pc.second.end());
    if (plan == nullptr) {
      plan = std::move(pc.first);
    } else {
      plan = NewJoinStage(straight_join ? "straight_join" : "cross join", std::move(plan),
                          std::move(pc.first), True(cfg_->sqlValueKind));
    }
  }
  // Thrown rather than returned as a status: an empty list is a fault of the caller, not an error
  // in the user's query.
  if (plan == nullptr) throw InternalFault("a FROM clause without items reached the algebrizer");
  if (is_unqualified_star) {
    // SELECT * over DUAL alone fails as in MySQL, which has no table to expand. DUAL beside
    // another item passes this test.
    if (exprs.size() == 1 && DualTableName(exprs[0], cfg_->isCaseSensitive) != nullptr) {
      return me::Defaultf(me::ErNoTablesUsed);
    }
    // Translation registered the columns table by table. For an unqualified star they are replaced
    // by the lists the items returned, where a USING or NATURAL join has put its join columns
    // first and kept one of each pair.
    columns = std::move(all);
  }
  return plan;
}

Result<Algebrizer::PlanAndColumns> Algebrizer::TranslateTableExpr(const p::TableExpr& e,
                                                                  bool straight_join) {
  // Nested parentheses and both operands of a join come back through this method, so the check
  // here, made before going deeper, also bounds the recursion of TranslateJoin.
  const TreeLevel level;
  if (!level.ok()) return p::TreeTooDeepError();
  if (auto paren = e.As<p::ParenTableExpr>()) return TranslateTableExpr(paren->Expr, straight_join);
  if (auto aliased = e.As<p::AliasedTableExpr>()) {
    // An empty string means no alias was written. TranslateSimpleTableExpr then falls back to the
    // table's own name, or refuses a derived table.
    return TranslateSimpleTableExpr(aliased->Expr, aliased->As.Else(""));
  }
  if (auto join = e.As<p::JoinTableExpr>()) return TranslateJoin(*join, straight_join);
  return me::Defaultf(me::ErNotSupportedYet, p::String(*e));
}

Result<Algebrizer::PlanAndColumns> Algebrizer::TranslateJoin(const p::JoinTableExpr& j,
                                                             bool straight_join) {
  const bool natural = IsNaturalKind(j.Join);
  if (natural && (j.On || j.Using != nullptr)) {
    return me::Newf(me::ErParseError, "A %s cannot have join criteria", j.Join);
  }
  // Must be read before the operands are translated, since they append their columns to the scope.
  // From this index on, the scope holds just the columns of this join's two sides, and
  // TranslateOnCondition relies on that.
  const size_t first = columns.size();
  DRAVO_ASSIGN_OR_RETURN(PlanAndColumns left, TranslateTableExpr(j.LeftExpr, straight_join));
  DRAVO_ASSIGN_OR_RETURN(PlanAndColumns right, TranslateTableExpr(j.RightExpr, straight_join));
  ColumnList cols = left.second;
  cols.insert(cols.end(), right.second.begin(), right.second.end());
  ExprPtr matcher;
  bool has_criteria = false;
  if (j.On) {
    DRAVO_ASSIGN_OR_RETURN(matcher, TranslateOnCondition(j.On, first));
    matcher = AsCondition(std::move(matcher));
    has_criteria = true;
  } else if (j.Using != nullptr || natural) {
    std::vector<std::string> using_cols;
    if (j.Using != nullptr) {
      for (const auto& c : j.Using->Items) using_cols.push_back(c->Name);
    } else {
      // A NATURAL join compares the names found on both sides, in the left side's order and each
      // once: (id, name, x) with (name, id, y) gives id, name.
      for (const auto& l : left.second) {
        const bool shared = std::any_of(right.second.begin(), right.second.end(),
                                        [&](const auto& r) { return r->Name == l->Name; });
        if (shared &&
            std::find(using_cols.begin(), using_cols.end(), l->Name) == using_cols.end()) {
          using_cols.push_back(l->Name);
        }
      }
    }
    // The result is null when a NATURAL join found no shared name; the matcher then stays unset
    // and becomes TRUE below.
    DRAVO_ASSIGN_OR_RETURN(p::Expr cond, ConvertToAnd(using_cols, left.second, right.second, j));
    if (cond) {
      DRAVO_ASSIGN_OR_RETURN(matcher, TranslateExpr(cond));
    }
    if (!using_cols.empty()) {
      has_criteria = true;
      cols = SortUsingColumns(left.second, right.second, using_cols, j.Join);
      // The join column that the join keeps stands for its pair: an unqualified name
      // reads it alone, as MySQL reads the one coalesced column.
      for (const ColumnList* side : {&left.second, &right.second}) {
        for (const auto& c : *side) {
          // The search compares pointers, not names. It works because SortUsingColumns copies the
          // shared pointers and never the columns, so a column missing from its result is the one
          // that was dropped: u.id for t JOIN u USING (id), t.id for a right join.
          if (std::find(cols.begin(), cols.end(), c) == cols.end()) usingHidden.insert(c.get());
        }
      }
    }
  } else if (j.Join == "left join" || j.Join == "right join") {
    // An inner join may leave out its criteria and match on TRUE; an outer join may not. The
    // natural outer kinds were taken by the branch above and do not get here.
    return me::Newf(me::ErParseError, "A %s requires criteria", j.Join);
  }
  if (matcher == nullptr) matcher = True(cfg_->sqlValueKind);
  std::string kind = NormaliseKind(j.Join, straight_join, has_criteria);
  // Done after the matcher is translated, because inside the ON the inner side's literals still
  // have their plain values. Comparing the normalised kind covers the natural forms too.
  if (kind == "left join") NullExtendMergedLiterals(right.second);
  if (kind == "right join") NullExtendMergedLiterals(left.second);
  return PlanAndColumns{NewJoinStage(std::move(kind), std::move(left.first), std::move(right.first),
                                     std::move(matcher)),
                        std::move(cols)};
}

// Past its ON, the inner side of an outer join is NULL in a row that met no match, and so
// is a merged literal of it there, as MySQL's reference to it gives.
void Algebrizer::NullExtendMergedLiterals(const ColumnList& side) {
  for (const auto& c : side) {
    if (auto merged = mergedLiterals.find(c.get()); merged != mergedLiterals.end()) {
      merged->second.nullable = true;
    }
  }
}

Result<ExprPtr> Algebrizer::TranslateOnCondition(const p::Expr& on, size_t first) {
  // A comma binds looser than any JOIN, so the FROM items before this join's chain
  // are out of its ON's sight, as in MySQL: their columns step aside meanwhile.
  ColumnList before(columns.begin(), columns.begin() + static_cast<std::ptrdiff_t>(first));
  columns.erase(columns.begin(), columns.begin() + static_cast<std::ptrdiff_t>(first));
  std::string clause = std::exchange(currentClause, std::string(kOnClause));
  // The result is kept, not returned early on error, so that the columns and the clause are put
  // back on failure as well. For FROM a, b JOIN c ON ..., the condition is resolved against the
  // columns of b and c.
  Result<ExprPtr> out = TranslateExpr(on);
  // The columns go back to the front in their old order, so the index an enclosing join took
  // earlier still points at its own first column.
  columns.insert(columns.begin(), before.begin(), before.end());
  currentClause = std::move(clause);
  return out;
}

// Finds the name that qualifies one side of a USING comparison. An aliased item answers without
// looking at its columns; a join has to search them, as the column may come from any of its
// tables.
Result<std::string> Algebrizer::GetTableName(const p::TableExpr& e, const std::string& column,
                                             const ColumnList& cols) {
  if (auto aliased = e.As<p::AliasedTableExpr>()) {
    if (aliased->As.IsSome()) return aliased->As.Unwrap();
    if (auto t = aliased->Expr.As<p::TableName>()) return t->Name;
    return me::Newf(me::ErParseError, "A %s must have an alias", p::String(*e));
  }
  if (e.Is<p::JoinTableExpr>()) {
    const Column* found = nullptr;
    for (const auto& c : cols) {
      if (c->Name != column) continue;
      // After a JOIN b ON ..., both id columns are in the list, so a further USING (id) is
      // ambiguous. After a JOIN b USING (id) the list has one id, that of a, and the next join
      // compares with a.id.
      if (found != nullptr) return me::Defaultf(me::ErNonUniqError, column, currentClause);
      found = c.get();
    }
    if (found == nullptr) return me::Defaultf(me::ErBadFieldError, column, currentClause);
    return found->Table;
  }
  if (auto paren = e.As<p::ParenTableExpr>()) return GetTableName(paren->Expr, column, cols);
  return me::Defaultf(me::ErNotSupportedYet, p::String(*e));
}

Result<p::Expr> Algebrizer::ConvertToAnd(const std::vector<std::string>& using_cols,
                                         const ColumnList& left, const ColumnList& right,
                                         const p::JoinTableExpr& join) {
  const std::string left_db = left.empty() ? "" : left[0]->Database;
  const std::string right_db = right.empty() ? "" : right[0]->Database;
  p::Expr out;
  std::set<std::string> seen;
  for (const std::string& name : using_cols) {
    // USING (id, id) gives one comparison, not two.
    if (!seen.insert(name).second) continue;
    DRAVO_ASSIGN_OR_RETURN(std::string lt, GetTableName(join.LeftExpr, name, left));
    DRAVO_ASSIGN_OR_RETURN(std::string rt, GetTableName(join.RightExpr, name, right));
    auto l = std::make_shared<p::ColName>(OptionalName(left_db), OptionalName(lt), name);
    auto r = std::make_shared<p::ColName>(OptionalName(right_db), OptionalName(rt), name);
    p::Expr cmp = std::make_shared<p::ComparisonExpr>("=", l, r, "");
    // Comparisons chain to the left: for id and k the result is (l.id = r.id) AND (l.k = r.k).
    // With no names it stays null, which the caller tests for.
    out = out ? p::Expr(std::make_shared<p::AndExpr>(out, cmp)) : cmp;
  }
  return out;
}

Result<Algebrizer::PlanAndColumns> Algebrizer::TranslateSimpleTableExpr(
    const p::SimpleTableExpr& e, const std::string& alias_name) {
  // DUAL is recognised before any CTE or catalog lookup and returns without registering a table or
  // columns in the scope.
  if (IsSimpleDual(e, cfg_->isCaseSensitive)) {
    DRAVO_ASSIGN_OR_RETURN(PlanStagePtr dual, NewDravoSourceOrDualStage());
    ColumnList cols = dual->Columns();
    return PlanAndColumns{std::move(dual), std::move(cols)};
  }
  PlanStagePtr stage;
  std::string db;
  std::vector<ExprPtr> literals;
  if (auto sub = e.As<p::Subquery>()) {
    if (alias_name.empty() && sub->IsDerived) return me::Defaultf(me::ErDerivedMustHaveAlias);
    AlgebrizerPtr derived = NewDerivedTableAlgebrizer();
    // A parenthesised query, ((SELECT ...)), is read as SELECT * FROM it: the wrapper
    // adds no scope, so the query sees the names the wrapper sees, as MySQL reads it.
    if (!sub->IsDerived) derived->parent = parent;
    DRAVO_ASSIGN_OR_RETURN(PlanStagePtr plan, derived->TranslateSelectStatement(sub->Select));
    // A parenthesised query hands on its values as they are (a union's operand).
    if (sub->IsDerived) {
      plan = AtMaterializedValues(std::move(plan), sub->Select);
      literals = MergedLiterals(*plan, sub->Select);
    }
    // A derived table that reads an enclosing row makes the query around it correlated as well, so
    // the flag is passed upwards and never cleared here.
    correlated = correlated || derived->correlated;
    db = DatabaseFromColumns(plan->Columns());
    stage = NewSubquerySourceStage(std::move(plan), derived->selectID, db, alias_name, false);
  } else if (auto t = e.As<p::TableName>()) {
    const std::string alias = alias_name.empty() ? t->Name : alias_name;
    // Only an unqualified name can mean a CTE, and it then hides a catalog table of that name;
    // db.name goes straight to the catalog.
    auto cte = t->Qualifier.IsNone() ? ctes.find(LookupKey(t->Name)) : ctes.end();
    if (cte != ctes.end()) {
      // Each reference works on its own copy, which leaves the CTE's plan untouched for the next
      // one.
      PlanStagePtr copy = cte->second->planStage->clone();
      db = DatabaseFromColumns(copy->Columns());
      auto reference = NewSubquerySourceStage(std::move(copy), cte->second->algebrizer->selectID,
                                              db, alias, true);
      // A CTE's body reads no enclosing row, so its rows are the same for every reference.
      if (cte->second->rows == nullptr) cte->second->rows = std::make_shared<SharedCTERows>();
      ++cte->second->rows->references;
      reference->ShareRows(cte->second->rows);
      stage = std::move(reference);
      // This branch registers for itself instead of using the common end below: it needs the alias
      // that falls back to the CTE's name, and the literals stored with the CTE.
      DRAVO_RETURN_IF_ERROR(RegisterTable(db, alias));
      ColumnList cols = stage->Columns();
      DRAVO_RETURN_IF_ERROR(RegisterColumns(cols));
      RegisterMergedLiterals(cols, cte->second->literals);
      return PlanAndColumns{std::move(stage), std::move(cols)};
    }
    // An unqualified table is looked up in the current database.
    db = t->Qualifier.Else(cfg_->dbName);
    if (cfg_->catalog == nullptr)
      throw InternalFault("the algebrizer configuration has no catalog");
    DRAVO_ASSIGN_OR_RETURN(catalog::DatabasePtr database, cfg_->catalog->Database(ctx(), db));
    DRAVO_ASSIGN_OR_RETURN(catalog::TablePtr table, database->Table(ctx(), t->Name));
    if (table->is<catalog::DravoTable>()) {
      stage =
          NewDravoSourceStage(database->Name(), *table->as<catalog::DravoTable>(), selectID, alias);
    } else if (table->is<catalog::DynamicTable>()) {
      stage = NewDynamicSourceStage(
          *database, std::static_pointer_cast<catalog::DynamicTable>(table), selectID, alias);
    } else {
      return NewError("unknown table type: catalog.Table");
    }
    DRAVO_RETURN_IF_ERROR(RegisterTable(db, alias));
    ColumnList cols = stage->Columns();
    DRAVO_RETURN_IF_ERROR(RegisterColumns(cols));
    return PlanAndColumns{std::move(stage), std::move(cols)};
  } else {
    return me::Defaultf(me::ErNotSupportedYet, p::String(*e));
  }
  // Only subqueries get here. A derived table has a written alias by now, while a parenthesised
  // query may have an empty one, and its list of literals is empty.
  DRAVO_RETURN_IF_ERROR(RegisterTable(db, alias_name));
  ColumnList cols = stage->Columns();
  DRAVO_RETURN_IF_ERROR(RegisterColumns(cols));
  RegisterMergedLiterals(cols, literals);
  return PlanAndColumns{std::move(stage), std::move(cols)};
}

Result<PlanStagePtr> Algebrizer::NewDravoSourceOrDualStage() {
  if (cfg_->useInformationSchemaDual) {
    return PlanStagePtr(NewDravoSourceStage("INFORMATION_SCHEMA", catalog::InformationSchemaDual(),
                                            selectID, "DUAL"));
  }
  // Just a nested query can take this path; a top-level DUAL goes on to the plain stage at the
  // end.
  if (!isTopLevel && procutil::VersionAtLeast(cfg_->version, {3, 4, 0}) && !cfg_->isDravos &&
      cfg_->catalog != nullptr) {
    // The first collection-backed table of the catalog serves a one-document pipeline.
    for (const catalog::DatabasePtr& db : cfg_->catalog->Databases(ctx())) {
      for (const catalog::TablePtr& t : db->Tables(ctx())) {
        // Dynamic tables are passed over. If no database has a collection-backed table, the loops
        // run out and the plain DUAL stage is used.
        if (t->is<catalog::DravoTable>()) {
          return PlanStagePtr(
              NewDravoSourceDualStage(db->Name(), *t->as<catalog::DravoTable>(), selectID, ""));
        }
      }
    }
  }
  return PlanStagePtr(NewDualStage());
}

}  // namespace dravo::evaluator
