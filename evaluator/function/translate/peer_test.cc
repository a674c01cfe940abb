// Every function family, translated and run on the DravoDB test peer, against the
// in-memory routine over the same rows: small fixtures of edge values (NULL, empty
// texts, negative numbers, multi-byte characters, month ends, leap days).
//
// Where the pushed-down form deliberately computes something else, the case lists
// the row and the reason. Where the peer is more lenient than the database (it
// accepts operands the database refuses), the translation follows the database;
// those cases are listed at the end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "evaluator/expr/leaves.h"
#include "evaluator/function/datetime/datetime_routines.h"
#include "evaluator/function/stringnum/routines.h"
#include "evaluator/function/translate/peer_check.h"
#include "evaluator/function/translate/translate_functions.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {
namespace {

using peercheck::C;
using peercheck::Case;
using peercheck::Fixture;
using peercheck::L;
using values::SQLValue;

constexpr values::SQLValueKind kPeerKind = values::DravoSQLValueKind;
SQLValue S(std::string s) { return values::NewSQLVarchar(kPeerKind, std::move(s)); }
SQLValue I(int64_t i) { return values::NewSQLInt64(kPeerKind, i); }
SQLValue F(double f) { return values::NewSQLFloat(kPeerKind, f); }
SQLValue N() { return values::NewSQLNull(kPeerKind); }
SQLValue T(int64_t y, int64_t mo, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0,
           int64_t ms = 0) {
  return values::NewSQLTimestamp(kPeerKind,
                                 values::Time::FromCivil(y, mo, d, h, mi, s, ms * 1'000'000));
}
SQLValue DA(int64_t y, int64_t mo, int64_t d) {
  return values::NewSQLDate(kPeerKind, values::Time::FromCivil(y, mo, d));
}
ExprPtr LitS(std::string s) { return Literal(S(std::move(s))); }
ExprPtr LitI(int64_t i) { return Literal(I(i)); }

const std::vector<uint8_t> k36 = {3, 6, 0};
const std::vector<uint8_t> k40 = {4, 0, 0};

class PeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallStringNumericRoutines();
    RegisterDateTimeRoutines();
    InstallFunctionTranslations();
  }
  static void Expect(const Fixture& f, const std::vector<Case>& cases) {
    peercheck::Report r = peercheck::Check(f, cases);
    for (const std::string& p : r.problems) ADD_FAILURE() << p;
    EXPECT_GT(r.compared, 0);
  }
};

Fixture Strings() {
  return {"strings",
          {{"s", types::EvalString},
           {"t", types::EvalString},
           {"u", types::EvalString},
           {"n", types::EvalInt64},
           {"m", types::EvalInt64}},
          {
              {S("abcdef"), S("b"), S("X"), I(2), I(3)},
              {S("a.b.c"), S("."), S("XY"), I(-2), I(1)},
              {S("añb"), S("ñ"), S("ü"), I(-1), I(0)},
              {S(""), S(""), S(""), I(0), I(-1)},
              {N(), S("a"), S("x"), I(1), I(1)},
              {S("banana"), S("na"), S(""), I(10), I(2)},
              {S("  hi  "), N(), S("ab"), N(), I(5)},
              {S("中文字"), S("文"), S(""), I(7), I(10)},
              {S("😀x"), S("x"), S("é"), I(1), N()},
          }};
}

TEST_F(PeerTest, TextFunctions) {
  Expect(Strings(),
         {
             {"char_length", {C("s")}},
             {"length", {C("s")}},
             {"lower", {C("s")}},
             {"upper", {C("s")}},
             {"concat", {C("s"), C("t")}},
             {"concat", {C("s"), C("t"), C("u")}},
             {"concat_ws", {C("t"), C("s"), C("u")}},
             {"concat_ws", {C("u"), C("s")}},
             // The peer orders texts by UTF-16 units, the database by bytes: a character
             // outside the basic plane falls into the wrong lead-byte range there.
             {"ascii", {C("s")}, {4, 4, 0}, 1e-9, {{8, "peer compares UTF-16 units"}}},
             // The pipeline cannot hold the byte 0 as a CHAR(0) result nor bytes above
             // 127 that are no UTF-8 (memory keeps the raw bytes): "" and U+FFFD instead.
             // A negative number gives the four bytes of its low 32 bits.
             {"char", {C("n")}, {4, 4, 0}, 1e-9, {{1, "FFFFFFFE"}, {2, "FFFFFFFF"}, {3, "byte 0"}}},
             {"reverse", {C("s")}},
         });
}

