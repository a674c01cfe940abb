// The forms and failures of the scalar function translations: version gates, failure
// names and reasons, and the exact pipeline text of the forms that matter downstream.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "evaluator/expr/leaves.h"
#include "evaluator/function/stringnum/routines.h"
#include "evaluator/function/translate/peer_check.h"
#include "evaluator/function/translate/peer_translate.h"
#include "evaluator/function/translate/support.h"
#include "evaluator/function/translate/translate_functions.h"
#include "evaluator/translate/test_util.h"
#include "internal/status/fault.h"

namespace dravo::evaluator {
namespace {

using peercheck::C;
using peercheck::Case;
using peercheck::Fixture;
using peercheck::L;

// The literal helpers below share this one value kind, so two literals in a case never differ by
// kind.
constexpr values::SQLValueKind kKind = values::DravoSQLValueKind;
ExprPtr LS(std::string s) { return Literal(values::NewSQLVarchar(kKind, std::move(s))); }
ExprPtr LI(int64_t i) { return Literal(values::NewSQLInt64(kKind, i)); }
ExprPtr LN() { return Literal(values::NewSQLNull(kKind)); }
// Takes the span as text, which may be negative or longer than a day, as in "-01:00:00" or
// "286:00:00".
ExprPtr LT(std::string_view t) { return Literal(values::NewSQLTimeText(kKind, t)); }

// One table with a text, an integer, a datetime and a double column. Cases refer to these by name,
// and a column shows up in the printed pipeline as its name after a dollar sign, such as "$d".
Fixture Columns() {
  return {"t",
          {{"s", types::EvalString},
           {"n", types::EvalInt64},
           {"d", types::EvalDatetime},
           {"x", types::EvalDouble}},
          {}};
}

// The printed form without blanks outside texts, int32 constants as bare numbers.
std::string Squeezed(const std::string& text) {
  std::string out;
  // Blanks count as content between quotes and as layout elsewhere: the format " of " must
  // survive, while the blank after a comma goes.
  bool in_text = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A quote preceded by a backslash belongs to the text and does not end it.
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) in_text = !in_text;
    if (!in_text && c == ' ') continue;
    out.push_back(c);
  }
  static const std::string kInt = R"({"$numberInt":")";
  // Each pass unwraps the first marker left, so the loop ends when none remains. For
  // {"$numberInt":"0"} at the start, the marker is 15 characters long, the closing quote stands at
  // 16, and the 18 characters from 0 are replaced by the single 0. {"$numberLong":"10"} does not
  // match and stays wrapped, which keeps the two integer widths apart in the expected texts.
  for (size_t at; (at = out.find(kInt)) != std::string::npos;) {
    const size_t end = out.find("\"}", at + kInt.size());
    out.replace(at, end + 2 - at, out.substr(at + kInt.size(), end - at - kInt.size()));
  }
  return out;
}

// The translation's text, or "fail <name>: <reason>[ key=value...]". The call is not
// reconciled, so its arguments reach the routine as written.
std::string Translate(const Case& c) {
  const ExprPtr call = peercheck::BuildCall(Columns(), c, false);
  if (!call) return "cannot build";
  std::string text;
  // An empty return means success, with the pipeline in text; otherwise it is the failure's name,
  // reason and metadata. The "fail " prefix is added here, so a test that calls
  // TranslateToCompactText directly compares without it.
  std::string failure = peercheck::TranslateToCompactText(*call, c.version, text);
  return failure.empty() ? Squeezed(text) : "fail " + failure;
}

// The translations are reached through slots that must be filled before a call is translated, so
// both installers run once ahead of the suite's first test.
class TranslateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallStringNumericRoutines();
    InstallFunctionTranslations();
  }
};

// One row of the version table: the call is translated at a version that must be refused and,
// where one is given, at a version that must be accepted.
struct Gate {
  Case c;
  // An empty list is a version under test here, not a missing entry: the first row expects LENGTH
  // to be refused for it.
  std::vector<uint8_t> fails;   // a version that fails
  // Empty means there is no accepting half to run. CHAR of two arguments and STR_TO_DATE with a
  // column as its format are refused for other reasons on newer versions, and CONV is refused on
  // all of them.
  std::vector<uint8_t> passes;  // a version that passes
  std::string reason;           // the failure's text
};

