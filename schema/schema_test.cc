/*
 * Exercises the relational model from single tables up to a whole schema: name collisions, case
 * folding, sorting, comparison, validation, copying and conversion to and from the schema-file
 * records. Small helpers build tables and reduce listings to names, so expectations can be written
 * as plain names or exact error texts. Most tests pass false for case sensitivity, which makes
 * names that differ only in case collide. Tables are filled and linked to their parents before a
 * database takes them, and post-processing comes after that. The last test takes a post-processed
 * schema through YAML text and back.
 */
#include "schema/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravo-driver/bson/marshal.h"
#include "schema/test_util.h"

namespace dravo::schema {
namespace {

namespace p = primitive;
using testing::CapturedLog;
using ::testing::ElementsAre;

// One string serves as both the SQL name and the document field of a column, so MakeTable(log,
// "t") is table "t" over collection "t_coll" with an int column "a". The result is dereferenced
// unchecked, so pass only names and columns that NewTable accepts.
std::shared_ptr<Table> MakeTable(CapturedLog& log, std::string name,
                                 std::vector<std::string> columns = {"a"}) {
  std::vector<std::shared_ptr<Column>> cols;
  for (std::string& c : columns) cols.push_back(NewColumn(c, "int", c, "int", true, {}));
  return *NewTable(log.logger(), name, name + "_coll", {}, std::move(cols), {}, {}, false);
}

// Keeps the order of the list, so it can check sorting as well as membership. The branch is chosen
// at compile time because the two accessors differ: a table is listed by SQLName, anything else by
// Name.
template <typename T>
std::vector<std::string> Names(const std::vector<std::shared_ptr<T>>& list) {
  std::vector<std::string> out;
  for (const auto& x : list) {
    if constexpr (std::is_same_v<T, Table>) {
      out.push_back(x->SQLName());
    } else {
      out.push_back(x->Name());
    }
  }
  return out;
}

// A second table of a taken name is kept, not refused: the first stays "t" and the later one gets
// the suffix "_0". Databases behave differently, as New refuses a repeated name.
TEST(DatabaseTest, TakenTableNamesAreRenamedWithADevWarning) {
  CapturedLog log;
  auto db = NewDatabase(log.logger(), "shop", {MakeTable(log, "t"), MakeTable(log, "t")}, false);
  EXPECT_THAT(Names(db->TablesSorted()), ElementsAre("t", "t_0"));
  EXPECT_THAT(log.Lines(), ElementsAre(R"(W found 2 namespaces with the same name in database )"
                                       R"("shop": renamed "t" to "t_0")"));

  // "t" and "T" collide too when case is folded, so a rename happens here as well. With the
  // verbosity at kAdmin its warning must not appear; the level is set before the database is built
  // because the warning is logged during construction.
  CapturedLog quiet;
  quiet.SetVerbosity(log::kAdmin);
  NewDatabase(quiet.logger(), "shop", {MakeTable(quiet, "t"), MakeTable(quiet, "T")}, false);
  EXPECT_TRUE(quiet.Lines().empty());
}

TEST(DatabaseTest, LookupsAndDropsFoldCase) {
  CapturedLog log;
  auto db = NewDatabase(log.logger(), "shop", {MakeTable(log, "t")}, false);
  EXPECT_NE(db->Table("T"), nullptr);
  // The error repeats the database and table names, and the failed drop leaves "t" in place for
  // the next call.
  EXPECT_EQ(db->DropTable("x").ToString(),
            "table 'shop.x' cannot be dropped, no such table in database 'shop'");
  EXPECT_TRUE(db->DropTable("T").ok());
  // Both listings are checked, so that a sorted listing which still held the dropped table would
  // show.
  EXPECT_TRUE(db->Tables().empty());
  EXPECT_TRUE(db->TablesSorted().empty());

  auto sensitive = NewDatabase(log.logger(), "shop", {MakeTable(log, "t")}, true);
  EXPECT_EQ(sensitive->Table("T"), nullptr);
}

// With case folded, "a" sorts before "B" because the keys compared are "a" and "b"; by plain bytes
// "B" (0x42) would precede "a" (0x61). The listing is read once before the add so that a stale
// result would be caught afterwards.
TEST(DatabaseTest, SortedListingFollowsChanges) {
  CapturedLog log;
  auto db = NewDatabase(log.logger(), "d", {MakeTable(log, "B"), MakeTable(log, "a")}, false);
  EXPECT_THAT(Names(db->TablesSorted()), ElementsAre("a", "B"));
  db->AddTable(log.logger(), MakeTable(log, "0"));
  EXPECT_THAT(Names(db->TablesSorted()), ElementsAre("0", "a", "B"));
}

// Three tables go in and two remain: "empty" has no columns and is dropped. The child starts with
// column "x" alone, so finding "a" on it afterwards proves that post-processing copied the column
// from its parent.
TEST(DatabaseTest, PostProcessDropsTablesWithoutColumns) {
  CapturedLog log;
  auto parent = MakeTable(log, "p");
  auto child = MakeTable(log, "c", {"x"});
  ASSERT_TRUE(child->SetParent(parent).ok());
  auto db = NewDatabase(log.logger(), "d", {parent, child, MakeTable(log, "empty", {})}, false);
  ASSERT_TRUE(db->PostProcess(log.logger(), true).ok());
  EXPECT_THAT(Names(db->TablesSorted()), ElementsAre("c", "p"));
  EXPECT_NE(db->Table("c")->Column("a"), nullptr);
}

// The names differ as stored but share one key when case is folded. The message quotes the later
// database's own spelling, "sales", as the first one was already accepted.
TEST(SchemaTest, NewRefusesDatabasesWhoseNamesFoldAlike) {
  CapturedLog log;
  Result<std::shared_ptr<Schema>> s = New({NewDatabase(log.logger(), "Sales", {}, false),
                                           NewDatabase(log.logger(), "sales", {}, false)},
                                          false);
  EXPECT_EQ(s.status().ToString(), R"(database "sales" already exists in schema)");
}

// A refused drop must leave the schema at one database. The drop that succeeds asks for "A" while
// the database is stored as "a", so the lookup key is folded here too.
TEST(SchemaTest, DropDatabase) {
  CapturedLog log;
  auto s = *New({NewDatabase(log.logger(), "a", {}, false)}, false);
  EXPECT_EQ(s->DropDatabase("b").ToString(), "database 'b' cannot be dropped as it does not exist");
  EXPECT_EQ(s->Databases().size(), 1u);
  EXPECT_TRUE(s->DropDatabase("A").ok());
  EXPECT_TRUE(s->DatabasesSorted().empty());
}

// The two levels sort by different rules. Databases compare as stored, so "B" (0x42) comes before
// "a" (0x61); tables compare by normalised name, so "a" comes before "B".
TEST(SchemaTest, DatabasesSortByStoredNameTablesByKey) {
  CapturedLog log;
  auto s = *New({NewDatabase(log.logger(), "a", {MakeTable(log, "a"), MakeTable(log, "B")}, false),
                 NewDatabase(log.logger(), "B", {}, false)},
                false);
  EXPECT_THAT(Names(s->DatabasesSorted()), ElementsAre("B", "a"));
  EXPECT_THAT(Names(s->Database("A")->TablesSorted()), ElementsAre("a", "B"));
  // The sorted databases have already been listed, so this add must discard the cached listing.
  // "0" is byte 0x30 and belongs in front of both others.
  ASSERT_TRUE(s->AddDatabase(NewDatabase(log.logger(), "0", {}, false)).ok());
  EXPECT_THAT(Names(s->DatabasesSorted()), ElementsAre("0", "B", "a"));
}

// Everything is added out of order: "shop" before "art", "orders" before "Alpha", "z" before "b".
// The records must come out sorted whatever the order of insertion.
TEST(SchemaTest, ToSORBELIsSortedWithIdFirst) {
  CapturedLog log;
  auto t = MakeTable(log, "orders", {"z", "b"});
  // The SQL name "zid" would sort after "b" and "z". Its first place in the output therefore comes
  // from the document field "_id", not from the SQL name.
  t->AddColumn(log.logger(), NewColumn("zid", "objectid", "_id", "bson.ObjectId", false, {}), true);
  ASSERT_TRUE(t->AddPipelineStage(p::D{{"$limit", int32_t{2}}}).ok());
  auto s = *New({NewDatabase(log.logger(), "shop", {t, MakeTable(log, "Alpha")}, false),
                 NewDatabase(log.logger(), "art", {}, false)},
                false);
  sorbel::Schema out = s->ToSORBEL();
  ASSERT_EQ(out.Databases.size(), 2u);
  EXPECT_EQ(out.Databases[0].Name, "art");
  const sorbel::Database& shop = out.Databases[1];
  ASSERT_EQ(shop.Tables.size(), 2u);
  EXPECT_EQ(shop.Tables[0].SQLName, "Alpha");
  const sorbel::Table& orders = shop.Tables[1];
  EXPECT_EQ(orders.DravoName, "orders_coll");
  ASSERT_EQ(orders.Pipeline.size(), 1u);
  ASSERT_EQ(orders.Columns.size(), 3u);
  EXPECT_EQ(orders.Columns[0].DravoName, "_id");
  EXPECT_EQ(orders.Columns[0].SQLType, "objectid");
  EXPECT_EQ(orders.Columns[1].SQLName, "b");
  EXPECT_EQ(orders.Columns[2].SQLName, "z");
}

// Only one difference is reported, so each pair below agrees on whatever is compared earlier:
// presence first, then the number of databases, then their names, then the contents of each.
TEST(SchemaTest, EqualsReportsTheFirstDifference) {
  CapturedLog log;
  auto one = *New({NewDatabase(log.logger(), "a", {MakeTable(log, "t")}, false)}, false);
  auto two = *New({NewDatabase(log.logger(), "a", {MakeTable(log, "t")}, false),
                   NewDatabase(log.logger(), "b", {}, false)},
                  false);
  EXPECT_TRUE(one->Equals(one->DeepCopy().get()).ok());
  // The count is compared before any name: 1 against 2 is reported, although "b" is also missing
  // from the first schema.
  EXPECT_EQ(one->Equals(two.get()).ToString(), "this schema has 1 databases, other has 2");
  EXPECT_EQ(one->Equals(nullptr).ToString(), "this schema is non-nil, but other schema is nil");
  // A member call needs an object, so a null left side can only be compared through the free
  // function.
  EXPECT_EQ(Equals(static_cast<const Schema*>(nullptr), one.get()).ToString(),
            "this schema is nil, but other schema is non-nil");
  auto other_name = *New({NewDatabase(log.logger(), "b", {MakeTable(log, "t")}, false)}, false);
  EXPECT_EQ(one->Equals(other_name.get()).ToString(), R"(database "a" missing from other schema)");
  auto other_table =
      *New({NewDatabase(log.logger(), "a", {MakeTable(log, "t", {"b"})}, false)}, false);
  // Each level puts its own context in front of the inner error, here database, table and column.
  // Both tables have one column, so the count matches and the missing name is what shows.
  EXPECT_EQ(one->Equals(other_table.get()).ToString(),
            R"(database with name "a" not equal: tables with sqlName "t" not equal: )"
            R"(column "a" missing from other table)");
  auto extra_table = *New(
      {NewDatabase(log.logger(), "a", {MakeTable(log, "t"), MakeTable(log, "u")}, false)}, false);
  EXPECT_EQ(one->Equals(extra_table.get()).ToString(),
            R"(database with name "a" not equal: this database has 1 tables, other has 2)");
  auto renamed_table = *New({NewDatabase(log.logger(), "a", {MakeTable(log, "u")}, false)}, false);
  EXPECT_EQ(one->Equals(renamed_table.get()).ToString(),
            R"(database with name "a" not equal: table "t" missing from other schema)");
  // Databases compare their names exactly, even though "a" and "A" would be the same key in a
  // schema that folds case.
  EXPECT_EQ(one->Database("a")->Equals(NewDatabase(log.logger(), "A", {}, false).get()).ToString(),
            R"(database names "a" and "A" do not match)");
}

// The type change returns an error yet the column keeps the new pair, which is why Validate later
// finds 'int64' with 'uint' in a schema built from the same table.
TEST(SchemaTest, ValidateWrapsEachLevel) {
  CapturedLog log;
  auto t = MakeTable(log, "t");
  EXPECT_EQ(t->ChangeColumnType("a", "uint", "int64").ToString(),
            "cannot map dravo type 'int64' to SQL type 'uint'");
  auto s = *New({NewDatabase(log.logger(), "d", {t}, false)}, false);
  EXPECT_EQ(s->Validate().ToString(),
            R"(failed to validate database "d": failed to validate table "t": failed to validate )"
            R"(column 'a': cannot map dravo type 'int64' to SQL type 'uint')");
  // An unchanged table of the same shape passes, so the failure above comes from the changed
  // column alone.
  EXPECT_TRUE((*New({NewDatabase(log.logger(), "d", {MakeTable(log, "t")}, false)}, false))
                  ->Validate()
                  .ok());
}

// Dropping a table from the copy must not reach the original. The pointer check also rules out a
// copy that merely shares its Database objects.
TEST(SchemaTest, DeepCopyIsIndependent) {
  CapturedLog log;
  auto s = *New({NewDatabase(log.logger(), "d", {MakeTable(log, "t")}, false)}, false);
  auto copy = s->DeepCopy();
  ASSERT_TRUE(copy->Database("d")->DropTable("t").ok());
  EXPECT_NE(s->Database("d")->Table("t"), nullptr);
  EXPECT_NE(copy->Database("d").get(), s->Database("d").get());
}

// One record file is altered step by step, so that each load gets past the previous failure and
// meets the next. The table is named by its collection, "orders_coll", in the error text.
TEST(SchemaTest, NewFromSORBELWrapsEveryLevel) {
  CapturedLog log;
  sorbel::Schema file;
  file.Databases.push_back({"shop", {{"orders", "orders_coll", {}, {{"a", "int", "a", "oops"}}}}});
  EXPECT_EQ(NewFromSORBEL(log.logger(), file, false).status().ToString(),
            R"(unable to create database "shop" from sorbel: unable to create table "orders_coll" )"
            R"(from sorbel: unable to create column "a" from sorbel: unsupported SQL type: "oops" )"
            R"(on column "a")");
  // With a valid type the first database builds, which lets the load reach the second one. "Shop"
  // then folds to the key already taken by "shop" and is refused.
  file.Databases[0].Tables[0].Columns[0].SQLType = "int";
  file.Databases.push_back({"Shop", {}});
  EXPECT_EQ(NewFromSORBEL(log.logger(), file, false).status().ToString(),
            R"(database "Shop" already exists in schema)");
  file.Databases.pop_back();
  Result<std::shared_ptr<Schema>> s = NewFromSORBEL(log.logger(), file, false);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->Database("SHOP")->Table("orders")->DravoName(), "orders_coll");
}

}  // namespace
}  // namespace dravo::schema