TEST_F(PeerTest, SubstringsAndPositions) {
  Expect(Strings(), {
                        {"left", {C("s"), C("n")}},
                        {"right", {C("s"), C("n")}},
                        {"substring", {C("s"), C("n")}},
                        {"substring", {C("s"), C("n"), C("m")}},
                        {"substring", {LitS("añb"), C("n")}},
                        {"substring", {LitS("añb"), C("n"), C("m")}},
                        {"mid", {C("s"), C("n"), C("m")}},
                        {"mid", {C("s"), C("n")}},
                        {"substring_index", {C("s"), C("t"), C("n")}},
                        {"substring_index", {C("s"), C("t"), C("m")}},
                        {"substring_index", {C("s"), LitS("."), C("n")}},
                        {"locate", {C("t"), C("s")}},
                        {"locate", {C("t"), C("s"), C("n")}},
                        {"locate", {C("t"), C("s"), Literal(N())}},
                        {"instr", {C("s"), C("t")}},
                        {"insert", {C("s"), C("n"), C("m"), C("u")}},
                        {"insert", {C("s"), C("m"), C("n"), C("u")}},
                        {"insert", {C("s"), LitI(2), LitI(-1), LitS("Z")}},
                        {"convert", {C("s"), LitS("char(2)")}},
                        {"convert", {C("s"), LitS("char(0)")}},
                        {"convert", {C("n"), LitS("char(1)")}},
                        {"convert", {C("s"), LitS("binary")}},
                    });
}

TEST_F(PeerTest, RepetitionAndReplacement) {
  Expect(Strings(), {
                        {"repeat", {C("s"), C("n")}},
                        {"repeat", {C("s"), C("m")}},
                        {"space", {C("n")}},
                        {"replace", {C("s"), C("t"), C("u")}},
                        {"replace", {C("s"), LitS(""), C("u")}},
                        {"replace", {C("s"), LitS("a"), LitS("xy")}},
                    });
}

TEST_F(PeerTest, PaddingAndTrimming) {
  Expect(Strings(), {
                        {"lpad", {C("s"), C("n"), C("u")}},
                        {"rpad", {C("s"), C("n"), C("u")}},
                        {"lpad", {C("s"), C("m"), C("t")}},
                        {"rpad", {C("t"), C("m"), C("s")}},
                        {"ltrim", {C("s")}},
                        {"rtrim", {C("s")}},
                        {"trim", {C("s")}},
                        {"ltrim", {C("s")}, k36},
                        {"rtrim", {C("s")}, k36},
                        {"trim", {C("s")}, k36},
                    });
}

Fixture Numbers() {
  return {"numbers",
          {{"x", types::EvalDouble}, {"y", types::EvalInt64}, {"z", types::EvalInt64}},
          {
              {F(2.5), I(2), I(16)},
              {F(-2.5), I(-1), I(10)},
              {F(0.0), I(0), I(2)},
              {F(1.0), I(3), I(36)},
              {N(), N(), N()},
              {F(-1.5), I(1), I(1)},
              {F(1.5707963267948966), I(10), I(37)},
              {F(123.456), I(-2), I(-16)},
              {F(4.0), I(1), I(8)},
              {F(-0.75), I(7), I(-3)},
          }};
}

TEST_F(PeerTest, Arithmetic) {
  Expect(Numbers(), {
                        {"abs", {C("x")}},
                        {"ceil", {C("x")}},
                        {"floor", {C("x")}},
                        {"sqrt", {C("x")}},
                        {"mod", {C("y"), C("z")}},
                        // A zero divisor (y is 0 in one row) gives NULL, not $mod's failure.
                        {"mod", {C("x"), C("y")}},
                        {"greatest", {C("y"), C("z")}},
                        {"least", {C("y"), C("z")}},
                        {"sign", {C("x")}},
                    });
}

