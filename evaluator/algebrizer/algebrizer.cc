/*
 * Creates the scopes of a statement and turns the names written in it into column references,
 * constants or errors. A scope is filled through the Register methods before names are looked up
 * in it, since resolution sees just what is registered at that moment. Resolution works from the
 * inside out: a scope that cannot answer asks its parent and rewrites the answer as a correlated
 * reference. Scopes of one statement share the select ID generator, while each holds its own map
 * of CTEs.
 */
#include "evaluator/algebrizer/algebrizer.h"

#include <algorithm>
#include <mutex>

#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {

namespace me = mysqlerrors;

uint64_t NextUniqueID() {
  // One counter for every connection of the process; the statement that draws an id
  // is the only one to see it.
  static std::mutex mu;
  static uint64_t next = 0;
  std::lock_guard<std::mutex> lock(mu);
  return next++;
}

// cfg and ctx are kept as plain pointers, so both must outlive every scope derived from this one.
// With select_id 1 the root is 1 and the first nested scope gets 2.
AlgebrizerPtr Algebrizer::NewRoot(const Context* ctx, const AlgebrizerConfig& cfg,
                                  int64_t select_id) {
  auto a = std::make_shared<Algebrizer>(&cfg);
  a->ctx_ = ctx;
  a->selectIDGenerator = std::make_shared<SelectIDGenerator>();
  a->selectIDGenerator->current = select_id;
  a->selectID = select_id;
  a->isTopLevel = true;
  return a;
}

const Context& Algebrizer::ctx() const { return ctx_ != nullptr ? *ctx_ : *Context::Background(); }

namespace {

// Each entry gets a stage object of its own, so a scope that adds or replaces a CTE does not
// change the scope it was copied from; what the stage holds by shared pointer stays common to
// both.
CTEPlanStages CopyCTEs(const CTEPlanStages& ctes) {
  CTEPlanStages out;
  for (const auto& [name, c] : ctes) out.emplace(name, std::make_shared<CTEPlanStage>(*c));
  return out;
}

}  // namespace

AlgebrizerPtr Algebrizer::Clone() const {
  auto a = std::make_shared<Algebrizer>(cfg_);
  a->ctx_ = ctx_;
  a->parent = parent;
  a->nestingLevel = nestingLevel;
  a->selectID = selectID;
  a->selectIDGenerator = selectIDGenerator;
  a->isTopLevel = isTopLevel;
  a->ctes = CopyCTEs(ctes);
  return a;
}

// Differs from a derived table's scope only in the parent link, which is what lets
// ResolveColumnExpr and FindSQLColumn look outward.
AlgebrizerPtr Algebrizer::NewSubqueryExprAlgebrizer() {
  AlgebrizerPtr a = NewDerivedTableAlgebrizer();
  a->parent = shared_from_this();
  return a;
}

AlgebrizerPtr Algebrizer::NewDerivedTableAlgebrizer() {
  auto a = std::make_shared<Algebrizer>(cfg_);
  a->ctx_ = ctx_;
  a->selectIDGenerator = selectIDGenerator;
  a->selectID = ++selectIDGenerator->current;
  a->nestingLevel = nestingLevel + 1;
  a->ctes = CopyCTEs(ctes);
  return a;
}

bool Algebrizer::NamesEqual(std::string_view a, std::string_view b) const {
  return strutil::CompareStrings(a, b, cfg_->isCaseSensitive);
}

std::string Algebrizer::LookupKey(std::string_view name) const {
  return strutil::MaybeToLower(name, cfg_->isCaseSensitive);
}

Status Algebrizer::RegisterTable(std::string_view db_name, std::string_view table_name) {
  std::string key = db_name.empty() ? std::string(table_name)
                                    : std::string(db_name) + "." + std::string(table_name);
  // Keys are stored as written and compared under the case rule, so t and T clash unless names are
  // case-sensitive, while db1.t and db2.t can stand together.
  for (const std::string& t : tableNames) {
    if (NamesEqual(t, key)) return me::Defaultf(me::ErNonuniqTable, table_name);
  }
  tableNames.push_back(std::move(key));
  return Status::OK();
}

