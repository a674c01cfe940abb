#include "internal/dateutil/dateutil.h"

#include <date/tz.h>
#include <gtest/gtest.h>

namespace dravo::dateutil {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TimePoint At(int64_t ms) {
  return TimePoint(std::chrono::duration_cast<system_clock::duration>(milliseconds(ms)));
}

TEST(DateutilTest, UnixMillisRoundsDown) {
  EXPECT_EQ(UnixMillis(At(1500)), 1500);
  EXPECT_EQ(UnixMillis(TimePoint(std::chrono::microseconds(1999))), 1);
  EXPECT_EQ(UnixMillis(TimePoint(std::chrono::microseconds(-1))), -1);
  EXPECT_EQ(UnixMillis(TimePoint()), 0);
}

TEST(DateutilTest, ObservesDST) {
  const TimePoint t = At(1700000000000);  // November 2023
  EXPECT_TRUE(observesDST(t, date::locate_zone("America/New_York")));
  EXPECT_TRUE(observesDST(t, date::locate_zone("Australia/Sydney")));
  EXPECT_FALSE(observesDST(t, date::locate_zone("Asia/Tokyo")));
  EXPECT_FALSE(observesDST(t, nullptr));
}

// One test: the cache is process-wide and is filled by the first success.
TEST(DateutilTest, FindsAndCachesTheZoneName) {
  const TimePoint t = At(1700000000000);
  // Dubai's abbreviation is "+04", which names no zone.
  Result<std::string> unknown = GetIANATimezoneName(t, date::locate_zone("Asia/Dubai"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.status().ToString(), "Invalid short timezone: +04");

  // Phoenix says MST without daylight saving: Denver and Edmonton do not match.
  Result<std::string> phoenix = GetIANATimezoneName(t, date::locate_zone("America/Phoenix"));
  ASSERT_TRUE(phoenix.ok()) << phoenix.status().ToString();
  EXPECT_EQ(*phoenix, "America/Phoenix");

  Result<std::string> later = GetIANATimezoneName(t, date::locate_zone("Asia/Tokyo"));
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(*later, "America/Phoenix");
}

}  // namespace
}  // namespace dravo::dateutil
