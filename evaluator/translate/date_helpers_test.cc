// DATE_FORMAT read as a truncated date, and intervals as milliseconds.

#include <gtest/gtest.h>

#include "evaluator/function/scalar_function.h"
#include "evaluator/translate/peer_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

// Dereferences the Result at once, so callers must pass arguments that the constructor function
// accepts.
std::shared_ptr<SQLScalarFunctionExpr> DateFormat(ExprPtr d, ExprPtr format) {
  return *NewSQLScalarFunctionExpr("date_format", {std::move(d), std::move(format)});
}

// Checks the two failures the translation raises itself, then the exact expression for a format
// that succeeds.
TEST(DateFormatAsDate, Failures) {
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  const auto d = Col("d", types::EvalDatetime);
  // The parts are all there but in an order the format table doesn't list, and only an exact match
  // is taken.
  Translation x = t.translateDateFormatAsDate(*DateFormat(d, S("%d/%m/%Y")));
  ASSERT_NE(x.failure, nullptr);
  EXPECT_EQ(
      x.failure->Error(),
      "failed to push down SQLScalarFunctionExpr(date_format): no year in date format string.");
  // A format read from a column can differ from row to row, so no single truncation can be chosen
  // for it.
  x = t.translateDateFormatAsDate(*DateFormat(d, Col("f", types::EvalString)));
  ASSERT_NE(x.failure, nullptr);
  EXPECT_EQ(x.failure->reason, "format string argument was not literal");
  // Keeping the seconds leaves one term to subtract, so the milliseconds stand without an $add
  // around them; the $cond is the null check on the date.
  x = t.translateDateFormatAsDate(*DateFormat(d, S("%Y-%m-%d %H:%i:%s")));
  ASSERT_EQ(x.failure, nullptr);
  EXPECT_EQ(
      Text(x.expr),
      R"({"$cond":{"if":{"$lte":["$d",null]},"then":null,"else":{"$subtract":["$d",{"$millisecond":"$d"}]}}})");
}

// Runs the expressions in a pipeline and compares the dates that come back, so it tests the
// arithmetic and not the shape of the expression.
TEST(DateFormatAsDateOnPeer, Truncates) {
  // Each part of this date is above its lowest value, so a part wrongly kept or dropped shows in
  // the result. The second row has a null date.
  PeerCollection peer({PeerRow{{"d", {R"({"$date": "2021-07-15T13:45:56.789Z"})", VNull()}}},
                       PeerRow{{"d", {"null", VNull()}}}});
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  const auto d = Col("d", types::EvalDatetime);
  struct Case {
    std::string format, want;
  } cases[] = {
      {"%Y-%m-%d", "2021-07-15T00:00:00.000Z"},
      {"%Y-%m-01", "2021-07-01T00:00:00.000Z"},
      {"%Y-01-01", "2021-01-01T00:00:00.000Z"},
      {"%Y-%m-%d %H:%i:%s", "2021-07-15T13:45:56.000Z"},
      {"%Y-%m-%d %H:%i:00", "2021-07-15T13:45:00.000Z"},
      {"%Y-%m-%d %H:00:00", "2021-07-15T13:00:00.000Z"},
      {"%Y-01-01 00:00:00", "2021-01-01T00:00:00.000Z"},
  };
  std::vector<ast::Ptr<ast::ProjectItem>> items;
  // Each format becomes one field of the same projection, r0 for the first, so a single run covers
  // them all. The checks below rebuild the field names from the same index.
  for (size_t k = 0; k < std::size(cases); ++k) {
    Translation x = t.translateDateFormatAsDate(*DateFormat(d, S(cases[k].format)));
    ASSERT_EQ(x.failure, nullptr);
    items.push_back(ast::NewAssignProjectItem("r" + std::to_string(k), x.expr));
  }
  const std::vector<bsoncore::Document> docs =
      peer.Run(ast::NewPipeline({ast::NewProjectStage(items)}));
  // Has to end the test on a mismatch, because docs[0] and docs[1] are read below.
  ASSERT_EQ(docs.size(), 2u);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const bsoncore::Value v = docs[0].Lookup("r" + std::to_string(k));
    // The value must still be a date and not a text, and Time() below is read on that ground.
    ASSERT_EQ(v.Type, bsontype::Type::DateTime) << cases[k].format << ": " << ValueText(v);
    std::string iso;
    values::AppendISODateTime(
        iso, values::Time::FromUnixMillis(v.Time().time_since_epoch().count()).Civil());
    EXPECT_EQ(iso, cases[k].want) << cases[k].format;
    // The row with the null date must give null for each format.
    EXPECT_EQ(ValueText(docs[1].Lookup("r" + std::to_string(k))), "null");
  }
}

TEST(Intervals, Milliseconds) {
  EXPECT_EQ(*unitIntervalToMillisecondsInt64("day", 2), 172800000);
  EXPECT_EQ(*unitIntervalToMillisecondsInt64("microsecond", 1500), 1);
  // Microseconds are cut towards the past, as memory cuts a datetime's fraction.
  EXPECT_EQ(*unitIntervalToMillisecondsInt64("microsecond", -1500), -2);
  // A whole number of milliseconds has no fraction to cut, so it must not slip to -2.
  EXPECT_EQ(*unitIntervalToMillisecondsInt64("microsecond", -1000), -1);
  // The integer form refuses both units, while the expression form checked below takes week and
  // refuses only month.
  for (const char* unit : {"week", "month"}) {
    Result<int64_t> r = unitIntervalToMillisecondsInt64(unit, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().ToString(),
              std::string("cannot compute milliseconds for the unit ") + unit);
  }
  // 2^60 days of 86400000 ms pass the 64-bit limit of 2^63 - 1, so the call must fail and not wrap
  // around.
  EXPECT_FALSE(unitIntervalToMillisecondsInt64("day", int64_t{1} << 60).ok());
  EXPECT_TRUE(unitIntervalToMillisecondsExpr("week", astutil::Int32Value(1)).ok());
  EXPECT_FALSE(unitIntervalToMillisecondsExpr("month", astutil::Int32Value(1)).ok());
  // 1.5 seconds keep their fraction, 1.5 minutes round to 2, 1500 microseconds are cut
  // to one millisecond.
  PeerCollection peer({PeerRow{}});
  // Holds 1.5, a count that tells the unit which keeps its fraction from the one that rounds.
  const ast::ExprPtr half = astutil::FloatValue(1.5);
  const std::vector<bsoncore::Document> docs = peer.Run(ast::NewPipeline({ast::NewProjectStage(
      {ast::NewAssignProjectItem("s", *unitIntervalToMillisecondsExpr("second", half)),
       ast::NewAssignProjectItem("m", *unitIntervalToMillisecondsExpr("minute", half)),
       ast::NewAssignProjectItem(
           "u", *unitIntervalToMillisecondsExpr("microsecond", astutil::Int32Value(1500)))})}));
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(SameValue(docs[0].Lookup("s"), "1500"));
  EXPECT_TRUE(SameValue(docs[0].Lookup("m"), "120000"));
  EXPECT_TRUE(SameValue(docs[0].Lookup("u"), "1"));
}

}  // namespace
}  // namespace dravo::evaluator
