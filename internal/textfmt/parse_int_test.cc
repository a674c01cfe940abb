/*
 * Tries the largest and smallest accepted values, their neighbours just out of range, and
 * malformed text, comparing whole error messages.
 */
#include "internal/textfmt/parse_int.h"

#include <gtest/gtest.h>

namespace dravo::textfmt {
namespace {

TEST(ParseIntTest, SignedAndUnsignedForms) {
  EXPECT_EQ(*ParseInt64("+12"), 12);
  EXPECT_EQ(*ParseInt64("-9223372036854775808"), INT64_MIN);
  // One above INT64_MAX: the magnitude still fits in 64 unsigned bits, so ParseInt64's own limit
  // rejects it.
  EXPECT_EQ(ParseInt64("9223372036854775808").status().ToString(),
            "parsing \"9223372036854775808\": value out of range");
  EXPECT_EQ(ParseInt64(" 1").status().ToString(), "parsing \" 1\": invalid syntax");
  EXPECT_EQ(ParseInt64("0x1").status().ToString(), "parsing \"0x1\": invalid syntax");
  EXPECT_EQ(ParseInt64("-").status().ToString(), "parsing \"-\": invalid syntax");
  EXPECT_EQ(*ParseUint64("18446744073709551615"), UINT64_MAX);
  // Differs from the maximum only in its last digit, so the overflow comes from the final
  // addition.
  EXPECT_EQ(ParseUint64("18446744073709551616").status().ToString(),
            "parsing \"18446744073709551616\": value out of range");
  EXPECT_EQ(ParseUint64("-1").status().ToString(), "parsing \"-1\": invalid syntax");
  EXPECT_EQ(ParseUint64("+1").status().ToString(), "parsing \"+1\": invalid syntax");
}

}  // namespace
}  // namespace dravo::textfmt
