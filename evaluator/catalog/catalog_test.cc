/*
 * Tests the catalog from its containers up to the tables generated from it. Most cases fill an Env
 * with schema tables, describe the cluster in an Info, call Build, and then inspect the tables or
 * read INFORMATION_SCHEMA rows through ReadAll. Schema and Info have to agree: a schema table is
 * expected in the catalog when the Info knows its collection and lets the user see it. Other cases
 * check the CREATE texts, one of them by running the text in a MariaDB server, and the BSON form
 * in which a DravoTable is written and read back.
 */
#include "evaluator/catalog/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "collation/collation.h"
#include "dravo-driver/bson/marshal.h"
#include "dravoast/astprint/astprint.h"
#include "evaluator/catalog/build.h"
#include "evaluator/catalog/dravo_table.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/testmariadb/testmariadb.h"
#include "schema/column.h"
#include "schema/database.h"
#include "schema/schema.h"
#include "schema/table.h"
#include "schema/test_util.h"

namespace dravo::catalog {
namespace {

namespace p = primitive;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The lookups and reads need a context but no deadline or cancellation, so the background one
// serves them all.
const Context& Bg() { return *Context::Background(); }

// A schema, a captured log and one session's variables, made anew where a test needs them so that
// a SET in one Env stays there. Build gets the same `vars` pointer the test keeps, which is why a
// later Set shows in rows read from a catalog that is already built.
struct Env {
  schema::testing::CapturedLog log;
  schema::Schema schema{false};
  std::shared_ptr<variable::Container> vars;
  Env() {
    // Runs before the containers are made, and again for each further Env in the process, so it
    // has to bear repeated calls.
    variable::Initialize();
    vars = variable::NewSessionContainer(variable::NewGlobalContainer(nullptr));
  }
  // One name serves as SQL column name and as field name. The SQL type is reused as the DravoDB
  // type, except that varchar is paired with string.
  std::shared_ptr<schema::Column> Col(std::string name, std::string_view type = "int") {
    return schema::NewColumn(name, type, name, type == "varchar" ? "string" : type, true, {});
  }
  // Creates the database with its first table and reuses it afterwards. The return type has to
  // stay void, because a GoogleTest ASSERT macro returns from the function without a value.
  void Add(std::string db, std::shared_ptr<schema::Table> t) {
    auto d = schema.Database(db);
    if (d == nullptr) {
      d = schema::NewDatabase(log.logger(), db, {}, false);
      ASSERT_TRUE(schema.AddDatabase(d).ok());
    }
    d->AddTable(log.logger(), t);
  }
  // Table name and collection are separate arguments, so several tables can unwind one collection,
  // as the foreign key test needs.
  std::shared_ptr<schema::Table> Table(std::string name, std::string coll,
                                       std::vector<std::shared_ptr<schema::Column>> cols,
                                       bsonutil::Pipeline stages = {}) {
    return *schema::NewTable(log.logger(), name, coll, stages, std::move(cols), {}, {}, false);
  }
};

// Reads a generated table to its end as text, writing NULL out so that it differs from an empty
// string. Each call starts a new iteration, so a second call sees session variables that were set
// in between.
std::vector<std::vector<std::string>> ReadAll(const DynamicTable& t, std::string_view alias) {
  std::vector<std::vector<std::string>> rows;
  RowIterPtr it = t.Rows(alias);
  // One Row is reused for the whole read, so its values are copied out as text before the next
  // call to Next.
  Row row;
  while (it->Next(Bg(), row)) {
    std::vector<std::string> r;
    for (const values::SQLValue& v : row.Data) r.push_back(v.IsNull() ? "NULL" : v.String());
    rows.push_back(std::move(r));
  }
  EXPECT_TRUE(it->Close().ok());
  return rows;
}

// The cast is unchecked and relies on INFORMATION_SCHEMA holding DynamicTables alone. The returned
// pointer shares ownership of the table, so the table outlives a catalog that the test lets go.
std::shared_ptr<DynamicTable> InfoTable(const SQLCatalog& cat, std::string_view name) {
  auto db = cat.Database(Bg(), "information_schema");
  EXPECT_TRUE(db.ok());
  auto t = (*db)->Table(Bg(), name);
  EXPECT_TRUE(t.ok()) << name;
  return std::static_pointer_cast<DynamicTable>(*t);
}

// Gives each database the listCollections and find bits. The first of them makes its collections
// visible, so the default records put in for the collections need no privileges of their own.
// Database names are given in lower case, which is how FindDatabase looks them up.
Info VisibleAll(std::initializer_list<std::pair<std::string, std::vector<std::string>>> dbs) {
  Info info;
  for (const auto& [db, colls] : dbs) {
    DatabaseInfo& d = info.Databases[db];
    d.Privileges = kListCollectionsPrivilege | kFindPrivilege;
    for (const std::string& c : colls) d.Collections[c] = CollectionInfo{};
  }
  return info;
}

// Fills catalogs by hand, without Build. Errors are compared as whole strings, so the number, the
// SQL state and the quoted name are all fixed here.
TEST(CatalogModel, LookupAndCaseRulesWithErrors) {
  auto cat = New("def", false);
  ASSERT_TRUE(cat->AddDatabase("Sales").ok());
  auto dup = cat->AddDatabase("SALES");
  ASSERT_FALSE(dup.ok());
  // The error quotes the spelling that was refused, while the lookup below gives back the name as
  // it was first added.
  EXPECT_EQ(dup.status().ToString(),
            "ERROR 1007 (HY000): Can't create database 'SALES'; database exists");
  EXPECT_EQ((*cat->Database(Bg(), "sales"))->Name(), "Sales");
  EXPECT_EQ(cat->Databases(Bg()).size(), 1u);
  EXPECT_EQ(cat->Database(Bg(), "nope").status().ToString(),
            "ERROR 1049 (42000): Unknown database 'nope'");

  // With case sensitivity on, `Sales` and `sales` are two databases, and a third spelling finds
  // neither.
  auto cs = New("", true);
  ASSERT_TRUE(cs->AddDatabase("Sales").ok());
  ASSERT_TRUE(cs->AddDatabase("sales").ok());
  EXPECT_FALSE(cs->Database(Bg(), "SALES").ok());

  auto db = *cat->AddDatabase("db");
  EXPECT_EQ(db->Table(Bg(), "Missing").status().ToString(),
            "ERROR 1146 (42S02): Table 'db.Missing' doesn't exist");
  auto t = NewDynamicTable("T", "SYSTEM VIEW", evaluator::NewEmptyRowIter);
  t->AddColumns("T", {{"A", types::EvalString}, {"b", types::EvalInt64}, {"C", types::EvalString}});
  ASSERT_TRUE(db->AddTable(t).ok());
  // Even the very same table object is refused the second time, since the check goes by name.
  EXPECT_EQ(db->AddTable(t).ToString(), "ERROR 1050 (42S01): Table 'T' already exists");
  // Select IDs count from 1, so `b`, the second declaration, has 2, and it is found under `B`.
  EXPECT_EQ((*t->Column("B"))->SelectID, 2);
  // The table sits in `db`, yet its columns report information_schema, the value that all dynamic
  // columns carry.
  EXPECT_EQ((*t->Column("c"))->Database, "information_schema");
  EXPECT_EQ(t->Column("Zed").status().ToString(),
            "ERROR 1054 (42S22): Unknown column 'Zed' in 'T'");
  EXPECT_EQ(t->AddColumn("T", "a", types::EvalString).status().ToString(),
            "ERROR 1060 (42S21): Duplicate column name 'a'");
  // The message quotes at most 192 characters of a name, so 8 of these 200 are cut off.
  const std::string longname(200, 'x');
  EXPECT_EQ(cat->Database(Bg(), longname).status().ToString(),
            "ERROR 1049 (42000): Unknown database '" + std::string(192, 'x') + "'");
}

// Checks what a build derives for the columns: their order, the JSON comment and the polymorphic
// flag. The schema declares b, a, _id, and the catalog lists _id, a, b.
TEST(CatalogBuild, ColumnsCommentsAndPolymorphism) {
  Env env;
  auto t = env.Table(
      "users", "users",
      {schema::NewColumnWithSampledTypes("b", "varchar", "b", "string", {"string", "int"}),
       schema::NewColumnWithSampledTypes("a", "int", "a", "int", {"int", ""}),
       env.Col("_id", "objectid")});
  env.Add("shop", t);
  auto cat = Build(env.schema, env.vars, VisibleAll({{"shop", {"users"}}}), false);
  ASSERT_TRUE(cat.ok()) << cat.status().ToString();
  // `SHOP` and `Users` find `shop` and `users`, as the connection's catalog ignores case. as()
  // gives null for a table of the other kind, which the next line would catch.
  auto table = (*(*(*cat)->Database(Bg(), "SHOP"))->Table(Bg(), "Users"))->as<DravoTable>();
  ASSERT_NE(table, nullptr);
  EXPECT_THAT(Names(table->Columns()), ElementsAre("_id", "a", "b"));
  // The empty sampled type of `a` appears as "null" in its comment but does not count as a second
  // type. `b` was sampled as string and int, which makes it polymorphic.
  EXPECT_FALSE((*table->Column("a"))->IsPolymorphic);
  EXPECT_EQ((*table->Column("a"))->Comments, R"({ "name": "a", "sampledTypes": ["int", "null"] })");
  EXPECT_TRUE((*table->Column("b"))->IsPolymorphic);
  EXPECT_EQ(table->Comments(), R"({ "collectionName": "users" })");
  ASSERT_EQ(table->PrimaryKeys().size(), 1u);
  EXPECT_EQ(table->PrimaryKeys()[0]->Name, "_id");
  // No collation is recorded for the collection, and the table then compares by utf8_bin.
  EXPECT_EQ(table->Collation().Name(), "utf8_bin");
}

// Builds one schema under two sets of privileges. The database `hidden` is in the schema but in
// neither Info, so it must look as if it did not exist.
TEST(CatalogBuild, PrivilegeVisibilityMatrix) {
  Env env;
  env.Add("a", env.Table("t1", "c1", {env.Col("_id")}));
  env.Add("a", env.Table("t2", "c2", {env.Col("_id")}));
  env.Add("hidden", env.Table("t", "c", {env.Col("_id")}));
  env.Add("empty", env.Table("t", "missing", {env.Col("_id")}));

  struct Case {
    std::string name;
    Info info;
    std::vector<std::string> a_tables;
    bool restricted;
  };
  // `empty` may be listed, but the collection behind its one table, `missing`, has no record, so
  // the database is expected without tables.
  Info list = VisibleAll({{"a", {"c1", "c2"}}, {"empty", {}}});
  Info find_one;
  // The database grants find but not listCollections, so each collection is judged by its own
  // bits: c1 has find and shows t1, c2 has none and t2 is left out.
  find_one.Databases["a"].Privileges = kFindPrivilege;
  find_one.Databases["a"].Collections["c1"].Privileges = kFindPrivilege;
  find_one.Databases["a"].Collections["c2"].Privileges = 0;
  for (const Case& c : {Case{"listCollections", list, {"t1", "t2"}, true},
                        Case{"find on one collection", find_one, {"t1"}, true}}) {
    auto cat = Build(env.schema, env.vars, c.info, false);
    ASSERT_TRUE(cat.ok()) << c.name;
    // In both cases something the schema names, at least the database `hidden`, is withheld from
    // the user, and the catalog has to record that.
    EXPECT_EQ((*cat)->HasAuthRestrictedNamespaces(), c.restricted) << c.name;
    auto db = (*cat)->Database(Bg(), "a");
    ASSERT_TRUE(db.ok()) << c.name;
    std::vector<std::string> names;
    for (const TablePtr& t : (*db)->Tables(Bg())) names.push_back(t->Name());
    EXPECT_EQ(names, c.a_tables) << c.name;
    // The answer is the one for an unknown name, so it does not tell the user that the database
    // exists.
    EXPECT_EQ((*cat)->Database(Bg(), "hidden").status().ToString(),
              "ERROR 1049 (42000): Unknown database 'hidden'");
  }
  // A table over a collection that does not exist is left out silently.
  auto cat = Build(env.schema, env.vars, list, false);
  EXPECT_TRUE((*(*cat)->Database(Bg(), "empty"))->Tables(Bg()).empty());
}

// The cluster information knows every collection the schema names; one that the
// database's listing left out does not exist, and its table is in no catalog list.
TEST(CatalogBuild, TablesOverMissingCollectionsAreLeftOut) {
  Env env;
  env.Add("shop", env.Table("here", "here", {env.Col("_id"), env.Col("a")}));
  env.Add("shop", env.Table("gone", "gone", {env.Col("_id"), env.Col("a")}));
  Info info = VisibleAll({{"shop", {"here", "gone"}}});
  for (const char* c : {"here", "gone"}) {
    // Both collections get the same unique index, so a table over `gone` that slipped through
    // would show in STATISTICS and KEY_COLUMN_USAGE as well as in TABLES.
    info.Databases["shop"].Collections[c].Indexes = {{{"a"}, true, "a_1"}};
  }
  // Existence is separate from privilege: this user may list the database, so IsVisibleCollection
  // still says yes for `gone`, and the table has to be left out because of this flag.
  info.Databases["shop"].Collections["gone"].Exists = false;
  auto cat = Build(env.schema, env.vars, info, false);
  ASSERT_TRUE(cat.ok()) << cat.status().ToString();
  // A table left out because its collection is missing does not count as withheld from the user.
  EXPECT_FALSE((*cat)->HasAuthRestrictedNamespaces());
  EXPECT_FALSE((*(*cat)->Database(Bg(), "shop"))->Table(Bg(), "gone").ok());
  // Zero-based positions of the schema name and table name in a row. They are second and third in
  // TABLES and STATISTICS, but fifth and sixth in KEY_COLUMN_USAGE.
  struct Listing {
    const char* table;
    size_t schema_column, table_column;
  };
  for (const Listing& l :
       {Listing{"TABLES", 1, 2}, Listing{"STATISTICS", 1, 2}, Listing{"KEY_COLUMN_USAGE", 4, 5}}) {
    std::set<std::string> tables;
    for (const auto& row : ReadAll(*InfoTable(**cat, l.table), l.table)) {
      // TABLES also lists the generated tables, so the rows of other databases are skipped.
      if (row.at(l.schema_column) == "shop") tables.insert(row.at(l.table_column));
    }
    EXPECT_THAT(tables, ElementsAre("here")) << l.table;
  }
}

TEST(CatalogBuild, CollectionIndexesAndViewsAndSharding) {
  Env env;
  env.Add("shop", env.Table("users", "users", {env.Col("_id"), env.Col("a"), env.Col("b")}));
  Info info = VisibleAll({{"shop", {"users"}}});
  CollectionInfo& ci = info.Databases["shop"].Collections["users"];
  // Both flags are set on one collection and reach the table separately: the first as the type
  // VIEW, the second through IsSharded.
  ci.IsView = true;
  ci.IsSharded = true;
  ci.Indexes = {{{"a"}, true, "a_1"},  {{"a", "_id"}, true, "a_id"},
                {{"b"}, false, "b_1"}, {{"nope"}, true, "nope_1"},
                {{"b"}, true, "b_u"},  {{"a", "b"}, false, "a_b"}};
  auto cat = Build(env.schema, env.vars, info, false);
  ASSERT_TRUE(cat.ok());
  auto t = (*(*(*cat)->Database(Bg(), "shop"))->Table(Bg(), "users"))->as<DravoTable>();
  EXPECT_EQ(t->Type(), "VIEW");
  EXPECT_TRUE(t->IsSharded());
  std::vector<std::string> names;
  for (const Index& i : t->Indexes()) names.push_back(i.constraintName);
  // Four of the six indexes remain. `a_id` includes the primary key column `_id`, and `nope_1` is
  // over a field that has no column. Unique indexes are renamed with a running number that the
  // dropped ones do not use up, so `a_1` becomes shop_users_1_UNIQUE and `b_u` becomes
  // shop_users_2_UNIQUE; the others keep their names.
  EXPECT_THAT(names, ElementsAre("shop_users_1_UNIQUE", "b_1", "shop_users_2_UNIQUE", "a_b"));
  EXPECT_EQ(GetIndexKey(**t->Column("a"), *t), "UNI");
  // `b` is in the plain index b_1 and in the unique b_u, and the unique one decides the answer.
  EXPECT_EQ(GetIndexKey(**t->Column("b"), *t), "UNI");
  EXPECT_EQ(GetIndexKey(**t->Column("_id"), *t), "PRI");

  // The same Info in write mode gives the table no indexes at all.
  auto write = Build(env.schema, env.vars, info, true);
  EXPECT_TRUE((*(*(*write)->Database(Bg(), "shop"))->Table(Bg(), "users"))->Indexes().empty());
}

// The user's database is visible, so it enters the catalog first, and the generated database of
// that name can no longer be added. Build hands on that error; the two are not merged.
TEST(CatalogBuild, ReservedDatabaseNamesFail) {
  Env env;
  env.Add("INFORMATION_SCHEMA", env.Table("t", "c", {env.Col("_id")}));
  auto cat = Build(env.schema, env.vars, VisibleAll({{"information_schema", {"c"}}}), false);
  EXPECT_EQ(cat.status().ToString(),
            "ERROR 1007 (HY000): Can't create database 'INFORMATION_SCHEMA'; database exists");
}

TEST(CatalogBuild, CollectionCollations) {
  CollectionCollation c;
  c.Locale = "en_US";
  c.Strength = 2;
  c.CaseLevel = true;
  // The underscore of the locale becomes a hyphen, and the keys follow in alphabetical order.
  // Settings left alone are written out as false, the case level shows as kc-true, and strength 2
  // as ks-level2.
  EXPECT_EQ(*CollationLanguageTag(c), "en-US-u-kb-false-kc-true-kk-false-kn-false-ks-level2");
  c.Alternate = "non-ignorable";
  // Strength 6 yields no ks key, and the alternate setting `non-ignorable` adds no key either, so
  // the tag gets shorter although one more setting is given.
  c.Strength = 6;
  EXPECT_EQ(*CollationLanguageTag(c), "en-US-u-kb-false-kc-true-kk-false-kn-false");
  auto coll = CollationFromDravoDB(c);
  ASSERT_TRUE(coll.ok()) << coll.status().ToString();
  EXPECT_EQ((*coll)->Name(), "");
  EXPECT_EQ((*coll)->CharsetName(), "utf8");

  CollectionCollation fr;
  fr.Locale = "fr";
  fr.Strength = 1;
  auto ci = CollationFromDravoDB(fr);
  ASSERT_TRUE(ci.ok());
  // At strength 1 just the base letters count, so neither the case nor the accent in `CÔTE` makes
  // a difference. The default collation tells the two words apart.
  EXPECT_EQ((*ci)->CompareString("cote", "CÔTE"), 0);
  EXPECT_NE(collation::Default().CompareString("cote", "CÔTE"), 0);

  CollectionCollation simple;
  simple.Locale = "simple";
  // This is a success that holds a null pointer: null stands for comparing bytes, not for a
  // failure.
  EXPECT_EQ(*CollationFromDravoDB(simple), nullptr);

  // A locale that is no language tag costs that table its collation, not the build.
  Env env;
  env.Add("shop", env.Table("t", "c", {env.Col("_id")}));
  Info info = VisibleAll({{"shop", {"c"}}});
  // The collation is optional, so it needs a value before its locale can be set through the arrow
  // on the next line.
  info.Databases["shop"].Collections["c"].Collation = CollectionCollation{};
  info.Databases["shop"].Collections["c"].Collation->Locale = "not a locale!";
  // Passing the Env's logger sends the warnings to the captured log, where the loop below can find
  // them.
  auto cat = Build(env.schema, env.vars, info, false, &env.log.logger());
  ASSERT_TRUE(cat.ok()) << cat.status().ToString();
  EXPECT_EQ((*(*(*cat)->Database(Bg(), "shop"))->Table(Bg(), "t"))->Collation().Name(), "utf8_bin");
  bool warned = false;
  for (const std::string& line : env.log.Lines()) {
    // Warning lines start with `W `. The line must also name the locale, so that some other
    // warning cannot satisfy the test.
    warned =
        warned || (line.rfind("W ", 0) == 0 && line.find("not a locale!") != std::string::npos);
  }
  EXPECT_TRUE(warned);

  // A bad extension value still fails the build with 1273.
  info.Databases["shop"].Collections["c"].Collation->Locale = "en";
  info.Databases["shop"].Collections["c"].Collation->CaseFirst = "up per";
  // CollationFromDravoDB reports a plain error that names the setting. The expected text shows the
  // error number and the quoted database and table in front of it.
  auto bad = Build(env.schema, env.vars, info, false);
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.status().ToString(),
              HasSubstr("ERROR 1273 (HY000): unable to translate DravoDB's collation for "
                        "\"shop\".\"t\": unable to translate caseFirst (up per)"));
}

// Makes the document form of an $unwind stage. The dollar sign is added to the path here, so
// callers pass `items.parts`; the index name goes in as it is.
p::D Unwind(std::string path, std::string index) {
  return p::D{{"$unwind", p::D{{"path", "$" + path}, {"includeArrayIndex", index}}}};
}

// Four tables, added out of order, over two collections. Three of them read `t` with zero, one and
// two $unwind stages and should form a chain of foreign keys; the fourth has a matching stage but
// reads another collection.
TEST(CatalogBuild, ForeignKeysAndTableOrder) {
  Env env;
  env.Add("shop", env.Table("t_items", "t", {env.Col("_id"), env.Col("items_idx")},
                            {Unwind("items", "items_idx")}));
  env.Add("shop", env.Table("t", "t", {env.Col("_id")}));
  env.Add("shop", env.Table("t_items_parts", "t",
                            {env.Col("_id"), env.Col("items_idx"), env.Col("parts_idx")},
                            {Unwind("items", "items_idx"), Unwind("items.parts", "parts_idx")}));
  env.Add("shop", env.Table("other", "o", {env.Col("_id"), env.Col("items_idx")},
                            {Unwind("items", "items_idx")}));
  auto cat = Build(env.schema, env.vars, VisibleAll({{"shop", {"t", "o"}}}), false);
  ASSERT_TRUE(cat.ok()) << cat.status().ToString();
  auto db = *(*cat)->Database(Bg(), "shop");
  std::vector<std::string> order;
  for (const TablePtr& t : db->Tables(Bg())) order.push_back(t->Name());
  // Tables come by their number of $unwind stages: none for t, one for other and t_items, two for
  // t_items_parts. The two with one stage stand in name order, although t_items was added first.
  EXPECT_THAT(order, ElementsAre("t", "other", "t_items", "t_items_parts"));

  auto items = *db->Table(Bg(), "t_items");
  ASSERT_EQ(items->ForeignKeys().size(), 1u);
  const ForeignKey& fk = items->ForeignKeys()[0];
  // The name is put together from the database, the table, the table referred to and a number.
  EXPECT_EQ(fk.constraintName, "fk_shop_t_items_to_t_1");
  EXPECT_EQ(fk.foreignTable, "t");
  // items_idx exists in t_items alone, so `_id` is the one key column it shares with t.
  EXPECT_THAT(Names(fk.columns), ElementsAre("_id"));
  auto parts = *db->Table(Bg(), "t_items_parts");
  ASSERT_EQ(parts->ForeignKeys().size(), 1u);
  // The table with two stages refers to the nearest one, t_items, and not straight to t. The key
  // columns they have in common are `_id` and `items_idx`.
  EXPECT_EQ(parts->ForeignKeys()[0].foreignTable, "t_items");
  EXPECT_THAT(Names(parts->ForeignKeys()[0].columns), ElementsAre("_id", "items_idx"));
  // Same stage and same columns as t_items, but the collection is `o`, so nothing relates it to
  // the other tables.
  EXPECT_TRUE((*db->Table(Bg(), "other"))->ForeignKeys().empty());

  // The primary key is `_id` plus the index column of each $unwind, three columns here, and the
  // foreign key covers the first two. The length argument has no effect, as none of the columns is
  // a varchar.
  EXPECT_EQ(GenerateCreateTable(*parts, 0),
            "CREATE TABLE `t_items_parts` (\n"
            "  `_id` bigint(20) DEFAULT NULL COMMENT '{ \"name\": \"_id\" }',\n"
            "  `items_idx` bigint(20) DEFAULT NULL COMMENT '{ \"name\": \"items_idx\" }',\n"
            "  `parts_idx` bigint(20) DEFAULT NULL COMMENT '{ \"name\": \"parts_idx\" }',\n"
            "  PRIMARY KEY (`_id`,`items_idx`,`parts_idx`),\n"
            "  CONSTRAINT `fk_shop_t_items_parts_to_t_items_1` FOREIGN KEY (`_id`,`items_idx`) "
            "REFERENCES `t_items` (`_id`,`items_idx`) ON DELETE CASCADE ON UPDATE CASCADE\n"
            ") ENGINE=DravoDB DEFAULT CHARSET=utf8 COLLATE=utf8_bin COMMENT='{ \"collectionName\": "
            "\"t\" }'");
}

// Fixes the exact text for generated tables, which are written as temporary MEMORY tables, and for
// databases. A backtick inside a name is doubled, so it does not end the quoted name.
TEST(CreateText, GoldenTextsAndQuoting) {
  auto t = NewDynamicTable("we`ird", "SYSTEM VIEW", evaluator::NewEmptyRowIter);
  t->AddColumns("we`ird", {{"na`me", types::EvalString},
                           {"flag", types::EvalBoolean},
                           {"any", types::EvalPolymorphic}});
  // The length argument of 100 shows as varchar(100). A polymorphic column has no MySQL type to
  // name and is written as <unknown>.
  EXPECT_EQ(GenerateCreateTable(*t, 100),
            "CREATE TEMPORARY TABLE `we``ird` (\n"
            "  `na``me` varchar(100) COLLATE utf8_general_ci DEFAULT NULL,\n"
            "  `flag` tinyint(1) DEFAULT NULL,\n"
            "  `any` <unknown> DEFAULT NULL\n"
            ") ENGINE=MEMORY DEFAULT CHARSET=utf8 COLLATE=utf8_general_ci");
  auto empty = NewDynamicTable("e", "SYSTEM VIEW", evaluator::NewEmptyRowIter);
  // Without columns, the line breaks before and after the column list remain and leave one empty
  // line.
  EXPECT_EQ(GenerateCreateTable(*empty, 0),
            "CREATE TEMPORARY TABLE `e` (\n\n) ENGINE=MEMORY DEFAULT CHARSET=utf8 "
            "COLLATE=utf8_general_ci");
  EXPECT_EQ(GenerateCreateDatabase("d`b", ""),
            "CREATE DATABASE `d``b` /*!40100 DEFAULT CHARACTER SET utf8 */");
  // The modifier goes into a version comment of its own ahead of the name; with an empty modifier,
  // as above, that comment is left out.
  EXPECT_EQ(GenerateCreateDatabase("db", "IF NOT EXISTS"),
            "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `db` /*!40100 DEFAULT CHARACTER SET utf8 */");
  // A length of 0 means that no limit was given, and 65535 is used in its place.
  EXPECT_EQ(TranslateColumnType(types::EvalString, 0), "varchar(65535)");
  EXPECT_EQ(TranslateColumnType(types::EvalUint64, 0), "bigint(20) unsigned");
  EXPECT_EQ(TranslateColumnType(types::EvalBinary, 0), "<unknown>");
}

// Gives the same upper-case digits as the SQL function HEX, so names with quotes, tabs or line
// breaks can be compared with query output without any unescaping. The bytes are read as unsigned,
// since a negative char would make the digit index negative: 0xC3 gives index 12, `C`, and then 3,
// `3`.
std::string Hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The CREATE text of tables whose names and field paths try to break out of their
// quotes, replayed into MariaDB: each creates exactly the table it describes, the
// column comments read back as written and are JSON naming the field, and nothing
// else happens (the table beside it is still there).
TEST(CreateText, HostileNamesReplayIntoMariaDB) {
  // mkdtemp writes the chosen name over the six X in place, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/dravo-create-replay-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Declared ahead of the server so that it is destroyed after it: the directory is removed once
  // the server object is gone, also when an assertion ends the test early.
  struct RemoveDir {
    std::string path;
    ~RemoveDir() { std::filesystem::remove_all(path); }
  } remove_dir{dir};
  auto mariadb = testmariadb::Server::Start(dir);
  ASSERT_TRUE(mariadb.ok()) << mariadb.status().ToString();
  // The cases vary the quoting: a backslash before a quote, a bare quote, backticks in names with
  // JSON syntax in the field, control characters, and text beyond ASCII next to something that
  // looks like a JSON escape. The field with a NUL inside needs an explicit length, because a C
  // string would end at that NUL; the 20 covers 19 written characters and the literal's closing
  // NUL.
  struct Case {
    std::string table, column, field;
  } cases[] = {
      {"t1", "a\\', b INT) ENGINE=MEMORY; DROP TABLE t; --x",
       "a\\', b INT) ENGINE=MEMORY; DROP TABLE t; -- "},
      {"t2", "a', b INT); DROP TABLE t; --x", "a', b INT); DROP TABLE t; -- "},
      {"t`3; DROP TABLE t; --x", "x`, b INT); DROP TABLE t; #x", "x\"} ], \"name\": \"y"},
      {"t\\'4", "back\\", std::string("nul\0line\nfeed\r\ttab\\", 20)},
      {"t5", "caf\xc3\xa9 \"q\"", "caf\xc3\xa9.\\u0022"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Env env;
    env.Add("shop", env.Table(c.table, "coll",
                              {env.Col("_id"),
                               schema::NewColumnWithSampledTypes(c.column, "varchar", c.field,
                                                                 "string", {"string", ""})}));
    auto cat = Build(env.schema, env.vars, VisibleAll({{"shop", {"coll"}}}), false);
    ASSERT_TRUE(cat.ok()) << cat.status().ToString();
    auto table = *(*(*cat)->Database(Bg(), "shop"))->Table(Bg(), c.table);
    const std::string text = GenerateCreateTable(*table, 100);
    // Databases r1, r2 and so on keep the cases apart in the one server.
    const std::string db = "r" + std::to_string(++n);
    // MariaDB has no DravoDB engine: without NO_ENGINE_SUBSTITUTION it uses its own.
    auto replay = (*mariadb)->Query("CREATE DATABASE " + db + "; USE " + db +
                                    "; CREATE TABLE t (x INT); INSERT INTO t VALUES (7);"
                                    " SET SESSION sql_mode = '';\n" +
                                    text + ";\n");
    ASSERT_TRUE(replay.ok()) << replay.status().ToString() << "\n" << text;
    // `TABLE_NAME = 't'` is 0 for the created table and 1 for `t`, so the created one comes first.
    // The output is then three lines, the two names in hexadecimal and the row 7; an extra or a
    // lost table would change it.
    auto tables = (*mariadb)->Query(
        "SELECT HEX(TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + db +
        "' ORDER BY TABLE_NAME = 't'; SELECT x FROM " + db + ".t;");
    ASSERT_TRUE(tables.ok()) << tables.status().ToString();
    EXPECT_EQ(*tables, Hex(c.table) + "\n" + Hex("t") + "\n7\n");
    auto columns = (*mariadb)->Query(
        "SELECT HEX(COLUMN_NAME), HEX(COLUMN_COMMENT) FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = '" +
        db + "' AND TABLE_NAME <> 't' ORDER BY ORDINAL_POSITION;");
    ASSERT_TRUE(columns.ok()) << columns.status().ToString();
    const Columns cols = table->Columns();
    ASSERT_EQ(cols.size(), 2u);
    // The catalog puts `_id` first, so index 1 is the column under test. Columns of a result row
    // are separated by tabs and rows by line breaks, which is safe to split on because the values
    // are in hexadecimal.
    EXPECT_EQ(*columns, Hex("_id") + "\t" + Hex(cols[0]->Comments) + "\n" + Hex(c.column) + "\t" +
                            Hex(cols[1]->Comments) + "\n");
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, and
    // the assertion can then print the text.
    nlohmann::json comment = nlohmann::json::parse(cols[1]->Comments, nullptr, false);
    ASSERT_FALSE(comment.is_discarded()) << cols[1]->Comments;
    EXPECT_EQ(comment.value("name", ""), c.field);
    // The empty sampled type is written as "null", and the types come in sorted order, not in the
    // order given.
    EXPECT_EQ(comment["sampledTypes"], nlohmann::json::parse(R"(["null", "string"])"));
    nlohmann::json table_comment = nlohmann::json::parse(table->Comments(), nullptr, false);
    EXPECT_EQ(table_comment.value("collectionName", ""), "coll");
  }
}

TEST(InformationSchema, TableListAndColumnCounts) {
  Env env;
  // An empty Info makes none of the user's databases visible, so the two generated ones are all
  // that is left.
  auto cat = Build(env.schema, env.vars, Info{}, false);
  ASSERT_TRUE(cat.ok());
  std::vector<std::string> dbs;
  for (const DatabasePtr& d : (*cat)->Databases(Bg())) dbs.push_back(d->Name());
  EXPECT_THAT(dbs, ElementsAre("INFORMATION_SCHEMA", "mysql"));
  // Names and column counts are compared by position, so the order in which the tables are added
  // is fixed here too. Note that it is not alphabetical towards the end, where the variable and
  // status tables follow VIEWS.
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"CHARACTER_SETS", 4},
      {"COLLATIONS", 6},
      {"COLLATION_CHARACTER_SET_APPLICABILITY", 2},
      {"COLUMNS", 21},
      {"COLUMN_PRIVILEGES", 7},
      {"ENGINES", 6},
      {"EVENTS", 24},
      {"FILES", 38},
      {"KEY_COLUMN_USAGE", 12},
      {"ndb_transid_mysql_connection_map", 3},
      {"PARAMETERS", 16},
      {"PARTITIONS", 25},
      {"PLUGINS", 11},
      {"PROFILING", 18},
      {"REFERENTIAL_CONSTRAINTS", 11},
      {"ROUTINES", 31},
      {"SCHEMATA", 5},
      {"SCHEMA_PRIVILEGES", 5},
      {"STATISTICS", 16},
      {"TABLES", 21},
      {"TABLESPACES", 9},
      {"TABLE_CONSTRAINTS", 6},
      {"TABLE_PRIVILEGES", 6},
      {"TRIGGERS", 22},
      {"USER_PRIVILEGES", 4},
      {"VIEWS", 10},
      {"GLOBAL_VARIABLES", 2},
      {"GLOBAL_STATUS", 2},
      {"SESSION_VARIABLES", 2},
      {"SESSION_STATUS", 2}};
  const auto& tables = (*(*cat)->Database(Bg(), "INFORMATION_SCHEMA"))->Tables(Bg());
  ASSERT_EQ(tables.size(), expected.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(tables[i]->Name(), expected[i].first);
    EXPECT_EQ(tables[i]->Columns().size(), expected[i].second) << expected[i].first;
    EXPECT_EQ(tables[i]->Type(), "SYSTEM VIEW");
  }
  auto tables_t = InfoTable(**cat, "tables");
  EXPECT_EQ((*tables_t->Column("VERSION"))->ColumnType->EvalType, types::EvalUint64);
  auto proc = *(*(*cat)->Database(Bg(), "MYSQL"))->Table(Bg(), "PROC");
  EXPECT_EQ(proc->Columns().size(), 20u);
  EXPECT_EQ((*proc->Column("created"))->ColumnType->EvalType, types::EvalDatetime);
  // `proc`, like ENGINES below, declares its columns but gives no rows.
  EXPECT_TRUE(ReadAll(*std::static_pointer_cast<DynamicTable>(proc), "proc").empty());
  EXPECT_TRUE(ReadAll(*InfoTable(**cat, "ENGINES"), "ENGINES").empty());
}