TEST_F(PeerTest, RoundingAndLogarithms) {
  const std::vector<uint8_t> k418 = {4, 1, 8};
  Expect(Numbers(), {
                        {"round", {C("x")}},
                        {"round", {C("x"), LitI(1)}},
                        {"round", {C("x"), LitI(-1)}},
                        {"round", {C("x"), LitI(-2)}},
                        {"round", {C("x"), LitI(-400)}},
                        {"truncate", {C("x"), LitI(1)}},
                        {"truncate", {C("x"), LitI(-1)}},
                        {"truncate", {C("x"), LitI(1)}, k418},
                        {"truncate", {C("x"), LitI(-1)}, k418},
                        {"truncate", {C("x"), C("y")}, k418},
                        // Places past the database's -20 to 100, and places as a text.
                        {"truncate", {C("x"), LitI(200)}},
                        {"truncate", {C("x"), LitI(-25)}},
                        {"truncate", {C("x"), LitS("2")}},
                        {"ln", {C("x")}},
                        {"log", {C("x")}},
                        // A base of 0 or below gives NULL on both roads, as in MySQL.
                        {"log", {C("x"), C("z")}},
                        {"log10", {C("x")}},
                        {"log2", {C("x")}},
                    });
}

// CAST AS DECIMAL(p, s) rounds halves away from zero to s places and holds the
// result within the largest value of (p, s) on either side; a bare DECIMAL is
// DECIMAL(10, 0).
TEST_F(PeerTest, CastsToDecimalRoundAndHold) {
  auto dec = [](const char* text) {
    return values::NewSQLDecimal128(kPeerKind, mathutil::Decimal::Parse(text).value());
  };
  const Fixture f = {
      "decimals",
      {{"x", types::EvalDouble}, {"d", types::EvalDecimal128}, {"y", types::EvalInt64}},
      {
          {F(218.65), dec("172799.49"), I(12345)},
          {F(-2.45), dec("-2.45"), I(-12345)},
          {F(9.96), dec("9.96"), I(0)},
          {F(0.05), dec("0.05"), I(7)},
          {F(-999.95), dec("-999.949"), I(-99)},
          {N(), N(), N()},
      }};
  std::vector<Case> cases;
  for (const char* target :
       {"decimal(10,1)", "decimal(3,1)", "decimal(2,1)", "decimal(3)", "decimal", "decimal(6,3)"}) {
    for (const char* column : {"x", "d", "y"})
      cases.push_back({"convert", {C(column), LitS(target)}});
  }
  Expect(f, cases);
}

// Places from a column past the database's -20 to 100 for $trunc: more keep the
// value, fewer cut it to a zero or to its leading digits.
TEST_F(PeerTest, TruncatesAtPlacesFromAColumnPastTheRange) {
  const Fixture f = {"places",
                     {{"x", types::EvalDouble}, {"p", types::EvalInt64}},
                     {
                         {F(123.456), I(200)},
                         {F(123.456), I(-286)},
                         {F(-123.456), I(-400)},
                         {F(1e25), I(-21)},
                         {F(-987.65), I(-2)},
                         {F(-987.65), I(101)},
                         {F(1.5), N()},
                     }};
  Expect(f, {{"truncate", {C("x"), C("p")}}, {"truncate", {C("x"), C("p")}, {4, 1, 8}}});
}

TEST_F(PeerTest, Trigonometry) {
  std::vector<Case> cases;
  for (const char* fn : {"acos", "asin", "cos", "sin", "tan", "degrees", "radians"}) {
    const std::string name = fn;
    // The peer's $acos refuses the input 0, which the database takes.
    const auto refused = name == "acos" ? std::map<size_t, std::string>{{2, "peer $acos of 0"}}
                                        : std::map<size_t, std::string>{};
    cases.push_back({fn, {C("x")}, {4, 4, 0}, 1e-9, {}, refused});
    // Below 4.1.7 a polynomial approximates the arc-cosine (to about 1e-4) and
    // series give sine and cosine.
    cases.push_back({fn, {C("x")}, k40, name.rfind('a', 0) == 0 ? 2e-4 : 1e-9});
  }
  cases.push_back({"atan", {C("x")}});
  cases.push_back({"atan", {C("x"), C("y")}});
  cases.push_back({"atan2", {C("y"), C("x")}});
  Expect(Numbers(), cases);
}

