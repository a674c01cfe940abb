/*
 * Feeds small documents through schema sampling and Map, then compares tables, columns, pipelines
 * and log lines as text; one test calls getTypeNames directly. MapDocs builds a new collection
 * schema on each call but maps into the db_ and total_ left by earlier calls, so a test that needs
 * an empty database replaces db_ itself. Columns, Pipeline and TableNames then flatten the result
 * into strings. Column order is part of the expectation: document fields at one level come longest
 * name first and, at equal length, in reverse alphabetical order.
 */
#include "schema/mapping/mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/bsonutil/bsonutil.h"
#include "schema/test_util.h"

namespace dravo::mapping {
namespace {

using primitive::A;
using primitive::Any;
using primitive::Binary;
using primitive::D;
using primitive::E;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The default limits lie above what these documents reach, so a test changes only the setting it
// is about. The version decides the form of the conflict stages: $addFields at 4.0.0, $project at
// 3.2.0.
struct Options {
  procutil::Version version{4, 0, 0};
  std::string mode = "lattice";
  int64_t max_depth = 10;
  int64_t max_per_collection = 200;
  int64_t max_global = 4000;
  bool prejoin = false;
  std::string encoding = "old";
  std::vector<D> indexes;
};

// The framework builds a new fixture for each test, so the database, counter and log carry over
// only between MapDocs calls inside one test.
class MappingTest : public ::testing::Test {
 protected:
  // Folds the documents into a collection schema and maps it into db_.
  Status MapDocs(const std::string& collection, const std::vector<D>& docs, const Options& o = {}) {
    auto s = schemadravo::NewCollectionSchema();
    schemadravo::NoopFieldTracker tracker;
    for (const D& d : docs) {
      // A sampling error leaves through the same Status as a mapping error, before anything
      // reaches db_.
      Status st = s->IncludeSample(d, tracker);
      if (!st.ok()) return st;
    }
    // Indexes go in ahead of the type inference. The points test depends on this call: it declares
    // a 2d index on loc and expects the two numbers to become coordinate columns.
    s->AddIndexes(o.indexes);
    s->InferSpecialTypes();
    return Map(NewSchemaMappingConfig(db_, s, collection, o.prejoin, o.encoding, o.version,
                                      log_.logger(), o.mode, &total_, o.max_depth,
                                      o.max_per_collection, o.max_global, false));
  }

