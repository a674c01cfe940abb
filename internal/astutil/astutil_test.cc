#include "internal/astutil/astutil.h"

#include <gtest/gtest.h>

#include "dravoast/astprint/astprint.h"

namespace dravo::astutil {
namespace {

std::string Text(const ExprPtr& e) { return dravoast::astprint::String(e); }

TEST(AstUtil, WrapInCondFolds) {
  const ExprPtr a = StringValue("a"), b = StringValue("b");
  EXPECT_EQ(WrapInCond(a, b, {}).get(), b.get());
  EXPECT_EQ(WrapInCond(a, b, {TrueLiteral()}).get(), a.get());
  EXPECT_EQ(WrapInCond(a, b, {FalseLiteral()}).get(), b.get());
  EXPECT_EQ(Text(WrapInCond(a, b, {BooleanValue(true)})), "{\"$cond\":[true,\"a\",\"b\"]}");
}

}  // namespace
}  // namespace dravo::astutil