Status Algebrizer::RegisterColumns(const std::vector<std::shared_ptr<Column>>& cols) {
  for (const std::shared_ptr<Column>& c : cols) {
    std::string key = LookupKey(c->Database) + LookupKey(c->Table) + LookupKey(c->Name);
    if (!columnSet.insert(std::move(key)).second) {
      return me::Defaultf(me::ErDupFieldname,
                          c->Table.empty() ? c->Name : c->Table + "." + c->Name);
    }
    columns.push_back(c);
    if (std::find(currentSelectIDs.begin(), currentSelectIDs.end(), c->SelectID) ==
        currentSelectIDs.end()) {
      currentSelectIDs.push_back(c->SelectID);
    }
  }
  return Status::OK();
}

void Algebrizer::RegisterMergedLiterals(const Columns& cols, const std::vector<ExprPtr>& literals) {
  // Pairing is by position, so lists of different length register nothing.
  if (literals.size() != cols.size()) return;
  for (size_t i = 0; i < cols.size(); ++i) {
    // The key is the column's address: a lookup succeeds only for the very object held in columns,
    // not for an equal copy.
    if (literals[i] != nullptr) mergedLiterals[cols[i].get()] = MergedLiteral{literals[i]};
  }
}

namespace {

std::string QualifiedName(std::string_view table, std::string_view column) {
  return table.empty() ? std::string(column) : std::string(table) + "." + std::string(column);
}

// True when e reads no row: no column, aggregate or subquery anywhere in it, so a
// subquery may evaluate it as it stands.
bool ReadsNoRow(const Node& e) {
  // 1 + 2 passes and a + 1 fails at its column. A child that is no expression, or a null one,
  // counts as reading a row.
  const SQLExpr* x = e.AsExpr();
  if (x == nullptr || x->is<SQLColumnExpr>() || x->is<SQLAggFunctionExpr>()) return false;
  for (const NodePtr& c : e.Children()) {
    if (c == nullptr || !ReadsNoRow(*c)) return false;
  }
  return true;
}

}  // namespace

Result<std::shared_ptr<Column>> Algebrizer::LookupColumn(std::string_view database,
                                                         std::string_view table,
                                                         std::string_view column) const {
  std::shared_ptr<Column> found;
  for (const std::shared_ptr<Column>& c : columns) {
    if (!NamesEqual(c->Name, column)) continue;
    // In t1 JOIN t2 USING (id) the plain name id skips the hidden column and so finds one match,
    // while a qualified name still reaches it.
    if (table.empty() && usingHidden.count(c.get()) != 0) continue;
    if (!table.empty() && !NamesEqual(c->Table, table)) continue;
    if (!database.empty() && !NamesEqual(c->Database, database)) continue;
    if (found != nullptr) {
      return me::Defaultf(me::ErNonUniqError, QualifiedName(table, column), currentClause);
    }
    found = c;
  }
  if (found == nullptr) {
    return me::Defaultf(me::ErBadFieldError, QualifiedName(table, column), currentClause);
  }
  return found;
}

Result<const ProjectedColumn*> Algebrizer::LookupProjectedColumn(std::string_view column) const {
  const ProjectedColumn* held = nullptr;
  for (size_t i = 0; i < projectedColumns.size(); ++i) {
    const ProjectedColumn& pc = projectedColumns[i];
    if (!NamesEqual(pc.Column->Name, column)) continue;
    if (held != nullptr && !held->Column->OriginalName.empty() &&
        !pc.Column->OriginalName.empty() &&
        !NamesEqual(held->Column->OriginalName, pc.Column->OriginalName)) {
      return me::Defaultf(me::ErNonUniqError, column, currentClause);
    }
    if (strutil::CaseInsensitiveEquals(currentClause, kGroupClause) &&
        projectedColumnAggregateMap.count(static_cast<int64_t>(i + 1)) != 0) {
      return me::Defaultf(me::ErWrongGroupField, column);
    }
    // A match without an OriginalName wins and stays; failing that, the last match does.
    // OriginalNames a, a and empty, in that order, give the third item.
    if (held == nullptr || !held->Column->OriginalName.empty()) held = &pc;
  }
  return held;
}