namespace dravo::schema {
namespace {

// The canonical Extended JSON of the stages: key order and value types show.
std::string CanonicalStages(const bsonutil::Pipeline& pipeline) {
  std::string out;
  for (const primitive::D& stage : pipeline) {
    // A stage that fails to marshal contributes its error text, so the failure appears in the
    // comparison output.
    Result<std::vector<uint8_t>> text = bson::MarshalExtJSON(stage, true, false);
    out += text.ok() ? std::string(text->begin(), text->end()) : text.status().ToString();
    out += "\n";
  }
  return out;
}

// A sampled schema written as a file and read back is the same schema, down
// to the key order and the BSON types of the literals in its stages.
TEST(SchemaFileTest, AWrittenSchemaLoadsBackEqual) {
  testing::CapturedLog log;
  auto parent = *NewTable(log.logger(), "orders", "orders", {}, {}, {}, {}, false);
  parent->AddColumn(log.logger(), NewColumn("_id", "objectid", "_id", "bson.ObjectId", false, {}),
                    true);
  parent->AddColumn(log.logger(), NewColumn("total", "float", "total", "float64", true, {}), false);
  // The keys are deliberately not in alphabetical order, and the three numbers are a double, an
  // int64 and an int32. A reader that sorted keys or guessed the number types from the values
  // would change this stage.
  ASSERT_TRUE(parent
                  ->AddPipelineStage(primitive::D{
                      {"$match", primitive::D{{"z", 10.0}, {"a", int64_t{3}}, {"m", int32_t{2}}}}})
                  .ok());
  auto child = *NewTableWithUnwindPath(
      log.logger(), "orders_items", "orders",
      {primitive::D{{"$unwind", primitive::D{{"path", "$items"},
                                             {"includeArrayIndex", "items_idx"},
                                             {"preserveNullAndEmptyArrays", true}}}}},
      {NewColumn("items_idx", "int", "items_idx", "int", false, {})}, "items", false);
  ASSERT_TRUE(child->SetParent(parent).ok());
  auto db = NewDatabase(log.logger(), "shop", {parent, child}, false);
  // Post-processing must follow SetParent and precede the writing, as it gives the child its
  // parent's stage and key column. The child's own $unwind plus the parent's $match make the two
  // stages checked at the end.
  ASSERT_TRUE(db->PostProcess(log.logger(), false).ok());
  auto original = *New({db}, false);

  Result<std::string> yaml = original->ToSORBEL().ToYAML();
  ASSERT_TRUE(yaml.ok()) << yaml.status().ToString();
  sorbel::Schema file;
  ASSERT_TRUE(file.Load(*yaml).ok()) << *yaml;
  Result<std::shared_ptr<Schema>> back = NewFromSORBEL(log.logger(), file, false);
  ASSERT_TRUE(back.ok()) << back.status().ToString();
  EXPECT_TRUE(original->Equals(back->get()).ok()) << original->Equals(back->get()).ToString();
  // The stages are compared as canonical text in addition to Equals, so a changed key order or
  // number type would be visible in the failure.
  for (const char* name : {"orders", "orders_items"}) {
    EXPECT_EQ(CanonicalStages((*back)->Database("shop")->Table(name)->Pipeline()),
              CanonicalStages(original->Database("shop")->Table(name)->Pipeline()))
        << *yaml;
  }
  // The child carries its parent's stages and key column, so it needs no parent.
  EXPECT_EQ((*back)->Database("shop")->Table("orders_items")->Pipeline().size(), 2u);
  EXPECT_NE((*back)->Database("shop")->Table("orders_items")->Column("_id"), nullptr);
}

}  // namespace
}  // namespace dravo::schema
