// Arithmetic and pattern matching: shapes, failures, and values on the test peer.

#include "evaluator/expr/arithmetic.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <span>

#include "dravoast/parser/parser.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/integer_ops.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/pattern.h"
#include "evaluator/translate/peer_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

std::vector<PeerRow> NumberRows(bool with_nulls = true) {
  const std::pair<std::optional<std::string>, values::SQLValue> vals[] = {
      {"7", VInt(7)}, {"-7", VInt(-7)},  {"0", VInt(0)},
      {"3", VInt(3)}, {"null", VNull()}, {std::nullopt, VNull()}};
  std::vector<PeerRow> rows;
  for (const auto& [xj, xv] : vals) {
    for (const auto& [yj, yv] : vals) {
      if (!with_nulls && (xv.IsNull() || yv.IsNull())) continue;
      rows.push_back({{"x", {xj, xv}}, {"y", {yj, yv}}});
    }
  }
  return rows;
}

TEST(ArithmeticOnPeer, ValuesAndZeroDivisors) {
  PeerCollection peer(NumberRows());
  const auto x = Col("x", types::EvalInt64);
  const auto y = Col("y", types::EvalInt64);
  CheckOnPeer(peer, {
                        std::make_shared<SQLAddExpr>(std::vector<ExprPtr>{x, y, I(1)}),
                        std::make_shared<SQLMultiplyExpr>(std::vector<ExprPtr>{x, y}),
                        std::make_shared<SQLSubtractExpr>(x, y),
                        std::make_shared<SQLDivideExpr>(x, y),
                        NewSQLIDivideExpr(x, y),
                        NewSQLUnaryMinusExpr(x),
                        NewSQLComparisonExpr(LT, std::make_shared<SQLDivideExpr>(x, y), I(1)),
                    });
}

struct RefusalCase {
  ExprPtr e;
  bool refused;
};

// Each case pushed down: a refused one is refused by the pipeline with the text of
// memory's 1690 (its digits aside unless `same_digits`), the others give memory's value.
void CheckRefusals(PeerCollection& peer, std::span<const RefusalCase> cases,
                   std::string_view memory_error, bool same_digits = false) {
  const PushdownConfig cfg = TestConfig({4, 2, 0});
  for (const RefusalCase& c : cases) {
    PushdownTranslator t = TestTranslator(cfg);
    Translation tr = t.TranslateExpr(*c.e);
    ASSERT_EQ(tr.failure, nullptr) << c.e->String();
    const ast::PipelinePtr p =
        ast::NewPipeline({ast::NewProjectStage({ast::NewAssignProjectItem("r", tr.expr)})});
    const std::string memory = peer.Evaluate(c.e, 0);
    const std::string refused = peer.RunError(p);
    if (!c.refused) {
      EXPECT_EQ(refused, "") << c.e->String();
      const std::vector<bsoncore::Document> docs = peer.Run(p);
      ASSERT_EQ(docs.size(), 1u);
      EXPECT_TRUE(SameValue(docs[0].Lookup("r"), memory)) << c.e->String() << ": " << memory;
      continue;
    }
    EXPECT_THAT(memory, ::testing::HasSubstr(std::string(memory_error))) << c.e->String();
    const std::optional<Status> mysql = OutOfRangeOfPipeline(refused);
    ASSERT_TRUE(mysql.has_value()) << c.e->String() << ": " << refused;
    if (same_digits) {
      EXPECT_EQ(mysql->ToString(), memory) << c.e->String();
      continue;
    }
    // The peer writes an integer past 2^53 as its nearest double's shortest text.
    static const std::regex digits("[0-9]+");
    EXPECT_EQ(std::regex_replace(mysql->ToString(), digits, "N"),
              std::regex_replace(memory, digits, "N"))
        << c.e->String();
  }
}

