/*
 * Checks the decimal ordering mostly from text: D parses a decimal and converts it to the
 * comparison form, and the tests then compare, classify or take apart the result. Integer
 * conversion, the exponent mapping and the 128-bit arithmetic are also tested at their limits.
 */
#include "dravoast/internal/decimalutil/decimalutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::dravoast::decimalutil {
namespace {

// A text that fails to parse is reported but does not stop the test; a default decimal takes its
// place, so later failures for the same text may only follow from the first.
Decimal128 D(const std::string& text) {
  Result<primitive::Decimal128> d = primitive::ParseDecimal128(text);
  EXPECT_TRUE(d.ok()) << text;
  return FromPrimitive(d.ok() ? *d : primitive::Decimal128());
}

TEST(DecimalUtilTest, OrdersSpecialValues) {
  EXPECT_EQ(Compare(D("NaN"), D("-Infinity")), -1);
  EXPECT_EQ(Compare(D("-Infinity"), D("NaN")), 1);
  EXPECT_EQ(Compare(D("NaN"), D("-NaN")), 0);
  EXPECT_EQ(Compare(D("-Infinity"), D("-1E+6111")), -1);
  EXPECT_EQ(Compare(D("Infinity"), D("9999999999999999999999999999999999E+6111")), 1);
  EXPECT_EQ(Compare(D("Infinity"), D("Infinity")), 0);
  EXPECT_EQ(Compare(D("-Infinity"), D("-Infinity")), 0);
}

// Zeros must be equal before exponents are looked at, since these range from -6176 to 6111.
// Swapping the arguments in the second comparison covers both sides.
TEST(DecimalUtilTest, ZerosAreEqualWhateverSignAndExponent) {
  for (const char* z : {"0E+10", "0", "-0", "0E-6176", "-0E+6111", "0.000"}) {
    EXPECT_TRUE(IsZero(D(z))) << z;
    EXPECT_EQ(Compare(D(z), D("0")), 0) << z;
    EXPECT_EQ(Compare(D("-0"), D(z)), 0) << z;
  }
  EXPECT_FALSE(IsZero(D("1E-6176")));
  EXPECT_FALSE(IsZero(D("NaN")));
  EXPECT_FALSE(IsZero(D("Infinity")));
  // Every second-form value counts as zero: its implied significand is too large.
  EXPECT_TRUE(IsZero(Decimal128::FromIEEEBits(0x6000000000000000, 0)));
  // Under the mask 0x7800000000000000 this word gives 0x6800000000000000, inside the second-form
  // range; neither the sign bit nor the nonzero low word keeps it from being zero.
  EXPECT_TRUE(IsZero(Decimal128::FromIEEEBits(0xefffffffffffffff, 12345)));
}

// The 34-digit pair differs only in its last digit, which a comparison through double would miss.
TEST(DecimalUtilTest, OrdersNumbersExactly) {
  struct Case {
    const char* x;
    const char* y;
    int want;
  };
  const std::vector<Case> cases = {
      {"1E+6111", "1E+6110", 1},
      {"1E-6176", "0", 1},
      {"1E-6176", "2E-6176", -1},
      {"10E-1", "1", 0},
      {"1.000", "1", 0},
      {"-1", "1", -1},
      {"-2", "-1", -1},
      {"-1.5", "-1.50", 0},
      {"-0.1", "0", -1},
      {"123456789012345678901234567890123.4", "123456789012345678901234567890123.3", 1},
      {"9999999999999999999999999999999999", "1E+34", -1},
      {"1E+34", "10000000000000000000000000000000000", 0},
      // 66 apart: aligned digit by digit.
      {"1000000000000000000000000000000000E+33", "1E+99", -1},
      {"1E+66", "9999999999999999999999999999999999", 1},
      {"1E-66", "1E+0", -1},
      {"1E+66", "1000000000000000000000000000000000E+33", 0},
      // Exponents 66 apart with different values still order by value.
      {"2E+66", "1000000000000000000000000000000000E+33", 1},
      // 67 or more apart: the larger exponent wins.
      {"1E+67", "9999999999999999999999999999999999", 1},
      {"1E-67", "1E+0", -1},
      {"-1E+67", "-9999999999999999999999999999999999", -1},
  };
  // Each pair also runs swapped and must give the opposite sign, which exercises both alignment
  // branches.
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(D(c.x), D(c.y)), c.want) << c.x << " vs " << c.y;
    EXPECT_EQ(Compare(D(c.y), D(c.x)), -c.want) << c.y << " vs " << c.x;
  }
}

