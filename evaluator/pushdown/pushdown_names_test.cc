#include "evaluator/pushdown/pushdown_names.h"

#include <gtest/gtest.h>

namespace dravo::evaluator {
namespace {

TEST(PushdownNames, SanitizeFieldName) {
  EXPECT_EQ(sanitizeFieldName("a.b$c"), "a_DOT_b_DOLLAR_c");
  EXPECT_EQ(sanitizeFieldName("plain"), "plain");
  // A field named "" would be read back as "$", the whole document.
  EXPECT_EQ(sanitizeFieldName(""), "__empty");
}

}  // namespace
}  // namespace dravo::evaluator