// A BIGINT + - * or negation past the 64-bit range is MySQL's 1690 pushed down as in
// memory (the database would give a double); the steps before an error are values.
// The peer computes integers past 2^53 as doubles and types such a result a double, so
// the least BIGINT itself (and its negation, the one negation past the range), which the
// database tells from a result a few units below it by the type alone, is not among the
// cases: the peer refuses it where the database gives it.
TEST(ArithmeticOnPeer, BigintPastItsRangeIsMySQLsError) {
  constexpr int64_t kHalf = int64_t{1} << 62;  // exact in the peer's doubles
  PeerCollection peer({{{"x", {std::to_string(kHalf), VInt(kHalf)}},
                        {"n", {std::to_string(-kHalf), VInt(-kHalf)}},
                        {"y", {"2", VInt(2)}}}});
  const auto x = Col("x", types::EvalInt64), n = Col("n", types::EvalInt64),
             y = Col("y", types::EvalInt64);
  auto mul = [](ExprPtr l, ExprPtr r) { return NewSQLMultiplyExpr({std::move(l), std::move(r)}); };
  auto add = [](ExprPtr l, ExprPtr r) { return NewSQLAddExpr({std::move(l), std::move(r)}); };
  auto sub = [](ExprPtr l, ExprPtr r) { return std::make_shared<SQLSubtractExpr>(l, r); };
  const RefusalCase cases[] = {
      {mul(x, y), true},
      {add(x, x), true},
      {sub(x, n), true},
      {sub(sub(n, y), x), true},
      {NewSQLAddExpr({x, x, n}), true},  // the first step is past the range
      {add(x, n), false},
      {sub(sub(x, y), y), false},
      {NewSQLUnaryMinusExpr(n), false},
  };
  CheckRefusals(peer, cases, "BIGINT value is out of range");
  // Older databases have no conversion to fail with: the operation stays in memory.
  const PushdownConfig old_cfg = TestConfig({3, 6, 0});
  PushdownTranslator old = TestTranslator(old_cfg);
  EXPECT_NE(old.TranslateExpr(*mul(x, y)).failure, nullptr);
  EXPECT_EQ(old.TranslateExpr(*mul(Col("x", types::EvalDouble), y)).failure, nullptr);
}

// A DOUBLE + - * / of finite operands whose result is infinite is MySQL's 1690
// pushed down as in memory, with memory's text of each operand (the database
// writes 1e306 with 307 digits); the database would give an infinity, which no client
// reads. An infinite operand, which only a stored document holds, is not refused, nor
// is a quotient by zero (NULL).
TEST(ArithmeticOnPeer, DoublePastItsRangeIsMySQLsError) {
  PeerCollection peer({{{"x", {"1e308", VFlt(1e308)}},
                        {"n", {"-1e308", VFlt(-1e308)}},
                        {"s", {"2.5", VFlt(2.5)}},
                        {"t", {"1e-10", VFlt(1e-10)}},
                        {"o", {"0.0", VFlt(0)}},
                        {"p", {"{\"$numberDecimal\": \"189.33\"}", VDec("189.33")}},
                        {"i", {"{\"$numberDouble\": \"Infinity\"}",
                               VFlt(std::numeric_limits<double>::infinity())}},
                        {"z", {"null", VNull()}}}});
  const auto x = Col("x", types::EvalDouble), n = Col("n", types::EvalDouble),
             s = Col("s", types::EvalDouble), t = Col("t", types::EvalDouble),
             o = Col("o", types::EvalDouble), p = Col("p", types::EvalDecimal128),
             i = Col("i", types::EvalDouble), z = Col("z", types::EvalDouble);
  auto mul = [](ExprPtr l, ExprPtr r) { return NewSQLMultiplyExpr({std::move(l), std::move(r)}); };
  auto add = [](ExprPtr l, ExprPtr r) { return NewSQLAddExpr({std::move(l), std::move(r)}); };
  auto sub = [](ExprPtr l, ExprPtr r) { return std::make_shared<SQLSubtractExpr>(l, r); };
  auto div = [](ExprPtr l, ExprPtr r) { return NewSQLDivideExpr(std::move(l), std::move(r)); };
  const RefusalCase cases[] = {
      {mul(x, s), true},
      {mul(n, s), true},
      {add(x, x), true},
      {sub(n, x), true},
      {NewSQLAddExpr({x, x, n}), true},  // the first step is past the range
      {div(x, t), true},
      {div(n, t), true},
      {div(NewSQLConvertExpr(p, types::EvalDouble), F(1e-307)), true},
      {mul(div(x, s), F(1e10)), true},  // the quotient is in range, the product not
      {add(x, n), false},
      {sub(x, x), false},
      {mul(x, z), false},
      {mul(s, s), false},
      {NewSQLComparisonExpr(LT, F(0), mul(i, s)), false},
      {div(x, s), false},
      {div(t, x), false},
      {div(x, o), false},
      {div(x, z), false},
      {NewSQLComparisonExpr(LT, F(0), div(i, t)), false},
  };
  CheckRefusals(peer, cases, "DOUBLE value is out of range", true);
}

