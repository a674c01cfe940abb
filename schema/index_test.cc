/*
 * Pins down the index functions by example: name and direction normalisation, generated names, the
 * choice of unique names and the order in which Equals checks its fields. The exact error texts
 * are part of what is tested, so rewording a message in Equals breaks these tests.
 */
#include "schema/index.h"

#include <gtest/gtest.h>

namespace dravo::schema {
namespace {

TEST(IndexTest, PartsLowerCaseTheirNameAndNormaliseDirections) {
  // Zero is the boundary case: it counts as ascending.
  IndexPart p = NewIndexPart("Price", 0);
  EXPECT_EQ(p.SQLName(), "price");
  EXPECT_EQ(p.DravoName(), "Price");
  EXPECT_EQ(p.Direction(), 1);
  EXPECT_EQ(NewIndexPart("Price", -5).Direction(), -1);
  // Lower-casing has to reach beyond ASCII letters.
  EXPECT_EQ(NewIndexPart("Ä", 7).SQLName(), "ä");

  Index i = NewIndex("ByPrice", true, false, {p});
  EXPECT_EQ(i.SQLName(), "byprice");
  EXPECT_EQ(i.DravoName(), "ByPrice");
  EXPECT_TRUE(i.Unique());
  EXPECT_FALSE(i.FullText());
}

TEST(IndexTest, GeneratedNames) {
  EXPECT_EQ(NewIndex("", false, true, {NewIndexPart("a", 1), NewIndexPart("b", 1)}).makeName(),
            "a_text_b_text");
  EXPECT_EQ(NewIndex("", false, false, {NewIndexPart("A", -1)}).makeName(), "a_-1");
  EXPECT_EQ(NewIndex("", false, false, {NewIndexPart("a", 1), NewIndexPart("b", -1)}).makeName(),
            "a_1_b_-1");
  // The name is built from the parts alone, so without parts there is nothing to build.
  EXPECT_THROW(NewIndex("", false, false, {}).makeName(), InternalFault);
}

TEST(IndexTest, UniqueNamesForUnnamedIndexes) {
  // The first and third index both propose a_1, which the second already holds. The first
  // therefore gets a_1_0, and the third, seeing that name recorded too, gets a_1_1.
  Indexes list = {NewIndex("", false, false, {NewIndexPart("a", 1)}),
                  NewIndex("a_1", false, false, {NewIndexPart("b", 1)}),
                  NewIndex("", false, false, {NewIndexPart("a", 1)})};
  createUniqueNames(list);
  EXPECT_EQ(list[0].SQLName(), "a_1_0");
  EXPECT_EQ(list[0].DravoName(), "a_1_0");
  EXPECT_EQ(list[1].SQLName(), "a_1");
  EXPECT_EQ(list[2].SQLName(), "a_1_1");
  EXPECT_EQ(list[2].DravoName(), "a_1_1");

  // Without unnamed indexes nothing changes, shared names included.
  Indexes named = {NewIndex("X", false, false, {NewIndexPart("a", 1)}),
                   NewIndex("x", false, false, {NewIndexPart("b", 1)})};
  // X and x share the SQL name x. With no empty name in the list, the function returns before it
  // looks at any index.
  createUniqueNames(named);
  EXPECT_EQ(named[0].DravoName(), "X");
  EXPECT_EQ(named[1].DravoName(), "x");

  EXPECT_EQ(makeUnique({"a_1"}, "a_1"), "a_1_0");
  EXPECT_EQ(makeUnique({"a_1", "a_1_0"}, "a_1"), "a_1_1");
  EXPECT_EQ(makeUnique({}, "a_1"), "a_1");
  // The list now holds a_1_0, a_1 and a_1_1; a repeated name would make the set smaller.
  EXPECT_EQ(collectNames(list).size(), 3u);
}

TEST(IndexTest, EqualsNamesTheFirstDifference) {
  Index a = NewIndex("i", true, false, {NewIndexPart("a", 1), NewIndexPart("b", 1)});
  EXPECT_TRUE(a.Equals(a.DeepCopy()).ok());
  // The first parts match, so the loop goes on to the second, where only the direction differs.
  EXPECT_EQ(a.Equals(NewIndex("i", true, false, {NewIndexPart("a", 1), NewIndexPart("b", -1)}))
                .ToString(),
            "index part directions are not equal 1 and -1");
  // The missing parts are a difference as well, but the names are compared first and decide the
  // message. The next three checks use empty part lists in the same way.
  EXPECT_EQ(a.Equals(NewIndex("j", true, false, {})).ToString(),
            R"(index sqlNames not equal "i" and "j")");
  EXPECT_EQ(a.Equals(NewIndex("I", true, false, {})).ToString(),
            R"(index dravoNames not equal "i" and "I")");
  EXPECT_EQ(a.Equals(NewIndex("i", false, false, {})).ToString(),
            "index unique setting not equal true and false");
  EXPECT_EQ(a.Equals(NewIndex("i", true, true, {})).ToString(),
            "index fullText setting not equal false and true");
  EXPECT_EQ(a.Equals(NewIndex("i", true, false, {NewIndexPart("a", 1)})).ToString(),
            "number of index parts unequal 2 and 1");
  // A and a have the same SQL name, so the difference shows only in the second name.
  EXPECT_EQ(
      a.Equals(NewIndex("i", true, false, {NewIndexPart("A", 1), NewIndexPart("b", 1)})).ToString(),
      R"(index part dravoNames are not equal "a" and "A")");
  EXPECT_EQ(
      a.Equals(NewIndex("i", true, false, {NewIndexPart("c", 1), NewIndexPart("b", 1)})).ToString(),
      R"(index part sqlNames are not equal "a" and "c")");
}

}  // namespace
}  // namespace dravo::schema
