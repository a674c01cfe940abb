/*
 * Checks the numeric conversions, the result-type rule and the decimal builders, mostly at range
 * limits and by exact error text. In the two integer tests each row is used twice: the Result is
 * rendered and compared, and the flag form must succeed exactly when the expected text does not
 * start with "error". Decimals are compared by their text rather than by value, so trailing zeros
 * and exponents count.
 */
#include "dravoast/internal/bsonutil/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dravoast/internal/bsonutil/test_util.h"

namespace dravo::dravoast::bsonutil {
namespace {

// The "error: " prefix is more than display: the integer tests search for it to decide which flag
// to expect.
template <typename T>
std::string ShowNumber(const Result<T>& r) {
  if (!r.ok()) return "error: " + r.status().ToString();
  return std::to_string(*r);
}

// Covers the three forms of the int32 conversion; the throwing one is checked after the table.
TEST(ConversionTest, Int32) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN is refused as not integral, while infinity passes that check and overflows. The double
  // limits are -2^31, accepted, and 2^31, refused. Decimals meet two limits: 1E+20 does not fit 64
  // bits and "cannot convert", whereas 3000000000 fits them and then overflows int32.
  const std::vector<ValueCase> cases = {
      {Double(1.5), "error: converting 1.500000 to an int32 would require truncation"},
      {Double(std::nan("")), "error: converting NaN to an int32 would require truncation"},
      {Double(3e9), "error: 3000000000.000000 overflows int32"},
      {Double(inf), "error: +Inf overflows int32"},
      {Double(-2147483648.0), "-2147483648"},
      {Double(2147483648.0), "error: 2147483648.000000 overflows int32"},
      {Double(-0.0), "0"},
      {Int32(-7), "-7"},
      {Int64(int64_t{1} << 31), "error: 2147483648 overflows int32"},
      {Int64(-2147483648), "-2147483648"},
      {Dec("2.0"), "2"},
      {Dec("2.5"), "error: cannot convert decimal 2.5 to an int32"},
      {Dec("NaN"), "error: cannot convert decimal NaN to an int32"},
      {Dec("1E+20"), "error: cannot convert decimal 1E+20 to an int32"},
      {Dec("3000000000"), "error: 3000000000 overflows int32"},
      {Dec("-12E+2"), "-1200"},
      {String("a"), "error: cannot convert \"a\" to an int32"},
      {Null(), "error: cannot convert null to an int32"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(ShowNumber(asInt32(c.v.View())), c.want) << c.v.View().DebugString();
    // rfind with position 0 can match only at the start of the text, so a nonzero result means the
    // row expects success.
    EXPECT_EQ(AsInt32OK(c.v.View()).second, c.want.rfind("error", 0) != 0);
  }
  OwnedValue s = String("a");
  try {
    AsInt32(s.View());
    // Reached only if nothing was thrown; without it a missing exception would go unnoticed.
    ADD_FAILURE() << "no fault";
  } catch (const InternalFault& f) {
    // The fault holds the bare message, without the prefix that ShowNumber adds.
    EXPECT_STREQ(f.what(), "cannot convert \"a\" to an int32");
  }
  EXPECT_EQ(AsInt32(Int32(4).View()), 4);
}

TEST(ConversionTest, Int64) {
  // 2^63 as a double is the first value above the range and -2^63 the last one inside it. The
  // maximum 2^63-1 has no exact double, so it is tested as a decimal; one more than that is a
  // "cannot convert" error, not an overflow, because the decimal step itself is limited to 64
  // bits.
  const std::vector<ValueCase> cases = {
      {Double(9223372036854775808.0), "error: 9223372036854775808.000000 overflows int64"},
      {Double(-9223372036854775808.0), "-9223372036854775808"},
      {Double(0.25), "error: converting 0.250000 to an int64 would require truncation"},
      {Int32(-3), "-3"},
      {Int64(INT64_MIN), "-9223372036854775808"},
      {Dec("9223372036854775807"), "9223372036854775807"},
      {Dec("9223372036854775808"), "error: cannot convert decimal 9223372036854775808 to an int64"},
      {Dec("-9223372036854775808"), "-9223372036854775808"},
      {Dec("1.5"), "error: cannot convert decimal 1.5 to an int64"},
      {Boolean(true), "error: cannot convert true to an int64"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(ShowNumber(asInt64(c.v.View())), c.want) << c.v.View().DebugString();
    EXPECT_EQ(AsInt64OK(c.v.View()).second, c.want.rfind("error", 0) != 0);
  }
}

// Uses exact equality, not a tolerance, because a decimal either converts to the expected double
// or fails. 2^53 and 2^54 convert, but 2^53+1 has no double of its own and is refused. Fractions
// need not be exact in binary, as 0.1 is accepted, yet 0.12345678901234567 is refused, and 1E-21
// passes where 1E-22 does not.
TEST(ConversionTest, Float64) {
  EXPECT_EQ(*asFloat64(Dec("0.1").View()), 0.1);
  EXPECT_EQ(*asFloat64(Dec("1E+30").View()), 1e30);
  EXPECT_EQ(*asFloat64(Dec("-0").View()), 0.0);
  // -0 and 0 compare equal, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(*asFloat64(Dec("-0").View())));
  EXPECT_TRUE(std::isnan(*asFloat64(Dec("NaN").View())));
  EXPECT_EQ(*asFloat64(Dec("-Infinity").View()), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*asFloat64(Dec("9007199254740992").View()), 9007199254740992.0);
  EXPECT_EQ(*asFloat64(Dec("18014398509481984").View()), 18014398509481984.0);
  EXPECT_EQ(asFloat64(Dec("0.12345678901234567").View()).status().ToString(),
            "cannot convert decimal 0.12345678901234567 to a float64");
  EXPECT_EQ(asFloat64(Dec("9007199254740993").View()).status().ToString(),
            "cannot convert decimal 9007199254740993 to a float64");
  EXPECT_EQ(asFloat64(Dec("1E-22").View()).status().ToString(),
            "cannot convert decimal 1E-22 to a float64");
  EXPECT_EQ(*asFloat64(Dec("1E-21").View()), 1e-21);
  // Unlike a decimal, an int64 that has no exact double is rounded, here up to 2^63.
  EXPECT_EQ(*asFloat64(Int64(INT64_MAX).View()), 9223372036854775808.0);
  EXPECT_EQ(asFloat64(String("x").View()).status().ToString(), "cannot convert \"x\" to a Float64");
  EXPECT_FALSE(AsFloat64OK(Null().View()).second);
}

// The expansion of 0.1 has 55 digits, more than the 34 a 128-bit decimal holds, which shows that
// asDecimal itself does not round.
TEST(ConversionTest, Decimal) {
  EXPECT_EQ(asDecimal(Double(0.1).View())->String(),
            "0.1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(asDecimal(Double(-0.0).View())->String(), "-0");
  EXPECT_EQ(asDecimal(Double(1e22).View())->String(), "10000000000000000000000");
  EXPECT_EQ(asDecimal(Double(std::nan("")).View())->String(), "NaN");
  EXPECT_EQ(asDecimal(Int32(-4).View())->String(), "-4");
  EXPECT_EQ(asDecimal(Dec("1.50").View())->String(), "1.50");
  EXPECT_EQ(asDecimal(Null().View()).status().ToString(), "cannot convert null to a Decimal128");
}

TEST(MaxNumberTypeTest, Table) {
  const Type D = Type::Double, I = Type::Int32, L = Type::Int64, M = Type::Decimal128,
             N = Type::Null, S = Type::String, B = Type::Boolean;
  struct Case {
    Type a, b, want;
  };
  // Mixed number pairs appear in both orders, since the result must not depend on the side. The
  // last rows do depend on it: null with string gives null and bool with null gives bool.
  const std::vector<Case> cases = {
      {D, D, D}, {D, I, D}, {D, L, D}, {D, M, M}, {D, S, S}, {I, D, D}, {I, I, I}, {I, L, L},
      {I, M, M}, {I, N, N}, {L, D, D}, {L, I, L}, {L, L, L}, {L, M, M}, {M, D, M}, {M, I, M},
      {M, L, M}, {M, M, M}, {M, N, N}, {N, I, N}, {S, I, S}, {B, N, B}, {N, S, N},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaxNumberType(c.a, c.b), c.want) << TypeToString(c.a) << " " << TypeToString(c.b);
  }
}

// The exponent follows the shortest digits: 1000000 needs only the digit 1 and turns into 1E+6,
// while 1234567 needs all seven and stays plain.
TEST(DecimalBuildersTest, KeepDigitsAndExponents) {
  EXPECT_EQ(Decimal128FromFloat64(1234567.0).View().Decimal128().String(), "1234567");
  EXPECT_EQ(Decimal128FromFloat64(1000000.0).View().Decimal128().String(), "1E+6");
  EXPECT_EQ(Decimal128FromFloat64(100000.0).View().Decimal128().String(), "100000");
  EXPECT_EQ(Decimal128FromFloat64(1e-5).View().Decimal128().String(), "0.00001");
  EXPECT_EQ(Decimal128FromFloat64(0.1).View().Decimal128().String(), "0.1");
  EXPECT_EQ(Decimal128FromFloat64(std::nan("")).View().Decimal128().String(), "NaN");
  EXPECT_EQ(
      Decimal128FromFloat64(-std::numeric_limits<double>::infinity()).View().Decimal128().String(),
      "-Infinity");
  EXPECT_EQ(Decimal128(*Decimal::Parse("3.30")).View().Decimal128().String(), "3.30");
  // The same double as in the 0.1 row above, but taken exactly and then rounded to 34 digits.
  EXPECT_EQ(Decimal128(Decimal::FromDouble(0.1)).View().Decimal128().String(),
            "0.1000000000000000055511151231257827");
}

}  // namespace
}  // namespace dravo::dravoast::bsonutil
