// The key set numbers keys in first-appearance order and finds them again by their
// bytes alone, through its growth.
#include "evaluator/expr/equality_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dravo::evaluator {
namespace {

TEST(KeySetTest, NumbersKeysInFirstAppearanceOrder) {
  KeySet set;
  // Keys that are prefixes of one another, an empty one and one with a NUL byte lie
  // side by side in one buffer: each is found by its own bytes.
  const std::vector<std::pair<std::string, std::pair<uint32_t, bool>>> steps = {
      {"ab", {0, true}}, {"a", {1, true}},   {"", {2, true}},
      {"b", {3, true}},  {"ab", {0, false}}, {std::string("a\0", 2), {4, true}},
      {"a", {1, false}}, {"", {2, false}},   {"abc", {5, true}},
  };
  for (const auto& [key, want] : steps) EXPECT_EQ(set.Insert(key), want) << key;
  EXPECT_EQ(set.size(), 6u);

  // Through many doublings every key keeps its number.
  KeySet many;
  for (uint32_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(many.Insert("key " + std::to_string(i)), std::make_pair(i, true));
  }
  for (uint32_t i = 0; i < 5000; i += 7) {
    EXPECT_EQ(many.Insert("key " + std::to_string(i)), std::make_pair(i, false));
  }
  EXPECT_GT(many.Bytes(), 5000u * 8);
}

}  // namespace
}  // namespace dravo::evaluator
