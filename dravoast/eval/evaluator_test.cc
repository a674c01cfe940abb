/*
 * Checks PartialEvaluateExpr from the outside: small trees are evaluated against a document parsed
 * from JSON, or against MinKey, and the result is compared as the text Show prints. Where the
 * question is whether a node itself came back, pointers are compared instead. Error texts are
 * matched in full, so rewording a status in the evaluator breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/bson/raw.h"
#include "dravoast/eval/eval.h"
#include "dravoast/eval/test_util.h"

namespace dravo::dravoast::eval {
namespace {

using bsonutil::OwnedValue;

// MinKey carries no payload in BSON, hence the empty bytes.
const OwnedValue kNoDocument{bsontype::Type::MinKey, {}};

// The document an Extended JSON text spells.
OwnedValue Json(const std::string& text) {
  // Plain JSON integers such as 1 become 32-bit values, which is why expected texts read
  // $numberInt.
  bson::Raw raw;
  Status st = bson::UnmarshalExtJSON(text, false, &raw);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and so work only in void
  // functions. A bad text fails the test but lets it run on.
  EXPECT_TRUE(st.ok()) << text << ": " << st.ToString();
  return OwnedValue{bsontype::Type::EmbeddedDocument, {raw.Bytes().begin(), raw.Bytes().end()}};
}

// Errors become text with a prefix, so a single EXPECT_EQ can state either a result or a failure.
std::string Eval(const ExprPtr& e, const OwnedValue& current, uint64_t limit = 0) {
  Result<ExprPtr> r = PartialEvaluateExpr(e, current.View(), limit);
  if (!r.ok()) return "error: " + r.status().ToString();
  return Show(*r);
}

TEST(EvaluatorTest, ConstantsFoldWithoutADocument) {
  // The inner sum folds to 3 first, which makes the outer one constant: 3 + 3 = 6.
  EXPECT_EQ(Eval(B("$add", B("$add", I(1), I(2)), I(3)), kNoDocument), R"({"$numberInt":"6"})");
  // With a real document a missing operand of $add would give null; without one the error must
  // come through.
  EXPECT_EQ(Eval(B("$add", F("a"), I(1)), kNoDocument),
            "error: failed evaluating expression: element not found");
  Result<ExprPtr> kept = PartialEvaluateExpr(F("x"), kNoDocument.View(), 0);
  EXPECT_FALSE(kept.ok());
  // Documents and arrays come back as new nodes even when nothing changed.
  OwnedValue current = Json(R"({"y": 1})");
  ExprPtr unchanged = Doc({{"a", V("v")}});
  Result<ExprPtr> r = PartialEvaluateExpr(unchanged, current.View(), 0);
  ASSERT_TRUE(r.ok());
  EXPECT_NE(*r, unchanged);
  EXPECT_EQ(Show(*r), "{a: $$v}");
  ExprPtr arr = Arr({V("v")});
  EXPECT_NE(*PartialEvaluateExpr(arr, current.View(), 0), arr);
  // Kinds the evaluator does not enter come back as they are.
  ExprPtr var = V("v");
  // Equal pointers: a variable has no value at this stage and is passed through without a copy.
  EXPECT_EQ(*PartialEvaluateExpr(var, current.View(), 0), var);
}

TEST(EvaluatorTest, PathsThroughDocumentsAndArrays) {
  OwnedValue current = Json(R"({"a": [{"b": 1}, {"c": 2}, {"b": [3]}, 5]})");
  // The step maps over the array. {c: 2} and the scalar 5 contribute nothing, not even a null, and
  // the inner [3] is kept whole instead of being flattened.
  EXPECT_EQ(Eval(F("b", F("a")), current), R"([{"$numberInt":"1"},[{"$numberInt":"3"}]])");
  Result<ExprPtr> mapped = PartialEvaluateExpr(F("b", F("a")), current.View(), 0);
  ASSERT_TRUE(mapped.ok());
  // The mapped result must be one constant of array type, not an array literal node.
  EXPECT_EQ((*mapped)->As<ast::Constant>()->Value.Type, bsontype::Type::Array);
  // When no element has the field the result is an empty array, not a missing value.
  EXPECT_EQ(Eval(F("x", F("a")), current), "[]");
  OwnedValue numbers = Json(R"({"a": [10, 20]})");
  EXPECT_EQ(Eval(ast::NewFieldOrArrayIndexRef(1, F("a")), numbers), R"({"$numberInt":"20"})");
  EXPECT_EQ(Eval(ast::NewFieldOrArrayIndexRef(5, F("a")), numbers),
            "error: failed evaluating expression: out of bounds");
  // In a path, a negative number does not count from the end.
  EXPECT_EQ(Eval(ast::NewFieldOrArrayIndexRef(-1, F("a")), numbers),
            "error: failed evaluating expression: out of bounds");
  OwnedValue keyed = Json(R"({"a": {"1": "x"}})");
  EXPECT_EQ(Eval(ast::NewFieldOrArrayIndexRef(1, F("a")), keyed), R"("x")");
  // A path over a constant.
  EXPECT_EQ(Eval(F("q", C(bsonutil::DocumentFromElements({"q", bsonutil::Int32(4).View()}))),
                 kNoDocument),
            R"({"$numberInt":"4"})");
}

TEST(EvaluatorTest, ArrayElementAt) {
  ExprPtr list = Arr({I(1), I(2)});
  EXPECT_EQ(Eval(ast::NewArrayIndexRef(I(-1), list), kNoDocument),
            "error: failed evaluating expression: array index out of range");
  EXPECT_EQ(Eval(ast::NewArrayIndexRef(I(2), list), kNoDocument),
            "error: failed evaluating expression: array index out of range");
  // A double is a valid index as long as it is whole.
  EXPECT_EQ(Eval(ast::NewArrayIndexRef(D(1.0), list), kNoDocument), R"({"$numberInt":"2"})");
  EXPECT_EQ(Eval(ast::NewArrayIndexRef(D(1.5), list), kNoDocument),
            "error: failed evaluating expression: array index must be an integer");
  OwnedValue numbers = Json(R"({"a": [10, 20]})");
  EXPECT_EQ(Eval(ast::NewArrayIndexRef(I(0), F("a")), numbers), R"({"$numberInt":"10"})");
  // $a is known here, yet it stays a path because the index is not.
  EXPECT_EQ(Eval(ast::NewArrayIndexRef(V("v"), F("a")), numbers), "$arrayElemAt($a, $$v)");
  // A missing index has no rule of its own, so it fails even with a real document.
  EXPECT_EQ(Eval(ast::NewArrayIndexRef(F("i"), F("a")), numbers),
            "error: failed evaluating expression: element not found");
}

TEST(EvaluatorTest, MissingFieldsInLiterals) {
  OwnedValue current = Json(R"({"z": 1})");
  // The same missing field drops its element from a document but leaves a null in an array, where
  // positions matter.
  EXPECT_EQ(Eval(Doc({{"a", F("m")}, {"b", I(1)}}), current), R"({b: {"$numberInt":"1"}})");
  EXPECT_EQ(Eval(Arr({F("m"), I(1)}), current), R"([null, {"$numberInt":"1"}])");
  EXPECT_EQ(Eval(Doc({{"a", F("m")}}), kNoDocument),
            "error: failed evaluating expression: element not found");
}

TEST(EvaluatorTest, MemoryLimit) {
  // Two elements of ten bytes each ("abcde" as a string) and a one-byte name: 22.
  ExprPtr doc = Doc({{"a", S("abcde")}, {"a", S("abcde")}});
  // Ten bytes is BSON's string form: 4 for the length, 5 letters and a closing zero. The sum goes
  // 11, then 22, and 22 > 21.
  EXPECT_EQ(Eval(doc, kNoDocument, 21), "error: memory limit exceeded");
  Result<ExprPtr> r = PartialEvaluateExpr(doc, kNoDocument.View(), 21);
  EXPECT_TRUE(r.status().Is(ErrMemoryLimitExceeded()));
  // rfind with position 0 is a starts-with test.
  EXPECT_NE(Eval(doc, kNoDocument, 22).rfind("{a:", 0), std::string::npos);
  EXPECT_NE(Eval(doc, kNoDocument, 0).rfind("{a:", 0), std::string::npos);
  // Nested literals count toward the outer sum.
  ExprPtr nested = Arr({Doc({{"a", S("abcde")}}), S("abcde")});
  // The inner document counts 1 + 10 = 11 and the string 10, so 21 is the smallest limit that
  // passes.
  EXPECT_EQ(Eval(nested, kNoDocument, 20), "error: memory limit exceeded");
  EXPECT_NE(Eval(nested, kNoDocument, 21), "error: memory limit exceeded");
}

TEST(EvaluatorTest, CondLetExistsAndFunctions) {
  // On its own this expression fails without a document; chosen by $cond, it must not fail the
  // whole.
  ExprPtr failing = B("$add", F("a"), I(1));
  ExprPtr cond = ast::NewConditional(C(bsonutil::True()), failing, I(0));
  Result<ExprPtr> r = PartialEvaluateExpr(cond, kNoDocument.View(), 0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, failing);
  EXPECT_EQ(Eval(ast::NewConditional(I(0), I(1), I(2)), kNoDocument), R"({"$numberInt":"2"})");
  OwnedValue current = Json(R"({"z": 1})");
  // m is missing, which counts as false.
  EXPECT_EQ(Eval(ast::NewConditional(F("m"), I(1), I(2)), current), R"({"$numberInt":"2"})");
  // A missing chosen branch is kept as written.
  EXPECT_EQ(Eval(ast::NewConditional(F("z"), F("y"), I(2)), current), "$y");

  ExprPtr let = ast::NewLet({ast::NewLetVariable("x", I(2))}, B("$multiply", V("x"), I(3)));
  EXPECT_EQ(Eval(let, kNoDocument), R"({"$numberInt":"6"})");
  // The error arises when the variable's value is evaluated, before the body is looked at.
  ExprPtr let_field = ast::NewLet({ast::NewLetVariable("x", F("a"))}, V("x"));
  EXPECT_EQ(Eval(let_field, kNoDocument), "error: failed evaluating expression: element not found");
  // A non-constant variable is inlined too; the $let is gone.
  OwnedValue with_a = Json(R"({"b": 1})");
  EXPECT_EQ(Eval(ast::NewLet({ast::NewLetVariable("x", V("NOW"))}, B("$eq", V("x"), I(1))), with_a),
            "$eq($$NOW, {\"$numberInt\":\"1\"})");

  // Existence has an answer even without a document: no field is there.
  EXPECT_EQ(Eval(ast::NewExists(ast::NewFieldRef("a", nullptr), false), kNoDocument), "true");
  EXPECT_EQ(Eval(ast::NewExists(ast::NewFieldRef("a", nullptr), true), kNoDocument), "false");
  EXPECT_EQ(Eval(ast::NewExists(ast::NewFieldRef("b", nullptr), true), with_a), "true");

  ExprPtr if_null = ast::NewFunction("$ifNull", Arr({B("$add", I(1), I(1)), V("v")}));
  EXPECT_EQ(Eval(if_null, kNoDocument), R"($ifNull[{"$numberInt":"2"}, $$v])");
  ExprPtr switch_fn = ast::NewFunction("$switch", V("v"));
  // Nothing in the argument folds, so the function node itself comes back.
  EXPECT_EQ(*PartialEvaluateExpr(switch_fn, kNoDocument.View(), 0), switch_fn);
}

// A variable whose value is computed per document stays bound, computed once: inlined
// at each use, $let chains nested in their bodies would grow as the product of their
// uses. The caller keeps the $let and folds inside it.
TEST(EvaluatorTest, LetOfAValueComputedPerDocumentStaysBound) {
  const OwnedValue with_a = Json(R"({"b": 1})");
  // Two uses of x, so inlining a computed value would repeat its work.
  const ExprPtr twice = B("$multiply", V("x"), V("x"));
  const std::string kept = "error: failed evaluating expression: $let variable is computed per document";
  struct Case {
    ExprPtr value;
    // Held by reference; both documents outlive the table.
    const OwnedValue& current;
    std::string want;
  };
  // The first two values are still computations after folding, so the $let is refused. 1 + 1 folds
  // to 2 before the check and is inlined, giving 2 * 2 = 4. A bare variable costs nothing to
  // repeat and is inlined as well.
  const Case cases[] = {
      {B("$add", V("v"), I(1)), kNoDocument, kept},
      {ast::NewFunction("$toUpper", V("v")), with_a, kept},
      {B("$add", I(1), I(1)), kNoDocument, R"({"$numberInt":"4"})"},
      {V("v"), with_a, "$multiply($$v, $$v)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(ast::NewLet({ast::NewLetVariable("x", c.value)}, twice), c.current), c.want);
  }
}

}  // namespace
}  // namespace dravo::dravoast::eval
