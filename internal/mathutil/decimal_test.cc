/*
 * Checks Decimal and CompareInt64Double in two ways: tables of literal texts with their expected
 * results, and sweeps that compare many values with an independent reference. The references are
 * the standard library's std::to_chars and std::from_chars for doubles, and plain GMP integers for
 * arithmetic. Operands are mostly built by D, which goes through Decimal::Parse, so a parsing
 * mistake can surface in a test of something else. TrickyDoubles supplies the doubles for three of
 * the sweeps. Random inputs come from generators with fixed seeds, so a failing case comes back on
 * the next run.
 */
#include "internal/mathutil/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace dravo::mathutil {
namespace {

// Parses a literal for use inside an expression. A bad text is recorded as a non-fatal failure and
// zero is returned, because gtest's fatal assertions cannot be used in a function that returns a
// value.
Decimal D(std::string_view text) {
  Result<Decimal> d = Decimal::Parse(text);
  if (!d.ok()) ADD_FAILURE() << text << ": " << d.status().ToString();
  return d.ok() ? *d : Decimal();
}

TEST(DecimalTest, ParsesAndPrints) {
  struct Case {
    const char* text;
    // Held as text because a coefficient may exceed every built-in integer literal, as the
    // 29-digit case does.
    const char* coefficient;
    int32_t exponent;
    const char* string;  // trailing zeros dropped
    const char* plain;   // scale kept
  };
  // The exponent is the written one less the number of fraction digits: "1.5E3" has digits 15 and
  // one fraction digit, so 3 - 1 = 2. "-0.00" loses its sign, since an integer coefficient has no
  // negative zero, but keeps exponent -2 and so prints "0.00".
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
  // Most of these break the grammar: no digit before the exponent, a second point, an exponent
  // without digits, a blank. "1e99999999999" follows the grammar and has to fail on the size of
  // its exponent, which does not even fit in 32 bits.
  for (const char* text : {"", "-", "+", ".", "abc", "1.2.3", "1e", "1e+", "e5", " 1", "1 ", "1x",
                           "NaN", "Infinity", "-Infinity", "1e99999999999", "0x10"}) {
    EXPECT_FALSE(Decimal::Parse(text).ok()) << text;
  }
  // The exact wording is part of what is checked, so changing the message in the parser means
  // changing it here.
  EXPECT_EQ(Decimal::Parse("NaN").status().ToString(), "can't convert NaN to decimal");
}

TEST(DecimalTest, BoundsHoldAgainstHugeExponentsAndDigits) {
  // Both exponents fit in an int32_t, so it takes the bound of kMaxDecimalExponent, not integer
  // overflow, to refuse them.
  EXPECT_FALSE(Decimal::Parse("1e2000000000").ok());
  EXPECT_FALSE(Decimal::Parse("1e-2000000000").ok());
  // Sevens leave no leading or trailing zeros that could be discounted, so the digit count alone
  // decides: one past the bound fails, exactly the bound passes.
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
    // For "1e10000" the plain text is a 1 and 10000 zeros, 10001 digits, one more than a
    // coefficient may have. The parser can accept it only by moving trailing integer zeros into
    // the exponent.
    Result<Decimal> again = Decimal::Parse(d.PlainString());
    ASSERT_TRUE(again.ok()) << again.status().ToString();
    EXPECT_EQ(*again, d);
    // Scale() is 0 for every exponent that is not negative, so this does not fix how many zeros
    // the parser moves into the exponent.
    EXPECT_EQ(again->Scale(), 0);
  }
  std::string one_then_zeros(kMaxDecimalDigits + 1, '0');
  // The text is now 10^10000. Adding ".0" asks for a fraction digit and adding "1" ends it in a
  // nonzero digit, so in both the zeros must stay in the coefficient, which gets 10002 digits.
  one_then_zeros[0] = '1';
  EXPECT_FALSE(Decimal::Parse(one_then_zeros + ".0").ok());
  EXPECT_FALSE(Decimal::Parse(one_then_zeros + "1").ok());
  // 10^10001 still fits as coefficient 10 with the largest exponent. If parsing failed, value_or
  // would give zero and the comparison would fail.
  EXPECT_EQ(Decimal::Parse(one_then_zeros + "0").value_or(Decimal()), D("10e10000"));

