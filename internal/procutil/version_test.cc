/*
 * Pins the version parser and the two comparisons with tables of literal cases. Parser cases check
 * either the resulting numbers or the exact error text, so a change of wording fails here too.
 * Comparison cases put one pair of versions through both functions, which shows where their
 * answers differ.
 */
#include "internal/procutil/version.h"

#include <gtest/gtest.h>

namespace dravo::procutil {
namespace {

TEST(VersionToSliceTest, ParsesTable) {
  struct Case {
    std::string_view text;
    Version want;
  };
  const Case cases[] = {
      {"4.0.1-rc0", {4, 0, 1}},
      {"3.6", {3, 6}},
      {"3", {3}},
      {"1.256", {1, 0}},
      {"300.1.2", {44, 1, 2}},
      {"+3.1.07", {3, 1, 7}},
      {"3.6.4-rc1-extra", {3, 6, 4}},
  };
  for (const Case& c : cases) {
    Result<Version> got = VersionToSlice(c.text);
    // Ends the test at the first failed parse, because dereferencing an error Result below would
    // throw InternalFault.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.status().ToString();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// The suffix is cut before the split, so "-rc1" is parsed as empty text and "3.-1" as "3.", whose
// second part is empty.
TEST(VersionToSliceTest, RejectsPartsThatAreNotIntegers) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "expected an integer, got \"\": parsing \"\": invalid syntax"},
      {"-rc1", "expected an integer, got \"\": parsing \"\": invalid syntax"},
      {"3.x", "expected an integer, got \"x\": parsing \"x\": invalid syntax"},
      {"3.6.4.1", "expected an integer, got \"4.1\": parsing \"4.1\": invalid syntax"},
      {"3.", "expected an integer, got \"\": parsing \"\": invalid syntax"},
      {"3.-1", "expected an integer, got \"\": parsing \"\": invalid syntax"},
      {"3. 6", "expected an integer, got \" 6\": parsing \" 6\": invalid syntax"},
      {"+", "expected an integer, got \"+\": parsing \"+\": invalid syntax"},
      {"99999999999999999999",
       "expected an integer, got \"99999999999999999999\": parsing \"99999999999999999999\": "
       "value out of range"},
      {"9223372036854775808",
       "expected an integer, got \"9223372036854775808\": parsing \"9223372036854775808\": "
       "value out of range"},
  };
  for (const Case& c : cases) {
    Result<Version> got = VersionToSlice(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.status().ToString(), c.message) << c.text;
  }
}

// The first number is 2^63 - 1, whose low eight bits are all ones, giving 255; 512 is twice 256,
// giving 0.
TEST(VersionToSliceTest, KeepsLargestValueAsLowBits) {
  EXPECT_EQ(*VersionToSlice("9223372036854775807.512"), (Version{255, 0}));
}

// A missing number is not taken as zero: {3, 6} fails both checks against {3, 6, 0}. The {200} row
// would fail if the bytes were compared as signed, since 200 would read as -56.
TEST(VersionCompareTest, AtLeastAndExactlyTable) {
  struct Case {
    Version current;
    Version required;
    bool at_least;
    bool exactly;
  };
  const Case cases[] = {
      {{3, 6}, {3, 6, 0}, false, false},
      {{3, 6, 1}, {3, 6}, true, true},
      {{4, 0}, {3, 6}, true, false},
      {{3, 4}, {3, 6}, false, false},
      {{3, 6}, {3, 6, 1}, false, false},
      {{3, 6, 0}, {3, 6, 0}, true, true},
      {{}, {}, true, true},
      {{1}, {}, true, true},
      {{200}, {100}, true, false},  // unsigned comparison
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionAtLeast(c.current, c.required), c.at_least)
        << testing::PrintToString(c.current) << " vs " << testing::PrintToString(c.required);
    EXPECT_EQ(VersionExactly(c.current, c.required), c.exactly)
        << testing::PrintToString(c.current) << " vs " << testing::PrintToString(c.required);
  }
}

}  // namespace
}  // namespace dravo::procutil
