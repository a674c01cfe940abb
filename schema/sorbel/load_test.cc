/*
 * Checks the schema-file records on their own, before any relational model is built from them.
 * Text is loaded directly or from temporary directories, and the records, stages and error texts
 * are compared with exact expectations. Several tests load repeatedly into one Schema, because
 * loads accumulate and a failed one must not disturb what is there. Stages are compared as
 * canonical Extended JSON, which exposes key order and number types. The writer is checked against
 * a fixed text and then by loading that text back.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dravo-driver/bson/marshal.h"
#include "log/test_util.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::sorbel {
namespace {

namespace p = primitive;
using log::testing::TempDir;
using log::testing::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The canonical Extended JSON of a stage: key order and value types show.
std::string Canon(const p::D& stage) {
  // A marshalling failure is returned as its error text, so it shows up as a mismatch against the
  // expected JSON.
  Result<std::vector<uint8_t>> out = bson::MarshalExtJSON(stage, true, false);
  return out.ok() ? AsText(*out) : out.status().ToString();
}

// The smallest useful file: one database, one table over "<table>_coll" and an _id column. It
// starts with the 8 bytes "schema:\n", which the merge test cuts off to join several databases
// under one header.
std::string File(std::string_view db, std::string_view table) {
  return fmt::format(
      "schema:\n"
      "- db: {}\n"
      "  tables:\n"
      "  - table: {}\n"
      "    collection: {}_coll\n"
      "    pipeline: []\n"
      "    columns:\n"
      "    - Name: _id\n"
      "      DravoType: bson.ObjectId\n"
      "      SqlName: _id\n"
      "      SqlType: objectid\n",
      db, table, table);
}

// Keeps file order and repeated names, both of which the merge and directory tests rely on.
std::vector<std::string> TableNames(const Database& db) {
  std::vector<std::string> out;
  for (const Table& t : db.Tables) out.push_back(t.SQLName);
  return out;
}

TEST(LoadTest, ReadsTheRecords) {
  Schema s;
  ASSERT_TRUE(s.Load(File("shop", "orders")).ok());
  ASSERT_EQ(s.Databases.size(), 1u);
  const Database& db = s.Databases[0];
  EXPECT_EQ(db.Name, "shop");
  ASSERT_EQ(db.Tables.size(), 1u);
  EXPECT_EQ(db.Tables[0].DravoName, "orders_coll");
  ASSERT_EQ(db.Tables[0].Columns.size(), 1u);
  const Column& c = db.Tables[0].Columns[0];
  EXPECT_EQ(c.DravoName, "_id");
  EXPECT_EQ(c.DravoType, "bson.ObjectId");
  EXPECT_EQ(c.SQLName, "_id");
  EXPECT_EQ(c.SQLType, "objectid");
}

// "SQLNAME" is not the usual spelling "SqlName" but is still accepted. A key that matches nothing,
// such as "color", is an error and is not ignored.
TEST(LoadTest, KeysMatchExactlyThenIgnoringCase) {
  Schema s;
  ASSERT_TRUE(s.Load("schema:\n- db: d\n  tables:\n  - table: t\n    columns:\n"
                     "    - Name: a\n      SQLNAME: x\n")
                  .ok());
  EXPECT_EQ(s.Databases[0].Tables[0].Columns[0].SQLName, "x");
  Status st = s.Load("schema:\n- db: d\n  tables:\n  - table: t\n    color: red\n");
  EXPECT_THAT(st.ToString(), StartsWith(R"(unable to map key "color" to a struct field at )"));
}

TEST(LoadTest, EmptyAndMissingValues) {
  Schema s;
  // All four texts load into the same schema, so the check after the loop covers them together:
  // none may add a database.
  for (const char* empty : {"schema: ~\n", "schema: null\n", "schema: []\n", "{}\n"}) {
    EXPECT_TRUE(s.Load(empty).ok()) << empty;
  }
  EXPECT_TRUE(s.Databases.empty());
  // The YAML reader takes an empty value for no list at all: an error, not
  // an empty schema.
  EXPECT_THAT(s.Load("schema:\n").ToString(), StartsWith("Cannot resolve  into "));
  // Leaving out the "tables" key is allowed and still creates the database, with an empty table
  // list.
  EXPECT_TRUE(s.Load("schema:\n- db: d\n").ok());
  ASSERT_EQ(s.Databases.size(), 1u);
  EXPECT_TRUE(s.Databases[0].Tables.empty());
  // An empty file holds no document.
  EXPECT_FALSE(Schema().Load("").ok());
}

// Plain integers take the narrowest type that holds them: 5 becomes an int32, while 9000000000
// exceeds 2147483647 and becomes an int64. 5.0 stays a double. Wrappers such as $oid and
// $numberLong turn into their values even inside arrays, and "b" stays ahead of "a" in $sort
// because key order is significant there.
TEST(LoadTest, StagesKeepOrderAndTakeBSONTypes) {
  Schema s;
  ASSERT_TRUE(s.Load("schema:\n- db: d\n  tables:\n  - table: t\n    pipeline:\n"
                     "    - $sort: {b: 1, a: -1}\n"
                     "    - $match: {n: 5, big: 9000000000, f: 5.0, id: {$oid: "
                     "5f0a1b2c3d4e5f6a7b8c9d0e}, in: [1, {$numberInt: '2'}], "
                     "l: {$numberLong: '3'}, nested: {z: 1, y: {x: 2, w: 3}}}\n")
                  .ok());
  const bsonutil::Pipeline& pl = s.Databases[0].Tables[0].Pipeline;
  ASSERT_EQ(pl.size(), 2u);
  EXPECT_EQ(Canon(pl[0]), R"({"$sort":{"b":{"$numberInt":"1"},"a":{"$numberInt":"-1"}}})");
  EXPECT_EQ(
      Canon(pl[1]),
      R"({"$match":{"n":{"$numberInt":"5"},"big":{"$numberLong":"9000000000"},)"
      R"("f":{"$numberDouble":"5.0"},"id":{"$oid":"5f0a1b2c3d4e5f6a7b8c9d0e"},)"
      R"("in":[{"$numberInt":"1"},{"$numberInt":"2"}],"l":{"$numberLong":"3"},)"
      R"("nested":{"z":{"$numberInt":"1"},"y":{"x":{"$numberInt":"2"},"w":{"$numberInt":"3"}}}}})");
}

// An unquoted date is midnight UTC in milliseconds, while the quoted one stays a string. The time
// with offset -05:00 is 02:59:43.1 UTC on the next day, 97183100 ms after the first value, which
// gives 1008385183100.
TEST(LoadTest, YAMLDatesAndBinariesBecomeTheirBSONValues) {
  Schema s;
  Status st = s.Load(
      "schema:\n- db: d\n  tables:\n  - table: t\n    pipeline:\n"
      "    - $match:\n        d: 2001-12-14\n        q: '2001-12-14'\n"
      "        t: 2001-12-14T21:59:43.1-05:00\n        b: !!binary AQID\n"
      "        in: [1970-01-01]\n");
  ASSERT_TRUE(st.ok()) << st.ToString();
  EXPECT_EQ(Canon(s.Databases[0].Tables[0].Pipeline[0]),
            R"({"$match":{"d":{"$date":{"$numberLong":"1008288000000"}},"q":"2001-12-14",)"
            R"("t":{"$date":{"$numberLong":"1008385183100"}},)"
            R"("b":{"$binary":{"base64":"AQID","subType":"00"}},)"
            R"("in":[{"$date":{"$numberLong":"0"}}]}})");
}

// Positions count from 0, so the bad second stage is "doc 1". The pipeline is normalised before
// its database is merged, which is why nothing has been added after the failure.
TEST(LoadTest, BadStagesNameTheirPosition) {
  Schema s;
  Status st = s.Load(
      "schema:\n- db: d\n  tables:\n  - table: t\n    pipeline:\n"
      "    - $limit: 1\n    - $match: {_id: {$oid: nothex}}\n");
  EXPECT_THAT(st.ToString(), StartsWith("error unmarshaling input doc 1:\n\tdoc: "
                                        R"({"$match":{"_id":{"$oid":"nothex"}}})"
                                        "\n\terr: "));
  EXPECT_TRUE(s.Databases.empty());
  // A stage whose own key is an Extended JSON wrapper fails as well, here at position 0.
  st = s.Load(
      "schema:\n- db: d\n  tables:\n  - table: t\n    pipeline:\n"
      "    - $date: 5\n");
  EXPECT_THAT(st.ToString(), StartsWith("error unmarshaling input doc 0:"));
}

TEST(LoadTest, DatabasesOfOneNameMerge) {
  Schema s;
  // Only the first part keeps its "schema:" line; a second one would repeat the key instead of
  // continuing the list. "shop" appears on both sides of "other" to show that merging does not
  // depend on adjacency.
  std::string two = File("shop", "a") + File("other", "x").substr(8) + File("shop", "b").substr(8);
  ASSERT_TRUE(s.Load(two).ok()) << two;
  ASSERT_EQ(s.Databases.size(), 2u);
  EXPECT_THAT(TableNames(s.Databases[0]), ElementsAre("a", "b"));
  ASSERT_TRUE(s.Load(File("SHOP", "c")).ok());
  // Names compare exactly here; the model folds case later.
  ASSERT_EQ(s.Databases.size(), 3u);
  // Loading the same table again appends it a second time, since merging looks only at database
  // names.
  ASSERT_TRUE(s.Load(File("shop", "a")).ok());
  EXPECT_THAT(TableNames(s.Databases[0]), ElementsAre("a", "b", "a"));
}

// Takes ASCII only: each character becomes one unit by adding a zero byte, before it for big
// endian and after it for little endian. The result begins with the byte-order mark.
std::string UTF16(std::string_view ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

TEST(LoadTest, UTF16FilesWithAByteOrderMark) {
  for (bool big_endian : {false, true}) {
    Schema s;
    ASSERT_TRUE(s.Load(UTF16(File("shop", "orders"), big_endian)).ok()) << big_endian;
    ASSERT_EQ(s.Databases.size(), 1u);
    EXPECT_EQ(s.Databases[0].Tables[0].Columns[0].SQLType, "objectid");
  }
  // A text beyond U+FFFF as a surrogate pair.
  std::string file = UTF16("schema:\n- db: ", false) + std::string("\x3D\xD8\x00\xDE", 4) +
                     UTF16("\n", false).substr(2);
  // The four bytes are the little-endian units 0xD83D and 0xDE00; their length is given explicitly
  // because one of them is zero. The final newline is encoded separately, with its own byte-order
  // mark cut off. Together the units make U+1F600, expected below as four bytes of UTF-8.
  Schema s;
  ASSERT_TRUE(s.Load(file).ok());
  EXPECT_EQ(s.Databases[0].Name, "\xF0\x9F\x98\x80");
}

// Each test gets its own fixture object and so its own temporary directory; files from one test
// cannot leak into another.
class LoadDirTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string Path(const std::string& name) { return dir_.Path(name); }
};

// Every file adds one table to "shop", so the table list records the order of reading. By bytes
// '.' comes before 'B', which comes before 'a'. Hidden files and other extensions are read, names
// with '~' or '#' are skipped, and "sub" is not entered.
TEST_F(LoadDirTest, FilesInByteOrderAndFiltered) {
  WriteFile(Path("b.yml"), File("shop", "from_b"));
  WriteFile(Path("B.yml"), File("shop", "from_B"));
  WriteFile(Path("a.yml"), File("shop", "from_a"));
  WriteFile(Path(".hidden"), File("shop", "hidden"));
  WriteFile(Path("c.yml~"), File("shop", "backup"));
  WriteFile(Path("#c.yml#"), File("shop", "autosave"));
  WriteFile(Path("not_yaml.txt"), File("shop", "txt"));
  std::filesystem::create_directory(Path("sub"));
  WriteFile(Path("sub/x.yml"), File("shop", "nested"));
  Result<Schema> s = NewFromDir(dir_.path());
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  ASSERT_EQ(s->Databases.size(), 1u);
  EXPECT_THAT(TableNames(s->Databases[0]),
              ElementsAre("hidden", "from_B", "from_a", "from_b", "txt"));
}

// An empty directory is a valid, empty schema; only one that cannot be opened is an error. The
// direct file call gives the bare "open" message, without the "in schema file" prefix added for
// files found in a directory.
TEST_F(LoadDirTest, EmptyAndMissingDirectories) {
  Result<Schema> s = NewFromDir(dir_.path());
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->Databases.empty());
  EXPECT_EQ(NewFromDir(Path("missing")).status().ToString(),
            "open " + Path("missing") + ": No such file or directory");
  EXPECT_EQ(NewFromFile(Path("missing.yml")).status().ToString(),
            "open " + Path("missing.yml") + ": No such file or directory");
}

// The link is not classed as a directory, so it is not skipped: opening it succeeds and reading it
// fails. "a.yml" and "a_link.yml" sort before "b_link", so the same table has been loaded twice by
// then.
TEST_F(LoadDirTest, ASymlinkToADirectoryIsTakenAsAFile) {
  WriteFile(Path("a.yml"), File("shop", "a"));
  std::filesystem::create_directory(Path("real"));
  std::filesystem::create_directory_symlink(Path("real"), Path("b_link"));
  std::filesystem::create_symlink(Path("a.yml"), Path("a_link.yml"));
  Schema s;
  Status st = s.LoadDir(dir_.path());
  EXPECT_EQ(st.ToString(),
            "in schema file " + Path("b_link") + ": read " + Path("b_link") + ": Is a directory");
  // What came before stays merged; a link to a file is read like the file.
  ASSERT_EQ(s.Databases.size(), 1u);
  EXPECT_THAT(TableNames(s.Databases[0]), ElementsAre("a", "a"));
  // The returning form passes on the error alone, while LoadDir on an existing object leaves the
  // partial result visible.
  EXPECT_FALSE(NewFromDir(dir_.path()).ok());
}

// The failure lies in the middle file on purpose: "one" must remain and "three" must never be
// read.
TEST_F(LoadDirTest, AFailingFileEndsTheLoad) {
  WriteFile(Path("1.yml"), File("shop", "one"));
  WriteFile(Path("2.yml"), "schema:\n- db: shop\n  bogus: 1\n");
  WriteFile(Path("3.yml"), File("shop", "three"));
  Schema s;
  // The path in the message is the joined one, whatever the root's spelling.
  Status st = s.LoadDir(dir_.path() + "/./");
  EXPECT_THAT(st.ToString(), StartsWith("in schema file " + Path("2.yml") +
                                        R"(: unable to map key "bogus" to a struct field at )"));
  ASSERT_EQ(s.Databases.size(), 1u);
  EXPECT_THAT(TableNames(s.Databases[0]), ElementsAre("one"));
}

// Covers the values whose type plain YAML could lose: a whole-number double, a small int64, a
// string that resembles a boolean, and BSON types with no YAML form. $sort lists "b" before "a" to
// catch sorted keys, and the second table has neither stages nor columns.
Schema Sample() {
  Schema s;
  Table t;
  t.SQLName = "orders";
  t.DravoName = "orders_coll";
  t.Pipeline = {p::D{{"$unwind", p::D{{"path", "$items"}, {"includeArrayIndex", "items_idx"}}}},
                p::D{{"$sort", p::D{{"b", int32_t{1}}, {"a", int32_t{1}}}}},
                p::D{{"$match", p::D{{"f", 10.0},
                                     {"n", int64_t{5}},
                                     {"s", "yes"},
                                     {"id", *p::ObjectIDFromHex("5f0a1b2c3d4e5f6a7b8c9d0e")},
                                     {"when", p::DateTime(86400000)},
                                     {"dec", *p::ParseDecimal128("2.50")},
                                     {"in", p::A{int32_t{1}, std::string("two"), p::Any()}}}}}};
  t.Columns = {{"_id", "bson.ObjectId", "_id", "objectid"},
               {"items.price", "float64", "price", "float"}};
  Table empty;
  empty.SQLName = "empty";
  empty.DravoName = "empty";
  s.Databases.push_back({"shop", {t, empty}});
  return s;
}

// Types that YAML would blur are made explicit. The double keeps its ".0", the int64 is wrapped in
// $numberLong, and "n" and "yes" are quoted because YAML 1.1 readers may take them for booleans.
// Empty lists are written as [] and not left blank.
TEST(ToYAMLTest, GoldenText) {
  Result<std::string> yaml = Sample().ToYAML();
  ASSERT_TRUE(yaml.ok()) << yaml.status().ToString();
  EXPECT_EQ(*yaml,
            "schema:\n"
            "- db: shop\n"
            "  tables:\n"
            "  - table: orders\n"
            "    collection: orders_coll\n"
            "    pipeline:\n"
            "    - $unwind:\n"
            "        path: $items\n"
            "        includeArrayIndex: items_idx\n"
            "    - $sort:\n"
            "        b: 1\n"
            "        a: 1\n"
            "    - $match:\n"
            "        f: 10.0\n"
            "        \"n\":\n"
            "          $numberLong: \"5\"\n"
            "        s: \"yes\"\n"
            "        id:\n"
            "          $oid: 5f0a1b2c3d4e5f6a7b8c9d0e\n"
            "        when:\n"
            "          $date:\n"
            "            $numberLong: \"86400000\"\n"
            "        dec:\n"
            "          $numberDecimal: \"2.50\"\n"
            "        in:\n"
            "        - 1\n"
            "        - two\n"
            "        - null\n"
            "    columns:\n"
            "    - Name: _id\n"
            "      DravoType: bson.ObjectId\n"
            "      SqlName: _id\n"
            "      SqlType: objectid\n"
            "    - Name: items.price\n"
            "      DravoType: float64\n"
            "      SqlName: price\n"
            "      SqlType: float\n"
            "  - table: empty\n"
            "    collection: empty\n"
            "    pipeline: []\n"
            "    columns: []\n");
}

TEST(ToYAMLTest, WrittenSchemasLoadBackEqual) {
  Schema written = Sample();
  Result<std::string> yaml = written.ToYAML();
  ASSERT_TRUE(yaml.ok()) << yaml.status().ToString();
  Schema back;
  ASSERT_TRUE(back.Load(*yaml).ok()) << *yaml;
  ASSERT_EQ(back.Databases.size(), 1u);
  ASSERT_EQ(back.Databases[0].Tables.size(), 2u);
  const Table& t = back.Databases[0].Tables[0];
  ASSERT_EQ(t.Pipeline.size(), 3u);
  // Compared stage by stage, so a failure points at the stage that changed and prints the YAML it
  // came from.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Canon(t.Pipeline[i]), Canon(written.Databases[0].Tables[0].Pipeline[i])) << *yaml;
  }
  // The stored form of the reloaded table is the original's, byte for byte.
  EXPECT_EQ(*t.MarshalBSON(), *written.Databases[0].Tables[0].MarshalBSON());
  EXPECT_EQ(t.Columns.size(), 2u);
  // Writing the reloaded schema must give the same text again, which would reveal a loss that the
  // checks above do not cover, such as a changed column field.
  EXPECT_EQ(back.ToYAML().value(), *yaml);
}

}  // namespace
}  // namespace dravo::sorbel
