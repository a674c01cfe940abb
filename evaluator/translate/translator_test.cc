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
}

}  // namespace
}  // namespace dravo::evaluator