// DEGREES past the largest double is MySQL's 1690 pushed down as in memory (the
// database would give an infinity); RADIANS never passes it.
TEST_F(PeerTest, AngleConversionPastTheDoubleRange) {
  const Fixture huge{"huge",
                     {{"x", types::EvalDouble}},
                     {{F(1e308)}, {F(-1e307)}, {F(3e306)}, {F(2.5)}, {N()}}};
  std::vector<Case> cases;
  for (const char* fn : {"degrees", "radians"}) {
    cases.push_back({fn, {C("x")}});
    cases.push_back({fn, {C("x")}, k40});
  }
  Expect(huge, cases);
}

// ROUND of a double rounded up past the largest double is MySQL's 1690 pushed down as in
// memory, and one scaled past it to places is itself (the database would give an
// infinity either way).
TEST_F(PeerTest, RoundingPastTheDoubleRange) {
  const Fixture huge{"huge",
                     {{"x", types::EvalDouble}},
                     {{F(1.79e308)}, {F(-1.6e308)}, {F(1.4e308)}, {F(3e306)}, {F(2.5)}, {N()}}};
  std::vector<Case> cases;
  for (int64_t places : {-308, -307, 2, 5}) {
    cases.push_back({"round", {C("x"), LitI(places)}});
    cases.push_back({"round", {C("x"), LitI(places)}, k40});
  }
  Expect(huge, cases);
}

Fixture Dates() {
  return {"dates",
          {{"d", types::EvalDatetime},
           {"e", types::EvalDatetime},
           {"n", types::EvalInt64},
           {"k", types::EvalInt64},
           {"y", types::EvalInt64},
           {"j", types::EvalInt64},
           {"da", types::EvalDate},
           {"db", types::EvalDate}},
          {
              {T(2019, 1, 31, 10), T(2019, 2, 28, 10), I(1), I(737425), I(69), I(1),
               DA(2019, 1, 31), DA(2019, 3, 1)},
              {T(2020, 2, 29), T(2021, 3, 1), I(-1), I(366), I(70), I(1), DA(2020, 2, 29),
               DA(2021, 2, 28)},
              {T(2021, 1, 1, 12, 30, 45, 250), T(2020, 12, 31, 23, 59, 59, 500), I(0), I(365),
               I(100), I(1), DA(2021, 1, 1), DA(1700, 1, 1)},
              {T(2019, 12, 30), T(2019, 8, 31), I(13), I(3652500), I(2000), I(366),
               DA(2019, 12, 30), DA(2019, 8, 31)},
              {N(), T(2019, 1, 15), N(), N(), N(), I(1), N(), DA(2019, 1, 15)},
              {T(1969, 12, 31, 23, 59, 59), T(1970, 1, 1), I(2), I(730120), I(2001), I(366),
               DA(1969, 12, 31), N()},
              {T(2000, 12, 31, 23), T(2001, 1, 1, 1), I(12), I(1), I(9999), I(366),
               DA(2000, 12, 31), DA(2001, 1, 1)},
              {T(2018, 12, 31), T(2016, 1, 3), I(100), I(0), I(0), I(0), DA(2018, 12, 31),
               DA(2016, 1, 3)},
              {T(2019, 8, 31, 0, 0, 1), T(2019, 1, 15), I(-13), I(3652499), I(2019), I(59),
               DA(9999, 12, 31), DA(1000, 1, 1)},
          }};
}

TEST_F(PeerTest, DateParts) {
  std::vector<Case> cases;
  for (const char* fn : {"dayofmonth", "dayofweek", "dayofyear", "hour", "minute", "month",
                         "second", "year", "microsecond", "dayname", "monthname", "quarter",
                         "weekday", "to_days", "to_seconds", "last_day", "time_to_sec"}) {
    cases.push_back({fn, {C("d")}});
  }
  cases.push_back({"last_day", {C("e")}, k36});
  for (const char* unit : {"day", "hour", "minute", "month", "second", "year"}) {
    cases.push_back({"extract", {LitS(unit), C("d")}});
  }
  cases.push_back({"from_days", {C("k")}});
  cases.push_back({"makedate", {C("y"), C("j")}});
  cases.push_back({"convert", {C("d"), LitS("time")}});
  cases.push_back({"convert", {C("da"), LitS("time")}});
  Expect(Dates(), cases);
}

