#include <gtest/gtest.h>

#include <string>

#include "dravoast/eval/eval.h"
#include "dravoast/eval/test_util.h"

namespace dravo::dravoast::eval {
namespace {

ExprPtr Sub(const ExprPtr& e, const ExprMap& vars) {
  return ast::PtrAs<ast::Expr>(SubstituteVariables(e, vars));
}

TEST(SubstituteTest, Variables) {
  ExprPtr path = F("a", V("x"));
  // A path into a scalar finds nothing: it stays a path, which evaluates to missing.
  EXPECT_EQ(Show(Sub(path, {{"x", I(5)}})), R"({"$numberInt":"5"}.a)");
  EXPECT_EQ(Show(Sub(path, {{"x", Doc({{"a", F("f")}, {"b", I(2)}})}})), "$f");
  EXPECT_EQ(Show(Sub(path, {{"x", Doc({{"b", I(2)}})}})), R"({b: {"$numberInt":"2"}}.a)");
  EXPECT_EQ(Show(Sub(path, {{"x", F("y")}})), "$y.a");
  // A constant document gives its field; a constant array maps the path over it.
  ExprPtr constant_doc = C(bsonutil::DocumentFromElements({"a", bsonutil::Int32(1).View()}));
  EXPECT_EQ(Show(Sub(path, {{"x", constant_doc}})), R"({"$numberInt":"1"})");
  ExprPtr constant_arr =
      C(bsonutil::ArrayFromValues({constant_doc->As<ast::Constant>()->Value.Core()}));
  EXPECT_EQ(Show(Sub(path, {{"x", constant_arr}})), R"([{"$numberInt":"1"}])");
  // Binders hide their names.
  ExprPtr map = ast::NewMap(V("x"), "x", V("x"));
  EXPECT_EQ(Show(Sub(map, {{"x", I(1)}})), R"($map({"$numberInt":"1"}, x, $$x))");
  ExprPtr map_this = ast::NewMap(V("this"), "", V("this"));
  EXPECT_EQ(Show(Sub(map_this, {{"this", I(1)}})), R"($map({"$numberInt":"1"}, , $$this))");
  ExprPtr let = ast::NewLet({ast::NewLetVariable("x", V("x"))}, V("x"));
  EXPECT_EQ(Show(Sub(let, {{"x", I(9)}})), R"($let(x={"$numberInt":"9"}, $$x))");
  EXPECT_EQ(SubstituteVariables(path, {}), path);
  ExprPtr untouched = B("$add", F("a"), V("y"));
  EXPECT_EQ(SubstituteVariables(untouched, {{"x", I(1)}}), untouched);
}

TEST(SubstituteTest, CaptureIsReported) {
  // x stands for $$this of the outer scope; inside the $map, $$this is the element.
  ExprPtr body = ast::NewMap(F("arr"), "", B("$add", V("this"), V("x")));
  bool captured = false;
  SubstituteVariables(body, {{"x", V("this")}}, &captured);
  EXPECT_TRUE(captured);
  SubstituteVariables(body, {{"x", I(1)}}, &captured);
  EXPECT_FALSE(captured);
  // The evaluator keeps a $let whose inlining would be captured.
  ExprPtr let = ast::NewLet({ast::NewLetVariable("x", V("this"))}, body);
  bsonutil::OwnedValue none{bsontype::Type::MinKey, {}};
  EXPECT_FALSE(PartialEvaluateExpr(let, none.View(), 0).ok());
  // Fields whose definitions would be captured are refused.
  ExprPtr uses_field = ast::NewMap(F("arr"), "v", B("$add", V("v"), F("a")));
  auto [out, ok] = SubstituteFields(uses_field, {{"a", V("v")}, {"arr", F("list")}});
  EXPECT_FALSE(ok);
  auto [fine, fine_ok] = SubstituteFields(uses_field, {{"a", I(1)}, {"arr", F("list")}});
  EXPECT_TRUE(fine_ok);
  EXPECT_EQ(Show(ast::PtrAs<ast::Expr>(fine)), R"($map($list, v, $add($$v, {"$numberInt":"1"})))");
}

TEST(SubstituteTest, Fields) {
  ExprPtr e = ast::NewDocument({});
  auto run = [](const ExprPtr& node, const ExprMap& fields) {
    auto [out, ok] = SubstituteFields(node, fields);
    return Show(ast::PtrAs<ast::Expr>(out)) + (ok ? "" : " (incomplete)");
  };
  ExprMap fields = {{"a", Doc({{"c", F("q")}})}};
  EXPECT_EQ(run(F("a"), fields), "{c: $q}");
  EXPECT_EQ(run(F("b"), fields), "$b (incomplete)");
  EXPECT_EQ(run(F("c", F("a")), fields), "$q");
  EXPECT_EQ(run(ast::NewFieldOrArrayIndexRef(0, F("a")), {{"a", Arr({I(7), I(8)})}}),
            R"({"$numberInt":"7"})");
  EXPECT_EQ(run(ast::NewArrayIndexRef(I(-1), F("a")), {{"a", Arr({I(7), I(8)})}}),
            R"({"$numberInt":"8"})");
  ExprPtr no_refs = B("$add", I(1), V("v"));
  auto [same, ok] = SubstituteFields(no_refs, {});
  EXPECT_EQ(same, no_refs);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(SubstituteFields(F("a"), {}).second);
  EXPECT_EQ(Show(e), "{}");
}

TEST(SubstituteTest, Root) {
  ExprPtr root = F("doc");
  EXPECT_EQ(Show(ast::PtrAs<ast::Expr>(SubstituteRoot(F("a"), root))), "$doc.a");
  EXPECT_EQ(Show(ast::PtrAs<ast::Expr>(SubstituteRoot(F("b", F("a")), root))), "$doc.a.b");
  ExprPtr via_root = F("a", V("ROOT"));
  EXPECT_EQ(SubstituteRoot(via_root, root), via_root);
}

TEST(SubstituteTest, Extraction) {
  ExprPtr doc = C(bsonutil::DocumentFromElements({"a", bsonutil::Int32(1).View()}));
  EXPECT_EQ(Show(extractField(doc, "a")), R"({"$numberInt":"1"})");
  EXPECT_EQ(extractField(doc, "b"), nullptr);
  EXPECT_EQ(extractField(I(5), "a"), nullptr);
  EXPECT_EQ(extractField(F("x"), "a"), nullptr);
  ExprPtr arr =
      C(bsonutil::ArrayFromValues({bsonutil::Int32(4).View(), bsonutil::Int32(5).View()}));
  EXPECT_EQ(Show(extractIndex(arr, 1)), R"({"$numberInt":"5"})");
  EXPECT_EQ(extractIndex(arr, -1), nullptr);
  EXPECT_EQ(extractIndex(arr, 2), nullptr);
  EXPECT_EQ(Show(extractIndex(Arr({I(1), I(2)}), -2)), R"({"$numberInt":"1"})");
  EXPECT_EQ(extractIndex(Arr({I(1)}), -2), nullptr);
  EXPECT_EQ(extractIndex(I(1), 0), nullptr);
}

}  // namespace
}  // namespace dravo::dravoast::eval
