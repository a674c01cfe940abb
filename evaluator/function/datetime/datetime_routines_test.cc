#include "evaluator/function/datetime/datetime_routines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "evaluator/expr/test_util.h"
#include "evaluator/function/datetime/time_text.h"
#include "evaluator/function/scalar_function.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// A datetime literal, as a stored datetime reaches a call.
ExprPtr Ts(int y, int mo, int d, int h, int mi, int s, int ms) {
  return Literal(values::NewSQLTimestamp(
      kKind, values::Time::FromCivil(y, mo, d, h, mi, s, static_cast<uint32_t>(ms) * 1'000'000)));
}

struct Case {
  std::string name;
  std::vector<ExprPtr> args;
  std::string want;
};

// Builds the call, reconciles it as planning does, and evaluates it.
std::string Call(const std::string& name, std::vector<ExprPtr> args) {
  auto fn = NewSQLScalarFunctionExpr(name, std::move(args));
  if (!fn.ok()) return fn.status().ToString();
  auto r = (*fn)->reconcile();
  if (!r.ok()) return r.status().ToString();
  return Eval(*r);
}

class DateTimeRoutinesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDateTimeRoutines(); }
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::string args;
      for (const ExprPtr& a : c.args) args += a->String() + ",";
      EXPECT_EQ(Call(c.name, c.args), c.want) << c.name << "(" << args << ")";
    }
  }
};

// A TIME put on the current date takes the statement's date, whenever in the statement
// it is converted (a statement that runs past midnight keeps the day it began on).
TEST_F(DateTimeRoutinesTest, ATimeTakesTheStatementsDate) {
  using namespace std::chrono;
  const sys_days day{year{2001} / 2 / 3};
  const SQLValue time = values::NewSQLTimeText(kKind, "10:00:00.5");
  auto as = [&](types::EvalType t) { return D(values::ConvertTo(time, t).value()); };
  {
    const values::StatementInstant statement(day + hours{23} + minutes{59} + seconds{59});
    EXPECT_EQ(as(types::EvalDatetime), "Timestamp(2001-02-03 10:00:00.500000)");
    EXPECT_EQ(as(types::EvalDate), "Date(2001-02-03)");
    {
      const values::StatementInstant inner(day + days{1});
      EXPECT_EQ(as(types::EvalDate), "Date(2001-02-04)");
    }
    EXPECT_EQ(as(types::EvalDate), "Date(2001-02-03)");
  }
}

TEST_F(DateTimeRoutinesTest, DateParts) {
  Check({
      {"dayofweek", {S("2017-01-01")}, "Int64(1)"},
      {"weekday", {S("2017-01-01")}, "Int64(6)"},
      {"dayname", {S("2017-01-01")}, "Varchar(Sunday)"},
      {"monthname", {S("2017-03-05")}, "Varchar(March)"},
      {"quarter", {S("2017-10-01")}, "Int64(4)"},
      {"dayofyear", {S("2016-12-31")}, "Int64(366)"},
      {"dayofmonth", {S("2016-12-31")}, "Int64(31)"},
      {"year", {S("abc")}, "Null"},
      {"year", {N()}, "Null"},
      {"hour", {S("100:30:00")}, "Int64(100)"},
      {"minute", {S("100:30:00")}, "Int64(30)"},
      {"hour", {S("-01:30:00.5")}, "Int64(1)"},
      {"minute", {S("-01:30:00.5")}, "Int64(30)"},
      {"microsecond", {S("-01:30:00.5")}, "Int64(500000)"},
      {"hour", {S("10:61:00")}, "Null"},
      {"microsecond", {S("10:61:00")}, "Null"},
      // A text that begins with no time reads from zero, as MySQL's TIME reader takes
      // no sign but '-'; a blank one is no time.
      {"hour", {S("abc")}, "Int64(0)"},
      {"hour", {S("+49 30 1234567")}, "Int64(0)"},
      {"second", {S(" +12:30:45")}, "Int64(0)"},
      {"hour", {S(" ")}, "Null"},
      {"hour", {S("2024-01-01 25:00:00")}, "Null"},
      {"hour", {S("2024-13-01 10:00:00")}, "Null"},
      {"hour", {S("2024-07-04")}, "Int64(0)"},
      {"microsecond", {S("2024-07-04")}, "Int64(0)"},
      // A text is the time it begins with, as CAST(x AS TIME) reads it; a DATE its
      // midnight.
      {"minute", {S("2024-07-04")}, "Int64(20)"},
      {"second", {S("2024-13-01")}, "Int64(24)"},
      {"minute", {S("12:30x")}, "Int64(30)"},
      {"minute",
       {Literal(values::NewSQLDate(kKind, values::Time::FromCivil(2024, 7, 4)))},
       "Int64(0)"},
      {"microsecond", {S("2017-03-05 07:08:09.123456")}, "Int64(123456)"},
      {"microsecond", {S("")}, "Null"},
  });
}

TEST_F(DateTimeRoutinesTest, Extract) {
  const std::string d = "2017-03-05 07:08:09.5";
  Check({
      {"extract", {S("day_minute"), S(d)}, "Int64(50708)"},
      {"extract", {S("year_month"), S(d)}, "Int64(201703)"},
      // The fraction counts as MICROSECOND(x) reads it; the week is WEEK(x)'s.
      {"extract", {S("hour_microsecond"), S(d)}, "Int64(70809500000)"},
      {"extract", {S("microsecond"), S(d)}, "Int64(500000)"},
      {"extract", {S("second_microsecond"), S(d)}, "Int64(9500000)"},
      {"extract", {S("day_microsecond"), S("2017-03-05 07:08:09.000042")}, "Int64(5070809000042)"},
      {"extract", {S("microsecond"), S("2017-03-05 07:08:09")}, "Int64(0)"},
      {"extract", {S("week"), S("2016-01-01")}, "Int64(0)"},
      {"extract", {S("week"), S("2024-02-28")}, "Int64(8)"},
      {"extract", {S("fortnight"), S(d)}, "unit type 'fortnight' is not supported"},
      {"extract", {S("fortnight"), S("nope")}, "Null"},
      // A text that is no datetime is a TIME to the clock's units: all its hours, its
      // parts negated when it is negative.
      {"extract", {S("second"), S("10:20:30")}, "Int64(30)"},
      {"extract", {S("minute"), S("-01:30:00")}, "Int64(-30)"},
      {"extract", {S("hour_second"), S("-10:20:30")}, "Int64(-102030)"},
      {"extract", {S("minute_microsecond"), S("10:20:30.5")}, "Int64(2030500000)"},
      {"extract", {S("hour"), Literal(values::NewSQLTimeText(kKind, "100:00:00"))}, "Int64(100)"},
      // A digit run shorter than a datetime is a TIME to them before it is a date:
      // '100102' is 10:01:02, not 2010-01-02, and '20240102' 2024 hours, held at 838:59:59.
      {"extract", {S("hour"), S("100102")}, "Int64(10)"},
      {"extract", {S("hour_second"), S("100102")}, "Int64(100102)"},
      {"extract", {S("hour"), S("20240102")}, "Int64(838)"},
      {"extract", {S("minute"), S("20240102")}, "Int64(59)"},
      {"extract", {S("hour_microsecond"), S("20240102")}, "Int64(8385959000000)"},
      {"extract", {S("day"), S("100102")}, "Int64(2)"},
      {"extract", {S("minute"), S("2024-01-02")}, "Int64(20)"},
      {"extract", {S("second"), S("12:30:15x")}, "Int64(15)"},
      {"extract", {S("minute"), S("20240102103000")}, "Int64(30)"},
      {"extract", {S("hour"), S("+43 712 1648")}, "Int64(0)"},
      {"extract", {S("day"), S("10:20:30")}, "Null"},
      {"extract", {S("second"), S("10:61:00")}, "Null"},
      {"extract", {S("second"), N()}, "Null"},
  });
}