TEST_F(PeerTest, WeekNumbers) {
  std::vector<Case> cases = {{"week", {C("d")}}, {"yearweek", {C("d")}}};
  for (int64_t mode = 0; mode < 8; ++mode) {
    cases.push_back({"week", {C("d"), LitI(mode)}});
    cases.push_back({"week", {C("e"), LitI(mode)}});
    cases.push_back({"yearweek", {C("d"), LitI(mode)}});
    cases.push_back({"yearweek", {C("e"), LitI(mode)}});
  }
  Expect(Dates(), cases);
}

TEST_F(PeerTest, DateArithmetic) {
  std::vector<Case> cases;
  // DATE_ADD and TIMESTAMPADD by months, quarters and years clamp a day past the new
  // month's end to its last day, as memory does (Jan 31 + 1 month, Dec 31 + 2 months,
  // Aug 31 + 13 months, Feb 29 - 1 year are rows here).
  for (const char* unit : {"second", "minute", "hour", "day", "week", "month", "quarter", "year"}) {
    for (const std::string fn : {"date_add", "date_sub", "timestampadd", "timestampdiff"}) {
      std::vector<peercheck::Arg> args = {LitS(unit), C("d"), C("e")};
      if (fn == "date_add" || fn == "date_sub") args = {C("d"), C("n"), LitS(unit)};
      if (fn == "timestampadd") args = {LitS(unit), C("n"), C("d")};
      cases.push_back({fn, args});
    }
  }
  cases.push_back({"date_add_complex", {C("d"), LitS("1 2"), LitS("day_hour")}});
  cases.push_back({"date_sub_complex", {C("d"), LitS("1:30"), LitS("hour_minute")}});
  cases.push_back({"datediff", {C("da"), C("db")}});
  cases.push_back({"datediff", {C("da"), Literal(DA(2019, 2, 27))}});
  Expect(Dates(), cases);
}

// Amounts of a double column, fractional or whole: a simple unit other than seconds
// takes the amount rounded to a whole count, a tie to the even one (2.5 days are 2,
// -1.5 are -2), as memory does, never a date rebuilt from a fractional month.
TEST_F(PeerTest, DateArithmeticByFractionalAmounts) {
  const Fixture f = {"fractions",
                     {{"d", types::EvalDatetime}, {"x", types::EvalDouble}},
                     {
                         {T(2019, 1, 31, 10), F(1.5)},
                         {T(2020, 2, 29), F(-1.5)},
                         {T(2021, 1, 1, 12, 30), F(2.4)},
                         {T(2019, 12, 30), F(-0.6)},
                         {T(2019, 8, 31), F(2.0)},
                         {T(2019, 3, 31), F(-13.0)},
                         {T(2019, 1, 31), F(2.5)},
                         {T(2019, 5, 31), F(-1.45605)},
                         {N(), F(1.5)},
                         {T(2019, 1, 15), N()},
                     }};
  std::vector<Case> cases;
  for (const char* fn : {"date_add", "date_sub"}) {
    // Microseconds are left out: the database's dates hold milliseconds, so a count
    // of microseconds below one is a difference of its own.
    for (const char* unit :
         {"month", "quarter", "year", "week", "day", "hour", "minute", "second"}) {
      cases.push_back({fn, {C("d"), C("x"), LitS(unit)}});
    }
  }
  Expect(f, cases);
}

// A step that leaves the years 0 to 9999 is NULL (so are QUARTER and MONTH of it), a
// step past the whole calendar included, as memory gives it.
TEST_F(PeerTest, DateArithmeticPastTheCalendar) {
  const Fixture f = {"far",
                     {{"d", types::EvalDatetime}, {"n", types::EvalInt64}},
                     {{T(2024, 3, 1), I(20240000001)},
                      {T(2024, 3, 1), I(3000000)},
                      {T(2024, 3, 1), I(-800000)},
                      {T(9999, 12, 31), I(1)},
                      {T(2024, 3, 1), I(10)}}};
  std::vector<Case> cases;
  for (const char* unit : {"second", "minute", "hour", "day", "week"}) {
    cases.push_back({"timestampadd", {LitS(unit), C("n"), C("d")}});
    cases.push_back({"date_add", {C("d"), C("n"), LitS(unit)}});
  }
  Expect(f, cases);
}

