#include "evaluator/translate/translator.h"

#include <gtest/gtest.h>

#include "evaluator/expr/test_util.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/translate/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

TEST(Translator, ColumnAndLiteral) {
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  Translation x = t.TranslateExpr(*Col("a", types::EvalInt64));
  ASSERT_EQ(x.failure, nullptr);
  EXPECT_EQ(Text(x.expr), "\"$a\"");
  x = t.TranslateExpr(*I(5));
  EXPECT_EQ(Text(x.expr), "{\"$numberLong\":\"5\"}");
}

}  // namespace
}  // namespace dravo::evaluator

namespace dravo::evaluator {
namespace {

using namespace testing;

// abs() as a bare {$abs: x}, so that n nested calls give n nested operators.
Translation AbsForTest(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  Translation x = t->ToAggregationLanguage(fn.Child(0));
  if (x.failure != nullptr) return x;
  return {ast::NewFunction("$abs", x.expr), nullptr};
}

ExprPtr NestedAbs(int n) {
  ExprPtr e = Col("a", types::EvalInt64);
  for (int i = 0; i < n; ++i) e = *NewSQLScalarFunctionExpr("abs", {e});
  return e;
}

TEST(Translator, NestingDepthLimit) {
  SetTranslationRoutine(TranslationId::kAbs, AbsForTest);
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  // 179 operators put the field at depth 179, the deepest the database takes.
  Translation ok = t.TranslateExpr(*NestedAbs(179));
  ASSERT_EQ(ok.failure, nullptr);
  const ExprPtr deep = NestedAbs(180);
  Translation bad = t.TranslateExpr(*deep);
  EXPECT_EQ(bad.expr, nullptr);
  ASSERT_NE(bad.failure, nullptr);
  EXPECT_EQ(bad.failure->name, "SQLScalarFunctionExpr(abs)");
  EXPECT_EQ(bad.failure->reason, "maximum pipeline nesting depth exceeded");
  EXPECT_EQ(bad.failure->metadata.at("depth"), "180");
  EXPECT_EQ(bad.failure->metadata.at("expression"), deep->String());
  SetTranslationRoutine(TranslationId::kAbs, nullptr);
}

TEST(Translator, NestingDepthCounts) {
  using astutil::FieldRefFromFieldName;
  const ast::ExprPtr f = FieldRefFromFieldName("a");
  struct Case {
    ast::ExprPtr e;
    uint32_t want;
  } cases[] = {
      {f, 0},
      {ast::NewDocument({}), 0},
      {ast::NewArray({}), 0},
      {ast::NewArray({ast::NewDocument({})}), 0},
      {ast::NewFunction("$abs", f), 1},
      {ast::NewBinary("$add", f, f), 2},
      {ast::NewAggExpr(ast::NewBinary("$add", f, ast::NewFunction("$abs", f))), 4},
      {astutil::WrapInLet("v", ast::NewFunction("$abs", f), f), 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeDocNestingDepthWithMaxDepth(c.e, kMaxPipelineNestingDepth), c.want)
        << Text(c.e);
  }
}

TEST(Translator, Literals) {
  struct Case {
    ExprPtr e;
    procutil::Version version;
    std::string want;  // the constant's text or the failure's reason
  } cases[] = {
      {N(), {4, 2, 0}, "null"},
      {I(-3), {4, 2, 0}, "{\"$numberLong\":\"-3\"}"},
      {U(uint64_t{1} << 63), {4, 2, 0}, "failed to get value from SQLValue"},
      {Dec("1.5"), {3, 2, 0}, "cannot translate SQLValue to decimal on DravoDB < 3.4"},
      {Dec("1.5"), {3, 4, 0}, "{\"$numberDecimal\":\"1.5\"}"},
      {S("x"), {4, 2, 0}, "\"x\""},
  };
  for (const Case& c : cases) {
    const PushdownConfig cfg = TestConfig(c.version);
    PushdownTranslator t = TestTranslator(cfg);
    Translation x = t.TranslateExpr(*c.e);
    EXPECT_EQ(x.failure ? x.failure->reason : Text(x.expr), c.want) << c.e->String();
  }
}

TEST(Translator, FailureText) {
  PushdownFailurePtr f =
      newPushdownFailure("SQLColumnExpr", "failed to find field name", {"expr", "x"});
  EXPECT_EQ(f->Error(), "failed to push down SQLColumnExpr: failed to find field name. expr=x");
  EXPECT_EQ(f->MarshalJSON(),
            "{\"name\":\"SQLColumnExpr\",\"reason\":\"failed to find field name\"}\n");
  EXPECT_EQ(newPushdownFailure("n", "r", {"k", "1", "k", "2"})->metadata.at("k"), "2");
  EXPECT_THROW(newPushdownFailure("n", "r", {"k"}), InternalFault);
}

TEST(Translator, ProjectedFieldName) {
  EXPECT_EQ(Text(getProjectedFieldName("a.b.3", types::EvalArrNumeric)),
            "{\"$arrayElemAt\":[\"$a.b\",{\"$numberLong\":\"3\"}]}");
  EXPECT_EQ(Text(getProjectedFieldName("a.b.3", types::EvalInt64)), "\"$a.b.3\"");
  EXPECT_EQ(Text(getProjectedFieldName("a", types::EvalArrNumeric)), "\"$a\"");
  // The position is a signed decimal integer, one leading "+" allowed; anything else is
  // a field's name.
  const std::pair<const char*, const char*> positions[] = {
      {"a.+2", "{\"$arrayElemAt\":[\"$a\",{\"$numberLong\":\"2\"}]}"},
      {"a.-1", "{\"$arrayElemAt\":[\"$a\",{\"$numberLong\":\"-1\"}]}"},
      {"a.+-1", "\"$a.+-1\""},
      {"a.1x", "\"$a.1x\""},
      {"a.+", "\"$a.+\""},
  };
  for (const auto& [field, want] : positions) {
    EXPECT_EQ(Text(getProjectedFieldName(field, types::EvalArrNumeric)), want) << field;
  }
}

}  // namespace
}  // namespace dravo::evaluator

