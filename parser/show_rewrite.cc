// The last desugaring pass: the SHOW forms the system answers itself, and
// DESCRIBE/EXPLAIN of a table, become SELECTs over the connection's
// information_schema tables with MySQL's SHOW column names and order, so that a
// SHOW's LIKE and WHERE filter those names. Other SHOW forms stay Show nodes.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/numutil/ascii.h"
#include "parser/ast_print.h"
#include "parser/desugar_internal.h"
#include "parser/rewrite_errors.h"

namespace dravo::parser::desugar_internal {

namespace {

// The description of one rewrite.
struct ShowInfo {
  // The database used when the SHOW names none. It may be empty, which is an error just for the
  // forms that need a database.
  std::string currentDbName;
  // Runs parallel to innerSelectColAliases: column i is renamed to alias i. SetColumns fills both,
  // which keeps their lengths equal.
  std::vector<std::string> innerSelectColNames;
  std::vector<std::string> innerSelectColAliases;
  // What the client sees, in order, taken from the inner aliases. It must not be empty, because
  // its first name is the column a SHOW's LIKE filters.
  std::vector<std::string> outerSelectColAliases;
  std::string fromTableName;
  // An inner alias. It need not be among the outer columns: SHOW COLUMNS sorts by ORDINAL_POSITION
  // without showing it.
  std::string orderByColName;
  // The form's own filter, or null. It is placed in the outer select, so it must use the inner
  // aliases and not the information_schema names they replace.
  Expr selectWhereExpr;
};

std::shared_ptr<ColName> Column(std::string name) {
  return std::make_shared<ColName>(std::move(name));
}

std::shared_ptr<StrVal> Text(std::string text) { return std::make_shared<StrVal>(std::move(text)); }

// name LIKE pattern, with backslash as the escape character.
Expr Like(std::string name, std::string pattern) {
  // The C++ literal below is a single backslash. Wildcards in the pattern stay active, since
  // nothing here escapes them.
  return std::make_shared<LikeExpr>("like", Column(std::move(name)), Text(std::move(pattern)),
                                    Text("\\"));
}

std::shared_ptr<SelectExprs> BuildSelectColExpr(const std::vector<std::string>& names) {
  auto items = std::make_shared<SelectExprs>();
  for (const std::string& n : names) {
    // No alias is needed: the inner select has already given the column its final name.
    items->push_back(std::make_shared<NonStarExpr>(Column(n), option::String()));
  }
  return items;
}

// The loop is bounded by `names` and indexes `aliases` with the same i, so `aliases` must be at
// least as long.
std::shared_ptr<SelectExprs> BuildSelectColAliasExpr(const std::vector<std::string>& names,
                                                     const std::vector<std::string>& aliases) {
  auto items = std::make_shared<SelectExprs>();
  for (size_t i = 0; i < names.size(); ++i) {
    items->push_back(std::make_shared<NonStarExpr>(Column(names[i]), option::String(aliases[i])));
  }
  return items;
}

// Joins the form's filter and the SHOW's own, in that order. With database db, SHOW TABLES LIKE
// 'x%' gives TABLE_SCHEMA like 'db' and Tables_in_db like 'x%'.
std::shared_ptr<Where> BuildSelectWhereExpr(const Expr& form_filter,
                                            const std::shared_ptr<ShowPredicate>& predicate,
                                            const std::string& first_outer_name) {
  Expr condition;
  if (predicate != nullptr) {
    if (predicate->Like.IsSome()) {
      // A SHOW's LIKE names no column, so it applies to the first one shown, such as Field for
      // SHOW COLUMNS.
      condition = Like(first_outer_name, predicate->Like.Unwrap());
    } else if (predicate->Where) {
      // The condition is used as written. Its names resolve because the inner select exposes the
      // SHOW column names.
      condition = predicate->Where;
    }
  }
  Expr e;
  if (form_filter && condition) {
    // The user's condition is one operand of the AND as a whole, so an OR inside it cannot widen
    // the form's filter.
    e = std::make_shared<AndExpr>(form_filter, condition);
  } else if (form_filter) {
    e = form_filter;
  } else {
    e = condition;
  }
  // With neither filter the select gets no WHERE at all, rather than one around an empty
  // condition.
  if (!e) return nullptr;
  return std::make_shared<Where>("where", e);
}

std::shared_ptr<TableExprs> OneTable(SimpleTableExpr table) {
  return std::make_shared<TableExprs>(std::initializer_list<TableExpr>{
      std::make_shared<AliasedTableExpr>(std::move(table), option::String(), nullptr)});
}

// Builds two levels because SQL does not let a WHERE use aliases of its own select list. The inner
// select renames the information_schema columns; the outer one filters and sorts by the new names
// and drops helper columns. `info` must be filled in completely before this call.
std::shared_ptr<Select> BuildSelectExpr(const ShowInfo& info, const Show& show) {
  auto inner = std::make_shared<Select>();
  inner->SelectExprs =
      BuildSelectColAliasExpr(info.innerSelectColNames, info.innerSelectColAliases);
  inner->From = OneTable(
      std::make_shared<TableName>(option::String("information_schema"), info.fromTableName));

  auto outer = std::make_shared<Select>();
  outer->SelectExprs = BuildSelectColExpr(info.outerSelectColAliases);
  // The second argument is the subquery's IsDerived flag, left false here although the subquery
  // stands in FROM.
  outer->From = OneTable(std::make_shared<Subquery>(inner, false));
  outer->Where =
      BuildSelectWhereExpr(info.selectWhereExpr, show.Predicate, info.outerSelectColAliases[0]);
  outer->OrderBy = std::make_shared<OrderBy>(std::initializer_list<std::shared_ptr<Order>>{
      std::make_shared<Order>(Column(info.orderByColName), "asc")});
  return outer;
}

// What a single string after FROM stands for: SHOW TABLES passes kDatabase, SHOW COLUMNS and SHOW
// INDEX pass kTable.
enum class NameUse { kTable, kDatabase };

struct TableAndDb {
  std::string table;
  std::string db;
};

// The table and database a SHOW names, the current database by default. A
// single name is the database for SHOW TABLES and the table otherwise.
Result<TableAndDb> ParseTableNameAndDbName(const ShowInfo& info, const Show& show,
                                           NameUse single_name) {
  // The table starts out empty, which suits SHOW TABLES: it reads just the database.
  TableAndDb names{"", info.currentDbName};
  if (show.From) {
    if (auto c = show.From.As<ColName>(); c != nullptr) {
      // A column name d.t is read as table t in database d. Without a qualifier the current
      // database stays.
      names.table = c->Name;
      if (c->Qualifier.IsSome()) names.db = c->Qualifier.Unwrap();
    } else if (auto s = show.From.As<StrVal>(); s != nullptr) {
      // With kDatabase, FROM d sets the database to d; with kTable, FROM t sets the table to t and
      // keeps the current database.
      if (single_name == NameUse::kDatabase) {
        names.db = s->Text;
      } else {
        names.table = s->Text;
      }
    } else {
      // A FROM that is neither a name nor a string, such as the number 42, is reported with its
      // printed form.
      return IllegalValueDuringParsingError("FROM", String(*show.From));
    }
  }
  // Checked after FROM is read, so SHOW TABLES FROM d works on a connection with no current
  // database.
  if (names.db.empty()) return NoDatabaseSelectedError();
  return names;
}

// Appends to the lists without clearing them, so it must run once on a fresh ShowInfo. The pairs
// are taken by value so that their strings can be moved.
void SetColumns(ShowInfo& info, std::vector<std::pair<std::string, std::string>> columns) {
  for (auto& [name, alias] : columns) {
    info.innerSelectColNames.push_back(std::move(name));
    info.innerSelectColAliases.push_back(std::move(alias));
  }
}

std::shared_ptr<Select> DesugarShowCharset(ShowInfo& info, const Show& show) {
  info.fromTableName = "CHARACTER_SETS";
  SetColumns(info, {{"CHARACTER_SET_NAME", "Charset"},
                    {"DESCRIPTION", "Description"},
                    {"DEFAULT_COLLATE_NAME", "Default collation"},
                    {"MAXLEN", "Maxlen"}});
  // Copies the aliases, so it has to come after SetColumns. Every inner column is shown.
  info.outerSelectColAliases = info.innerSelectColAliases;
  info.orderByColName = "Charset";
  return BuildSelectExpr(info, show);
}

std::shared_ptr<Select> DesugarShowCollation(ShowInfo& info, const Show& show) {
  info.fromTableName = "COLLATIONS";
  SetColumns(info, {{"COLLATION_NAME", "Collation"},
                    {"CHARACTER_SET_NAME", "Charset"},
                    {"ID", "Id"},
                    {"IS_DEFAULT", "Default"},
                    {"IS_COMPILED", "Compiled"},
                    {"SORTLEN", "Sortlen"}});
  info.outerSelectColAliases = info.innerSelectColAliases;
  info.orderByColName = "Collation";
  return BuildSelectExpr(info, show);
}

// The names are resolved first; a missing database or an unusable FROM returns its error before a
// select is built.
Result<std::shared_ptr<Select>> DesugarShowColumns(ShowInfo& info, const Show& show) {
  DRAVO_ASSIGN_OR_RETURN(TableAndDb names, ParseTableNameAndDbName(info, show, NameUse::kTable));
  info.fromTableName = "COLUMNS";
  // The last three columns keep their own names and are there for the filter and the sort. Neither
  // outer list below includes them.
  SetColumns(info, {{"COLUMN_NAME", "Field"},
                    {"COLUMN_TYPE", "Type"},
                    {"COLLATION_NAME", "Collation"},
                    {"IS_NULLABLE", "Null"},
                    {"COLUMN_KEY", "Key"},
                    {"COLUMN_DEFAULT", "Default"},
                    {"EXTRA", "Extra"},
                    {"PRIVILEGES", "Privileges"},
                    {"COLUMN_COMMENT", "Comment"},
                    {"TABLE_NAME", "TABLE_NAME"},
                    {"TABLE_SCHEMA", "TABLE_SCHEMA"},
                    {"ORDINAL_POSITION", "ORDINAL_POSITION"}});
  // FULL, in either letter case, adds Collation, Privileges and Comment to the six usual columns.
  if (numutil::AsciiEqualFold(show.Modifier, "full")) {
    info.outerSelectColAliases = {"Field",   "Type",  "Collation",  "Null",   "Key",
                                  "Default", "Extra", "Privileges", "Comment"};
  } else {
    info.outerSelectColAliases = {"Field", "Type", "Null", "Key", "Default", "Extra"};
  }
  info.orderByColName = "ORDINAL_POSITION";
  // Both names act as LIKE patterns, so my_t also matches a table called myxt.
  info.selectWhereExpr =
      std::make_shared<AndExpr>(Like("TABLE_NAME", names.table), Like("TABLE_SCHEMA", names.db));
  return BuildSelectExpr(info, show);
}

// Lists the schemas of the server, so it neither reads the current database nor fails when there
// is none.
std::shared_ptr<Select> DesugarShowDatabases(ShowInfo& info, const Show& show) {
  info.fromTableName = "SCHEMATA";
  SetColumns(info, {{"SCHEMA_NAME", "Database"}});
  info.outerSelectColAliases = {"Database"};
  info.orderByColName = "Database";
  return BuildSelectExpr(info, show);
}

Result<std::shared_ptr<Select>> DesugarShowKeys(ShowInfo& info, const Show& show) {
  DRAVO_ASSIGN_OR_RETURN(TableAndDb names, ParseTableNameAndDbName(info, show, NameUse::kTable));
  info.fromTableName = "STATISTICS";
  SetColumns(info, {{"TABLE_NAME", "Table"},
                    {"NON_UNIQUE", "Non_unique"},
                    {"INDEX_NAME", "Key_name"},
                    {"SEQ_IN_INDEX", "Seq_in_index"},
                    {"COLUMN_NAME", "Column_name"},
                    {"COLLATION", "Collation"},
                    {"CARDINALITY", "Cardinality"},
                    {"SUB_PART", "Sub_part"},
                    {"PACKED", "Packed"},
                    {"NULLABLE", "Null"},
                    {"INDEX_TYPE", "Index_type"},
                    {"COMMENT", "Comment"},
                    {"INDEX_COMMENT", "Index_comment"},
                    {"TABLE_SCHEMA", "TABLE_SCHEMA"}});
  // Leaves out the last inner column, TABLE_SCHEMA, which serves the filter alone: 14 inner
  // columns become 13 outer ones. A new helper column would have to change this count, and
  // TABLE_SCHEMA must stay last.
  info.outerSelectColAliases.assign(info.innerSelectColAliases.begin(),
                                    info.innerSelectColAliases.end() - 1);
  // NON_UNIQUE is 0 for a unique index and 1 otherwise, so unique indexes come first.
  info.orderByColName = "Non_unique";
  // The table is filtered through its alias Table, since the inner select no longer exposes
  // TABLE_NAME.
  info.selectWhereExpr =
      std::make_shared<AndExpr>(Like("Table", names.table), Like("TABLE_SCHEMA", names.db));
  return BuildSelectExpr(info, show);
}

// The modifier is not consulted, so SHOW FULL PROCESSLIST gives the same select as the plain form.
std::shared_ptr<Select> DesugarShowProcessList(ShowInfo& info, const Show& show) {
  info.fromTableName = "PROCESSLIST";
  SetColumns(info, {{"ID", "Id"},
                    {"USER", "User"},
                    {"HOST", "Host"},
                    {"DB", "db"},
                    {"COMMAND", "Command"},
                    {"TIME", "Time"},
                    {"STATE", "State"},
                    {"INFO", "Info"}});
  info.outerSelectColAliases = info.innerSelectColAliases;
  info.orderByColName = "Id";
  return BuildSelectExpr(info, show);
}

// GLOBAL_<suffix> or SESSION_<suffix> after the scope the grammar put in
// Modifier ("session" when none was written).
std::string ScopedTable(const Show& show, std::string_view suffix) {
  // With suffix "STATUS", the modifier "global" gives GLOBAL_STATUS and an empty one gives
  // SESSION_STATUS. The modifier is not checked against a list, so it must already be a valid
  // scope.
  const std::string scope = numutil::AsciiUpper(show.Modifier.empty() ? "session" : show.Modifier);
  return scope + "_" + std::string(suffix);
}

// STATUS and VARIABLES differ just in the table name's suffix; the columns, aliases and order are
// the same.
std::shared_ptr<Select> DesugarShowVariableTable(ShowInfo& info, const Show& show,
                                                 std::string_view suffix) {
  info.fromTableName = ScopedTable(show, suffix);
  SetColumns(info, {{"VARIABLE_NAME", "Variable_name"}, {"VARIABLE_VALUE", "Value"}});
  info.outerSelectColAliases = info.innerSelectColAliases;
  info.orderByColName = "Variable_name";
  return BuildSelectExpr(info, show);
}

std::shared_ptr<Select> DesugarShowStatus(ShowInfo& info, const Show& show) {
  return DesugarShowVariableTable(info, show, "STATUS");
}

std::shared_ptr<Select> DesugarShowVariables(ShowInfo& info, const Show& show) {
  return DesugarShowVariableTable(info, show, "VARIABLES");
}

Result<std::shared_ptr<Select>> DesugarShowTables(ShowInfo& info, const Show& show) {
  DRAVO_ASSIGN_OR_RETURN(TableAndDb names, ParseTableNameAndDbName(info, show, NameUse::kDatabase));
  // The database is part of the column name, as in MySQL: SHOW TABLES FROM d heads its column
  // Tables_in_d. The same string must serve as inner alias, outer column and sort key.
  const std::string tables_in = "Tables_in_" + names.db;
  info.fromTableName = "TABLES";
  SetColumns(
      info,
      {{"TABLE_NAME", tables_in}, {"TABLE_TYPE", "Table_type"}, {"TABLE_SCHEMA", "TABLE_SCHEMA"}});
  // FULL adds Table_type. TABLE_SCHEMA stays in the inner select for the filter and is not shown.
  if (numutil::AsciiEqualFold(show.Modifier, "full")) {
    info.outerSelectColAliases = {tables_in, "Table_type"};
  } else {
    info.outerSelectColAliases = {tables_in};
  }
  info.orderByColName = tables_in;
  info.selectWhereExpr = Like("TABLE_SCHEMA", names.db);
  return BuildSelectExpr(info, show);
}

// The SHOW COLUMNS equivalent of an EXPLAIN (DESCRIBE) of a table.
std::shared_ptr<Show> DesugarExplainIntoShowColumns(const Explain& explain) {
  Expr from;
  if (explain.Table != nullptr) {
    if (explain.Table->Qualifier.IsSome()) {
      // A qualified table d.t goes in as a column name, the FROM shape from which
      // ParseTableNameAndDbName can take a database.
      from = std::make_shared<ColName>(option::String(), explain.Table->Qualifier,
                                       explain.Table->Name);
    } else {
      // A string carries no database, so the current one applies.
      from = Text(explain.Table->Name);
    }
  }
  std::shared_ptr<ShowPredicate> predicate;
  if (explain.Column != nullptr) {
    // DESCRIBE t c becomes a LIKE on the first shown column: Field like 'c'.
    predicate = std::make_shared<ShowPredicate>(option::String(explain.Column->Name), nullptr);
  }
  // The empty modifier selects the short column list, without Collation, Privileges and Comment.
  return std::make_shared<Show>("columns", "", from, predicate, "");
}

// Replaces a Show, or an Explain of a table, by its Select and passes other nodes through. It
// keeps nothing between nodes but the current database name.
class ShowOrExplainDesugarer final : public PassThroughWalker {
 public:
  explicit ShowOrExplainDesugarer(std::string current_db_name)
      : current_db_name_(std::move(current_db_name)) {}