TEST_F(PeerTest, TimestampDiffComparesTheRestAsOneInstant) {
  // The day, the clock and (for years) the month below the unit compare together:
  // June 5 at 20:48 is before December 15 at 16:06, though 20 is above 16.
  Fixture f{"spans",
            {{"a", types::EvalDatetime}, {"b", types::EvalDatetime}},
            {{T(2022, 6, 5, 20, 48, 5), T(2023, 12, 15, 16, 6, 26, 220)},
             {T(2021, 4, 25, 9, 36, 58), T(2023, 9, 21, 5, 3, 9, 73)},
             {T(2023, 12, 15, 16, 6, 26), T(2022, 6, 5, 20, 48, 5)},
             {T(2020, 1, 31, 0, 0, 1), T(2020, 3, 31)}}};
  std::vector<Case> cases;
  for (const char* unit : {"month", "quarter", "year"}) {
    cases.push_back({"timestampdiff", {LitS(unit), C("a"), C("b")}});
  }
  Expect(f, cases);
}

TEST_F(PeerTest, DateFormats) {
  std::vector<Case> cases;
  for (const char* f : {"%Y-%m-%d %H:%i:%s", "%W %M", "%a %b %c %e %w %y", "%r", "%h %I %l %p",
                        "%T %f %j", "%V %u %v %X %x"}) {
    cases.push_back({"date_format", {C("d"), LitS(f)}});
  }
  const size_t all = peercheck::kAllRows;
  // The ordinal day: 1st, 2nd, 3rd, ..., 21st, 22nd, 23rd, ..., 31st, as in memory.
  cases.push_back({"date_format", {C("d"), LitS("%D")}});
  // %k is the hour without a leading zero, as in memory.
  cases.push_back({"date_format", {C("d"), LitS("%k %H")}});
  // A format of names alone is NULL for a NULL date, not the empty text.
  for (const char* f : {"%a", "%W", "%b", "%M", "%W%M"}) {
    cases.push_back({"date_format", {C("d"), LitS(f)}});
  }
  // The peer's week and "%%" in $dateToString differ from the database's (weeks
  // from the first Sunday; "%%" a percent sign).
  cases.push_back({"date_format", {C("d"), LitS("%U")}, {4, 4, 0}, 1e-9, {{all, "peer %U"}}});
  cases.push_back({"date_format", {C("d"), LitS("100%%")}, {4, 4, 0}, 1e-9, {{all, "peer %%"}}});
  cases.push_back({"date_format", {C("d"), LitS("%W %y")}, k36});
  cases.push_back({"from_unixtime", {C("k")}});
  cases.push_back({"from_unixtime", {C("k"), LitS("%Y %M %D")}});
  cases.push_back({"unix_timestamp", {C("d")}});
  Expect(Dates(), cases);
}

TEST_F(PeerTest, StrToDate) {
  Fixture f{"texts",
            {{"s", types::EvalString}},
            {{S("31/01/2019")}, {S("29/02/2020")}, {S("1/2/2021")}, {S("nope")}, {N()}, {S("")}}};
  Expect(f, {{"str_to_date", {C("s"), LitS("%d/%m/%Y")}}});
  // Reading ends where the text does, whatever the layout holds past it; text left
  // over once the whole layout is read is ignored.
  Fixture cut{"cut",
              {{"s", types::EvalString}},
              {{S("2024-07-04")},
               {S("2024-07-04 10")},
               {S("2024-07-04 10:20")},
               {S("2024-07-04 10:20:30  ")},
               {S("2024-07-04x")},
               {S("2024-07")},
               {S("2024-07-04 10:20:30.125")},
               {S("2024-7-4 1:2:3 and more")},
               {S("2024-07-04 10:20:3x")},
               {S("2024-07-04 10x")},
               {S("")},
               {N()}}};
  Expect(cut, {{"str_to_date", {C("s"), LitS("%Y-%m-%d %H:%i:%s")}},
               {"str_to_date", {C("s"), LitS("%Y-%m-%d %T")}},
               {"str_to_date", {C("s"), LitS("%Y-%m-%d")}}});
  Fixture g{"clock", {{"s", types::EvalString}}, {{S("10:30")}, {S("23:59")}, {N()}}};
  // The completed year 0000 reads as 1900 on the peer; the database keeps year 0.
  Expect(g, {{"str_to_date",
              {C("s"), LitS("%H:%i")},
              {4, 4, 0},
              1e-9,
              {{0, "peer year 0"}, {1, "peer year 0"}}}});
}

