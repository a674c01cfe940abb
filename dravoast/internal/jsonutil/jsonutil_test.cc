/*
 * Checks which BSON type and value each kind of JSON text yields, and that malformed text gives an
 * error from ParseJSONErr and an exception from ParseJSON.
 */
#include "dravoast/internal/jsonutil/jsonutil.h"

#include <gtest/gtest.h>

#include "internal/status/fault.h"

namespace dravo::dravoast::jsonutil {
namespace {

// The canonical form spells out number types, so it exposes a wrong width: 5 fits Int32, while
// 5000000000 exceeds 2147483647 and must be Int64.
TEST(ParseJSONTest, ReadsOneValueOfAnyType) {
  struct Case {
    const char* text;
    bsontype::Type type;
    const char* canonical;
  };
  const Case cases[] = {
      {R"({"a": 1})", bsontype::Type::EmbeddedDocument, R"({"a": {"$numberInt":"1"}})"},
      {R"([1, "x"])", bsontype::Type::Array, R"([{"$numberInt":"1"},"x"])"},
      {"5", bsontype::Type::Int32, R"({"$numberInt":"5"})"},
      {"5000000000", bsontype::Type::Int64, R"({"$numberLong":"5000000000"})"},
      {"2.5", bsontype::Type::Double, R"({"$numberDouble":"2.5"})"},
      {R"({"$numberLong": "3"})", bsontype::Type::Int64, R"({"$numberLong":"3"})"},
      {R"("$a")", bsontype::Type::String, R"("$a")"},
  };
  for (const Case& c : cases) {
    Result<bsoncore::OwnedValue> v = ParseJSONErr(c.text);
    // Fatal, because the checks below dereference the result.
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.status().ToString();
    EXPECT_EQ(v->Type, c.type) << c.text;
    EXPECT_EQ(v->View().String(), c.canonical) << c.text;
  }
}

// The exact message is pinned for the empty text only; the other texts just have to fail.
TEST(ParseJSONTest, ReportsTheReadersErrors) {
  EXPECT_EQ(ParseJSONErr("").status().ToString(), "invalid JSON input");
  EXPECT_FALSE(ParseJSONErr("{").ok());
  EXPECT_FALSE(ParseJSONErr("nope").ok());
  EXPECT_THROW(ParseJSON(""), InternalFault);
}

}  // namespace
}  // namespace dravo::dravoast::jsonutil