  Decimal big = D("1e10000");
  Decimal tiny = D("1e-10000");
  EXPECT_FALSE(big.Add(tiny).ok());  // would need 20001 digits
  EXPECT_FALSE(big.Mul(big).ok());
  // A zero operand passes because the exponent of the product, 10000 + 0, is just within the
  // bound.
  EXPECT_TRUE(big.Mul(Decimal()).ok());
  // Cmp returns a plain int and has no way to report failure, so it must order even a pair whose
  // common scale is too long for Add.
  EXPECT_EQ(big.Cmp(tiny), 1);
  EXPECT_FALSE(Decimal::FromParts(mpz_class(1), kMaxDecimalExponent + 1).ok());
}

TEST(DecimalTest, ComparesValuesNotScales) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_EQ(D("1200"), D("12e2"));
  // At the common exponent -3 these are -2000 and -1999, so the larger magnitude is the smaller
  // value.
  EXPECT_LT(D("-2"), D("-1.999"));
  EXPECT_GT(D("0.001"), D("0"));
  EXPECT_LT(D("-0.001"), D("0"));
  EXPECT_EQ(D("0.00").Cmp(D("0")), 0);
  // The two differ by 1 and are both beyond 64 bits. As doubles they would be the same number, so
  // only an exact comparison tells them apart.
  EXPECT_LT(D("99999999999999999999"), D("1e20"));
}

TEST(DecimalTest, Arithmetic) {
  // At the smaller exponent, 150 + 225 = 375 with exponent -2. Results are compared as plain text
  // because == ignores the scale and would let a wrong exponent through.
  EXPECT_EQ(D("1.5").Add(D("2.25"))->PlainString(), "3.75");
  EXPECT_EQ(D("1.50").Add(D("1"))->PlainString(), "2.50");
  EXPECT_EQ(D("1").Sub(D("0.001"))->PlainString(), "0.999");
  EXPECT_EQ(D("-1.5").Mul(D("2.5"))->PlainString(), "-3.75");
  // 12e2 times 5e-1 is coefficient 60 with exponent 1, which prints as 600.
  EXPECT_EQ(D("12e2").Mul(D("0.5"))->String(), "600");
  EXPECT_EQ(D("1").Div(D("3"), 4)->PlainString(), "0.3333");
  EXPECT_EQ(D("2").Div(D("3"), 4)->PlainString(), "0.6667");
  // The quotient -0.666... is nearer to -1 than to 0. The default mode rounds by magnitude, so the
  // sign does not change the choice.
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
  // Half-even looks at all the dropped digits, not just the first: 2.51 is past the half and gives
  // 3, while 2.5 is a tie and gives 2. With places -2, 1250 is 12.5 hundreds, a tie that goes away
  // from zero to 13 hundreds. "0.004" becomes zero but keeps the two places asked for.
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
    // Must be fatal, since the next line dereferences the result.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->PlainString(), c.want) << c.value << " to " << c.places;
  }
  EXPECT_EQ(D("-1.5").Truncate().String(), "-1");
  EXPECT_EQ(D("-1.5").Floor().String(), "-2");
  EXPECT_EQ(D("-1.5").Ceil().String(), "-1");
  EXPECT_EQ(D("1.2").Ceil().String(), "2");
  // The exponent is already positive, so there is no fraction to drop and the value comes back
  // unchanged.
  EXPECT_EQ(D("12e2").Floor().String(), "1200");
}

