#include "evaluator/expr/integer_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

TEST(IntegerOpsTest, IntegerDivisionTruncatesAndZeroGivesNull) {
  struct Case {
    ExprPtr e;
    const char* want;
  };
  const Case cases[] = {
      {NewSQLIDivideExpr(I(7), I(2)), "Int64(3)"},
      {NewSQLIDivideExpr(I(-7), I(2)), "Int64(-3)"},
      {NewSQLIDivideExpr(F(7.9), I(1)), "Int64(7)"},
      {NewSQLIDivideExpr(I(5), I(0)), "Null"},
      {NewSQLIDivideExpr(I(5), N()), "Null"},
      {NewSQLIDivideExpr(F(1e300), F(1e-300)), "Null"},  // no 64-bit integer stands for it
      {NewSQLIDivideExpr(F(std::nan("")), I(1)), "Null"},
      // Integers divide exactly and the other numbers as decimals, as MySQL divides.
      {NewSQLIDivideExpr(I(9007199254740993), I(1)), "Int64(9007199254740993)"},
      {NewSQLIDivideExpr(I(INT64_MIN), I(-1)), "Null"},
      {NewSQLIDivideExpr(I(INT64_MIN), I(1)), "Int64(-9223372036854775808)"},
      {NewSQLIDivideExpr(F(0.3), F(0.1)), "Int64(3)"},
      {NewSQLIDivideExpr(F(-0.3), F(0.1)), "Int64(-3)"},
      {NewSQLIDivideExpr(U(18446744073709551615u), I(10)), "Int64(1844674407370955161)"},
      {NewSQLIDivideExpr(U(9007199254740993), I(1)), "Int64(9007199254740993)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.e), c.want) << c.e->String();
  EXPECT_EQ(NewSQLIDivideExpr(I(7), I(2))->EvalType(), types::EvalInt64);
}

TEST(IntegerOpsTest, ModuloKeepsDividendSignAndPositiveZero) {
  struct Case {
    ExprPtr e;
    const char* want;
  };
  const Case cases[] = {
      // A remainder of integers is an integer, exact past 2^53.
      {NewSQLModExpr(I(7), I(3)), "Int64(1)"},
      {NewSQLModExpr(I(-7), I(3)), "Int64(-1)"},
      {NewSQLModExpr(I(7), I(-3)), "Int64(1)"},
      {NewSQLModExpr(I(4), I(2)), "Int64(0)"},
      {NewSQLModExpr(I(9007199254740993), I(10)), "Int64(3)"},
      {NewSQLModExpr(I(INT64_MIN), I(-1)), "Int64(0)"},
      {NewSQLModExpr(I(5), I(0)), "Null"},
      {NewSQLModExpr(F(5.5), I(2)), "Float(1.5)"},
      {NewSQLModExpr(F(-4), I(2)), "Float(0)"},
      {NewSQLModExpr(N(), I(3)), "Null"},
      // With a BIGINT UNSIGNED operand too, exactly, with the dividend's sign and type.
      {NewSQLModExpr(U(5), I(2)), "Uint64(1)"},
      {NewSQLModExpr(U(5), I(-2)), "Uint64(1)"},
      {NewSQLModExpr(I(-5), U(2)), "Int64(-1)"},
      {NewSQLModExpr(U(18446744073709551615u), U(10)), "Uint64(5)"},
      {NewSQLModExpr(U(18446744073709551615u), I(INT64_MIN)), "Uint64(9223372036854775807)"},
      {NewSQLModExpr(I(INT64_MIN), U(9223372036854775808u)), "Int64(0)"},
      {NewSQLModExpr(U(5), U(0)), "Null"},
      {NewSQLModExpr(U(7), Dec("2.5")), "Decimal128(2.0)"},
      // A remainder of decimals is exact, with the more places of the two.
      {NewSQLModExpr(Dec("1.5"), Dec("0.1")), "Decimal128(0.0)"},
      {NewSQLModExpr(Dec("-7.25"), I(2)), "Decimal128(-1.25)"},
      {NewSQLModExpr(I(7), Dec("0.0")), "Null"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.e), c.want) << c.e->String();
  // -4e0 % 2 is a positive zero: its sign bit is clear and it prints as 0.
  Result<SQLValue> z = NewSQLModExpr(F(-4), I(2))->Evaluate(*Context::Background(), {}, {});
  ASSERT_TRUE(z.ok());
  EXPECT_FALSE(std::signbit(z->FloatVal()));
  EXPECT_EQ(z->String(), "0");
  EXPECT_EQ(NewSQLModExpr(I(7), I(3))->EvalType(), types::EvalInt64);
  EXPECT_EQ(NewSQLModExpr(N(), F(3))->EvalType(), types::EvalDouble);
  const struct {
    ExprPtr e;
    types::EvalType want;
  } types_of[] = {
      {NewSQLModExpr(U(5), I(2)), types::EvalUint64},
      {NewSQLModExpr(U(5), U(2)), types::EvalUint64},
      {NewSQLModExpr(I(-5), U(2)), types::EvalInt64},
      {NewSQLModExpr(B(true), U(2)), types::EvalInt64},
      {NewSQLModExpr(U(5), Dec("2.5")), types::EvalDecimal128},
  };
  for (const auto& c : types_of) EXPECT_EQ(c.e->EvalType(), c.want) << c.e->String();
}

TEST(IntegerOpsTest, DivisionLikeFolds) {
  auto a = Col("a", types::EvalInt64);
  EXPECT_EQ(Fold(NewSQLIDivideExpr(I(7), I(2))), "lit Int64(3)");
  EXPECT_EQ(Fold(NewSQLIDivideExpr(a, I(1))), "d.t.a div 1");
  EXPECT_EQ(Fold(NewSQLIDivideExpr(a, I(0))), "lit Null");
  EXPECT_EQ(Fold(NewSQLIDivideExpr(N(), a)), "lit Null");
  EXPECT_EQ(Fold(NewSQLModExpr(a, I(1))), "d.t.a%1");
  EXPECT_EQ(Fold(NewSQLModExpr(a, F(0))), "lit Null");
  EXPECT_EQ(Fold(NewSQLModExpr(I(7), I(0))), "lit Null");
  EXPECT_EQ(Fold(NewSQLModExpr(I(-7), I(3))), "lit Int64(-1)");
  EXPECT_EQ(Reconciled(NewSQLModExpr(Col("s", types::EvalString), I(2))),
            "Convert(d.t.s, float)%2");
}

TEST(IntegerOpsTest, NegationKeepsTheOperandType) {
  EXPECT_EQ(Eval(NewSQLUnaryMinusExpr(I(5))), "Int64(-5)");
  EXPECT_EQ(Eval(NewSQLUnaryMinusExpr(N())), "Null");
  EXPECT_EQ(Eval(NewSQLUnaryMinusExpr(Dec("1.5"))), "Decimal128(-1.5)");
  EXPECT_EQ(Fold(NewSQLUnaryMinusExpr(I(3))), "lit Int64(-3)");
  EXPECT_EQ(Fold(NewSQLUnaryMinusExpr(Dec("1.5"))), "lit Decimal128(-1.5)");
  // Negation is exact: a decimal keeps its digits, and the smallest BIGINT's negation
  // is the decimal that holds it; a column holding it is out of BIGINT's range.
  EXPECT_EQ(Fold(NewSQLUnaryMinusExpr(Dec("-12345678901234567890.125"))),
            "lit Decimal128(12345678901234567890.125)");
  EXPECT_EQ(Fold(NewSQLUnaryMinusExpr(I(INT64_MIN))), "lit Decimal128(9223372036854775808)");
  EXPECT_EQ(
      Eval(NewSQLUnaryMinusExpr(Col("a", types::EvalInt64)), MakeRow({{"a", VInt(INT64_MIN)}})),
      "ERROR 1690 (22003): BIGINT value is out of range in '-(d.t.a)'");
  EXPECT_EQ(NewSQLUnaryMinusExpr(Col("a", types::EvalInt64))->String(), "-d.t.a");
  // Non-numeric operands are converted first: strings to double, others to integer.
  EXPECT_EQ(Reconciled(NewSQLUnaryMinusExpr(Col("s", types::EvalString))),
            "-Convert(d.t.s, float)");
  EXPECT_EQ(Reconciled(NewSQLUnaryMinusExpr(Col("b", types::EvalBoolean))), "-Convert(d.t.b, int)");
  // The type is the converted operand's from the start: the column of a derived table
  // or union over -(x > y) is an integer (-1), not a truth value (read back as 1).
  EXPECT_EQ(NewSQLUnaryMinusExpr(Col("b", types::EvalBoolean))->EvalType(), types::EvalInt64);
  EXPECT_EQ(NewSQLUnaryMinusExpr(Col("s", types::EvalString))->EvalType(), types::EvalDouble);
  // A datetime negates as arithmetic reads it, a decimal that keeps its fraction.
  EXPECT_EQ(NewSQLUnaryMinusExpr(Col("dt", types::EvalDatetime))->EvalType(),
            types::EvalDecimal128);
  EXPECT_EQ(Reconciled(NewSQLUnaryMinusExpr(Col("dt", types::EvalDatetime))),
            "-Convert(d.t.dt, decimal)");
  // -NULL is a double, as NULL in arithmetic.
  EXPECT_EQ(NewSQLUnaryMinusExpr(N())->EvalType(), types::EvalDouble);
  Row row = MakeRow({{"s", VStr("2.5")}});
  Result<ExprPtr> r = NewSQLUnaryMinusExpr(Col("s", types::EvalString))->reconcile();
  EXPECT_EQ(Eval(*r, row), "Float(-2.5)");
  // Any operand failure becomes the operator's own error.
  ExprPtr bad = NewSQLAddExpr({Col("s", types::EvalString), I(1)});  // never reconciled
  EXPECT_EQ(Eval(NewSQLUnaryMinusExpr(bad), row),
            "UnaryMinus expression does not apply to a *evaluator.SQLAddExpr");
}

TEST(IntegerOpsTest, InversionGivesUnsignedBits) {
  EXPECT_EQ(Eval(NewSQLTildeExpr(I(0))), "Uint64(18446744073709551615)");
  EXPECT_EQ(Eval(NewSQLTildeExpr(I(5))), "Uint64(18446744073709551610)");
  EXPECT_EQ(Eval(NewSQLTildeExpr(U(18446744073709551615u))), "Uint64(0)");
  EXPECT_EQ(Eval(NewSQLTildeExpr(F(2.5))), Eval(NewSQLTildeExpr(I(3))));
  EXPECT_EQ(Eval(NewSQLTildeExpr(N())), "Null");
  EXPECT_EQ(Fold(NewSQLTildeExpr(I(0))), "lit Uint64(18446744073709551615)");
  EXPECT_EQ(NewSQLTildeExpr(I(1))->String(), "~1");
  EXPECT_EQ(Reconciled(NewSQLTildeExpr(Col("s", types::EvalString))), "~Convert(d.t.s, int)");
  EXPECT_EQ(NewSQLTildeExpr(Col("i", types::EvalInt64))->EvalType(), types::EvalUint64);
  EXPECT_EQ(NewSQLTildeExpr(N())->EvalType(), types::EvalUint64);
}

}  // namespace
}  // namespace dravo::evaluator
