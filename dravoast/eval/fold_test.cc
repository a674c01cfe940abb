#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dravoast/eval/eval.h"
#include "dravoast/eval/test_util.h"

namespace dravo::dravoast::eval {
namespace {

using bsonutil::OwnedValue;

const OwnedValue kFoldNoDocument{bsontype::Type::MinKey, {}};
// A real document without the fields m and n.
const OwnedValue kDocument = bsonutil::DocumentFromElements({"z", bsonutil::Int32(1).View()});

std::string FoldEval(const ExprPtr& e, const OwnedValue& current = kFoldNoDocument) {
  Result<ExprPtr> r = PartialEvaluateExpr(e, current.View(), 0);
  if (!r.ok()) return "error: " + r.status().ToString();
  return Show(*r);
}

TEST(FoldTest, ComparisonsAndFunctions) {
  const double nan = std::nan("");
  EXPECT_EQ(FoldEval(B("$eq", D(nan), D(nan))), "true");
  EXPECT_EQ(FoldEval(B("$lt", D(nan), I(-1000))), "true");
  EXPECT_EQ(FoldEval(B("$gt", D(1), I(0))), "true");
  EXPECT_EQ(FoldEval(B("$cmp", I(1), D(2))), R"({"$numberInt":"-1"})");
  EXPECT_EQ(FoldEval(B("$eq", Doc({{"a", I(1)}}), Doc({{"a", D(1.0)}}))), "true");
  EXPECT_EQ(FoldEval(B("$eq", Arr({I(1)}), Arr({I(1), I(2)}))), "false");
  EXPECT_EQ(FoldEval(B("$eq", S("a"), ast::NewFunction("$x", V("v")))), R"($eq("a", $x$$v))");
  EXPECT_EQ(FoldEval(B("$eq", Doc({{"a", V("v")}}), I(1))), R"($eq({a: $$v}, {"$numberInt":"1"}))");
  EXPECT_EQ(FoldEval(B("$eq", C(bsoncore::OwnedValue{bsontype::Type::Symbol, {2, 0, 0, 0, 'a', 0}}),
                       S("a"))),
            "error: failed evaluating expression: cannot compare symbol to string");
  EXPECT_EQ(FoldEval(B("$pow", I(2), I(10))), R"({"$numberInt":"1024"})");
  EXPECT_EQ(FoldEval(B("$concat", S("a"), S("b"))), R"("ab")");
  EXPECT_EQ(FoldEval(U("$toString", D(100))), R"("100")");
  EXPECT_EQ(FoldEval(U("$not", I(0))), "true");
  EXPECT_EQ(FoldEval(B("$divide", I(1), I(0))),
            "error: failed evaluating expression: can't $divide by zero");
  EXPECT_EQ(FoldEval(U("$size", Arr({I(1)}))), R"($size([{"$numberInt":"1"}]))");
  EXPECT_EQ(FoldEval(B("$setUnion", Arr({}), Arr({}))), "$setUnion([], [])");
  EXPECT_EQ(FoldEval(ast::NewTrunc(D(1.25), I(1))), R"({"$numberDouble":"1.2"})");
  EXPECT_EQ(FoldEval(B("$and", V("v"), I(1))), R"($and($$v, {"$numberInt":"1"}))");
  ExprPtr kept = B("$and", V("v"), V("w"));
  EXPECT_EQ(*PartialEvaluateExpr(kept, kFoldNoDocument.View(), 0), kept);
}

TEST(FoldTest, MissingFieldRules) {
  EXPECT_EQ(FoldEval(B("$lt", F("m"), I(5)), kDocument), "true");
  EXPECT_EQ(FoldEval(B("$gt", F("m"), I(5)), kDocument), "false");
  EXPECT_EQ(FoldEval(B("$gt", I(5), F("m")), kDocument), "true");
  EXPECT_EQ(FoldEval(B("$eq", F("m"), F("n")), kDocument), "true");
  EXPECT_EQ(FoldEval(B("$lte", F("m"), F("n")), kDocument), "true");
  EXPECT_EQ(FoldEval(B("$ne", F("m"), F("n")), kDocument), "false");
  EXPECT_EQ(FoldEval(B("$cmp", F("m"), F("n")), kDocument), R"({"$numberInt":"0"})");
  EXPECT_EQ(FoldEval(B("$add", F("m"), I(1)), kDocument), "null");
  EXPECT_EQ(FoldEval(B("$add", F("m"), F("n")), kDocument), "null");
  EXPECT_EQ(FoldEval(B("$cmp", F("m"), I(1)), kDocument), R"({"$numberInt":"-1"})");
  EXPECT_EQ(FoldEval(B("$cmp", I(1), F("m")), kDocument), R"({"$numberInt":"1"})");
  EXPECT_EQ(FoldEval(B("$or", F("m"), V("v")), kDocument), "$or($$v, false)");
  EXPECT_EQ(FoldEval(B("$or", F("m"), I(3)), kDocument), "true");
  EXPECT_EQ(FoldEval(B("$and", F("m"), I(3)), kDocument), "false");
  EXPECT_EQ(FoldEval(U("$not", F("m")), kDocument), "true");
  EXPECT_EQ(FoldEval(U("$abs", F("m")), kDocument), "null");
  EXPECT_EQ(FoldEval(ast::NewTrunc(F("m"), I(0)), kDocument), "null");
  EXPECT_EQ(FoldEval(ast::NewTrunc(I(1), F("m")), kDocument), "null");
  // Without a document nothing is missing by rule: the signal is the error.
  EXPECT_EQ(FoldEval(B("$lt", F("m"), I(5))),
            "error: failed evaluating expression: element not found");
  EXPECT_EQ(FoldEval(U("$not", F("m"))), "error: failed evaluating expression: element not found");
}

TEST(FoldTest, Convert) {
  auto convert = [](ExprPtr input, ExprPtr to, ExprPtr on_error = nullptr,
                    ExprPtr on_null = nullptr) {
    return ast::NewConvert(input, to, on_error, on_null);
  };
  EXPECT_EQ(FoldEval(convert(I(5), S("string"))), R"("5")");
  EXPECT_EQ(FoldEval(convert(I(5), I(2))), R"("5")");
  // Conversions the database does itself stay, rebuilt over both constants.
  ExprPtr to_int = convert(I(5), S("int"));
  Result<ExprPtr> r = PartialEvaluateExpr(to_int, kFoldNoDocument.View(), 0);
  ASSERT_TRUE(r.ok());
  EXPECT_NE(*r, to_int);
  EXPECT_EQ(Show(*r), R"($convert({"$numberInt":"5"}, "int"))");
  EXPECT_EQ(FoldEval(convert(F("m"), S("string"), nullptr, S("was null")), kDocument),
            R"("was null")");
  EXPECT_EQ(FoldEval(convert(F("m"), S("string")), kDocument), "null");
  EXPECT_EQ(FoldEval(convert(I(1), F("m")), kDocument), "null");
  EXPECT_EQ(FoldEval(convert(C(bsonutil::Null()), S("bogus"))),
            "error: failed evaluating expression: unknown type name: bogus");
  EXPECT_EQ(FoldEval(convert(C(bsonutil::Null()), S("int"), nullptr, I(7))),
            R"({"$numberInt":"7"})");
  EXPECT_EQ(FoldEval(convert(I(1), I(258))),
            "error: failed evaluating expression: in $convert, numeric value for 'to' does not "
            "correspond to a BSON type: 258");
  EXPECT_EQ(FoldEval(convert(I(1), I(-1))),
            "error: failed evaluating expression: in $convert, numeric value for 'to' does not "
            "correspond to a BSON type: -1");
  EXPECT_EQ(
      FoldEval(convert(I(1), D(2.5))),
      "error: failed evaluating expression: in $convert, numeric 'to' argument is not an integer");
  EXPECT_EQ(FoldEval(convert(I(1), C(bsonutil::Boolean(true)))),
            "error: failed evaluating expression: $convert's 'to' argument must be a string or "
            "number, but is bool");
  ExprPtr literal_doc = C(bsonutil::DocumentFromElements({"a", bsonutil::Int32(1).View()}));
  EXPECT_EQ(FoldEval(convert(literal_doc, S("string"), S("bad"))), R"("bad")");
  EXPECT_EQ(FoldEval(convert(literal_doc, S("string"))),
            "error: failed evaluating expression: unsupported conversion from object to string "
            "with no onError value");
  EXPECT_EQ(FoldEval(convert(Doc({{"a", I(1)}}), S("string"))),
            R"($convert({a: {"$numberInt":"1"}}, "string"))");
  // Only the input folds: the node comes back as written.
  ExprPtr half = convert(B("$add", I(1), I(1)), V("t"));
  EXPECT_EQ(*PartialEvaluateExpr(half, kFoldNoDocument.View(), 0), half);
}

}  // namespace
}  // namespace dravo::dravoast::eval