#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/special.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

// abs() as {$abs: x} (see NestedAbs), so that the tests can build deep operands.
ExprPtr Abs(ExprPtr e) { return *NewSQLScalarFunctionExpr("abs", {std::move(e)}); }

TEST(TranslatePredicate, Forms) {
  SetTranslationRoutine(TranslationId::kAbs, AbsForTest);
  const auto a = Col("a", types::EvalInt64);
  const ExprPtr full = NewSQLComparisonExpr(EQ, a, I(1));
  const ExprPtr partial = NewSQLAndExpr({full, NewSQLComparisonExpr(LT, I(2), Abs(a))});
  const PushdownConfig cfg36 = TestConfig({3, 6, 0});
  const PushdownConfig cfg34 = TestConfig({3, 4, 0});
  {
    PushdownTranslator t = TestTranslator(cfg36);
    Result<PredicateTranslation> p = t.TranslatePredicate(*full);
    ASSERT_TRUE(p.ok());
    EXPECT_NE(p->match, nullptr);
    EXPECT_EQ(p->expr, nullptr);
    EXPECT_EQ(p->remainder, nullptr);
    // Partly covered: the filter, and from 3.6.0 the rest as "$expr".
    p = t.TranslatePredicate(*partial);
    ASSERT_TRUE(p.ok());
    EXPECT_NE(p->match, nullptr);
    ASSERT_NE(p->expr, nullptr);
    EXPECT_TRUE(p->expr->Is<ast::AggExpr>());
    EXPECT_EQ(p->remainder, nullptr);
  }
  {
    // Below 3.6.0 the rest stays in memory without a failure.
    PushdownTranslator t = TestTranslator(cfg34);
    Result<PredicateTranslation> p = t.TranslatePredicate(*partial);
    ASSERT_TRUE(p.ok());
    EXPECT_NE(p->match, nullptr);
    EXPECT_EQ(p->expr, nullptr);
    ASSERT_NE(p->remainder, nullptr);
    EXPECT_EQ(p->remainder->String(), "2 < abs(d.t.a)");
    EXPECT_EQ(p->failure, nullptr);
  }
  {
    // A predicate that is deeper than the limit in both forms: the failure names the
    // whole predicate.
    PushdownTranslator t = TestTranslator(cfg36);
    const ExprPtr deep = NewSQLComparisonExpr(LT, I(2), NestedAbs(180));
    Result<PredicateTranslation> p = t.TranslatePredicate(*deep);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->match, nullptr);
    EXPECT_EQ(p->expr, nullptr);
    ASSERT_NE(p->failure, nullptr);
    EXPECT_EQ(p->failure->reason, "maximum pipeline nesting depth exceeded");
    EXPECT_EQ(p->failure->metadata.at("expression"), deep->String());
  }
  SetTranslationRoutine(TranslationId::kAbs, nullptr);
}

