#include "evaluator/expr/arithmetic.h"

#include <gtest/gtest.h>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

std::string Arith(SQLValue l, SQLValue r, ArithmeticOperator op) {
  Result<SQLValue> v = DoArithmetic(l, r, op);
  return v.ok() ? D(*v) : v.status().ToString();
}

TEST(ArithmeticTest, ChoosesIntegerDoubleOrDecimalPaths) {
  EXPECT_EQ(Arith(VInt(2), VInt(3), ADD), "Int64(5)");
  EXPECT_EQ(Arith(VInt(2), VDec("3.0"), ADD), "Decimal128(5.0)");
  EXPECT_EQ(Arith(VInt(5), VInt(7), SUB), "Int64(-2)");
  EXPECT_EQ(Arith(VInt(7), VInt(2), DIV), "Float(3.5)");
  EXPECT_EQ(Arith(VUint(7), VInt(2), ADD), "Decimal128(9)");
  EXPECT_EQ(Arith(VFlt(1.5), VInt(2), ADD), "Float(3.5)");
  // A double makes a double operation, a decimal or a large integer operand included.
  EXPECT_EQ(Arith(VFlt(1.5), VDec("0.25"), ADD), "Float(1.75)");
  EXPECT_EQ(Arith(VFlt(1e20), VInt(9007199254740993), MULT), "Float(9.007199254740992e35)");
  EXPECT_THROW((void)DoArithmetic(VInt(1), values::NewSQLInt64(values::MySQLValueKind, 1), ADD),
               InternalFault);
  // A decimal quotient keeps MySQL's places, whole groups of nine.
  Result<SQLValue> q = DoArithmetic(VDec("7.0"), VInt(2), DIV);
  EXPECT_EQ(q->DecimalVal().PlainString(), "3.500000000");
}

