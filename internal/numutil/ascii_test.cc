/*
 * Checks that case folding changes ASCII letters alone and that the digit lookups return their
 * out-of-range result for the bytes bordering each digit range.
 */
#include "internal/numutil/ascii.h"

#include <gtest/gtest.h>

#include <utility>

namespace dravo::numutil {
namespace {

// As static_asserts these also require the functions to stay constexpr. '@' and '[' are the bytes
// directly before 'A' and after 'Z'.
static_assert(AsciiLower('Q') == 'q' && AsciiLower('q') == 'q' && AsciiLower('@') == '@' &&
              AsciiLower('[') == '[');
static_assert(AsciiEqualFold("SHOW Full", "show fULL"));
// "full" is a prefix of "fuller", so the lengths must be compared before the bytes.
static_assert(!AsciiEqualFold("full", "fuller"));

TEST(AsciiTest, FoldsOnlyAsciiLetters) {
  // The bytes around the letters ('@', '[', '`', '{') and every byte of a
  // multi-byte character stay as they are.
  EXPECT_EQ(AsciiLower("@AZ[`az{ 09_"), "@az[`az{ 09_");
  EXPECT_EQ(AsciiLower("ÄÖÜ Straße"), "ÄÖÜ straße");
  // The explicit lengths keep the embedded NUL; built from a bare literal, both strings would end
  // after the first letter.
  EXPECT_EQ(AsciiLower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
  EXPECT_TRUE(AsciiEqualFold("Tables", "TABLES"));
  // The two letters differ in a non-ASCII byte, which folding leaves alone.
  EXPECT_FALSE(AsciiEqualFold("Ä", "ä"));
  EXPECT_FALSE(AsciiEqualFold("a", "b"));
  EXPECT_TRUE(AsciiEqualFold("", ""));
  EXPECT_EQ(AsciiUpper("@az{`AZ[ 09_-"), "@AZ{`AZ[ 09_-");
  EXPECT_EQ(AsciiUpper("straße ä"), "STRAßE ä");
}

TEST(AsciiTest, HexDigitValues) {
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10},  {'f', 15},   {'A', 10},
                                        {'F', 15}, {'g', -1}, {'G', -1},  {'/', -1},   {':', -1},
                                        {'@', -1}, {'`', -1}, {'\0', -1}, {'\xc3', -1}};
  // Streaming the byte as an int makes a failure on NUL or 0xC3 readable.
  for (const auto& [c, want] : cases) EXPECT_EQ(HexDigitValue(c), want) << int(c);
}

TEST(AsciiTest, RadixDigitValues) {
  // Every non-digit byte is at least 36, so no base up to 36 accepts it.
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10},  {'z', 35},   {'A', 10},
                                        {'Z', 35}, {'/', 36}, {':', 36},  {'@', 36},   {'[', 36},
                                        {'`', 36}, {'{', 36}, {'\0', 36}, {'\xc3', 36}};
  for (const auto& [c, want] : cases) EXPECT_EQ(RadixDigitValue(c), want) << int(c);
}

}  // namespace
}  // namespace dravo::numutil
