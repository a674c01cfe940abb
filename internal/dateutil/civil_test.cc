#include "internal/dateutil/civil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace dravo::dateutil {
namespace {

TEST(CivilTest, DaysAndDatesRoundTripAcrossErasAndLeapYears) {
  // Every day from 1600-01-01 to 2400-12-31 against the standard library.
  const int64_t first = DaysFromCivil(1600, 1, 1);
  const int64_t last = DaysFromCivil(2400, 12, 31);
  for (int64_t d = first; d <= last; ++d) {
    const std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(d))};
    const CivilDate c = CivilFromDays(d);
    ASSERT_EQ(c.year, static_cast<int>(ymd.year()));
    ASSERT_EQ(c.month, static_cast<int>(static_cast<unsigned>(ymd.month())));
    ASSERT_EQ(c.day, static_cast<int>(static_cast<unsigned>(ymd.day())));
    ASSERT_EQ(DaysFromCivil(c.year, c.month, c.day), d);
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(0, 3, 1), -719468);
  EXPECT_EQ(DaysFromCivil(-1, 12, 31), DaysFromCivil(0, 1, 1) - 1);
  EXPECT_EQ(CivilFromDays(DaysFromCivil(-4713, 11, 24)).year, -4713);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 12), 31);
  EXPECT_EQ(FloorDiv(-1, 86400), -1);
  EXPECT_EQ(FloorMod(-1, 86400), 86399);
  EXPECT_EQ(FloorMod(INT64_MIN, 1000), 192);
  EXPECT_EQ(FloorDiv(INT64_MIN, 1000), -9223372036854776);
}

TEST(CivilTest, LayoutsReadRFC3339AndReportGoErrors) {
  Result<ParsedTime> t = ParseTimeLayout("2020-01-02T3:04:05.678901234+01:30", RFC3339Layout());
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  EXPECT_EQ(t->unix_seconds, 1577934245 - 5400);
  EXPECT_EQ(t->nanos, 678901234);
  EXPECT_EQ(t->offset, 5400);
  EXPECT_EQ(LayoutText(RFC3339Layout()), "2006-01-02T15:04:05Z07:00");
  const TimeLayout iso = {TimeElem::kYear,   TimeElem::kDash,   TimeElem::kMonth, TimeElem::kDash,
                          TimeElem::kDay,    TimeElem::kLitT,   TimeElem::kHour,  TimeElem::kColon,
                          TimeElem::kMinute, TimeElem::kISOZone};
  EXPECT_EQ(ParseTimeLayout("1970-01-01T00:00-0100", iso)->unix_seconds, 3600);
  EXPECT_EQ(ParseTimeLayout("1970-01-01T00:00Z", iso)->unix_seconds, 0);

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"2020-01-02 03:04:05Z",
       R"(parsing time "2020-01-02 03:04:05Z" as "2006-01-02T15:04:05Z07:00": cannot parse )"
       R"(" 03:04:05Z" as "T")"},
      {"2020-01-02T03:04:05.1234567890Z",
       R"(parsing time "2020-01-02T03:04:05.1234567890Z" as "2006-01-02T15:04:05Z07:00": )"
       R"(cannot parse "0Z" as "Z07:00")"},
      {"2020-01-02T03:04:05Zjunk",
       R"(parsing time "2020-01-02T03:04:05Zjunk": extra text: "junk")"},
      {"2020-01-02T03:04:05+24:00",
       R"(parsing time "2020-01-02T03:04:05+24:00": time zone offset out of range)"},
      {"2021-02-29T03:04:05Z", R"(parsing time "2021-02-29T03:04:05Z": day out of range)"},
      {"2020-01-02T03:04:60Z", R"(parsing time "2020-01-02T03:04:60Z": second out of range)"},
      {"2020-01-02T03:04:05\x01Z",
       R"(parsing time "2020-01-02T03:04:05\x01Z" as "2006-01-02T15:04:05Z07:00": cannot parse )"
       R"("\x01Z" as "Z07:00")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseTimeLayout(c.text, RFC3339Layout()).status().ToString(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace dravo::dateutil
