/*
 * Checks rounding, formatting and parsing of DateTime at its edges: instants before the epoch, the
 * end of year 9999, null and malformed input.
 */
#include "dravo-driver/bson/primitive/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace dravo::primitive {
namespace {

using std::chrono::microseconds;
using std::chrono::sys_time;

class DateTimeTest : public ::testing::Test {
 protected:
  // The JSON text names the local zone's offset; pin it to UTC.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // Makes the C library reread TZ, since localtime_r need not do so itself.
    tzset();
  }
};

TEST_F(DateTimeTest, FromTimeRoundsDown) {
  EXPECT_EQ(NewDateTimeFromTime(sys_time<microseconds>(microseconds(1500))).Millis(), 1);
  // Truncation toward zero would give -1 here; flooring -1.5 ms gives -2.
  EXPECT_EQ(NewDateTimeFromTime(sys_time<microseconds>(microseconds(-1500))).Millis(), -2);
  EXPECT_EQ(DateTime(-1).Time().time_since_epoch().count(), -1);
}

TEST_F(DateTimeTest, MarshalJSON) {
  EXPECT_EQ(*DateTime(0).MarshalJSON(), "\"1970-01-01T00:00:00Z\"");
  EXPECT_EQ(*DateTime(1500).MarshalJSON(), "\"1970-01-01T00:00:01.5Z\"");
  EXPECT_EQ(*DateTime(-1).MarshalJSON(), "\"1969-12-31T23:59:59.999Z\"");
  EXPECT_EQ(*DateTime(253402300799999).MarshalJSON(), "\"9999-12-31T23:59:59.999Z\"");
  // One millisecond past the last accepted instant, which falls in year 10000.
  EXPECT_FALSE(DateTime(253402300800000).MarshalJSON().ok());
}

TEST_F(DateTimeTest, UnmarshalJSON) {
  // A nonzero start shows that null keeps the value instead of resetting it to 0.
  DateTime dt(42);
  EXPECT_TRUE(dt.UnmarshalJSON("null").ok());
  EXPECT_EQ(dt.Millis(), 42);
  ASSERT_TRUE(dt.UnmarshalJSON("\"1970-01-01T00:00:01.5009Z\"").ok());
  EXPECT_EQ(dt.Millis(), 1500);
  // One o'clock at an offset of +01:00 is midnight UTC, hence 0.
  ASSERT_TRUE(dt.UnmarshalJSON("\"1970-01-01T01:00:00+01:00\"").ok());
  EXPECT_EQ(dt.Millis(), 0);
  EXPECT_FALSE(dt.UnmarshalJSON("\"1970-01-01\"").ok());
  EXPECT_FALSE(dt.UnmarshalJSON("\"2021-02-30T00:00:00Z\"").ok());
  EXPECT_FALSE(dt.UnmarshalJSON("17").ok());
}

}  // namespace
}  // namespace dravo::primitive
