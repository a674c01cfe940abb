/*
 * Pins down the exact text that the number, string, base64 and date helpers write and accept.
 * Inputs and expected outputs are literals compared as whole strings, error messages included, so
 * a change of wording or of letter case fails here just like a wrong value. The tests call free
 * functions and share no state, so they can run in any order.
 */
#include "dravo-driver/bson/bsonrw/text_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dravo-driver/bson/bsonrw/number_text.h"

namespace dravo::bsonrw {
namespace {

// Starts from an empty buffer, so the result is exactly what one call wrote, the surrounding
// quotes included.
std::string Escaped(std::string_view s, bool html) {
  std::vector<uint8_t> buf;
  writeStringWithEscapes(s, &buf, html);
  return std::string(buf.begin(), buf.end());
}

TEST(FormatDoubleTest, ShortestTextInGeneralUpperCaseForm) {
  // The form changes with size: 123456 stays positional and gains ".0", while 1000000 becomes
  // "1E+06"; 0.0001 stays positional and 0.00001 becomes "1E-05". Exponents have at least two
  // digits.
  const std::vector<std::pair<double, std::string>> cases = {
      {2, "2.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {123456, "123456.0"},
      {1000000, "1E+06"},
      {1234567, "1.234567E+06"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {1.5e-7, "1.5E-07"},
      {1e100, "1E+100"},
      {-2.5e-300, "-2.5E-300"},
      {0.1, "0.1"},
      {12.5, "12.5"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
      {5e-324, "5E-324"},
      {1.7976931348623157e308, "1.7976931348623157E+308"},
  };
  // Comparing text lets NaN be checked and tells -0.0 from 0, which comparing doubles could not
  // do.
  for (const auto& [f, want] : cases) EXPECT_EQ(formatDouble(f), want) << want;
}

TEST(FormatFloatVTest, DefaultTextOfDoubles) {
  EXPECT_EQ(FormatFloatV(2.5), "2.5");
  // Unlike formatDouble, this form adds no ".0" to whole numbers and writes a lower-case "e".
  EXPECT_EQ(FormatFloatV(100), "100");
  EXPECT_EQ(FormatFloatV(1e6), "1e+06");
  EXPECT_EQ(FormatFloatV(1e-5), "1e-05");
  EXPECT_EQ(FormatFloatV(-0.0), "-0");
}

TEST(EscapeTest, EscapesQuotesControlsAndInvalidUTF8) {
  EXPECT_EQ(Escaped("a\"b\\c\td\x01", false), "\"a\\\"b\\\\c\\td\\u0001\"");
  EXPECT_EQ(Escaped("\b\f\n\r", false), "\"\\b\\f\\n\\r\"");
  EXPECT_EQ(Escaped("<&>", false), "\"<&>\"");
  EXPECT_EQ(Escaped("<&>", true), "\"\\u003c\\u0026\\u003e\"");
  EXPECT_EQ(Escaped("x\xffy", false), "\"x\\ufffdy\"");
  // U+2028 and U+2029 are valid UTF-8 but are escaped even with html off.
  EXPECT_EQ(Escaped("\xe2\x80\xa8\xe2\x80\xa9", false), "\"\\u2028\\u2029\"");
  // A genuine U+FFFD passes through as its three bytes, whereas a bad byte becomes the
  // six-character escape. 0x7f is not escaped either.
  EXPECT_EQ(Escaped("\xc3\xa9\xef\xbf\xbd\x7f", false), "\"\xc3\xa9\xef\xbf\xbd\x7f\"");
  // A surrogate encoded in UTF-8 is not valid UTF-8: each byte is replaced.
  EXPECT_EQ(Escaped("\xed\xa0\x80", false), "\"\\ufffd\\ufffd\\ufffd\"");
  EXPECT_EQ(Escaped("", false), "\"\"");
}

TEST(SortOptionsTest, SortsByCodePoint) {
  EXPECT_EQ(sortStringAlphebeticAscending("xmi"), "imx");
  // The literal is split because a hex escape takes as many hex digits as follow, so "\xa9a" would
  // be read as one escape.
  EXPECT_EQ(sortStringAlphebeticAscending("\xc3\xa9"
                                          "a"),
            "a\xc3\xa9");
  // The invalid byte counts as U+FFFD, sorts after "b" and comes out as three bytes.
  EXPECT_EQ(sortStringAlphebeticAscending("b\xff"), "b\xef\xbf\xbd");
}

TEST(Base64Test, RoundTripAndStrictPadding) {
  const std::vector<uint8_t> data = {1, 2, 3, 0xfb, 0xff};
  // 0xfb 0xff yields the six-bit groups 62, 63 and 60, so both "+" and "/" of the standard
  // alphabet are covered.
  EXPECT_EQ(Base64Encode(data), "AQID+/8=");
  std::vector<uint8_t> out;
  ASSERT_TRUE(Base64Decode("AQID+/8=", &out));
  EXPECT_EQ(out, data);
  // Line breaks inside a group are skipped, and the output replaces the five bytes left by the
  // previous call.
  ASSERT_TRUE(Base64Decode("AQ\r\nID", &out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_TRUE(Base64Decode("", &out));
  EXPECT_TRUE(out.empty());
  // These fail for missing padding, data after a pad, a further group after the padding, and a
  // character outside the alphabet.
  EXPECT_FALSE(Base64Decode("AQI", &out));
  EXPECT_FALSE(Base64Decode("AQ=I", &out));
  EXPECT_FALSE(Base64Decode("AQ==AQID", &out));
  EXPECT_FALSE(Base64Decode("A*ID", &out));
}

TEST(RelaxedDateTest, IsoTextWithinYears1970To9999) {
  EXPECT_EQ(FormatRelaxedDate(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatRelaxedDate(1500), "1970-01-01T00:00:01.5Z");
  EXPECT_EQ(FormatRelaxedDate(1001), "1970-01-01T00:00:01.001Z");
  EXPECT_EQ(FormatRelaxedDate(1356351330501), "2012-12-24T12:15:30.501Z");
  EXPECT_EQ(FormatRelaxedDate(951782400000), "2000-02-29T00:00:00Z");
  EXPECT_EQ(FormatRelaxedDate(253402300799999), "9999-12-31T23:59:59.999Z");
  // One millisecond past the end of year 9999 has no relaxed text; neither has any negative input
  // tried here.
  EXPECT_EQ(FormatRelaxedDate(253402300800000), std::nullopt);
  EXPECT_EQ(FormatRelaxedDate(-1), std::nullopt);
  // Negative times round down to the earlier second: -1 is second -1 plus 999 ms, not second 0
  // minus something.
  EXPECT_EQ(FormatISODate(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(FormatISODate(-1000), "1969-12-31T23:59:59Z");
  EXPECT_EQ(FormatISODate(-86400000), "1969-12-31T00:00:00Z");
  // This and the next value are the widest whole milliseconds that still fit a signed 64-bit count
  // of nanoseconds.
  EXPECT_EQ(FormatISODate(-9223372036854), "1677-09-21T00:12:43.146Z");
  EXPECT_EQ(FormatISODate(9223372036854), "2262-04-11T23:47:16.854Z");
  EXPECT_EQ(FormatISODate(-62135596800000), "0001-01-01T00:00:00Z");
  // Year 0 exists in this numbering, so the instant before it falls in -0001. Years beyond four
  // digits carry a sign.
  EXPECT_EQ(FormatISODate(-62167219200001), "-0001-12-31T23:59:59.999Z");
  EXPECT_EQ(FormatISODate(253402300800000), "+10000-01-01T00:00:00Z");
  EXPECT_EQ(FormatISODate(INT64_MIN), "-292275055-05-16T16:47:04.192Z");
  EXPECT_EQ(FormatISODate(INT64_MAX), "+292278994-08-17T07:12:55.807Z");
}

TEST(NumberTextTest, IntegersAndFloats) {
  EXPECT_EQ(ParseIntText("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(ParseIntText("+5").value(), 5);
  // One above INT64_MAX; the same digits are accepted with a minus sign.
  EXPECT_EQ(ParseIntText("9223372036854775808").status().ToString(),
            "cannot parse \"9223372036854775808\" as an integer: value out of range");
  EXPECT_EQ(ParseIntText(" 5").status().ToString(),
            "cannot parse \" 5\" as an integer: invalid syntax");
  EXPECT_FALSE(ParseIntText("").ok());
  EXPECT_FALSE(ParseIntText("-").ok());
  EXPECT_EQ(ParseFloatText("1.5").value(), 1.5);
  EXPECT_EQ(ParseFloatText("+.5").value(), 0.5);
  EXPECT_EQ(ParseFloatText("5.").value(), 5.0);
  EXPECT_EQ(ParseFloatText("-1e-400").value(), 0.0);
  // Underflow gives a zero that keeps its sign. The equality above cannot show this, since -0.0 ==
  // 0.0.
  EXPECT_TRUE(std::signbit(ParseFloatText("-1e-400").value()));
  EXPECT_EQ(ParseFloatText("4.9e-324").value(), 5e-324);
  EXPECT_EQ(ParseFloatText("1e400").status().ToString(),
            "cannot parse \"1e400\" as a number: value out of range");
  // A zero mantissa stays zero however large the exponent, instead of being out of range.
  EXPECT_EQ(ParseFloatText("0e99999999999").value(), 0.0);
  // The list includes spellings that strtod would take, such as "inf", "nan" and "0x10".
  for (const char* bad : {"inf", "nan", "abc", "", ".", "1e", "1e+", "0x10", "1.5x", "--1"}) {
    EXPECT_EQ(ParseFloatText(bad).status().ToString(),
              "cannot parse \"" + std::string(bad) + "\" as a number: invalid syntax");
  }
  int64_t v;
  EXPECT_TRUE(ParseHexInt64("-1", &v));
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(ParseHexInt64("+7fffffffffffffff", &v));
  EXPECT_EQ(v, INT64_MAX);
  // The sign applies to a magnitude of 2^63, which fits as a negative number but is refused
  // without the minus below.
  EXPECT_TRUE(ParseHexInt64("-8000000000000000", &v));
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_FALSE(ParseHexInt64("8000000000000000", &v));
  EXPECT_FALSE(ParseHexInt64("0x05", &v));
  EXPECT_FALSE(ParseHexInt64("", &v));
}

}  // namespace
}  // namespace dravo::bsonrw
