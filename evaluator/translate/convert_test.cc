// CONVERT by mode, server version and type, and the rounding builders.

#include <gtest/gtest.h>

#include "evaluator/expr/convert_case.h"
#include "evaluator/translate/peer_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

// Nested calls read from the inside out: Conv(Conv(x, A), B) converts x to A first, then to B.
ExprPtr Conv(ExprPtr e, types::EvalType to) { return NewSQLConvertExpr(std::move(e), to); }

// The translation's text, or "failure: " and its reason.
std::string Translate(const ExprPtr& e, values::SQLValueKind kind, procutil::Version v) {
  // The kind is set before the translator is built from the configuration. Each call has its own
  // configuration and translator, so no state passes between the rows of a table.
  PushdownConfig cfg = TestConfig(std::move(v));
  cfg.sqlValueKind = kind;
  PushdownTranslator t = TestTranslator(cfg);
  Translation x = t.TranslateExpr(*e);
  return x.failure ? "failure: " + x.failure->reason : Text(x.expr);
}

// Compares the exact text of the translation and runs no query. The same conversion appears under
// several versions and modes, because these choose between $convert, a form built by hand and a
// refusal.
TEST(Convert, ByModeVersionAndType) {
  constexpr auto kDravo = values::DravoSQLValueKind;
  constexpr auto kMySQL = values::MySQLValueKind;
  const auto dt = Col("dt", types::EvalDatetime);
  const auto d = Col("d", types::EvalDate);
  const auto f = Col("f", types::EvalDouble);
  const auto b = Col("b", types::EvalBoolean);
  const auto s = Col("s", types::EvalString);
  // The shared tail of the datetime sums. It closes the array and the object itself, so an
  // expected text supplies only the opening and, for a double or decimal, the milliseconds term.
  // For 2021-07-15 13:45:56 the terms are 56 + 4500 + 130000 + 15000000 + 700000000 +
  // 20210000000000 = 20210715134556.
  const std::string ymdhms =
      R"({"$second":"$dt"},{"$multiply":[{"$minute":"$dt"},{"$numberInt":"100"}]},)"
      R"({"$multiply":[{"$hour":"$dt"},{"$numberInt":"10000"}]},)"
      R"({"$multiply":[{"$dayOfMonth":"$dt"},{"$numberInt":"1000000"}]},)"
      R"({"$multiply":[{"$month":"$dt"},{"$numberInt":"100000000"}]},)"
      R"({"$multiply":[{"$year":"$dt"},{"$numberLong":"10000000000"}]}]})";
  const std::string kTextAsDate = "failure: the database reads a text as a date otherwise than SQL";
  // Halves round away from zero: 2.5 gives floor(3.0) = 3 and -2.5 gives ceil(-3.0) = -3. Version
  // 3.6 gets this text bare as the whole conversion, version 4.0 gets it as the input of $convert.
  const std::string rounded_f =
      R"({"$cond":[{"$lt":["$f",{"$numberDouble":"0.0"}]},{"$ceil":{"$subtract":["$f",{"$numberDouble":"0.5"}]}},{"$floor":{"$add":["$f",{"$numberDouble":"0.5"}]}}]})";
  // Some expected values, worked out: the binary text "A" is byte 65, and "AB" is 65 * 256 + 66 =
  // 16706. The day cut takes the remainder twice so that times before 1970 go down to their own
  // midnight: for -1 ms the first remainder is -1, adding a day gives 86399999, and -1 - 86399999
  // = -86400000. Among the date texts, '20240105' fails on its length and '2024-02-30' has the
  // right shape but is no valid date; the CASE is refused because one of its results, '2024-1-5',
  // fails.
  struct Case {
    ExprPtr e;
    values::SQLValueKind kind;
    procutil::Version version;
    std::string want;
  } cases[] = {
      {Conv(S("5a934e000102030405000000"), types::EvalObjectID),
       kDravo,
       {4, 2, 0},
       R"({"$oid":"5a934e000102030405000000"})"},
      {Conv(S("x"), types::EvalObjectID), kDravo, {4, 2, 0}, "null"},
      {Conv(s, types::EvalObjectID),
       kDravo,
       {4, 2, 0},
       "failure: can only push down SQLVarchar as ObjectId"},
      {Conv(dt, types::EvalDouble),
       kMySQL,
       {3, 6, 0},
       R"({"$add":[{"$divide":[{"$millisecond":"$dt"},{"$numberInt":"1000"}]},)" + ymdhms},
      {Conv(dt, types::EvalInt64), kMySQL, {3, 6, 0}, R"({"$add":[)" + ymdhms},
      // A decimal of a datetime's digits is summed as decimals: its seventeen digits
      // (20240228043859.261) are past a double's.
      {Conv(dt, types::EvalDecimal128),
       kMySQL,
       {4, 2, 0},
       R"({"$add":[{"$divide":[{"$toDecimal":{"$millisecond":"$dt"}},{"$numberInt":"1000"}]},)" +
           ymdhms},
      {Conv(dt, types::EvalDouble),
       kMySQL,
       {3, 4, 0},
       "failure: cannot push down mysql-mode conversions to DravoDB < 3.6"},
      {Conv(s, types::EvalInt64),
       kMySQL,
       {4, 2, 0},
       "failure: cannot push down mysql-mode conversion from type 'string'"},
      {Conv(f, types::EvalInt64), kMySQL, {3, 6, 0}, rounded_f},
      {Conv(f, types::EvalInt32),
       kMySQL,
       {4, 0, 0},
       R"({"$convert":{"input":)" + rounded_f +
           R"(,"to":"int","onError":{"$numberInt":"0"},"onNull":null}})"},
      {Conv(b, types::EvalInt64),
       kDravo,
       {3, 6, 0},
       R"({"$cond":{"if":{"$lte":["$b",null]},"then":null,"else":{"$cond":["$b",{"$numberInt":"1"},{"$numberInt":"0"}]}}})"},
      {Conv(s, types::EvalInt64),
       kDravo,
       {3, 6, 0},
       "failure: cannot push down dravosql-mode conversions to DravoDB < 4.0"},
      {Conv(d, types::EvalString),
       kDravo,
       {4, 0, 0},
       R"({"$dateToString":{"date":"$d","format":"%Y-%m-%d"}})"},
      // A datetime becomes the text SQL reads back as a datetime, in either mode.
      {Conv(dt, types::EvalString),
       kDravo,
       {4, 0, 0},
       R"({"$dateToString":{"date":"$dt","format":"%Y-%m-%d %H:%M:%S.%L"}})"},
      {Conv(dt, types::EvalString),
       kMySQL,
       {4, 0, 0},
       R"({"$dateToString":{"date":"$dt","format":"%Y-%m-%d %H:%M:%S.%L"}})"},
      {Conv(dt, types::EvalDate),
       kDravo,
       {4, 0, 0},
       R"({"$let":{"vars":{"dateOfDay":"$dt"},"in":{"$subtract":["$$dateOfDay",{"$mod":[{"$add":[{"$mod":[{"$subtract":["$$dateOfDay",{"$date":{"$numberLong":"0"}}]},{"$numberLong":"86400000"}]},{"$numberLong":"86400000"}]},{"$numberLong":"86400000"}]}]}}})"},
      {Conv(dt, types::EvalDate),
       kDravo,
       {3, 4, 0},
       "failure: cannot push down dravosql-mode conversions to DravoDB < 3.6"},
      {Conv(Col("x", types::EvalInt64), types::EvalDate),
       kDravo,
       {4, 0, 0},
       R"({"$let":{"vars":{"dateOfDay":{"$convert":{"input":"$x","to":"date","onError":null,"onNull":null}}},"in":{"$subtract":["$$dateOfDay",{"$mod":[{"$add":[{"$mod":[{"$subtract":["$$dateOfDay",{"$date":{"$numberLong":"0"}}]},{"$numberLong":"86400000"}]},{"$numberLong":"86400000"}]},{"$numberLong":"86400000"}]}]}}})"},
      // The database reads a text as a date only in its own forms: a text that may be
      // in another form SQL reads ('20240105', '2024-1-5') stays in memory.
      {Conv(s, types::EvalDate), kDravo, {4, 2, 0}, kTextAsDate},
      {Conv(s, types::EvalDatetime), kMySQL, {4, 2, 0}, kTextAsDate},
      {Conv(S("20240105"), types::EvalDatetime), kDravo, {4, 2, 0}, kTextAsDate},
      {Conv(S("2024-02-30"), types::EvalDate), kDravo, {4, 2, 0}, kTextAsDate},
      {Conv(NewSQLCaseExpr(Conv(dt, types::EvalString), {{Col("c", types::EvalBoolean), S("2024-1-5")}}),
            types::EvalDatetime),
       kDravo,
       {4, 2, 0},
       kTextAsDate},
      {Conv(S("2024-01-05 10:20:30.5"), types::EvalDatetime),
       kDravo,
       {4, 2, 0},
       R"({"$convert":{"input":"2024-01-05 10:20:30.5","to":"date","onError":null,"onNull":null}})"},
      {Conv(s, types::EvalBoolean),
       kDravo,
       {4, 0, 0},
       R"({"$convert":{"input":{"$convert":{"input":"$s","to":"int","onError":{"$numberInt":"0"},"onNull":null}},"to":"bool","onError":false,"onNull":null}})"},
      // A hexadecimal literal's number is its bytes' integer, which the database's
      // reading of its text ("A") would not give; as a text it stays its bytes.
      {Conv(Literal(values::NewSQLBinaryText(kDravo, "A")), types::EvalInt64),
       kDravo,
       {4, 2, 0},
       R"({"$numberLong":"65"})"},
      {Conv(Literal(values::NewSQLBinaryText(kMySQL, "AB")), types::EvalDouble),
       kMySQL,
       {4, 2, 0},
       R"({"$numberDouble":"16706.0"})"},
  };
  for (const Case& c : cases) {
    // The message shows the SQL expression, which tells the rows apart when one fails.
    EXPECT_EQ(Translate(c.e, c.kind, c.version), c.want) << c.e->String();
  }
}