TEST_F(TranslateTest, VersionGates) {
  // The three LENGTH rows pin how versions of unequal length compare. {3, 4} is below {3, 4, 0}
  // and fails, {3, 3, 255} fails because the minor number decides before the patch, and {4} passes
  // because its first number already exceeds 3. The names in the reasons are those the routines
  // report, which can differ from the SQL name: MID reports substring, LPAD reports pad.
  const std::vector<Gate> gates = {
      {{"length", {C("s")}},
       {},
       {3, 4, 0},
       "SQLScalarFunctionExpr(length): cannot push down to DravoDB < 3.4"},
      {{"length", {C("s")}},
       {3, 4},
       {3, 4, 0},
       "SQLScalarFunctionExpr(length): cannot push down to DravoDB < 3.4"},
      {{"length", {C("s")}},
       {3, 3, 255},
       {4},
       "SQLScalarFunctionExpr(length): cannot push down to DravoDB < 3.4"},
      {{"char_length", {C("s")}},
       {3, 2, 0},
       {3, 4, 0},
       "SQLScalarFunctionExpr(characterLength): cannot push down to DravoDB < 3.4"},
      {{"ascii", {C("s")}},
       {3, 6, 0},
       {4, 0, 0},
       "SQLScalarFunctionExpr(ascii): cannot push down to DravoDB < 4.0"},
      {{"char", {C("n"), C("n")}},
       {3, 2, 0},
       {},
       "SQLScalarFunctionExpr(char): cannot push down to DravoDB < 3.4"},
      // CONV stays in memory on every version (the database has no unsigned 64 bits).
      {{"conv", {C("s"), C("n"), C("n")}},
       {4, 4, 0},
       {},
       "SQLScalarFunctionExpr(conv): no pushdown implementation"},
      {{"mid", {C("s"), C("n"), C("n")}},
       {3, 2, 0},
       {3, 4, 0},
       "SQLScalarFunctionExpr(substring): cannot push down to DravoDB < 3.4"},
      {{"lpad", {C("s"), C("n"), C("s")}},
       {3, 2, 0},
       {3, 4, 0},
       "SQLScalarFunctionExpr(pad): cannot push down to DravoDB < 3.4"},
      {{"repeat", {C("s"), C("n")}},
       {3, 2, 0},
       {3, 4, 0},
       "SQLScalarFunctionExpr(repeat): cannot push down to DravoDB < 3.4"},
      {{"atan", {C("x")}},
       {4, 1, 6},
       {4, 1, 7},
       "SQLScalarFunctionExpr(atan): no pushdown implementation"},
      {{"atan2", {C("x"), C("x")}},
       {4, 1, 6},
       {4, 1, 7},
       "SQLScalarFunctionExpr(atan2): no pushdown implementation"},
      {{"week", {C("d"), LI(1)}},
       {3, 4, 0},
       {3, 6, 0},
       "weekToAggregationLanguage: cannot push down to DravoDB < 3.6 (need overflowing "
       "$dateFromParts)"},
      {{"yearweek", {C("d")}},
       {3, 4, 0},
       {3, 6, 0},
       "yearWeekToAggregationLanguage: cannot push down to DravoDB < 3.6 (need overflowing "
       "$dateFromParts)"},
      {{"last_day", {C("d")}},
       {3, 4, 0},
       {3, 6, 0},
       "lastDayToAggregationLanguage: cannot push down to DravoDB < 3.6 (need overflowing "
       "$dateFromParts)"},
      {{"time_to_sec", {C("d")}},
       {3, 4, 0},
       {3, 6, 0},
       "SQLScalarFunctionExpr(time_to_sec): cannot push down to DravoDB < 3.6"},
      {{"makedate", {C("n"), C("n")}},
       {3, 4, 0},
       {3, 5, 0},
       "SQLScalarFunctionExpr(makeDate): cannot push down to DravoDB < 3.5"},
      {{"timestampadd", {LS("day"), C("n"), C("d")}},
       {3, 4, 0},
       {3, 5, 0},
       "SQLScalarFunctionExpr(timestampAdd): cannot push down to DravoDB < 3.5"},
      {{"timestampdiff", {LS("day"), C("d"), C("d")}},
       {3, 4, 0},
       {3, 5, 0},
       "SQLScalarFunctionExpr(timestampDiff): cannot push down to DravoDB < 3.5"},
      {{"date_add", {C("d"), C("n"), LS("month")}},
       {3, 6, 0},
       {4, 0, 0},
       "SQLScalarFunctionExpr(dateArithmetic): cannot push down to DravoDB < 4.0 (need overflowing "
       "$dateFromParts)"},
      {{"str_to_date", {C("s"), C("s")}},
       {3, 6, 0},
       {},
       "SQLScalarFunctionExpr(strToDate): cannot push down to DravoDB < 4.0"},
      {{"unix_timestamp", {C("d")}},
       {3, 4, 0},
       {3, 6, 0},
       "SQLScalarFunctionExpr(unix_timestamp): cannot push down to DravoDB < 3.6"},
      {{"trim", {C("s")}},
       {3, 2, 0},
       {3, 4, 0},
       "SQLScalarFunctionExpr(trim): cannot push down to DravoDB < 3.4"},
  };
  for (const Gate& g : gates) {
    Case c = g.c;
    c.version = g.fails;
    // Comparing the whole text also fixes which failure wins when several apply: for STR_TO_DATE
    // with a column as its format, the version is reported ahead of the format.
    EXPECT_EQ(Translate(c), "fail " + g.reason) << c.fn;
    if (g.passes.empty()) continue;
    c.version = g.passes;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The accepted form itself is not compared here.
    EXPECT_EQ(Translate(c).rfind("fail", 0), std::string::npos) << c.fn << ": " << Translate(c);
  }
  // No gate: ABS translates for an empty version too.
  EXPECT_EQ(Translate({"abs", {C("x")}, {}}), R"({"$abs":"$x"})");
}

