#include "dravo-driver/bson/primitive/primitive.h"

#include <gtest/gtest.h>

namespace dravo::primitive {
namespace {

TEST(PrimitiveTest, MapKeepsLastValueOfRepeatedKey) {
  D d{{"a", 1}, {"b", "x"}, {"a", 2}};
  M m = d.Map();
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(std::any_cast<int>(m["a"]), 2);
  EXPECT_EQ(std::any_cast<std::string>(m["b"]), "x");
}

TEST(PrimitiveTest, TextForms) {
  EXPECT_EQ((Regex{"a\"b", "i"}.String()), "{\"pattern\": \"a\"b\", \"options\": \"i\"}");
  EXPECT_EQ((DBPointer{"db.c", NilObjectID}.String()),
            "{\"db\": \"db.c\", \"pointer\": \"ObjectID(\"000000000000000000000000\")\"}");
  CodeWithScope cws{JavaScript{"f()"}, D{{"x", int32_t{1}}}};
  EXPECT_EQ(cws.String(), "{\"code\": \"f()\", \"scope\": [{x 1}]}");
}

TEST(PrimitiveTest, EqualAndIsZero) {
  EXPECT_TRUE((Binary{}.IsZero()));
  EXPECT_FALSE((Binary{1, {}}.IsZero()));
  EXPECT_TRUE((Binary{5, {1, 2}}.Equal(Binary{5, {1, 2}})));
  EXPECT_FALSE((Binary{5, {1, 2}}.Equal(Binary{4, {1, 2}})));
  EXPECT_TRUE((Timestamp{}.IsZero()));
  EXPECT_FALSE((Timestamp{0, 1}.IsZero()));
  EXPECT_TRUE((Timestamp{1, 2}.Equal(Timestamp{1, 2})));
  EXPECT_TRUE((Regex{}.IsZero()));
  EXPECT_TRUE((DBPointer{}.IsZero()));
  EXPECT_FALSE((DBPointer{"x", NilObjectID}.IsZero()));
}

}  // namespace
}  // namespace dravo::primitive