TEST(ConvertOnPeer, DravoSQLMode) {
  // Each pair holds the JSON stored in the collection and the value that stands for it in memory.
  // The last two rows, a stored null and no JSON at all, are both NULL in memory. The halves and
  // -0.4 test the rounding: 3, -3 and 0 are expected.
  const std::pair<std::optional<std::string>, values::SQLValue> doubles[] = {
      {"2.5", VFlt(2.5)}, {"-2.5", VFlt(-2.5)}, {"-0.4", VFlt(-0.4)},
      {"7.0", VFlt(7)},   {"null", VNull()},    {std::nullopt, VNull()}};
  std::vector<PeerRow> rows;
  for (const auto& [j, v] : doubles) rows.push_back({{"f", {j, v}}});
  PeerCollection peer(rows);
  const auto f = Col("f", types::EvalDouble);
  // The two targets take different roads: the 64-bit one goes through the range checks of
  // translateConvert, the 32-bit one through a plain $convert.
  CheckOnPeer(peer, {Conv(f, types::EvalInt64), Conv(f, types::EvalInt32)});
  // Past the 64-bit range the nearer end, where the database refuses the conversion.
  // (The peer refuses doubles between 2^53 and 2^63 too, which the database converts.)
  const std::pair<std::optional<std::string>, values::SQLValue> large[] = {
      {"1e19", VFlt(1e19)}, {"-1e19", VFlt(-1e19)}, {"1e300", VFlt(1e300)}, {"-5.5", VFlt(-5.5)},
      {"null", VNull()}};
  // The vector is reused for each collection, so it is emptied first; otherwise rows of the
  // previous table would be stored again.
  rows.clear();
  for (const auto& [j, v] : large) rows.push_back({{"f", {j, v}}});
  PeerCollection large_peer(rows);
  // Only the 64-bit target is checked, since only "long" is clamped. 1e19 and 1e300 lie above 2^63
  // and give INT64_MAX, -1e19 gives INT64_MIN, and -5.5 is in range and rounds to -6. The null row
  // makes sure that a null, which sorts below every number, is not taken for a value below the
  // range.
  CheckOnPeer(large_peer, {Conv(f, types::EvalInt64)});
  const std::pair<std::optional<std::string>, values::SQLValue> bools[] = {
      {"true", VBool(true)}, {"false", VBool(false)}, {"null", VNull()}};
  rows.clear();
  for (const auto& [j, v] : bools) rows.push_back({{"b", {j, v}}});
  PeerCollection bool_peer(rows);
  const auto b = Col("b", types::EvalBoolean);
  // As a text a boolean is "1" or "0", not the database's "true" or "false"; as an integer it is 1
  // or 0. Null stays null in both.
  CheckOnPeer(bool_peer, {Conv(b, types::EvalString), Conv(b, types::EvalInt64)});
  // Digits of a text past the double range read as the largest double of their sign,
  // as in memory (the database would give an infinity).
  const std::pair<std::optional<std::string>, values::SQLValue> texts[] = {
      {R"("1e400")", VStr("1e400")}, {R"("-2.5e999")", VStr("-2.5e999")},
      {R"("1e308")", VStr("1e308")}, {R"("abc")", VStr("abc")},
      {"null", VNull()}};
  rows.clear();
  for (const auto& [j, v] : texts) rows.push_back({{"s", {j, v}}});
  PeerCollection text_peer(rows);
  CheckOnPeer(text_peer, {Conv(Col("s", types::EvalString), types::EvalDouble)});
}