// A decimal quotient is cut at MySQL's places pushed down as in memory, so what is
// made of it reads the same digits; a quotient with a double operand is the double
// quotient on both roads.
TEST(ArithmeticOnPeer, DecimalQuotients) {
  PeerCollection peer(NumberRows());
  const auto x = Col("x", types::EvalInt64);
  const auto d = Col("y", types::EvalDouble);
  auto div = [](ExprPtr l, ExprPtr r) { return NewSQLDivideExpr(std::move(l), std::move(r)); };
  CheckOnPeer(peer, {
                        div(x, Dec("-3.75")),
                        div(Dec("2.25"), x),
                        div(Dec("-12.5"), x),
                        div(x, Dec("32.0")),
                        div(d, Dec("2.5")),
                        div(Dec("3.0"), d),
                        NewSQLComparisonExpr(EQ, div(Dec("2.25"), x), Dec("0.321429")),
                        NewSQLComparisonExpr(EQ, div(Dec("2.25"), x), Dec("0.321428571")),
                        NewSQLComparisonExpr(EQ, div(x, Dec("-3.75")), Dec("-1.8667")),
                        // What is made of a quotient reads all its places.
                        div(div(x, Dec("1.5")), I(7)),
                        div(I(100), div(I(50), Dec("1.5"))),
                        NewSQLMultiplyExpr({div(x, Dec("3.0")), I(3)}),
                        NewSQLAddExpr({div(x, Dec("-3.75")), Dec("0.5")}),
                    });
}

TEST(Arithmetic, DecimalQuotientShapes) {
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  const auto x = Col("x", types::EvalInt64);
  const auto m = Col("m", types::EvalDecimal128);
  // A quotient is cut at MySQL's places, which follow both operands' places: nine for
  // 2.25 / x, eighteen for a quotient of it divided again; a zero's is a zero without
  // places.
  EXPECT_EQ(
      Text(t.TranslateExpr(*NewSQLDivideExpr(Dec("2.25"), x)).expr),
      R"({"$let":{"vars":{"left":{"$numberDecimal":"2.25"},"right":"$x"},"in":{"$cond":[{"$eq":["$$right",{"$numberInt":"0"}]},null,{"$cond":[{"$and":[{"$eq":["$$left",{"$numberInt":"0"}]},{"$gt":["$$right",null]}]},{"$numberDecimal":"0"},{"$trunc":[{"$divide":["$$left","$$right"]},{"$numberInt":"9"}]}]}]}}})");
  const std::string nested =
      Text(t.TranslateExpr(*NewSQLDivideExpr(NewSQLDivideExpr(x, Dec("1.5")), x)).expr);
  EXPECT_TRUE(nested.starts_with(R"({"$let":)")) << nested;
  EXPECT_TRUE(nested.ends_with(
      R"({"$trunc":[{"$divide":["$$left","$$right"]},{"$numberInt":"18"}]}]}]}}})"))
      << nested;
  // The places of a decimal field's value are the row's, and so are its quotients'.
  for (const ExprPtr& e : {NewSQLDivideExpr(m, x), NewSQLDivideExpr(x, m),
                           NewSQLDivideExpr(NewSQLAddExpr({m, x}), Dec("2.5"))}) {
    Translation row = t.TranslateExpr(*e);
    ASSERT_NE(row.failure, nullptr) << e->String();
    EXPECT_EQ(row.failure->Error(),
              "failed to push down SQLDivideExpr: the places of a decimal quotient follow its "
              "operands' places, which only the row tells. expr=" +
                  e->String());
  }
}

// The peer's "$mod" refuses a null operand, which the database's gives null for;
// the remainder is checked over rows without nulls.
TEST(ArithmeticOnPeer, Remainder) {
  PeerCollection peer(NumberRows(false));
  CheckOnPeer(peer, {NewSQLModExpr(Col("x", types::EvalInt64), Col("y", types::EvalInt64))});
}

