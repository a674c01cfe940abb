/*
 * Runs one StringSet through construction, comparison, removal and merging; later checks depend on
 * the members earlier steps leave behind.
 */
#include "dravoast/internal/stringutil/stringset.h"

#include <gtest/gtest.h>

namespace dravo::dravoast::stringutil {
namespace {

TEST(StringSetTest, Operations) {
  // The repeated "a" collapses, while "b" and "B" stay distinct, which leaves three members.
  StringSet s = NewStringSet({"b", "B", "a", "a"});
  EXPECT_EQ(s.Len(), 3u);
  EXPECT_EQ(s.SortedSlice(), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_TRUE(NewStringSet({"a", "b"}).Equals(NewStringSet({"b", "a"})));
  EXPECT_FALSE(NewStringSet({"a", "b"}).Equals(NewStringSet({"a"})));
  // Equal sizes with different members, so the length check alone cannot decide.
  EXPECT_FALSE(NewStringSet({"a"}).Equals(NewStringSet({"b"})));
  s.Remove("B");
  // Removing an absent member must change nothing.
  s.Remove("zz");
  EXPECT_FALSE(s.Contains("B"));
  EXPECT_TRUE(s.HasIntersection(NewStringSet({"x", "a"})));
  EXPECT_FALSE(s.HasIntersection(NewStringSet({"x"})));
  EXPECT_EQ(s.Intersection(NewStringSet({"b", "c"})).SortedSlice(),
            (std::vector<std::string>{"b"}));
  StringSet t;
  t.AddSet(s);
  t.AddSlice({"c"});
  EXPECT_EQ(t.SortedSlice(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(t.Slice().size(), 3u);
  t.RemoveAll();
  EXPECT_EQ(t.Len(), 0u);
}

}  // namespace
}  // namespace dravo::dravoast::stringutil
