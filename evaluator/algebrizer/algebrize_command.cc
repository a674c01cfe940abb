// State-changing statements to command objects: what can be checked without touching
// the database (write mode, the statement's shape, variable names, the table's columns
// for INSERT, the column and index definitions of CREATE TABLE) is checked here, and
// every expression is translated now; the effect happens when the command runs.

#include <fmt/format.h>

#include <map>
#include <set>

#include "evaluator/algebrizer/algebrize.h"
#include "evaluator/algebrizer/algebrizer.h"
#include "evaluator/algebrizer/plan_stages.h"
#include "evaluator/algebrizer/rewrite.h"
#include "evaluator/catalog/catalog.h"
#include "evaluator/expr/special.h"
#include "evaluator/variable/scope.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/strutil/strutil.h"
#include "log/log.h"
#include "schema/column.h"
#include "schema/index.h"
#include "schema/table.h"
#include "schema/types.h"

namespace dravo::evaluator {

namespace me = mysqlerrors;
namespace p = parser;

namespace {

// A bare word (utf8, utf8_bin) assigned to a character set or collation variable is
// its lower-cased text, not a column.
Result<ExprPtr> TranslateSetCollationOrCharsetExpr(Algebrizer& a, const p::Expr& e) {
  // Only a name with neither an @ nor a qualifier counts as a bare word: utf8 becomes text, while
  // @x and t.c go through TranslateExpr like any other value.
  if (auto c = e.As<p::ColName>();
      c != nullptr && !c->Name.starts_with('@') && c->Qualifier.IsNone()) {
    return Literal(values::NewSQLVarchar(a.cfg().sqlValueKind, strutil::ToLower(c->Name)));
  }
  return a.TranslateExpr(e);
}

// Pairs each variable with its translated value in the order written; a null list gives a command
// with no assignments. An error in any pair returns before the command exists, so none of the
// earlier assignments has taken effect.
Result<CommandPtr> TranslateSet(Algebrizer& a, const p::Set& s) {
  std::vector<std::shared_ptr<SQLAssignmentExpr>> assignments;
  if (s.Exprs != nullptr) {
    for (const std::shared_ptr<p::UpdateExpr>& u : s.Exprs->Items) {
      // This reads the variable from the configured container, so a failed lookup ends the
      // statement here rather than when the command runs.
      DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<SQLVariableExpr> var,
                             a.TranslateVariableExpr(*u->Name));
      ExprPtr value;
      // For a variable outside this set, a bare word on the right is resolved as a column
      // reference.
      if (Tables().charsetOrCollationVars.count(u->Name->Name) != 0) {
        DRAVO_ASSIGN_OR_RETURN(value, TranslateSetCollationOrCharsetExpr(a, u->Expr));
      } else {
        DRAVO_ASSIGN_OR_RETURN(value, a.TranslateExpr(u->Expr));
      }
      // A scope word on the statement replaces the scope that TranslateVariableExpr took from the
      // name's prefix; without one, that scope stays, session by default.
      if (!s.Scope.empty()) var->Scope = variable::ScopeFromString(s.Scope);
      assignments.push_back(std::static_pointer_cast<SQLAssignmentExpr>(
          NewSQLAssignmentExpr(std::move(var), std::move(value))));
    }
  }
  return NewSetCommand(std::move(assignments));
}

// Keeps the order of the definitions. Each type is mapped in two steps, from the parsed base type
// to the SQL type and from that to the DravoType, and a failure in either one ends the statement.
Result<std::vector<std::shared_ptr<schema::Column>>> GetCreateTableColumns(
    const std::vector<std::shared_ptr<p::ColumnDefinition>>& defs) {
  std::vector<std::shared_ptr<schema::Column>> cols;
  for (const auto& d : defs) {
    DRAVO_ASSIGN_OR_RETURN(schema::SQLType sql_type, schema::GetSQLType(d->Type.BaseType));
    DRAVO_ASSIGN_OR_RETURN(schema::DravoType dravo_type, schema::GetDravoTypeFromSQLType(sql_type));
    cols.push_back(
        schema::NewColumn(d->Name->Name, sql_type, d->Name->Name, dravo_type, d->Null, d->Comment));
  }
  return cols;
}

// Collects the separately defined indexes first, then one more for each column marked unique.
// `names` must already hold the statement's column names, since each key part is checked against
// it.
Result<schema::Indexes> GetCreateTableIndexes(
    const std::vector<std::shared_ptr<p::ColumnDefinition>>& col_defs,
    const std::vector<std::shared_ptr<p::IndexDefinition>>& index_defs,
    const std::set<std::string>& names) {
  schema::Indexes out;
  for (const auto& d : index_defs) {
    std::vector<schema::IndexPart> parts;
    for (const p::KeyPart& k : d->KeyParts) {
      if (names.count(k.Column->Name) == 0) {
        return NewError(fmt::format("index defined on non-existent column '{}'", k.Column->Name));
      }
      parts.push_back(schema::NewIndexPart(k.Column->Name, k.Direction));
    }
    out.push_back(schema::NewIndex(d->Name.Else(""), d->Unique, d->FullText, std::move(parts)));
  }
  for (const auto& c : col_defs) {
    if (!c->Unique) continue;
    // A column email marked unique gives a one-part index named email_unique, unique and not
    // full-text, with direction 1.
    out.push_back(schema::NewIndex(c->Name->Name + "_unique", true, false,
                                   {schema::NewIndexPart(c->Name->Name, 1)}));
  }
  return out;
}

// Assembles the whole table description before any command exists, so an error in a column, an
// index or the table itself is returned from here. The column names are gathered before the
// indexes because the index check needs them.
Result<CommandPtr> TranslateCreateTable(Algebrizer& a, const p::CreateTable& ct) {
  const AlgebrizerConfig& cfg = a.cfg();
  if (!cfg.isWriteMode) return NewError("create table requires --writeMode");
  auto [col_defs, index_defs] = ct.GetColumnAndIndexDefintions();
  DRAVO_ASSIGN_OR_RETURN(auto cols, GetCreateTableColumns(col_defs));
  std::set<std::string> names;
  for (const auto& d : col_defs) names.insert(d->Name->Name);
  DRAVO_ASSIGN_OR_RETURN(schema::Indexes indexes,
                         GetCreateTableIndexes(col_defs, index_defs, names));
  option::String comment;
  for (const p::TableOption& o : ct.TableOptions) {
    // When the comment option is repeated the last one wins; options of other kinds are passed
    // over without an error.
    if (auto c = o.As<p::TableComment>()) comment = option::String(c->Text);
  }
  std::shared_ptr<log::Logger> lg = log::NewComponentLogger("SCHEMA", *log::GlobalLogger());
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<schema::Table> table,
                         schema::NewTable(*lg, ct.Name->Name, ct.Name->Name, {}, std::move(cols),
                                          std::move(indexes), std::move(comment), false));
  // A qualifier on the table name wins over the current database: db2.t is created in db2, a plain
  // t in cfg.dbName.
  return NewCreateTableCommand(cfg.catalog, ct.Name->Qualifier.Else(cfg.dbName), std::move(table),
                               ct.IfNotExists);
}