TEST(Arithmetic, ShapesAndFailures) {
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  const auto x = Col("x", types::EvalInt64);
  const auto d = Col("x", types::EvalDouble);
  // A double sum is one operation where the database cannot refuse an infinity (the
  // newer ones check each step, as ArithmeticOnPeer shows).
  const PushdownConfig old_cfg = TestConfig({3, 6, 0});
  PushdownTranslator old = TestTranslator(old_cfg);
  EXPECT_EQ(
      Text(old.TranslateExpr(*std::make_shared<SQLAddExpr>(std::vector<ExprPtr>{d, d, d})).expr),
      R"({"$add":["$x","$x","$x"]})");
  // A BIGINT result is checked against the 64-bit range, its operands written only
  // past it.
  EXPECT_EQ(
      Text(t.TranslateExpr(*NewSQLMultiplyExpr({x, I(3)})).expr),
      R"j({"$let":{"vars":{"left":"$x","right":{"$numberLong":"3"}},"in":{"$let":{"vars":{"bigint":{"$multiply":["$$left","$$right"]}},"in":{"$cond":[{"$or":[{"$gte":["$$bigint",{"$numberDouble":"9.223372036854776E+18"}]},{"$and":[{"$lte":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$gt":["$$bigint",null]},{"$or":[{"$lt":["$$bigint",{"$numberDouble":"-9.223372036854776E+18"}]},{"$eq":[{"$type":["$$bigint"]},"double"]}]}]}]},{"$toLong":[{"$concat":["BIGINT value is out of range in '","(",{"$toString":["$$left"]}," * ",{"$toString":["$$right"]},")","'"]}]},"$$bigint"]}}}}})j");
  Translation tilde = t.TranslateExpr(*NewSQLTildeExpr(x));
  ASSERT_NE(tilde.failure, nullptr);
  EXPECT_EQ(tilde.failure->Error(),
            "failed to push down SQLTildeExpr: cannot push down to DravoDB.");
  // The first failing operand's failure passes up unchanged.
  Translation bad =
      t.TranslateExpr(*std::make_shared<SQLSubtractExpr>(Col("unmapped", types::EvalInt64), x));
  ASSERT_NE(bad.failure, nullptr);
  EXPECT_EQ(bad.failure->reason, "failed to find field name");
  EXPECT_EQ(bad.failure->metadata.at("expr"), "d.t.unmapped");
}

std::string LikeFilter(const ExprPtr& e) {
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  Result<MatchTranslation> m = t.ToMatchLanguage(e);
  if (!m.ok()) return m.status().ToString();
  if (m->filter == nullptr) return "none";
  return dravoast::astprint::String(
      ast::NewUnknown(*dravoast::parser::DeparseMatchExprErr(m->filter)));
}

