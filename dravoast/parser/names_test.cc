/*
 * Calls two helpers directly, the check of user variable names and the writer of reference chains
 * as dotted paths, and compares their results and exact error texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "dravoast/parser/parser_internal.h"
#include "dravoast/parser/test_util.h"

namespace dravo::dravoast::parser::parser_internal {
namespace {

TEST(VariableNameTest, AcceptsAndRefusesByTheRules) {
  for (const char* ok : {"CURRENT", "x_1", "x", "\u00e9t\u00e9", "\u4e2d", "aB9_"}) {
    EXPECT_TRUE(validateVariableName(ok).ok()) << ok;
  }
  struct Case {
    const char* name;
    const char* error;
  };
  // CURRENT is accepted as a whole name: "CURRENT.x" already fails on its first letter, while
  // "cur.x" gets as far as the dot.
  const Case bad[] = {
      {"ROOT", "'ROOT' starts with an invalid character for a user variable name"},
      {"_x", "'_x' starts with an invalid character for a user variable name"},
      {"1a", "'1a' starts with an invalid character for a user variable name"},
      {"a-b", "'a-b' contains an invalid character for a variable name: '-'"},
      {"CURRENT.x", "'CURRENT.x' starts with an invalid character for a user variable name"},
      {"cur.x", "'cur.x' contains an invalid character for a variable name: '.'"},
      {"", "a user variable name may not be empty"},
  };
  for (const Case& c : bad) EXPECT_EQ(validateVariableName(c.name).ToString(), c.error) << c.name;
}

TEST(MatchFieldNameTest, NamesReferenceChains) {
  // The part 007 is read as a number, so it comes back as 7, without its zeros.
  Result<ExprPtr> e = ParseExprJSON(R"("$a.007.b")");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(*deparseMatchFieldName(e->get()), "a.7.b");
  auto a = ast::NewFieldRef("a", nullptr);
  auto two = ast::NewConstant(testing::JSON("2"));
  // The index comes first and the parent second: index 2 under a gives "a.2".
  EXPECT_EQ(*deparseMatchFieldName(ast::NewArrayIndexRef(two, a).get()), "a.2");
  EXPECT_EQ(*deparseMatchFieldName(ast::NewFieldOrArrayIndexRef(3, nullptr).get()), "3");

  struct Case {
    ExprPtr expr;
    const char* error;
  };
  // The error names the link that is no path part, so x over the variable v reports the variable.
  // An index that is a reference or 1.5 is refused at the index link itself.
  const Case bad[] = {
      {ast::NewFieldRef("x", ast::NewVariableRef("v")), "unsupported expr *ast.VariableRef"},
      {ast::NewArrayIndexRef(a, a), "unsupported expr *ast.ArrayIndexRef"},
      {ast::NewArrayIndexRef(ast::NewConstant(testing::JSON("1.5")), a),
       "unsupported expr *ast.ArrayIndexRef"},
      {ast::NewConstant(testing::JSON("1")), "unsupported expr *ast.Constant"},
      {nullptr, "unsupported expr <nil>"},
  };
  for (const Case& c : bad) {
    EXPECT_EQ(deparseMatchFieldName(c.expr.get()).status().ToString(), c.error);
  }
}

}  // namespace
}  // namespace dravo::dravoast::parser::parser_internal
