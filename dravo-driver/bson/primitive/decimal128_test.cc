/*
 * Checks the exact text, parsing, big-integer and JSON behaviour of Decimal128. Values are built
 * from a coefficient and exponent through ParseDecimal128FromBigInt, from raw halves, or from text
 * through ParseDecimal128, and many checks then compare the result of String(). Because String()
 * keeps trailing zeros and the exponent, such a comparison tells apart encodings of equal value,
 * such as 1.5 and 1.50. The tests share no values, so they can run in any order.
 */
#include "dravo-driver/bson/primitive/decimal128.h"

#include <gtest/gtest.h>

#include "dravo-driver/bson/primitive/decimal128_bigint.h"

namespace dravo::primitive {
namespace {

// A refusal throws instead of returning a placeholder, so GoogleTest reports the test as failed
// and no caller reads an empty optional.
Decimal128 Make(const char* coefficient, int64_t exp) {
  std::optional<Decimal128> d = ParseDecimal128FromBigInt(mpz_class(coefficient), exp);
  if (!d) throw std::runtime_error("not representable");
  return *d;
}

TEST(Decimal128Test, TextForms) {
  struct Case {
    const char* coefficient;
    int exp;
    const char* text;
  };
  // The plain form is used when the exponent is at most 0 and the first digit's exponent (the
  // exponent plus the digit count less one) is at least -6. So 1 with exponent -6 gives 0.000001,
  // while 15 with exponent -8 has -8 + 1 = -7 and gives 1.5E-7. A positive exponent uses E even
  // for zero, and trailing zeros stay: 100 with exponent 2 is 1.00E+4.
  const Case cases[] = {
      {"1050", 0, "1050"},
      {"1050", -3, "1.050"},
      {"1", 3, "1E+3"},
      {"100", 2, "1.00E+4"},
      {"123400", -8, "0.00123400"},
      {"1", -6, "0.000001"},
      {"1", -7, "1E-7"},
      {"15", -8, "1.5E-7"},
      {"0", -2, "0.00"},
      {"0", -7, "0E-7"},
      {"0", 3, "0E+3"},
      {"0", 0, "0"},
      {"-1234", -6, "-0.001234"},
      {"9999999999999999999999999999999999", 6111, "9.999999999999999999999999999999999E+6144"},
      {"1", -6176, "1E-6176"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Make(c.coefficient, c.exp).String(), c.text) << c.coefficient << "E" << c.exp;
  }
}

TEST(Decimal128Test, SpecialValues) {
  // The sign bit does not show for NaN, but it decides between the two infinities.
  EXPECT_EQ(Decimal128(0x7C00000000000000ULL, 0).String(), "NaN");
  EXPECT_EQ(Decimal128(0xFC00000000000000ULL, 0).String(), "NaN");
  EXPECT_EQ(Decimal128(0x7800000000000000ULL, 0).String(), "Infinity");
  EXPECT_EQ(Decimal128(0xF800000000000000ULL, 0).String(), "-Infinity");
  EXPECT_EQ(Decimal128(0xF800000000000000ULL, 0).IsInf(), -1);
  EXPECT_EQ(Decimal128(0x7800000000000000ULL, 0).IsInf(), 1);
  EXPECT_TRUE(Decimal128(0x7C00000000000000ULL, 0).IsNaN());
  // The "11" combination form has a non-canonical coefficient, printed as zero.
  EXPECT_EQ(Decimal128(0x6000000000000000ULL | (uint64_t{6176} << 47), 5).String(), "0");
  // Both values are zeros, but the parsed one has exponent 0, which is stored with a bias of 6176
  // in the high half, so its bits are not all zero.
  EXPECT_TRUE(Decimal128().IsZero());
  EXPECT_FALSE(ParseDecimal128("0")->IsZero());
}

TEST(Decimal128Test, ParsesAndPrints) {
  struct Case {
    const char* in;
    const char* out;
  };
  // 10^40 has 41 digits and fits only because seven zeros move into the exponent, leaving 34
  // digits with exponent 7. 1E6144 goes the other way: 33 zeros are appended to bring the exponent
  // down to 6111. 10E-6177 drops one zero to reach -6176. A zero has no digits to lose, so its
  // exponent is clamped to the nearest limit and its sign survives.
  const Case cases[] = {
      {"1.5", "1.5"},
      {"1.50", "1.50"},
      {".5", "0.5"},
      {"1.", "1"},
      {"1e3", "1E+3"},
      {"1E+3", "1E+3"},
      {"-0", "-0"},
      {"-0.00", "-0.00"},
      {"NaN", "NaN"},
      {"nan", "NaN"},
      {"NAN", "NaN"},
      {"-NaN", "NaN"},
      {"+nan", "NaN"},
      {"Inf", "Infinity"},
      {"-inf", "-Infinity"},
      {"INFINITY", "Infinity"},
      {"+Infinity", "Infinity"},
      {"9999999999999999999999999999999999", "9999999999999999999999999999999999"},
      {"10000000000000000000000000000000000000000", "1.000000000000000000000000000000000E+40"},
      {"1E6144", "1.000000000000000000000000000000000E+6144"},
      {"1E-6176", "1E-6176"},
      {"10E-6177", "1E-6176"},
      {"0E-7000", "0E-6176"},
      {"0E7000", "0E+6111"},
      {"-0E-7000", "-0E-6176"},
      {"0000000000000000000000000000000000001", "1"},
      {"-.5", "-0.5"},
  };
  for (const Case& c : cases) {
    Result<Decimal128> d = ParseDecimal128(c.in);
    // Ends the test at the first refused text, since d->String() below needs a value.
    ASSERT_TRUE(d.ok()) << c.in << ": " << d.status().ToString();
    EXPECT_EQ(d->String(), c.out) << c.in;
  }
}

TEST(Decimal128Test, RefusesWithQuotedInput) {
  const std::string nines35(35, '9');
  // Besides malformed texts, the list holds values just past the limits. 1E6145 would need 34
  // appended zeros, 35 digits in all, and 1E-6177 has no trailing zero to drop. The last exponent
  // does not fit in 64 bits and must be refused, not wrapped.
  const char* bad[] = {"1e",
                       "e5",
                       ".",
                       "+",
                       "-",
                       "abc",
                       "1.5.3",
                       "1 5",
                       " 1",
                       "",
                       "1E6145",
                       "1E-6177",
                       "1e99999999999999999999"};
  for (const char* in : bad) {
    Result<Decimal128> d = ParseDecimal128(in);
    ASSERT_FALSE(d.ok()) << in;
    EXPECT_EQ(d.status().ToString(), "cannot parse \"" + std::string(in) + "\" as a decimal128");
  }
  // 35 nines have no zero to drop; with 30 zeros appended, dropping them all still leaves 35
  // digits, one more than fits.
  EXPECT_FALSE(ParseDecimal128(nines35).ok());
  EXPECT_FALSE(ParseDecimal128(nines35 + std::string(30, '0')).ok());
  // The 35-character rule counts a leading '+', which also stops the zeros behind it
  // from being stripped.
  std::string plus_form = "+" + std::string(34, '0') + "1";
  EXPECT_FALSE(ParseDecimal128(plus_form).ok());
  // Without the sign, the 35 characters are 34 leading zeros and a 1, which reads as 1.
  EXPECT_TRUE(ParseDecimal128(plus_form.substr(1)).ok());
}

// Huge runs of zeros and exponents far out of range are decided by counting,
// not by one division per digit.
TEST(Decimal128Test, DecidesLongInputsByCounting) {
  std::string big = "1" + std::string(1000000, '0');
  // The value is 1. Of its million trailing zeros 33 are kept to fill 34 digits, and dropping the
  // other 999967 raises the exponent from -1000000 to -33.
  EXPECT_EQ(ParseDecimal128(big + "E-1000000")->String(), "1." + std::string(33, '0'));
  EXPECT_FALSE(ParseDecimal128(big).ok());
  EXPECT_EQ(ParseDecimal128("0." + std::string(1000000, '0'))->String(), "0E-6176");
  EXPECT_EQ(ParseDecimal128("0E-9223372036854775808")->String(), "0E-6176");
  EXPECT_EQ(ParseDecimal128("0E9223372036854775807")->String(), "0E+6111");
  EXPECT_FALSE(ParseDecimal128("1E-9223372036854775808").ok());
  // The 100 fraction digits push the exponent below INT64_MIN, so the sum must not wrap round to a
  // large positive exponent, which would clamp to 0E+6111.
  EXPECT_EQ(ParseDecimal128("0." + std::string(100, '0') + "E-9223372036854775808")->String(),
            "0E-6176");
  std::optional<Decimal128> z = ParseDecimal128FromBigInt(0, INT64_MIN);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->String(), "0E-6176");
  // Unlike the zero above, 3 has no digit that could be dropped to bring its exponent into range.
  EXPECT_FALSE(ParseDecimal128FromBigInt(mpz_class("3"), INT64_MIN));
}

TEST(Decimal128Test, FromBigIntLeavesInputAndRefusesRounding) {
  mpz_class bi("12300");
  // The exponent is already in range, so all five digits stay and the printed exponent is 6110 + 4
  // = 6114. Comparing bi afterwards shows that the caller's integer keeps its value.
  std::optional<Decimal128> d = ParseDecimal128FromBigInt(bi, 6110);
  EXPECT_EQ(bi, 12300);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->String(), "1.2300E+6114");
  // 35 digits ending in 5: cutting them to 34 would mean rounding.
  EXPECT_FALSE(ParseDecimal128FromBigInt(mpz_class("12345678901234567890123456789012345"), 0));
  EXPECT_EQ(ParseDecimal128FromBigInt(mpz_class("-5"), 0)->String(), "-5");
}

