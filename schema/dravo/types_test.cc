/*
 * Checks the lattice against a second, hand-written square of all 400 pairs, and the name checks
 * against chosen examples. The square is written in two-letter codes that Codes turns into full
 * type names, and its rows and columns follow the order of kLatticeTypes. A change to a bound has
 * to be made both in the declared triples and here.
 */
#include "schema/dravo/types.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace dravo::schemadravo {
namespace {

// Every pair of the lattice, rows and columns in declared order. The first nine types
// follow the numeric and text rules; from "null" on, the type declared first wins.
constexpr std::string_view kLatticeTable[20] = {
    // in lo db dc bo st da bi oi nu ub ud re dp js sy jw ts mi ma
    "in lo db dc in st st st st in in in in in in in in in in in",  // int
    "lo lo dc dc lo st st st st lo lo lo lo lo lo lo lo lo lo lo",  // long
    "db dc db dc db st st st st db db db db db db db db db db db",  // double
    "dc dc dc dc dc st st st st dc dc dc dc dc dc dc dc dc dc dc",  // decimal
    "in lo db dc bo st st st st bo bo bo bo bo bo bo bo bo bo bo",  // bool
    "st st st st st st st st st st st st st st st st st st st st",  // string
    "st st st st st st da st st da da da da da da da da da da da",  // date
    "st st st st st st st bi st bi bi bi bi bi bi bi bi bi bi bi",  // binData
    "st st st st st st st st oi oi oi oi oi oi oi oi oi oi oi oi",  // objectId
    "in lo db dc bo st da bi oi nu nu nu nu nu nu nu nu nu nu nu",  // null
    "in lo db dc bo st da bi oi nu ub ub ub ub ub ub ub ub ub ub",  // unsupportedBinData
    "in lo db dc bo st da bi oi nu ub ud ud ud ud ud ud ud ud ud",  // undefined
    "in lo db dc bo st da bi oi nu ub ud re re re re re re re re",  // regex
    "in lo db dc bo st da bi oi nu ub ud re dp dp dp dp dp dp dp",  // dbPointer
    "in lo db dc bo st da bi oi nu ub ud re dp js js js js js js",  // javascript
    "in lo db dc bo st da bi oi nu ub ud re dp js sy sy sy sy sy",  // symbol
    "in lo db dc bo st da bi oi nu ub ud re dp js sy jw jw jw jw",  // javascriptWithScope
    "in lo db dc bo st da bi oi nu ub ud re dp js sy jw ts ts ts",  // timestamp
    "in lo db dc bo st da bi oi nu ub ud re dp js sy jw ts mi mi",  // minKey
    "in lo db dc bo st da bi oi nu ub ud re dp js sy jw ts mi ma",  // maxKey
};

// Maps the table's codes to type names, for example "jw" to "javascriptWithScope". The map is
// built on the first call and kept until the program ends.
const std::map<std::string, std::string>& Codes() {
  static const auto* const kCodes =
      new std::map<std::string, std::string>{{"in", "int"},
                                             {"lo", "long"},
                                             {"db", "double"},
                                             {"dc", "decimal"},
                                             {"bo", "bool"},
                                             {"st", "string"},
                                             {"da", "date"},
                                             {"bi", "binData"},
                                             {"oi", "objectId"},
                                             {"nu", "null"},
                                             {"ub", "unsupportedBinData"},
                                             {"ud", "undefined"},
                                             {"re", "regex"},
                                             {"dp", "dbPointer"},
                                             {"js", "javascript"},
                                             {"sy", "symbol"},
                                             {"jw", "javascriptWithScope"},
                                             {"ts", "timestamp"},
                                             {"mi", "minKey"},
                                             {"ma", "maxKey"}};
  return *kCodes;
}

// The square holds each pair in both orders, so symmetry is tested along with the bounds. Index i
// picks both the row of the table and the left type, which works only while the two lists share
// one order.
TEST(LatticeTest, EveryPairHasItsBound) {
  for (size_t i = 0; i < 20; ++i) {
    std::istringstream row{std::string(kLatticeTable[i])};
    std::vector<std::string> cells;
    // Extraction splits at white space, so the spacing of a row does not matter. A mistyped code
    // makes at() throw, which fails the test.
    for (std::string c; row >> c;) cells.push_back(Codes().at(c));
    // A short row must stop the test here, because the loop below reads cells 0 to 19 without a
    // check of its own.
    ASSERT_EQ(cells.size(), 20u) << "row " << i;
    for (size_t j = 0; j < 20; ++j) {
      // In row 1, "lo lo dc ...", cell 2 is "dc", so "long" with "double" must give "decimal". A
      // mismatch is reported with both names and the loop goes on, so one run shows every wrong
      // cell.
      EXPECT_EQ(LeastUpperBound(kLatticeTypes[i], kLatticeTypes[j]), cells[j])
          << kLatticeTypes[i] << " with " << kLatticeTypes[j];
    }
  }
}

// The last two checks take the two ways a lookup can miss: "object" has no row, and "nonsense" has
// no cell in the row of "int".
TEST(LatticeTest, NamedFoldsAndOutsideNames) {
  EXPECT_EQ(LeastUpperBound("long", "double"), "decimal");
  EXPECT_EQ(LeastUpperBound("bool", "double"), "double");
  EXPECT_EQ(LeastUpperBound("null", "regex"), "null");
  EXPECT_EQ(LeastUpperBound("minKey", "maxKey"), "minKey");
  EXPECT_EQ(LeastUpperBound("object", "int"), "");
  EXPECT_EQ(LeastUpperBound("int", "nonsense"), "");
}

TEST(TypeNamesTest, ValidMappableAndSpecial) {
  for (std::string_view t : kLatticeTypes) EXPECT_TRUE(IsValidType(t)) << t;
  EXPECT_TRUE(IsValidType("object"));
  EXPECT_TRUE(IsValidType("array"));
  EXPECT_FALSE(IsValidType("notype"));
  EXPECT_FALSE(IsValidType(""));

  // Ten of the twenty lattice types can become columns. Together with "object" and "array",
  // checked next, they make up the twelve names that are mappable.
  int mappable = 0;
  for (std::string_view t : kLatticeTypes) mappable += IsUnmappableType(t) ? 0 : 1;
  EXPECT_EQ(mappable, 10);
  EXPECT_FALSE(IsUnmappableType("object"));
  EXPECT_FALSE(IsUnmappableType("array"));
  EXPECT_TRUE(IsUnmappableType("unsupportedBinData"));
  EXPECT_TRUE(IsUnmappableType("regex"));
  // Names that are not types at all also count as unmappable, so this answer says nothing about
  // validity.
  EXPECT_TRUE(IsUnmappableType(""));
  EXPECT_TRUE(IsUnmappableType("notype"));

  // One check for each way through the rule: any refinement stays on "binData", "geoPoint" stays
  // on another type, and a UUID mark on a string is dropped.
  EXPECT_EQ(GetSpecialType("binData", "uuid3"), "uuid3");
  EXPECT_EQ(GetSpecialType("array", "geoPoint"), "geoPoint");
  EXPECT_EQ(GetSpecialType("string", "uuid4"), "");
  // Upper-case letters have lower byte values than lower-case ones, and a name is never less than
  // itself.
  EXPECT_TRUE(Less("Z", "a"));
  EXPECT_FALSE(Less("int", "int"));
}

}  // namespace
}  // namespace dravo::schemadravo
