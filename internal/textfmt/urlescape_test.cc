#include "internal/textfmt/urlescape.h"

#include <gtest/gtest.h>

namespace dravo::textfmt {
namespace {

TEST(QueryUnescape, DecodesEscapesAndPlus) {
  EXPECT_EQ(*QueryUnescape("a%40b+c%2fd%2F"), "a@b c/d/");
  EXPECT_EQ(*QueryUnescape(""), "");
  EXPECT_EQ(QueryUnescape("ab%4").status().ToString(), "invalid URL escape \"%4\"");
  EXPECT_EQ(QueryUnescape("%zz9").status().ToString(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(QueryUnescape("x%").status().ToString(), "invalid URL escape \"%\"");
}

}  // namespace
}  // namespace dravo::textfmt