TEST_F(TranslateTest, FailuresOfTheirOwn) {
  // Calls refused for what they contain. Rows that give a version need it: %h in DATE_FORMAT is
  // refused at 3.6.0, and TIME_TO_SEC must be past its 3.6 gate for the type of its argument to
  // matter. Metadata follows the reason as key=value, so an unknown unit ends in unit=week. The
  // counts of 2^40 lie above the limit of 1073741824, which is 2^30, and being literals they are
  // refused while translating.
  const std::vector<std::pair<Case, std::string>> cases = {
      {{"greatest", {C("n"), LS("a")}},
       "SQLScalarFunctionExpr(greatest): arguments' types are not similar"},
      {{"least", {C("n"), C("s")}},
       "SQLScalarFunctionExpr(least): arguments' types are not similar"},
      // The database would compare the texts of TIMEs, not their spans.
      {{"greatest", {LT("286:00:00"), LT("99:00:00")}},
       "SQLScalarFunctionExpr(greatest): TIMEs compare as spans"},
      {{"least", {LT("-01:00:00"), LT("00:30:00")}},
       "SQLScalarFunctionExpr(least): TIMEs compare as spans"},
      {{"char", {C("n"), C("n")}}, "SQLScalarFunctionExpr(char): incorrect number of arguments"},
      {{"trim", {C("s"), LS("both"), LS("x")}},
       "SQLScalarFunctionExpr(trim): incorrect number of arguments"},
      {{"round", {C("x"), C("n")}}, "SQLScalarFunctionExpr(round): unsupported form"},
      {{"truncate", {C("x"), C("s")}}, "SQLScalarFunctionExpr(truncate): unsupported form"},
      {{"week", {C("d"), C("n")}}, "SQLScalarFunctionExpr(week): mode is not a literal"},
      {{"extract", {LS("week"), C("d")}}, "SQLScalarFunctionExpr(extract): unknown unit unit=week"},
      {{"extract", {C("s"), C("d")}},
       "SQLScalarFunctionExpr(extract): first argument was not a literal"},
      {{"date_format", {C("d"), C("s")}},
       "SQLScalarFunctionExpr(dateFormat): format string was not a literal"},
      {{"date_format", {C("d"), LS("%q")}},
       "SQLScalarFunctionExpr(dateFormat): unable to push down format string formatString=%q"},
      {{"date_format", {C("d"), LS("%Y%")}},
       "SQLScalarFunctionExpr(dateFormat): unable to push down format string formatString=%Y%"},
      {{"date_format", {C("d"), LS("%h")}, {3, 6, 0}},
       "SQLScalarFunctionExpr(dateFormat): unable to push down format string formatString=%h"},
      {{"from_unixtime", {C("n"), C("s")}},
       "SQLScalarFunctionExpr(fromUnixtime): unsupported form"},
      {{"str_to_date", {C("s"), C("s")}},
       "SQLScalarFunctionExpr(strToDate): format string was not a literal"},
      {{"str_to_date", {C("s"), LS("%y-%m-%d")}},
       "SQLScalarFunctionExpr(strToDate): unable to push down format string formatString=%y-%m-%d"},
      {{"str_to_date", {C("s"), LS("100%%")}},
       "SQLScalarFunctionExpr(strToDate): unable to push down format string formatString=100%%"},
      {{"date_add", {C("d"), C("n"), C("s")}},
       "SQLScalarFunctionExpr(dateArithmetic): cannot push down without literal unit value"},
      {{"date_add_complex", {C("d"), LS("1-2"), LS("year_month")}},
       "SQLScalarFunctionExpr(dateArithmetic): failed to convert interval to ms error=cannot "
       "compute milliseconds for the unit month"},
      {{"date_add_complex", {C("d"), LS("1 2:3:4:5:6"), LS("day_second")}},
       "SQLScalarFunctionExpr(dateArithmetic): failed to calculate interval error=invalid argument "
       "length"},
      {{"datediff", {C("d"), LS("not a date")}},
       "SQLScalarFunctionExpr(dateDiff): failed to parse datetime from literal"},
      {{"time_to_sec", {C("s")}, {3, 6, 0}},
       "SQLScalarFunctionExpr(time_to_sec): can only push down for values known to be datetime "
       "statically"},
      {{"md5", {C("s")}}, "SQLScalarFunctionExpr(md5): no pushdown implementation"},
      // Beyond the double range memory refuses them; the database would give Infinity.
      {{"exp", {C("x")}},
       "SQLScalarFunctionExpr(exp): a result beyond the double range is refused in memory"},
      {{"pow", {C("x"), C("n")}},
       "SQLScalarFunctionExpr(pow): a result beyond the double range is refused in memory"},
      {{"cot", {C("x")}},
       "SQLScalarFunctionExpr(cot): a result beyond the double range is refused in memory"},
      // The database holds no single-precision number.
      {{"convert", {C("x"), LS("float")}},
       "SQLScalarFunctionExpr(convert): cannot push down conversions to float"},
      {{"convert", {C("n"), LS("unsigned")}},
       "SQLScalarFunctionExpr(convert): cannot push down conversions to unsigned"},
      {{"repeat", {C("s"), LI(int64_t{1} << 40)}},
       "SQLScalarFunctionExpr(repeat): count exceeds max_allowed_packet "
       "max_allowed_packet=1073741824"},
      {{"space", {LI(int64_t{1} << 40)}},
       "SQLScalarFunctionExpr(space): count exceeds max_allowed_packet "
       "max_allowed_packet=1073741824"},
      {{"lpad", {C("s"), LI(int64_t{1} << 40), C("s")}},
       "SQLScalarFunctionExpr(pad): count exceeds max_allowed_packet "
       "max_allowed_packet=1073741824"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The function's name is printed on a mismatch because several rows share a reason and differ
    // only in the call.
    EXPECT_EQ(Translate(cases[i].first), "fail " + cases[i].second) << cases[i].first.fn;
  }
}

TEST_F(TranslateTest, AFailingArgumentFailsTheCall) {
  // ABS(MD5(c)): MD5's own failure, and no $abs.
  auto md5 = NewSQLScalarFunctionExpr(
      "md5", {NewSQLColumnExpr(1, "d", "t", "s", types::EvalString, "", false, true)});
  // The result is dereferenced below, so a failed construction has to stop the test here.
  ASSERT_TRUE(md5.ok());
  // The outer routine must hand back the inner failure unchanged, name included: the text says
  // md5, not abs.
  EXPECT_EQ(Translate({"abs", {L(*md5)}}),
            "fail SQLScalarFunctionExpr(md5): no pushdown implementation");
  // The failing argument comes second here, after one that translates, so a success in front must
  // not hide it.
  EXPECT_EQ(Translate({"concat", {C("s"), L(*md5)}}),
            "fail SQLScalarFunctionExpr(md5): no pushdown implementation");
  // Reconciled as planning does, MD5's text reaches ABS through a conversion, whose
  // translation returns the same failure.
  const ExprPtr reconciled = peercheck::BuildCall(Columns(), {"abs", {L(*md5)}}, true);
  // BuildCall can return null, and the pointer is dereferenced in the next check.
  ASSERT_NE(reconciled, nullptr);
  std::string text;
  EXPECT_EQ(peercheck::TranslateToCompactText(*reconciled, {4, 4, 0}, text),
            "SQLScalarFunctionExpr(md5): no pushdown implementation");
}

TEST_F(TranslateTest, WrongArgumentCountsAreFaults) {
  // The factory never builds a call of a wrong count, so the checks are reached
  // directly.
  auto fn = NewSQLScalarFunctionExpr(
      "abs", {NewSQLColumnExpr(1, "d", "t", "x", types::EvalDouble, "", false, true)});
  // The lambdas below dereference fn twice, once for the result and once for the expression it
  // holds.
  ASSERT_TRUE(fn.ok());
  // Turns a check into text: the fault's message when it throws, "no fault" when it returns. Only
  // InternalFault is caught, so an exception of another type escapes and fails the test.
  auto message = [&](auto check) {
    try {
      check();
    } catch (const InternalFault& f) {
      return std::string(f.what());
    }
    return std::string("no fault");
  };
  // The call has one argument, so asking for exactly two must report both numbers, the needed one
  // first.
  EXPECT_EQ(message([&] { fntrans::AssertExactArgCount(**fn, 2); }),
            "need exactly 2 args, found 1");
  EXPECT_EQ(message([&] { fntrans::AssertAtLeastArgCount(**fn, 2); }),
            "need at least 2 args, found 1");
  // One matches neither 2 nor 3. Both accepted counts appear in the message, in the order they
  // were passed.
  EXPECT_EQ(message([&] { fntrans::AssertEitherArgCount(**fn, 2, 3); }),
            "need either 2 or 3 args, found 1");
  // A count equal to the limit is accepted: 1 > 1 is false, so nothing is thrown.
  EXPECT_EQ(message([&] { fntrans::AssertAtMostArgCount(**fn, 1); }), "no fault");
}

TEST_F(TranslateTest, Forms) {
  // Exact texts for small forms. HOUR of a column carries its NULL test into the pipeline, while
  // HOUR of a literal NULL is the constant null with no $cond left. MOD binds both operands and
  // gives null for a divisor of 0. SQRT and LOG10 give null outside their range, and the border
  // differs: $gte lets 0 through for SQRT, $gt keeps it out for LOG10. The last two rows show that
  // a NULL date or text wins before the format is looked at, since %q would otherwise be refused.
  const std::vector<std::pair<Case, std::string>> cases = {
      {{"hour", {C("d")}},
       R"({"$cond":{"if":{"$lte":["$d",null]},"then":null,"else":{"$hour":"$d"}}})"},
      {{"hour", {LN()}}, "null"},
      {{"mod", {C("n"), C("n")}},
       R"({"$let":{"vars":{"left":"$n","right":"$n"},"in":{"$cond":[{"$eq":["$$right",0]},null,{"$mod":["$$left","$$right"]}]}}})"},
      {{"sqrt", {C("x")}}, R"({"$cond":[{"$gte":["$x",0]},{"$sqrt":"$x"},null]})"},
      {{"log10", {C("x")}},
       R"({"$cond":[{"$gt":["$x",0]},{"$log":["$x",{"$numberLong":"10"}]},null]})"},
      {{"date_format", {C("d"), LS("")}}, "null"},
      {{"date_format", {C("d"), LS("100%%")}},
       R"({"$cond":{"if":{"$lte":["$d",null]},"then":null,"else":{"$dateToString":{"date":"$d","format":"100%%"}}}})"},
      {{"date_format", {LN(), LS("%a")}}, "null"},
      {{"str_to_date", {LN(), LS("%q")}}, "null"},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(Translate(c), want) << c.fn;
}

// GREATEST and LEAST read each argument twice (its NULL test and the choice): a
// computed argument is bound once, so nested calls stay linear in their depth (a copy
// in each place would write 2^30 of the innermost column).
TEST_F(TranslateTest, NestedGreatestAndLeastStayLinear) {
  // A bare column is cheap to read, so it is repeated instead of bound and no $let appears. The
  // literal 1 cannot be NULL, and its test is already the constant false.
  EXPECT_EQ(Translate({"greatest", {C("n"), LI(1)}}),
            R"({"$cond":{"if":{"$or":[{"$lte":["$n",null]},false]},"then":null,"else":{"$max":["$n",{"$numberLong":"1"}]}}})");
  for (const char* fn : {"greatest", "least"}) {
    // The first call is built before the loop, which therefore starts at 1 and adds 29 more, 30
    // levels in all.
    constexpr int kDepth = 30;
    ExprPtr call = peercheck::BuildCall(Columns(), {fn, {C("n"), LI(0)}}, false);
    // The loop stops at the first call that cannot be built, leaving call null for the assertion
    // below to report.
    for (int i = 1; i < kDepth && call; ++i) {
      call = peercheck::BuildCall(Columns(), {fn, {L(call), LI(i)}}, false);
    }
    ASSERT_NE(call, nullptr) << fn;
    std::string text;
    ASSERT_EQ(peercheck::TranslateToCompactText(*call, {4, 4, 0}, text), "") << fn;
    // The allowance is 200 characters a level, 6000 in all. Two copies at each level would need
    // over a thousand million.
    EXPECT_LT(text.size(), 200u * kDepth) << fn;
    // The size alone does not show how the text stays short; this requires that a binding is what
    // does it.
    EXPECT_NE(text.find(R"("$let")"), std::string::npos) << fn;
  }
}

// SQRT, the logarithms, SIGN, TRUNCATE and TAN made of SIN and COS read their argument
// in their guard and in their value: a computed argument is bound once, so nested calls stay linear in their
// depth (a copy in each place would double the text at each level). LOG's number
// is bound past the tests of its base, where the unbound form first computes it.
TEST_F(TranslateTest, NestedGuardedMathStaysLinear) {
  // One way of nesting a call: wrap puts an expression into one argument position of the function,
  // and the result becomes the input of the next level. The version matters only for shapes whose
  // form changes with it.
  struct Shape {
    const char* name;
    std::function<Case(ExprPtr)> wrap;
    std::vector<uint8_t> version = {4, 4, 0};
  };
  // LOG and TRUNCATE appear twice because each of their two arguments can be the nested one and
  // needs its own binding. TAN runs at 4.0.0, where it is still made of SIN and COS; at the
  // default 4.4.0 it would not exercise that form.
  const std::vector<Shape> shapes = {
      {"sqrt", [](ExprPtr e) { return Case{"sqrt", {L(e)}}; }},
      {"ln", [](ExprPtr e) { return Case{"ln", {L(e)}}; }},
      {"log2", [](ExprPtr e) { return Case{"log2", {L(e)}}; }},
      {"log10", [](ExprPtr e) { return Case{"log10", {L(e)}}; }},
      {"log number", [](ExprPtr e) { return Case{"log", {C("x"), L(e)}}; }},
      {"log base", [](ExprPtr e) { return Case{"log", {L(e), C("x")}}; }},
      {"sign", [](ExprPtr e) { return Case{"sign", {L(e)}}; }},
      {"truncate", [](ExprPtr e) { return Case{"truncate", {L(e), LI(2)}}; }},
      {"truncate places", [](ExprPtr e) { return Case{"truncate", {C("x"), L(e)}}; }},
      {"tan before its operator", [](ExprPtr e) { return Case{"tan", {L(e)}}; }, {4, 0, 0}},
  };
  for (const Shape& s : shapes) {
    // Gives the length of the translated text after wrapping depth times, or 0 when a call cannot
    // be built or translated. Since a translated text is never empty, 0 cannot be mistaken for a
    // size.
    const auto size_at = [&](int depth) -> size_t {
      // The innermost expression is ABS of a column, not the column itself: a plain field is read
      // in place without a binding, so the first level would not be tested.
      ExprPtr call = peercheck::BuildCall(Columns(), {"abs", {C("x")}}, false);
      for (int i = 0; i < depth && call; ++i) call = peercheck::BuildCall(Columns(), s.wrap(call), false);
      std::string text;
      if (call == nullptr || peercheck::TranslateToCompactText(*call, s.version, text) != "") return 0;
      return text.size();
    };
    // Twice the depth, about twice the text (copies would square it).
    const size_t half = size_at(10), whole = size_at(20);
    // A zero means the shape did not build or translate at depth 10, so there is no size to
    // compare with.
    ASSERT_GT(half, 0u) << s.name;
    // Linear growth gives a ratio near 2, and the factor 3 leaves room for the fixed part.
    // Doubling at each level would multiply the text by about 2^10 = 1024 between the two depths.
    EXPECT_LT(whole, 3 * half) << s.name;
  }
  // Makes a computed argument from a column, so that LOG has to bind both of its operands.
  const auto abs = [](const char* column) {
    return L(peercheck::BuildCall(Columns(), {"abs", {C(column)}}, false));
  };
  // The nesting of the two $let nodes is the point. logBase is bound outside, since its tests come
  // first, and logArg only inside the branch taken when the base is neither at most 0 nor equal to
  // 1. The operands also change places: SQL writes the base first, $log takes the number first.
  EXPECT_EQ(Translate({"log", {abs("x"), abs("n")}}),
            R"({"$let":{"vars":{"logBase":{"$abs":"$x"}},"in":{"$cond":[{"$or":[{"$lte":["$$logBase",0]},)"
            R"({"$eq":["$$logBase",1]}]},null,{"$let":{"vars":{"logArg":{"$abs":"$n"}},"in":{"$cond":)"
            R"([{"$lte":["$$logArg",0]},null,{"$log":["$$logArg","$$logBase"]}]}}}]}}})");
}

TEST_F(TranslateTest, DateFormatWithComputedParts) {
  const std::string text = Translate({"date_format", {C("d"), LS("%W %D of %M")}});
  // NULL for a NULL date, else {$concat: [e, W, t1, D, t2, M, e]}: seven parts, empty
  // texts at both ends.
  const std::string head = R"({"$cond":{"if":{"$lte":["$d",null]},"then":null,"else":)";
  // The start is matched up to the first computed part, which shows the empty text opening the
  // $concat directly before the weekday's $let.
  ASSERT_EQ(text.rfind(head + R"({"$concat":["",{"$let":{"vars":{"dayOfWeek":)", 0), 0u) << text;
  // The fixed text between two computed parts goes through a format of its own, with both of its
  // blanks kept.
  EXPECT_NE(text.find(R"("format":" of "})"), std::string::npos) << text;
  // The weekday's name comes from a branch that yields it as a constant text.
  EXPECT_NE(text.find(R"("then":"Saturday"})"), std::string::npos) << text;
  // These seven characters are the closing empty text, the end of the array, and the braces of
  // $concat and of $cond with its document.
  EXPECT_EQ(text.substr(text.size() - 7), R"(,""]}}})") << text;
}

TEST_F(TranslateTest, StrToDateCompletions) {
  // The text without the spaces ending it, read by the whole layout or, where that
  // fails, by the longest beginning of it that reads it (the text ended there).
  const std::string s = R"({"$rtrim":{"input":"$s","chars":" "}})";
  // A layout without a date gets year 0, month 1 and day 1 appended to the text, and " %Y %m %d"
  // to the format. The text 12:30 read by %H:%i becomes "12:30 0000 01 01", which "%H:%M %Y %m %d"
  // reads.
  const std::string filled = R"({"$concat":[)" + s + R"(," 0000"," 01"," 01"]})";
  // Each row lists the attempts from the whole layout down to shorter beginnings. For %d/%m/%Y the
  // text 15/06 fails the first two and is read by the third as "15/06 0000" with "%d/%m %Y". Where
  // onError is null, it is on the last attempt listed, so text that none of them reads gives NULL.
  // SQL's %i turns into %M and %T into %H:%M:%S. Parts that end with the format's closing quote
  // cannot match a longer format that starts the same way.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"%d/%m/%Y",
       {s + R"(,"format":"%d/%m/%Y")",
        R"({"$concat":[)" + s + R"(," 0000"]},"format":"%d/%m/ %Y")",
        R"({"$concat":[)" + s + R"(," 0000"]},"format":"%d/%m %Y","onError":null)"}},
      {"%H:%i",
       {filled + R"(,"format":"%H:%M %Y %m %d")", filled + R"(,"format":"%H: %Y %m %d")",
        filled + R"(,"format":"%H %Y %m %d")", filled + R"(,"format":" %Y %m %d","onError":null)"}},
      {"%Y-%m-%d %T",
       {s + R"(,"format":"%Y-%m-%d %H:%M:%S")", s + R"(,"format":"%Y-%m-%d %H:%M")",
        s + R"(,"format":"%Y-%m-%d")"}},
      {"", {filled + R"(,"format":" %Y %m %d","onError":null)"}},
  };
  for (const auto& [format, parts] : cases) {
    const std::string text = Translate({"str_to_date", {C("s"), LS(format)}});
    // The position carries over from one part to the next, so the attempts must appear in the
    // listed order and not merely somewhere in the text.
    size_t at = 0;
    for (const std::string& part : parts) {
      at = text.find(R"({"$dateFromString":{"dateString":)" + part, at);
      EXPECT_NE(at, std::string::npos) << format << ": " << part << " in " << text;
      // Once a part is missing, at is npos and the later searches could only repeat the failure.
      if (at == std::string::npos) break;
    }
  }
  // A date without its month or its day has a zero in it: NULL, as in memory.
  for (const char* format : {"%Y", "%Y-%m", "%d %Y"}) {
    // These layouts name a year but lack the month, the day or both, so the result is the constant
    // null whatever the column holds, with no attempt to read it.
    EXPECT_EQ(Translate({"str_to_date", {C("s"), LS(format)}}), "null") << format;
  }
}