TEST(ArithmeticTest, IntegersComputeExactlyAsBigintsAndFailPastItsRange) {
  // MySQL's BIGINT arithmetic: exact beyond a double's 2^53, an error past 64 bits
  // (a double there would sit in a BIGINT column).
  struct Case {
    SQLValue l, r;
    ArithmeticOperator op;
    std::string want;
  } cases[] = {
      {VInt(9007199254740993), VInt(1), ADD, "Int64(9007199254740994)"},
      {VInt(9007199254740992), VInt(1), ADD, "Int64(9007199254740993)"},
      {VInt(3037000499), VInt(3037000499), MULT, "Int64(9223372030926249001)"},
      {VInt(-9223372036854775807), VInt(1), SUB, "Int64(-9223372036854775808)"},
      {VBool(true), VInt(1), ADD, "Int64(2)"},
      {VInt(9223372036854775807), VInt(1), ADD,
       "ERROR 1690 (22003): BIGINT value is out of range in '(9223372036854775807 + 1)'"},
      {VInt(4294967296), VInt(4294967296), MULT,
       "ERROR 1690 (22003): BIGINT value is out of range in '(4294967296 * 4294967296)'"},
      {VInt(-9223372036854775807), VInt(2), SUB,
       "ERROR 1690 (22003): BIGINT value is out of range in '(-9223372036854775807 - 2)'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Arith(c.l, c.r, c.op), c.want)
        << D(c.l) << " " << static_cast<int>(c.op) << " " << D(c.r);
  }
  // The same on the evaluation of a node over columns.
  auto a = Col("a", types::EvalInt64), b = Col("b", types::EvalInt64);
  const Row row = MakeRow({{"a", VInt(9223372036854775807)}, {"b", VInt(2)}});
  EXPECT_EQ(Eval(NewSQLAddExpr({a, b}), row),
            "ERROR 1690 (22003): BIGINT value is out of range in '(9223372036854775807 + 2)'");
  EXPECT_EQ(Eval(NewSQLSubtractExpr(b, a), row), "Int64(-9223372036854775805)");
}

TEST(ArithmeticTest, ADecimalQuotientIsCutAtMySQLsPlaces) {
  // Each operand's places go up to whole groups of nine; a group more when those leave
  // fewer than four to spare; the digits beyond are dropped, not rounded (MySQL's
  // CAST(q AS DECIMAL(40, 30)) shows them).
  struct Case {
    const char* dividend;
    const char* divisor;
    const char* want;
  } cases[] = {
      {"1", "3", "0.333333333"},
      {"2", "3", "0.666666666"},
      {"-1", "3", "-0.333333333"},
      {"1.00000", "3", "0.333333333"},
      {"1.000000", "3", "0.333333333333333333"},
      {"1", "3.0", "0.333333333"},
      {"1", "0.25", "4.000000000"},
      {"1.50", "7", "0.214285714"},
      {"0.333333333", "7", "0.047619047571428571"},
      {"100", "7.5", "13.333333333"},
      {"1.5", "0.7", "2.142857142857142857"},
  };
  for (const Case& c : cases) {
    Result<SQLValue> got = DoArithmetic(VDec(c.dividend), VDec(c.divisor), DIV);
    ASSERT_TRUE(got.ok()) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(got->DecimalVal().PlainString(), c.want) << c.dividend << " / " << c.divisor;
  }
}

TEST(ArithmeticTest, DivisionByZeroAndNullGiveNull) {
  EXPECT_EQ(Eval(NewSQLDivideExpr(I(10), I(0))), "Null");
  EXPECT_EQ(Eval(NewSQLDivideExpr(I(10), N())), "Null");
  EXPECT_EQ(Eval(NewSQLDivideExpr(N(), I(0))), "Null");
  EXPECT_EQ(Eval(NewSQLAddExpr({I(1), N(), I(2)})), "Null");
  EXPECT_EQ(Eval(NewSQLMultiplyExpr({I(2), I(3), I(4)})), "Int64(24)");
}

TEST(ArithmeticTest, FoldsLiteralsIntoOneNonNeutralLiteral) {
  auto a = Col("a", types::EvalInt64);
  auto f = Col("f", types::EvalDouble);
  struct Case {
    ExprPtr e;
    const char* want;
  };
  const Case cases[] = {
      {NewSQLAddExpr({I(2), I(3)}), "lit Int64(5)"},
      {NewSQLAddExpr({I(2), Dec("3.0")}), "lit Decimal128(5.0)"},
      {NewSQLAddExpr({NewSQLAddExpr({a, I(1)}), I(2)}), "3+d.t.a"},
      {NewSQLAddExpr({a, I(5)}), "5+d.t.a"},
      {NewSQLAddExpr({NewSQLAddExpr({a, I(1)}), I(-1)}), "d.t.a"},
      // A neutral constant that would change the type stays: a * 1.0 is a decimal of
      // one place, a / 1 a double.
      {NewSQLMultiplyExpr({NewSQLMultiplyExpr({a, I(2)}), Dec("0.5")}), "1.0*d.t.a"},
      {NewSQLAddExpr({a, F(0)}), "0+d.t.a"},
      {NewSQLMultiplyExpr({a, I(0)}), "0*d.t.a"},
      {NewSQLAddExpr({NewSQLAddExpr({I(1), N()}), a}), "lit Null"},
      {NewSQLSubtractExpr(a, I(0)), "d.t.a"},
      {NewSQLSubtractExpr(I(0), a), "0-d.t.a"},
      {NewSQLSubtractExpr(I(5), I(7)), "lit Int64(-2)"},
      {NewSQLSubtractExpr(N(), a), "lit Null"},
      {NewSQLDivideExpr(a, I(1)), "d.t.a/1"},
      {NewSQLDivideExpr(a, I(0)), "lit Null"},
      {NewSQLDivideExpr(I(7), I(2)), "lit Float(3.5)"},
      {NewSQLDivideExpr(I(7), I(0)), "lit Null"},
      // A double may be a FLOAT, which an operation makes a DOUBLE.
      {NewSQLAddExpr({f, I(0)}), "0+d.t.f"},
      {NewSQLMultiplyExpr({f, I(1)}), "1*d.t.f"},
      {NewSQLSubtractExpr(f, I(0)), "d.t.f-0"},
      {NewSQLDivideExpr(f, I(1)), "d.t.f/1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fold(c.e), c.want) << c.e->String();
}

TEST(ArithmeticTest, AQuotientIsComputedAsItsTypeSays) {
  // A double operand makes a double quotient, as in MySQL; decimals and integers a
  // decimal one, cut at MySQL's places.
  auto f = Col("f", types::EvalDouble), n = Col("n", types::EvalInt64);
  EXPECT_EQ(NewSQLDivideExpr(f, Dec("3.0"))->EvalType(), types::EvalDouble);
  EXPECT_EQ(NewSQLDivideExpr(Dec("3.0"), f)->EvalType(), types::EvalDouble);
  const Row row = MakeRow({{"f", VFlt(808.7)}, {"n", VInt(1)}});
  struct QuotientCase {
    ExprPtr e;
    std::string want;
  } cases[] = {
      {NewSQLDivideExpr(f, Dec("3.0"))->reconcile().value(), "Float(269.56666666666666)"},
      {NewSQLDivideExpr(n, Dec("-3.75")), "Decimal128(-0.266666666)"},
      {NewSQLDivideExpr(Dec("2.25"), n), "Decimal128(2.250000000)"},
      {NewSQLDivideExpr(NewSQLMultiplyExpr({n, Dec("2.5")}), I(3)), "Decimal128(0.833333333)"},
  };
  for (const QuotientCase& c : cases) {
    EXPECT_EQ(Eval(c.e, row), c.want) << c.e->String();
  }
  EXPECT_EQ(Eval(NewSQLDivideExpr(F(808.7), Dec("3.0"))->reconcile().value()),
            "Float(269.56666666666666)");
}

TEST(ArithmeticTest, StaticTypesAndReconciliation) {
  auto u = Col("u", types::EvalUint64), n = Col("n", types::EvalInt64);
  auto i32 = Col("i", types::EvalInt32), s = Col("s", types::EvalString);
  EXPECT_EQ(NewSQLSubtractExpr(u, n)->EvalType(), types::EvalDecimal128);
  EXPECT_EQ(NewSQLSubtractExpr(i32, i32)->EvalType(), types::EvalInt64);
  EXPECT_EQ(NewSQLSubtractExpr(n, s)->reconcile().value()->EvalType(), types::EvalDouble);
  // Sums and products are typed as MySQL types them: of integers (booleans and dates
  // read as integers) BIGINT, with a decimal or an unsigned integer a decimal, with a
  // double, a text or a NULL as written a double.
  struct TypeCase {
    ExprPtr e;
    types::EvalType want;
  } typed[] = {
      {NewSQLAddExpr({n, n}), types::EvalInt64},
      {NewSQLMultiplyExpr({i32, n, i32}), types::EvalInt64},
      {NewSQLAddExpr({Col("b", types::EvalBoolean), I(1)}), types::EvalInt64},
      {NewSQLAddExpr({N(), n}), types::EvalDouble},
      {NewSQLSubtractExpr(Dec("0.1"), N()), types::EvalDouble},
      {NewSQLDivideExpr(N(), Dec("1.25")), types::EvalDouble},
      {NewSQLAddExpr({n, u}), types::EvalDecimal128},
      {NewSQLMultiplyExpr({n, Col("t", types::EvalDatetime)}), types::EvalDecimal128},
      {NewSQLAddExpr({N(), N()}), types::EvalDouble},
  };
  for (const TypeCase& c : typed) {
    EXPECT_EQ(c.e->EvalType(), c.want) << c.e->String();
    EXPECT_EQ(c.e->reconcile().value()->EvalType(), c.want) << c.e->String();
  }
  EXPECT_EQ(NewSQLMultiplyExpr({n, Dec("1.5")})->EvalType(), types::EvalDecimal128);
  EXPECT_EQ(NewSQLAddExpr({n, Dec("1.5"), Col("f", types::EvalDouble)})->EvalType(),
            types::EvalDouble);
  EXPECT_EQ(NewSQLAddExpr({n, s})->EvalType(), types::EvalDouble);
  EXPECT_EQ(NewSQLSubtractExpr(n, s)->EvalType(), types::EvalDouble);
  // A decimal operand of a double operation becomes a double, so that the database
  // computes it as MySQL does.
  EXPECT_EQ(
      Reconciled(NewSQLAddExpr({Col("f", types::EvalDouble), Col("x", types::EvalDecimal128)})),
      "d.t.f+Convert(d.t.x, float)");
  EXPECT_EQ(NewSQLDivideExpr(n, Dec("1.5"))->EvalType(), types::EvalDecimal128);
  EXPECT_EQ(NewSQLDivideExpr(n, n)->EvalType(), types::EvalDouble);

  auto printed = [](const std::vector<ExprPtr>& r) {
    std::string out;
    for (const ExprPtr& e : r) out += e->String() + "; ";
    return out;
  };
  EXPECT_EQ(printed(ReconcileArithmetic({Col("b", types::EvalBoolean), Col("d", types::EvalDate),
                                         Col("t", types::EvalDatetime), n,
                                         Col("x", types::EvalDecimal128), u})),
            "Convert(d.t.b, int); Convert(d.t.d, int); Convert(d.t.t, decimal); d.t.n; d.t.x; "
            "d.t.u; ");
  // A NULL as written makes the operation a double one, its decimal operands doubles.
  EXPECT_EQ(printed(ReconcileArithmetic({Col("x", types::EvalDecimal128), n, N()})),
            "Convert(d.t.x, float); d.t.n; Convert(NULL, float); ");
  // A text is read as a double, which makes the decimals doubles too.
  EXPECT_EQ(printed(ReconcileArithmetic(
                {Col("t", types::EvalDatetime), s, Col("x", types::EvalDecimal128), n})),
            "Convert(d.t.t, float); Convert(d.t.s, float); Convert(d.t.x, float); d.t.n; ");
  EXPECT_EQ(Reconciled(NewSQLAddExpr({n, s})), "d.t.n+Convert(d.t.s, float)");
  EXPECT_EQ(Eval(NewSQLAddExpr({n, s})->reconcile().value(),
                 MakeRow({{"n", VInt(1)}, {"s", VStr("2.5")}})),
            "Float(3.5)");
}

}  // namespace
}  // namespace dravo::evaluator
