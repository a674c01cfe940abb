#include "evaluator/function/decimal_shape.h"

#include <gtest/gtest.h>

#include "evaluator/expr/aggregate.h"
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

}  // namespace
}  // namespace dravo::evaluator