// Follows one small table with a unique index through the generated tables, so that the rows of
// one can be checked against those of another.
TEST(InformationSchema, RowsOfASmallCatalog) {
  Env env;
  env.Add("shop", env.Table("users", "users", {env.Col("_id"), env.Col("name", "varchar")}));
  Info info = VisibleAll({{"shop", {"users"}}});
  info.Databases["shop"].Collections["users"].Indexes = {{{"name"}, true, "name_1"}};
  auto cat = *Build(env.schema, env.vars, info, false);

  auto schemata = ReadAll(*InfoTable(*cat, "SCHEMATA"), "s");
  ASSERT_EQ(schemata.size(), 3u);
  EXPECT_THAT(schemata[0], ElementsAre("def", "shop", "utf8", "utf8_bin", ""));

  auto tables = ReadAll(*InfoTable(*cat, "TABLES"), "TABLES");
  // One user table, thirty INFORMATION_SCHEMA tables and mysql.proc make 32 rows.
  ASSERT_EQ(tables.size(), 1u + 30 + 1);
  EXPECT_THAT(tables[0],
              ElementsAre("def", "shop", "users", "BASE TABLE", "", "NULL", "", "NULL", "NULL",
                          "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
                          "utf8_bin", "NULL", "NULL", R"({ "collectionName": "users" })"));
  // Row 0 is the user's table, so COLUMNS, the fourth of the generated tables, is at index 4.
  EXPECT_EQ(tables[4][2], "COLUMNS");
  EXPECT_EQ(tables.back()[2], "proc");

  auto columns = ReadAll(*InfoTable(*cat, "COLUMNS"), "c");
  ASSERT_GE(columns.size(), 2u);
  // With the session's default the varchar has 65535 characters, and at three bytes for a utf8
  // character that is 196605 bytes. The unique index on `name` shows as UNI.
  EXPECT_THAT(columns[1],
              ElementsAre("def", "shop", "users", "name", "2", "NULL", "YES", "varchar", "65535",
                          "196605", "NULL", "NULL", "NULL", "utf8", "utf8_bin", "varchar(65535)",
                          "UNI", "", "select", R"({ "name": "name" })", ""));
  EXPECT_EQ(columns[0][16], "PRI");
  // The sizes MariaDB reports for the same declared types (its INFORMATION_SCHEMA):
  // characters and bytes, precision and scale, fractional digits.
  bool found = false;
  for (const auto& row : columns) {
    if (row[2] == "COLUMNS" && row[3] == "ORDINAL_POSITION") {
      found = true;
      // The half-open range 8 to 13 takes five values. For this integer column the precision and
      // the scale are set, 19 and 0, and the text and time sizes are NULL.
      EXPECT_THAT(std::vector<std::string>(row.begin() + 8, row.begin() + 13),
                  ElementsAre("NULL", "NULL", "19", "0", "NULL"));
    }
  }
  EXPECT_TRUE(found);

  // Set after the build, on the container the catalog already holds. The next read shows 255
  // characters and 255 * 3 = 765 bytes without a new build.
  ASSERT_TRUE(env.vars
                  ->Set("dravodb_max_varchar_length", variable::SessionScope, variable::SystemKind,
                        values::NewSQLInt64(values::DravoSQLValueKind, 255))
                  .ok());
  auto narrowed = ReadAll(*InfoTable(*cat, "COLUMNS"), "c");
  EXPECT_EQ(narrowed[1][15], "varchar(255)");
  EXPECT_EQ(narrowed[1][8], "255");
  EXPECT_EQ(narrowed[1][9], "765");

  auto kcu = ReadAll(*InfoTable(*cat, "KEY_COLUMN_USAGE"), "k");
  // One row for the primary key column `_id` and one for the column of the unique index, which
  // appears under its generated constraint name and not as `name_1`.
  ASSERT_EQ(kcu.size(), 2u);
  EXPECT_EQ(kcu[0][2], "PRIMARY");
  EXPECT_EQ(kcu[1][2], "shop_users_1_UNIQUE");
  auto stats = ReadAll(*InfoTable(*cat, "STATISTICS"), "s");
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[1][5], "name");
  auto tc = ReadAll(*InfoTable(*cat, "TABLE_CONSTRAINTS"), "t");
  ASSERT_EQ(tc.size(), 2u);
  EXPECT_THAT(tc[0], ElementsAre("def", "shop", "PRIMARY", "shop", "users", "PRIMARY KEY"));
  EXPECT_THAT(tc[1], ElementsAre("def", "shop", "shop_users_1_UNIQUE", "shop", "users", "UNIQUE"));
  // The table is not unwound from another one, so there is no foreign key to report.
  EXPECT_TRUE(ReadAll(*InfoTable(*cat, "REFERENTIAL_CONSTRAINTS"), "r").empty());

  // The alias names the rows' table; the database is always information_schema.
  RowIterPtr it = InfoTable(*cat, "STATISTICS")->Rows("st");
  Row row;
  ASSERT_TRUE(it->Next(Bg(), row));
  EXPECT_EQ(row.NameAt(0).Table, "st");
  EXPECT_EQ(row.NameAt(0).Database, "information_schema");
  // Positions in a row count from 0 and select IDs from 1, so position 3 has select ID 4.
  EXPECT_EQ(row.NameAt(3).SelectID, 4);
  EXPECT_TRUE(it->Close().ok());
  // After Close a further Next reports the end.
  EXPECT_FALSE(it->Next(Bg(), row));
}

