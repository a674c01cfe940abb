#include "evaluator/function/scalar_function.h"

#include <gtest/gtest.h>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

TEST(ScalarFunctionFactoryTest, Placeholder) {
  auto r = NewSQLScalarFunctionExpr("abs", {I(1)});
  ASSERT_TRUE(r.ok());
}

}  // namespace
}  // namespace dravo::evaluator