// Operator == compares the two words, so those checks also demand the same exponent and
// significand; Compare asks only for equal value, as with 1 and 1.0.
TEST(DecimalUtilTest, IntegersMatchParsedDecimals) {
  EXPECT_EQ(FromInt32(-2147483648), D("-2147483648"));
  EXPECT_EQ(Compare(FromInt32(-2147483648), D("-2147483648")), 0);
  EXPECT_EQ(FromInt32(7), D("7"));
  EXPECT_EQ(FromInt64(INT64_MIN).Low(), uint64_t{1} << 63);
  EXPECT_EQ(Compare(FromInt64(INT64_MIN), D("-9223372036854775808")), 0);
  EXPECT_EQ(Compare(FromInt64(INT64_MAX), D("9223372036854775807")), 0);
  EXPECT_EQ(Compare(FromInt32(1), D("1.0")), 0);
  EXPECT_EQ(Compare(FromInt32(-1), D("-1")), 0);
  EXPECT_EQ(getExponent(FromInt32(5)), 0);
}

// Covers both ends of the range and the wrap around zero, where -1 is stored as 12287 and 0 as 0.
TEST(DecimalUtilTest, ExponentsRoundTripThroughTheComparisonForm) {
  for (int e : {-6176, -6175, -1, 0, 1, 6110, 6111}) {
    std::string text = "1E" + std::to_string(e);
    EXPECT_EQ(getExponent(D(text)), e) << text;
  }
  EXPECT_THROW(getExponent(D("NaN")), InternalFault);
  EXPECT_THROW(getSignificand(D("Infinity")), InternalFault);
}

// The extra parentheses keep the commas inside the braces from splitting the macro arguments.
TEST(DecimalUtilTest, ParsesUint128) {
  EXPECT_EQ(tryParseUint128("0"), (uint128{0, 0}));
  EXPECT_EQ(tryParseUint128("000"), (uint128{0, 0}));
  EXPECT_EQ(tryParseUint128("0012"), (uint128{0, 12}));
  EXPECT_EQ(tryParseUint128("18446744073709551616"), (uint128{1, 0}));
  EXPECT_EQ(tryParseUint128("340282366920938463463374607431768211455"),
            (uint128{~uint64_t{0}, ~uint64_t{0}}));
  // One above the maximum: before the last fragment the value is 340282366920938463463374607431,
  // while the limit for a part of 768211456 is one less, so it is refused.
  EXPECT_FALSE(tryParseUint128("340282366920938463463374607431768211456"));
  EXPECT_FALSE(tryParseUint128(""));
  EXPECT_FALSE(tryParseUint128("12a"));
  EXPECT_THROW(parseUint128("x"), InternalFault);
  uint32_t rem = 0;
  // 2^64 + 5 is 18446744073709551621, so dividing by ten carries the high word into the low one
  // and leaves 1.
  EXPECT_EQ((uint128{1, 5}).Divide(10, &rem), (uint128{0, 1844674407370955162}));
  EXPECT_EQ(rem, 1u);
  EXPECT_EQ((uint128{0, ~uint64_t{0}}).Add(uint128{0, 1}), (uint128{1, 0}));
  EXPECT_EQ((uint128{0, uint64_t{1} << 63}).Multiply(4), (uint128{2, 0}));
}

}  // namespace
}  // namespace dravo::dravoast::decimalutil
