/*
 * Checks the printed name of BSON type codes, through String and through the stream operator.
 */
#include "dravo-driver/bson/bsontype/bsontype.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dravo::bsontype {
namespace {

TEST(TypeTest, NamesEveryCode) {
  struct Case {
    // Kept as an int so that a failure prints the code as a number and not as a character.
    int code;
    std::string_view name;
  };
  // Besides the named codes, the table takes the edges of the unnamed ranges: 0, 20, 126, 128 and
  // 254.
  const Case cases[] = {
      {0, "invalid"},         {1, "double"},       {2, "string"},          {3, "embedded document"},
      {4, "array"},           {5, "binary"},       {6, "undefined"},       {7, "objectID"},
      {8, "boolean"},         {9, "UTC datetime"}, {10, "null"},           {11, "regex"},
      {12, "dbPointer"},      {13, "javascript"},  {14, "symbol"},         {15, "code with scope"},
      {16, "32-bit integer"}, {17, "timestamp"},   {18, "64-bit integer"}, {19, "128-bit decimal"},
      {20, "invalid"},        {126, "invalid"},    {127, "max key"},       {128, "invalid"},
      {254, "invalid"},       {255, "min key"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(static_cast<Type>(c.code)), c.name) << c.code;
  }
}

TEST(TypeTest, StreamsItsName) {
  std::ostringstream os;
  os << Type::Int32;
  EXPECT_EQ(os.str(), "32-bit integer");
}

}  // namespace
}  // namespace dravo::bsontype
