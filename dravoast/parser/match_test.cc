/*
 * Checks the query-filter reader and writer from both ends: filter text is parsed to a tree, and
 * the tree is either written back and printed, or dumped as it stands. Tables of inputs and exact
 * expected texts drive the round trips and the refusals. The dump checks pin the tree shapes
 * between the two halves, so a reader and writer that changed shape together would still be
 * noticed. The last tests build trees by hand, to reach the writer with no reader in front of it.
 */
#include <gtest/gtest.h>

#include <string>

#include "dravoast/parser/parser.h"
#include "dravoast/parser/test_util.h"

namespace dravo::dravoast::parser {
namespace {

using testing::Dump;
using testing::Text;

// The filter read and written back, or "error: ...".
std::string MatchRoundTrip(const char* json) {
  // A reading failure ends the trip here, so a row that expects "error: ..." never reaches the
  // writer.
  Result<ExprPtr> e = ParseMatchExprJSON(json);
  if (!e.ok()) return "error: " + e.status().ToString();
  Result<RawValue> v = DeparseMatchExprErr(*e);
  // The prefix differs from the reader's "error: ", so a mismatch tells which half of the trip
  // failed.
  if (!v.ok()) return "write error: " + v.status().ToString();
  return Text(*v);
}

// Stops after parsing, so that a shape can be checked apart from the writer, which flattens some
// of them: $nor over three filters is nested pairs in the tree but one list when written.
std::string Read(const char* json) {
  Result<ExprPtr> e = ParseMatchExprJSON(json);
  if (!e.ok()) return "error: " + e.status().ToString();
  return Dump(*e);
}

// A bare value becomes $eq, and several predicates become an $and of one-predicate documents. A
// repeated field keeps its last value at its last place, so a = 1, b = 2, a = 3 gives b = 2, then
// a = 3, while two $or keys are both kept. Nested $or lists merge into one, but a $nor inside a
// $nor must stay nested, since merging it would change the meaning.
TEST(MatchTest, WritesTheOneCanonicalFilter) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The $regex rows depend on key order: $options after a pattern with options of its own replaces
  // them ("m" wins), while $options before it is replaced ("i" wins). A $regex also moves behind
  // its sibling comparison. An operand document whose first key is no operator is a plain value,
  // so {"b": 1, "$gt": 2} is compared whole by $eq.
  const Case cases[] = {
      {"{}", "{}"},
      {R"({"a": 5})", R"({"a": {"$eq": {"$numberInt":"5"}}})"},
      {R"({"a": 5, "b": 6})",
       R"({"$and": [{"a": {"$eq": {"$numberInt":"5"}}},{"b": {"$eq": {"$numberInt":"6"}}}]})"},
      {R"({"a": 1, "b": 2, "a": 3})",
       R"({"$and": [{"b": {"$eq": {"$numberInt":"2"}}},{"a": {"$eq": {"$numberInt":"3"}}}]})"},
      {R"({"$or": [{"a": 1}], "$or": [{"b": 1}]})",
       R"({"$and": [{"$or": [{"a": {"$eq": {"$numberInt":"1"}}}]},{"$or": [{"b": {"$eq": {"$numberInt":"1"}}}]}]})"},
      {R"({"a": {"$gt": 1, "$lt": 9}})",
       R"({"$and": [{"a": {"$gt": {"$numberInt":"1"}}},{"a": {"$lt": {"$numberInt":"9"}}}]})"},
      {R"({"a": {"$regex": "x", "$gt": 1}})",
       R"({"$and": [{"a": {"$gt": {"$numberInt":"1"}}},{"a": {"$regex": "x","$options": ""}}]})"},
      {R"({"a": {"$regularExpression": {"pattern": "x", "options": "i"}}})",
       R"({"a": {"$regex": "x","$options": "i"}})"},
      {R"({"a": {"$regex": "x", "$options": "i"}})", R"({"a": {"$regex": "x","$options": "i"}})"},
      {R"({"a": {"$regex": {"$regularExpression": {"pattern": "x", "options": "i"}}, "$options": "m"}})",
       R"({"a": {"$regex": "x","$options": "m"}})"},
      {R"({"a": {"$options": "m", "$regex": {"$regularExpression": {"pattern": "x", "options": "i"}}}})",
       R"({"a": {"$regex": "x","$options": "i"}})"},
      {R"({"a": {"b": 1, "$gt": 2}})",
       R"({"a": {"$eq": {"b": {"$numberInt":"1"},"$gt": {"$numberInt":"2"}}}})"},
      {R"({"a": {}})", R"({"a": {"$eq": {}}})"},
      {R"({"a": {"$exists": 0}})", R"({"a": {"$exists": false}})"},
      {R"({"a": {"$exists": "no"}})", R"({"a": {"$exists": true}})"},
      {R"({"a": {"$in": [1, 2]}})", R"({"a": {"$in": [{"$numberInt":"1"},{"$numberInt":"2"}]}})"},
      {R"({"$comment": "x"})", R"({"$comment": "x"})"},
      {R"({"$or": [{"a": 1}]})", R"({"$or": [{"a": {"$eq": {"$numberInt":"1"}}}]})"},
      {R"({"$and": [{"a": 1, "b": 2}]})",
       R"({"$and": [{"a": {"$eq": {"$numberInt":"1"}}},{"b": {"$eq": {"$numberInt":"2"}}}]})"},
      {R"({"$or": [{"a": 1}, {"$or": [{"b": 2}, {"c": 3}]}]})",
       R"({"$or": [{"a": {"$eq": {"$numberInt":"1"}}},{"b": {"$eq": {"$numberInt":"2"}}},{"c": {"$eq": {"$numberInt":"3"}}}]})"},
      {R"({"$nor": [{"a": 1}, {"b": 2}, {"c": 3}]})",
       R"({"$nor": [{"a": {"$eq": {"$numberInt":"1"}}},{"b": {"$eq": {"$numberInt":"2"}}},{"c": {"$eq": {"$numberInt":"3"}}}]})"},
      {R"({"$nor": [{"$nor": [{"a": 1}, {"b": 2}]}]})",
       R"({"$nor": [{"$nor": [{"a": {"$eq": {"$numberInt":"1"}}},{"b": {"$eq": {"$numberInt":"2"}}}]}]})"},
      {R"({"a": {"$not": {"$gt": 5}}})", R"({"a": {"$not": {"$gt": {"$numberInt":"5"}}}})"},
      {R"({"a": {"$not": {"$regularExpression": {"pattern": "x", "options": ""}}}})",
       R"({"a": {"$not": {"$regex": "x","$options": ""}}})"},
      {R"({"a": {"$gt": 1, "$not": {"$lt": 0}}})",
       R"({"$and": [{"a": {"$gt": {"$numberInt":"1"}}},{"a": {"$not": {"$lt": {"$numberInt":"0"}}}}]})"},
      {R"({"a.0.b": 1})", R"({"a.0.b": {"$eq": {"$numberInt":"1"}}})"},
      {R"({"$expr": {"$eq": ["$a", "$b"]}})", R"({"$expr": {"$eq": ["$a","$b"]}})"},
      // An empty filter inside a list stays a document, which reads back.
      {R"({"$nor": [{}]})", R"({"$nor": [{}]})"},
      {R"({"$or": [{}, {"a": 1}]})", R"({"$or": [{},{"a": {"$eq": {"$numberInt":"1"}}}]})"},
  };
  // The input is added to the failure text because all rows share this line.
  for (const Case& c : cases) EXPECT_EQ(MatchRoundTrip(c.in), c.out) << c.in;
}

TEST(MatchTest, ReadsTheTreesTheWriterExpects) {
  // The empty filter matches every document, hence the constant true, which the writer turns back
  // into {}.
  EXPECT_EQ(Read("{}"), "C(true)");
  // A Binary holds two operands, so three filters nest to the left: not (a or b or c) becomes
  // $nor($or(a, b), c).
  EXPECT_EQ(Read(R"({"$nor": [{"a": 1}, {"b": 2}, {"c": 3}]})"),
            R"($nor($or($eq(F(a),C({"$numberInt":"1"})),$eq(F(b),C({"$numberInt":"2"}))),)"
            R"($eq(F(c),C({"$numberInt":"3"}))))");
  // One filter gives no pair to build a Binary from, so it stays a function over a list of one.
  EXPECT_EQ(Read(R"({"$nor": [{"a": 1}]})"), R"(fn:$nor([$eq(F(a),C({"$numberInt":"1"}))]))");
  EXPECT_EQ(Read(R"({"a": {"$in": [1]}})"), R"(fn:$in([F(a),U([{"$numberInt":"1"}])]))");
  EXPECT_EQ(Read(R"({"$comment": "x"})"), R"(fn:$comment(U("x")))");
  // Null counts as false here, as 0 does in the round trips, while the string "no" counts as true.
  EXPECT_EQ(Read(R"({"a": {"$exists": null}})"), "exists(F(a),false)");
  // One reference node serves every predicate of a field.
  Result<ExprPtr> e = ParseMatchExprJSON(R"({"a": {"$gt": 1, "$lt": 2}})");
  // Ends the test on a parse failure, since the lines below read the tree through e.
  ASSERT_TRUE(e.ok());
  const auto* both = (*e)->As<ast::Binary>();
  // This compares pointers, not texts: two separate but equal references to a would fail.
  EXPECT_EQ(both->Left->As<ast::Binary>()->Left, both->Right->As<ast::Binary>()->Left);
}

// Near pairs of rows show which check comes first: $options with 5 fails on its type, $options
// with "i" on the missing $regex.
TEST(MatchTest, RefusesMalformedFilters) {
  struct Case {
    const char* in;
    const char* error;
  };
  // {"$gt": 2, "b": 1} is refused because its first key makes it an operator document; with the
  // keys the other way round it is a value and is accepted. A repeated field is still checked in
  // its later value, as the second "a" with a numeric $regex shows.
  const Case cases[] = {
      {"[1]", "match expressions must be documents"},
      {"5", "match expressions must be documents"},
      {R"({"": 1})", "invalid match expression key"},
      {R"({"a": {"": 1}})", "invalid match expression key"},
      {R"({"a": {"$gt": 1, "": 1}})", "invalid match expression key"},
      {R"({"$and": {}})", "$and should have an array value"},
      {R"({"$or": []})", "$or array must have at least one value"},
      {R"({"$nor": []})", "$nor array must have at least one value"},
      {R"({"$nor": [1]})", "$nor array elements must be documents"},
      {R"({"a..b": 1})", "failed parsing a..b as a field ref: invalid field ref"},
      {R"({"a": {"$not": 5}})", "$not needs a regex or a document"},
      {R"({"a": {"$regex": 5}})", "$regex has to be a string"},
      {R"({"a": {"$options": 5}})", "$options has to be a string"},
      {R"({"a": {"$options": "i"}})", "$options needs a $regex"},
      {R"({"a": {"$gt": 2, "b": 1}})", "unknown operator: b"},
      {R"({"a": 1, "a": {"$regex": 1}})", "$regex has to be a string"},
      {R"({"$expr": "$a."})", "invalid field ref"},
  };
  // The expected text carries the reader's prefix, so an error from the writer cannot pass for one
  // of these.
  for (const Case& c : cases)
    EXPECT_EQ(MatchRoundTrip(c.in), std::string("error: ") + c.error) << c.in;
}

// A negation over any operator document is written as it was read: a range, $in,
// $exists, $size, a regular expression beside a comparison, a negation in it.
TEST(MatchTest, NegationsOfOperatorDocumentsAreWrittenAsRead) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A range under $not stays one operator document instead of splitting into an $and. Negating
  // each bound apart would change the meaning: 7 satisfies not (above 1 and below 5), but it fails
  // "not above 1".
  const Case cases[] = {
      {R"({"a": {"$not": {"$gt": 1, "$lt": 5}}})",
       R"({"a": {"$not": {"$gt": {"$numberInt":"1"},"$lt": {"$numberInt":"5"}}}})"},
      {R"({"a": {"$not": {"$exists": true}}})", R"({"a": {"$not": {"$exists": true}}})"},
      {R"({"a": {"$not": {"$in": [1, 2]}}})",
       R"({"a": {"$not": {"$in": [{"$numberInt":"1"},{"$numberInt":"2"}]}}})"},
      {R"({"a.b": {"$not": {"$size": 2}}})", R"({"a.b": {"$not": {"$size": {"$numberInt":"2"}}}})"},
      {R"({"a": {"$not": {"$regex": "x", "$gt": 1}}})",
       R"({"a": {"$not": {"$gt": {"$numberInt":"1"},"$regex": "x","$options": ""}}})"},
      {R"({"a": {"$not": {"$not": {"$gt": 1}}}})",
       R"({"a": {"$not": {"$not": {"$gt": {"$numberInt":"1"}}}}})"},
      {R"({"a": {"$not": {"$elemMatch": {"b": 1}}, "$gt": 0}})",
       R"({"$and": [{"a": {"$not": {"$elemMatch": {"b": {"$numberInt":"1"}}}}},{"a": {"$gt": {"$numberInt":"0"}}}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchRoundTrip(c.in), c.out) << c.in;
  // Written back, each reads to the tree it came from.
  for (const Case& c : cases) EXPECT_EQ(MatchRoundTrip(c.out), c.out) << c.out;
}

// The failures must come back as a status; an InternalFault thrown by the writer would fail the
// test.
TEST(MatchTest, NegationsThatCannotBeWrittenFailWithAnError) {
  auto a = ast::NewFieldRef("a", nullptr);
  auto b = ast::NewFieldRef("b", nullptr);
  // Predicates on two fields have no one operator document.
  auto two = ast::NewUnary(
      "$not", ast::NewBinary("$and", ast::NewExists(a, true), ast::NewExists(b, true)));
  EXPECT_EQ(DeparseMatchExprErr(two).status().ToString(),
            "$not over predicates on two fields: a and b");
  // A constant names no field for the $not to stand under, and the message gives both its type and
  // its value.
  auto constant = ast::NewUnary("$not", ast::ConstantTrue());
  EXPECT_EQ(DeparseMatchExprErr(constant).status().ToString(),
            "Unary operand must be either MatchRegex or Binary, but got *ast.Constant: true");
}

// The element name a supplies the field and the element value its operators. The argument of
// $elemMatch is a whole predicate, so it brings its own field name b.
TEST(MatchTest, WritesDocumentsOfPredicates) {
  // The pushdown builds element filters as documents of predicates.
  auto elem = ast::NewDocument({ast::NewDocumentElement(
      "a", ast::NewFunction("$elemMatch", ast::NewBinary("$eq", ast::NewFieldRef("b", nullptr),
                                                         ast::ConstantNull())))});
  Result<RawValue> v = DeparseMatchExprErr(elem);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(Text(*v), R"({"a": {"$elemMatch": {"b": {"$eq": null}}}})");
  EXPECT_EQ(DeparseMatchExprErr(ExprPtr(ast::NewVariableRef("v"))).status().ToString(),
            "unsupported expr *ast.VariableRef");
}

}  // namespace
}  // namespace dravo::dravoast::parser
