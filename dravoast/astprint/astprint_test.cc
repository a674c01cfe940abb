/*
 * Parses small Extended JSON inputs, or builds nodes by hand, prints them and compares the text
 * with a literal. The parsing helpers dereference the parser's result unchecked, so the inputs
 * given to them must parse; trees that should fail are put together with the ast constructors
 * instead. The canonical tests look at number types and at errors, the shell tests at single
 * values, pipeline layout and the depth limit. The depth test encodes its BSON bytes itself and
 * prints on a statement stack.
 */
#include "dravoast/astprint/astprint.h"

#include <gtest/gtest.h>

#include <string>

#include "dravoast/internal/jsonutil/jsonutil.h"
#include "dravoast/parser/parser.h"
#include "internal/concurrency/statement_stack.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::astprint {
namespace {

// Callers pass JSON(...).Core() straight on to Shell: the temporary lives to the end of the full
// expression, so its bytes outlast the print.
ast::RawValue JSON(std::string_view text) { return ast::RawValue::Own(jsonutil::ParseJSON(text)); }

ast::ExprPtr Expr(std::string_view text) { return *parser::ParseExprJSON(text); }

ast::StagePtr Stage(std::string_view text) { return *parser::ParseStageJSON(text); }

// ShellPrintConstant appends, so starting from an empty string makes the result the text of this
// one value.
std::string Shell(const bsoncore::Value& v) {
  std::string out;
  ShellPrintConstant(&out, v);
  return out;
}

TEST(CanonicalTextTest, KeepsEveryNumbersType) {
  EXPECT_EQ(String(Expr("5")), R"({"$numberInt":"5"})");
  EXPECT_EQ(String(Expr("5.0")), R"({"$numberDouble":"5.0"})");
  EXPECT_EQ(String(Expr(R"("$a.b")")), R"("$a.b")");
  EXPECT_EQ(String(Expr(R"({"$literal": "<&>"})")), R"("<&>")");
  // The plain 10 would be an int32 as an expression, like the 5 above, but a limit stage prints it
  // as an int64.
  EXPECT_EQ(String(Stage(R"({"$limit": 10})")), R"({"$limit":{"$numberLong":"10"}})");
  // The short predicate {"a": 1} prints with its $eq spelled out.
  auto p = *parser::ParsePipelineJSON(R"([{"$match": {"a": 1}}, {"$project": {"b": "$c"}}])");
  EXPECT_EQ(String(p), R"([{"$match":{"a":{"$eq":{"$numberInt":"1"}}}},{"$project":{"b":"$c"}}])");
  // Match predicates print in their aggregation form.
  EXPECT_EQ(String(*parser::ParseMatchExprJSON(R"({"a": {"$exists": true}})")),
            R"({"a":{"$exists":true}})");
}

// The text is a structural key: a node that cannot be written must never print
// as an empty text that another failing node would share.
TEST(CanonicalTextTest, FailuresAreErrorsNotEmptyTexts) {
  // Two trees that fail for different reasons: a null project item, and a sort on a variable
  // reference. Each must give its own message.
  auto bad1 = ast::NewProjectStage({nullptr});
  auto bad2 = ast::NewSortStage({ast::NewSortItem(ast::NewVariableRef("v"), false)});
  EXPECT_EQ(StringErr(bad1).status().ToString(), "unsupported project item <nil>");
  EXPECT_EQ(StringErr(bad2).status().ToString(), "unsupported expr *ast.VariableRef");
  EXPECT_FALSE(StringErr(ast::NewGroupItem("a", nullptr)).ok());
  EXPECT_FALSE(StringErr(ast::NodePtr()).ok());
  EXPECT_THROW(String(bad1), InternalFault);
  // The string starts out non-empty so that the check can tell "left untouched" from "cleared": a
  // failed Print must leave the "x" in place.
  std::string out = "x";
  EXPECT_FALSE(Print(&out, bad2.get()).ok());
  EXPECT_EQ(out, "x");

  // Nested deeper than the text writer reads: an error as well.
  ast::ExprPtr deep = ast::NewConstant(JSON("1"));
  for (int i = 0; i < 150; ++i) deep = ast::NewUnary("$not", deep);
  Result<std::string> text = StringErr(deep);
  // ASSERT rather than EXPECT: the test stops here if printing worked, before the lines below read
  // an error that would not be there.
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.status().ToString().find("nesting too deep"), std::string::npos)
      << text.status().ToString();
}

