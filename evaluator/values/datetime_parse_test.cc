// StrToDateTime, ParseDateTimeDravo, paddedDateString and daysInMonth.
#include "evaluator/values/datetime_parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "evaluator/values/test_util.h"

namespace dravo::values {
namespace {

using namespace testing;  // NOLINT: test helpers

// "2020-01-31 12:30:00.250000 h12", "invalid -1" or "unparsed 0".
std::string Show(const ParsedDateTime& p) {
  // The hour of a failure other than -1 is printed as it is, so an unexpected code shows up in the
  // mismatch.
  if (!p.ok) return p.hour == -1 ? "invalid -1" : "unparsed " + std::to_string(p.hour);
  std::string out;
  AppendDateTime(out, p.time.Civil(), true);
  return out + " h" + std::to_string(p.hour);
}

// Rows differ in small ways that take different paths through the scanner. "2020-01-31 10:00 PM"
// fails because white space follows the minutes, while "2020-01-31xyz" succeeds because a letter
// after the day merely ends the scan. "2020-01-31 12:30:0025" has unlimited field widths, so its
// seconds read as 25, and "2001311230" is compact and splits into pairs, giving 12:30. In
// "2020-01-31 10:00:00. 5" the space after the point stops the scan before any fraction is read,
// leaving zero microseconds.
TEST(StrToDateTime, Table) {
  struct {
    std::string_view in;
    // Decides only the case of exactly three fields: "2020-01-31" is midnight when this is false
    // and out of range when it is true.
    bool full;
    std::string_view want;
  } cases[] = {
      {"2020-01-31 12:30:00.25", false, "2020-01-31 12:30:00.250000 h12"},
      {"2020/1/31T12.30.00", false, "2020-01-31 12:30:00.000000 h12"},
      {"200131", false, "2020-01-31 00:00:00.000000 h0"},
      {"700131", false, "1970-01-31 00:00:00.000000 h0"},
      {"20200131", false, "2020-01-31 00:00:00.000000 h0"},
      {" 20200131", false, "2020-01-31 00:00:00.000000 h0"},
      {"200131123000.5", false, "2020-01-31 12:30:00.500000 h12"},
      {"20200131123000", false, "2020-01-31 12:30:00.000000 h12"},
      {"20200131T123000", false, "2020-01-31 12:30:00.000000 h12"},
      {"2020-01-31", true, "invalid -1"},
      {"2020-01-31", false, "2020-01-31 00:00:00.000000 h0"},
      {"2020-02-30", false, "invalid -1"},
      {"2020-02-29", false, "2020-02-29 00:00:00.000000 h0"},
      {"2019-02-29", false, "invalid -1"},
      {"2020-00-15", false, "invalid -1"},
      {"2020-03-00", false, "invalid -1"},
      {"2020-00-00", false, "invalid -1"},
      {"2020-01-31 24:00:00", false, "invalid -1"},
      {"2020-01-31 10:60:00", false, "invalid -1"},
      {"2020-01-31 10:00:60", false, "invalid -1"},
      {"2020-01-31 10 :00:00", false, "unparsed 0"},
      {"2020-01-31 10:00:00.5 x", false, "2020-01-31 10:00:00.500000 h10"},
      {"\t2020-01-31\n10:00", false, "2020-01-31 10:00:00.000000 h10"},
      {"2020-01-31 10:00 PM", false, "unparsed 0"},
      {"2020-01-31 10:00:00. 5", false, "2020-01-31 10:00:00.000000 h10"},
      {"2020-01-31  10:00", false, "2020-01-31 10:00:00.000000 h10"},
      {"0000-00-00", false, "invalid -1"},
      {"00-00-00", false, "invalid -1"},
      {"0000-01-01", false, "0000-01-01 00:00:00.000000 h0"},
      {"10000-01-01", false, "invalid -1"},
      {"2020-13-01", false, "invalid -1"},
      {"2020-01-31xyz", false, "2020-01-31 00:00:00.000000 h0"},
      {"99-12-31", false, "1999-12-31 00:00:00.000000 h0"},
      {"2020-1-2 3:4:5.123456789", false, "2020-01-02 03:04:05.123456 h3"},
      {"2020-01", false, "invalid -1"},
      {"1234567-01-01", false, "unparsed 0"},
      {"", false, "unparsed 0"},
      {"   ", false, "unparsed 0"},
      {"x2020-01-01", false, "unparsed 0"},
      {"-2020-01-01", false, "unparsed 0"},
      {"2020-01-31 12:30:0025", false, "2020-01-31 12:30:25.000000 h12"},
      {"69-01-01", false, "2069-01-01 00:00:00.000000 h0"},
      {"70-01-01", false, "1970-01-01 00:00:00.000000 h0"},
      {"2001311230", false, "2020-01-31 12:30:00.000000 h12"},
      {"20011", false, "2020-01-01 00:00:00.000000 h0"},
      {"9999-12-31 23:59:59.999999", true, "9999-12-31 23:59:59.999999 h23"},
      {"2020-01-31 12:30:00.1234567", false, "2020-01-31 12:30:00.123456 h12"},
      {"2020-01-31 10:00:00Z", true, "2020-01-31 10:00:00.000000 h10"},
      {"2020-01-31T", false, "2020-01-31 00:00:00.000000 h0"},
      {"2020--01--31", false, "2020-01-31 00:00:00.000000 h0"},
      {"2020-01-31 - 10:00", false, "2020-01-31 10:00:00.000000 h10"},
      {"2020-01-31 10:00 :00", false, "unparsed 0"},
      {"12:30:00", false, "invalid -1"},
      // A point ends a compact run only after a datetime's twelve or more digits;
      // before, the run is one field of the delimited form.
      {"114.07", false, "invalid -1"},
      {"0.125", false, "invalid -1"},
      {"20240101.5", false, "unparsed 0"},
      {"240101.5", false, "invalid -1"},
      {"2401011234.5", false, "unparsed 0"},
      {"114.07.01", false, "0114-07-01 00:00:00.000000 h0"},
      {"20240101.5.6", false, "unparsed 0"},
      {"240101123456.5", false, "2024-01-01 12:34:56.500000 h12"},
      {"20240101T123456.5", false, "2024-01-01 12:34:56.500000 h12"},
      {"240101123456.", false, "2024-01-01 12:34:56.000000 h12"},
      {"2010101", false, "2020-10-10 01:00:00.000000 h1"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the quotes around the input make
  // leading or trailing white space visible in the message.
  for (const auto& c : cases) {
    EXPECT_EQ(Show(StrToDateTime(c.in, c.full)), c.want) << '"' << c.in << '"';
  }
  // The wrapper passes false for full, so a date without a time must come back as midnight.
  EXPECT_EQ(Show(ParseDateTime("2020-01-31")), "2020-01-31 00:00:00.000000 h0");
}

// Covers both the slash rewrite and text that goes to the scanner merely trimmed. "31/12/2020" is
// rewritten to "2020-31-12" and fails on month 31, since the first number is taken as the month.
// "2020/1/5" does not match the slash form, which allows two digits before the first slash, and is
// read directly. "2024-04-30--1" skips both dashes and takes 1 as the hour. "20200131 10:00" is
// not compact because a space follows the run, so the whole run becomes one field and exceeds the
// scanner's limit.
TEST(ParseDateTimeDravo, Table) {
  struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"12/31/2020", "2020-12-31 00:00:00.000000 h0"},
      {"12/31/2020 10:00", "2020-12-31 10:00:00.000000 h10"},
      {"1/2/2020T03:04:05", "2020-01-02 03:04:05.000000 h3"},
      {"31/12/2020", "invalid -1"},
      {"2020", "invalid -1"},
      {"20200131", "2020-01-31 00:00:00.000000 h0"},
      {"2020013", "invalid -1"},
      {"2020-1-5", "2020-01-05 00:00:00.000000 h0"},
      {"2020/1/5", "2020-01-05 00:00:00.000000 h0"},
      {"  2020-01-05\t", "2020-01-05 00:00:00.000000 h0"},
      {"2020-01-05 10:20", "2020-01-05 10:20:00.000000 h10"},
      {"2020-01-05T10:20:30.1234567Z", "2020-01-05 10:20:30.123456 h10"},
      {"2020-01-05 10:20:30.12345678", "2020-01-05 10:20:30.123456 h10"},
      {"2020-01-05 xyz", "2020-01-05 00:00:00.000000 h0"},
      {"2020-01-05xyz", "2020-01-05 00:00:00.000000 h0"},
      {"2024-04-30--1", "2024-04-30 01:00:00.000000 h1"},
      {"2021-06-01 00:00-a", "2021-06-01 00:00:00.000000 h0"},
      {"2001-04-07x12:34:56", "2001-04-07 00:00:00.000000 h0"},
      {"2020-01", "invalid -1"},
      {"2020-01-", "invalid -1"},
      {"2020-01/05", "2020-01-05 00:00:00.000000 h0"},
      {"2020.01.05", "2020-01-05 00:00:00.000000 h0"},
      {"2020^1^5 3+4+5", "2020-01-05 03:04:05.000000 h3"},
      {"010407", "2001-04-07 00:00:00.000000 h0"},
      {"0104071", "2001-04-07 01:00:00.000000 h1"},
      {"991231", "1999-12-31 00:00:00.000000 h0"},
      {"20011", "2020-01-01 00:00:00.000000 h0"},
      {"010407123456", "2001-04-07 12:34:56.000000 h12"},
      {"20010407123456.5", "2001-04-07 12:34:56.500000 h12"},
      {"000000", "invalid -1"},
      {"\n240430\t", "2024-04-30 00:00:00.000000 h0"},
      {"", "unparsed 0"},
      {"garbage", "unparsed 0"},
      {"2020-01-02T10:00:00Z", "2020-01-02 10:00:00.000000 h10"},
      {"1/5/2020", "2020-01-05 00:00:00.000000 h0"},
      {"12/31/20", "2020-12-31 00:00:00.000000 h0"},
      {"2020/01/05 10:20", "2020-01-05 10:20:00.000000 h10"},
      {"2020-01-05 1:2", "2020-01-05 01:02:00.000000 h1"},
      {"20200131 10:00", "unparsed 0"},
  };
  // Rows without a slash date follow the same rules as StrToDateTime with full set to false.
  for (const auto& c : cases) {
    EXPECT_EQ(Show(ParseDateTimeDravo(c.in)), c.want) << '"' << c.in << '"';
  }
}

// Length alone decides the padding, not whether the digits form a date: 2020012 has seven
// characters and gains one zero. The fraction is cut off before counting, so 20200102.99 stays on
// the 2nd instead of rounding up, and 101.5 pads like 101. Fifteen integer digits, as in 1e14,
// give nullopt.
TEST(PaddedDateString, PadsByIntegerLength) {
  struct {
    SQLValue v;
    std::optional<std::string> want;
  } cases[] = {
      {Int(101), "000101"},
      {Int(1231), "001231"},
      {Int(12345), "012345"},
      {Int(200102), "200102"},
      {Int(2020012), "02020012"},
      {Int(20200101), "20200101"},
      {Int(123456789), "000123456789"},
      {Int(1234567890), "001234567890"},
      {Int(12345678901), "012345678901"},
      {Int(1234567890123), "01234567890123"},
      {Int(12345678901234), "12345678901234"},
      {Int(123456789012345), std::nullopt},
      {Int(-1), "-1"},
      {Int(7), "7"},
      {Flt(20200102.99), "20200102"},
      {Dec("101.5"), "000101"},
      {Dec("2E+7"), "20000000"},
      {Flt(1e14), std::nullopt},
  };
  // Comparing optionals keeps nullopt distinct from any string, and the printed value identifies
  // the row that failed.
  for (const auto& c : cases) EXPECT_EQ(paddedDateString(c.v), c.want) << D(c.v);
}

// An unsigned integer is refused by its type even though 5 would fit an int64, because the check
// accepts only the float, decimal and int64 interfaces.
TEST(PaddedDateString, OtherTypesAreAProgrammingFault) {
  // The call sits in a lambda because ThrowsMessage invokes the callable itself and inspects what
  // it throws.
  EXPECT_THAT([] { paddedDateString(Uint(5)); },
              ::testing::ThrowsMessage<InternalFault>(::testing::HasSubstr(
                  "paddedDateString cannot be called with argument of type values.BaseSQLUint64")));
}

// 1900 is divisible by 100 but not by 400, so February has 28 days, while 2000 is divisible by 400
// and has 29. Month 0 stands for the previous December.
TEST(DaysInMonth, ProlepticGregorian) {
  EXPECT_EQ(daysInMonth(0, 2020), 31);
  EXPECT_EQ(daysInMonth(2, 2020), 29);
  EXPECT_EQ(daysInMonth(2, 1900), 28);
  EXPECT_EQ(daysInMonth(2, 2000), 29);
  EXPECT_EQ(daysInMonth(4, 2021), 30);
  EXPECT_EQ(daysInMonth(12, 2021), 31);
}

}  // namespace
}  // namespace dravo::values