TEST_F(DateTimeRoutinesTest, DateConstruction) {
  Check({
      {"last_day", {S("2016-02-10 12:00:00")}, "Date(2016-02-29)"},
      {"makedate", {I(2011), I(32)}, "Date(2011-02-01)"},
      {"makedate", {I(69), I(1)}, "Date(2069-01-01)"},
      {"makedate", {I(70), I(1)}, "Date(1970-01-01)"},
      {"makedate", {I(2011), I(0)}, "Null"},
      {"makedate", {I(10000), I(1)}, "Null"},
      {"makedate", {I(9999), I(366)}, "Null"},
      {"makedate", {I(2000), I(200000)}, "Date(2547-07-31)"},
      {"makedate", {I(2000), I(INT64_MAX)}, "Null"},
      {"from_days", {I(365)}, "Null"},
      {"from_days", {I(-800000)}, "Null"},
      {"from_days", {I(366)}, "Date(0001-01-01)"},
      {"from_days", {I(367)}, "Date(0001-01-02)"},
      {"from_days", {I(425)}, "Date(0001-03-01)"},
      {"from_days", {I(730669)}, "Date(2000-07-03)"},
      {"from_days", {I(368)}, "Date(0001-01-03)"},
      {"from_days", {I(3652499)}, "Date(10000-03-15)"},
      {"to_days", {S("0001-01-01")}, "Int64(366)"},
      {"to_days", {S("1970-01-01")}, "Int64(719528)"},
      // MySQL counts the year 0 a common year: the days before the leap day here are
      // one more than the days since 0000-01-01, and its February 29 is March 1's day.
      {"to_days", {S("0000-01-01")}, "Int64(1)"},
      {"to_days", {S("0000-01-02")}, "Int64(2)"},
      {"to_days", {S("0000-02-28")}, "Int64(59)"},
      {"to_days", {S("0000-02-29")}, "Int64(60)"},
      {"to_days", {S("0000-03-01")}, "Int64(60)"},
      {"to_days", {S("0000-12-31")}, "Int64(365)"},
      {"to_seconds", {S("0000-01-02 00:00:01")}, "Int64(172801)"},
      {"to_seconds", {S("0000-03-01")}, "Int64(5184000)"},
      {"to_seconds", {S("1970-01-01 00:00:10")}, "Int64(62167219210)"},
      {"from_unixtime", {I(-1)}, "Null"},
      {"from_unixtime", {I(0)}, "Timestamp(1970-01-01 00:00:00.000000)"},
      {"from_unixtime", {I(86400), S("%Y %j")}, "Varchar(1970 002)"},
      // A fraction keeps its microseconds; an empty format gives NULL.
      {"from_unixtime", {F(1.123456789)}, "Timestamp(1970-01-01 00:00:01.123456)"},
      {"from_unixtime", {Dec("1.3333")}, "Timestamp(1970-01-01 00:00:01.333300)"},
      {"from_unixtime", {F(-0.5)}, "Null"},
      {"from_unixtime", {I(0), S("")}, "Null"},
      {"date_format", {S("2024-01-01"), S("")}, "Null"},
  });
}

