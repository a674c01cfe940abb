#include "internal/mathutil/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dravo::mathutil {
namespace {

Decimal D(std::string_view text) {
  Result<Decimal> d = Decimal::Parse(text);
  if (!d.ok()) ADD_FAILURE() << text << ": " << d.status().ToString();
  return d.ok() ? *d : Decimal();
}

TEST(DecimalTest, ParsesAndPrints) {
  struct Case {
    const char* text;
    const char* coefficient;
    int32_t exponent;
    const char* string;  // trailing zeros dropped
    const char* plain;   // scale kept
  };
  const Case cases[] = {
      {"0", "0", 0, "0", "0"},
      {"1.50", "150", -2, "1.5", "1.50"},
      {"-0.05", "-5", -2, "-0.05", "-0.05"},
      {"+12", "12", 0, "12", "12"},
      {"1200", "1200", 0, "1200", "1200"},
      {"12e2", "12", 2, "1200", "1200"},
      {"1.5E3", "15", 2, "1500", "1500"},
      {"1.5e-3", "15", -4, "0.0015", "0.0015"},
      {".5", "5", -1, "0.5", "0.5"},
      {"1.", "1", 0, "1", "1"},
      {"-0.00", "0", -2, "0", "0.00"},
      {"000123.4500", "1234500", -4, "123.45", "123.4500"},
      {"98765432109876543210987654321", "98765432109876543210987654321", 0,
       "98765432109876543210987654321", "98765432109876543210987654321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Decimal d = D(c.text);
    EXPECT_EQ(d.Coefficient().get_str(), c.coefficient);
    EXPECT_EQ(d.Exponent(), c.exponent);
    EXPECT_EQ(d.String(), c.string);
    EXPECT_EQ(d.PlainString(), c.plain);
  }
}

TEST(DecimalTest, RejectsMalformedText) {
  for (const char* text : {"", "-", "+", ".", "abc", "1.2.3", "1e", "1e+", "e5", " 1", "1 ", "1x",
                           "NaN", "Infinity", "-Infinity", "1e99999999999", "0x10"}) {
    EXPECT_FALSE(Decimal::Parse(text).ok()) << text;
  }
  EXPECT_EQ(Decimal::Parse("NaN").status().ToString(), "can't convert NaN to decimal");
}

TEST(DecimalTest, BoundsHoldAgainstHugeExponentsAndDigits) {
  EXPECT_FALSE(Decimal::Parse("1e2000000000").ok());
  EXPECT_FALSE(Decimal::Parse("1e-2000000000").ok());
  EXPECT_FALSE(Decimal::Parse(std::string(kMaxDecimalDigits + 1, '7')).ok());
  EXPECT_TRUE(Decimal::Parse(std::string(kMaxDecimalDigits, '7')).ok());
  // Leading zeros are not significant digits. (Built with push_back: gcc 12 at -O2
  // misreads `std::string(n, '0') + "1"` as a copy beyond the short-string buffer.)
  std::string zeros_then_one(kMaxDecimalDigits, '0');
  zeros_then_one.push_back('1');
  EXPECT_TRUE(Decimal::Parse(zeros_then_one).ok());

  // A value's plain text reads back as that value, though its integer zeros pass the
  // digit bound; a fraction digit after them still counts.
  for (const char* text :
       {"1e10000", "99e9999", "-5e9999", "7e10000", "222222222222222300e9999", "10e9999"}) {
    SCOPED_TRACE(text);
    const Decimal d = D(text);
    Result<Decimal> again = Decimal::Parse(d.PlainString());
    ASSERT_TRUE(again.ok()) << again.status().ToString();
    EXPECT_EQ(*again, d);
    EXPECT_EQ(again->Scale(), 0);
  }
  std::string one_then_zeros(kMaxDecimalDigits + 1, '0');
  one_then_zeros[0] = '1';
  EXPECT_FALSE(Decimal::Parse(one_then_zeros + ".0").ok());
  EXPECT_FALSE(Decimal::Parse(one_then_zeros + "1").ok());
  EXPECT_EQ(Decimal::Parse(one_then_zeros + "0").value_or(Decimal()), D("10e10000"));

  Decimal big = D("1e10000");
  Decimal tiny = D("1e-10000");
  EXPECT_FALSE(big.Add(tiny).ok());  // would need 20001 digits
  EXPECT_FALSE(big.Mul(big).ok());
  EXPECT_TRUE(big.Mul(Decimal()).ok());
  EXPECT_EQ(big.Cmp(tiny), 1);
  EXPECT_FALSE(Decimal::FromParts(mpz_class(1), kMaxDecimalExponent + 1).ok());
}

TEST(DecimalTest, ComparesValuesNotScales) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_EQ(D("1200"), D("12e2"));
  EXPECT_LT(D("-2"), D("-1.999"));
  EXPECT_GT(D("0.001"), D("0"));
  EXPECT_LT(D("-0.001"), D("0"));
  EXPECT_EQ(D("0.00").Cmp(D("0")), 0);
  EXPECT_LT(D("99999999999999999999"), D("1e20"));
}

TEST(DecimalTest, Arithmetic) {
  EXPECT_EQ(D("1.5").Add(D("2.25"))->PlainString(), "3.75");
  EXPECT_EQ(D("1.50").Add(D("1"))->PlainString(), "2.50");
  EXPECT_EQ(D("1").Sub(D("0.001"))->PlainString(), "0.999");
  EXPECT_EQ(D("-1.5").Mul(D("2.5"))->PlainString(), "-3.75");
  EXPECT_EQ(D("12e2").Mul(D("0.5"))->String(), "600");
  EXPECT_EQ(D("1").Div(D("3"), 4)->PlainString(), "0.3333");
  EXPECT_EQ(D("2").Div(D("3"), 4)->PlainString(), "0.6667");
  EXPECT_EQ(D("-2").Div(D("3"), 0)->PlainString(), "-1");
  EXPECT_EQ(D("10").Div(D("0.25"), 2)->PlainString(), "40.00");
  EXPECT_EQ(D("1").Div(D("0"), 2).status().ToString(), "division by zero");
  EXPECT_EQ(D("-3.5").Abs().String(), "3.5");
  EXPECT_EQ(D("3.5").Neg().String(), "-3.5");
}

TEST(DecimalTest, Rounding) {
  struct Case {
    const char* value;
    int32_t places;
    RoundingMode mode;
    const char* want;
  };
  using M = RoundingMode;
  const Case cases[] = {
      {"2.5", 0, M::kHalfAwayFromZero, "3"},
      {"-2.5", 0, M::kHalfAwayFromZero, "-3"},
      {"2.5", 0, M::kHalfEven, "2"},
      {"3.5", 0, M::kHalfEven, "4"},
      {"-2.5", 0, M::kHalfEven, "-2"},
      {"2.51", 0, M::kHalfEven, "3"},
      {"1.2345", 2, M::kHalfAwayFromZero, "1.23"},
      {"1.235", 2, M::kHalfAwayFromZero, "1.24"},
      {"1.239", 2, M::kTowardZero, "1.23"},
      {"-1.239", 2, M::kTowardZero, "-1.23"},
      {"-1.231", 2, M::kFloor, "-1.24"},
      {"1.231", 2, M::kCeiling, "1.24"},
      {"1.5", 3, M::kHalfAwayFromZero, "1.500"},
      {"1250", -2, M::kHalfAwayFromZero, "1300"},
      {"1249", -2, M::kHalfAwayFromZero, "1200"},
      {"0.004", 2, M::kHalfAwayFromZero, "0.00"},
  };
  for (const Case& c : cases) {
    Result<Decimal> r = D(c.value).Round(c.places, c.mode);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->PlainString(), c.want) << c.value << " to " << c.places;
  }
  EXPECT_EQ(D("-1.5").Truncate().String(), "-1");
  EXPECT_EQ(D("-1.5").Floor().String(), "-2");
  EXPECT_EQ(D("-1.5").Ceil().String(), "-1");
  EXPECT_EQ(D("1.2").Ceil().String(), "2");
  EXPECT_EQ(D("12e2").Floor().String(), "1200");
}

