/*
 * Checks date parsing, number conversion and the URI pattern through the public functions. Dates
 * are compared as UTC milliseconds plus the offset, so an error in applying a zone shows apart
 * from an error in reading it. Conversion cases centre on the edges where a value is cut, wrapped
 * or rounded, and error texts are compared in full.
 */
#include "dravo-tools/common/util/util.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cmath>

namespace dravo::util {
namespace {

TEST(FormatDateTest, AcceptsEveryLayout) {
  struct Case {
    const char* text;
    int64_t millis;
    int32_t offset;
  };
  const int64_t base = 1614834367000;  // 2021-03-04T05:06:07Z
  // An offset east of UTC is subtracted to reach UTC: +0100 takes off 3600000 ms and -0130 adds
  // 5400000. Texts without seconds lie 7000 ms before base. The last case has a one-digit hour and
  // must give the same instant as two digits.
  const Case cases[] = {
      {"2021-03-04T05:06:07.123Z", base + 123, 0},
      {"2021-03-04T05:06:07Z", base, 0},
      {"2021-03-04T05:06Z", base - 7000, 0},
      {"2021-03-04T05:06:07.123+0100", base + 123 - 3600000, 3600},
      {"2021-03-04T05:06:07-0130", base + 5400000, -5400},
      {"2021-03-04T05:06+0000", base - 7000, 0},
      {"2021-03-04T05:06:07+01:00", base - 3600000, 3600},
      {"2021-03-04T5:06:07Z", base - 5 * 3600000 + 5 * 3600000, 0},
  };
  for (const Case& c : cases) {
    Result<Time> t = FormatDate(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.status().ToString();
    EXPECT_EQ(t->UnixMilli(), c.millis) << c.text;
    EXPECT_EQ(t->offset, c.offset) << c.text;
  }
}

TEST(FormatDateTest, KeepsNanoseconds) {
  Result<Time> t = FormatDate("2021-03-04T05:06:07.123456789Z");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->nanos, 123456789);
  // The digits are a fraction, not a count: .12 is 120000000 nanoseconds, not 12.
  t = FormatDate("2021-03-04T05:06:07.12Z");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->nanos, 120000000);
}

TEST(FormatDateTest, RefusesWithTheRFC3339Error) {
  // This text fits the layout but names a day that does not exist, so the error speaks of a range
  // and not of a layout element.
  EXPECT_EQ(FormatDate("2021-02-30T00:00:00Z").status().ToString(),
            "parsing time \"2021-02-30T00:00:00Z\": day out of range");
  EXPECT_EQ(FormatDate("2021-03-04 05:06:07Z").status().ToString(),
            "parsing time \"2021-03-04 05:06:07Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
            "\" 05:06:07Z\" as \"T\"");
  EXPECT_EQ(FormatDate("2021-03-04T05:06:07").status().ToString(),
            "parsing time \"2021-03-04T05:06:07\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
            "\"\" as \"Z07:00\"");
  EXPECT_EQ(FormatDate("2021-03-04").status().ToString(),
            "parsing time \"2021-03-04\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as "
            "\"T\"");
  EXPECT_FALSE(FormatDate("2021-03-04T24:00:00Z").ok());
}

TEST(NumberConverterTest, Conversions) {
  // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1.
  Result<std::any> r = uint32Converter()(std::any(int64_t{4294967297}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(std::any_cast<uint32_t>(*r), 1u);
  EXPECT_EQ(std::any_cast<uint32_t>(*uint32Converter()(std::any(3.9))), 3u);
  EXPECT_EQ(std::any_cast<int64_t>(*intConverter()(std::any(-3.9))), -3);
  EXPECT_EQ(std::any_cast<double>(*float64Converter()(std::any(int32_t{7}))), 7.0);
  // 2^53 + 1 has no exact double and rounds to the even neighbour 2^53.
  EXPECT_EQ(std::any_cast<double>(*float64Converter()(std::any(int64_t{9007199254740993}))),
            9007199254740992.0);
  // NaN and out-of-range doubles: explicit, never the undefined plain cast.
  EXPECT_EQ(std::any_cast<int64_t>(*intConverter()(std::any(std::nan("")))), INT64_MIN);
  EXPECT_EQ(std::any_cast<int64_t>(*intConverter()(std::any(1e300))), INT64_MIN);
  // Becomes the int64_t minimum first, whose low 32 bits are all zero.
  EXPECT_EQ(std::any_cast<uint32_t>(*uint32Converter()(std::any(1e300))), 0u);
  EXPECT_EQ(std::any_cast<uint32_t>(*uint32Converter()(std::any(-1.5))), 4294967295u);

  EXPECT_EQ(uint32Converter()(std::any(std::string("1"))).status().ToString(),
            "cannot convert string to uint32");
  // A bool does not count as a number, and the 64-bit target is called "int" in the message.
  EXPECT_EQ(intConverter()(std::any(true)).status().ToString(), "cannot convert bool to int");
  EXPECT_EQ(float64Converter()(std::any()).status().ToString(), "cannot convert nil value");
}

TEST(UtilTest, ConstantsAndPattern) {
  EXPECT_EQ(ExitSuccess, 0);
  EXPECT_EQ(ExitFailure, 1);
  EXPECT_EQ(ErrTerminated().ToString(), "received termination signal");
  std::string scheme;
  EXPECT_TRUE(RE2::PartialMatch("dravodb://user:pw@host/db", uriRedactionRE(), &scheme));
  EXPECT_EQ(scheme, "dravodb");
  // The only "@" is in the query, beyond the slash where the pattern has to stop.
  EXPECT_FALSE(RE2::PartialMatch("dravodb://host/db?x=a@b", uriRedactionRE()));
}

}  // namespace
}  // namespace dravo::util
