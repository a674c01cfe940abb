/*
 * Checks the text helpers mostly through tables of input and expected text, each failure of the
 * string-input tables printing its input. The cases sit at the edges of the rules: unit
 * boundaries, lone signs, incomplete exponents, invalid UTF-8, empty texts and absent lists. The
 * tests share no state and can run in any order.
 */
#include "internal/strutil/strutil.h"

#include <gtest/gtest.h>

#include <vector>

namespace dravo::strutil {
namespace {

TEST(StrutilTest, ByteString) {
  struct Case {
    uint64_t bytes;
    const char* want;
  };
  // 1023 and 1024 lie on both sides of a unit boundary, and 1100 / 1024 = 1.07 shows rounding up
  // to 1.1. The largest value becomes 2^64 in single precision, and 2^64 / 2^40 = 16777216.
  const Case cases[] = {
      {0, "0B"},
      {5, "5B"},
      {1023, "1023B"},
      {1024, "1KiB"},
      {1536, "1.5KiB"},
      {1048576, "1MiB"},
      {1572864, "1.5MiB"},
      {uint64_t{1} << 30, "1GiB"},
      {uint64_t{1} << 40, "1TiB"},
      {3 * (uint64_t{1} << 40), "3TiB"},
      {1100, "1.1KiB"},
      {~uint64_t{0}, "16777216TiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(ByteString(c.bytes), c.want) << c.bytes;
}

TEST(StrutilTest, FormatDecimalKeepsTheScale) {
  struct Case {
    int64_t coefficient;
    int32_t exponent;
    const char* want;
  };
  // The value is coefficient * 10^exponent. Zero keeps its fraction digits ("0.00") but gains no
  // zeros from a positive exponent.
  const Case cases[] = {
      {1500, -3, "1.500"}, {2000, -3, "2.000"}, {-150, -2, "-1.50"}, {12, 2, "1200"},
      {5, -2, "0.05"},     {0, -2, "0.00"},     {0, 3, "0"},         {-7, 0, "-7"},
  };
  for (const Case& c : cases) {
    auto d = mathutil::Decimal::FromParts(mpz_class(static_cast<long>(c.coefficient)), c.exponent);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(FormatDecimal(*d), c.want);
  }
}

TEST(StrutilTest, CleanNumericString) {
  struct Case {
    const char* in;
    const char* want;
  };
  // In "--1" the second minus ends the scan, leaving a lone "-" and so "0", while a lone "+" is
  // kept.
  const Case cases[] = {
      {"  12abc", "12"},   {"1.2.3", "1.2"}, {"-", "0"},         {"+", "+"},
      {"abc", "0"},        {"-.5x", "-.5"},  {"\f5", "0"},       {"", "0"},
      {"\t\n\v\r 7", "7"}, {"-12", "-12"},   {"+3.5e2", "+3.5"}, {"--1", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(MySQLCleanNumericString(c.in), c.want) << c.in;
}

TEST(StrutilTest, CleanScientificNotationString) {
  struct Case {
    const char* in;
    const char* want;
  };
  // In "4e5e6" the exponent ends at the second "e". A capital "E" is plain trailing text here,
  // unlike in MySQLDoublePrefix.
  const Case cases[] = {
      {"1.5e3x", "1.5e3"}, {"12", "12e0"}, {"1x5e3", "1"}, {"1E5", "1"},
      {" 2e-3", "2e-3"},   {"e5", "0"},    {"3e", "3e0"},  {"4e5e6", "4e5"},
  };
  for (const Case& c : cases) EXPECT_EQ(MySQLCleanScientificNotationString(c.in), c.want) << c.in;
}

TEST(StrutilTest, DoublePrefixKeepsAnExponent) {
  struct Case {
    const char* in;
    const char* want;
  };
  // "1e+" loses its exponent for want of a digit, and "-." has no digit before the exponent, so
  // "e1" is not added.
  const Case cases[] = {{"1e3", "1e3"},     {" -2.5E-1x", "-2.5E-1"}, {"1.5e+2e3", "1.5e+2"},
                        {"1e", "1"},        {"1e+", "1"},             {"e5", "0"},
                        {".5e1", ".5e1"},   {"-.e1", "-."},           {"12abc", "12"},
                        {"abc", "0"},       {"", "0"},                {"3.e2", "3.e2"}};
  for (const Case& c : cases) EXPECT_EQ(MySQLDoublePrefix(c.in), c.want) << c.in;
}

TEST(StrutilTest, CharacterClasses) {
  EXPECT_TRUE(IsNumeric("10"));
  EXPECT_TRUE(IsNumeric("9"));
  EXPECT_TRUE(IsNumeric(""));
  EXPECT_FALSE(IsNumeric("1a"));
  EXPECT_FALSE(IsNumeric("\xD9\xA3"));  // ARABIC-INDIC DIGIT THREE
  // Counting over all byte values also catches a range that is too wide: 15 + 7 + 6 + 4 = 32.
  int punct = 0;
  for (int c = 0; c < 256; ++c) punct += IsPunct(static_cast<uint8_t>(c)) ? 1 : 0;
  EXPECT_EQ(punct, 32);
  EXPECT_TRUE(IsPunct('~'));
  EXPECT_FALSE(IsPunct('a'));
  EXPECT_TRUE(IsSpace(' '));
  EXPECT_FALSE(IsSpace('\t'));
  EXPECT_TRUE(IsDigit('0'));
  EXPECT_FALSE(IsDigit('a'));
}

TEST(StrutilTest, CaseHandling) {
  // The "ß" is the same in both texts, as only the letters around it differ in case.
  EXPECT_TRUE(CompareStrings("Straße", "STRAßE", false));
  EXPECT_FALSE(CompareStrings("Straße", "STRAßE", true));
  EXPECT_TRUE(CompareStrings("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", false));  // ÉTÉ / été
  EXPECT_TRUE(CompareStrings("\xE2\x84\xAA", "k", false));                       // Kelvin sign
  EXPECT_FALSE(CompareStrings("a", "ab", false));
  EXPECT_TRUE(CaseInsensitiveEquals("ÀB", "àb"));
  EXPECT_FALSE(CaseInsensitiveEquals("a", "b"));
  EXPECT_EQ(MaybeToLower("MiXeD", false), "mixed");
  EXPECT_EQ(MaybeToLower("MiXeD", true), "MiXeD");
  // The literal is split because a hex escape takes every hex digit after it, and "A" would be
  // read as part of "\x96".
  EXPECT_EQ(MaybeToLower("\xD0\x96"
                         "A",
                         false),
            "\xD0\xB6"
            "a");
  // The invalid byte 0xFF comes back as the three bytes of U+FFFD.
  EXPECT_EQ(ToLower("A\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(Pluralize(1, "row", "rows"), "row");
  EXPECT_EQ(Pluralize(0, "row", "rows"), "rows");
}

TEST(StrutilTest, ListHelpers) {
  // The repeated "a" shows that the first index is returned and that the set holds it once.
  const std::vector<std::string> list = {"a", "b", "a"};
  EXPECT_EQ(StringSliceIndex(list, "a"), 0);
  EXPECT_EQ(StringSliceIndex(list, "b"), 1);
  EXPECT_EQ(StringSliceIndex(list, "c"), -1);
  EXPECT_TRUE(StringSliceContains(list, "b"));
  EXPECT_EQ(StringSliceToSet(list).size(), 2u);
  const std::vector<int> ints = {1, 2, 3};
  EXPECT_TRUE(SliceContains(ints, 2));
  EXPECT_FALSE(SliceContains(ints, 5));
  const std::vector<int>* absent = nullptr;
  EXPECT_FALSE(SliceContains(absent, 1));
  const std::string bytes = "xyz";
  EXPECT_EQ(String(Slice(bytes)), "xyz");
  // The same address proves that neither view copied the bytes.
  EXPECT_EQ(String(Slice(bytes)).data(), bytes.data());
}

TEST(SplitAny, SplitsAtEverySeparator) {
  using V = std::vector<std::string_view>;
  // Two adjacent separators enclose an empty piece, which is kept by default.
  EXPECT_EQ(SplitAny("a;b&&c", ";&"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(SplitAny(";a;b&&c&", ";&", true), (V{"a", "b", "c"}));
  // An empty text is one empty piece, not an empty list, unless empty pieces are dropped.
  EXPECT_EQ(SplitAny("", ","), (V{""}));
  EXPECT_TRUE(SplitAny("", ",", true).empty());
}

}  // namespace
}  // namespace dravo::strutil
