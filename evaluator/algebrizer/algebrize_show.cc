// SHOW CREATE TABLE and SHOW CREATE DATABASE: a constant projection over the one-row
// DUAL stage carrying the object's name and its DDL text. Every other SHOW became a
// query over INFORMATION_SCHEMA in the rewrite passes.

#include "evaluator/algebrizer/algebrizer.h"
#include "evaluator/algebrizer/plan_stages.h"
#include "evaluator/catalog/build.h"
#include "evaluator/catalog/catalog.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {

namespace me = mysqlerrors;
namespace p = parser;

namespace {

// Builds one output column: metadata that names and types it, paired with a string literal as its
// expression. The select ID is the calling scope's, so both columns of a SHOW belong to the same
// SELECT.
ProjectedColumn TextColumn(const Algebrizer& a, std::string name, std::string_view value) {
  auto c = std::make_shared<Column>();
  c->ColumnType = std::make_shared<ColumnType>();
  c->ColumnType->EvalType = types::EvalString;
  c->SelectID = a.selectID;
  c->Name = std::move(name);
  c->Nullable = true;
  return {std::move(c), Literal(values::NewSQLVarchar(a.cfg().sqlValueKind, value))};
}

// Headings and values alternate and are all strings, so a swapped pair still compiles. For a table
// t1 the row reads t1 under Table and its DDL under Create Table.
PlanStagePtr ShowPlan(const Algebrizer& a, std::string name_column, std::string_view name,
                      std::string text_column, std::string_view text) {
  return NewProjectStage(NewDualStage(), {TextColumn(a, std::move(name_column), name),
                                          TextColumn(a, std::move(text_column), text)});
}

Status IllegalFrom(const p::Show& s) {
  return me::Defaultf(me::ErIllegalValueForType, "FROM", s.From ? p::String(*s.From) : "");
}

}  // namespace

// Matches the section without regard to case, while the error repeats it as written.
Result<PlanStagePtr> Algebrizer::TranslateShow(const p::Show& s) {
  const std::string section = strutil::ToLower(s.Section);
  if (section == "create table") return TranslateShowCreateTable(s);
  if (section == "create database") return TranslateShowCreateDatabase(s);
  return me::Newf(me::ErNotSupportedYet, "no support for show (%s)", s.Section);
}

Result<PlanStagePtr> Algebrizer::TranslateShowCreateTable(const p::Show& s) {
  std::string db;
  std::string table;
  if (auto c = s.From.As<p::ColName>()) {
    db = c->Qualifier.Else("");
    table = c->Name;
  } else if (auto str = s.From.As<p::StrVal>()) {
    // A string is not split at a dot: 'db1.t' is sought whole as a table name in the configured
    // database.
    db = cfg_->dbName;
    table = str->Text;
  } else {
    return IllegalFrom(s);
  }
  // An empty database name ends here with the no-database error and never reaches the catalog.
  if (db.empty()) return me::Defaultf(me::ErNoDbError);
  DRAVO_ASSIGN_OR_RETURN(catalog::DatabasePtr database, cfg_->catalog->Database(ctx(), db));
  DRAVO_ASSIGN_OR_RETURN(catalog::TablePtr t, database->Table(ctx(), table));
  // Shows the name the catalog holds, not the spelling in the statement.
  return ShowPlan(*this, "Table", t->Name(), "Create Table",
                  catalog::GenerateCreateTable(*t, cfg_->maxVarcharLength));
}

Result<PlanStagePtr> Algebrizer::TranslateShowCreateDatabase(const p::Show& s) {
  std::string name;
  if (auto str = s.From.As<p::StrVal>()) {
    name = str->Text;
  } else if (s.From) {
    return IllegalFrom(s);
  }
  DRAVO_ASSIGN_OR_RETURN(catalog::DatabasePtr database, cfg_->catalog->Database(ctx(), name));
  // The modifier goes to the DDL text alone; the database is looked up by name.
  return ShowPlan(*this, "Database", database->Name(), "Create Database",
                  catalog::GenerateCreateDatabase(database->Name(), s.Modifier));
}

}  // namespace dravo::evaluator