// The values the pushed-down forms must give, whatever memory gives.
Case Expecting(Case c, std::map<size_t, std::string> expected) {
  c.expected = std::move(expected);
  return c;
}
std::string Q(const std::string& s) { return "'" + s + "'"; }
std::string Num(int64_t n) { return "num(" + std::to_string(n) + ")"; }
std::string Ms(const SQLValue& v) {
  return "date(" + std::to_string(v.TimeVal().UnixMillis()) + ")";
}

TEST_F(PeerTest, ValuesOfTheForms) {
  Fixture ws{"ws",
             {{"sep", types::EvalString},
              {"a", types::EvalString},
              {"b", types::EvalString},
              {"c", types::EvalString}},
             {{S(","), S("a"), N(), S("b")}, {N(), S("a"), N(), S("b")}, {S(","), N(), N(), N()}}};
  // A NULL separator gives NULL; a NULL value goes with its separator.
  Expect(ws, {Expecting({"concat_ws", {C("sep"), C("a"), C("b"), C("c")}},
                        {{0, Q("a,b")}, {1, "null"}, {2, Q("")}}),
              Expecting({"concat_ws", {C("sep"), C("a"), C("b")}}, {{0, Q("a")}, {2, Q("")}}),
              Expecting({"concat_ws", {C("sep"), C("b"), C("c")}}, {{0, Q("b")}, {1, "null"}}),
              Expecting({"concat_ws", {C("sep"), C("a")}}, {{0, Q("a")}, {1, "null"}})});

  Fixture sub{"sub",
              {{"s", types::EvalString}, {"p", types::EvalInt64}, {"n", types::EvalInt64}},
              {{S("abcdef"), I(3), I(3)},
               {S("abcdef"), I(-2), I(0)},
               {S("abcdef"), I(0), I(-1)},
               {S("abcdef"), I(-7), I(2)},
               {S("abcdef"), I(10), I(1)},
               {S("abcdef"), I(2), I(3)},
               {S("abcdef"), I(-3), I(2)},
               {S("añb"), I(2), I(1)}}};
  Expect(sub, {Expecting({"substring", {C("s"), C("p")}},
                         {{0, Q("cdef")}, {1, Q("ef")}, {2, Q("")}, {3, Q("")}, {4, Q("")}}),
               Expecting({"substring", {C("s"), C("p"), C("n")}},
                         {{1, Q("")}, {2, Q("")}, {5, Q("bcd")}, {6, Q("de")}, {7, Q("ñ")}})});

  Fixture pad{"pad",
              {{"s", types::EvalString}, {"n", types::EvalInt64}, {"p", types::EvalString}},
              {{S("hi"), I(5), S("ab")},
               {S("hello"), I(3), S("x")},
               {S("hello"), I(0), S("x")},
               {S("hello"), I(-1), S("x")},
               {S("hi"), I(5), S("")},
               {S("hello"), I(2), S("")},
               {S("é"), I(3), S("ü")}}};
  Expect(pad, {Expecting({"lpad", {C("s"), C("n"), C("p")}}, {{0, Q("abahi")},
                                                              {1, Q("hel")},
                                                              {2, Q("")},
                                                              {3, "null"},
                                                              {4, "null"},
                                                              {5, Q("he")},
                                                              {6, Q("üüé")}}),
               Expecting({"rpad", {C("s"), C("n"), C("p")}}, {{0, Q("hiaba")}, {6, Q("éüü")}})});

  const SQLValue feb28 = T(2019, 2, 28, 10), feb29 = T(2020, 2, 29), dec15 = T(2018, 12, 15);
  Fixture dates{"tsadd",
                {{"d", types::EvalDatetime}, {"e", types::EvalDatetime}, {"n", types::EvalInt64}},
                {{T(2019, 1, 31, 10), T(2019, 2, 28), I(1)},
                 {T(2019, 8, 31), T(2019, 12, 31), I(2)},
                 {T(2019, 1, 15), T(2019, 3, 15), I(-1)},
                 {T(2021, 1, 1), T(2019, 12, 30), I(1)},
                 {T(2020, 6, 15), T(2019, 8, 1), I(0)},
                 {T(2019, 1, 20), T(2020, 2, 10), I(0)},
                 {T(2019, 1, 1), T(2019, 12, 31), I(0)},
                 {T(2019, 1, 3, 12), T(2019, 1, 2), I(0)}}};
  Expect(
      dates,
      {Expecting({"timestampadd", {LitS("month"), C("n"), C("d")}}, {{0, Ms(feb28)}, {2, Ms(dec15)}}),
       Expecting({"timestampadd", {LitS("quarter"), C("n"), C("d")}}, {{1, Ms(feb29)}}),
       Expecting({"timestampdiff", {LitS("month"), C("d"), C("e")}}, {{0, Num(0)}, {2, Num(2)}}),
       Expecting({"timestampdiff", {LitS("year"), C("d"), C("e")}}, {{4, Num(0)}, {5, Num(1)}}),
       Expecting({"timestampdiff", {LitS("quarter"), C("d"), C("e")}}, {{6, Num(3)}}),
       Expecting({"timestampdiff", {LitS("day"), C("d"), C("e")}}, {{7, Num(-1)}}),
       Expecting({"yearweek", {C("d")}}, {{3, Num(202052)}}),
       Expecting({"yearweek", {C("e"), LitI(1)}}, {{3, Num(202001)}})});
}