TEST(Decimal128Test, BigInt) {
  // The sign goes into the coefficient and the trailing zero is kept: -1.50 is -150 times 10^-2,
  // not -15 times 10^-1.
  Result<BigIntParts> p = BigInt(*ParseDecimal128("-1.50"));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->coefficient, -150);
  EXPECT_EQ(p->exponent, -2);
  Result<BigIntParts> zero = BigInt(*ParseDecimal128("0"));
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->coefficient, 0);
  EXPECT_EQ(zero->exponent, 0);
  Result<BigIntParts> max = BigInt(*ParseDecimal128("9999999999999999999999999999999999E6111"));
  EXPECT_EQ(max->coefficient, mpz_class("9999999999999999999999999999999999"));
  EXPECT_TRUE(BigInt(*ParseDecimal128("NaN")).status().Is(ErrParseNaN()));
  EXPECT_TRUE(BigInt(*ParseDecimal128("Inf")).status().Is(ErrParseInf()));
  EXPECT_TRUE(BigInt(*ParseDecimal128("-Inf")).status().Is(ErrParseNegInf()));
}

TEST(Decimal128Test, JSON) {
  // One value is reused throughout, so the order matters: null must leave the 1.5 stored before
  // it, and the final NaN check relies on the failed parse of "x" being the last call.
  Decimal128 d;
  ASSERT_TRUE(d.UnmarshalJSON("{\"$numberDecimal\": \"1.5\"}").ok());
  EXPECT_EQ(d.String(), "1.5");
  EXPECT_EQ(*d.MarshalJSON(), "\"1.5\"");
  EXPECT_TRUE(d.UnmarshalJSON("null").ok());
  EXPECT_EQ(d.String(), "1.5");
  // A bare JSON number is refused although ParseDecimal128 would take the same text; the digits
  // must come in a string.
  EXPECT_EQ(d.UnmarshalJSON("1.5").ToString(),
            "not an extended JSON Decimal128: expected document");
  EXPECT_EQ(d.UnmarshalJSON("{\"x\": 1}").ToString(),
            "not an extended JSON Decimal128: expected key $numberDecimal");
  EXPECT_EQ(d.UnmarshalJSON("{\"$numberDecimal\": 1}").ToString(),
            "not an extended JSON Decimal128: expected decimal to be string");
  EXPECT_EQ(d.UnmarshalJSON("\"x\"").ToString(), "cannot parse \"x\" as a decimal128");
  EXPECT_TRUE(d.IsNaN());
}

}  // namespace
}  // namespace dravo::primitive
