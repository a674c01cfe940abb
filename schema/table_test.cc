/*
 * Exercises schema tables through their public interface and checks the results mostly as text:
 * column names in declared or sorted order, captured log lines, status messages and commands
 * printed as Extended JSON. Tables start from NewTable, often with no columns at all, and are then
 * changed step by step, so the order of calls within a test is part of what it checks. Tests share
 * builders and printers but no state, since each makes its own log and tables. Many messages are
 * compared whole, so a change of wording in the table code has to be made here too.
 */
#include "schema/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravo-driver/bson/marshal.h"
#include "schema/sorbel/sorbel.h"
#include "schema/test_util.h"

namespace dravo::schema {
namespace {

namespace p = primitive;
using testing::CapturedLog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The two types come in the opposite order to NewColumn, which takes the SQL type before the field
// and the Dravo type after it. Col("a") gives a nullable int column a over field a.
std::shared_ptr<Column> Col(std::string sql_name, std::string field = "",
                            std::string dravo_type = "int", std::string sql_type = "int") {
  // Has to run before the return, which moves sql_name away.
  if (field.empty()) field = sql_name;
  return NewColumn(std::move(sql_name), sql_type, std::move(field), dravo_type, true, {});
}

// The one name serves as both SQL name and collection name, and the table ignores case in SQL
// names. The Result is dereferenced unchecked, so pass only stages that convert.
std::shared_ptr<Table> Empty(CapturedLog& log, std::string name = "t",
                             bsonutil::Pipeline stages = {}) {
  return *NewTable(log.logger(), name, name, stages, {}, {}, {}, false);
}

// Keeps the order of the list, so ElementsAre on the result checks the order as well as the names.
std::vector<std::string> SQLNames(const std::vector<std::shared_ptr<Column>>& columns) {
  std::vector<std::string> out;
  for (const auto& c : columns) out.push_back(c->SQLName());
  return out;
}

// A failed marshal yields its status text, so a comparison fails with the reason in view. Integer
// widths are lost: an int64_t 5 prints as plain 5, and a test that cares about the width has to
// look into the std::any itself.
std::string Canon(const p::D& d) {
  Result<std::vector<uint8_t>> out = bson::MarshalExtJSON(d, false, false);
  return out.ok() ? std::string(out->begin(), out->end()) : out.status().ToString();
}

TEST(AddColumnTest, TakenNamesGetSuffixesWithAWarning) {
  CapturedLog log;
  auto t = Empty(log);
  // The first pass takes a, the second finds it taken and gets a_0, and the third finds both taken
  // and gets a_1.
  for (int i = 0; i < 3; ++i) t->AddColumn(log.logger(), Col("a"), false);
  EXPECT_THAT(SQLNames(t->ColumnsDeclaredOrder()), ElementsAre("a", "a_0", "a_1"));
  // The second line still says 2 columns, though it is the third a: the message describes one
  // clash, not a running total.
  EXPECT_THAT(
      log.Lines(),
      ElementsAre(R"(W found 2 columns with the same name in table "t": renamed "a" to "a_0")",
                  R"(W found 2 columns with the same name in table "t": renamed "a" to "a_1")"));

  // The suffix goes on the name asked for; a_0 taken already gives a_1.
  CapturedLog log2;
  auto u = Empty(log2);
  u->AddColumn(log2.logger(), Col("a"), false);
  u->AddColumn(log2.logger(), Col("a_0"), false);
  u->AddColumn(log2.logger(), Col("a"), false);
  EXPECT_THAT(SQLNames(u->ColumnsDeclaredOrder()), ElementsAre("a", "a_0", "a_1"));

  // Case-insensitive: the present column's own spelling is in the line.
  CapturedLog log3;
  auto v = Empty(log3);
  v->AddColumn(log3.logger(), Col("Name"), false);
  v->AddColumn(log3.logger(), Col("name"), false);
  EXPECT_THAT(SQLNames(v->ColumnsDeclaredOrder()), ElementsAre("Name", "name_0"));
  EXPECT_THAT(log3.Lines(), ElementsAre(R"(W found 2 columns with the same name in table "t": )"
                                        R"(renamed "Name" to "name_0")"));
  // The lookup normalises its argument as well, so a third spelling still finds the column, which
  // keeps the spelling it was declared with.
  EXPECT_EQ(v->Column("NAME")->SQLName(), "Name");
  EXPECT_EQ(v->NumColumns(), 2u);
}

TEST(AddColumnTest, RenameWarningsNeedTheAdminLevel) {
  CapturedLog log;
  // The clash below is the same as in the test above; the verbosity alone silences the line.
  log.SetVerbosity(log::kAlways);
  auto t = Empty(log);
  t->AddColumn(log.logger(), Col("a"), false);
  t->AddColumn(log.logger(), Col("a"), false);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(AddColumnTest, BlankFieldNamesAreDropped) {
  CapturedLog log;
  auto t = Empty(log);
  t->AddColumn(log.logger(), NewColumn("x", "int", " ", "int", true, {}), false);
  t->AddColumn(log.logger(), NewColumn("y", "int", "   ", "int", true, {}), false);
  // Spaces alone make a name blank here. A tab counts as a real field name, so this column stays
  // and nothing is logged for it.
  t->AddColumn(log.logger(), NewColumn("tab", "int", "\t", "int", true, {}), false);
  EXPECT_THAT(SQLNames(t->ColumnsDeclaredOrder()), ElementsAre("tab"));
  EXPECT_THAT(log.Lines(),
              ElementsAre(R"(W omitting column "x" with whitespace-only name in table "t")",
                          R"(W omitting column "y" with whitespace-only name in table "t")"));
}

TEST(AddColumnTest, GeoColumnsSplitIntoTwoComponents) {
  CapturedLog log;
  auto t = Empty(log, "places");
  // Passed as not nullable and as a primary key, to show that the components become nullable
  // regardless while the key flag passes to both.
  t->AddColumn(log.logger(), NewColumn("loc", "numeric[]", "loc", "geo.2darray", false, {}), true);
  ASSERT_EQ(t->NumColumns(), 2u);
  // The split replaces the column; nothing stays registered under the original name.
  EXPECT_EQ(t->Column("loc"), nullptr);
  auto lon = t->Column("loc_longitude");
  auto lat = t->Column("loc_latitude");
  ASSERT_NE(lon, nullptr);
  ASSERT_NE(lat, nullptr);
  // The components address array positions: longitude is element 0 and latitude element 1.
  EXPECT_EQ(lon->DravoName(), "loc.0");
  EXPECT_EQ(lat->DravoName(), "loc.1");
  for (const auto& c : {lon, lat}) {
    // The SQL type is carried over from the geo column, whereas the Dravo type becomes that of a
    // single coordinate.
    EXPECT_EQ(c->SQLType(), "numeric[]");
    EXPECT_EQ(c->DravoType(), "float64");
    EXPECT_EQ(c->SampledTypes(), std::vector<std::string>{"double"});
    EXPECT_TRUE(c->Nullable());
  }
  EXPECT_TRUE(t->IsSQLNamePrimaryKey("loc_longitude"));
  EXPECT_TRUE(t->IsSQLNamePrimaryKey("loc_latitude"));
  EXPECT_THAT(log.Lines(),
              ElementsAre(R"(I adding column "loc_longitude" for longitude component of geo2d )"
                          R"(column "loc" in table "places")",
                          R"(I adding column "loc_latitude" for latitude component of geo2d )"
                          R"(column "loc" in table "places")"));
}

TEST(ColumnsSortedTest, IdFirstThenNormalisedNames) {
  CapturedLog log;
  auto t = Empty(log);
  t->AddColumn(log.logger(), Col("B"), false);
  // Named to sort last, so that coming first can only be due to its field, _id.
  t->AddColumn(log.logger(), Col("zz_id", "_id", "bson.ObjectId", "objectid"), false);
  t->AddColumn(log.logger(), Col("a"), false);
  // Normalising puts a before B; by raw bytes B (0x42) would precede a (0x61).
  EXPECT_THAT(SQLNames(t->ColumnsSorted()), ElementsAre("zz_id", "a", "B"));
  EXPECT_THAT(SQLNames(t->ColumnsDeclaredOrder()), ElementsAre("B", "zz_id", "a"));
  // The cache follows changes.
  t->AddColumn(log.logger(), Col("0"), false);
  // The call above filled the cache, so AddColumn has to clear it or "0" would be missing here.
  EXPECT_THAT(SQLNames(t->ColumnsSorted()), ElementsAre("zz_id", "0", "a", "B"));
  // Callers get their own list.
  auto list = t->ColumnsSorted();
  list.clear();
  EXPECT_EQ(t->ColumnsSorted().size(), 4u);
}

TEST(PrimaryKeyTest, IdAndLeadingUnwindIndexes) {
  CapturedLog log;
  EXPECT_TRUE(Empty(log)->IsDravoNamePrimaryKey("_id"));
  p::D unwind_i{{"$unwind", p::D{{"path", "$a"}, {"includeArrayIndex", "i"}}}};
  p::D unwind_j{{"$unwind", p::D{{"path", "$b"}, {"includeArrayIndex", "j"}}}};
  auto t = Empty(log, "t", {unwind_i, unwind_j});
  EXPECT_TRUE(t->IsDravoNamePrimaryKey("i"));
  EXPECT_TRUE(t->IsDravoNamePrimaryKey("j"));
  // Field names are compared with their case, even in a table that ignores case in SQL names.
  EXPECT_FALSE(t->IsDravoNamePrimaryKey("I"));
  // The path names the array being unwound, not the position within it, so it gives no key.
  EXPECT_FALSE(t->IsDravoNamePrimaryKey("a"));
  // A $match only drops documents: the mapping writes one before the $unwind of a field
  // that is not always an array, and the position must stay in that table's key. A stage
  // that reshapes documents ends the run.
  p::D match{{"$match", p::D{{"a", p::D{{"$ne", p::A{}}}}}}};
  p::D project{{"$project", p::D{{"a", 1}}}};
  // The short form has no includeArrayIndex. It also ends the run, so the $unwind after it is not
  // considered.
  p::D short_unwind{{"$unwind", "$a"}};
  EXPECT_TRUE(Empty(log, "t", {match, unwind_i})->IsDravoNamePrimaryKey("i"));
  EXPECT_TRUE(Empty(log, "t", {unwind_i, match, unwind_j})->IsDravoNamePrimaryKey("j"));
  EXPECT_FALSE(Empty(log, "t", {project, unwind_i})->IsDravoNamePrimaryKey("i"));
  EXPECT_FALSE(Empty(log, "t", {short_unwind, unwind_i})->IsDravoNamePrimaryKey("i"));
  // The last of repeated keys counts.
  p::D twice{{"$unwind", p::D{{"includeArrayIndex", "x"}, {"includeArrayIndex", "i"}}}};
  EXPECT_TRUE(Empty(log, "t", {twice})->IsDravoNamePrimaryKey("i"));
  EXPECT_FALSE(Empty(log, "t", {twice})->IsDravoNamePrimaryKey("x"));
}

// A parent table with a key column and another column, and a child unwound
// from it.
struct Family {
  CapturedLog log;
  std::shared_ptr<Table> parent;
  std::shared_ptr<Table> child;

  // Leaves the child linked but not yet processed, so that each test can choose whether to
  // pre-join. The child shares ownership of its parent.
  Family() {
    // The parent has a $match and the child an $unwind, so the stage names show whose stage comes
    // first after processing.
    parent = Empty(log, "p", {p::D{{"$match", p::D{{"x", int32_t{1}}}}}});
    parent->AddColumn(log.logger(), Col("_id", "_id", "bson.ObjectId", "objectid"), true);
    parent->AddColumn(log.logger(), Col("other"), false);
    child = Empty(log, "c",
                  {p::D{{"$unwind", p::D{{"path", "$arr"}, {"includeArrayIndex", "arr_idx"}}}}});
    child->AddColumn(log.logger(), Col("arr_idx"), true);
    // An ASSERT cannot be used here, as it returns from the function and a constructor does not
    // allow that form.
    EXPECT_TRUE(child->SetParent(parent).ok());
  }
};

TEST(PostProcessTest, CopiesKeyColumnsAndPrependsTheParentsPipeline) {
  Family f;
  ASSERT_TRUE(f.child->PostProcess(f.log.logger(), false).ok());
  // The child's own columns stay in front and the parent's key is appended; "other" is left out
  // because it is no key.
  EXPECT_THAT(SQLNames(f.child->ColumnsDeclaredOrder()), ElementsAre("arr_idx", "_id"));
  EXPECT_TRUE(f.child->IsSQLNamePrimaryKey("_id"));
  ASSERT_EQ(f.child->Pipeline().size(), 2u);
  // The parent's stage has to run first, as the child's $unwind works on the documents the parent
  // yields.
  EXPECT_EQ(f.child->Pipeline()[0][0].Key, "$match");
  EXPECT_EQ(f.child->Pipeline()[1][0].Key, "$unwind");
  // Copies, not the parent's own records.
  EXPECT_NE(f.child->Column("_id").get(), f.parent->Column("_id").get());

  // A second run changes nothing.
  ASSERT_TRUE(f.child->PostProcess(f.log.logger(), false).ok());
  EXPECT_EQ(f.child->NumColumns(), 2u);
  // Applying the parent again would put a second $match in front and make this 3.
  EXPECT_EQ(f.child->Pipeline().size(), 2u);
}

TEST(PostProcessTest, PrejoiningCopiesEveryColumn) {
  Family f;
  ASSERT_TRUE(f.child->PostProcess(f.log.logger(), true).ok());
  EXPECT_THAT(SQLNames(f.child->ColumnsDeclaredOrder()), ElementsAre("arr_idx", "_id", "other"));
  EXPECT_TRUE(f.child->IsSQLNamePrimaryKey("_id"));
  // Pre-joining copies more columns but makes no new keys: a copied column is a key only if it was
  // one in the parent.
  EXPECT_FALSE(f.child->IsSQLNamePrimaryKey("other"));
}

TEST(PostProcessTest, ChainsAreProcessedFromTheRoot) {
  Family f;
  auto grandchild = Empty(f.log, "g", {p::D{{"$unwind", "$arr.sub"}}});
  grandchild->AddColumn(f.log.logger(), Col("sub"), false);
  ASSERT_TRUE(grandchild->SetParent(f.child).ok());
  // Called on the grandchild alone, while the child is still unprocessed. The child has to be
  // completed first, or its inherited _id and $match would never reach this table.
  ASSERT_TRUE(grandchild->PostProcess(f.log.logger(), false).ok());
  // The child declares arr_idx before _id, yet they arrive as _id, arr_idx: the copies follow the
  // parent's sorted order, not its declared order.
  EXPECT_THAT(SQLNames(grandchild->ColumnsDeclaredOrder()), ElementsAre("sub", "_id", "arr_idx"));
  // One stage from each generation: the root's $match, the child's $unwind, then this table's own.
  ASSERT_EQ(grandchild->Pipeline().size(), 3u);
  // Processing the grandchild has changed the child too: it now holds the $match as well as its
  // own stage.
  EXPECT_EQ(f.child->Pipeline().size(), 2u);
}

TEST(SetParentTest, RefusesASecondParentAndCycles) {
  Family f;
  // Naming the same parent again is refused as well; a parent can be set once.
  EXPECT_EQ(f.child->SetParent(f.parent).ToString(), "table already has a parent");
  // A parent cycle would make post-processing walk forever.
  EXPECT_EQ(f.parent->SetParent(f.child).ToString(),
            R"(table "p" cannot have parent "c": the parent tables would form a cycle)");
  auto lone = Empty(f.log, "self");
  // A table that is its own parent is the shortest cycle.
  EXPECT_EQ(lone->SetParent(lone).ToString(),
            R"(table "self" cannot have parent "self": the parent tables would form a cycle)");
  // A refused call leaves the parent unset, so the chain below can still be processed.
  EXPECT_EQ(f.parent->Parent(), nullptr);
  EXPECT_TRUE(f.child->PostProcess(f.log.logger(), false).ok());
}

TEST(NewTableTest, IndexesOverMissingColumnsAreDroppedAndUnnamedOnesNamed) {
  CapturedLog log;
  // Four cases: an unnamed index over a present column, one over a missing column, an unnamed one
  // whose part A has to match column a without regard to case, and one with no parts.
  Indexes indexes = {NewIndex("", false, false, {NewIndexPart("a", 1)}),
                     NewIndex("gone", false, false, {NewIndexPart("missing", 1)}),
                     NewIndex("", true, false, {NewIndexPart("A", -1), NewIndexPart("b", 1)}),
                     NewIndex("noparts", false, false, {})};
  Result<std::shared_ptr<Table>> t =
      NewTable(log.logger(), "t", "c", {}, {Col("a"), Col("b")}, indexes, {}, false);
  ASSERT_TRUE(t.ok());
  const Indexes& got = (*t)->Indexes();
  ASSERT_EQ(got.size(), 3u);
  // A generated name joins each part's field and direction with underscores: a and 1 give a_1.
  EXPECT_EQ(got[0].DravoName(), "a_1");
  // Here a, -1, b and 1 are joined; the part given as A appears in lower case.
  EXPECT_EQ(got[1].DravoName(), "a_-1_b_1");
  // With no parts there is no column to miss, so the index is kept.
  EXPECT_EQ(got[2].DravoName(), "noparts");
  EXPECT_FALSE((*t)->IsSQLNamePrimaryKey("a"));
  // The caller's list is untouched, because NewTable takes the indexes by value.
  EXPECT_EQ(indexes.size(), 4u);
}

TEST(NewTableTest, StagesConvertWrappersAndBadOnesFail) {
  CapturedLog log;
  Result<std::shared_ptr<Table>> t =
      NewTable(log.logger(), "t", "c", {p::D{{"$match", p::D{{"n", p::D{{"$numberLong", "5"}}}}}}},
               {}, {}, {}, false);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(Canon((*t)->Pipeline()[0]), R"({"$match":{"n":5}})");
  // The text above would be the same for an int32_t, so the value's type is checked directly; the
  // pointer form of any_cast gives null on a mismatch.
  EXPECT_NE(
      std::any_cast<int64_t>(&std::any_cast<const p::D&>((*t)->Pipeline()[0][0].Value)[0].Value),
      nullptr);

  t = NewTable(log.logger(), "t", "c", {p::D{{"$match", p::D{{"$date", true}}}}}, {}, {}, {},
               false);
  EXPECT_EQ(t.status().ToString(), "unable to parse extended json: invalid type for $date field");
  // Here the wrapper is the whole stage, so it would turn into a value that is not a document,
  // which cannot stand as a stage.
  t = NewTable(log.logger(), "t", "c", {p::D{{"$minKey", 1}}}, {}, {}, {}, false);
  EXPECT_THAT(t.status().ToString(), HasSubstr("unable to parse extended json: a stage must be"));

  Result<std::shared_ptr<Table>> u =
      NewTableWithUnwindPath(log.logger(), "t_arr", "c", {}, {Col("x")}, "arr", false);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ((*u)->UnwindPath(), "arr");
  EXPECT_TRUE((*u)->Indexes().empty());
}

TEST(NewTableFromSORBELTest, WrapsColumnErrors) {
  CapturedLog log;
  // Each column record gives the field, its Dravo type, the SQL name and the SQL type, in that
  // order. That is why the outer message names "b.c" and the inner one "b".
  sorbel::Table t{"T", "coll", {}, {{"a", "int", "a", "int"}, {"b.c", "int", "b", "bogus"}}};
  // One bad column fails the whole table; it is not skipped.
  EXPECT_EQ(
      NewTableFromSORBEL(log.logger(), t, false).status().ToString(),
      R"(unable to create column "b.c" from sorbel: unsupported SQL type: "bogus" on column "b")");
  t.Columns.pop_back();
  Result<std::shared_ptr<Table>> ok = NewTableFromSORBEL(log.logger(), t, false);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)->SQLName(), "T");
  EXPECT_EQ((*ok)->DravoName(), "coll");
  EXPECT_EQ((*ok)->Column("A")->SQLType(), "int");
}

TEST(ChangeColumnTypeTest, SetsTypesAndValidates) {
  CapturedLog log;
  auto t = Empty(log);
  t->AddColumn(log.logger(), Col("a"), false);
  EXPECT_EQ(t->ChangeColumnType("b", "int", "int").ToString(), R"(couldn't find column "b")");
  EXPECT_TRUE(t->ChangeColumnType("A", "int", "int").ok());
  // Setting the types a column already has does not count as an alteration.
  EXPECT_FALSE(t->Column("a")->HasTypeAlteration());
  EXPECT_TRUE(t->ChangeColumnType("a", "varchar", "string").ok());
  EXPECT_TRUE(t->Column("a")->HasTypeAlteration());
  EXPECT_EQ(t->ChangeColumnType("a", "uint", "int64").ToString(),
            "cannot map dravo type 'int64' to SQL type 'uint'");
  // A caller that wants the old types back after a failure has to set them again.
  EXPECT_EQ(t->Column("a")->SQLType(), "uint");
}

TEST(TableValidateTest, NamesFiltersAndColumns) {
  CapturedLog log;
  // NewTable accepts a blank name; the fault shows up only when Validate is called.
  EXPECT_EQ(Empty(log, "  ")->Validate().ToString(), R"(invalid SQLName "  ")");
  auto t = Empty(log);
  t->AddColumn(log.logger(), Col("f1", "f1", "dravo.Filter", "varchar"), false);
  EXPECT_TRUE(t->Validate().ok());
  t->AddColumn(log.logger(), Col("f2", "f2", "dravo.Filter", "varchar"), false);
  EXPECT_EQ(t->Validate().ToString(), "cannot have more than one dravo filter");
  auto u = Empty(log);
  // AddColumn takes the mismatched types without complaint. The message from Validate then names
  // the column by its field, x.y, not by its SQL name.
  u->AddColumn(log.logger(), Col("x", "x.y", "int64", "uint"), false);
  EXPECT_EQ(u->Validate().ToString(),
            "failed to validate column 'x.y': cannot map dravo type 'int64' to SQL type 'uint'");
}

TEST(TableEqualsTest, ComparesInOrder) {
  CapturedLog log;
  auto make = [&](std::string name, bsonutil::Pipeline stages) {
    auto t = *NewTable(log.logger(), name, "c", stages, {Col("a")}, {}, {}, false);
    return t;
  };
  p::D sort_ba{{"$sort", p::D{{"b", int32_t{1}}, {"a", int32_t{1}}}}};
  p::D sort_ab{{"$sort", p::D{{"a", int32_t{1}}, {"b", int32_t{1}}}}};
  auto a = make("t", {sort_ba});
  EXPECT_TRUE(a->Equals(a.get()).ok());
  // The stages differ only in the order of their keys, which the comparison ignores.
  EXPECT_TRUE(a->Equals(make("t", {sort_ab}).get()).ok());
  EXPECT_EQ(a->Equals(nullptr).ToString(), "this table is non-nil, but other table is nil");
  // The free function covers a null left side, which a member call cannot.
  EXPECT_EQ(Equals(nullptr, a.get()).ToString(), "this table is nil, but other table is non-nil");
  EXPECT_EQ(a->Equals(make("u", {sort_ba}).get()).ToString(),
            R"(sqlNames "t" and "u" do not match)");
  // Lengths are compared before contents. "actual" is the table called on and "expected" is the
  // argument.
  EXPECT_EQ(a->Equals(make("t", {}).get()).ToString(),
            "pipeline lengths do not match:\nactual: 1\nexpected: 0");
  EXPECT_EQ(a->Equals(make("t", {p::D{{"$limit", int32_t{1}}}}).get()).ToString(),
            "pipelines do not match:\nactual: [\n  {\"$sort\":{\"b\":1,\"a\":1}}\n]\n"
            "expected: [\n  {\"$limit\":1}\n]");

  auto more = make("t", {sort_ba});
  more->AddColumn(log.logger(), Col("b"), false);
  EXPECT_THAT(a->Equals(more.get()).ToString(), HasSubstr("this table has columns:\n"));
  // The column counts agree this time, so the comparison goes on to look up each name.
  auto other_col = *NewTable(log.logger(), "t", "c", {sort_ba}, {Col("z")}, {}, {}, false);
  EXPECT_EQ(a->Equals(other_col.get()).ToString(), R"(column "a" missing from other table)");
  auto other_type =
      *NewTable(log.logger(), "t", "c", {sort_ba}, {Col("a", "a", "int64")}, {}, {}, false);
  EXPECT_EQ(a->Equals(other_type.get()).ToString(),
            R"(columns with sqlName "a" not equal: dravoTypes "int" and "int64" do not match)");

  auto indexed = *NewTable(log.logger(), "t", "c", {sort_ba}, {Col("a")},
                           {NewIndex("i", false, false, {NewIndexPart("a", 1)})}, {}, false);
  EXPECT_THAT(a->Equals(indexed.get()).ToString(), HasSubstr("this table has indexes:\n"));
  // The same index name and field as above, so only the direction is left to differ.
  auto indexed_desc = *NewTable(log.logger(), "t", "c", {sort_ba}, {Col("a")},
                                {NewIndex("i", false, false, {NewIndexPart("a", -1)})}, {}, false);
  EXPECT_EQ(indexed->Equals(indexed_desc.get()).ToString(),
            "index part directions are not equal 1 and -1");

  auto commented =
      *NewTable(log.logger(), "t", "c", {sort_ba}, {Col("a")}, {}, option::String("hello"), false);
  EXPECT_EQ(a->Equals(commented.get()).ToString(),
            R"(table comments did not match: None and Some("hello"))");

  // Primary keys, parents and unwind paths are not compared.
  auto keyed = make("t", {sort_ba});
  keyed->AddColumn(log.logger(), Col("k"), true);
  auto unkeyed = make("t", {sort_ba});
  unkeyed->AddColumn(log.logger(), Col("k"), false);
  ASSERT_TRUE(unkeyed->SetParent(a).ok());
  EXPECT_TRUE(keyed->Equals(unkeyed.get()).ok());
}

TEST(TableDeepCopyTest, SharesOnlyTheParent) {
  Family f;
  ASSERT_TRUE(f.child->PostProcess(f.log.logger(), false).ok());
  auto copy = f.child->DeepCopy();
  EXPECT_TRUE(copy->Equals(f.child.get()).ok());
  EXPECT_EQ(copy->Parent(), f.parent);
  EXPECT_NE(copy->Column("_id").get(), f.child->Column("_id").get());
  // A column is held both by name and in declared order. The copy has to put one new object in
  // both places, or a type change made through one would not show in the other.
  EXPECT_EQ(copy->ColumnsDeclaredOrder()[1].get(), copy->Column("_id").get());
  EXPECT_TRUE(copy->IsSQLNamePrimaryKey("_id"));
  // Post-processing a copy does not apply the parent twice.
  ASSERT_TRUE(copy->PostProcess(f.log.logger(), false).ok());
  EXPECT_EQ(copy->NumColumns(), 2u);
  ASSERT_TRUE(copy->ChangeColumnType("arr_idx", "varchar", "string").ok());
  EXPECT_EQ(f.child->Column("arr_idx")->SQLType(), "int");
}

TEST(GenerateCommandsTest, CreateCollectionAndIndexes) {
  CapturedLog log;
  // The indexes cover both naming paths: the first is a text index with no name, the second is
  // unique, descending and named.
  auto t = *NewTable(log.logger(), "t", "coll", {},
                     {NewColumn("a", "int", "a", "int64", false, option::String("the a")),
                      NewColumn("b", "varchar", "b", "string", true, {})},
                     {NewIndex("", false, true, {NewIndexPart("b", 1)}),
                      NewIndex("byA", true, false, {NewIndexPart("a", -1)})},
                     {}, false);
  Result<p::D> create = t->GenerateCreateCollection();
  ASSERT_TRUE(create.ok());
  // "required" lists b although it is nullable: the field must be present but may hold null, which
  // is what the oneOf allows.
  EXPECT_EQ(Canon(*create),
            R"({"create":"coll","validator":{"$jsonSchema":{"bsonType":"object",)"
            R"("required":["a","b"],"properties":{"a":{"bsonType":"long","description":"the a"},)"
            R"("b":{"oneOf":[{"bsonType":"string"},{"bsonType":"null"}]}}}},)"
            R"("writeConcern":{"w":"majority"}})");
  // For a text index the word "text" takes the place of the direction, in the key as well as in
  // the generated name.
  EXPECT_EQ(Canon(t->GenerateCreateIndexes()),
            R"({"createIndexes":"coll","indexes":[{"key":{"b":"text"},"name":"b_text",)"
            R"("unique":false},{"key":{"a":-1},"name":"byA","unique":true}],)"
            R"("writeConcern":{"w":"majority"}})");
  // Reaches the direction of byA: the indexes array, its second entry, that entry's key document,
  // and the first value there. Canon would not show whether it is an int32_t. The temporary
  // document lives until the end of the full expression, so the references into it stay valid.
  EXPECT_NE(std::any_cast<int32_t>(
                &std::any_cast<const p::D&>(std::any_cast<const p::D&>(std::any_cast<const p::A&>(
                    t->GenerateCreateIndexes()[1].Value)[1])[0]
                                                .Value)[0]
                     .Value),
            nullptr);

  auto commented =
      *NewTable(log.logger(), "t", "coll", {}, {Col("o", "o", "bson.ObjectId", "objectid")}, {},
                option::String("about"), false);
  // One column without a JSON-schema type fails the whole command; no partial validator is
  // returned.
  EXPECT_EQ(commented->GenerateCreateCollection().status().ToString(),
            "unsupported type 'objectid' for jsonSchema validator");
  auto plain =
      *NewTable(log.logger(), "t", "coll", {}, {Col("a")}, {}, option::String("about"), false);
  // The table's comment becomes the description of the schema itself, after the properties.
  EXPECT_THAT(Canon(*plain->GenerateCreateCollection()), HasSubstr(R"(,"description":"about"}})"));
  EXPECT_TRUE(Empty(log)->GenerateCreateIndexes().empty());
  // With no columns the command is still complete, with an empty list and an empty document in
  // place.
  EXPECT_THAT(Canon(*Empty(log)->GenerateCreateCollection()),
              HasSubstr(R"("required":[],"properties":{}})"));
}

TEST(TableSizeDumpTest, OneLinePerField) {
  CapturedLog log;
  auto t = Empty(log, "t", {p::D{{"$limit", int32_t{1}}}});
  ::testing::internal::CaptureStderr();
  // The prefix is put before each field name as it stands, so the dot has to be part of it.
  t->SizeDump("x.");
  std::string out = ::testing::internal::GetCapturedStderr();
  // One line for each field dumped, so a field added to the dump changes this number.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 12) << out;
  // 8 bytes, as 8 / 1024 = 0.0078125; this table has no parent.
  EXPECT_THAT(out, HasSubstr("x.parent 0.0078125 KB\n"));
  EXPECT_THAT(out, HasSubstr("x.sqlName "));
}

}  // namespace
}  // namespace dravo::schema