  // "sql_name sql_type field", "*" after a key column, in declared order.
  std::vector<std::string> Columns(const std::string& table) const {
    std::vector<std::string> out;
    auto t = db_->Table(table);
    // A missing table yields a one-element list, so the matcher reports its name instead of the
    // test dereferencing null.
    if (t == nullptr) return {"<no table " + table + ">"};
    for (const auto& c : t->ColumnsDeclaredOrder()) {
      out.push_back(c->SQLName() + " " + c->SQLType() + " " + c->DravoName() + " " +
                    c->DravoType() + (t->IsSQLNamePrimaryKey(c->SQLName()) ? " *" : ""));
    }
    return out;
  }
  std::string Pipeline(const std::string& table) const {
    auto t = db_->Table(table);
    if (t == nullptr) return "<no table>";
    auto r = bsonutil::DocSliceToString(t->Pipeline());
    return r.ok() ? *r : r.status().ToString();
  }
  std::vector<std::string> TableNames() const {
    std::vector<std::string> out;
    for (const auto& t : db_->TablesSorted()) out.push_back(t->SQLName());
    return out;
  }
  // Searches everything captured since the test began, including earlier MapDocs calls, so the
  // text must be specific to the run it is meant for.
  bool Logged(const std::string& text) {
    for (const std::string& l : log_.Lines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

  schema::testing::CapturedLog log_;
  std::shared_ptr<schema::Database> db_ = std::make_shared<schema::Database>("test", false);
  // Map raises this through a pointer. Replacing db_ does not reset it; a test that needs a known
  // start sets it by hand.
  int64_t total_ = 0;
};

// price is an int in the first order and a document in the second, which creates the scalar and
// document conflict. It must stay the last field, because a test removes it with pop_back.
std::vector<D> Orders() {
  return {
      D{{"_id", primitive::ObjectID()},
        {"customer", D{{"name", "ann"}, {"vip", true}}},
        {"items", A{D{{"sku", "a1"}, {"qty", int32_t{2}}}, D{{"sku", "b"}, {"qty", int32_t{1}}}}},
        {"tags", A{std::string("x"), std::string("y")}},
        {"price", int32_t{10}}},
      D{{"_id", primitive::ObjectID()},
        {"customer", D{{"name", "bob"}, {"vip", false}}},
        {"items", A{D{{"sku", "c"}, {"qty", int32_t{5}}}}},
        {"tags", A{std::string("z")}},
        {"price", D{{"amount", 9.5}, {"currency", "EUR"}}}},
  };
}

TEST_F(MappingTest, OrdersTablesColumnsAndUnwinds) {
  ASSERT_TRUE(MapDocs("orders", Orders()).ok());
  EXPECT_THAT(TableNames(), ElementsAre("orders", "orders_items", "orders_tags"));
  EXPECT_THAT(Columns("orders"),
              ElementsAre("customer.name varchar customer.name string",
                          "customer.vip boolean customer.vip bool", "price int price int",
                          "price.currency varchar price_DOT_currency string",
                          "price.amount float price_DOT_amount float64",
                          "_id objectid _id bson.ObjectId *"));
  // Both branches test the type of the incoming price, and one stage computes all its fields from
  // the incoming document, so setting price to null does not hide price.amount. The first order
  // keeps price 10 with null parts; the second gets a null price, amount 9.5 and currency EUR.
  EXPECT_EQ(Pipeline("orders"),
            R"([{"$addFields":{"price":{"$cond":[{"$eq":[{"$type":"$price"},"object"]},null,)"
            R"("$price"]},"price_DOT_amount":{"$cond":[{"$eq":[{"$type":"$price"},"object"]},)"
            R"("$price.amount",null]},"price_DOT_currency":{"$cond":[{"$eq":[{"$type":"$price"},)"
            R"("object"]},"$price.currency",null]}}}])");
  // The array index and the parent's _id together form the key. The first order's two items get
  // items_idx 0 and 1, and the second order's single item gets 0.
  EXPECT_THAT(Columns("orders_items"),
              ElementsAre("items_idx int items_idx int *", "items.sku varchar items.sku string",
                          "items.qty int items.qty int", "_id objectid _id bson.ObjectId *"));
  // The parent's conflict stage comes first; the child inherits the conflict mode of
  // the level it was made from, so it keeps empty arrays out and unwinds preserving.
  EXPECT_THAT(Pipeline("orders_items"),
              HasSubstr(R"(}}},{"$match":{"items":{"$ne":[]}}},{"$unwind":{"path":"$items",)"
                        R"("includeArrayIndex":"items_idx","preserveNullAndEmptyArrays":true}}])"));
  db_ = std::make_shared<schema::Database>("test", false);
  std::vector<D> plain = Orders();
  // This drops the document-valued price of the second order. Only the int remains, so no conflict
  // stage is made and the tags unwind stands alone in its pipeline.
  plain[1].pop_back();
  ASSERT_TRUE(MapDocs("orders", plain).ok());
  EXPECT_EQ(Pipeline("orders_tags"),
            R"([{"$unwind":{"path":"$tags","includeArrayIndex":"tags_idx",)"
            R"("preserveNullAndEmptyArrays":false}}])");
  EXPECT_THAT(Columns("orders_tags"),
              ElementsAre("tags_idx int tags_idx int *", "tags varchar tags string",
                          "_id objectid _id bson.ObjectId *"));
  // Two runs of three tables each; the new database did not restart the count.
  EXPECT_EQ(total_, 6);
  EXPECT_TRUE(Logged("multiple types at field path \"price\""));
}

TEST_F(MappingTest, OlderServerProjectsAndCarriesSeenFields) {
  Options o;
  o.version = {3, 2, 0};
  ASSERT_TRUE(MapDocs("orders", Orders(), o).ok());
  const std::string p = Pipeline("orders");
  // Here the type test is a range in the value sort order, where documents start at {} and end
  // before []. The number 10 sorts below {} and stays in price, while the document with amount 9.5
  // falls inside the range and feeds the price_DOT_ fields.
  EXPECT_THAT(p, HasSubstr(R"([{"$project":{"price":{"$cond":[{"$or":[{"$lt":["$price",{}]},)"
                           R"({"$gte":["$price",[]]}]},"$price",null]},)"));
  EXPECT_THAT(p, HasSubstr(R"("price_DOT_amount":{"$cond":[{"$and":[{"$gte":["$price",{}]},)"
                           R"({"$lt":["$price",[]]}]},"$price.amount",null]})"));
  // Every other field of the level is carried, the latest seen first.
  EXPECT_THAT(p, HasSubstr(R"("_id":true,"tags":true,"items":true,"customer":true}}])"));
  // A version list shorter than 3.4.0 counts as older.
  db_ = std::make_shared<schema::Database>("test", false);
  o.version = {3, 4};
  ASSERT_TRUE(MapDocs("orders", Orders(), o).ok());
  EXPECT_THAT(Pipeline("orders"), HasSubstr("$project"));
}

TEST_F(MappingTest, ArrayOfArraysUnwindsTwiceInOneTable) {
  // The first unwind replaces m with [1,2] and then [3], so the second can use the same path. The
  // rows for (m_idx, m_idx_1, m) are (0,0,1), (0,1,2) and (1,0,3), and both indexes are needed in
  // the key to tell them apart.
  ASSERT_TRUE(
      MapDocs("c", {D{{"_id", int32_t{1}}, {"m", A{A{int32_t{1}, int32_t{2}}, A{int32_t{3}}}}}})
          .ok());
  EXPECT_THAT(TableNames(), ElementsAre("c", "c_m"));
  EXPECT_THAT(Columns("c_m"), ElementsAre("m_idx int m_idx int *", "m_idx_1 int m_idx_1 int *",
                                          "m int m int", "_id int _id int *"));
  EXPECT_EQ(Pipeline("c_m"),
            R"([{"$unwind":{"path":"$m","includeArrayIndex":"m_idx",)"
            R"("preserveNullAndEmptyArrays":false}},{"$unwind":{"path":"$m",)"
            R"("includeArrayIndex":"m_idx_1","preserveNullAndEmptyArrays":false}}])");
}

TEST_F(MappingTest, MixedArrayMatchesNonEmptyAndSplitsItems) {
  ASSERT_TRUE(MapDocs("c", {D{{"_id", int32_t{1}}, {"r", A{int32_t{1}, D{{"a", "x"}}}}}}).ok());
  // The split has to follow the unwind, since the conflict is between elements and r is still an
  // array before it. Element 0 gives r 1 and a null r_DOT_a; element 1 gives a null r and r_DOT_a
  // "x". The match removes empty arrays, which the preserving unwind would otherwise turn into a
  // row, while a document without r still keeps one.
  EXPECT_EQ(Pipeline("c_r"),
            R"([{"$match":{"r":{"$ne":[]}}},{"$unwind":{"path":"$r","includeArrayIndex":"r_idx",)"
            R"("preserveNullAndEmptyArrays":true}},{"$addFields":{"r":{"$cond":[{"$eq":[)"
            R"({"$type":"$r"},"object"]},null,"$r"]},"r_DOT_a":{"$cond":[{"$eq":[{"$type":)"
            R"("$r"},"object"]},"$r.a",null]}}}])");
  EXPECT_THAT(Columns("c_r"), ElementsAre("r_idx int r_idx int *", "r int r int",
                                          "r.a varchar r_DOT_a string", "_id int _id int *"));
}

TEST_F(MappingTest, NamesOrderSkippedFieldsNullAndUnsupported) {
  // Names that are empty, contain a dot or start with a dollar sign get no column. With no _id in
  // the document, no column is a key either.
  ASSERT_TRUE(MapDocs("c", {D{{"b", int32_t{1}},
                              {"aa", int32_t{1}},
                              {"a", int32_t{1}},
                              {"x.y", int32_t{1}},
                              {"$z", int32_t{1}},
                              {"", int32_t{1}},
                              {"n", Any()},
                              {"re", primitive::Regex{"a", ""}},
                              {"res", A{primitive::Regex{"a", ""}}}}})
                  .ok());
  EXPECT_THAT(Columns("c"),
              ElementsAre("aa int aa int", "n varchar n string", "b int b int", "a int a int"));
  // The array of regular expressions made a table, which ended empty and was dropped.
  EXPECT_THAT(TableNames(), ElementsAre("c"));
  // The dropped table still counts: one for the root and one for the array.
  EXPECT_EQ(total_, 2);
  EXPECT_TRUE(Logged("column \"n\" has inferred type NULL: mapping as varchar"));
  EXPECT_TRUE(Logged("table \"c\", column \"re\" has unsupported type \"regex\", will not map"));
}

TEST_F(MappingTest, TableLimits) {
  const std::vector<D> docs = {
      D{{"_id", int32_t{1}}, {"a", A{D{{"b", A{int32_t{1}}}}}}, {"c", A{int32_t{1}}}}};
  // Reaching a limit is no error. Map returns ok, leaves the table out and, for the depth limit,
  // logs the path.
  Options o;
  o.max_depth = 0;
  ASSERT_TRUE(MapDocs("t", docs, o).ok());
  EXPECT_THAT(TableNames(), ElementsAre("t"));
  EXPECT_TRUE(
      Logged(R"(cannot map path "a" - field "t" has reached configured nested table limit "0")"));

  db_ = std::make_shared<schema::Database>("test", false);
  // The root is depth 0, so a and c fit at depth 1 and the array b inside a does not. The table
  // for a remains although its only item field is left out.
  o.max_depth = 1;
  ASSERT_TRUE(MapDocs("t", docs, o).ok());
  EXPECT_THAT(TableNames(), ElementsAre("t", "t_a", "t_c"));
  EXPECT_TRUE(Logged(R"(cannot map path "a.b" - field "t")"));

  db_ = std::make_shared<schema::Database>("test", false);
  o = Options();
  // The root table uses up the per-collection limit, so neither array gets a table. The counter is
  // cleared first because the runs above raised it.
  o.max_per_collection = 1;
  total_ = 0;
  ASSERT_TRUE(MapDocs("t", docs, o).ok());
  EXPECT_THAT(TableNames(), ElementsAre("t"));
  EXPECT_EQ(total_, 1);

  db_ = std::make_shared<schema::Database>("test", false);
  o = Options();
  o.max_global = 2;
  // One table already counts from elsewhere, so the root takes the second and last place of the
  // global limit.
  total_ = 1;
  ASSERT_TRUE(MapDocs("t", docs, o).ok());
  EXPECT_THAT(TableNames(), ElementsAre("t"));
  EXPECT_EQ(total_, 2);
}

TEST_F(MappingTest, GeneratedNamesKeysUUIDsAndPoints) {
  Options o;
  o.encoding = "csharp";
  o.indexes = {D{{"key", D{{"loc", "2d"}}}, {"name", "loc_2d"}}};
  ASSERT_TRUE(MapDocs("c",
                      {D{{"_id", D{{"a", int32_t{1}}, {"b", "x"}}},
                         {"price_DOT_amount", int32_t{1}},
                         {"price", int32_t{1}},
                         {"u", Binary{3, std::vector<uint8_t>(16, 1)}},
                         {"loc", A{1.5, 2.5}}},
                       D{{"price", D{{"amount", 2.0}}}}},
                      o)
                  .ok());
  // The real field price_DOT_amount has the longer name and is mapped first, so the field split
  // off from price.amount has to move to price_DOT_amount_0. Each part of a document _id becomes a
  // key column, and the csharp encoding selects the UUID type of u.
  EXPECT_THAT(Columns("c"),
              ElementsAre("price_DOT_amount int price_DOT_amount int", "price int price int",
                          "price.amount float price_DOT_amount_0 float64",
                          "loc_longitude numeric[] loc.0 float64",
                          "loc_latitude numeric[] loc.1 float64", "_id.b varchar _id.b string *",
                          "_id.a int _id.a int *", "u varchar u bson.UUID_CSharp_Legacy"));

  db_ = std::make_shared<schema::Database>("test", false);
  o.encoding = "bogus";
  // The unknown encoding comes back as the Status of Map instead of falling back to another one.
  Status st = MapDocs("c", {D{{"u", Binary{3, std::vector<uint8_t>(16, 1)}}}}, o);
  EXPECT_EQ(st.ToString(), "cannot create new column from UUID with encoding 'bogus'");
}

TEST_F(MappingTest, RenamedRootKeepsChildNamesAndPrejoinCopiesAllColumns) {
  Options o;
  o.prejoin = true;
  ASSERT_TRUE(MapDocs("c", {D{{"_id", int32_t{1}}, {"v", int32_t{2}}}}, o).ok());
  // The second run maps the same collection name into the same database. The root becomes c_0, yet
  // the child is c_l because its name is built from the collection. Pre-joining also copies the
  // non-key v into the child, where the tags table of the orders test receives only _id.
  ASSERT_TRUE(
      MapDocs("c", {D{{"_id", int32_t{1}}, {"v", int32_t{2}}, {"l", A{int32_t{1}}}}}, o).ok());
  EXPECT_THAT(TableNames(), ElementsAre("c", "c_0", "c_l"));
  EXPECT_THAT(Columns("c_l"), ElementsAre("l_idx int l_idx int *", "l int l int",
                                          "_id int _id int *", "v int v int"));
}

TEST_F(MappingTest, GetTypeNamesRefusesUnknownTypes) {
  // One unknown name fails the whole call, even next to a valid one.
  schemadravo::Schemata s;
  s.Schemas["int"] = schemadravo::NewScalarSchema("int");
  s.Schemas["bogus"] = schemadravo::NewScalarSchema("bogus");
  EXPECT_EQ(getTypeNames(s).status().ToString(), "found invalid json schema key: bogus");
}

}  // namespace
}  // namespace dravo::mapping
