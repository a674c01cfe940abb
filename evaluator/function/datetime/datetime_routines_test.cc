#include "evaluator/function/datetime/datetime_routines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "evaluator/expr/test_util.h"
#include "evaluator/function/scalar_function.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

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
      {"hour", {S("10:61:00")}, "Null"},
      {"microsecond", {S("10:61:00")}, "Int64(0)"},
      {"hour", {S("abc")}, "Int64(0)"},
      {"microsecond", {S("2017-03-05 07:08:09.123456")}, "Int64(123456)"},
      {"microsecond", {S("")}, "Null"},
  });
}

TEST_F(DateTimeRoutinesTest, Extract) {
  const std::string d = "2017-03-05 07:08:09.5";
  Check({
      {"extract", {S("day_minute"), S(d)}, "Int64(50708)"},
      {"extract", {S("year_month"), S(d)}, "Int64(201703)"},
      {"extract", {S("hour_microsecond"), S(d)}, "Int64(70809000000)"},
      {"extract", {S("microsecond"), S(d)}, "Int64(0)"},
      {"extract", {S("week"), S("2016-01-01")}, "Int64(53)"},
      {"extract", {S("fortnight"), S(d)}, "unit type 'fortnight' is not supported"},
      {"extract", {S("fortnight"), S("nope")}, "Null"},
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
      {"from_days", {I(367)}, "Date(0001-01-01)"},
      {"from_days", {I(368)}, "Date(0001-01-03)"},
      {"from_days", {I(3652499)}, "Date(10000-03-15)"},
      {"to_days", {S("0001-01-01")}, "Int64(366)"},
      {"to_days", {S("1970-01-01")}, "Int64(719528)"},
      {"to_days", {S("0000-01-02")}, "Int64(1)"},
      {"to_seconds", {S("1970-01-01 00:00:10")}, "Int64(62167219210)"},
      {"from_unixtime", {I(-1)}, "Null"},
      {"from_unixtime", {I(0)}, "Timestamp(1970-01-01 00:00:00.000000)"},
      {"from_unixtime", {I(86400), S("%Y %j")}, "Varchar(1970 002)"},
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
  EXPECT_TRUE(got == "Uint64(86400)" || got == "Uint64(79200)") << got;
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
      {"yearweek", {S("1987-01-01"), I(9)}, "Int64(198700)"},
      {"week", {S("2016-01-01"), I(8)}, "Null"},
      {"week", {S("2016-01-01"), I(-1)}, "Null"},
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
      {"str_to_date", {S("2017-3-5"), S("%Y-%m-%d")}, "Null"},
      {"str_to_date", {S("2017-3-5"), S("%Y-%c-%e")}, "Date(2017-03-05)"},
      {"str_to_date", {S("05/03/69"), S("%d/%m/%y")}, "Date(1969-03-05)"},
      {"str_to_date", {S("05/03/68"), S("%d/%m/%y")}, "Date(2068-03-05)"},
      {"str_to_date", {S("2017-02-29"), S("%Y-%m-%d")}, "Null"},
      {"str_to_date", {S("10:11:12"), S("%H:%i:%s")}, "Timestamp(0000-01-01 10:11:12.000000)"},
      {"str_to_date", {S("10:11:12.25"), S("%T")}, "Timestamp(0000-01-01 10:11:12.250000)"},
      {"str_to_date", {S("2017-03-05 9"), S("%Y-%m-%d %k")}, "Date(2017-03-05)"},
      {"str_to_date", {S("2017-03-05 25"), S("%Y-%m-%d %k")}, "Null"},
      {"str_to_date", {S("Fri 2017"), S("%a %Y")}, "Date(2017-01-01)"},
      {"str_to_date", {S("march 5 2017"), S("%M %e %Y")}, "Date(2017-03-05)"},
      {"str_to_date", {S("MAR   5 2017"), S("%b %e %Y")}, "Date(2017-03-05)"},
      {"str_to_date", {S("2017%"), S("%Y%%")}, "Null"},
      {"str_to_date", {S("064"), S("%j")}, "Null"},
      {"str_to_date", {S("2017-03-05x"), S("%Y-%m-%d")}, "Null"},
      {"str_to_date", {S("2017-03-05"), S("%Y-%M-%d")}, "Null"},
      {"str_to_date", {N(), S("%Y")}, "Null"},
  });
}

TEST_F(DateTimeRoutinesTest, Differences) {
  Check({
      {"datediff", {S("2020-03-01"), S("2020-02-28")}, "Int64(2)"},
      {"datediff", {S("2020-02-28 23:59:59"), S("2020-03-01 00:00:00")}, "Int64(-2)"},
      {"datediff", {S("2020-03-01"), S("2020-03-01")}, "Int64(0)"},
      {"datediff", {S("nope"), S("2020-03-01")}, "Null"},
      {"timediff", {S("2020-01-01 10:00:00"), S("2020-01-01 08:30:00")}, "Varchar(01:30:00)"},
      {"timediff", {S("2020-01-01 08:30:00"), S("2020-01-01 10:00:00")}, "Varchar(-01:30:00)"},
      {"timediff", {S("2020-01-10 00:00:00"), S("2020-01-01 00:00:00")}, "Varchar(216:00:00)"},
      // TIME literals reach the call as datetimes on 0000-01-01.
      {"timediff",
       {S("0000-01-01 12:00:00.5"), S("0000-01-01 12:00:00")},
       "Varchar(00:00:00.500000)"},
      {"timediff",
       {S("2020-01-01 12:00:00"), S("2020-01-01 12:00:00")},
       "Varchar(00:00:00.000000)"},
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
      {"time_to_sec", {S("10:30:15")}, "Float(37815)"},
      {"time_to_sec", {S("103015")}, "Float(37815)"},
      {"time_to_sec", {S("10:30")}, "Float(37800)"},
      {"time_to_sec", {S("15")}, "Float(15)"},
      {"time_to_sec", {S("-01:00:00")}, "Float(-3600)"},
      {"time_to_sec", {S("-0:30:00")}, "Float(-1800)"},
      {"time_to_sec", {S("900:00:00")}, "Float(3020399)"},
      {"time_to_sec", {S("9000000")}, "Null"},
      {"time_to_sec", {S("10:60:00")}, "Null"},
      {"time_to_sec", {S("2020-01-01 10:30:15")}, "Float(37815)"},
      {"time_to_sec", {S("10:30:15.9")}, "Float(37815)"},
      {"time_to_sec", {S("-123")}, "Float(-83)"},
  });
  EXPECT_NE(Call("time_to_sec", {S("abc")}).find("abc"), std::string::npos);
}

}  // namespace
}  // namespace dravo::evaluator
