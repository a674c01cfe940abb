// Calendar arithmetic of Time over the whole range a value can reach.
#include "evaluator/values/time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "evaluator/values/value.h"
#include "internal/dateutil/civil.h"

namespace dravo::values {
namespace {

TEST(Time, CivilRoundTripsAcrossEras) {
  // Reaches about 2190 years either side of 1970, so years below 0 are covered. A step of 997 days
  // lands on varied months and days.
  for (int64_t days = -800000; days <= 800000; days += 997) {
    const dateutil::CivilDate c = dateutil::CivilFromDays(days);
    EXPECT_EQ(dateutil::DaysFromCivil(c.year, c.month, c.day), days);
  }
  EXPECT_EQ(dateutil::DaysFromCivil(1970, 1, 1), 0);
  // Thirty years with seven leap days make 10957, plus 31 for January and 29 for February, as 2000
  // is a leap year.
  EXPECT_EQ(dateutil::DaysFromCivil(2000, 3, 1), 11017);
}

TEST(Time, NullDateIsDecemberOfYearMinusTwo) {
  const CivilTime c = NullDate().Civil();
  EXPECT_EQ(c.year, -2);
  EXPECT_EQ(c.month, 12);
  EXPECT_EQ(c.day, 31);
  EXPECT_EQ(NullDate().UnixMillis(), -62198841600000);
}

TEST(Time, MillisecondInstantsBeforeTheEpochRoundDown) {
  const Time t = Time::FromUnixMillis(-1);
  EXPECT_EQ(t.UnixSeconds(), -1);
  EXPECT_EQ(t.Nanos(), 999000000u);
  EXPECT_EQ(t.UnixMillis(), -1);
}

TEST(Time, ExtremeCountsStayPrintable) {
  for (int64_t ms : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    const SQLValue v = NewSQLTimestamp(VariableSQLValueKind, Time::FromUnixMillis(ms));
    EXPECT_FALSE(v.String().empty());
    // The smallest count splits into seconds whose product with 1000 leaves the int64 range, and
    // saturation gives the same smallest count back.
    EXPECT_EQ(Int64(v), ms);
    EXPECT_FALSE(NewSQLTimestamp(MySQLValueKind, Time::FromUnixMillis(ms)).SQLVarchar().IsNull());
    (void)Int64(v.CloneWithKind(MySQLValueKind));
  }
  // The expected text is the instant of the smallest int64 millisecond count.
  EXPECT_EQ(NewSQLFloat(VariableSQLValueKind, std::nan("")).SQLTimestamp().String(),
            "-292275055-05-16 16:47:04.192000");
}

TEST(Time, OffsetsDecideTheWallClock) {
  const Time t = Time::FromCivil(2020, 1, 1, 0, 30, 0, 0, -60);  // 01:30 UTC
  EXPECT_EQ(t.UnixSeconds() % 86400, 5400);
  EXPECT_EQ(t.Civil().hour, 0);
  // Equality includes the offset, so this also checks that DateCut returns a time at offset 0.
  EXPECT_EQ(t.DateCut(), Time::FromCivil(2020, 1, 1));
  EXPECT_EQ(t.CompareInstant(Time::FromCivil(2020, 1, 1, 1, 30)), 0);
  EXPECT_FALSE(t == Time::FromCivil(2020, 1, 1, 1, 30));
}

}  // namespace
}  // namespace dravo::values