TEST_F(TranslateTest, CharacterCodeBranches) {
  // Counts occurrences by searching again from one character past the last match.
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // ASCII: code 0, codes 1 to 127, lead bytes 192 to 247, null; no default.
  const std::string ascii = Translate({"ascii", {C("s")}, {4, 0, 0}});
  // The branches add up as 1 for code 0, 127 for codes 1 to 127, 56 for lead bytes 192 to 247, and
  // 1 for null: 185.
  EXPECT_EQ(count(ascii, R"("case":)"), 185u);
  EXPECT_EQ(count(ascii, R"("default":)"), 0u);
  // CHAR: bytes 0 to 127 and one branch for 128 to 255; no default.
  const std::string chr = Translate({"char", {C("n")}, {3, 4, 0}});
  // 128 single bytes and one shared branch for the rest give 129.
  EXPECT_EQ(count(chr, R"("case":)"), 129u);
  EXPECT_EQ(count(chr, R"("default":)"), 0u);
}

// A call can be translated as a value or as a predicate. For scalar functions both ways must give
// the same pipeline or the same failure; MD5 is in the list to cover the failing side.
TEST_F(TranslateTest, BothSlotsGiveTheSame) {
  const PushdownConfig cfg = testing::TestConfig({4, 4, 0});
  PushdownTranslator t = testing::TestTranslator(cfg);
  for (const Case& c : std::vector<Case>{{"abs", {C("x")}},
                                         {"substring", {C("s"), C("n")}},
                                         {"date_format", {C("d"), LS("%W %D")}},
                                         {"md5", {C("s")}}}) {
    const ExprPtr call = peercheck::BuildCall(Columns(), c, false);
    ASSERT_NE(call, nullptr) << c.fn;
    const Translation language = call->ToAggregationLanguage(&t);
    const Translation predicate = call->ToAggregationPredicate(&t);
    EXPECT_EQ(testing::Text(language.expr), testing::Text(predicate.expr)) << c.fn;
    // Checked apart from the error texts, which are compared only when both sides failed and so
    // both have a failure to read.
    EXPECT_EQ(language.failure == nullptr, predicate.failure == nullptr) << c.fn;
    if (language.failure && predicate.failure) {
      EXPECT_EQ(language.failure->Error(), predicate.failure->Error()) << c.fn;
    }
  }
}

