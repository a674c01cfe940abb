#include "evaluator/function/decimal_shape.h"

#include <gtest/gtest.h>

#include <functional>

#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/integer_ops.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// A column of several sides (a UNION) or an average takes MySQL's places: the most of
// any side, four more than the operand.
TEST(DecimalShapeTest, UnionSidesAndAverages) {
  using types::EvalDecimal128;
  const struct {
    std::vector<std::pair<types::EvalType, DecimalShape>> sides;
    DecimalShape want;
  } unions[] = {
      {{{EvalDecimal128, {2, 1}}, {EvalDecimal128, {3, 2}}}, {3, 2}},
      {{{types::EvalInt64, {}}, {EvalDecimal128, {3, 2}}}, {21, 2}},
      {{{types::EvalNull, {}}, {EvalDecimal128, {5, 3}}}, {5, 3}},
      {{{EvalDecimal128, {}}, {EvalDecimal128, {3, 2}}}, {}},
      {{{types::EvalString, {}}, {EvalDecimal128, {3, 2}}}, {}},
  };
  for (const auto& c : unions) EXPECT_EQ(MergedDecimalShape(c.sides), c.want);

  const auto avg = [](ExprPtr arg) {
    return DecimalShapeOf(**NewSQLAggregationFunctionExpr("avg", false, {std::move(arg)}));
  };
  EXPECT_EQ(avg(Dec("1.5")), (DecimalShape{6, 5}));
  EXPECT_EQ(avg(Dec("12.25")), (DecimalShape{8, 6}));
  EXPECT_FALSE(avg(Col("m", EvalDecimal128)).Known());
}

// ROUND and TRUNCATE of a decimal keep the literal places they are given; places known
// only per row keep the argument's, one column type for every row.
TEST(DecimalShapeTest, RoundedDecimals) {
  const auto call = [](const char* name, ExprPtr x, ExprPtr places) {
    return DecimalShapeOf(**NewSQLScalarFunctionExpr(name, {std::move(x), std::move(places)}));
  };
  const ExprPtr n = Col("n", types::EvalInt64);
  const struct {
    DecimalShape got, want;
  } cases[] = {
      {call("round", Dec("10.123"), I(1)), {4, 1}},
      {call("round", Dec("10.123"), n), {6, 3}},
      {call("truncate", Dec("10.987"), n), {5, 3}},
      {call("round", Dec("10.55"), NewSQLUnaryMinusExpr(n)), {5, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A double's decimals as MySQL types them: a quotient four more than the more of its
// operands', a product or sum the most, ROUND and TRUNCATE their constant places, a
// folded constant those of what it was folded from; a double column or literal, FLOOR or
// CEIL of a double, or a quotient of integers, fixes none, and neither does one past 30
// or places from the row.
TEST(DecimalShapeTest, FixedDoubleDecimals) {
  const auto floor = [](ExprPtr a) -> ExprPtr {
    return *NewSQLScalarFunctionExpr("floor", {std::move(a)});
  };
  const auto ceil = [](ExprPtr a) -> ExprPtr {
    return *NewSQLScalarFunctionExpr("ceil", {std::move(a)});
  };
  const auto max = [](ExprPtr a) -> ExprPtr {
    return *NewSQLAggregationFunctionExpr("max", false, {std::move(a)});
  };
  const auto avg = [](ExprPtr a) -> ExprPtr {
    return *NewSQLAggregationFunctionExpr("avg", false, {std::move(a)});
  };
  const auto round = [](ExprPtr a, ExprPtr places) -> ExprPtr {
    if (places == nullptr) return *NewSQLScalarFunctionExpr("round", {std::move(a)});
    return *NewSQLScalarFunctionExpr("round", {std::move(a), std::move(places)});
  };
  const auto truncate = [](ExprPtr a, ExprPtr places) -> ExprPtr {
    return *NewSQLScalarFunctionExpr("truncate", {std::move(a), std::move(places)});
  };
  const auto folded = [](double v, int32_t decimals) -> ExprPtr {
    return std::make_shared<SQLValueExpr>(VFlt(v), decimals);
  };
  const ExprPtr price = Col("price", types::EvalDouble);
  // A double of no decimals.
  const ExprPtr whole = round(price, nullptr);
  const struct {
    ExprPtr e;
    int32_t want;
  } cases[] = {
      {floor(price), -1},
      {ceil(price), -1},
      {avg(floor(price)), -1},
      {NewSQLDivideExpr(floor(price), Dec("99.99")), -1},
      {NewSQLDivideExpr(round(F(1), nullptr), Dec("99.99")), 6},
      {NewSQLDivideExpr(whole, I(3)), 4},
      {NewSQLMultiplyExpr({whole, Dec("1.25")}), 2},
      {NewSQLDivideExpr(NewSQLDivideExpr(whole, Dec("3.0")), Dec("7.25")), 9},
      {max(NewSQLDivideExpr(whole, Dec("9.99"))), 6},
      {avg(NewSQLDivideExpr(whole, Dec("9.99"))), 10},
      {NewSQLDivideExpr(price, Dec("3.5")), -1},
      {NewSQLAddExpr({whole, F(1)}), -1},
      {NewSQLDivideExpr(Col("n", types::EvalInt64), I(3)), -1},
      {NewSQLDivideExpr(whole, Dec("1.000000000000000000000000000")), -1},
      {Dec("1.5"), -1},
      {round(price, I(2)), 2},
      {NewSQLMultiplyExpr({round(price, I(1)), I(3)}), 1},
      {round(price, I(-1)), 0},
      {round(price, nullptr), 0},
      {round(price, I(40)), -1},
      {round(price, Col("n", types::EvalInt64)), -1},
      {truncate(price, I(3)), 3},
      // A folded constant keeps the decimals of what it was folded from.
      {folded(1.5, 1), 1},
      {NewSQLMultiplyExpr({whole, folded(1.5, 1)}), 1},
      {F(1.5), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FixedDoubleDecimals(*c.e), c.want) << c.e->String();
  // The memo a pass keeps gives the same for each case and for every node below it,
  // asked after the root as the constant folder asks.
  DoubleDecimalsMemo memo;
  std::function<void(const SQLExpr&)> below = [&](const SQLExpr& e) {
    EXPECT_EQ(memo.Of(e), FixedDoubleDecimals(e)) << e.String();
    for (size_t i = 0; i < e.ChildCount(); ++i) {
      if (const SQLExpr* x = e.ChildAt(i)->AsExpr()) below(*x);
    }
  };
  for (const auto& c : cases) {
    EXPECT_EQ(memo.Of(*c.e), c.want) << c.e->String();
    below(*c.e);
  }
}

}  // namespace
}  // namespace dravo::evaluator
