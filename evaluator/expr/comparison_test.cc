/*
 * Checks the comparison nodes through evaluation, folding, reconciliation and building from an
 * operator's text, and then the comparison of whole rows. Nodes are built directly, so a case that
 * needs converted operands calls for reconciliation itself. Expectations are largely strings,
 * either a value's printed form or a node's text, and so they also fix the operand order and the
 * conversions a step introduces.
 */
#include "evaluator/expr/comparison.h"

#include <gtest/gtest.h>

#include "collation/collation.h"
#include "evaluator/expr/test_util.h"
#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

TEST(ComparisonTest, ThreeValuedResultsAndNullSafeEquality) {
  struct Case {
    ExprPtr e;
    const char* want;
  };
  // NULL makes =, != and < NULL, while <=> and IS answer true or false for it.
  const Case cases[] = {
      {NewSQLComparisonExpr(EQ, N(), N()), "Null"},
      {NewSQLComparisonExpr(NEQ, N(), I(1)), "Null"},
      {NewSQLComparisonExpr(LT, I(1), N()), "Null"},
      {NewSQLComparisonExpr(LT, I(1), I(2)), "Bool(1)"},
      {NewSQLComparisonExpr(LTE, I(2), I(2)), "Bool(1)"},
      {NewSQLComparisonExpr(NEQ, I(2), I(2)), "Bool(0)"},
      {NewSQLComparisonExpr(EQ, S("abc"), S("ABC")), "Bool(0)"},  // utf8_bin
      {NewSQLNullSafeEqualsExpr(N(), N()), "Bool(1)"},
      {NewSQLNullSafeEqualsExpr(I(1), N()), "Bool(0)"},
      {NewSQLIsExpr(N(), N()), "Bool(1)"},
      {NewSQLIsExpr(N(), B(true)), "Bool(0)"},
      {NewSQLIsExpr(N(), B(false)), "Bool(0)"},
      {NewSQLIsExpr(I(0), B(false)), "Bool(1)"},
      {NewSQLIsExpr(I(5), B(true)), "Bool(1)"},
      {NewSQLIsExpr(I(5), N()), "Bool(0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.e), c.want) << c.e->String();

  // Under a case-insensitive collation the strings are equal.
  ExecutionState st;
  // The nodes name no collation of their own, so this one decides; the same pair gave Bool(0) in
  // the table.
  st.collation = *collation::Get("utf8_general_ci");
  Result<SQLValue> ci = NewSQLComparisonExpr(EQ, S("abc"), S("ABC"))
                            ->Evaluate(*Context::Background(), ExecutionConfig{}, st);
  EXPECT_EQ(D(*ci), "Bool(1)");
}

TEST(ComparisonTest, FoldsLiteralsAndNullOperands) {
  auto col = Col("c", types::EvalInt64);
  EXPECT_EQ(Fold(NewSQLComparisonExpr(LT, I(1), I(2))), "lit Bool(1)");
  EXPECT_EQ(Fold(NewSQLComparisonExpr(EQ, S("a"), N())), "lit Null");
  // A column has no value while folding, yet the NULL on the other side settles the result.
  EXPECT_EQ(Fold(NewSQLComparisonExpr(EQ, N(), col)), "lit Null");
  EXPECT_EQ(Fold(NewSQLComparisonExpr(EQ, col, N())), "lit Null");
  // The literal stays on the left; only <=> swaps its operands.
  EXPECT_EQ(Fold(NewSQLComparisonExpr(EQ, I(3), col)), "3 = d.t.c");
  // A comparison that fails stays for evaluation to report.
  ExprPtr mixed =
      NewSQLComparisonExpr(LT, I(1), Literal(values::NewSQLInt64(values::MySQLValueKind, 2)));
  // Folding past the failure would print lit Bool(1); the node's own text shows it was kept.
  EXPECT_EQ(Fold(mixed), "1 < 2");
  EXPECT_EQ(Fold(NewSQLIsExpr(I(0), B(false))), "lit Bool(1)");
  EXPECT_EQ(Fold(NewSQLIsExpr(col, N())), "d.t.c is NULL");
  // The right operand is no literal, which is a fault in the caller and not a MySQL error, hence a
  // throw.
  EXPECT_THROW((void)NewSQLIsExpr(col, col)->FoldConstants(Optimizer()), InternalFault);

  // Kept in a variable because the swap happens inside the node: the same pointer comes back, now
  // printing its operands the other way round.
  ExprPtr flip = NewSQLNullSafeEqualsExpr(I(1), col);
  EXPECT_EQ(flip->FoldConstants(Optimizer()).value(), flip);
  EXPECT_EQ(flip->String(), "d.t.c <=> 1");
  EXPECT_EQ(Fold(NewSQLNullSafeEqualsExpr(N(), N())), "lit Bool(1)");
}

TEST(ComparisonTest, ReconcilesToACommonTypeAndTheBooleanColumnRule) {
  auto flag = Col("flag", types::EvalBoolean);
  auto n = Col("n", types::EvalInt64);
  auto s = Col("s", types::EvalString);
  EXPECT_EQ(Reconciled(NewSQLComparisonExpr(EQ, flag, I(1))), "d.t.flag = Convert(1, boolean)");
  // The rule puts the column first whichever side it came from.
  EXPECT_EQ(Reconciled(NewSQLComparisonExpr(EQ, I(1), flag)), "d.t.flag = Convert(1, boolean)");
  // Neither 2 nor != qualifies for the boolean rule, so here and in the next case the column
  // becomes an integer.
  EXPECT_EQ(Reconciled(NewSQLComparisonExpr(EQ, flag, I(2))), "Convert(d.t.flag, int) = 2");
  EXPECT_EQ(Reconciled(NewSQLComparisonExpr(NEQ, flag, I(1))), "Convert(d.t.flag, int) != 1");
  EXPECT_EQ(Reconciled(NewSQLComparisonExpr(LT, n, s)), "d.t.n < Convert(d.t.s, int)");
  EXPECT_EQ(Reconciled(NewSQLNullSafeEqualsExpr(s, n)), "Convert(d.t.s, int) <=> d.t.n");
  EXPECT_EQ(Reconciled(NewSQLIsExpr(s, B(true))), "Convert(d.t.s, boolean) is 1");
  // A NULL on the right leaves the text unconverted, unlike TRUE above.
  EXPECT_EQ(Reconciled(NewSQLIsExpr(s, N())), "d.t.s is NULL");
  // A date and a text both become datetimes, so the text keeps its clock.
  auto day = Col("day", types::EvalDate);
  for (const ExprPtr& e : {NewSQLComparisonExpr(LT, day, s), NewSQLComparisonExpr(LT, s, day)}) {
    ExprPtr r = e->reconcile().value();
    EXPECT_TRUE(ValidateArgs(*r).ok()) << r->String();
    EXPECT_EQ(r->Child(0).EvalType(), types::EvalDatetime) << r->String();
    EXPECT_EQ(r->Child(1).EvalType(), types::EvalDatetime) << r->String();
  }
  // The unreconciled boolean-column form fails its check; the reconciled one passes.
  ExprPtr raw = NewSQLComparisonExpr(EQ, I(1), flag);
  // Index 0 is the literal 1, which the boolean rule expects already converted.
  EXPECT_EQ(ValidateArgs(*raw).ToString(), "expected EvalType 8 at index 0, but got 12");
  EXPECT_TRUE(ValidateArgs(*raw->reconcile().value()).ok());
  EXPECT_EQ(Eval(raw->reconcile().value(), MakeRow({{"flag", VBool(true)}})), "Bool(1)");
}

TEST(ComparisonTest, BuilderFromOperatorText) {
  auto c = Col("c", types::EvalInt64);
  EXPECT_EQ(ComparisonExpr(c, I(1), "<=").value()->String(), "d.t.c <= 1");
  EXPECT_EQ(ComparisonExpr(c, I(1), "<=>").value()->ExprName(), "SQLNullSafeEqualsExpr");
  // Only != is accepted as the spelling of not-equal; <> is an unknown text here.
  Result<ExprPtr> bad = ComparisonExpr(c, I(1), "<>");
  const auto* e = bad.status().As<mysqlerrors::MySQLError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Code(), 1235);
  EXPECT_EQ(e->State(), "42000");
  EXPECT_EQ(e->MessageText(), "No support for comparison operator '<>'");
  // These throw instead of returning a Status, unlike <> above.
  for (const char* op : {">", ">=", "in", "not in"}) {
    EXPECT_THROW((void)ComparisonExpr(c, I(1), op), InternalFault) << op;
  }
  auto filter = Col("f", types::EvalString, "dravo.Filter");
  Result<ExprPtr> raw = ComparisonExpr(filter, S("{\"a\": 1}"), "=");
  ASSERT_TRUE(raw.ok());
  // No spaces stand around the equals sign, which tells the filter node from a comparison.
  EXPECT_EQ((*raw)->String(), "d.t.f={\"a\": 1}");
  Result<ExprPtr> not_text = ComparisonExpr(filter, I(5), "=");
  EXPECT_EQ(not_text.status().As<mysqlerrors::MySQLError>()->MessageText(),
            "Incorrect usage/placement of 'd.t.f'");
}

TEST(ComparisonTest, RowComparisons) {
  const collation::Collation& bin = collation::Default();
  auto row = [](std::initializer_list<SQLValue> v) { return std::vector<SQLValue>(v); };
  // Gives a value and an error alike as a string, so one form of check covers both.
  auto cmp = [&](const std::vector<SQLValue>& l, const std::vector<SQLValue>& r, const char* op) {
    Result<SQLValue> v = EvaluateComparison(l, r, op, kKind, bin);
    return v.ok() ? D(*v) : v.status().ToString();
  };
  // A NULL leaves open only what the other pairs do not decide.
  struct {
    std::vector<SQLValue> l, r;
    const char* op;
    const char* want;
  } with_nulls[] = {
      {row({VInt(1), VNull()}), row({VInt(2), VInt(3)}), "=", "Bool(0)"},
      {row({VNull(), VInt(1)}), row({VInt(2), VInt(3)}), "=", "Bool(0)"},
      {row({VInt(1), VNull()}), row({VInt(2), VInt(3)}), "!=", "Bool(1)"},
      {row({VInt(1), VNull()}), row({VInt(1), VInt(3)}), "=", "Null"},
      {row({VInt(1), VNull()}), row({VInt(1), VInt(3)}), "!=", "Null"},
      {row({VInt(1), VNull()}), row({VInt(2), VInt(3)}), "<", "Bool(1)"},
      {row({VInt(2), VNull()}), row({VInt(1), VInt(3)}), "<=", "Bool(0)"},
      {row({VNull(), VInt(1)}), row({VInt(2), VInt(3)}), "<", "Null"},
      {row({VInt(1), VNull()}), row({VInt(1), VInt(3)}), ">=", "Null"},
      {row({VNull()}), row({VInt(1)}), "=", "Null"},
  };
  // (NULL, 1) against (2, 3) shows the split: = goes on to 1 and 3 and is false, while < stops at
  // the NULL and is NULL.
  for (const auto& c : with_nulls) EXPECT_EQ(cmp(c.l, c.r, c.op), c.want) << c.op;
  // <=> treats NULL as a value, so the rows go to the plain pairwise comparison.
  EXPECT_EQ(cmp(row({VInt(1), VNull()}), row({VInt(1), VNull()}), "<=>"), "Bool(1)");
  EXPECT_EQ(cmp(row({VInt(1), VInt(2)}), row({VInt(1), VInt(3)}), "<"), "Bool(1)");
  EXPECT_EQ(cmp(row({VInt(2), VInt(0)}), row({VInt(1), VInt(3)}), ">"), "Bool(1)");
  EXPECT_EQ(cmp(row({VInt(1), VInt(3)}), row({VInt(1), VInt(3)}), ">="), "Bool(1)");
  // No NULL is present, so the length difference is an error and not NULL.
  EXPECT_EQ(cmp(row({VInt(1), VInt(2)}), row({VInt(1), VInt(2), VInt(3)}), "="),
            "different number of values on each side (left: 2, right: 3)");
  // The rows compare equal first; the operator text is looked at only afterwards.
  EXPECT_EQ(cmp(row({VInt(1)}), row({VInt(1)}), "<>"),
            "ERROR 1235 (42000): No support for comparison operator '<>'");
}

}  // namespace
}  // namespace dravo::evaluator