ExprPtr Algebrizer::WrapPolymorphic(const Column& c, ExprPtr ref) const {
  const std::string& mode = cfg_->polymorphicTypeConversionMode;
  if (mode == "off") return ref;
  const types::EvalType t = c.ColumnType != nullptr ? c.ColumnType->EvalType : ref->EvalType();
  if (mode == "safe" || c.IsPolymorphic || c.HasAlteredType) {
    return NewSQLConvertExpr(std::move(ref), t);
  }
  return ref;
}

ExprPtr AsCondition(ExprPtr e) {
  // NULL is false everywhere, and a join on it is known to pair nothing.
  if (IsNullLiteral(*e)) return e;
  switch (e->EvalType()) {
    case types::EvalBoolean:
    case types::EvalInt32:
    case types::EvalInt64:
    case types::EvalUint64:
    case types::EvalUint32:
      return e;
    default:
      return NewSQLConvertExpr(std::move(e), types::EvalBoolean);
  }
}

// Does not consult mergedLiterals, so it reads the column itself where name resolution would
// answer with the literal.
ExprPtr ColumnReadingExpr(const Algebrizer& a, const Column& c) {
  return a.WrapPolymorphic(c, ColumnRef(c));
}

// Tries the select-list aliases and this scope's columns, in the order alias_first sets, then the
// parent recursively. The first answer wins; when no scope has one, the error returned is this
// scope's own, which names the clause the reference stands in.
Result<ExprPtr> Algebrizer::ResolveColumnExpr(std::string_view database, std::string_view table,
                                              std::string_view column, bool* for_inner) {
  // With SELECT a + 1 AS a FROM t GROUP BY a HAVING a > 3, groupByNames holds a, so HAVING tests
  // the column; if it did not, the alias a + 1 would be tested.
  const bool alias_first =
      resolveProjectedColumnsFirst ||
      (currentClause == kHavingClause &&
       std::none_of(groupByNames.begin(), groupByNames.end(),
                    [&](const std::string& name) { return NamesEqual(name, column); }));
  if (alias_first && table.empty()) {
    DRAVO_ASSIGN_OR_RETURN(const ProjectedColumn* pc, LookupProjectedColumn(column));
    if (pc != nullptr) return pc->Expr;
  }
  Result<std::shared_ptr<Column>> found = LookupColumn(database, table, column);
  if (!found.ok()) {
    const Status err = found.status();
    // Runs after an ambiguous column match too, so a select-list alias can still settle the name.
    if (!alias_first && table.empty()) {
      DRAVO_ASSIGN_OR_RETURN(const ProjectedColumn* pc, LookupProjectedColumn(column));
      if (pc != nullptr) return pc->Expr;
    }
    const me::MySQLError* my = err.As<me::MySQLError>();
    // An ambiguous name stops here; a match further out must not hide it.
    if (my != nullptr && my->Code() == me::ErNonUniqError) return err;
    if (parent == nullptr) return err;
    bool merged = false;
    // A non-null merged tells the parent that an inner scope is asking: it then marks the tested
    // column as correlated and reports the CASE it returns, which the column test below would
    // refuse.
    Result<ExprPtr> outer = parent->ResolveColumnExpr(database, table, column, &merged);
    if (!outer.ok()) return err;
    if (merged) {
      correlated = true;
      if (for_inner != nullptr) *for_inner = true;
      return outer;
    }
    // Only a column of an enclosing scope can be read from a correlated row: a column
    // the polymorphic mode converts keeps its conversion around the correlated copy,
    // while an alias of a computed expression is reported as unknown here.
    const SQLExpr* inner = outer->get();
    if (!inner->is<SQLColumnExpr>()) {
      // An enclosing alias of a constant is that constant here too.
      if (ReadsNoRow(*inner)) return outer;
      // HAVING c IN (SELECT ...) wraps the alias c in a subquery of its own: there c
      // reads as its expression written in the wrapper, whose names the enclosing
      // scope answers as correlated columns and aggregates.
      if (isOperandWrapper && !readingAlias && table.empty()) {
        for (const std::shared_ptr<parser::NonStarExpr>& aliased : parent->aliasSources) {
          if (!NamesEqual(aliased->As.Unwrap(), column)) continue;
          readingAlias = true;
          Result<ExprPtr> e = TranslateExpr(aliased->Expr);
          readingAlias = false;
          if (e.ok()) return e;
          break;
        }
      }
    }
    // Strips a single conversion to find the column; the same target type is put back around the
    // copy.
    const SQLConvertExpr* conversion = nullptr;
    if (inner->is<SQLConvertExpr>()) {
      conversion = &inner->as<SQLConvertExpr>();
      inner = &conversion->expr();
    }
    if (!inner->is<SQLColumnExpr>()) return err;
    correlated = true;
    const auto& ref = inner->as<SQLColumnExpr>();
    // A new node, because the one found can be the select list's own, which the enclosing scope
    // still reads as an uncorrelated column.
    ExprPtr copy =
        std::make_shared<SQLColumnExpr>(ref.selectID, ref.databaseName, ref.tableName,
                                        ref.columnName, ref.columnType, true, ref.nullable);
    if (conversion != nullptr) return ExprPtr(NewSQLConvertExpr(copy, conversion->targetType));
    return copy;
  }
  const Column& c = **found;
  const ColumnType type = c.ColumnType != nullptr ? *c.ColumnType : ColumnType{};
  if (currentClause != kWhereClause && type.DravoType == kDravoFilterType) {
    return me::Defaultf(me::ErBadFieldError, c.Name, c.Table);
  }
  const auto merged = mergedLiterals.find(&c);
  const bool tested = merged != mergedLiterals.end() && merged->second.nullable;
  // A subquery reads the column of the row it is correlated with.
  ExprPtr ref = std::make_shared<SQLColumnExpr>(c.SelectID, c.Database, c.Table, c.Name, type,
                                                tested && for_inner != nullptr, false);
  ref = WrapPolymorphic(c, std::move(ref));
  if (merged == mergedLiterals.end()) return ref;
  const MergedLiteral& m = merged->second;
  if (!m.nullable) return m.literal;
  // NULL where an outer join found no match: the column, which holds the literal in
  // every row the table has, is NULL just there. The CASE of the literal and NULL still
  // reads as the integer in arithmetic.
  if (for_inner != nullptr) *for_inner = true;
  // For a literal x'41', a matched row has a non-NULL column and yields x'41'; an unmatched row
  // has NULL there and yields NULL.
  ExprPtr null = Literal(values::NewSQLNull(cfg_->sqlValueKind));
  ExprPtr missing = NewSQLIsExpr(std::move(ref), null);
  return ExprPtr(NewSQLCaseExpr(m.literal, {{std::move(missing), std::move(null)}}));
}