TEST(ConvertOnPeer, MySQLModeDates) {
  constexpr auto kMySQL = values::MySQLValueKind;
  // The last argument is in nanoseconds, so 789000000 is the .789 of the stored JSON. Both columns
  // come from this one time; the date column is its midnight.
  const values::Time t = values::Time::FromCivil(2021, 7, 15, 13, 45, 56, 789000000);
  PeerCollection peer({PeerRow{
      {"dt", {R"({"$date": "2021-07-15T13:45:56.789Z"})", values::NewSQLTimestamp(kMySQL, t)}},
      {"d", {R"({"$date": "2021-07-15T00:00:00Z"})", values::NewSQLDate(kMySQL, t.DateCut())}}}});
  const auto dt = Col("dt", types::EvalDatetime);
  const auto d = Col("d", types::EvalDate);
  // The datetime gives 20210715134556 as an integer and keeps .789 as a double. The date has no
  // time digits: 15 + 700 + 20210000 = 20210715.
  const std::vector<ExprPtr> exprs = {Conv(dt, types::EvalInt64), Conv(dt, types::EvalDouble),
                                      Conv(dt, types::EvalString), Conv(d, types::EvalInt64),
                                      Conv(d, types::EvalString)};
  // The mode is passed here as well as to the row values, so that the pushed-down and the
  // in-memory conversion follow the same rules.
  CheckOnPeer(peer, exprs, {}, kMySQL);
}