TEST(ShellTextTest, StagesAndValues) {
  EXPECT_EQ(ShellString(Stage(R"({"$limit": 10})")), R"({"$limit": NumberLong("10")})");
  EXPECT_EQ(ShellString(Expr("5")), R"(NumberInt("5"))");
  EXPECT_EQ(Shell(JSON(R"({"a": 1, "b": "x"})").Core()), R"({"a": NumberInt("1"),"b": "x"})");
  EXPECT_EQ(Shell(JSON("{}").Core()), "{}");
  EXPECT_EQ(Shell(JSON("[]").Core()), "[]");
  EXPECT_EQ(Shell(JSON("[1, {\"$numberLong\": \"2\"}]").Core()),
            R"([NumberInt("1"),NumberLong("2")])");
  EXPECT_EQ(ShellString(ast::NodePtr()), "");
  // A group item is no pipeline, stage or expression, so its shell text is empty and its null
  // expression raises nothing. The canonical text of the same node is an error. A stage that
  // cannot be deparsed, as on the next line, throws.
  EXPECT_EQ(ShellString(ast::NewGroupItem("a", nullptr)), "");
  EXPECT_THROW(ShellString(ast::NewProjectStage({nullptr})), InternalFault);
}

TEST(ShellTextTest, ValuesOfEveryType) {
  struct Case {
    const char* json;
    const char* shell;
  };
  // Some rows pin rules that are easy to miss. Doubles keep ".0" when whole, and turn to exponents
  // for large and small values: 123456.0 stays plain, 1000000.0 is 1E+06, 0.00001 is 1E-05. Regex
  // options are sorted, "mi" to "im". Binary subtypes are hexadecimal in the input and decimal in
  // the output, "80" to 128. Dates drop trailing zeros of the milliseconds, 1120 to 01.12, and the
  // whole fraction when it is zero.
  const Case cases[] = {
      {"5.0", "5.0"},
      {"0.5", "0.5"},
      {"123456.0", "123456.0"},
      {"1000000.0", "1E+06"},
      {"1500000.0", "1.5E+06"},
      {"0.0001", "0.0001"},
      {"0.00001", "1E-05"},
      {"-0.0", "-0.0"},
      {R"({"$numberDouble": "Infinity"})", "Infinity"},
      {R"({"$numberDouble": "-Infinity"})", "-Infinity"},
      {R"({"$numberDouble": "NaN"})", "NaN"},
      {R"("tab\t quote\" lt<")", R"("tab\t quote\" lt\u003c")"},
      {R"("\u0001&>\u2028")", R"("\u0001\u0026\u003e\u2028")"},
      {R"({"$regularExpression": {"pattern": "a/b", "options": "mi"}})", R"(/a\/b/im)"},
      {R"({"$timestamp": {"t": 5, "i": 1}})", "Timestamp(5,1)"},
      {R"({"$date": {"$numberLong": "0"}})", R"(ISODate("1970-01-01T00:00:00"))"},
      {R"({"$date": {"$numberLong": "1500"}})", R"(ISODate("1970-01-01T00:00:01.5"))"},
      {R"({"$date": {"$numberLong": "1120"}})", R"(ISODate("1970-01-01T00:00:01.12"))"},
      {R"({"$date": {"$numberLong": "-1"}})", R"(ISODate("1969-12-31T23:59:59.999"))"},
      {R"({"$oid": "0123456789abcdef01234567"})", R"(ObjectId("0123456789abcdef01234567"))"},
      {R"({"$binary": {"base64": "AQID", "subType": "80"}})", R"(BinData(128, "AQID"))"},
      {R"({"$numberDecimal": "1.50"})", R"(NumberDecimal("1.50"))"},
      {R"({"$numberLong": "-7"})", R"(NumberLong("-7"))"},
      {R"({"$minKey": 1})", "MinKey"},
      {R"({"$maxKey": 1})", "MaxKey"},
      {R"({"$undefined": true})", "undefined"},
      {"null", "null"},
      {"true", "true"},
      {R"x({"$code": "f()"})x", R"x(Code("f()"))x"},
      {R"({"$symbol": "s"})", R"(Symbol("s"))"},
      {R"({"$dbPointer": {"$ref": "db.c", "$id": {"$oid": "0123456789abcdef01234567"}}})",
       R"(DBPointer("db.c", ObjectId("0123456789abcdef01234567")))"},
      {R"x({"$code": "f()", "$scope": {"a": 1, "b": "$x"}})x",
       R"x(Code("f()", {"a": NumberInt("1"),"b": "$x"}))x"},
      // A scope that is no expression shows as the document it is.
      {R"x({"$code": "f", "$scope": {"x": {"$let": 5}}})x",
       R"x(Code("f", {"x": {"$let": NumberInt("5")}}))x"},
  };
  // The input is added to the message because the loop has one expectation for the whole table.
  for (const Case& c : cases) EXPECT_EQ(Shell(JSON(c.json).Core()), c.shell) << c.json;

  // BSON numbers its types 1 to 19, besides minKey and maxKey, so 20 names no type.
  std::vector<uint8_t> bytes;
  EXPECT_THROW(Shell(bsoncore::Value{bsontype::Type{20}, bytes}), InternalFault);
}