TEST(TranslatePredicate, ConjunctsThatTranslateLeaveTheRest) {
  // abs() has no translation here: the conjunct holding it stays in memory, the
  // comparison of two columns goes to the database as "$expr".
  const auto a = Col("a", types::EvalInt64);
  const auto b = Col("b", types::EvalInt64);
  const ExprPtr e =
      NewSQLAndExpr({NewSQLComparisonExpr(LT, a, b), NewSQLComparisonExpr(LT, I(2), Abs(a))});
  const PushdownConfig cfg = TestConfig({4, 4, 0});
  PushdownTranslator t = TestTranslator(cfg);
  Result<PredicateTranslation> p = t.TranslatePredicate(*e);
  ASSERT_TRUE(p.ok());
  ASSERT_NE(p->expr, nullptr);
  ASSERT_NE(p->remainder, nullptr);
  EXPECT_EQ(p->remainder->String(), "2 < abs(d.t.a)");
  // None translates: the whole predicate stays, with its failure.
  const ExprPtr none = NewSQLAndExpr(
      {NewSQLComparisonExpr(LT, I(1), Abs(b)), NewSQLComparisonExpr(LT, I(2), Abs(a))});
  p = t.TranslatePredicate(*none);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->expr, nullptr);
  EXPECT_NE(p->failure, nullptr);
  EXPECT_EQ(p->remainder->String(), none->String());
}

TEST(TranslatePredicate, DeepMatchFilterIsDropped) {
  // 99 nested ORs and ANDs of equalities make a match filter deeper than 180 levels: it is
  // dropped, and the whole predicate is translated again as "$expr".
  const auto a = Col("a", types::EvalInt64);
  ExprPtr e = NewSQLComparisonExpr(EQ, a, I(0));
  // OR and AND alternate, since an operator's own kind is flattened into one list.
  for (int i = 1; i < 100; ++i) {
    std::vector<ExprPtr> ops{NewSQLComparisonExpr(EQ, a, I(i)), e};
    e = i % 2 ? ExprPtr(std::make_shared<SQLOrExpr>(ops))
              : ExprPtr(std::make_shared<SQLAndExpr>(ops));
  }
  const PushdownConfig cfg = TestConfig({4, 2, 0});
  PushdownTranslator t = TestTranslator(cfg);
  Result<MatchTranslation> m = t.ToMatchLanguage(e);
  ASSERT_TRUE(m.ok());
  ASSERT_NE(m->filter, nullptr);
  EXPECT_EQ(m->remainder, nullptr);
  EXPECT_GT(ComputeDocNestingDepthWithMaxDepth(m->filter, kMaxPipelineNestingDepth),
            kMaxPipelineNestingDepth);
  Result<PredicateTranslation> p = t.TranslatePredicate(*e);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->match, nullptr);
  // The aggregation form is deeper still: the failure, with no filter left over.
  EXPECT_NE(p->failure, nullptr);
}

