/*
 * Runs SQL text through the parser and the constant function rewrite, then compares the printed
 * statement with the expected text. An injected clock makes date and time results exact, while the
 * last test uses the system clock and can therefore check just the shape of the output. Connection
 * values are passed in as a plain record.
 */
#include "parser/constant_functions.h"

#include <chrono>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "parser/rewrite_test_util.h"

namespace dravo::parser {
namespace {

using std::chrono::system_clock;

// 2021-03-04 05:06:07.089123 UTC.
system_clock::time_point FixedTime() {
  using namespace std::chrono;
  // The fraction .089123 starts with a zero on purpose: it would come out as .89123 if the
  // microseconds were printed without padding.
  return sys_days(year(2021) / 3 / 4) + hours(5) + minutes(6) + seconds(7) + microseconds(89123);
}

// A failed rewrite comes back as its error text, so the caller's comparison fails with a readable
// message. In the last line, the first dereference unwraps the Result and the second reaches the
// statement node.
std::string Rewritten(std::string_view sql, const ConstantFunctionValues& values) {
  Result<Statement> r =
      RewriteConstantScalarFunctions(testing::MustParse(sql), values, [] { return FixedTime(); });
  if (!r.ok()) return testing::ErrorText(r.status());
  return String(**r);
}

TEST(ConstantFunctions, ReplacesCallsByLiterals) {
  // The fields are filled by position, in the order id, database, version, host, user. The host
  // precedes the user here, although user() prints them the other way round, as 'u@localhost'.
  const ConstantFunctionValues values{42, "shop", "5.7.12", "localhost", "u"};
  for (const testing::RewriteCase& c : std::vector<testing::RewriteCase>{
           {"select pi()", "select 3.141592653589793E0"},
           // The fraction has the digits asked for, cut: none without an argument.
           {"select NOW(3), now(), current_timestamp(), now(6), now(0)",
            "select datetime '2021-03-04 05:06:07.089', datetime '2021-03-04 05:06:07', datetime "
            "'2021-03-04 05:06:07', datetime '2021-03-04 05:06:07.089123', datetime '2021-03-04 "
            "05:06:07'"},
           // Every form of the current time takes the digits, CURRENT_TIMESTAMP and
           // UTC_TIMESTAMP (keywords of their own) too; the time of day is the TIME text.
           {"select current_timestamp(6), utc_timestamp(3), localtime(), localtimestamp(6), "
            "curtime(3), current_time(1), utc_time(2)",
            "select datetime '2021-03-04 05:06:07.089123', datetime '2021-03-04 05:06:07.089', "
            "datetime '2021-03-04 05:06:07', datetime '2021-03-04 05:06:07.089123', "
            "'05:06:07.089', '05:06:07.0', '05:06:07.08'"},
           {"select curtime(), current_time(), utc_time(), utc_timestamp()",
            "select '05:06:07', '05:06:07', '05:06:07', datetime '2021-03-04 05:06:07'"},
           {"select curdate(), current_date(), utc_date()",
            "select date '2021-03-04', date '2021-03-04', date '2021-03-04'"},
           {"select database(), schema()", "select 'shop', 'shop'"},
           {"select version()", "select '5.7.12'"},
           {"select user(), current_user(), session_user(), system_user()",
            "select 'u@localhost', 'u@localhost', 'u@localhost', 'u@localhost'"},
           {"select connection_id()", "select cast(42, unsigned)"},
           // Arguments are visited before the call that holds them.
           {"select concat(database(), 'x') from t where a = pi()",
            "select concat('shop', 'x') from t where a = 3.141592653589793E0"},
           {"select unix_timestamp(), unix_timestamp(d)",
            "select cast(1614834367, unsigned), unix_timestamp(d)"},
       }) {
    // The chosen digits tell cutting from rounding: .089123 gives .0 for one digit and .08 for
    // two, where rounding would give .1 and .09. unix_timestamp(d) must come back unchanged,
    // because its value depends on the argument.
    EXPECT_EQ(Rewritten(c.input, values), c.want) << c.input;
  }
}

TEST(ConstantFunctions, MissingValuesBecomeEmptyTexts) {
  // Unset values still produce literals: the calls are replaced rather than left in place, and
  // user() keeps the "@" that joins its two parts.
  EXPECT_EQ(Rewritten("select database(), user()", ConstantFunctionValues{}), "select '', '@'");
}

TEST(ConstantFunctions, OneStatementReadsTheClockOnce) {
  int calls = 0;
  Result<Statement> r = RewriteConstantScalarFunctions(
      testing::MustParse("select now(6), now(6), utc_timestamp(), curdate(), pi() from t where "
                         "a < (select current_timestamp()) and b < unix_timestamp()"),
      ConstantFunctionValues{}, [&calls] { return FixedTime() + std::chrono::seconds(calls++); });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(String(**r),
            "select datetime '2021-03-04 05:06:07.089123', datetime '2021-03-04 05:06:07.089123', "
            "datetime '2021-03-04 05:06:07', date '2021-03-04', 3.141592653589793E0 from t where a "
            "< (select datetime '2021-03-04 05:06:07') and b < cast(1614834367, unsigned)");
  // Six calls need the time, one of them inside the subquery, yet the clock is read once: the
  // first reading is kept for the rest of the walk.
  EXPECT_EQ(calls, 1);
}

TEST(ConstantFunctions, SystemClockFormsHaveTheFractionAskedFor) {
  // Goes through the overload that takes separate values and reads the system clock; the id and
  // the empty texts play no part in these two calls.
  Result<Statement> r =
      RewriteConstantScalarFunctions(testing::MustParse("select now(6), now()"), 1, "", "", "", "");
  ASSERT_TRUE(r.ok());
  // select datetime 'YYYY-MM-DD hh:mm:ss.ffffff', datetime 'YYYY-MM-DD hh:mm:ss'
  const std::string text = String(**r);
  // The current time is unknown, but the length is fixed for four-digit years, so it can be
  // compared with that of a sample.
  ASSERT_EQ(text.size(), std::string("select datetime '2021-03-04 05:06:07.089123', datetime "
                                     "'2021-03-04 05:06:07'")
                             .size());
  // The index is the position just after the seconds of the first value. A point there, together
  // with the matching total length, shows that now(6) has a fraction and now() has none.
  EXPECT_EQ(text[std::string("select datetime '2021-03-04 05:06:07").size()], '.');
}

}  // namespace
}  // namespace dravo::parser