TEST_F(TranslateTest, CountsAreBoundedByTheSessionsMaxAllowedPacket) {
  // The session's max_allowed_packet bounds the pushed-down forms: a literal count past
  // it keeps the call in memory, a computed count is compared with it in the pipeline.
  PushdownConfig cfg = testing::TestConfig({4, 4, 0});
  // A limit this small is easy to tell from the default of 1073741824 in the texts below.
  cfg.maxAllowedPacket = 1024;
  // The configuration is captured by reference and a translator is made for each call, so a later
  // change to cfg takes effect on the next translation. The failure text has the same layout as
  // the one Translate returns.
  auto translate = [&](const Case& c) {
    const ExprPtr call = peercheck::BuildCall(Columns(), c, false);
    PushdownTranslator t = testing::TestTranslator(cfg);
    Translation x = call->ToAggregationLanguage(&t);
    if (x.failure == nullptr) return testing::Text(x.expr);
    std::string s = "fail " + x.failure->name + ": " + x.failure->reason;
    for (const auto& [k, v] : x.failure->metadata) s += " " + k + "=" + v;
    return s;
  };
  // 1025 is the first count above the limit. LPAD and RPAD both report the stem pad.
  const std::vector<std::pair<Case, std::string>> refused = {
      {{"repeat", {C("s"), LI(1025)}}, "repeat"},
      {{"space", {LI(1025)}}, "space"},
      {{"lpad", {C("s"), LI(1025), LS("x")}}, "pad"},
      {{"rpad", {C("s"), LI(1025), LS("x")}}, "pad"},
  };
  for (const auto& [c, stem] : refused) {
    EXPECT_EQ(translate(c), "fail SQLScalarFunctionExpr(" + stem +
                                "): count exceeds max_allowed_packet max_allowed_packet=1024")
        << c.fn;
  }
  // A literal equal to the limit is still accepted, so the bound is inclusive. The other three
  // counts are columns, known only when the pipeline runs, and must translate.
  for (const Case& c : std::vector<Case>{{"repeat", {C("s"), LI(1024)}},
                                         {"repeat", {C("s"), C("n")}},
                                         {"space", {C("n")}},
                                         {"lpad", {C("s"), C("n"), LS("x")}}}) {
    const std::string text = translate(c);
    EXPECT_EQ(text.rfind("fail", 0), std::string::npos) << c.fn << ": " << text;
    // For the computed counts this is the session's limit written into the pipeline as the number
    // to compare with.
    EXPECT_NE(text.find("1024"), std::string::npos) << c.fn << ": " << text;
    // The default limit must not appear beside the session's: it would allow texts the session
    // forbids.
    EXPECT_EQ(text.find("1073741824"), std::string::npos) << c.fn << ": " << text;
  }
  // The in-memory bound still caps a session allowing more.
  cfg.maxAllowedPacket = 1073741824;
  // The session now allows 1 GiB, but results in memory are held to 100, and the smaller of the
  // two decides: a count of 101 is refused and the message names 100.
  SetMaxResultLength(100);
  EXPECT_EQ(translate({"space", {LI(101)}}),
            "fail SQLScalarFunctionExpr(space): count exceeds max_allowed_packet "
            "max_allowed_packet=100");
  // The length limit is set outside cfg and would outlast this block, so it is put back before the
  // checks below, which rely on the default.
  SetMaxResultLength(kDefaultMaxResultLength);

  // Under the default 1 GiB no text above 16 MiB is built by the database (it would
  // first build a $range of 500 million elements): the call stays in memory.
  EXPECT_EQ(translate({"repeat", {C("s"), LI(500000000)}}),
            "fail SQLScalarFunctionExpr(repeat): count exceeds the largest text a document "
            "holds bytes=16777216");
  const std::string computed = translate({"repeat", {C("s"), C("n")}});
  // A computed count cannot be refused in advance, so the smaller bound of 16777216 has to be part
  // of the pipeline itself.
  EXPECT_NE(computed.find("16777216"), std::string::npos) << computed;
}

}  // namespace
}  // namespace dravo::evaluator
