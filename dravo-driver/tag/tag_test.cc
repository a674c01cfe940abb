/*
 * Checks matching, printing and building of tag sets, with the empty cases included.
 */
#include "dravo-driver/tag/tag.h"

#include <gtest/gtest.h>

namespace dravo::tag {
namespace {

TEST(TagTest, ContainsAndPrint) {
  Set s{{"dc", "ny"}, {"rack", "1"}};
  EXPECT_TRUE(s.Contains("dc", "ny"));
  EXPECT_FALSE(s.Contains("DC", "ny"));  // byte-wise, case-sensitive
  EXPECT_FALSE(s.Contains("dc", "NY"));
  EXPECT_TRUE(s.ContainsAll({}));
  // The order asked for differs from the stored order, which must not matter.
  EXPECT_TRUE(s.ContainsAll({{"rack", "1"}, {"dc", "ny"}}));
  EXPECT_FALSE(s.ContainsAll({{"dc", "ny"}, {"rack", "2"}}));
  EXPECT_EQ(s.String(), "dc=ny,rack=1");
  EXPECT_EQ(Set().String(), "");
}

TEST(TagTest, FromMaps) {
  // An empty map still yields a set of its own, so two maps give two sets.
  std::vector<Set> sets = NewTagSetsFromMaps({{{"dc", "ny"}, {"a", "b"}}, {}});
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].size(), 2u);
  EXPECT_TRUE(sets[0].ContainsAll({{"dc", "ny"}, {"a", "b"}}));
  EXPECT_TRUE(sets[1].empty());
  EXPECT_TRUE(NewTagSetsFromMaps({}).empty());
}

}  // namespace
}  // namespace dravo::tag