const Column* Algebrizer::MergedColumn(const SQLExpr& e) const {
  for (const auto& [column, merged] : mergedLiterals) {
    // Compares addresses, which works because ResolveColumnExpr hands out the registered node
    // itself. Two columns both defined as x'41' are told apart if each has its own node, and a
    // copied literal is not found.
    if (merged.literal.get() == &e) return column;
  }
  return nullptr;
}

std::shared_ptr<Column> Algebrizer::FindSQLColumn(const SQLColumnExpr& ref) const {
  for (const std::shared_ptr<Column>& c : columns) {
    if (NamesEqual(c->Database, ref.databaseName) && NamesEqual(c->Table, ref.tableName) &&
        NamesEqual(c->Name, ref.columnName)) {
      return c;
    }
  }
  // correlated is set once a name has resolved to an outer column; until then the search ends with
  // this scope's columns.
  if (correlated && parent != nullptr) return parent->FindSQLColumn(ref);
  return nullptr;
}

// The result points into the tree of e and must not outlive it. With case_sensitive set, dual in
// small letters is not matched.
const parser::TableName* DualTableName(const parser::TableExpr& e, bool case_sensitive) {
  auto a = e.As<parser::AliasedTableExpr>();
  auto t = a != nullptr ? a->Expr.As<parser::TableName>() : nullptr;
  return t != nullptr && strutil::CompareStrings(t->Name, "DUAL", case_sensitive) ? t.get() : nullptr;
}

}  // namespace dravo::evaluator
