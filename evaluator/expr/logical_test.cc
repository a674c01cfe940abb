/*
 * Checks the AND, OR, XOR and NOT nodes in three ways: the values they compute over TRUE, FALSE
 * and NULL, the trees that constant folding leaves, and the flattening and conversion of their
 * operands. Builders supply literal and column operands, and results are mainly compared as
 * printed text.
 */
#include "evaluator/expr/logical.h"

#include <gtest/gtest.h>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// T, F and N as literals.
ExprPtr Truth(char c) { return c == 'T' ? B(true) : c == 'F' ? B(false) : N(); }
// Text other than the three truth values, such as an error message, passes through unchanged, so a
// failed comparison shows it.
std::string Short(const std::string& d) {
  return d == "Bool(1)" ? "T" : d == "Bool(0)" ? "F" : d == "Null" ? "N" : d;
}

TEST(LogicalTest, ThreeValuedTruthTables) {
  // a, b, a AND b, a OR b, a XOR b, NOT a
  const char* rows[] = {"TTTTFF", "TFFTTF", "TNNTNF", "FFFFFT", "FNFNNT",
                        "NNNNNN", "FTFTTT", "NTNTNN", "NFFNNN"};
  // The nine rows cover each pair of T, F and N. FNFNNT reads: FALSE with NULL gives FALSE for
  // AND, NULL for OR and XOR, and NOT FALSE is TRUE.
  for (const char* r : rows) {
    ExprPtr a = Truth(r[0]), b = Truth(r[1]);
    EXPECT_EQ(Short(Eval(NewSQLAndExpr({a, b}))), std::string(1, r[2])) << r;
    EXPECT_EQ(Short(Eval(NewSQLOrExpr({a, b}))), std::string(1, r[3])) << r;
    EXPECT_EQ(Short(Eval(NewSQLXorExpr({a, b}))), std::string(1, r[4])) << r;
    EXPECT_EQ(Short(Eval(NewSQLNotExpr(a))), std::string(1, r[5])) << r;
  }
  EXPECT_EQ(Short(Eval(NewSQLXorExpr({B(true), B(true), B(true)}))), "T");
  // Nothing short-circuits: a later operand's error wins over an earlier FALSE.
  ExprPtr failing = NewDravoFilterExpr(Col("f", types::EvalString), S("{}"), nullptr);
  EXPECT_EQ(Eval(NewSQLAndExpr({B(false), NewSQLNotExpr(failing)})),
            "could not evaluate predicate with dravo filter expression");
}

TEST(LogicalTest, FoldsLiteralOperands) {
  auto x = Col("x", types::EvalBoolean), y = Col("y", types::EvalBoolean);
  auto i = Col("i", types::EvalInt64);
  struct Case {
    ExprPtr e;
    const char* want;
  };
  // A column folds away only where its value cannot matter: x AND NULL stays, being FALSE for a
  // FALSE x and NULL otherwise, while x XOR NULL is NULL for each x. Dropping the TRUE from i AND
  // TRUE must still leave a truth value, hence the double NOT: 5 becomes 0, then 1.
  const Case cases[] = {
      {NewSQLAndExpr({x, B(true)}), "d.t.x"},
      {NewSQLAndExpr({i, B(true)}), "not not d.t.i"},
      {NewSQLAndExpr({x, B(false)}), "lit Bool(0)"},
      {NewSQLAndExpr({x, N()}), "d.t.x and NULL"},
      {NewSQLAndExpr({x, N(), y, B(true)}), "d.t.x and d.t.y and NULL"},
      {NewSQLAndExpr({B(true), N()}), "lit Null"},
      {NewSQLAndExpr({N(), B(false)}), "lit Bool(0)"},
      {NewSQLOrExpr({x, B(true)}), "lit Bool(1)"},
      {NewSQLOrExpr({x, B(false)}), "d.t.x"},
      {NewSQLOrExpr({N(), B(false)}), "lit Null"},
      {NewSQLXorExpr({x, B(true)}), "not d.t.x"},
      {NewSQLXorExpr({x, y, B(true)}), "not d.t.x xor d.t.y"},
      {NewSQLXorExpr({x, N()}), "lit Null"},
      {NewSQLXorExpr({x, B(false)}), "d.t.x"},
      {NewSQLXorExpr({i, B(false)}), "d.t.i xor 0"},
      {NewSQLNotExpr(N()), "lit Null"},
      {NewSQLNotExpr(I(5)), "lit Bool(0)"},
      {NewSQLNotExpr(x), "not d.t.x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fold(c.e), c.want) << c.e->String();
  // XOR's NULL keeps its literal's kind; AND's takes the optimizer's.
  ExprPtr mysql_null = Literal(values::NewSQLNull(values::MySQLValueKind));
  OptimizerConfig cfg;
  EXPECT_EQ(LiteralValue(*NewSQLXorExpr({x, mysql_null})->FoldConstants(cfg).value())->Kind(),
            values::MySQLValueKind);
  EXPECT_EQ(LiteralValue(*NewSQLAndExpr({B(true), mysql_null})->FoldConstants(cfg).value())->Kind(),
            values::DravoSQLValueKind);
}

TEST(LogicalTest, FlattensAndReconciles) {
  auto a = Col("a", types::EvalBoolean), b = Col("b", types::EvalBoolean);
  auto c = Col("c", types::EvalBoolean), d = Col("d", types::EvalBoolean);
  ExprPtr four = NewSQLAndExpr({NewSQLAndExpr({a, b}), NewSQLAndExpr({c, d})});
  EXPECT_EQ(four->ChildCount(), 4u);
  ExprPtr mixed = NewSQLAndExpr({a, NewSQLOrExpr({b, c})});
  // Printing adds no parentheses, so the child count, not the text, shows that the OR stayed a
  // single operand.
  EXPECT_EQ(mixed->ChildCount(), 2u);
  EXPECT_EQ(mixed->String(), "d.t.a and d.t.b or d.t.c");
  auto s = Col("s", types::EvalString);
  EXPECT_EQ(Reconciled(NewSQLAndExpr({s, a})), "Convert(d.t.s, boolean) and d.t.a");
  EXPECT_EQ(Reconciled(NewSQLAndExpr({Col("i", types::EvalInt64), a})), "d.t.i and d.t.a");
  EXPECT_EQ(Reconciled(NewSQLNotExpr(s)), "not Convert(d.t.s, boolean)");
  // This node never went through reconciliation, so the string operand at index 0 fails the
  // argument check instead of being converted during evaluation.
  EXPECT_EQ(Eval(NewSQLAndExpr({s, a})), "expected EvalType 8 at index 0, but got 2");
}

}  // namespace
}  // namespace dravo::evaluator