// The generated tables of two users' catalogs hold one column set, while their rows
// come from each user's own catalog: what one may see never shows in the other's, and
// a session setting of one does not reach the other's rows.
TEST(InformationSchema, SharedColumnsKeepEachUsersRows) {
  Env env;
  env.Add("shop", env.Table("orders", "orders", {env.Col("_id"), env.Col("total")}));
  env.Add("shop", env.Table("salaries", "salaries", {env.Col("_id"), env.Col("amount")}));
  env.Add("hr", env.Table("staff", "staff", {env.Col("_id")}));
  Info everything = VisibleAll({{"shop", {"orders", "salaries"}}, {"hr", {"staff"}}});
  // The clerk may read one collection. `salaries` has no record and `hr` no entry, so neither may
  // show in the lists below.
  Info clerk;
  clerk.Databases["shop"].Privileges = kFindPrivilege;
  clerk.Databases["shop"].Collections["orders"].Privileges = kFindPrivilege;
  auto admin_vars = env.vars;
  auto clerk_vars = variable::NewSessionContainer(variable::NewGlobalContainer(nullptr));
  ASSERT_TRUE(clerk_vars
                  ->Set("dravodb_max_varchar_length", variable::SessionScope, variable::SystemKind,
                        values::NewSQLInt64(values::DravoSQLValueKind, 10))
                  .ok());
  // Both catalogs come from the same schema. They differ in the Info and the session variables, so
  // a difference between their rows has to come from those two.
  auto admin = *Build(env.schema, admin_vars, everything, false);
  auto mine = *Build(env.schema, clerk_vars, clerk, false);

  // Gives `database.table` for the user's own tables. The generated databases are left out because
  // both users see them alike.
  auto user_tables = [](const SQLCatalog& cat) {
    std::vector<std::string> names;
    for (const auto& row : ReadAll(*InfoTable(cat, "TABLES"), "t")) {
      if (row[1] != "INFORMATION_SCHEMA" && row[1] != "mysql")
        names.push_back(row[1] + "." + row[2]);
    }
    return names;
  };
  auto user_columns = [](const SQLCatalog& cat) {
    std::vector<std::string> names;
    for (const auto& row : ReadAll(*InfoTable(cat, "COLUMNS"), "c")) {
      if (row[1] != "INFORMATION_SCHEMA" && row[1] != "mysql") {
        names.push_back(row[1] + "." + row[2] + "." + row[3]);
      }
    }
    return names;
  };
  struct Case {
    std::string who;
    std::shared_ptr<SQLCatalog> cat;
    std::vector<std::string> tables, columns, schemata;
  };
  // `hr` comes before `shop` although it was added later: the user's databases are listed by name,
  // and the generated ones follow them.
  const std::vector<Case> cases = {
      {"admin",
       admin,
       {"hr.staff", "shop.orders", "shop.salaries"},
       {"hr.staff._id", "shop.orders._id", "shop.orders.total", "shop.salaries._id",
        "shop.salaries.amount"},
       {"hr", "shop", "INFORMATION_SCHEMA", "mysql"}},
      {"clerk",
       mine,
       {"shop.orders"},
       {"shop.orders._id", "shop.orders.total"},
       {"shop", "INFORMATION_SCHEMA", "mysql"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_tables(*c.cat), c.tables) << c.who;
    EXPECT_EQ(user_columns(*c.cat), c.columns) << c.who;
    std::vector<std::string> schemata;
    for (const auto& row : ReadAll(*InfoTable(*c.cat, "SCHEMATA"), "s")) schemata.push_back(row[1]);
    EXPECT_EQ(schemata, c.schemata) << c.who;
  }
  // Each catalog reads its own session's settings.
  auto varchar_of = [](const SQLCatalog& cat, std::string_view name) {
    for (const auto& row : ReadAll(*InfoTable(cat, "COLUMNS"), "c")) {
      if (row[2] == name && row[3] == "TABLE_NAME") return row[15];
    }
    return std::string();
  };
  EXPECT_EQ(varchar_of(*admin, "TABLES"), "varchar(65535)");
  // The same shared column is reported as varchar(65535) to one user and as varchar(10) to the
  // other. The length is therefore worked out when the rows are read and must not be stored in the
  // shared column.
  EXPECT_EQ(varchar_of(*mine, "TABLES"), "varchar(10)");

  // The generated tables are the same columns in both, and in the same order.
  auto info_db = *admin->Database(Bg(), "information_schema");
  for (const TablePtr& t : info_db->Tables(Bg())) {
    auto theirs = InfoTable(*mine, t->Name());
    // SharesColumnsWith compares pointers, so this asks for one and the same set, not for equal
    // contents.
    EXPECT_TRUE(t->as<DynamicTable>()->SharesColumnsWith(*theirs)) << t->Name();
    EXPECT_EQ(Names(t->Columns()), Names(theirs->Columns())) << t->Name();
  }
}

// A table that declares more columns after its first ones, or a name met again with
// other declarations, gets columns of its own; the shared set is not changed.
TEST(InformationSchema, OwnColumnsWhereDeclarationsDiffer) {
  // The process keeps the first declarations it meets under a name until it ends, so `SHARED_T`
  // must stay a name that no other test declares.
  auto a = NewDynamicTable("SHARED_T", "SYSTEM VIEW", evaluator::NewEmptyRowIter);
  auto b = NewDynamicTable("SHARED_T", "SYSTEM VIEW", evaluator::NewEmptyRowIter);
  auto c = NewDynamicTable("SHARED_T", "SYSTEM VIEW", evaluator::NewEmptyRowIter);
  a->AddColumns("SHARED_T", {{"X", types::EvalString}});
  b->AddColumns("SHARED_T", {{"X", types::EvalString}});
  c->AddColumns("SHARED_T", {{"X", types::EvalInt64}});
  EXPECT_TRUE(a->SharesColumnsWith(*b));
  // `c` declares X with another type, which does not match the stored list, so it gets a set of
  // its own.
  EXPECT_FALSE(a->SharesColumnsWith(*c));
  EXPECT_EQ((*c->Column("x"))->ColumnType->EvalType, types::EvalInt64);
  // Here `b` leaves the shared set: AddColumn puts Y into a copy, and AddColumns then puts Z into
  // a further copy with select ID 3. The set that `a` still holds keeps X alone.
  ASSERT_TRUE(b->AddColumn("SHARED_T", "Y", types::EvalString).ok());
  b->AddColumns("SHARED_T", {{"Z", types::EvalString}});
  EXPECT_THAT(Names(b->Columns()), ElementsAre("X", "Y", "Z"));
  EXPECT_EQ((*b->Column("z"))->SelectID, 3);
  EXPECT_THAT(Names(a->Columns()), ElementsAre("X"));
  EXPECT_FALSE(a->Column("Y").ok());
}

TEST(InformationSchema, CharsetsCollationsAndVariablesFollowSet) {
  Env env;
  auto cat = *Build(env.schema, env.vars, Info{}, false);
  auto charsets = ReadAll(*InfoTable(*cat, "CHARACTER_SETS"), "c");
  ASSERT_EQ(charsets.size(), 31u);
  EXPECT_THAT(charsets[0], ElementsAre("big5", "big5_chinese_ci", "Big5 Traditional Chinese", "2"));
  auto collations = ReadAll(*InfoTable(*cat, "COLLATIONS"), "c");
  EXPECT_EQ(collations.size(), 209u);
  // This table has as many rows as COLLATIONS, one for each collation with its character set.
  EXPECT_EQ(ReadAll(*InfoTable(*cat, "COLLATION_CHARACTER_SET_APPLICABILITY"), "c").size(), 209u);
  bool found_bin = false;
  for (const auto& r : collations) {
    if (r[0] == "utf8_bin") {
      EXPECT_THAT(r, ElementsAre("utf8_bin", "utf8", "83", "No", "Yes", "1"));
      found_bin = true;
    }
  }
  EXPECT_TRUE(found_bin);

  // Looks a variable up by its name in the first column. The word `absent` keeps a missing row
  // apart from a variable whose value is empty.
  auto value_of = [&](std::string_view table, std::string_view name) {
    for (const auto& r : ReadAll(*InfoTable(*cat, table), "v")) {
      if (r[0] == name) return r[1];
    }
    return std::string("absent");
  };
  EXPECT_EQ(value_of("SESSION_VARIABLES", "type_conversion_mode"), "dravosql");
  ASSERT_TRUE(env.vars
                  ->Set("type_conversion_mode", variable::SessionScope, variable::SystemKind,
                        values::NewSQLVarchar(values::DravoSQLValueKind, "mysql"))
                  .ok());
  EXPECT_EQ(value_of("SESSION_VARIABLES", "type_conversion_mode"), "mysql");
  // The SET above had session scope, so the global table still shows the old value.
  EXPECT_EQ(value_of("GLOBAL_VARIABLES", "type_conversion_mode"), "dravosql");
  // Checks that the counter is listed and leaves its value open.
  EXPECT_NE(value_of("SESSION_STATUS", "Queries"), "absent");

  // The value kind follows type_conversion_mode at the time of the read.
  RowIterPtr it = InfoTable(*cat, "SCHEMATA")->Rows("s");
  Row row;
  ASSERT_TRUE(it->Next(Bg(), row));
  // The catalog was built while the mode was still `dravosql`, so this kind can only come from the
  // SET made since.
  EXPECT_EQ(row.Data[0].Kind(), values::MySQLValueKind);
}

TEST(InformationSchema, EarlyCloseAndIndependentReads) {
  Env env;
  auto cat = *Build(env.schema, env.vars, Info{}, false);
  auto columns = InfoTable(*cat, "COLUMNS");
  // Two reads of one table have separate positions: `first` moves on two rows while `second` is
  // still at its first.
  RowIterPtr first = columns->Rows("c");
  RowIterPtr second = columns->Rows("c");
  Row a, b;
  ASSERT_TRUE(first->Next(Bg(), a));
  ASSERT_TRUE(first->Next(Bg(), a));
  ASSERT_TRUE(second->Next(Bg(), b));
  // Position 3 is the column name. With no user tables the list starts with the first column of
  // CHARACTER_SETS.
  EXPECT_EQ(b.Data[3].String(), "CHARACTER_SET_NAME");
  EXPECT_TRUE(first->Close().ok());
  // Closing twice is allowed and succeeds both times.
  EXPECT_TRUE(first->Close().ok());
  EXPECT_FALSE(first->Next(Bg(), a));
  // An open read keeps its catalog; a read started after the catalog is gone ends.
  cat.reset();
  EXPECT_TRUE(second->Next(Bg(), b));
  // Ending the read gives up the last strong reference. `late` then finds no catalog and ends at
  // once, without an error.
  second.reset();
  RowIterPtr late = columns->Rows("c");
  EXPECT_FALSE(late->Next(Bg(), a));
}

// A table with keys, an index and a foreign key, as the build leaves one.
std::shared_ptr<DravoTable> ExchangeFixture(Env& env) {
  auto st =
      env.Table("t_items", "t", {env.Col("_id"), env.Col("items_idx"), env.Col("qty", "varchar")},
                {Unwind("items", "items_idx")});
  auto t = *NewDravoTable("shop", *st, "BASE TABLE", nullptr, false, false);
  Columns cols = t->Columns();
  t->MutableIndexes().push_back(Index{{cols[2], cols[1]}, true, false, "ix"});
  t->MutableForeignKeys().push_back(
      ForeignKey{{cols[0]}, "fk_shop_t_items_to_t_1", "shop", "t", {{"_id", "_id"}}});
  return t;
}

// The written form of one column. BSON documents are ordered and the test compares bytes, so the
// order of the keys matters here, and so does the 64-bit type of `select_id`.
p::D ExchangeColumn(std::string name, std::string sql_type, std::string dravo_type,
                    int64_t select_id, bool pk) {
  return p::D{{"columnType",
               p::D{{"sqlType", sql_type}, {"dravoType", dravo_type}, {"uuidSubType", "binary"}}},
              {"selectID", select_id},
              {"originalTable", "t"},
              {"database", "shop"},
              {"name", name},
              {"dravoName", name},
              {"primaryKey", pk},
              {"comments", "{ \"name\": \"" + name + "\" }"},
              {"isPolymorphic", false},
              {"hasAlteredType", false},
              {"nullable", true}};
}

// The whole form that ExchangeFixture should be written as. Keys and indexes refer to columns by
// name. The failure test replaces entries by position (1 tableName, 2 collation, 3 columns, 4
// primaryKeys, 5 indexes, 6 foreignKeys, 9 pipeline), so a key put in between shifts those
// numbers.
p::D ExchangeGolden() {
  return p::D{
      {"collectionName", "t"},
      {"tableName", "t_items"},
      {"collation", std::string(collation::Default().Name())},
      {"columns", p::A{ExchangeColumn("_id", "int64", "int", 1, true),
                       ExchangeColumn("items_idx", "int64", "int", 2, true),
                       ExchangeColumn("qty", "string", "string", 3, false)}},
      {"primaryKeys", p::A{std::string("_id"), std::string("items_idx")}},
      {"indexes", p::A{p::D{{"columns", p::A{std::string("qty"), std::string("items_idx")}},
                            {"unique", true},
                            {"fullText", false},
                            {"constraintName", "ix"}}}},
      {"foreignKeys", p::A{p::D{{"columns", p::A{std::string("_id")}},
                                {"constraintName", "fk_shop_t_items_to_t_1"},
                                {"foreignDatabase", "shop"},
                                {"foreignTable", "t"},
                                {"localToForeignColumn", p::D{{"_id", "_id"}}}}}},
      {"comments", "{ \"collectionName\": \"t\" }"},
      {"tableType", "BASE TABLE"},
      {"pipeline", "[{\"$unwind\":{\"path\":\"$items\",\"includeArrayIndex\":\"items_idx\"}}]"},
      {"isCaseSensitive", false}};
}

TEST(ExchangeForm, GoldenBytesAndRoundTrip) {
  Env env;
  auto t = ExchangeFixture(env);
  auto bytes = t->MarshalBSON();
  ASSERT_TRUE(bytes.ok()) << bytes.status().ToString();
  auto golden = bson::Marshal(ExchangeGolden());
  ASSERT_TRUE(golden.ok());
  EXPECT_EQ(*bytes, *golden);

  DravoTable back;
  ASSERT_TRUE(back.UnmarshalBSON(*bytes).ok());
  // The sharded flag is not part of the written form: the table read back says true although the
  // one that was written says false.
  EXPECT_TRUE(back.IsSharded());
  EXPECT_FALSE(t->IsSharded());
  EXPECT_EQ(back.Name(), "t_items");
  EXPECT_EQ(back.Collection(), "t");
  EXPECT_EQ(back.Type(), "BASE TABLE");
  EXPECT_EQ(back.Comments(), t->Comments());
  EXPECT_EQ(back.Collation().Name(), collation::Default().Name());
  EXPECT_FALSE(back.IsCaseSensitive());
  EXPECT_EQ(dravoast::astprint::String(back.Pipeline()), dravoast::astprint::String(t->Pipeline()));
  const Columns cols = back.Columns();
  ASSERT_EQ(cols.size(), 3u);
  for (size_t i = 0; i < cols.size(); ++i) {
    const evaluator::Column& a = *cols[i];
    const evaluator::Column& b = *t->Columns()[i];
    EXPECT_EQ(a.ColumnType->EvalType, b.ColumnType->EvalType);
    EXPECT_EQ(a.ColumnType->DravoType, b.ColumnType->DravoType);
    EXPECT_EQ(a.ColumnType->UUIDSubType, b.ColumnType->UUIDSubType);
    EXPECT_EQ(a.SelectID, b.SelectID);
    // The column form carries originalTable but no table name of its own, so this one comes from
    // the table's name.
    EXPECT_EQ(a.Table, "t_items");
    EXPECT_EQ(a.OriginalTable, b.OriginalTable);
    EXPECT_EQ(a.Database, b.Database);
    EXPECT_EQ(a.Name, b.Name);
    // OriginalName and MappingRegistryName are not written either; reading fills both from the
    // column's name.
    EXPECT_EQ(a.OriginalName, a.Name);
    EXPECT_EQ(a.MappingRegistryName, a.Name);
    EXPECT_EQ(a.DravoName, b.DravoName);
    EXPECT_EQ(a.PrimaryKey, b.PrimaryKey);
    EXPECT_EQ(a.Comments, b.Comments);
    EXPECT_EQ(a.Nullable, b.Nullable);
  }
  // Keys, indexes and foreign keys share the read-back column records.
  ASSERT_EQ(back.PrimaryKeys().size(), 2u);
  EXPECT_EQ(back.PrimaryKeys()[1], cols[1]);
  ASSERT_EQ(back.Indexes().size(), 1u);
  EXPECT_THAT(back.Indexes()[0].columns, ElementsAre(cols[2], cols[1]));
  EXPECT_TRUE(back.Indexes()[0].unique);
  EXPECT_EQ(back.Indexes()[0].constraintName, "ix");
  ASSERT_EQ(back.ForeignKeys().size(), 1u);
  EXPECT_THAT(back.ForeignKeys()[0].columns, ElementsAre(cols[0]));
  EXPECT_EQ(back.ForeignKeys()[0].foreignTable, "t");
  EXPECT_EQ(back.ForeignKeys()[0].localToForeignColumn.at("_id"), "_id");
  // The form says isCaseSensitive false, so the table read back finds `qty` under `QTY`. The
  // comparison is between pointers, so it must be the very same column.
  EXPECT_EQ(*back.Column("QTY"), cols[2]);
  // Written again it gives the same bytes.
  EXPECT_EQ(*back.MarshalBSON(), *bytes);
}

TEST(ExchangeForm, NullListsMixedCaseNamesAndFailures) {
  // Null lists give no keys; key names are looked up under the table's case rule.
  p::D form = ExchangeGolden();
  form[4].Value = p::A{std::string("_ID")};
  form[5].Value = p::Null{};
  form[6].Value = p::Null{};
  DravoTable t;
  ASSERT_TRUE(t.UnmarshalBSON(*bson::Marshal(form)).ok());
  ASSERT_EQ(t.PrimaryKeys().size(), 1u);
  EXPECT_EQ(t.PrimaryKeys()[0]->Name, "_id");
  EXPECT_TRUE(t.Indexes().empty());
  EXPECT_TRUE(t.ForeignKeys().empty());

  // `key` is the position of the entry to replace in the golden form, and `message` a part of the
  // error that must appear.
  struct Case {
    size_t key;
    p::Any value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {2, std::string("no_such"),
       "failed to unmarshal DravoTable: invalid collation name \"no_such\""},
      {4, p::A{std::string("nope")},
       "failed to unmarshal DravoTable: unknown column \"nope\" for primary key"},
      {5, p::A{p::D{{"columns", p::A{std::string("nope")}}}},
       "failed to unmarshal DravoTable: unknown column \"nope\" for index"},
      {6, p::A{p::D{{"columns", p::A{std::string("nope")}}}},
       "failed to unmarshal DravoTable: unknown column \"nope\" for foreign key"},
      {9, std::string("[{"), "failed to unmarshal DravoTable: failed to parse pipeline"},
      {1, int32_t{7}, "failed to unmarshal DravoTable: "},
      {3, p::A{p::D{{"columnType", p::D{{"sqlType", "nonsense"}}}}},
       "failed to unmarshal DravoTable: unknown EvalType name \"nonsense\""},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh valid form with one entry replaced, so the failure comes from
    // that entry. For the number given as table name just the common prefix of the message is
    // checked.
    p::D bad = ExchangeGolden();
    bad[c.key].Value = c.value;
    // The receiving table keeps what it held.
    Status s = t.UnmarshalBSON(*bson::Marshal(bad));
    EXPECT_THAT(s.ToString(), HasSubstr(c.message)) << c.key;
    // `t` still has the one primary key column of the form read above. The golden form names two,
    // so a count of 1 shows that nothing was taken over from the failed read.
    EXPECT_EQ(t.PrimaryKeys().size(), 1u);
    EXPECT_EQ(t.Columns().size(), 3u);
    EXPECT_EQ(t.Name(), "t_items");
  }

  // A collection's own collation has no name, so its table cannot be read back.
  Env env;
  auto st = env.Table("c", "c", {env.Col("_id")});
  auto icu = collation::NewCollation("en-US", "utf8", 1);
  ASSERT_TRUE(icu.ok()) << icu.status().ToString();
  auto nameless = *NewDravoTable("shop", *st, "BASE TABLE", *icu, false, false);
  DravoTable none;
  // Writing such a table works. The error comes when it is read, where the collation is looked up
  // by its name.
  EXPECT_THAT(none.UnmarshalBSON(*nameless->MarshalBSON()).ToString(),
              HasSubstr("invalid collation name \"\""));
}

// The parsed pipeline of a schema table is shared by the catalogs built from it, and
// follows the table: a stage added later shows in the next catalog's table, and tables
// with other pipelines keep theirs.
TEST(DravoTableTest, SchemaPipelineFollowsItsTable) {
  Env env;
  // Reduces a pipeline to the names of its stages, which is enough to tell the pipelines of this
  // test apart.
  auto stages = [](const DravoTable& t) {
    std::vector<std::string> out;
    for (const auto& st : t.Pipeline()->Stages) out.push_back(st->StageName());
    return out;
  };
  auto unwound = env.Table("t_items", "t", {env.Col("_id")}, {Unwind("items", "items_idx")});
  auto plain = env.Table("t", "t", {env.Col("_id")});
  auto first = *NewDravoTable("shop", *unwound, "BASE TABLE", nullptr, false, false);
  auto again = *NewDravoTable("shop", *unwound, "BASE TABLE", nullptr, false, false);
  EXPECT_EQ(stages(*first), std::vector<std::string>{"$unwind"});
  // Compares pointers: both tables hold the one parsed pipeline, not two equal ones.
  EXPECT_EQ(first->Pipeline(), again->Pipeline());
  EXPECT_TRUE(stages(**NewDravoTable("shop", *plain, "BASE TABLE", nullptr, false, false)).empty());
  ASSERT_TRUE(unwound->AddPipelineStage(p::D{{"$limit", int32_t{5}}}).ok());
  auto later = *NewDravoTable("shop", *unwound, "BASE TABLE", nullptr, false, false);
  EXPECT_EQ(stages(*later), (std::vector<std::string>{"$unwind", "$limit"}));
  // `first` keeps the pipeline it was made with. The added stage leads to another parsed pipeline
  // for `later` and does not change the one that existing catalogs may be reading.
  EXPECT_EQ(stages(*first), std::vector<std::string>{"$unwind"});
}

}  // namespace
}  // namespace dravo::catalog
