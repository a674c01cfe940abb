/*
 * Checks mode parsing, construction and printing of read preferences. Modes go from text to enum
 * and back, New runs options that can each refuse, and String renders whatever options were set.
 * The printed text stands in for a field-by-field comparison, so a change of wording or order
 * shows up here.
 */
#include "dravo-driver/dravo/readpref/readpref.h"

#include <gtest/gtest.h>

namespace dravo::readpref {
namespace {

TEST(ReadPrefTest, ModeNames) {
  // Lookup ignores letter case, and these three spellings differ in case alone.
  EXPECT_EQ(*ModeFromString("SecondaryPreferred"), Mode::SecondaryPreferredMode);
  EXPECT_EQ(*ModeFromString("NEAREST"), Mode::NearestMode);
  EXPECT_EQ(*ModeFromString("primarypreferred"), Mode::PrimaryPreferredMode);
  // An underscore is not folded away, and the error quotes the input as it was given.
  Result<Mode> bad = ModeFromString("secondary_preferred");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().ToString(), "unknown read preference secondary_preferred");
  // 0 and 6 fall outside the enum's valid values, so String has a fallback text and IsValid
  // refuses them.
  EXPECT_EQ(String(static_cast<Mode>(0)), "unknown");
  EXPECT_EQ(String(static_cast<Mode>(6)), "unknown");
  EXPECT_FALSE(IsValid(static_cast<Mode>(0)));
  EXPECT_TRUE(IsValid(Mode::NearestMode));
  EXPECT_FALSE(IsValid(static_cast<Mode>(6)));
}

TEST(ReadPrefTest, Construction) {
  // Passing an empty tag list still counts as using a tag option, which primary does not accept.
  Result<ReadPref> p = New(Mode::PrimaryMode, {WithTagSets({})});
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.status().ToString(),
            "can not specify tags, max staleness, or hedge with mode primary");
  ASSERT_TRUE(New(Mode::NearestMode).ok());
  // New does not test the mode itself: 0 fails IsValid above, yet construction succeeds.
  Result<ReadPref> zero = New(static_cast<Mode>(0));
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->String(), "unknown");

  Status refused = NewError("refused");
  // The first failing option ends construction. The second would record a test failure if it ran
  // at all.
  Result<ReadPref> r = New(Mode::SecondaryMode, {[&](ReadPref*) { return refused; },
                                                 [](ReadPref*) -> Status {
                                                   ADD_FAILURE();
                                                   return Status::OK();
                                                 }});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status().Is(refused));
}

TEST(ReadPrefTest, Printing) {
  EXPECT_EQ(Primary().String(), "primary");
  EXPECT_EQ(Primary().GetMode(), Mode::PrimaryMode);
  // The second member of the pair tells whether a staleness was set.
  EXPECT_FALSE(Primary().MaxStaleness().second);
  EXPECT_FALSE(Primary().HedgeEnabled().has_value());
  Result<ReadPref> one = New(Mode::SecondaryMode, {WithTagSets({tag::Set{{"dc", "ny"}}})});
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->String(), "secondary(tagSet=dc=ny)");
  Result<ReadPref> two =
      New(Mode::NearestMode, {WithTagSets({tag::Set{{"dc", "ny"}, {"rack", "1"}}, tag::Set{}})});
  ASSERT_TRUE(two.ok());
  // An empty set still prints its "tagSet=" part, so it stays distinct from having no set.
  EXPECT_EQ(two->String(), "nearest(tagSet=dc=ny,rack=1 tagSet=)");
  ASSERT_EQ(two->TagSets().size(), 2u);
  Result<ReadPref> all =
      New(Mode::SecondaryMode, {WithMaxStaleness(std::chrono::seconds(90)),
                                WithTagSets({tag::Set{{"dc", "ny"}}}), WithHedgeEnabled(false)});
  ASSERT_TRUE(all.ok());
  // 90 seconds print as 1m30s, and a hedge set to false is printed, unlike one never set.
  EXPECT_EQ(all->String(), "secondary(maxStaleness=1m30s tagSet=dc=ny hedgeEnabled=false)");
  Result<ReadPref> hedge = New(Mode::NearestMode, {WithHedgeEnabled(true)});
  ASSERT_TRUE(hedge.ok());
  EXPECT_EQ(hedge->String(), "nearest(hedgeEnabled=true)");
}

}  // namespace
}  // namespace dravo::readpref