TEST_F(PeerTest, CountsAreBoundedByTheResultLimit) {
  // Past the bound memory gives NULL (an empty text stays empty for REPEAT); the
  // pushed-down forms give the same without building the long arrays first. Padding
  // counts four bytes a character, the most a utf8mb4 one takes, as MySQL counts.
  SetMaxResultLength(16);
  Fixture f{"bounded",
            {{"s", types::EvalString}, {"n", types::EvalInt64}},
            {{S("ab"), I(3)},
             {S("ab"), I(9)},
             {S("ab"), I(17)},
             {S(""), I(100)},
             {S("ab"), I(-1)},
             {N(), I(20)},
             {S("ab"), I(4)},
             {S("ab"), I(5)}}};
  Expect(f, {Expecting({"repeat", {C("s"), C("n")}}, {{1, "null"}, {2, "null"}, {3, Q("")}}),
             Expecting({"space", {C("n")}}, {{2, "null"}, {3, "null"}}),
             Expecting({"lpad", {C("s"), C("n"), LitS("xy")}},
                       {{1, "null"}, {2, "null"}, {3, "null"}, {6, Q("xyab")}, {7, "null"}}),
             Expecting({"rpad", {C("s"), C("n"), LitS("xy")}},
                       {{1, "null"}, {2, "null"}, {6, Q("abxy")}, {7, "null"}})});
  SetMaxResultLength(kDefaultMaxResultLength);
}

TEST_F(PeerTest, EmptySeparators) {
  // The database refuses an empty $split separator; REPLACE with an empty from-string
  // (which replaces nothing) and SUBSTRING_INDEX with an empty delimiter never reach one.
  Fixture f{"seps",
            {{"s", types::EvalString}, {"d", types::EvalString}, {"n", types::EvalInt64}},
            {{S("añb"), S(""), I(1)},
             {S(""), S(""), I(2)},
             {S("a.b"), S("."), I(0)},
             {N(), S(""), I(1)}}};
  Expect(f, {Expecting({"replace", {C("s"), C("d"), LitS("-")}},
                       {{0, Q("añb")}, {1, Q("")}, {3, "null"}}),
             Expecting({"substring_index", {C("s"), C("d"), C("n")}},
                       {{0, Q("")}, {1, Q("")}, {2, Q("")}, {3, "null"}})});
}

TEST_F(PeerTest, ReplacementByNull) {
  // NULL whether or not the from-string occurs.
  Fixture f{"repl",
            {{"s", types::EvalString}, {"from", types::EvalString}, {"to", types::EvalString}},
            {{S("abc"), S("x"), N()}, {S("abc"), S("b"), N()}, {S("abc"), S(""), S("x")}}};
  Expect(f, {Expecting({"replace", {C("s"), C("from"), C("to")}},
                       {{0, "null"}, {1, "null"}, {2, Q("abc")}})});
}

}  // namespace
}  // namespace dravo::evaluator