// A datetime's text is the same pushed down and in memory, in either mode, whole
// seconds included, so texts of both roads compare, group and order alike.
TEST(ConvertOnPeer, DatetimeTexts) {
  struct Stored {
    std::string json;
    values::Time time;
  };
  // The three times cover the fraction's text: full milliseconds, none at all (written as .000)
  // and .050, whose leading zero must not be lost.
  const std::vector<Stored> stored = {
      {"2021-07-15T13:45:56.789Z", values::Time::FromCivil(2021, 7, 15, 13, 45, 56, 789'000'000)},
      {"2021-07-15T13:45:56Z", values::Time::FromCivil(2021, 7, 15, 13, 45, 56)},
      {"1999-12-31T23:59:59.050Z", values::Time::FromCivil(1999, 12, 31, 23, 59, 59, 50'000'000)},
  };
  // The rows are built anew for each mode because every SQL value carries its kind.
  for (values::SQLValueKind kind : {values::DravoSQLValueKind, values::MySQLValueKind}) {
    std::vector<PeerRow> rows;
    for (const Stored& s : stored) {
      rows.push_back(
          {{"dt", {R"({"$date": ")" + s.json + R"("})", values::NewSQLTimestamp(kind, s.time)}}});
    }
    rows.push_back({{"dt", {"null", values::NewSQLNull(kind)}}});
    PeerCollection peer(rows);
    const auto text = Conv(Col("dt", types::EvalDatetime), types::EvalString);
    std::vector<ExprPtr> exprs = {text};
    // And the database reads that text back as the datetime it was written from (its
    // epoch milliseconds compared).
    if (kind == values::DravoSQLValueKind) {
      // The inner text is written from a datetime, so IsDatabaseDateText accepts it and the way
      // back can be pushed down. MySQL mode is left out because translateMySQL refuses every
      // conversion from a text.
      exprs.push_back(Conv(Conv(text, types::EvalDatetime), types::EvalInt64));
    }
    CheckOnPeer(peer, exprs, {}, kind);
  }
}