// Finds the database and table in the catalog first, because the row width and the column
// positions depend on the table's columns. Rows are then checked and translated one by one, and
// the first error drops them all.
Result<CommandPtr> TranslateInsert(Algebrizer& a, const p::Insert& ins) {
  const AlgebrizerConfig& cfg = a.cfg();
  if (!cfg.isWriteMode) return NewError("insert requires --writeMode");
  const std::string db = ins.Table->Qualifier.Else(cfg.dbName);
  DRAVO_ASSIGN_OR_RETURN(catalog::DatabasePtr database, cfg.catalog->Database(a.ctx(), db));
  DRAVO_ASSIGN_OR_RETURN(catalog::TablePtr table, database->Table(a.ctx(), ins.Table->Name));
  const catalog::Columns table_cols = table->Columns();
  // Maps a column's name to the place of its value within a row: INSERT INTO t (b, a) gives b 0
  // and a 1. Without a column list the table's own order is used.
  std::map<std::string, size_t> positions;
  if (!ins.Columns.empty()) {
    for (size_t i = 0; i < ins.Columns.size(); ++i) {
      DRAVO_ASSIGN_OR_RETURN(catalog::ColumnPtr c, table->Column(ins.Columns[i]->Name));
      // The key is the name held by the catalog's column, not the statement's spelling, so it
      // agrees with the names in table_cols.
      positions[c->Name] = i;
    }
  } else {
    for (size_t i = 0; i < table_cols.size(); ++i) {
      positions[table_cols[i]->Name] = i;
    }
  }
  const size_t width = ins.Columns.empty() ? table_cols.size() : ins.Columns.size();
  std::vector<std::vector<ExprPtr>> rows;
  if (ins.Values != nullptr) {
    // The first row sets the count the others must match: VALUES (1, 2), (3) fails with row number
    // 2. An empty list is tested first because it has no element 0 to read.
    const size_t first = ins.Values->empty() ? 0 : (*ins.Values)[0]->size();
    for (size_t r = 0; r < ins.Values->size(); ++r) {
      const p::ValueList& row = *(*ins.Values)[r];
      const int64_t number = static_cast<int64_t>(r + 1);
      if (row.size() != first) return me::Defaultf(me::ErWrongValueCountOnRow, number);
      std::vector<ExprPtr> exprs;
      // VALUES () without a column list stands for a full row, one NULL for each table column.
      // With a column list, an empty row falls to the width check below and fails.
      if (row.empty() && ins.Columns.empty()) {
        for (size_t i = 0; i < table_cols.size(); ++i) {
          exprs.push_back(Literal(values::NewSQLNull(cfg.sqlValueKind)));
        }
      } else {
        // Rows can agree with each other and still not fit: with three columns, VALUES (1, 2), (3,
        // 4) passes the check above and fails here at row 1.
        if (row.size() != width) return me::Defaultf(me::ErWrongValueCountOnRow, number);
        for (const p::Value& v : row.Items) {
          // DEFAULT must be caught before the translation below, since TranslateExprAt has no case
          // for it.
          if (v.Is<p::Default>()) {
            exprs.push_back(Literal(values::NewSQLNull(cfg.sqlValueKind)));
            continue;
          }
          DRAVO_ASSIGN_OR_RETURN(ExprPtr e, a.TranslateExpr(p::Expr::Checked(v.node())));
          exprs.push_back(std::move(e));
        }
      }
      rows.push_back(std::move(exprs));
    }
  }
  return NewInsertCommand(db, ins.Table->Name, table_cols, std::move(positions), std::move(rows));
}

}  // namespace

