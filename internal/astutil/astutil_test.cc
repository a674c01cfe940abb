/*
 * Checks the expression builders mostly through the canonical text of the trees they return, and
 * evaluates the tree where the arithmetic result matters. Comparisons of raw pointers check node
 * identity instead, because folding hands back the very node it was given or a shared literal,
 * which equal text could not prove. The tests hold no state in common beyond those read-only
 * literals, so their order is free.
 */
#include "internal/astutil/astutil.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/astprint/astprint.h"
#include "dravoast/eval/eval.h"

namespace dravo::astutil {
namespace {

std::string Text(const ExprPtr& e) { return dravoast::astprint::String(e); }

// The value of e over the empty document, as canonical text.
std::string Value(const ExprPtr& e) {
  // Owns the bytes that the ByteView below points into, so it has to outlive the evaluation.
  bsoncore::Buffer doc;
  const int32_t at = bsoncore::AppendDocumentStart(doc);
  EXPECT_TRUE(bsoncore::AppendDocumentEnd(doc, at).ok());
  Result<ExprPtr> r = dravoast::eval::PartialEvaluateExpr(
      e, bsoncore::Value{bsontype::Type::EmbeddedDocument, bsoncore::ByteView(doc)}, 0);
  // A failed evaluation yields its status text, so the comparison in the test fails with the
  // reason shown.
  return r.ok() ? Text(*r) : r.status().ToString();
}

TEST(AstUtil, WrapInCondFolds) {
  const ExprPtr a = StringValue("a"), b = StringValue("b"), c = FieldRefFromFieldName("c");
  EXPECT_EQ(WrapInCond(a, b, {}).get(), b.get());
  EXPECT_EQ(WrapInCond(a, b, {TrueLiteral()}).get(), a.get());
  EXPECT_EQ(WrapInCond(a, b, {FalseLiteral()}).get(), b.get());
  // A freshly built true prints like TrueLiteral but is another node, so the identity test misses
  // it and the $cond stays.
  EXPECT_EQ(Text(WrapInCond(a, b, {BooleanValue(true)})), R"({"$cond":[true,"a","b"]})");
  // Several conditions are joined by $or first, so even a leading TrueLiteral does not fold.
  EXPECT_EQ(Text(WrapInCond(a, b, {TrueLiteral(), c})),
            R"({"$cond":[{"$or":[true,"$c"]},"a","b"]})");
}

TEST(AstUtil, NullChecks) {
  const ExprPtr a = FieldRefFromFieldName("a"), b = FieldRefFromFieldName("b"),
                c = FieldRefFromFieldName("c");
  EXPECT_EQ(WrapInNullCheck(NullValue()).get(), TrueLiteral().get());
  EXPECT_EQ(WrapInNullCheck(Int32Value(1)).get(), FalseLiteral().get());
  EXPECT_EQ(Text(WrapInNullCheck(a)), R"({"$lte":["$a",null]})");
  const ExprPtr t = StringValue("t"), f = StringValue("f");
  // One constant null decides the result, although the field a is unknown until the pipeline runs.
  EXPECT_EQ(WrapInNullCheckedCond(t, f, {a, NullValue()}).get(), t.get());
  EXPECT_EQ(WrapInNullCheckedCond(t, f, {}).get(), f.get());
  // A single non-null constant is not folded away: the Conditional remains, with the shared
  // FalseLiteral as its condition.
  const ExprPtr one = WrapInNullCheckedCond(t, f, {Int32Value(1)});
  ASSERT_TRUE(one->Is<ast::Conditional>());
  EXPECT_EQ(one->As<ast::Conditional>()->If.get(), FalseLiteral().get());
  // Three inputs nest to the left, as (a or b) or c.
  EXPECT_EQ(Text(WrapInNullCheckedCond(t, f, {a, b, c})),
            R"({"$cond":{"if":{"$or":[{"$or":[{"$lte":["$a",null]},{"$lte":["$b",null]}]},)"
            R"({"$lte":["$c",null]}]},"then":"t","else":"f"}})");
  const ExprPtr k = Int32Value(3);
  EXPECT_EQ(WrapInIfNull(k, NullLiteral()).get(), k.get());
}

TEST(AstUtil, References) {
  EXPECT_EQ(Text(FieldRefFromFieldName("a.b")), R"("$a.b")");
  EXPECT_EQ(Text(FieldRefFromFieldNameWithParent("a.b", ast::NewVariableRef("x"))), R"("$$x.a.b")");
  // The empty part between the two dots is kept as a FieldRef with an empty name, so the chain has
  // three nodes.
  const auto three = FieldRefFromFieldName("a..b");
  ASSERT_NE(three->Parent, nullptr);
  EXPECT_EQ(three->Parent->As<ast::FieldRef>()->Name, "");
  EXPECT_EQ(RefString(ast::NewVariableRef("x")), "x");
  EXPECT_EQ(RefString(nullptr), "");
  EXPECT_EQ(RefString(FieldRefFromFieldName("a.b")), "a.b");
  EXPECT_EQ(GetRefName(ast::NewFieldOrArrayIndexRef(1, nullptr)),
            std::make_pair(std::string(), false));
  EXPECT_TRUE(AllParentsAreFieldRefs(FieldRefFromFieldName("a.b")));
  EXPECT_FALSE(
      AllParentsAreFieldRefs(FieldRefFromFieldNameWithParent("a", ast::NewVariableRef("x"))));
  EXPECT_FALSE(AllParentsAreFieldRefs(nullptr));
}

TEST(AstUtil, Constants) {
  using namespace std::chrono;
  EXPECT_EQ(Text(DateConstant(sys_time<nanoseconds>(-500ms))),
            R"({"$date":{"$numberLong":"-500"}})");
  // The input is 1000.999999 ms; the fraction is dropped, not rounded up to 1001.
  EXPECT_EQ(Text(DateConstant(sys_time<nanoseconds>(1s + 999999ns))),
            R"({"$date":{"$numberLong":"1000"}})");
  EXPECT_EQ(Text(WrapInRange(Int32Value(0), Int32Value(3), nullptr)),
            R"({"$range":[{"$numberInt":"0"},{"$numberInt":"3"}]})");
}

TEST(AstUtil, ModuloAndRemainder) {
  // The truncated remainder of -7 by 3 is -1; the floored modulo adds the divisor, giving 2.
  EXPECT_EQ(Value(WrapInMod(Int32Value(-7), Int32Value(3))), R"({"$numberInt":"2"})");
  EXPECT_EQ(Value(WrapInRemainder(Int32Value(-7), Int32Value(3))), R"({"$numberInt":"-1"})");
}

TEST(AstUtil, LeapYear) {
  // 2000 is divisible by 400 and so is leap, while 1900 is divisible by 100 only and is not.
  for (auto [year, leap] : {std::pair{2000, true}, {1900, false}, {2024, true}, {2023, false}}) {
    EXPECT_EQ(Value(WrapInIsLeapYear(Int32Value(year))), leap ? "true" : "false") << year;
  }
}

TEST(AstUtil, PowerSeriesSigns) {
  // The factor -1.0 marks a negative term: powers leaving 2 or 3 when divided by 4, in both
  // series.
  for (uint32_t n : {2u, 3u, 6u, 7u, 10u, 11u, 14u, 15u}) {
    EXPECT_NE(Text(WrapInPowerSeriesTerm(ThisVarRef(), n)).find("-1.0"), std::string::npos) << n;
  }
  for (uint32_t n : {4u, 5u, 8u, 9u, 12u, 13u}) {
    EXPECT_EQ(Text(WrapInPowerSeriesTerm(ThisVarRef(), n)).find("-1.0"), std::string::npos) << n;
  }
}

// A plain field reference is repeated in place, while a computed argument is bound to a variable
// so that it is written once.
TEST(AstUtil, AcosBindsOnlyComputedInput) {
  EXPECT_EQ(Text(WrapInAcosComputation(FieldRefFromFieldName("a"))).find("\"input\""),
            std::string::npos);
  EXPECT_NE(
      Text(WrapInAcosComputation(WrapInOp("$add", {FieldRefFromFieldName("a"), OneInt32Literal()})))
          .find("\"input\""),
      std::string::npos);
}

}  // namespace
}  // namespace dravo::astutil
