/*
 * Checks Time, ParseRFC3339 and URL through their public functions, with fixed inputs and exact
 * results. The cases stay near the edges: instants before the epoch, zone offsets, fields just out
 * of range, and URL texts that must print back in a set form. Error texts are compared word for
 * word, so changing a message breaks these tests.
 */
#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"

#include <gtest/gtest.h>

namespace dravo::bsoncodec {
namespace {

TEST(TimeTest, MillisecondsRoundTowardThePast) {
  // 1,999,999 nanoseconds are 1.999999 milliseconds, so one whole millisecond is added to 5000 and
  // the rest is dropped.
  Time t = Time::FromUnix(5, 1999999);
  EXPECT_EQ(t.UnixMilli(), 5001);
  EXPECT_EQ(Time::FromUnix(0, -1).UnixMilli(), -1);
  Time before = Time::FromUnixMilli(-1);
  EXPECT_EQ(before.unix_seconds, -1);
  EXPECT_EQ(before.nanos, 999000000);
  EXPECT_TRUE(Time{}.IsZero());
  EXPECT_EQ(Time{}.UnixMilli(), -62135596800000);
}

TEST(ParseRFC3339Test, AcceptsZonesFractionsAndShortHours) {
  Result<Time> t = ParseRFC3339("2020-01-02T03:04:05.678+01:00");
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  // 03:04:05 at one hour east of UTC is 02:04:05 UTC; the offset is kept only for showing the
  // time.
  EXPECT_EQ(t->UnixMilli(), 1577930645678);
  EXPECT_EQ(t->offset, 3600);
  Result<Time> z = ParseRFC3339("1970-01-01T0:00:01.123456789Z");
  ASSERT_TRUE(z.ok()) << z.status().ToString();
  EXPECT_EQ(z->unix_seconds, 1);
  EXPECT_EQ(z->nanos, 123456789);
  Result<Time> neg = ParseRFC3339("1969-12-31T23:59:59-00:30");
  ASSERT_TRUE(neg.ok());
  // Half an hour west of UTC, 23:59:59 is 00:29:59 UTC on the next day: 29 * 60 + 59 = 1799.
  EXPECT_EQ(neg->unix_seconds, 1799);
  EXPECT_EQ(ParseRFC3339("2020-02-29T00:00:00Z")->unix_seconds, 1582934400);
}

TEST(ParseRFC3339Test, RefusesOtherForms) {
  EXPECT_EQ(ParseRFC3339("2020-01-02T03:04:05.678+0100").status().ToString(),
            R"(parsing time "2020-01-02T03:04:05.678+0100" as "2006-01-02T15:04:05Z07:00": )"
            R"(cannot parse "+0100" as "Z07:00")");
  // Each text departs from the accepted form in one way, such as a one-digit month, ten fraction
  // digits, February 29 in a common year or second 60, which is refused even as a leap second.
  const char* bad[] = {
      "2020-01-02 03:04:05Z",
      "2020-1-02T03:04:05Z",
      "2020-01-02T03:04Z",
      "2020-01-02T03:04:05",
      "2020-13-02T03:04:05Z",
      "2021-02-29T03:04:05Z",
      "2020-01-02T24:04:05Z",
      "2020-01-02T03:60:05Z",
      "2020-01-02T03:04:60Z",
      "2020-01-02T03:04:05.Z",
      "2020-01-02T03:04:05.1234567890Z",
      "2020-01-02T03:04:05Zjunk",
      "2020-01-02T03:04:05+24:00",
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(ParseRFC3339(text).ok()) << text;
  EXPECT_EQ(ParseRFC3339("2020-13-02T03:04:05Z").status().ToString(),
            R"(parsing time "2020-13-02T03:04:05Z": month out of range)");
}

TEST(URLTest, ParsesAndPrintsTheStandardForm) {
  struct Case {
    const char* text;
    const char* printed;
  };
  // The scheme is printed in lower case while the host keeps its capitals, and "%20" is decoded
  // and escaped again.
  const Case cases[] = {
      {"https://user@example.com:8080/a%20b/c?x=1&y=2#frag",
       "https://user@example.com:8080/a%20b/c?x=1&y=2#frag"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"/relative/path?q", "/relative/path?q"},
      {"HTTP://Example.com", "http://Example.com"},
      {"", ""},
  };
  for (const Case& c : cases) {
    Result<URL> u = ParseURL(c.text);
    ASSERT_TRUE(u.ok()) << c.text << ": " << u.status().ToString();
    EXPECT_EQ(u->String(), c.printed);
  }
  Result<URL> u = ParseURL("https://user@example.com:8080/a%20b?x=1#f");
  // The port stays part of Host; there is no field for it.
  EXPECT_EQ(u->Host, "example.com:8080");
  EXPECT_EQ(u->Path, "/a b");
  EXPECT_EQ(u->User, "user");
  EXPECT_EQ(u->RawQuery, "x=1");
}

TEST(URLTest, ReportsParseFailures) {
  EXPECT_EQ(ParseURL("http://x/%zz").status().ToString(),
            R"(parse "http://x/%zz": invalid URL escape "%zz")");
  EXPECT_EQ(ParseURL(":nope").status().ToString(), R"(parse ":nope": missing protocol scheme)");
  // "a" is a valid scheme, so the colon is accepted and "b/c" becomes the opaque part. In the next
  // case "1a" cannot be a scheme.
  EXPECT_EQ(ParseURL("a:b/c").ok(), true);
  EXPECT_EQ(ParseURL("1a:b").status().ToString(),
            R"(parse "1a:b": first path segment in URL cannot contain colon)");
  EXPECT_FALSE(ParseURL("http://x/\n").ok());
  EXPECT_EQ(ParseURL("http://x/%4").status().ToString(),
            R"(parse "http://x/%4": invalid URL escape "%4")");
}

}  // namespace
}  // namespace dravo::bsoncodec
