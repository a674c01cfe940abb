/*
 * Checks the version codes through tables of inputs with their exact codes or error texts, and
 * then the order of the codes as plain strings.
 */
#include "internal/versionutil/versionutil.h"

#include <gtest/gtest.h>

namespace dravo::versionutil {
namespace {

TEST(VersionCode, PadsMinorAndPatchToTwoDigits) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"5.7.12", "50712"}, {"5.7.1", "50701"}, {"8.0.36", "80036"}, {"0.0.0", "00000"}};
  for (const auto& c : cases) {
    auto code = GetMySQLFixedWidthVersionCode(c.in);
    ASSERT_TRUE(code.ok()) << c.in;
    EXPECT_EQ(*code, c.want);
  }
}

// The cases reach each check in turn: a wrong part count, then a bad major, then a bad minor or
// patch. "5.7." has three parts, the last one empty, so it passes the count and fails on the
// patch.
TEST(VersionCode, RejectsMalformedVersionsWithTheirText) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"5.7", "valid version string must contain major, minor, and patch parts, but got \"5.7\""},
      {"5.7.12.1",
       "valid version string must contain major, minor, and patch parts, but got \"5.7.12.1\""},
      {"", "valid version string must contain major, minor, and patch parts, but got \"\""},
      {"10.1.2", "version major must be 1 numeric character, got \"10.1.2\""},
      {".7.12", "version major must be 1 numeric character, got \".7.12\""},
      {"x.7.12", "version major must be 1 numeric character, got \"x.7.12\""},
      {"5.123.1",
       "valid version string parts must be 1 or 2 numeric characters, but got \"5.123.1\""},
      {"5.7.", "valid version string parts must be 1 or 2 numeric characters, but got \"5.7.\""},
      {"5.a.1", "valid version string parts must be 1 or 2 numeric characters, but got \"5.a.1\""},
  };
  for (const auto& c : cases) {
    auto code = GetMySQLFixedWidthVersionCode(c.in);
    ASSERT_FALSE(code.ok()) << c.in;
    EXPECT_EQ(code.status().ToString(), c.want);
  }
}

// The padding is what makes this hold: "50709" sorts before "50712", while the raw text "5.7.9"
// would sort after "5.7.12".
TEST(VersionCode, CodesCompareAsTextInVersionOrder) {
  EXPECT_LT(*GetMySQLFixedWidthVersionCode("5.7.9"), *GetMySQLFixedWidthVersionCode("5.7.12"));
  EXPECT_LT(*GetMySQLFixedWidthVersionCode("5.7.12"), *GetMySQLFixedWidthVersionCode("8.0.1"));
}

}  // namespace
}  // namespace dravo::versionutil
