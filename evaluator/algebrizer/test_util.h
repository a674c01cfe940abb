// The catalog the algebrizer tests translate against: database "test" with
//   t (a int, ab int, b varchar, f dravo.Filter), u (a int, d int), v (x int, ab int),
//   pr (a int; pipeline $project), mt (a int; pipeline $match), sh (a int; sharded)
// and database "db2" with t (a int, z int), and helpers that parse and rewrite SQL
// text as the statement driver does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "evaluator/algebrizer/algebrizer.h"
#include "evaluator/algebrizer/rewrite.h"
#include "evaluator/catalog/build.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "parser/parse.h"
#include "schema/column.h"
#include "schema/database.h"
#include "schema/schema.h"
#include "schema/table.h"
#include "schema/test_util.h"

namespace dravo::evaluator::testing {

// "ERROR 1054 (42S22): Unknown column ..." of a failed result, or "ok".
template <typename T>
std::string ErrorText(const Result<T>& r) {
  return r.ok() ? "ok" : r.status().ToString();
}

// The MySQL error code of a failed result; 0 when it succeeded or the error is no
// MySQL error.
template <typename T>
int ErrorCode(const Result<T>& r) {
  if (r.ok()) return 0;
  const auto* my = r.status().template As<mysqlerrors::MySQLError>();
  return my == nullptr ? 0 : my->Code();
}

struct Fixture {
  schema::testing::CapturedLog log;
  schema::Schema schema{false};
  std::shared_ptr<variable::Container> vars;
  std::shared_ptr<catalog::SQLCatalog> cat;
  AlgebrizerConfig cfg;

  Fixture() {
    variable::Initialize();
    vars = variable::NewSessionContainer(variable::NewGlobalContainer(nullptr));
    Add("test", "t",
        {Col("a"), Col("ab"), Col("b", "varchar", "string"), Col("f", "varchar", "dravo.Filter")});
    Add("test", "u", {Col("a"), Col("d")});
    Add("test", "v", {Col("x"), Col("ab")});
    namespace pr = primitive;
    Add("test", "pr", {Col("a")}, {pr::D{{"$project", pr::D{{"a", int32_t{1}}}}}});
    Add("test", "mt", {Col("a")}, {pr::D{{"$match", pr::D{{"a", int32_t{1}}}}}});
    Add("test", "sh", {Col("a")});
    Add("db2", "t", {Col("a"), Col("z")});
    catalog::Info info;
    for (const char* db : {"test", "db2"}) {
      catalog::DatabaseInfo& d = info.Databases[db];
      d.Privileges = catalog::kListCollectionsPrivilege | catalog::kFindPrivilege;
      for (const char* c : {"t", "u", "v", "pr", "mt", "sh"}) {
        d.Collections[c] = catalog::CollectionInfo{};
      }
    }
    info.Databases["test"].Collections["sh"].IsSharded = true;
    auto built = catalog::Build(schema, vars, info, false);
    EXPECT_TRUE(built.ok()) << built.status().ToString();
    cat = *built;
    cfg.catalog = cat;
    cfg.variables = vars;
    cfg.dbName = "test";
  }

  static std::shared_ptr<schema::Column> Col(std::string name, std::string_view type = "int",
                                             std::string_view dravo_type = "int") {
    return schema::NewColumn(name, type, name, dravo_type, true, {});
  }
  void Add(const std::string& db, const std::string& name,
           std::vector<std::shared_ptr<schema::Column>> cols, bsonutil::Pipeline stages = {}) {
    auto d = schema.Database(db);
    if (d == nullptr) {
      d = schema::NewDatabase(log.logger(), db, {}, false);
      ASSERT_TRUE(schema.AddDatabase(d).ok());
    }
    auto t = schema::NewTable(log.logger(), name, name, stages, std::move(cols), {}, {}, false);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    d->AddTable(log.logger(), *t);
  }

  // The statement as the driver hands it over: parsed and rewritten.
  Result<parser::Statement> Statement(std::string_view sql) const {
    DRAVO_ASSIGN_OR_RETURN(parser::Statement stmt, parser::Parse(sql));
    RewriterConfig rc;
    rc.dbName = cfg.dbName;
    return RewriteStatement(rc, std::move(stmt));
  }

  // A top-level scope with the columns of the given tables of "test" registered, as
  // the FROM clause registers them.
  AlgebrizerPtr Scope(std::initializer_list<std::string_view> tables) const {
    AlgebrizerPtr a = Algebrizer::NewRoot(nullptr, cfg);
    for (std::string_view name : tables) {
      auto db = *cat->Database(*Context::Background(), "test");
      auto table = *db->Table(*Context::Background(), name);
      EXPECT_TRUE(a->RegisterTable("test", name).ok());
      std::vector<std::shared_ptr<Column>> cols;
      for (const auto& c : table->Columns()) {
        auto copy = std::make_shared<Column>(c->Clone());
        copy->SelectID = a->selectID;
        copy->Table = std::string(name);
        copy->Database = "test";
        cols.push_back(std::move(copy));
      }
      EXPECT_TRUE(a->RegisterColumns(cols).ok());
    }
    return a;
  }

  // The first select expression of `SELECT <expr> FROM t`, rewritten.
  Result<parser::Expr> SelectExpr(std::string_view expr) const {
    DRAVO_ASSIGN_OR_RETURN(parser::Statement stmt,
                           Statement("SELECT " + std::string(expr) + " FROM t"));
    auto sel = stmt.As<parser::Select>();
    auto ns = (*sel->SelectExprs)[0].As<parser::NonStarExpr>();
    return ns->Expr;
  }

  // The text of expr translated in scope `a` (clause "field list" unless set).
  std::string Translate(const AlgebrizerPtr& a, std::string_view expr) const {
    Result<parser::Expr> e = SelectExpr(expr);
    if (!e.ok()) return "parse: " + e.status().ToString();
    if (a->currentClause.empty()) a->currentClause = std::string(kFieldList);
    Result<ExprPtr> x = a->TranslateExpr(*e);
    return x.ok() ? (*x)->String() : x.status().ToString();
  }
};

}  // namespace dravo::evaluator::testing