TEST(DecimalTest, Normalized) {
  Decimal n = D("1.500").Normalized();
  // Coefficient and exponent are checked separately because 1.500 == 1.5 holds with or without
  // normalizing.
  EXPECT_EQ(n.Coefficient(), 15);
  EXPECT_EQ(n.Exponent(), -1);
  n = D("1200").Normalized();
  EXPECT_EQ(n.Coefficient(), 12);
  EXPECT_EQ(n.Exponent(), 2);
  // Zero has no nonzero digit at which stripping could stop, so its exponent is set by rule.
  EXPECT_EQ(D("0.000").Normalized().Exponent(), 0);
  // The value decides, not the exponent: 1.000 has exponent -3 and is still an integer.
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
  // 2^63 is one past the largest int64_t, while -2^63 in the next line is the smallest one and
  // fits.
  EXPECT_FALSE(D("9223372036854775808").ToInt64());
  EXPECT_EQ(D("-9223372036854775808").ToInt64(), std::numeric_limits<int64_t>::min());

  EXPECT_EQ(D("-7.9").IntPart(), -7);
  // Unlike ToInt64, which gives no value when the number does not fit, IntPart clamps to the
  // nearer end of the range.
  EXPECT_EQ(D("1e30").IntPart(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(D("-1e30").IntPart(), std::numeric_limits<int64_t>::min());
}

TEST(DecimalTest, FromDoubleUsesTheShortestText) {
  EXPECT_EQ(Decimal::FromDouble(0.1)->PlainString(), "0.1");
  EXPECT_EQ(Decimal::FromDouble(-2.5)->PlainString(), "-2.5");
  // 1e20 is beyond 2^63, so it takes the shortest-text route, and PlainString writes out the
  // zeros.
  EXPECT_EQ(Decimal::FromDouble(1e20)->PlainString(), "100000000000000000000");
  // The literal is rounded to 9007199254740992 before FromDouble sees it, because 2^53 + 1 is not
  // a double.
  EXPECT_EQ(Decimal::FromDouble(9007199254740993.0)->PlainString(), "9007199254740992");
  EXPECT_EQ(Decimal::FromDouble(1e300)->String(), "1" + std::string(300, '0'));
  EXPECT_EQ(Decimal::FromDouble(-0.0)->PlainString(), "0");
  // The smallest subnormal: its single digit stands at the 324th place, after 323 zeros.
  EXPECT_EQ(Decimal::FromDouble(5e-324)->String(), "0." + std::string(323, '0') + "5");
  EXPECT_FALSE(Decimal::FromDouble(std::nan("")).ok());
  EXPECT_FALSE(Decimal::FromDouble(-std::numeric_limits<double>::infinity()).ok());
  EXPECT_EQ(Decimal::FromInt64(std::numeric_limits<int64_t>::min()).String(),
            "-9223372036854775808");
  EXPECT_EQ(Decimal::FromUint64(std::numeric_limits<uint64_t>::max()).String(),
            "18446744073709551615");
}

// Doubles where conversions go wrong: powers of two (a lower gap half the upper),
// the subnormals and the range's ends, values near whole numbers and decimals, and
// bit patterns drawn at random.
std::vector<double> TrickyDoubles() {
  // Among these, 2.2250738585072014e-308 is the smallest normal double and 2.2250738585072009e-308
  // the largest subnormal. 4503599627370495.5 is 2^52 - 0.5, the largest double below 2^52, from
  // where on doubles have no fraction.
  std::vector<double> out = {0.1,
                             0.2,
                             0.3,
                             1.0 / 3,
                             2.0 / 3,
                             0.001,
                             1e-7,
                             123.456,
                             1e23,
                             8.41e21,
                             5e-324,
                             1e-310,
                             2.2250738585072014e-308,
                             2.2250738585072009e-308,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             9007199254740993.0,
                             9223372036854775808.0,
                             18446744073709551616.0,
                             4503599627370495.5,
                             0.30000000000000004,
                             1.7976931348623157e308 / 3,
                             1e-5,
                             9.5367431640625e-07};
  // Steps of 7 give 300 powers, from the smallest subnormal 2^-1074 up to 2^1019.
  for (int e = -1074; e <= 1023; e += 7) out.push_back(std::ldexp(1.0, e));
  std::mt19937_64 gen(79);
  for (int i = 0; i < 4000; ++i) {
    uint64_t bits = gen();
    double d;
    // Random bits spread the values over the whole exponent range, which a uniform draw of numbers
    // would not. Copying the bytes avoids the undefined behaviour of a pointer cast.
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) out.push_back(d);
  }
  // Values of a few decimal digits, as columns and literals hold them.
  for (int i = 0; i < 2000; ++i) {
    // The remainder is cast to signed before subtracting, since an unsigned difference would wrap
    // below zero. A draw of 1234567 with divisor 10^3 gives 234567 / 1000 = 234.567.
    out.push_back(static_cast<double>(static_cast<int64_t>(gen() % 2000001) - 1000000) /
                  std::pow(10.0, static_cast<double>(gen() % 9)));
  }
  return out;
}

TEST(DecimalTest, FromDoubleIsTheShortestRoundTripText) {
  for (double v : TrickyDoubles()) {
    char buf[64];
    // Without a precision argument to_chars writes the fewest digits that read back as v. It adds
    // no terminating null, so the length comes from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const Decimal want = D(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    Result<Decimal> got = Decimal::FromDouble(v);
    ASSERT_TRUE(got.ok()) << buf;
    // The same digits and exponent, not just the same value: the scale shows in text.
    // An integral double within the int64 range is that integer exactly.
    if (std::trunc(v) == v && std::fabs(v) < 9223372036854775808.0) {
      // The reference text cannot serve here: 1200.0 is written as 1.2e+03, which parses to 12
      // with exponent 2, while FromDouble keeps 1200 with exponent 0. The limit of 2^63 also keeps
      // the cast to int64_t defined.
      EXPECT_EQ(got->Exponent(), 0) << buf;
      EXPECT_EQ(got->ToInt64(), static_cast<int64_t>(v)) << buf;
    } else {
      EXPECT_EQ(got->Coefficient(), want.Coefficient()) << buf;
      EXPECT_EQ(got->Exponent(), want.Exponent()) << buf;
    }
  }
}

TEST(DecimalTest, ToDoubleIsTheNearestDouble) {
  auto nearest = [](const std::string& text) {
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars leaves v alone out of range: the magnitude tells which end.
      const size_t e = text.find('e');
      // Digits before the 'e' plus the exponent: "17976931348623159e292" gives 17 + 292 = 309, an
      // overflow, and "24703282292062327e-340" gives 17 - 340 = -323, an underflow. Only the sign
      // of the sum is used, and out-of-range values lie far from zero, so a rough count is enough.
      const int64_t magnitude =
          static_cast<int64_t>(e - (text[0] == '-' ? 1 : 0)) + std::stoll(text.substr(e + 1));
      v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
      if (text[0] == '-') v = -v;
    }
    return v;
  };
  // Pairs on either side of a rounding border. The first two are ties, 2^53 + 1 going down and
  // 2^53 + 3 going up to the even neighbour. The next two straddle the point where rounding passes
  // from the largest double to infinity, and the two after them straddle half the smallest
  // subnormal, where it passes from zero to that subnormal.
  std::vector<std::string> texts = {"9007199254740993e0",
                                    "9007199254740995e0",
                                    "17976931348623157e292",
                                    "17976931348623159e292",
                                    "24703282292062327e-340",
                                    "24703282292062328e-340",
                                    "123456789012345678901234567890123456789e-30",
                                    "-99999999999999999999999999999999999999e-5"};
  for (double v : TrickyDoubles()) {
    // Each double's exact decimal, and its neighbourhood's midpoints' cut short.
    char buf[64];
    // Precision 25 gives 26 significant digits, more than the 17 that identify a double, so the
    // text must convert back to v.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 25);
    texts.emplace_back(buf, r.ptr);
  }
  std::mt19937_64 gen(78);
  for (int i = 0; i < 5000; ++i) {
    std::string digits = std::to_string(gen() % 9 + 1);
    // Lengths run from 1 to 45 digits, so coefficients fall on both sides of kSmallDigits. With
    // exponents from -380 to 319 the values also pass both ends of the double range.
    const int n = static_cast<int>(gen() % 45);
    for (int k = 0; k < n; ++k) digits += static_cast<char>('0' + gen() % 10);
    const int exponent = static_cast<int>(gen() % 700) - 380;
    texts.push_back((gen() % 2 ? "-" : "") + digits + "e" + std::to_string(exponent));
  }
  for (const std::string& text : texts) {
    // from_chars wants no '+' before an exponent.
    std::string plain = text;
    if (size_t plus = plain.find("e+"); plus != std::string::npos) plain.erase(plus + 1, 1);
    const Decimal d = D(plain);
    const double got = d.ToDouble();
    const double want = nearest(plain);
    EXPECT_EQ(got, want) << plain;
    // Needed besides the equality because 0.0 == -0.0: a negative value too small for a double
    // must still give a zero with its sign.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << plain;
  }
}

