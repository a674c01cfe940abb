/*
 * Exercises the expression deparser from both ends: some trees come from parsing JSON text, others
 * are assembled node by node so that shapes the parser would not produce can be written too. The
 * resulting value, or the failure, is turned into text and compared with an exact string, so key
 * order and number form count as much as content. Further tests cover the flag that wraps
 * constants in $literal, the split between returned errors and thrown faults, the sharing of bytes
 * with a constant, and a caller's lookup that replaces chosen nodes during one call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dravoast/ast/ast.h"
#include "dravoast/internal/bsonutil/values.h"
#include "dravoast/parser/parser.h"
#include "dravoast/parser/test_util.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::parser {
namespace {

using testing::JSON;
using testing::Text;

// Builds the constant directly, without the parser, so the JSON string "$a" stays a string here
// instead of turning into a field reference.
ExprPtr C(const char* json) { return ast::NewConstant(JSON(json)); }
ExprPtr Field(const char* name) { return ast::NewFieldRef(name, nullptr); }

// A failure becomes text with an "error: " prefix, which lets one EXPECT_EQ check either outcome.
// Faults are thrown and pass through, so those need EXPECT_THROW.
std::string Deparsed(const ExprPtr& e, bool literal = false) {
  Result<RawValue> v = DeparseExprErr(e, literal);
  if (!v.ok()) return "error: " + v.status().ToString();
  return Text(*v);
}

// Parsing then deparsing gives the one canonical form.
TEST(ExprDeparserTest, WritesTheCanonicalForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The $trunc rows show which precisions survive: an absent one, 0.0, 1.5 and "x" are all dropped
  // on writing, while 2, the long 5000000000 and the reference "$p" are kept. The $and row shows
  // three operands becoming two nested pairs, since the tree holds them as binaries.
  const Case cases[] = {
      {R"({"$not": true})", R"({"$not": [true]})"},
      {R"({"$cond": [1, 2, 3]})",
       R"({"$cond": {"if": {"$numberInt":"1"},"then": {"$numberInt":"2"},"else": {"$numberInt":"3"}}})"},
      {R"({"$and": ["$a","$b","$c"]})", R"({"$and": [{"$and": ["$a","$b"]},"$c"]})"},
      {R"({"$add": [5]})", R"({"$numberInt":"5"})"},
      {R"({"$map": {"in": 1,"input": "$a"}})",
       R"({"$map": {"input": "$a","as": "this","in": {"$numberInt":"1"}}})"},
      {R"({"$let": {"in": "$$x","vars": {"x": 1}}})",
       R"({"$let": {"vars": {"x": {"$numberInt":"1"}},"in": "$$x"}})"},
      {R"({"$let": {"in": 1,"vars": {}}})", R"({"$let": {"vars": {},"in": {"$numberInt":"1"}}})"},
      {R"({"$reduce": {"in": 1,"initialValue": 0,"input": "$a"}})",
       R"({"$reduce": {"input": "$a","initialValue": {"$numberInt":"0"},"in": {"$numberInt":"1"}}})"},
      {R"({"$convert": {"to": "int","input": "$a"}})",
       R"({"$convert": {"input": "$a","to": "int"}})"},
      {R"({"$convert": {"onNull": 0,"to": "int","onError": 1,"input": "$a"}})",
       R"({"$convert": {"input": "$a","to": "int","onError": {"$numberInt":"1"},"onNull": {"$numberInt":"0"}}})"},
      {R"({"$trunc": 1.5})", R"({"$trunc": [{"$numberDouble":"1.5"}]})"},
      {R"({"$trunc": [1.5, 0.0]})", R"({"$trunc": [{"$numberDouble":"1.5"}]})"},
      {R"({"$trunc": [1.5, 1.5]})", R"({"$trunc": [{"$numberDouble":"1.5"}]})"},
      {R"({"$trunc": [1.5,"x"]})", R"({"$trunc": [{"$numberDouble":"1.5"}]})"},
      {R"({"$trunc": [1.5, 2]})", R"({"$trunc": [{"$numberDouble":"1.5"},{"$numberInt":"2"}]})"},
      {R"({"$trunc": [1.5, {"$numberLong": "5000000000"}]})",
       R"({"$trunc": [{"$numberDouble":"1.5"},{"$numberLong":"5000000000"}]})"},
      {R"({"$trunc": [1.5,"$p"]})", R"({"$trunc": [{"$numberDouble":"1.5"},"$p"]})"},
      {R"({"$literal": 1})", R"({"$numberInt":"1"})"},
      {R"({"$literal": "$a"})", R"({"$literal": "$a"})"},
      {R"({"$literal": [1]})", R"({"$literal": [{"$numberInt":"1"}]})"},
      {R"({"$literal": {"a": 1}})", R"({"$literal": {"a": {"$numberInt":"1"}}})"},
      {R"("a")", R"("a")"},
      {R"("$a.007.b")", R"("$a.7.b")"},
      {R"("$$x.b")", R"("$$x.b")"},
      {R"({"$arrayElemAt": ["$a", 0]})", R"({"$arrayElemAt": ["$a",{"$numberInt":"0"}]})"},
      {R"({"a": {"b": 1}})", R"({"a": {"b": {"$numberInt":"1"}}})"},
      {R"([1,"$a"])", R"([{"$numberInt":"1"},"$a"])"},
      {"{}", "{}"},
      {"[]", "[]"},
  };
  for (const Case& c : cases) {
    Result<ExprPtr> e = ParseExprJSON(c.in);
    // ASSERT rather than EXPECT, because the next statement dereferences the result.
    ASSERT_TRUE(e.ok()) << c.in << ": " << e.status().ToString();
    EXPECT_EQ(Deparsed(*e), c.out) << c.in;
    // The canonical form reads back to the same form.
    Result<ExprPtr> again = ParseExpr(DeparseExpr(*e));
    ASSERT_TRUE(again.ok()) << c.out;
    EXPECT_EQ(Deparsed(*again), c.out) << c.out;
  }
}

TEST(ExprDeparserTest, PlacesLiteralsWhereTheyKeepTheirMeaning) {
  EXPECT_EQ(Deparsed(C(R"("")")), R"("")");
  // Written bare, "$a" would read back as a field reference, so it is wrapped even though the flag
  // is off. The plain "" above has no such second reading.
  EXPECT_EQ(Deparsed(C(R"("$a")")), R"({"$literal": "$a"})");
  EXPECT_EQ(Deparsed(ast::NewArray({C("1"), C("2")})),
            R"([{"$numberInt":"1"},{"$numberInt":"2"}])");
  EXPECT_EQ(Deparsed(C("null"), true), R"({"$literal": null})");
  // The flag passes through a document to its field values: the wrapper lands on the 1 inside, not
  // around the document.
  EXPECT_EQ(Deparsed(ast::NewDocument({ast::NewDocumentElement("a", C("1"))}), true),
            R"({"a": {"$literal": {"$numberInt":"1"}}})");
  // The operand of a one-argument operator never gets the flag.
  EXPECT_EQ(Deparsed(ast::NewUnary("$not", C("1")), true), R"({"$not": [{"$numberInt":"1"}]})");
  // Nor does the argument of the date-text operators, however deep.
  auto format = ast::NewFunction("$dateToString",
                                 ast::NewDocument({ast::NewDocumentElement("format", C(R"("%Y")")),
                                                   ast::NewDocumentElement("date", Field("d"))}));
  EXPECT_EQ(Deparsed(format, true), R"({"$dateToString": {"format": "%Y","date": "$d"}})");
  // An operator outside the date-text group does hand the flag to its argument, in contrast to
  // $dateToString above.
  EXPECT_EQ(Deparsed(ast::NewFunction("$size", C("1")), true),
            R"({"$size": {"$literal": {"$numberInt":"1"}}})");
  // Both operands receive the flag, but it changes constants alone; the field reference is written
  // as usual.
  EXPECT_EQ(Deparsed(ast::NewBinary("$add", Field("a"), C("1")), true),
            R"({"$add": ["$a",{"$literal": {"$numberInt":"1"}}]})");
}

TEST(ExprDeparserTest, WritesHandBuiltShapes) {
  // A missing index is written as null in its place, which keeps the array at two elements.
  EXPECT_EQ(Deparsed(ast::NewArrayIndexRef(nullptr, Field("a"))),
            R"({"$arrayElemAt": ["$a",null]})");
  // References link from the last part back to the first, so the writer has to reverse the chain:
  // b, then 0, then a gives "$a.0.b".
  EXPECT_EQ(Deparsed(ast::NewFieldRef("b", ast::NewFieldOrArrayIndexRef(0, Field("a")))),
            R"("$a.0.b")");
  EXPECT_EQ(Deparsed(ast::NewFieldRef("b", ast::NewVariableRef("x"))), R"("$$x.b")");
  // The match nodes below are built over a field-like reference, hence the cast from the general
  // expression pointer.
  auto a = ast::PtrAs<ast::FieldLikeRef>(Field("a"));
  EXPECT_EQ(Deparsed(ast::NewExists(a, false)), R"({"a": {"$exists": false}})");
  EXPECT_EQ(Deparsed(ast::NewMatchRegex(a, "x", "")), R"({"a": {"$regex": "x","$options": ""}})");
  EXPECT_EQ(Deparsed(ast::NewAggExpr(Field("a"))), R"({"$expr": "$a"})");
  EXPECT_EQ(Deparsed(ast::NewUnknown(JSON(R"({"x": [1]})"))), R"({"x": [{"$numberInt":"1"}]})");
  // The parser would turn this text into nested binaries; a function node built by hand keeps its
  // three arguments flat.
  EXPECT_EQ(Deparsed(ast::NewFunction("$add", ast::NewArray({C("1"), C("2"), C("3")}))),
            R"({"$add": [{"$numberInt":"1"},{"$numberInt":"2"},{"$numberInt":"3"}]})");
}

TEST(ExprDeparserTest, FailuresAtTheTopAreErrorsAndBelowAreFaults) {
  EXPECT_EQ(Deparsed(nullptr), "error: unsupported expr <nil>");
  // This entry point returns a bare value and has no status to carry the error, so the same null
  // input throws.
  EXPECT_THROW(DeparseExpr(nullptr), InternalFault);
  EXPECT_EQ(
      Deparsed(ast::NewExists(
          ast::PtrAs<ast::FieldLikeRef>(ast::NewFieldRef("a", ast::NewVariableRef("v"))), true)),
      "error: unsupported expr *ast.VariableRef");
  // The null sits below the top, as the "then" child, so even the status-returning call throws.
  EXPECT_THROW(DeparseExprErr(ast::NewConditional(C("1"), nullptr, C("2"))), InternalFault);
}

// Names reach documents from SQL too; a 0 byte would end the key on the wire.
TEST(ExprDeparserTest, KeysWithZeroBytesAreErrorsAtAnyDepth) {
  // The explicit length is needed: built from the literal alone, the string would stop at the 0
  // byte and hold just "a".
  auto bad = ast::NewDocument({ast::NewDocumentElement(std::string("a\0b", 3), C("1"))});
  EXPECT_EQ(Deparsed(bad), "error: BSON element key cannot contain null bytes");
  EXPECT_EQ(Deparsed(ast::NewBinary("$eq", Field("x"), ast::NewArray({bad}))),
            "error: BSON element key cannot contain null bytes");
  // An operator's name is written as a key too, so it passes the same check; here the 0 byte is
  // the last of three.
  EXPECT_EQ(Deparsed(ast::NewFunction(std::string("$a\0", 3), C("1"))),
            "error: BSON element key cannot contain null bytes");
}

TEST(ExprDeparserTest, BareConstantsShareTheirBytes) {
  ExprPtr c = C(R"("text")");
  RawValue v = DeparseExpr(c);
  // Compares addresses, not contents, so a deparser that copied equal bytes would fail here.
  EXPECT_EQ(v.Data.data(), c->As<ast::Constant>()->Value.Data.data());
}

// The values a caller knows stand for their nodes wherever those are written,
// except under literals; the node written itself is always written.
TEST(ExprDeparserTest, KnownValuesStandForTheirNodes) {
  // Matches by node address, so another node with the same content is not replaced. Returning
  // nullopt leaves the node to be written normally.
  struct Known final : KnownExprValues {
    const ast::Expr* node = nullptr;
    RawValue value;
    std::optional<bsoncore::Value> Find(const ast::Expr* e) const override {
      if (e != node) return std::nullopt;
      return value.Core();
    }
  };
  ExprPtr inner = ast::NewBinary("$add", Field("a"), C("1"));
  ExprPtr outer = ast::NewBinary("$multiply", inner, Field("b"));
  Known known;
  known.node = inner.get();
  // A key that writing the inner $add could not yield, so its presence in the output proves the
  // lookup was used.
  known.value = JSON(R"({"$stand_in": "x"})");
  Result<RawValue> v = DeparseExprErr(outer.get(), known);
  ASSERT_TRUE(v.ok()) << v.status().ToString();
  EXPECT_EQ(Text(*v), R"({"$multiply": [{"$stand_in": "x"},"$b"]})");
  // Known nothing, the tree writes as it does alone.
  known.node = nullptr;
  v = DeparseExprErr(outer.get(), known);
  ASSERT_TRUE(v.ok()) << v.status().ToString();
  EXPECT_EQ(Text(*v), Deparsed(outer));
  // Outside the call nothing is consulted any more.
  known.node = inner.get();
  // The lookup object is still alive and set to match the inner node, so this would show a lookup
  // left in force after the earlier call.
  EXPECT_EQ(Deparsed(outer), Deparsed(ast::NewBinary("$multiply", inner, Field("b"))));
  EXPECT_NE(Deparsed(outer), R"({"$multiply": [{"$stand_in": "x"},"$b"]})");
}

}  // namespace
}  // namespace dravo::dravoast::parser