TEST(Translator, ColumnsVariablesAndCase) {
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  // A mapping to a pipeline variable is read through it, but is no match field.
  t.LookupFieldRef = [](std::string_view, std::string_view,
                        std::string_view column) -> std::pair<ast::Ptr<ast::Ref>, bool> {
    if (column == "v") return {ast::NewVariableRef("x"), true};
    return {astutil::FieldRefFromFieldName(column), true};
  };
  const auto v = Col("v", types::EvalInt64);
  EXPECT_EQ(Text(t.TranslateExpr(*v).expr), R"("$$x")");
  EXPECT_FALSE(t.getFieldRef(*v).second);
  // Correlated columns.
  const auto outer = NewSQLColumnExpr(1, "d", "o", "c", types::EvalInt64, "", true, true);
  Translation x = t.TranslateExpr(*outer);
  ASSERT_NE(x.failure, nullptr);
  EXPECT_EQ(x.failure->Error(),
            "failed to push down SQLColumnExpr: cannot push down correlated subquery column.");
  // Variables are frozen into constants.
  EXPECT_EQ(Text(t.TranslateExpr(*NewSQLVariableExpr("x", variable::UserKind,
                                                     variable::SessionScope, std::nullopt))
                     .expr),
            "null");
  EXPECT_EQ(Text(t.TranslateExpr(
                      *NewSQLVariableExpr("x", variable::UserKind, variable::SessionScope, VInt(4)))
                     .expr),
            R"({"$numberLong":"4"})");
  // CASE x WHEN 1 THEN 'a' ELSE 'b' END.
  const auto c = NewSQLCaseExpr(
      S("b"), {{NewSQLComparisonExpr(EQ, Col("x", types::EvalInt64), I(1)), S("a")}});
  const std::string text = Text(t.TranslateExpr(*c).expr);
  EXPECT_EQ(text.rfind(R"({"$cond":[{"$let":)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(,"a","b"]})"), std::string::npos) << text;
  // A CASE with a text branch gives texts, as in memory: its other results are made
  // texts in the pipeline, so the database orders and compares texts.
  const auto dated =
      NewSQLCaseExpr(S("never"), {{Col("v", types::EvalBoolean), Col("d", types::EvalDatetime)}});
  const std::string dated_text = Text(t.TranslateExpr(*dated).expr);
  EXPECT_NE(dated_text.find(R"("$dateToString":{"date":"$d","format":"%Y-%m-%d %H:%M:%S.%L"})"),
            std::string::npos)
      << dated_text;
  const auto numbers = NewSQLCaseExpr(I(2), {{Col("v", types::EvalBoolean), I(1)}});
  EXPECT_EQ(Text(t.TranslateExpr(*numbers).expr).find("$convert"), std::string::npos);
  // A truth value among numbers is the number 1 or 0 (COALESCE(x < 10, 0) < 1.25 holds).
  const auto truth =
      NewSQLCaseExpr(I(0), {{Col("v", types::EvalBoolean), Col("v", types::EvalBoolean)}});
  ASSERT_EQ(truth->EvalType(), types::EvalInt64);
  const std::string truth_text = Text(t.TranslateExpr(*truth).expr);
  EXPECT_NE(truth_text.find(R"("to":"long")"), std::string::npos) << truth_text;
  // A raw filter is a match filter only; code-running operators are refused.
  const auto filter_col =
      NewSQLColumnExpr(1, "d", "t", "f", types::EvalString, "dravo.Filter", false, true);
  auto raw = [&](std::string json) {
    return std::make_shared<DravoFilterExpr>(filter_col, S(json),
                                             std::make_shared<RawMatchDocument>(json));
  };
  EXPECT_EQ(t.TranslateExpr(*raw(R"({"a": 1})")).failure->reason,
            "expression is not translatable to the aggregation language");
  Result<MatchTranslation> m = t.ToMatchLanguage(raw(R"({"a": {"$gt": 1}})"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->remainder, nullptr);
  EXPECT_EQ(Text(m->filter), R"({"$gt":["$a",{"$numberInt":"1"}]})");
  for (const char* bad : {R"({"$where": "this.a > 1"})",
                          R"({"$expr": {"$function": {"body": "f", "args": [], "lang": "js"}}})",
                          R"({"$or": [{"a": 1}, {"$where": "1"}]})"}) {
    Result<MatchTranslation> r = t.ToMatchLanguage(raw(bad));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.status().ToString().find("runs code on the database server"), std::string::npos)
        << r.status().ToString();
  }
}

}  // namespace
}  // namespace dravo::evaluator

#include "internal/concurrency/statement_stack.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

// Translation recurses once per SQL level and counts its levels: the deepest trees a
// statement may hold translate (to the depth failure) on a statement stack, in every
// form, without running out of stack.
TEST(Translator, DeepestTreesOnAStatementStack) {
  std::string language, predicate, sum;
  Status s = RunOnStatementStack([&] {
    ExprPtr e = Col("b", types::EvalBoolean);
    for (int i = 1; i < kMaxTreeDepth + 10; ++i) e = std::make_shared<SQLNotExpr>(e);
    const PushdownConfig cfg = TestConfig();
    PushdownTranslator t = TestTranslator(cfg);
    Translation x = t.TranslateExpr(*e);
    language = x.failure ? x.failure->reason : "translated";
    Result<PredicateTranslation> p = t.TranslatePredicate(*e);
    predicate = !p.ok() ? p.status().ToString() : p->failure ? p->failure->reason : "translated";
    ExprPtr a = Col("a", types::EvalInt64);
    for (int i = 1; i < kMaxTreeDepth + 10; ++i) {
      a = std::make_shared<SQLDivideExpr>(NewSQLComparisonExpr(LT, a, I(i)), I(2));
    }
    Translation y = t.TranslateExpr(*a);
    sum = y.failure ? y.failure->reason : "translated";
  });
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(language, "maximum pipeline nesting depth exceeded");
  EXPECT_EQ(predicate, "maximum pipeline nesting depth exceeded");
  EXPECT_EQ(sum, "maximum pipeline nesting depth exceeded");
}

TEST(Translator, DeepTreesStopEarlyOnAnyThread) {
  // The translation stops before a plain thread's levels run out (deeper trees than
  // those need a statement stack for every pass, printing included).
  ExprPtr e = Col("b", types::EvalBoolean);
  for (int i = 1; i < 990; ++i) e = std::make_shared<SQLNotExpr>(e);
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  Translation x = t.TranslateExpr(*e);
  ASSERT_NE(x.failure, nullptr);
  EXPECT_EQ(x.failure->reason, "maximum pipeline nesting depth exceeded");
  Result<MatchTranslation> m = t.ToMatchLanguage(e);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->filter, nullptr);
}

}  // namespace
}  // namespace dravo::evaluator