// Every operation gives on a coefficient held in the value what big integers give:
// the cases sit at the 38-digit edge, where results pass from one form to the other.
TEST(DecimalTest, HeldAndBigCoefficientsGiveTheSameResults) {
  const std::string nines38(38, '9');
  // Two 38-digit nines add up to about 2.0e38, past the signed 128-bit limit of about 1.7e38.
  // 2^127 - 1 fits in 128 bits but has 39 digits, so it is held as a big integer. 2^126 has 38
  // digits, and doubling it just overflows a signed 128-bit integer.
  const std::vector<std::string> texts = {"0",
                                          "1",
                                          "-1",
                                          "0.5",
                                          "-2.5",
                                          nines38,
                                          "-" + nines38,
                                          "1" + std::string(37, '0'),
                                          "1" + std::string(38, '0'),
                                          "9" + std::string(38, '9'),
                                          "0." + nines38,
                                          "1e-30",
                                          "12345678901234567890.123456789",
                                          "-0.000000000000000000000000000000000000001",
                                          "170141183460469231731687303715884105727",
                                          "85070591730234615865843651857942052864",
                                          "3e50",
                                          "-7e-60"};
  // The reference: coefficients as big integers throughout.
  auto aligned = [](const Decimal& a, const Decimal& b, mpz_class* x, mpz_class* y) {
    // Taking the smaller exponent makes both differences below non-negative, as the unsigned casts
    // need. For 1.5 and 2 the exponent is -1 and the coefficients become 15 and 20.
    const int32_t e = std::min(a.Exponent(), b.Exponent());
    mpz_class pa, pb;
    mpz_ui_pow_ui(pa.get_mpz_t(), 10, static_cast<unsigned long>(a.Exponent() - e));
    mpz_ui_pow_ui(pb.get_mpz_t(), 10, static_cast<unsigned long>(b.Exponent() - e));
    *x = a.Coefficient() * pa;
    *y = b.Coefficient() * pb;
    return e;
  };
  // Without a point in the text, parsing gives back just this coefficient and exponent: -375 and
  // -2 become "-375e-2".
  auto text = [](const mpz_class& c, int32_t e) { return c.get_str() + "e" + std::to_string(e); };
  auto same = [](const Result<Decimal>& got, const std::string& want) {
    // A fatal assertion leaves only this lambda, so the loops go on with the remaining pairs.
    ASSERT_TRUE(got.ok());
    const Decimal w = Decimal::Parse(want).value();
    EXPECT_EQ(got->Coefficient(), w.Coefficient()) << want;
    EXPECT_EQ(got->Exponent(), w.Exponent()) << want;
  };
  for (const std::string& ta : texts) {
    for (const std::string& tb : texts) {
      SCOPED_TRACE(ta + " and " + tb);
      const Decimal a = D(ta), b = D(tb);
      mpz_class x, y;
      const int32_t e = aligned(a, b, &x, &y);
      same(a.Add(b), text(x + y, e));
      same(a.Sub(b), text(x - y, e));
      same(a.Mul(b), text(a.Coefficient() * b.Coefficient(), a.Exponent() + b.Exponent()));
      EXPECT_EQ(a.Cmp(b), x < y ? -1 : (x > y ? 1 : 0));
      if (!b.IsZero()) {
        // 6 places, half away from zero: c1 * 10^(e1 - e2 + 6) / c2.
        mpz_class num = a.Coefficient(), den = b.Coefficient(), p;
        // For 0.5 / 1 the shift is -1 - 0 + 6 = 5, and 5 * 10^5 / 1 = 500000, or 0.500000. For
        // 1e-30 / 3e50 it is -74, so the divisor is scaled up instead, which keeps both sides
        // integers.
        const int64_t shift = int64_t{a.Exponent()} - b.Exponent() + 6;
        mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(shift < 0 ? -shift : shift));
        if (shift >= 0)
          num *= p;
        else
          den *= p;
        // The rounding test below compares with den and needs it positive. Negating both leaves
        // the quotient as it was.
        if (den < 0) {
          num = -num;
          den = -den;
        }
        mpz_class q, r;
        mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
        // The division truncates, so a remainder of at least half moves the quotient one away from
        // zero: -5 / 2 gives -2 remainder -1, and 2 * 1 >= 2 makes it -3. The sign comes from num
        // because q may be 0.
        if (2 * abs(r) >= den) q += sgn(num);
        same(a.Div(b, 6), text(q, -6));
      }
    }
    const Decimal a = D(ta);
    // The ends force a change of size: -40 rounds to multiples of 10^40, and 39 appends 39 zeros
    // to the 38 nines, giving 77 digits.
    for (int places : {-40, -2, 0, 3, 39}) {
      SCOPED_TRACE(ta + " to " + std::to_string(places));
      const Result<Decimal> r = a.Round(places, RoundingMode::kHalfEven);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r->Exponent(), -places);
      // Within half a unit of the last place kept.
      mpz_class x, y;
      aligned(*r, a, &x, &y);
      mpz_class unit;
      // The size of one last kept place, measured at the common exponent. Rounding -2.5 to 0
      // places compares -20 with -25 against a unit of 10. When the result has the finer exponent
      // the unit is 1, so the check allows no difference at all.
      mpz_ui_pow_ui(
          unit.get_mpz_t(), 10,
          static_cast<unsigned long>(r->Exponent() - std::min(r->Exponent(), a.Exponent())));
      EXPECT_LE(2 * abs(x - y), unit);
    }
    EXPECT_EQ(a.Neg().Neg(), a);
    EXPECT_EQ(D(a.PlainString()), a);
    EXPECT_EQ(a.Normalized(), a);
  }
}

