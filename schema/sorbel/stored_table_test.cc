/*
 * Checks the stored form of a table in both directions: the exact document that is written, and
 * the record read back from it. One fixture feeds the tests, and written bytes are compared as
 * canonical Extended JSON, so that a difference in key order or number type shows as text. The
 * tests go through the table's own hooks and through the general codec, which has to find those
 * hooks by itself when a whole schema is stored. The last test holds the rule that a failed read
 * changes nothing in the table.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravo-driver/bson/marshal.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::sorbel {
namespace {

namespace p = primitive;
using ::testing::HasSubstr;

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The canonical Extended JSON of BSON document bytes.
std::string Canonical(const std::vector<uint8_t>& bytes) {
  p::D d;
  Status st = bson::Unmarshal(bytes, &d);
  // The error's text takes the place of the JSON, so the comparison at the call fails and shows
  // the cause.
  if (!st.ok()) return st.ToString();
  return Text(*bson::MarshalExtJSON(d, true, false));
}

Table Orders() {
  Table t;
  t.SQLName = "orders";
  t.DravoName = "orders_coll";
  // "b" stands before "a" so that sorted keys would show; 10.0 is a whole number held as a double,
  // 2^40 does not fit 32 bits, and "<&>" shows whether such characters are escaped.
  t.Pipeline = {p::D{{"$sort", p::D{{"b", int32_t{1}}, {"a", int32_t{-1}}}}},
                p::D{{"$match", p::D{{"f", 10.0}, {"n", int64_t{1} << 40}, {"s", "<&>"}}}}};
  t.Columns = {{"_id", "bson.ObjectId", "_id", "objectid"}, {"a.b", "int", "ab", "int"}};
  return t;
}

TEST(StoredTableTest, GoldenBytes) {
  Result<std::vector<uint8_t>> bytes = bson::Marshal(Orders());
  ASSERT_TRUE(bytes.ok()) << bytes.status().ToString();
  // The pipeline is a string within the document, hence its escaped quotes. Its numbers are plain,
  // since that inner text is relaxed even though the outer document is rendered canonically.
  EXPECT_EQ(Canonical(*bytes),
            R"({"sql_name":"orders","dravo_name":"orders_coll",)"
            R"("pipeline":"[{\"$sort\":{\"b\":1,\"a\":-1}},)"
            R"({\"$match\":{\"f\":10.0,\"n\":1099511627776,\"s\":\"<&>\"}}]",)"
            R"("columns":[{"dravo_name":"_id","dravo_type":"bson.ObjectId","sql_name":"_id",)"
            R"("sql_type":"objectid"},{"dravo_name":"a.b","dravo_type":"int","sql_name":"ab",)"
            R"("sql_type":"int"}]})");
  // The hook and the codec give the same bytes.
  EXPECT_EQ(*Orders().MarshalBSON(), *bytes);

  // No stages are stored as "[]" and not as an empty text, which the reader would refuse.
  Table empty;
  EXPECT_EQ(Canonical(*bson::Marshal(empty)),
            R"({"sql_name":"","dravo_name":"","pipeline":"[]","columns":[]})");
}

TEST(StoredTableTest, SchemasStoreTheirTablesThroughTheHook) {
  Schema s;
  s.Databases.push_back({"shop", {Orders()}});
  Result<std::vector<uint8_t>> bytes = bson::Marshal(s);
  ASSERT_TRUE(bytes.ok()) << bytes.status().ToString();
  EXPECT_THAT(Canonical(*bytes),
              HasSubstr(R"({"databases":[{"name":"shop","tables":[{"sql_name":"orders",)"));

  Schema back;
  ASSERT_TRUE(bson::Unmarshal(*bytes, &back).ok());
  ASSERT_EQ(back.Databases.size(), 1u);
  ASSERT_EQ(back.Databases[0].Tables.size(), 1u);
  EXPECT_EQ(back.Databases[0].Tables[0].DravoName, "orders_coll");
  // Equal bytes on storing again cover the fields that are not compared one by one above.
  EXPECT_EQ(*bson::Marshal(back), *bytes);
}

TEST(StoredTableTest, ReadsBackWithOrderAndTypes) {
  Table t;
  ASSERT_TRUE(t.UnmarshalBSON(*Orders().MarshalBSON()).ok());
  EXPECT_EQ(t.SQLName, "orders");
  ASSERT_EQ(t.Pipeline.size(), 2u);
  // A cast to a reference throws on any other type, so it also checks that the stage's value came
  // back as an ordered document.
  const auto& sort = std::any_cast<const p::D&>(t.Pipeline[0][0].Value);
  EXPECT_EQ(sort[0].Key, "b");
  EXPECT_EQ(sort[1].Key, "a");
  const auto& match = std::any_cast<const p::D&>(t.Pipeline[1][0].Value);
  // The relaxed text has no type wrappers: the fraction in 10.0 makes it a double again, and
  // 1099511627776 is too large for 32 bits.
  EXPECT_NE(std::any_cast<double>(&match[0].Value), nullptr);
  EXPECT_NE(std::any_cast<int64_t>(&match[1].Value), nullptr);
  ASSERT_EQ(t.Columns.size(), 2u);
  EXPECT_EQ(t.Columns[1].DravoName, "a.b");
}

TEST(StoredTableTest, BadStoredFormsLeaveTheTableAsItWas) {
  auto doc = [](p::D d) { return *bson::Marshal(d); };
  Table t = Orders();
  Table empty_pipeline;
  // "dravo_name" and "columns" are absent here, which is accepted; of the fields left out in this
  // test, just the pipeline is required.
  ASSERT_TRUE(empty_pipeline.UnmarshalBSON(doc(p::D{{"sql_name", "x"}, {"pipeline", "[]"}})).ok());
  EXPECT_EQ(empty_pipeline.SQLName, "x");
  EXPECT_TRUE(empty_pipeline.Pipeline.empty());

  // No pipeline at all is an empty text, which is no JSON.
  EXPECT_FALSE(t.UnmarshalBSON(doc(p::D{{"sql_name", "x"}})).ok());
  EXPECT_FALSE(t.UnmarshalBSON(doc(p::D{{"sql_name", "x"}, {"pipeline", "{}"}})).ok());
  EXPECT_FALSE(t.UnmarshalBSON(doc(p::D{{"sql_name", int32_t{5}}, {"pipeline", "[]"}})).ok());
  // A BSON document takes at least five bytes, four for its length and one for the closing zero.
  std::vector<uint8_t> broken = {1, 2, 3};
  EXPECT_FALSE(t.UnmarshalBSON(broken).ok());
  // Four reads have failed on this table by now; its first values survive because the hook decodes
  // into locals and assigns them only after both decodes succeed.
  EXPECT_EQ(t.SQLName, "orders");
  EXPECT_EQ(t.Pipeline.size(), 2u);
  EXPECT_EQ(t.Columns.size(), 2u);
}

}  // namespace
}  // namespace dravo::sorbel
