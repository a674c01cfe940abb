/*
 * Checks the two optional value types, one over text and one over integers, in both the absent and
 * the present state. Each test builds values directly and compares the printed form, the fallback
 * and the unwrapped content. The mapping tests count calls to the mapper, which shows that an
 * absent value never reaches it.
 */
#include "internal/option/option.h"

#include <gtest/gtest.h>

#include "internal/status/fault.h"

namespace dravo::option {
namespace {

TEST(OptionString, AbsentAndPresentPrintAndAnswer) {
  String none;
  EXPECT_TRUE(none.IsNone());
  EXPECT_FALSE(none.IsSome());
  EXPECT_EQ(none.ToString(), "None");
  EXPECT_EQ(none.Else("alt"), "alt");

  // The quote inside the text must come out escaped when printed, while Else and Unwrap return it
  // raw.
  String some("ab\"c");
  EXPECT_TRUE(some.IsSome());
  EXPECT_EQ(some.ToString(), "Some(\"ab\\\"c\")");
  EXPECT_EQ(some.Else("alt"), "ab\"c");
  EXPECT_EQ(some.Unwrap(), "ab\"c");
  EXPECT_EQ(some.Copy(), some);
  EXPECT_FALSE(String("") == none);  // present-but-empty differs from absent
  EXPECT_EQ(String("tab\there\x01").ToString(), "Some(\"tab\\there\\x01\")");
}

TEST(OptionString, UnwrapAndExpectOfAbsentAreFaults) {
  String none;
  try {
    (void)none.Unwrap();
    // Reached when Unwrap returns normally, so a missing throw fails the test.
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "tried to unwrap a None variant");
  }
  try {
    (void)none.Expect("need a name");
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "need a name");
  }
}

TEST(OptionString, MapSkipsAbsentValues) {
  int calls = 0;
  auto upper = [&](const std::string& s) {
    ++calls;
    return s + "!";
  };
  EXPECT_TRUE(String().Map(upper).IsNone());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(String("a").Map(upper).Unwrap(), "a!");
  EXPECT_EQ(calls, 1);
}

TEST(OptionString, SetMakesPresent) {
  String s;
  s.Set("x");
  EXPECT_EQ(s.Unwrap(), "x");
}

TEST(OptionInt, AbsentAndPresent) {
  Int none;
  EXPECT_EQ(none.ToString(), "None");
  EXPECT_EQ(none.Else(7), 7);
  Int some(42);
  EXPECT_EQ(some.ToString(), "Some(42)");
  EXPECT_EQ(Int(-3).ToString(), "Some(-3)");
  EXPECT_EQ(some.Unwrap(), 42);
  EXPECT_THROW((void)none.Unwrap(), InternalFault);

  int calls = 0;
  auto text = [&](int64_t i) {
    ++calls;
    return std::to_string(i * 2);
  };
  EXPECT_TRUE(none.MapString(text).IsNone());
  EXPECT_EQ(calls, 0);
  // The mapper doubles its input, so 42 becomes the text "84"; the result is an optional text, not
  // an integer.
  EXPECT_EQ(some.MapString(text).Unwrap(), "84");
  EXPECT_EQ(some.Map([](int64_t i) { return i + 1; }).Unwrap(), 43);
}

}  // namespace
}  // namespace dravo::option