// Picks the builder by node kind. The root algebrizer is made for this one call and serves the
// statements that hold expressions; the others only copy names and flags into their command.
Result<CommandPtr> AlgebrizeCommand(const Context& ctx, const AlgebrizerConfig& cfg,
                                    const p::Statement& stmt) {
  AlgebrizerPtr a = Algebrizer::NewRoot(&ctx, cfg, 0);
  switch (stmt.kind()) {
    case p::NodeKind::kUse:
      return NewUseCommand(stmt.As<p::Use>()->DBName);
    case p::NodeKind::kKill: {
      auto k = stmt.As<p::Kill>();
      DRAVO_ASSIGN_OR_RETURN(ExprPtr id, a->TranslateExpr(k->ID));
      // Only the exact scope "query" selects KillQuery; any other, including none, selects
      // KillConnection, as a plain KILL does in MySQL.
      return NewKillCommand(std::move(id), k->Scope == "query" ? KillQuery : KillConnection);
    }
    case p::NodeKind::kSet:
      return TranslateSet(*a, *stmt.As<p::Set>());
    case p::NodeKind::kFlush: {
      const std::string& kind = stmt.As<p::Flush>()->Kind;
      // Kinds other than these two are refused here, so a flush command is built only for logs or
      // sample.
      if (kind != "logs" && kind != "sample") {
        return NewError(fmt::format("unsupported flush kind: {}", kind));
      }
      return NewFlushCommand(kind);
    }
    case p::NodeKind::kCreateDatabase: {
      if (!cfg.isWriteMode) return NewError("create database requires --writeMode");
      auto c = stmt.As<p::CreateDatabase>();
      return NewCreateDatabaseCommand(cfg.catalog, c->Name, c->IfNotExists);
    }
    case p::NodeKind::kDropDatabase: {
      if (!cfg.isWriteMode) return NewError("drop database requires --writeMode");
      auto d = stmt.As<p::DropDatabase>();
      // Whether the database exists is not looked up here; IfExists travels with the command.
      return NewDropDatabaseCommand(cfg.catalog, d->Name, d->IfExists);
    }
    case p::NodeKind::kCreateTable:
      return TranslateCreateTable(*a, *stmt.As<p::CreateTable>());
    case p::NodeKind::kDropTable: {
      auto d = stmt.As<p::DropTable>();
      return NewDropTableCommand(cfg.catalog, d->Name->Qualifier.Else(cfg.dbName), d->Name->Name,
                                 d->IfExists);
    }
    case p::NodeKind::kInsert:
      return TranslateInsert(*a, *stmt.As<p::Insert>());
    default:
      return me::Defaultf(me::ErNotSupportedYet,
                          "statement parser." + std::string(p::NodeKindName(stmt.kind())));
  }
}

}  // namespace dravo::evaluator