TEST(ShellTextTest, PipelineLayout) {
  auto p = *parser::ParsePipelineJSON(R"([{"$limit": 1}, {"$skip": 2}])");
  EXPECT_EQ(ShellString(p),
            "[\n\t{\"$limit\": NumberLong(\"1\")},\n\t{\"$skip\": NumberLong(\"2\")}\n ]\n");
  std::string flat;
  // With the flag off, the line feed after "[" remains, but the breaks before the stages and
  // before " ]" are gone.
  ShellPrintPipeline(&flat, *p);
  EXPECT_EQ(flat, "[\n{\"$limit\": NumberLong(\"1\")},{\"$skip\": NumberLong(\"2\")} ]\n");
  std::string empty;
  ShellPrintPipeline(&empty, *ast::NewPipeline({}), true);
  // With no stages, the line feed after "[" is followed directly by the one before " ]".
  EXPECT_EQ(empty, "[\n\n ]\n");
}

// Arrays nested `levels` deep around the int32 7, built in one pass.
std::vector<uint8_t> NestedArrays(int levels) {
  std::vector<uint8_t> b;
  // BSON integers are little-endian, so the lowest byte goes first.
  auto int32 = [&](int32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  for (int l = 0; l < levels; ++l) {
    // Each level costs 4 bytes of length, 1 of type, 2 of key "0" and 1 terminator; the innermost
    // adds 4 for the int32. With levels = 2 the outer length is 4 + 8 * 2 = 20 and the inner 4 + 8
    // * 1 = 12.
    int32(4 + 8 * (levels - l));  // 12 bytes for the innermost array, 8 more per level
    // 0x04 is BSON's type byte for an array, 0x10 for an int32; only the last level holds the
    // number.
    b.push_back(l + 1 < levels ? 0x04 : 0x10);
    b.push_back('0');
    b.push_back(0);
  }
  int32(7);
  // Every array ends right after its single element, so all the terminators fall together behind
  // the number.
  b.insert(b.end(), static_cast<size_t>(levels), 0);
  return b;
}

TEST(ShellTextTest, PrintsUpToTheDepthLimitOnAStatementStack) {
  std::string text, deeper;
  Status s = RunOnStatementStack([&] {
    std::vector<uint8_t> bytes = NestedArrays(kMaxTreeDepth);
    ShellPrintConstant(&text, bsoncore::Value{bsontype::Type::Array, bytes});
    std::vector<uint8_t> more = NestedArrays(kMaxTreeDepth + 1);
    ShellPrintConstant(&deeper, bsoncore::Value{bsontype::Type::Array, more});
  });
  ASSERT_TRUE(s.ok()) << s.ToString();
  // Appended in place: gcc 12 at -O2 misreads `std::string(n, '[') + "..."` as a copy
  // beyond the temporary's short-string buffer (-Warray-bounds).
  std::string expected(kMaxTreeDepth, '[');
  expected.append("NumberInt(\"7\")").append(kMaxTreeDepth, ']');
  EXPECT_EQ(text, expected);
  // The deepest array is left out.
  EXPECT_EQ(deeper.size(), 2u * kMaxTreeDepth);
}

}  // namespace
}  // namespace dravo::dravoast::astprint
