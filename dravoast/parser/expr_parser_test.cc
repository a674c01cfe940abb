/*
 * Checks how aggregation expressions written as JSON become trees, and what is reported when they
 * do not. Table tests pass each input through ParsedDump, which turns either outcome into one
 * string, and compare it with the dump of a tree or with an exact message. The parameter document
 * test reads node members directly. The last two tests build a RawValue and call ParseExpr,
 * because they check who holds the bytes and a type code that JSON text has no form for.
 */
#include <gtest/gtest.h>

#include <string>

#include "dravoast/parser/parser.h"
#include "dravoast/parser/test_util.h"

namespace dravo::dravoast::parser {
namespace {

using testing::Dump;

// One table row. In the error table, tree holds the bare message, and the loop there adds the
// prefix that ParsedDump puts before it.
struct Case {
  const char* json;
  const char* tree;
};

std::string ParsedDump(const char* json) {
  Result<ExprPtr> e = ParseExprJSON(json);
  // Returning the failure as text keeps a failed result from being dereferenced, and shows the
  // parser's message when a row expected a tree.
  if (!e.ok()) return "error: " + e.status().ToString();
  return Dump(*e);
}

// The last path part is the outermost node: "$a.0.b" starts at F(a), is wrapped as N(0,...), then
// as F(b,...). A part becomes N only if it reads as an integer that fits and does not directly
// follow a variable, so 007 gives 7, 99999999999 stays a field name, and "$$v.0" gives F(0,V(v)).
// A repeated document key keeps both entries in order.
TEST(ExprParserTest, ReadsReferencesAndConstants) {
  const Case cases[] = {
      {R"("$")", "F()"},
      {R"("$$")", "V()"},
      {R"("$.a")", "F(a,F())"},
      {R"("$a.0.b")", "F(b,N(0,F(a)))"},
      {R"("$a.-1")", "N(-1,F(a))"},
      {R"("$a.007")", "N(7,F(a))"},
      {R"("$a.+7")", "N(7,F(a))"},
      {R"("$a.99999999999")", "F(99999999999,F(a))"},
      {R"("$$CURRENT.x")", "F(x,V(CURRENT))"},
      {R"("$$v.0")", "F(0,V(v))"},
      {R"("$$v..a")", "F(a,F(,V(v)))"},
      {R"("plain")", R"(C("plain"))"},
      {"5", R"(C({"$numberInt":"5"}))"},
      {"null", "C(null)"},
      {R"({"$minKey": 1})", R"(C({"$minKey":1}))"},
      {"{}", "{}"},
      {"[]", "[]"},
      {R"({"a": 1, "$b": 2, "a": "$x"})",
       R"({a:C({"$numberInt":"1"}),$b:C({"$numberInt":"2"}),a:F(x)})"},
      {"[1, \"$a\"]", R"([C({"$numberInt":"1"}),F(a)])"},
  };
  // The streamed JSON names the failing row, and EXPECT lets the remaining rows run.
  for (const Case& c : cases) EXPECT_EQ(ParsedDump(c.json), c.tree) << c.json;
}

// An empty operand list gives the operator's identity, such as 0 for $add and 1 for $multiply; a
// single $add operand stands for itself, and three $and operands nest to the left. $trunc without
// a precision gets 0. The fn: form keeps the argument's shape, so $size of "$a" and of ["$a"] give
// different trees.
TEST(ExprParserTest, ReadsOperators) {
  const Case cases[] = {
      {R"({"$add": []})", R"(C({"$numberInt":"0"}))"},
      {R"({"$multiply": []})", R"(C({"$numberInt":"1"}))"},
      {R"({"$and": []})", "C(true)"},
      {R"({"$or": []})", "C(false)"},
      {R"({"$concat": []})", R"(C(""))"},
      {R"({"$add": [5]})", R"(C({"$numberInt":"5"}))"},
      {R"({"$add": 5})", R"(C({"$numberInt":"5"}))"},
      {R"({"$and": ["$a", "$b", "$c"]})", "$and($and(F(a),F(b)),F(c))"},
      {R"({"$not": true})", "$not(C(true))"},
      {R"({"$not": [true]})", "$not(C(true))"},
      {R"({"$eq": ["$a", 1]})", R"($eq(F(a),C({"$numberInt":"1"})))"},
      {R"({"$arrayElemAt": ["$a", 0]})", R"(at(F(a),C({"$numberInt":"0"})))"},
      {R"({"$trunc": 1.5})", R"(trunc(C({"$numberDouble":"1.5"}),C({"$numberInt":"0"})))"},
      {R"({"$trunc": ["$x", 2]})", R"(trunc(F(x),C({"$numberInt":"2"})))"},
      {R"({"$literal": {"$add": [1, 2]}})",
       R"(C({"$add": [{"$numberInt":"1"},{"$numberInt":"2"}]}))"},
      {R"({"$size": "$a"})", "fn:$size(F(a))"},
      {R"({"$size": ["$a"]})", "fn:$size([F(a)])"},
      {R"({"$": 1})", R"(fn:$(C({"$numberInt":"1"})))"},
      {R"({"$abs": "x"})", R"($abs(C("x")))"},
      {R"({"$add": [1, 2], "b": 3})", R"($add(C({"$numberInt":"1"}),C({"$numberInt":"2"})))"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsedDump(c.json), c.tree) << c.json;
}

// Parameters are found by name, so several documents here list them out of their usual order.
TEST(ExprParserTest, ReadsParameterDocuments) {
  Result<ExprPtr> map = ParseExprJSON(R"({"$map": {"in": "$$this.a", "input": "$xs"}})");
  ASSERT_TRUE(map.ok());
  const auto* m = (*map)->As<ast::Map>();
  ASSERT_NE(m, nullptr);
  // The input has no "as", so the variable takes its default name.
  EXPECT_EQ(m->As, "this");
  EXPECT_EQ(Dump(m->Input), "F(xs)");
  EXPECT_EQ(Dump(m->In), "F(a,V(this))");

  Result<ExprPtr> filter =
      ParseExprJSON(R"({"$filter": {"input": "$xs", "as": "x", "cond": true}})");
  ASSERT_TRUE(filter.ok());
  EXPECT_EQ((*filter)->As<ast::Filter>()->As, "x");

  Result<ExprPtr> let = ParseExprJSON(R"({"$let": {"in": "$$a", "vars": {"a": 1, "b": "$c"}}})");
  ASSERT_TRUE(let.ok());
  const auto* l = (*let)->As<ast::Let>();
  // The size must be asserted before index 1 is read below.
  ASSERT_EQ(l->Variables.size(), 2u);
  EXPECT_EQ(l->Variables[1]->Name, "b");
  EXPECT_EQ(Dump(l->Expr), "V(a)");

  Result<ExprPtr> conv = ParseExprJSON(R"({"$convert": {"to": "int", "input": "$a"}})");
  ASSERT_TRUE(conv.ok());
  const auto* c = (*conv)->As<ast::Convert>();
  // Omitted handlers stay null pointers, so code that walks the tree has to test for them.
  EXPECT_EQ(c->OnError, nullptr);
  EXPECT_EQ(c->OnNull, nullptr);

  // The document puts else first on purpose: reading it by position would take 2 as the else
  // branch, while both forms must give 3.
  for (const char* json :
       {R"({"$cond": [1, 2, 3]})", R"({"$cond": {"else": 3, "if": 1, "then": 2}})"}) {
    Result<ExprPtr> cond = ParseExprJSON(json);
    ASSERT_TRUE(cond.ok()) << json;
    const auto* k = (*cond)->As<ast::Conditional>();
    ASSERT_NE(k, nullptr) << json;
    EXPECT_EQ(Dump(k->Else), R"(C({"$numberInt":"3"}))") << json;
  }
  Result<ExprPtr> reduce =
      ParseExprJSON(R"({"$reduce": {"input": "$a", "initialValue": 0, "in": "$$value"}})");
  ASSERT_TRUE(reduce.ok());
  EXPECT_EQ(Dump((*reduce)->As<ast::Reduce>()->In), "V(value)");
}

// Rows with two faults pin the order of checks. $trunc reads its precision before its number, a
// $let variable name is checked before its value, and a bad or unknown parameter is reported
// before a missing one. Nested failures put the outer operator's text first.
TEST(ExprParserTest, ErrorsNameEveryLevel) {
  const Case cases[] = {
      {R"("$a.")", "invalid field ref"},
      {R"("$a..b")", "invalid field ref"},
      {R"({"$add": [1, {"$eq": 1}]})",
       "failed parsing expression 1 of operator $add: $eq requires an array with 2 elements"},
      {R"({"$not": [true, false]})", "expression $not takes exactly 1 arguments, 2 were passed in"},
      {R"({"$eq": 1})", "$eq requires an array with 2 elements"},
      {R"({"$eq": [1, 2, 3]})", "$eq requires an array with 2 elements"},
      {R"({"$eq": ["$a.", 1]})", "could not parse left expr in $eq: invalid field ref"},
      {R"({"$eq": [1, "$a."]})", "could not parse right expr in $eq: invalid field ref"},
      {R"({"$arrayElemAt": ["$a", "$b."]})",
       "failed parsing second element of $arrayElemAt: invalid field ref"},
      {R"({"$trunc": []})",
       "expression $trunc takes at least 1 argument, and at most 2, but 0 were passed in"},
      {R"({"$trunc": ["$a.", "$b."]})",
       "could not parse precision expr in $trunc: invalid field ref"},
      {R"({"$trunc": ["$a.", 1]})", "could not parse number expr in $trunc: invalid field ref"},
      {R"({"$cond": [1, 2]})", "expression $cond takes exactly 3 arguments"},
      {R"({"$cond": {"if": true, "then": 1}})", "missing 'else' parameter to $cond"},
      {R"({"$cond": {"if": true, "x": 1}})", "unrecognized parameter to $cond: x"},
      {R"({"$cond": {"then": "$a."}})",
       "could not parse expr for $cond then clause: invalid field ref"},
      {R"({"$cond": 1})", "$cond requires a document or an array"},
      {R"({"$map": {"input": "$a", "as": 1, "in": 1}})", "$map as clause must be string"},
      {R"({"$map": {"in": 1}})", "missing 'input' parameter to $map"},
      {R"({"$filter": {"input": 1}})", "missing 'cond' parameter to $filter"},
      {R"({"$filter": []})", "$filter requires a document"},
      {R"({"$let": {"in": 1}})", "missing 'vars' parameter to $let"},
      {R"({"$let": {}})", "missing 'vars' parameter to $let"},
      {R"({"$let": {"vars": {}}})", "missing 'in' parameter to $let"},
      {R"({"$let": {"vars": 1, "in": 1}})", "invalid parameter: expected an object (vars)"},
      {R"({"$let": {"vars": {"ROOT": "$a."}, "in": 1}})",
       "'ROOT' starts with an invalid character for a user variable name"},
      {R"({"$let": {"vars": {"a": "$a."}, "in": 1}})",
       "could not parse expr for variable a: invalid field ref"},
      {R"({"$let": {"vars": {}, "in": "$."}})",
       "could not parse expr for $let in clause: invalid field ref"},
      {R"({"$let": {"vars": {}, "in": 1, "out": 2}})", "unrecognized parameter to $let: out"},
      {R"({"$reduce": {"input": 1, "in": 1}})", "missing 'initialValue' parameter to $reduce"},
      {R"({"$reduce": {"initialValue": "$a."}})",
       "could not parse expr for $reduce initialValue clause: invalid field ref"},
      {R"({"$convert": {"input": 1}})", "missing 'to' parameter to $convert"},
      {R"({"$convert": {"onNull": "$a."}})",
       "could not parse expr for $convert onNull parameter: invalid field ref"},
      {R"({"$convert": {"in": 1}})", "unrecognized parameter to $convert: in"},
      {R"({"$size": "$a."})", "failed parsing first element of $size: invalid field ref"},
      {"", "invalid JSON input"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParsedDump(c.json), std::string("error: ") + c.tree) << c.json;
}

// A constant refers to the input's buffer and shares its owner, so a tree may outlive the value it
// was parsed from.
TEST(ExprParserTest, ConstantsViewTheInputAndKeepItAlive) {
  RawValue input = testing::JSON(R"({"$eq": ["$a", "some text"]})");
  Result<ExprPtr> e = ParseExpr(input);
  ASSERT_TRUE(e.ok());
  const auto* c = (*e)->As<ast::Binary>()->Right->As<ast::Constant>();
  // Together with the next check, this places the constant's first byte within the half-open range
  // of the input's bytes, which a copy would not satisfy.
  EXPECT_GE(c->Value.Data.data(), input.Data.data());
  EXPECT_LT(c->Value.Data.data(), input.Data.data() + input.Data.size());
  EXPECT_EQ(c->Value.Owner, input.Owner);
  input = RawValue();  // the tree alone holds the bytes now
  // Reads the text after the input was reset, so it depends on the owner held by the constant.
  EXPECT_EQ(c->Value.Core().StringValue(), "some text");
}

// BSON assigns no type to code 20. The parser must answer with an error status, not a constant
// that wraps the unknown value.
TEST(ExprParserTest, RefusesTypeCodesOutsideBSON) {
  std::vector<uint8_t> bytes = {0};
  EXPECT_EQ(ParseExpr(RawValue::Own(bsontype::Type{20}, bytes)).status().ToString(),
            "unsupported expr");
}

}  // namespace
}  // namespace dravo::dravoast::parser