TEST_F(DateTimeRoutinesTest, UnixTimestampReadsTheLocalZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  // The zone is found once per process, so only the UTC reading is checked here
  // unless the test runs first; both expectations hold for their zone.
  setenv("TZ", "UTC", 1);
  tzset();
  std::string got = Call("unix_timestamp", {S("1970-01-02 00:00:00")});
  EXPECT_TRUE(got == "Int64(86400)" || got == "Int64(79200)") << got;
  EXPECT_EQ(Call("unix_timestamp", {S("1969-12-31 23:59:59")}), "Float(0)");
  EXPECT_EQ(Call("unix_timestamp", {S("nope")}), "Null");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

TEST_F(DateTimeRoutinesTest, Weeks) {
  Check({
      {"week", {S("2016-01-01"), I(0)}, "Int64(0)"},
      {"week", {S("2016-01-01"), I(2)}, "Int64(52)"},
      {"week", {S("2016-01-01"), I(3)}, "Int64(53)"},
      {"yearweek", {S("2016-01-01"), I(0)}, "Int64(201552)"},
      {"yearweek", {S("2016-01-01"), I(3)}, "Int64(201553)"},
      {"week", {S("2008-02-20"), I(0)}, "Int64(7)"},
      {"week", {S("2008-02-20"), I(1)}, "Int64(8)"},
      // A NULL mode is mode 0.
      {"week", {S("2008-02-20"), N()}, "Int64(7)"},
      {"yearweek", {S("2016-01-01"), N()}, "Int64(201552)"},
      {"week", {N(), N()}, "Null"},
      {"week", {S("2008-12-31"), I(1)}, "Int64(53)"},
      {"yearweek", {S("2008-12-31"), I(1)}, "Int64(200901)"},
      {"week", {S("2014-12-29"), I(1)}, "Int64(53)"},
      {"week", {S("2014-12-29"), I(3)}, "Int64(1)"},
      {"yearweek", {S("2014-12-29"), I(1)}, "Int64(201501)"},
      {"week", {S("2017-01-01"), I(0)}, "Int64(1)"},
      {"week", {S("2017-01-01"), I(5)}, "Int64(0)"},
      {"week", {S("2017-01-01"), I(7)}, "Int64(52)"},
      {"yearweek", {S("2017-01-01"), I(5)}, "Int64(201652)"},
      {"week", {S("2019-12-31"), I(4)}, "Int64(53)"},
      {"week", {S("2019-12-31"), I(6)}, "Int64(1)"},
      {"yearweek", {S("2019-12-31"), I(4)}, "Int64(202001)"},
      {"yearweek", {S("1987-01-01"), I(0)}, "Int64(198652)"},
      // A mode is read by its low three bits, as MySQL reads it: 9 is 1, 8 is 0, -1
      // is 7 and -2 is 6.
      {"yearweek", {S("1987-01-01"), I(9)}, "Int64(198701)"},
      {"week", {S("2016-01-01"), I(8)}, "Int64(0)"},
      {"week", {S("2016-01-01"), I(-1)}, "Int64(52)"},
      {"week", {S("2024-01-07"), I(-2)}, "Int64(2)"},
      {"yearweek", {S("2024-01-07"), I(-2)}, "Int64(202402)"},
  });
}

TEST_F(DateTimeRoutinesTest, DateFormat) {
  const std::string d = "2017-03-05 07:08:09.123456";
  Check({
      {"date_format", {S(d), S("%Y-%m-%d %H:%i:%s.%f")}, "Varchar(2017-03-05 07:08:09.123456)"},
      {"date_format", {S(d), S("%W %M %e %Y")}, "Varchar(Sunday March 5 2017)"},
      {"date_format", {S(d), S("%r")}, "Varchar(07:08:09 AM)"},
      {"date_format", {S(d), S("%l %k %h")}, "Varchar(7 7 07)"},
      {"date_format", {S(d), S("%j")}, "Varchar(064)"},
      {"date_format", {S(d), S("%a %b %c %w %T %p")}, "Varchar(Sun Mar 3 0 07:08:09 AM)"},
      {"date_format", {S("2017-01-01 00:00:00"), S("%p %l %h %U")}, "Varchar(AM 12 12 01)"},
      {"date_format", {S("2017-01-01 12:00:00"), S("%p")}, "Varchar(PM)"},
      {"date_format", {S("2005-01-01"), S("%y")}, "Varchar(05)"},
      {"date_format", {S("2016-01-01"), S("%u %V %X")}, "Varchar(00 52 2015)"},
      {"date_format", {S("2014-12-29"), S("%v %x")}, "Varchar(01 2015)"},
      {"date_format", {S(d), S("%Q|100%|%%|%%%")}, "Varchar(%Q|100%|%|%%)"},
      {"date_format", {S("nope"), S("%Y")}, "Null"},
      {"date_format", {N(), S("%Y")}, "Null"},
  });
  std::vector<Case> ordinals;
  for (auto [day, want] : std::vector<std::pair<int, std::string>>{{1, "1st"},
                                                                   {2, "2nd"},
                                                                   {3, "3rd"},
                                                                   {4, "4th"},
                                                                   {11, "11th"},
                                                                   {12, "12th"},
                                                                   {13, "13th"},
                                                                   {21, "21st"},
                                                                   {22, "22nd"},
                                                                   {23, "23rd"},
                                                                   {31, "31st"}}) {
    ordinals.push_back(
        {"date_format",
         {S("2017-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day)), S("%D")},
         "Varchar(" + want + ")"});
  }
  Check(ordinals);
}

TEST_F(DateTimeRoutinesTest, StrToDate) {
  Check({
      {"str_to_date", {S("2017-03-05"), S("%Y-%m-%d")}, "Date(2017-03-05)"},
      // A number reads one digit up to the field's width; a year of one or two
      // digits is a two-digit year, 70 to 99 those of the 1900s.
      {"str_to_date", {S("2017-3-5"), S("%Y-%m-%d")}, "Date(2017-03-05)"},
      {"str_to_date", {S("1/2/2021"), S("%d/%m/%Y")}, "Date(2021-02-01)"},
      {"str_to_date", {S("2017-3-5"), S("%Y-%c-%e")}, "Date(2017-03-05)"},
      {"str_to_date", {S("1/2/5"), S("%d/%m/%Y")}, "Date(2005-02-01)"},
      {"str_to_date", {S("1/2/21"), S("%d/%m/%Y")}, "Date(2021-02-01)"},
      {"str_to_date", {S("/2/2021"), S("%d/%m/%Y")}, "Null"},
      {"str_to_date", {S("123/2/2021"), S("%d/%m/%Y")}, "Null"},
      {"str_to_date", {S("3:4:5"), S("%T")}, "Timestamp(0000-01-01 03:04:05.000000)"},
      {"str_to_date", {S("05/03/69"), S("%d/%m/%y")}, "Date(2069-03-05)"},
      {"str_to_date", {S("05/03/70"), S("%d/%m/%y")}, "Date(1970-03-05)"},
      {"str_to_date", {S("2017-02-29"), S("%Y-%m-%d")}, "Null"},
      {"str_to_date", {S("10:11:12"), S("%H:%i:%s")}, "Timestamp(0000-01-01 10:11:12.000000)"},
      // Only %f reads a fraction: after %s or %T it is text left over.
      {"str_to_date", {S("10:11:12.25"), S("%T")}, "Timestamp(0000-01-01 10:11:12.000000)"},
      {"str_to_date",
       {S("2024-01-02 10:20:30.5"), S("%Y-%m-%d %H:%i:%s")},
       "Timestamp(2024-01-02 10:20:30.000000)"},
      {"str_to_date",
       {S("2017-03-05 9"), S("%Y-%m-%d %k")},
       "Timestamp(2017-03-05 09:00:00.000000)"},
      {"str_to_date", {S("2017-03-05 25"), S("%Y-%m-%d %k")}, "Null"},
      // A date read without its month or its day has a zero in it: NULL, as MySQL's
      // default modes make it; so has a week without its weekday.
      {"str_to_date", {S("Fri 2017"), S("%a %Y")}, "Null"},
      {"str_to_date", {S("2024-03"), S("%Y-%m")}, "Null"},
      {"str_to_date", {S("202408"), S("%X%V")}, "Null"},
      {"str_to_date", {S("2024 08"), S("%Y %V")}, "Null"},
      {"str_to_date", {S("2024 08 Mon"), S("%X %V %a")}, "Date(2024-02-26)"},
      // A full name may be cut to a beginning that names one alone.
      {"str_to_date", {S("202401 Sun"), S("%x%v %W")}, "Date(2024-01-07)"},
      {"str_to_date", {S("202401 Tues"), S("%x%v %W")}, "Date(2024-01-02)"},
      {"str_to_date", {S("202401 S"), S("%x%v %W")}, "Null"},
      {"str_to_date", {S("Febr 3 2024"), S("%M %e %Y")}, "Date(2024-02-03)"},
      {"str_to_date", {S("Ma 3 2024"), S("%M %e %Y")}, "Null"},
      // The day of the year, past the year's end too; none in the year 0.
      {"str_to_date", {S("2024-061"), S("%Y-%j")}, "Date(2024-03-01)"},
      {"str_to_date", {S("2024-366"), S("%Y-%j")}, "Date(2024-12-31)"},
      {"str_to_date", {S("2023-366"), S("%Y-%j")}, "Date(2024-01-01)"},
      {"str_to_date", {S("2024-061 2024-05-05"), S("%Y-%j %Y-%m-%d")}, "Date(2024-03-01)"},
      // The 12-hour clock, AM and PM, the fraction and the day with its suffix.
      {"str_to_date",
       {S("5 PM 2024-01-02"), S("%l %p %Y-%m-%d")},
       "Timestamp(2024-01-02 17:00:00.000000)"},
      {"str_to_date",
       {S("12 AM 2024-01-02"), S("%h %p %Y-%m-%d")},
       "Timestamp(2024-01-02 00:00:00.000000)"},
      {"str_to_date",
       {S("12 pm 2024-01-02"), S("%I %p %Y-%m-%d")},
       "Timestamp(2024-01-02 12:00:00.000000)"},
      {"str_to_date",
       {S("03:04:05 PM 2024-01-02"), S("%r %Y-%m-%d")},
       "Timestamp(2024-01-02 15:04:05.000000)"},
      {"str_to_date", {S("13 PM"), S("%h %p")}, "Null"},
      {"str_to_date", {S("0 AM"), S("%h %p")}, "Null"},
      {"str_to_date", {S("10 PM"), S("%H %p")}, "Null"},
      {"str_to_date",
       {S("2024-01-02 10:20:30.125"), S("%Y-%m-%d %H:%i:%s.%f")},
       "Timestamp(2024-01-02 10:20:30.125000)"},
      {"str_to_date",
       {S("2024-01-02 10:20:30.1"), S("%Y-%m-%d %H:%i:%s.%f")},
       "Timestamp(2024-01-02 10:20:30.100000)"},
      {"str_to_date", {S("1st of March 2024"), S("%D of %M %Y")}, "Date(2024-03-01)"},
      {"str_to_date", {S("22nd of March 2024"), S("%D of %M %Y")}, "Date(2024-03-22)"},
      {"str_to_date", {S("march 5 2017"), S("%M %e %Y")}, "Date(2017-03-05)"},
      {"str_to_date", {S("MAR   5 2017"), S("%b %e %Y")}, "Date(2017-03-05)"},
      {"str_to_date", {S("064"), S("%j")}, "Null"},
      {"str_to_date", {S("2017%"), S("%Y%%")}, "Null"},
      {"str_to_date", {S("2017-03-05%"), S("%Y-%m-%d%%")}, "Date(2017-03-05)"},
      // Text left over once the layout is read is ignored; a layout part the text
      // does not match is none.
      {"str_to_date", {S("2017-03-05x"), S("%Y-%m-%d")}, "Date(2017-03-05)"},
      {"str_to_date", {S("2024-01-15 10:30:00"), S("%Y-%m-%d")}, "Date(2024-01-15)"},
      {"str_to_date", {S("2024-1-155"), S("%Y-%m-%d")}, "Date(2024-01-15)"},
      {"str_to_date", {S("2024-04-30"), S("%Y-%j")}, "Date(2024-01-04)"},
      {"str_to_date", {S("09:30:17a"), S("%h:%i:%s")}, "Timestamp(0000-01-01 09:30:17.000000)"},
      {"str_to_date", {S("2024-07-04x"), S("%Y-%m-%d %T")}, "Null"},
      {"str_to_date", {S("2024-07-04 10x"), S("%Y-%m-%d %T")}, "Null"},
      // Reading ends with the text: the layout's parts past it are unread, a time
      // midnight and a date part a zero; spaces ending the text are none.
      {"str_to_date",
       {S("2024-07-04"), S("%Y-%m-%d %H:%i:%s")},
       "Timestamp(2024-07-04 00:00:00.000000)"},
      {"str_to_date",
       {S("2024-07-04 10"), S("%Y-%m-%d %H:%i:%s")},
       "Timestamp(2024-07-04 10:00:00.000000)"},
      {"str_to_date",
       {S("2024-07-04  "), S("%Y-%m-%d %H:%i")},
       "Timestamp(2024-07-04 00:00:00.000000)"},
      {"str_to_date", {S("2024-07-04 "), S("%Y-%m-%d")}, "Date(2024-07-04)"},
      {"str_to_date", {S("2024-07"), S("%Y-%m-%d")}, "Null"},
      {"str_to_date", {S("2024-07-"), S("%Y-%m-%d %H")}, "Null"},
      {"str_to_date", {S("10:20"), S("%H:%i %Y-%m-%d")}, "Null"},
      {"str_to_date", {S(""), S("%Y-%m-%d")}, "Null"},
      {"str_to_date", {S("2017-03-05"), S("%Y-%M-%d")}, "Null"},
      {"str_to_date", {N(), S("%Y")}, "Null"},
  });
}

TEST_F(DateTimeRoutinesTest, Differences) {
  Check({
      {"datediff", {S("2020-03-01"), S("2020-02-28")}, "Int64(2)"},
      {"datediff", {S("2020-02-28 23:59:59"), S("2020-03-01 00:00:00")}, "Int64(-2)"},
      {"datediff", {S("2020-03-01"), S("2020-03-01")}, "Int64(0)"},
      // However far apart: more days than a span of nanoseconds holds.
      {"datediff", {S("2021-01-31"), S("0001-01-01")}, "Int64(737820)"},
      {"datediff", {S("0001-01-01"), S("9999-12-31 23:59:59")}, "Int64(-3652058)"},
      {"datediff", {S("nope"), S("2020-03-01")}, "Null"},
      {"timediff", {S("2020-01-01 10:00:00"), S("2020-01-01 08:30:00")}, "Varchar(01:30:00)"},
      {"timediff", {S("2020-01-01 08:30:00"), S("2020-01-01 10:00:00")}, "Varchar(-01:30:00)"},
      {"timediff", {S("2020-01-10 00:00:00"), S("2020-01-01 00:00:00")}, "Varchar(216:00:00)"},
      // TIME literals reach the call as datetimes on 0000-01-01. The fraction has the
      // digits the arguments are written with, the most of either.
      {"timediff", {S("0000-01-01 12:00:00.5"), S("0000-01-01 12:00:00")}, "Varchar(00:00:00.5)"},
      {"timediff", {S("10:00:00.50"), S("10:00:00")}, "Varchar(00:00:00.50)"},
      {"timediff", {S("10:00:00.5"), S("10:00:00.25")}, "Varchar(00:00:00.25)"},
      {"timediff", {S("10:20:30"), S("-01:30:00")}, "Varchar(11:50:30)"},
      {"timediff", {S("-01:30:00"), S("10:20:30")}, "Varchar(-11:50:30)"},
      {"timediff", {S("2024-01-01 10:00:00"), S("10:00:00")}, "Null"},
      {"timediff", {S("0"), S("2024-01-01 00:00:00")}, "Null"},
      // A text that goes on past a time is the time it begins with: '2024-03-01' is
      // 00:20:24, as CAST(x AS TIME) reads it.
      {"timediff", {S("20240102"), S("2024-03-01")}, "Varchar(838:39:35)"},
      {"timediff", {S("2024-03-01"), S("10:00:00")}, "Varchar(-09:39:36)"},
      {"timediff", {S("12:30x"), S("-1:00")}, "Varchar(13:30:00)"},
      {"timediff", {S("P-0031"), S("10:00:00")}, "Varchar(-10:00:00)"},
      {"timediff", {S("1 2 3 4"), S("1.")}, "Varchar(25:59:59)"},
      {"timediff", {S("10:00:00"), S("10:00:00.25")}, "Varchar(-00:00:00.25)"},
      {"timediff", {S("2020-01-01 12:00:00"), S("2020-01-01 12:00:00")}, "Varchar(00:00:00)"},
      {"timediff",
       {S("2024-01-01 10:00:00.123456"), S("2024-01-01 10:00:00")},
       "Varchar(00:00:00.123456)"},
      // A stored datetime carries milliseconds.
      {"timediff",
       {Ts(2024, 1, 1, 10, 0, 0, 0), S("2024-01-01 09:00:00")},
       "Varchar(01:00:00.000)"},
      {"timediff",
       {Ts(2024, 1, 1, 10, 0, 0, 250), Ts(2024, 1, 1, 10, 0, 0, 0)},
       "Varchar(00:00:00.250)"},
      // Beyond the TIME range the span is held at its end.
      {"timediff", {S("2024-03-01 00:00:00"), S("2024-01-01 00:00:00")}, "Varchar(838:59:59)"},
      {"timediff", {S("2024-01-01 00:00:00"), S("2024-03-01 00:00:00.5")}, "Varchar(-838:59:59.0)"},
      {"timediff",
       {Ts(2024, 3, 1, 0, 0, 0, 0), S("2024-01-01 00:00:00")},
       "Varchar(838:59:59.000)"},
      {"timestampdiff", {S("month"), S("2020-01-31"), S("2020-02-29")}, "Int64(0)"},
      {"timestampdiff", {S("month"), S("2020-01-31"), S("2020-03-31")}, "Int64(2)"},
      {"timestampdiff", {S("month"), S("2020-03-31"), S("2020-01-31")}, "Int64(-2)"},
      {"timestampdiff",
       {S("month"), S("2020-01-15 10:00:00"), S("2020-02-15 09:59:59")},
       "Int64(0)"},
      {"timestampdiff",
       {S("month"), S("2020-01-15 10:00:00"), S("2020-02-15 10:00:00")},
       "Int64(1)"},
      {"timestampdiff", {S("day"), S("2020-01-02 00:00:00"), S("2020-01-01 00:00:01")}, "Int64(0)"},
      {"timestampdiff", {S("day"), S("2020-01-02"), S("2020-01-01")}, "Int64(-1)"},
      {"timestampdiff", {S("year"), S("2019-02-28"), S("2020-02-28")}, "Int64(1)"},
      {"timestampdiff", {S("year"), S("2019-02-28"), S("2020-02-27")}, "Int64(0)"},
      {"timestampdiff",
       {S("fortnight"), S("2019-02-28"), S("2020-02-27")},
       "cannot add 'fortnight' to timestamp"},
      // However far apart: more than a span of nanoseconds holds.
      {"timestampdiff", {S("day"), S("0001-01-01"), S("2024-01-01")}, "Int64(738885)"},
      {"timestampdiff", {S("second"), S("0001-01-01"), S("2024-01-01")}, "Int64(63839664000)"},
      {"timestampdiff",
       {S("microsecond"), S("2024-01-01"), S("0001-01-01")},
       "Int64(-63839664000000000)"},
      {"timestampdiff", {S("week"), S("0001-01-01"), S("9999-12-31")}, "Int64(521722)"},
      {"timestampdiff",
       {S("microsecond"), S("2024-01-01 00:00:00.5"), S("2024-01-01 00:00:00.25")},
       "Int64(-250000)"},
      {"time_to_sec", {S("10:30:15")}, "Int64(37815)"},
      {"time_to_sec", {S("103015")}, "Int64(37815)"},
      {"time_to_sec", {S("10:30")}, "Int64(37800)"},
      {"time_to_sec", {S("15")}, "Int64(15)"},
      {"time_to_sec", {S("-01:00:00")}, "Int64(-3600)"},
      {"time_to_sec", {S("-0:30:00")}, "Int64(-1800)"},
      {"time_to_sec", {S("900:00:00")}, "Int64(3020399)"},
      {"time_to_sec", {S("9000000")}, "Int64(3020399)"},
      // A text that is no time whole is the time it begins with.
      {"time_to_sec", {S("12:30x")}, "Int64(45000)"},
      {"time_to_sec", {S("2024-03-01")}, "Int64(1224)"},
      {"time_to_sec", {S("-1 2 x")}, "Int64(-93600)"},
      {"time_to_sec", {S("P-0031")}, "Int64(0)"},
      {"time_to_sec", {S("")}, "Null"},
      {"time_to_sec", {S("10:60:00")}, "Null"},
      {"time_to_sec", {S("2020-01-01 10:30:15")}, "Int64(37815)"},
      // A fraction written is kept, with its digits as places.
      {"time_to_sec", {S("10:30:15.9")}, "Decimal128(37815.9)"},
      {"time_to_sec", {S("2021-01-08 06:00:00.50")}, "Decimal128(21600.50)"},
      {"time_to_sec", {S("-00:00:00.5")}, "Decimal128(-0.5)"},
      {"time_to_sec", {S("900:00:00.5")}, "Decimal128(3020399.0)"},
      {"time_to_sec", {Ts(2024, 1, 1, 4, 38, 59, 261)}, "Decimal128(16739.261)"},
      {"time_to_sec", {Ts(2024, 1, 1, 4, 38, 59, 0)}, "Int64(16739)"},
      {"time_to_sec", {S("-123")}, "Int64(-83)"},
  });
  EXPECT_EQ(Call("time_to_sec", {S("abc")}), "Int64(0)");
}

TEST_F(DateTimeRoutinesTest, DateArithmetic) {
  const std::string t = "2020-01-01 10:00:00";
  auto ts = [](const std::string& s) { return "Timestamp(" + s + ")"; };
  Check({
      {"date_add", {S("2020-01-31"), I(1), S("month")}, "Varchar(2020-02-29)"},
      {"date_add", {S("2021-01-31"), I(1), S("month")}, "Varchar(2021-02-28)"},
      // A year from a day the target month lacks ends on that month's last day.
      {"date_add", {S("2020-02-29"), I(1), S("year")}, "Varchar(2021-02-28)"},
      {"date_sub", {S("1996-02-29"), I(1), S("year")}, "Varchar(1995-02-28)"},
      {"date_add", {S("2020-02-29"), I(4), S("year")}, "Varchar(2024-02-29)"},
      {"date_add_complex",
       {S("2020-02-29"), S("1-0"), S("year_month")},
       "Varchar(2021-02-28)"},
      {"date_add", {S("2020-02-29"), I(12), S("month")}, "Varchar(2021-02-28)"},
      {"date_add", {S("2020-01-31"), I(5), S("month")}, "Varchar(2020-06-30)"},
      {"date_add", {S("2020-03-31"), I(-1), S("month")}, "Varchar(2020-02-29)"},
      {"date_add", {S("2020-01-31"), I(-13), S("month")}, "Varchar(2018-12-31)"},
      {"date_add", {S("2020-01-31"), I(1), S("quarter")}, "Varchar(2020-04-30)"},
      {"adddate", {S("2020-01-31"), I(1), S("day")}, "Varchar(2020-02-01)"},
      {"date_add", {S("2020-01-01"), I(-1), S("week")}, "Varchar(2019-12-25)"},
      {"date_add", {S(t), I(90), S("minute")}, "Varchar(2020-01-01 11:30:00)"},
      {"date_add", {S(t), F(1.5), S("second")}, "Varchar(2020-01-01 10:00:01.500)"},
      // A simple unit takes a whole count: a double to the nearest integer, a tie to
      // the even one; a decimal half away from zero.
      {"date_add", {S(t), F(1.5), S("day")}, "Varchar(2020-01-03 10:00:00)"},
      {"date_add", {S(t), F(2.5), S("day")}, "Varchar(2020-01-03 10:00:00)"},
      {"date_add", {S(t), F(1.5), S("month")}, "Varchar(2020-03-01 10:00:00)"},
      {"date_add", {S(t), F(-0.6), S("quarter")}, "Varchar(2019-10-01 10:00:00)"},
      {"date_sub", {S(t), F(2.4), S("year")}, "Varchar(2018-01-01 10:00:00)"},
      {"date_sub", {S(t), F(-1.5), S("hour")}, "Varchar(2020-01-01 12:00:00)"},
      {"date_add", {S(t), Dec("2.5"), S("day")}, "Varchar(2020-01-04 10:00:00)"},
      {"date_sub", {S(t), Dec("1.5"), S("month")}, "Varchar(2019-11-01 10:00:00)"},
      {"date_add", {S(t), F(2.0), S("month")}, "Varchar(2020-03-01 10:00:00)"},
      // Microseconds are cut to the millisecond a datetime holds, either way.
      {"date_add",
       {S("2020-01-01 23:59:59.999"), I(999), S("microsecond")},
       "Varchar(2020-01-01 23:59:59.999)"},
      {"date_sub", {S(t), I(1), S("microsecond")}, "Varchar(2020-01-01 09:59:59.999)"},
      {"date_add", {S(t), I(-1001), S("microsecond")}, "Varchar(2020-01-01 09:59:59.998)"},
      {"date_sub_complex",
       {S(t), S("0.000001"), S("second_microsecond")},
       "Varchar(2020-01-01 09:59:59.999)"},
      {"date_add", {S("nope"), I(1), S("day")}, "Null"},
      {"date_add", {N(), I(1), S("day")}, "Null"},
      {"date_add", {S(t), N(), S("day")}, "Null"},
      {"date_add", {S(t), I(1), S("fortnight")}, "cannot add 'fortnight' to timestamp"},
      {"date_add_complex", {S(t), S("1 2"), S("day_hour")}, "Varchar(2020-01-02 12:00:00)"},
      {"date_add_complex", {S(t), S("-1 2"), S("day_hour")}, "Varchar(2019-12-31 08:00:00)"},
      {"date_add_complex", {S(t), S("5"), S("day_hour")}, "Varchar(2020-01-01 15:00:00)"},
      {"date_add_complex", {S(t), S("1 2 3"), S("day_hour")}, "Null"},
      {"date_add_complex", {S(t), S("1:30"), S("minute_second")}, "Varchar(2020-01-01 10:01:30)"},
      {"date_add_complex",
       {S(t), S("1.5"), S("second_microsecond")},
       "Varchar(2020-01-01 10:00:01.500)"},
      {"date_add_complex",
       {S(t), S("5"), S("second_microsecond")},
       "Varchar(2020-01-01 10:00:00.500)"},
      {"date_add_complex",
       {S(t), S("1 2:3:4.5"), S("day_microsecond")},
       "Varchar(2020-01-02 12:03:04.500)"},
      // Two separators in a row read as a 0 between them: 1 day, 0 hours, 2 minutes.
      {"date_add_complex", {S(t), S("1  2"), S("day_minute")}, "Varchar(2020-01-02 10:02:00)"},
      {"date_add_complex", {S(t), S("1-2"), S("year_month")}, "Varchar(2021-03-01 10:00:00)"},
      {"date_sub_complex", {S(t), S("1 2"), S("day_hour")}, "Varchar(2019-12-31 08:00:00)"},
      {"date_sub", {S(t), I(-5), S("day")}, "Varchar(2020-01-06 10:00:00)"},
      {"subdate", {S("2020-03-31"), I(1), S("month")}, "Varchar(2020-02-29)"},
      {"date_sub", {S(t), F(1.5), S("second")}, "Varchar(2020-01-01 09:59:58.500)"},
  });
  // A DATE stepped by days or more gives the date it lands on; by the clock, a datetime.
  auto date = [](int y, int m, int d) {
    return Literal(values::NewSQLDate(kKind, values::Time::FromCivil(y, m, d)));
  };
  Check({
      {"date_add", {date(2020, 1, 31), I(1), S("month")}, "Date(2020-02-29)"},
      {"date_sub", {date(2020, 3, 1), I(1), S("day")}, "Date(2020-02-29)"},
      {"date_add_complex", {date(2020, 1, 31), S("1-1"), S("year_month")}, "Date(2021-02-28)"},
      {"timestampadd", {S("week"), I(-1), date(2020, 1, 1)}, "Date(2019-12-25)"},
      {"date_add", {date(2020, 1, 1), I(1), S("hour")}, ts("2020-01-01 01:00:00.000000")},
      {"date_add", {date(2020, 1, 1), I(1), S("day")}, "Date(2020-01-02)"},
      {"date_add", {date(9999, 12, 31), I(1), S("day")}, "Null"},
  });
}

TEST_F(DateTimeRoutinesTest, DateArithmeticStaysInTheCalendar) {
  // Amounts at the ends of the int64 range must neither overflow nor wrap around to
  // a date on the other side of the calendar: an answer outside the calendar is NULL,
  // as MySQL gives it.
  const std::string t = "2020-01-01 10:00:00";
  for (const char* unit :
       {"microsecond", "second", "minute", "hour", "day", "week", "month", "quarter", "year"}) {
    for (int64_t n : {INT64_MAX, INT64_MIN}) {
      EXPECT_EQ(Call("timestampadd", {S(unit), I(n), S(t)}), "Null") << unit << " " << n;
      EXPECT_EQ(Call("date_add", {S(t), I(n), S(unit)}), "Null") << unit << " " << n;
    }
  }
  for (const Case& c : std::vector<Case>{
           {"timestampadd", {S("year"), I(7979), S(t)}, "Varchar(9999-01-01 10:00:00)"},
           {"timestampadd", {S("year"), I(7980), S(t)}, "Null"},
           {"timestampadd", {S("year"), I(-2020), S(t)}, "Varchar(0000-01-01 10:00:00)"},
           {"timestampadd", {S("year"), I(-2021), S(t)}, "Null"},
           {"date_sub", {S("2020-01-01"), I(737791), S("day")}, "Null"},
           // Steps by days or less reach no day before 0001-01-01, as MySQL's day
           // numbers begin there; steps by months may reach the year 0.
           {"date_sub", {S("2020-01-01"), I(737424), S("day")}, "Varchar(0001-01-01)"},
           {"date_sub", {S("2020-01-01"), I(737425), S("day")}, "Null"},
           {"date_sub", {S("0001-01-01"), I(1), S("second")}, "Null"},
           {"timestampadd",
            {S("hour"), I(1), S("0000-01-01 10:00:00")},
            "Varchar(0000-01-01 11:00:00)"},
           {"date_add", {S("9999-12-31 23:59:59"), I(1), S("second")}, "Null"},
       }) {
    EXPECT_EQ(Call(c.name, c.args), c.want) << c.name;
  }
}

// A text or a number stepped is a text, as MySQL types it: the date's text when the
// operand reads as a date alone and the step is by days or more, else the datetime's,
// with a fraction only where the operand was written with one or the step has one.
TEST_F(DateTimeRoutinesTest, AStepOfATextIsTheTextOfItsForm) {
  Check({
      {"date_add", {S("2024-01-01"), I(1), S("day")}, "Varchar(2024-01-02)"},
      {"date_add", {S("2024-01-01"), I(1), S("hour")}, "Varchar(2024-01-01 01:00:00)"},
      {"date_add", {S("2024-01-01 10"), I(1), S("day")}, "Varchar(2024-01-02 10:00:00)"},
      {"date_add", {S("2024-01-01 00:00:00"), I(1), S("day")}, "Varchar(2024-01-02 00:00:00)"},
      {"date_add", {S("2024-01-01 10:00:00.5"), I(1), S("day")},
       "Varchar(2024-01-02 10:00:00.500)"},
      {"date_add", {S("20240131"), I(1), S("month")}, "Varchar(2024-02-29)"},
      {"date_add", {S("2024-01-01 junk"), I(1), S("week")}, "Varchar(2024-01-08)"},
      {"date_add", {S("2024-13-01"), I(1), S("day")}, "Null"},
      {"date_sub", {S("2024-03-01"), I(1), S("second")}, "Varchar(2024-02-29 23:59:59)"},
      {"date_add_complex", {S("2024-01-01"), S("1-1"), S("year_month")}, "Varchar(2025-02-01)"},
      {"date_add_complex", {S("2024-01-01"), S("1 1"), S("day_hour")},
       "Varchar(2024-01-02 01:00:00)"},
      {"timestampadd", {S("quarter"), I(1), S("2024-01-31")}, "Varchar(2024-04-30)"},
      {"timestampadd", {S("minute"), I(90), S("2024-01-01")}, "Varchar(2024-01-01 01:30:00)"},
  });
}

// In the mysql conversion mode a number reads by its digits: up to eight a date.
TEST_F(DateTimeRoutinesTest, AStepOfANumberInTheMysqlModeIsTheTextOfItsDigits) {
  const auto call = [](ExprPtr date, const char* unit) {
    auto fn = NewSQLScalarFunctionExpr("date_add", {std::move(date), I(1), S(unit)});
    if (!fn.ok()) return fn.status().ToString();
    auto r = (*fn)->reconcile();
    if (!r.ok()) return r.status().ToString();
    ExecutionConfig cfg;
    cfg.sqlValueKind = values::MySQLValueKind;
    ExecutionState st;
    const TreeLevel root;
    Result<SQLValue> v = (*r)->Evaluate(*Context::Background(), cfg, st);
    if (!v.ok()) return v.status().ToString();
    return v->Type() == values::ValueType::kVarchar ? v->String() : "not a text: " + v->String();
  };
  EXPECT_EQ(call(Literal(values::NewSQLInt64(values::MySQLValueKind, 20240101)), "day"),
            "2024-01-02");
  EXPECT_EQ(call(Literal(values::NewSQLInt64(values::MySQLValueKind, 20240101103000)), "day"),
            "2024-01-02 10:30:00");
  EXPECT_EQ(call(Literal(values::NewSQLInt64(values::MySQLValueKind, 240131)), "hour"),
            "2024-01-31 01:00:00");
}

TEST_F(DateTimeRoutinesTest, TimestampAddAndTimestamp) {
  const std::string t = "2020-01-01 10:00:00";
  auto ts = [](const std::string& s) { return "Timestamp(" + s + ")"; };
  Check({
      {"timestampadd", {S("day"), F(1.5), S(t)}, "Varchar(2020-01-03 10:00:00)"},
      {"timestampadd", {S("day"), F(-1.5), S(t)}, "Varchar(2019-12-30 10:00:00)"},
      {"timestampadd", {S("hour"), F(2.4), S(t)}, "Varchar(2020-01-01 12:00:00)"},
      {"timestampadd", {S("microsecond"), I(1), S(t)}, "Varchar(2020-01-01 10:00:00.000)"},
      {"timestampadd", {S("microsecond"), I(600), S(t)}, "Varchar(2020-01-01 10:00:00.000)"},
      {"timestampadd", {S("microsecond"), I(-600), S(t)}, "Varchar(2020-01-01 09:59:59.999)"},
      {"timestampadd", {S("year"), I(-1), S("2020-02-29")}, "Varchar(2019-02-28)"},
      {"timestampadd", {S("fortnight"), I(1), S(t)}, "cannot add 'fortnight' to timestamp"},
      {"timestampadd", {S("day"), N(), S(t)}, "Null"},
      {"timestamp", {S("2020-01-01"), S("12:30:45.5")}, ts("2020-01-01 12:30:45.500000")},
      {"timestamp", {S("2020-01-01"), S("-1:00:00")}, ts("2019-12-31 23:00:00.000000")},
      // Digits without a colon are seconds, then minutes, then hours, from the right.
      {"timestamp", {S("2020-01-01"), S("38")}, ts("2020-01-01 00:00:38.000000")},
      {"timestamp", {S("2020-01-01"), S("138")}, ts("2020-01-01 00:01:38.000000")},
      {"timestamp", {S("2020-01-01"), S("12345")}, ts("2020-01-01 01:23:45.000000")},
      {"timestamp", {S("2020-01-01"), S("-38")}, ts("2019-12-31 23:59:22.000000")},
      {"timestamp", {S("2020-01-01"), S("5.5")}, ts("2020-01-01 00:00:05.500000")},
      {"timestamp", {S("2020-01-01"), I(138)}, ts("2020-01-01 00:01:38.000000")},
      {"timestamp", {S("2020-01-01"), S("2020-01-01 10:00:00.000000")}, "Null"},
      {"timestamp", {S("nope"), S("1:00:00")}, "Null"},
      // A text that is no duration whole is read as a TIME; a datetime's text is none.
      {"timestamp", {S("2020-01-01"), S("5 10:00")}, ts("2020-01-06 10:00:00.000000")},
      {"timestamp", {S("2020-01-01"), S("12:30x")}, ts("2020-01-01 12:30:00.000000")},
      {"timestamp", {S("2020-01-01"), S("-1 1:30 x")}, ts("2019-12-30 22:30:00.000000")},
      {"timestamp", {S("2020-01-01"), S("2020-01-01")}, ts("2020-01-01 00:20:20.000000")},
      {"timestamp", {S("2020-01-01"), S("abc")}, ts("2020-01-01 00:00:00.000000")},
      {"timestamp", {S("2020-01-01"), S(" ")}, "Null"},
      {"timestamp", {S("2020-01-01"), N()}, "Null"},
  });
}

constexpr int64_t kSec = 1'000'000'000;

// The span a text is as a TIME, where a TIME meets a text in a comparison.
TEST(TimeTextTest, TimeTextSpan) {
  const int64_t h = 3600 * kSec;
  struct {
    std::string text;
    std::optional<int64_t> span;
  } cases[] = {
      {"10:20:30", 10 * h + 20 * 60 * kSec + 30 * kSec},
      {"9", 9 * kSec},
      {" -1:30:00.5", -(h + 30 * 60 * kSec + kSec / 2)},
      {"100:00:00", 100 * h},
      {"900:00:00", 838 * h + 59 * 60 * kSec + 59 * kSec},
      {"2024-01-01 10:00:00", 10 * h},
      {"2024.01.01 10:20:30", 10 * h + 20 * 60 * kSec + 30 * kSec},
      {"2024-01-01 10.20.30", 10 * h + 20 * 60 * kSec + 30 * kSec},
      {"2024.01.01 25:00:00", std::nullopt},
      {"abc", std::nullopt},
      {"10:61:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(datetime::TimeTextSpan(c.text), c.span) << c.text;
}

TEST(TimeTextTest, StrToTime) {
  struct TimeCase {
    std::string text;
    int64_t span;
    int64_t hour;
    bool ok;
  };
  const int64_t h = 3600 * kSec;
  const int64_t m = 60 * kSec;
  const std::vector<TimeCase> cases = {
      {"", 0, 0, false},
      {"   ", 0, 0, false},
      {"12:30:45", 12 * h + 30 * m + 45 * kSec, 12, true},
      {"   12:30:45", 12 * h + 30 * m + 45 * kSec, 12, true},
      {"12:30", 12 * h + 30 * m, 12, true},
      {"12 :30", 12 * h + 30 * m, 12, true},
      {"1 12:30:45.5", 36 * h + 30 * m + 45 * kSec + kSec / 2, 36, true},
      {"1 12", 36 * h, 36, true},
      {"1 02", 26 * h, 26, true},
      {"1 2", 0, 0, false},
      {"123045", 12 * h + 30 * m + 45 * kSec, 12, true},
      {"3045", 30 * m + 45 * kSec, 0, true},
      {"45.123", 45 * kSec + 123'000'000, 0, true},
      {"8385959", 838 * h + 59 * m + 59 * kSec, 838, true},
      {"12:60:00", 0, -1, false},
      {"12:59:60", 0, -1, false},
      {"7000", 0, -1, false},
      {"-12:00:00", 0, 0, false},
      {"12:30:45 ", 0, 0, false},
      {"12:30:45.1234567", 0, 0, false},
      {"12:30:45.123456", 12 * h + 30 * m + 45 * kSec + 123'456'000, 12, true},
      {"838:59:59", 838 * h + 59 * m + 59 * kSec, 838, true},
      {"839:00:00", 838 * h + 59 * m + 59 * kSec, 838, true},
      {"34 23:00:00", 838 * h + 59 * m + 59 * kSec, 838, true},
      {"838:59:59.5", 838 * h + 59 * m + 59 * kSec + kSec / 2, 838, true},
      // Digit runs too long for an int64 must not reach undefined behaviour.
      {"99999999999999999999999:00", 838 * h + 59 * m + 59 * kSec, 838, true},
      {"99999999999999999999999", 838 * h + 59 * m + 59 * kSec, 838, true},
      {"99999999999999999999999 1:00", 838 * h + 59 * m + 59 * kSec, 838, true},
  };
  for (const TimeCase& c : cases) {
    datetime::TimeText got = datetime::StrToTime(c.text);
    EXPECT_EQ(got.ok, c.ok) << "'" << c.text << "'";
    EXPECT_EQ(got.hour, c.hour) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(got.span, c.span) << "'" << c.text << "'";
    }
  }
}

// CAST(x AS TIME): a number's fraction past the microseconds is cut, and a double is
// read in fixed notation, so a quotient has a time too.
TEST(TimeTextTest, TimeCastTextOfNumbers) {
  struct NumberCase {
    values::SQLValue v;
    std::optional<std::string> want;
  };
  for (const NumberCase& c : std::vector<NumberCase>{
           {VFlt(0.15), "00:00:00"},
           {VFlt(1.5), "00:00:01"},
           {VFlt(1.5 / 9.999), "00:00:00"},
           {VFlt(1e-05), "00:00:00"},
           {VFlt(43859.25), "04:38:59"},
           {VDec("0.14999999999"), "00:00:00"},
           {VInt(43859), "04:38:59"},
           {VStr("abc"), "00:00:00"},
           {VStr("+49 30 1234567"), "00:00:00"},
           {VStr("-"), std::nullopt},
           // A date and a time apart are a datetime or nothing: a field out of range
           // leaves no time; run together they are a TIME text's head.
           {VStr("2024-01-01 10:20:30838:59:59"), std::nullopt},
           {VStr("2024-01-01 10:20:30x"), "10:20:30"},
           {VStr("2024-01-0110:20:30"), "00:20:24"},
           {VStr("2024-01-01 x"), "00:20:24"},
           {VStr("2024-13-01 10:00:00"), std::nullopt},
           {VStr("12:30:45 abcd"), "12:30:45"},
           // A number written with an exponent is no time; an 'e' that starts none
           // ends the head.
           {VStr("1e5"), std::nullopt},
           {VStr("2.5E-3"), std::nullopt},
           {VStr("12:30:45e1"), std::nullopt},
           {VStr("1e"), "00:00:01"},
           {VStr("1e-"), "00:00:01"},
           {VStr("5 Eagles"), "00:00:05"},
           {VStr("  "), std::nullopt},
           // Past the range: held at its end whatever its minutes and seconds, or from
           // eleven digits on a datetime's clock when the digits read as one.
           {VInt(8390000), "838:59:59"},
           {VInt(-8390000), "-838:59:59"},
           {VInt(10000000000), "00:00:00"},
           {VFlt(1e10), "00:00:00"},
           {VInt(20240102030405), "03:04:05"},
           {VInt(99991231235959), "23:59:59"},
           {VInt(12345678901), "838:59:59"},
           {VInt(8385960), "838:59:59"},
           {VInt(7960), std::nullopt},
       }) {
    EXPECT_EQ(datetime::TimeCastText(c.v), c.want) << c.v.String();
  }
}

TEST(TimeTextTest, ParseDuration) {
  struct DurationCase {
    std::string text;
    int64_t span;
    bool ok;
  };
  const int64_t h = 3600 * kSec;
  const int64_t m = 60 * kSec;
  const std::vector<DurationCase> cases = {
      {"12:30:45", 12 * h + 30 * m + 45 * kSec, true},
      {"12:30", 12 * h + 30 * m, true},
      {"12:30:5", 12 * h + 30 * m + 5 * kSec, true},
      {"12:60:00", 13 * h, true},
      {"-1:30:00", -(h + 30 * m), true},
      {"45.5", 45 * kSec + kSec / 2, true},
      {"1:30.5", h + 30 * m + kSec / 2, true},
      {"123045", 12 * h + 30 * m + 45 * kSec, true},
      // Digits without a colon are read from the right, seconds first.
      {"3045", 30 * m + 45 * kSec, true},
      {"45", 45 * kSec, true},
      {"-145", -(m + 45 * kSec), true},
      {"12::30", 12 * h, true},
      {":30:00", 0, false},
      {"", 0, false},
      {"12:61:00", 0, false},
      {"12:30:61", 0, false},
      {"2020-01-01 10:00:00.000000", 0, false},
  };
  for (const DurationCase& c : cases) {
    datetime::Duration got = datetime::ParseDuration(VStr(c.text));
    EXPECT_EQ(got.ok, c.ok) << "'" << c.text << "'";
    EXPECT_EQ(got.span, c.span) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace dravo::evaluator