TEST(PatternMatch, Forms) {
  const auto name = Col("name", types::EvalString);
  const auto oid = Col("o", types::EvalObjectID, "bson.ObjectId");
  struct Case {
    ExprPtr e;
    std::string want;
  } cases[] = {
      {NewSQLLikeExpr(name, S("ab%"), S("\\"), false),
       R"({"name":{"$regex":"^ab.*$","$options":"si"}})"},
      {NewSQLLikeExpr(name, S("ab%"), S("\\"), true),
       R"({"name":{"$regex":"^ab.*$","$options":"s"}})"},
      {NewSQLLikeExpr(name, S("a\\_%"), S("\\"), true),
       R"({"name":{"$regex":"^a_.*$","$options":"s"}})"},
      {NewSQLLikeExpr(name, S("a.b%"), S(""), true),
       R"({"name":{"$regex":"^a\\.b.*$","$options":"s"}})"},
      {NewSQLLikeExpr(oid, S("ab%"), S("\\"), false), "none"},
      {NewSQLLikeExpr(name, Col("p", types::EvalString), S("\\"), false), "none"},
      {NewSQLRegexExpr(name, S("ab")), R"({"name":{"$regex":"ab","$options":"i"}})"},
      {NewSQLRegexExpr(name, S("ab"), true), R"({"name":{"$regex":"ab","$options":""}})"},
      {NewSQLRegexExpr(name, S("a\\d")), "none"},
      {NewSQLRegexExpr(name, S("a*?")), "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(LikeFilter(c.e), c.want) << c.e->String();
}

TEST(PatternLanguage, Failures) {
  const auto name = Col("name", types::EvalString);
  struct Case {
    ExprPtr e;
    procutil::Version version;
    std::string reason;
  } cases[] = {
      {NewSQLLikeExpr(name, S("a%"), S("\\"), false),
       {4, 0, 0},
       "cannot translate LIKE expressions to the aggregation language for DravoDB < 4.1.11"},
      {NewSQLLikeExpr(name, S("a%"), Col("e", types::EvalString), false),
       {4, 2, 0},
       "cannot translate LIKE expressions to the aggregation language with columns for escape "
       "characters"},
      {NewSQLLikeExpr(name, S("a%"), S("ab"), false),
       {4, 2, 0},
       "cannot translate LIKE expressions to the aggregation language with escape strings longer "
       "than 1 character"},
      {NewSQLLikeExpr(name, Col("p", types::EvalString), S("\\"), false),
       {4, 2, 0},
       "Cannot translate LIKE expressions to the aggregation language with columns of patterns "
       "yet."},
      {NewSQLRegexExpr(Col("unmapped", types::EvalString), S("a")),
       {4, 0, 0},
       "cannot translate REGEXP expressions to the aggregation language for DravoDB < 4.1.11"},
  };
  for (const Case& c : cases) {
    const PushdownConfig cfg = TestConfig(c.version);
    PushdownTranslator t = TestTranslator(cfg);
    Translation x = t.TranslateExpr(*c.e);
    ASSERT_NE(x.failure, nullptr) << c.e->String();
    EXPECT_EQ(x.failure->reason, c.reason);
  }
}

TEST(PatternOnPeer, Values) {
  const std::pair<std::optional<std::string>, values::SQLValue> vals[] = {
      {"\"abc\"", VStr("abc")}, {"\"ABx\"", VStr("ABx")},      {"\"a_c\"", VStr("a_c")},
      {"\"a.b\"", VStr("a.b")}, {"\"x\\nab\"", VStr("x\nab")}, {"\"a1\"", VStr("a1")},
      {"null", VNull()},        {std::nullopt, VNull()}};
  std::vector<PeerRow> rows;
  for (const auto& [j, v] : vals) rows.push_back({{"s", {j, v}}});
  PeerCollection peer(rows);
  const auto s = Col("s", types::EvalString);
  CheckOnPeer(peer, {
                        NewSQLLikeExpr(s, S("ab%"), S("\\"), false),
                        NewSQLLikeExpr(s, S("ab%"), S("\\"), true),
                        NewSQLLikeExpr(s, S("a\\_c"), S("\\"), false),
                        NewSQLLikeExpr(s, S("a.b"), S(""), false),
                        NewSQLLikeExpr(s, S("%a%"), S("\\"), false),
                        // Both forms of REGEXP ignore case unless a binary string asks
                        // otherwise, anchor at the text's ends and take no line feed
                        // for a dot.
                        NewSQLRegexExpr(s, S("c$")),
                        NewSQLRegexExpr(s, S("[0-9]")),
                        NewSQLRegexExpr(s, S("^A")),
                        NewSQLRegexExpr(s, S("^A"), true),
                        NewSQLRegexExpr(s, S("X.A")),
                        NewSQLRegexExpr(s, S("^ab")),
                    });
  // A LIKE is a boolean in the pipeline as in memory, so IS and a comparison with a
  // truth value read it as such; the value check above takes 1 for true.
  const auto like = NewSQLLikeExpr(s, S("ab%"), S("\\"), false);
  const auto regex = NewSQLRegexExpr(s, S("c$"));
  std::vector<ExprPtr> truth;
  for (const ExprPtr& p : {ExprPtr(like), ExprPtr(regex)}) {
    for (bool b : {true, false}) {
      truth.push_back(NewSQLIsExpr(p, B(b)));
      truth.push_back(std::make_shared<SQLNotExpr>(NewSQLIsExpr(p, B(b))));
      truth.push_back(NewSQLComparisonExpr(EQ, p, B(b)));
    }
  }
  CheckOnPeer(peer, truth);
}

}  // namespace
}  // namespace dravo::evaluator