TEST(Round, Builders) {
  using astutil::WrapInRound;
  // A constant is rounded while the expression is built, so the text is a plain long with no $cond
  // in it.
  EXPECT_EQ(Text(WrapInRound(astutil::FloatValue(2.5))), R"({"$numberLong":"3"})");
  EXPECT_EQ(Text(WrapInRound(astutil::FloatValue(-2.5))), R"({"$numberLong":"-3"})");
  EXPECT_EQ(Text(WrapInRound(astutil::FloatValue(-0.4))), R"({"$numberLong":"0"})");
  // This is the largest double below 0.5. Adding 0.5 in double arithmetic gives exactly 1.0, whose
  // floor is 1, so the constant must be rounded in another way to give 0.
  EXPECT_EQ(Text(WrapInRound(astutil::FloatValue(0.49999999999999994))), R"({"$numberLong":"0"})");
  const ast::ExprPtr seven = astutil::Int32Value(7);
  // An integer literal needs no rounding; the pointers are compared to show that the very same
  // node comes back, not an equal copy.
  EXPECT_EQ(WrapInRound(seven).get(), seven.get());
  // Negative places divide by the scale and multiply back.
  EXPECT_EQ(
      Text(astutil::WrapInRoundWithPrecision(astutil::FieldRefFromFieldName("a"), -2)),
      R"({"$let":{"vars":{"decimal":{"$numberDouble":"100.0"}},"in":{"$multiply":[{"$cond":)"
      R"([{"$gte":["$a",{"$numberInt":"0"}]},{"$floor":{"$add":[{"$divide":["$a","$$decimal"]},)"
      R"({"$numberDouble":"0.5"}]}},{"$ceil":{"$subtract":[{"$divide":["$a","$$decimal"]},)"
      R"({"$numberDouble":"0.5"}]}}]},"$$decimal"]}}})");
  // 10^400 is past the range of a double, so there is no scale to divide by and the result is the
  // constant 0. Comparing pointers also relies on ZeroInt32Literal giving the same node at each
  // call.
  EXPECT_EQ(astutil::WrapInRoundWithPrecision(astutil::FieldRefFromFieldName("a"), -400).get(),
            astutil::ZeroInt32Literal().get());
  // The scale is 100.0 for 2 places just as for -2; the sign decides only whether the value is
  // first multiplied or divided by it. This check looks at the scale alone.
  EXPECT_NE(Text(astutil::WrapInRoundWithPrecision(astutil::FieldRefFromFieldName("a"), 2))
                .find(R"("decimal":{"$numberDouble":"100.0"})"),
            std::string::npos);
}

}  // namespace
}  // namespace dravo::evaluator