  Result<Entry> PostVisit(const Entry& node) override {
    std::shared_ptr<Show> show = node.As<Show>();
    if (auto explain = node.As<Explain>(); explain != nullptr) {
      // EXPLAIN of a statement, such as EXPLAIN SELECT 1, is kept as it is.
      if (!numutil::AsciiEqualFold(explain->Section, "table")) return node;
      show = DesugarExplainIntoShowColumns(*explain);
    }
    if (show == nullptr) return node;

    // Made anew for each node, because SetColumns appends to its lists.
    ShowInfo info;
    info.currentDbName = current_db_name_;
    // Lowered once so that the comparisons below can be exact.
    const std::string section = numutil::AsciiLower(show->Section);
    std::shared_ptr<Select> select;
    if (section == "keys" || section == "index" || section == "indexes") {
      DRAVO_ASSIGN_OR_RETURN(select, DesugarShowKeys(info, *show));
    } else if (section == "status") {
      select = DesugarShowStatus(info, *show);
    } else if (section == "tables") {
      DRAVO_ASSIGN_OR_RETURN(select, DesugarShowTables(info, *show));
    } else if (section == "databases" || section == "schemas") {
      select = DesugarShowDatabases(info, *show);
    } else if (section == "charset") {
      select = DesugarShowCharset(info, *show);
    } else if (section == "columns") {
      DRAVO_ASSIGN_OR_RETURN(select, DesugarShowColumns(info, *show));
    } else if (section == "collation") {
      select = DesugarShowCollation(info, *show);
    } else if (section == "variables") {
      select = DesugarShowVariables(info, *show);
    } else if (section == "processlist") {
      select = DesugarShowProcessList(info, *show);
    } else {
      // A section without a rewrite, such as WARNINGS, keeps its Show node; this is not an error.
      return node;
    }
    return Entry(select);
  }

 private:
  std::string current_db_name_;
};

}  // namespace

// The class is local to this file, so callers get it through this function as a plain Walker that
// they own.
std::unique_ptr<Walker> NewShowOrExplainDesugarer(std::string current_db_name) {
  return std::make_unique<ShowOrExplainDesugarer>(std::move(current_db_name));
}

}  // namespace dravo::parser::desugar_internal