TEST(DecimalTest, Normalized) {
  Decimal n = D("1.500").Normalized();
  EXPECT_EQ(n.Coefficient(), 15);
  EXPECT_EQ(n.Exponent(), -1);
  n = D("1200").Normalized();
  EXPECT_EQ(n.Coefficient(), 12);
  EXPECT_EQ(n.Exponent(), 2);
  EXPECT_EQ(D("0.000").Normalized().Exponent(), 0);
  EXPECT_TRUE(D("1.000").IsInteger());
  EXPECT_FALSE(D("1.001").IsInteger());
}

TEST(DecimalTest, ConvertsToNumbers) {
  EXPECT_EQ(D("0.1").ToDouble(), 0.1);
  EXPECT_EQ(D("-2.5").ToDouble(), -2.5);
  EXPECT_EQ(D("1e400").ToDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(D("-1e400").ToDouble(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(D("1e-400").ToDouble(), 0.0);
  // Ties go to even: 2^53 + 1 lies halfway between two doubles.
  EXPECT_EQ(D("9007199254740993").ToDouble(), 9007199254740992.0);

  EXPECT_EQ(D("12e2").ToInt64(), 1200);
  EXPECT_EQ(D("-7.00").ToInt64(), -7);
  EXPECT_FALSE(D("7.5").ToInt64());
  EXPECT_FALSE(D("9223372036854775808").ToInt64());
  EXPECT_EQ(D("-9223372036854775808").ToInt64(), std::numeric_limits<int64_t>::min());

  EXPECT_EQ(D("-7.9").IntPart(), -7);
  EXPECT_EQ(D("1e30").IntPart(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(D("-1e30").IntPart(), std::numeric_limits<int64_t>::min());
}

TEST(DecimalTest, FromDoubleUsesTheShortestText) {
  EXPECT_EQ(Decimal::FromDouble(0.1)->PlainString(), "0.1");
  EXPECT_EQ(Decimal::FromDouble(-2.5)->PlainString(), "-2.5");
  EXPECT_EQ(Decimal::FromDouble(1e20)->PlainString(), "100000000000000000000");
  EXPECT_EQ(Decimal::FromDouble(9007199254740993.0)->PlainString(), "9007199254740992");
  EXPECT_EQ(Decimal::FromDouble(1e300)->String(), "1" + std::string(300, '0'));
  EXPECT_EQ(Decimal::FromDouble(-0.0)->PlainString(), "0");
  EXPECT_EQ(Decimal::FromDouble(5e-324)->String(), "0." + std::string(323, '0') + "5");
  EXPECT_FALSE(Decimal::FromDouble(std::nan("")).ok());
  EXPECT_FALSE(Decimal::FromDouble(-std::numeric_limits<double>::infinity()).ok());
  EXPECT_EQ(Decimal::FromInt64(std::numeric_limits<int64_t>::min()).String(),
            "-9223372036854775808");
  EXPECT_EQ(Decimal::FromUint64(std::numeric_limits<uint64_t>::max()).String(),
            "18446744073709551615");
}

}  // namespace
}  // namespace dravo::mathutil