TEST(DecimalTest, IntegersCompareExactlyWithDoubles) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t i;
    double d;
    int want;
  };
  // Converting the integer to double would get several of these wrong: kMax becomes 2^63 and
  // 9007199254740993 becomes 2^53, so both would seem equal to their partner.
  // -9223372036854777856.0 is the next double below kMin.
  const Case cases[] = {
      {0, 0.0, 0},
      {0, -0.0, 0},
      {1, 1.0000000000000002, -1},
      {1, 0.9999999999999999, 1},
      {-1, -1.5, 1},
      {-2, -1.5, -1},
      {kMax, 9223372036854775808.0, -1},
      {kMin, -9223372036854775808.0, 0},
      {kMin, -9223372036854777856.0, 1},
      {9007199254740993, 9007199254740992.0, 1},
      {4, 3.9999999999999996, 1},
      {5, 1e300, -1},
      {5, -1e300, 1},
      {0, 5e-324, -1},
      {0, -5e-324, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareInt64Double(c.i, c.d), c.want) << c.i << " against " << c.d;
  }
  // The same answer as comparing the two as decimals.
  std::mt19937_64 gen(7);
  for (double d : TrickyDoubles()) {
    // Far from the int64 range any integer compares by sign alone.
    if (std::fabs(d) > 1e30 || (d != 0 && std::fabs(d) < 1e-30)) continue;
    // 9e18 is below 2^63, so the cast is in range. Larger doubles are paired with a random integer
    // instead.
    const int64_t near =
        std::fabs(d) < 9e18 ? static_cast<int64_t>(d) : static_cast<int64_t>(gen());
    // The neighbours bring out the different answers: for 3.5 the integers 2, 3 and 4 give -1, -1
    // and 1.
    for (int64_t i : {near - 1, near, near + 1, static_cast<int64_t>(gen())}) {
      const int want = Decimal::FromInt64(i).Cmp(Decimal::FromDouble(d).value());
      EXPECT_EQ(CompareInt64Double(i, d), want) << i << " against " << d;
    }
  }
}

}  // namespace
}  // namespace dravo::mathutil
