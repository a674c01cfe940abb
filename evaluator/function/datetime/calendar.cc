/*
 * Computes weekdays, week numbers, day numbers and nanosecond spans from civil dates. Week numbers
 * are built in layers: the first day of week 1 is found from the weekday of January 1, the span
 * from there to the date is cut into sevens, and a table of mode rules then settles the days at
 * either end of the year. YearWeek adds the year that the week belongs to. Span arithmetic
 * saturates at the int64 ends instead of wrapping.
 */
#include "evaluator/function/datetime/calendar.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "internal/dateutil/civil.h"
#include "internal/numutil/arith.h"

namespace dravo::evaluator::datetime {
namespace {

using values::Time;

constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr int64_t kMaxSpan = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinSpan = std::numeric_limits<int64_t>::min();

// The first day of week 1 for start weekday s in the year whose January 1 is j.
Time DayOne(const Time& jan1, int s, int j, bool four_day) {
  // Without the four-day rule, week 1 starts on the first start weekday in the year, 0 to 6 days
  // after January 1. With it, k may be negative and week 1 may start in December.
  int k = four_day ? s - j : (s - j + 7) % 7;
  // More than three days back would leave week 1 fewer than four days in this year, so the next
  // week is taken. With Monday as start, a Thursday January 1 gives -3 and stays at December 29; a
  // Friday gives -4, which becomes 3, January 4.
  if (four_day && k < -3) k += 7;
  return AddSpan(jan1, static_cast<int64_t>(k) * 86400 * kNanosPerSecond);
}

int64_t RawWeek(const Time& t, int s, bool four_day) {
  values::CivilTime c = t.Civil();
  Time jan1 = CivilDate(c.year, 1, 1);
  Time one = DayOne(jan1, s, Weekday(jan1), four_day);
  double elapsed = static_cast<double>(SpanBetween(one, t));
  // Dates before week 1 are at most six days early, so the sum stays between 0 and 1 and truncates
  // to week 0.
  double week = elapsed / 604'800'000'000'000.0 + 1;
  return static_cast<int64_t>(std::trunc(week));
}

struct ModeRule {
  int start;
  bool four_day;
  // The mode with the same start day and four-day rule that keeps week 0; it numbers December 31
  // of the year before.
  int base;
  bool one_to_53;
  // Weekdays of the next January 1 for which December 29, 30 or 31 is the first day already in
  // week 1 of the next year.
  std::array<int, 3> year_end;  // {-1,...} when the mode has no year-end rule
};
constexpr std::array<ModeRule, 8> kModes = {{
    {0, false, 0, false, {-1, -1, -1}},
    {1, true, 1, false, {-1, -1, -1}},
    {0, false, 0, true, {-1, -1, -1}},
    {1, true, 1, true, {4, 3, 2}},
    {0, true, 4, false, {-1, -1, -1}},
    {1, false, 5, false, {-1, -1, -1}},
    {0, true, 4, true, {3, 2, 1}},
    {1, false, 5, true, {-1, -1, -1}},
}};

}  // namespace

// Both name lookups use at(), so a number out of range throws; month 0 becomes a huge index and
// throws too.
std::string_view DayName(int weekday) { return kDayNames.at(static_cast<size_t>(weekday)); }
std::string_view MonthName(int month) { return kMonthNames.at(static_cast<size_t>(month - 1)); }

// The remainder of a negative day count is negative, hence the added 7. The day before the epoch
// is -1, which gives 10 % 7 = 3, a Wednesday.
int Weekday(int64_t year, int month, int day) {
  int64_t days = dateutil::DaysFromCivil(year, month, day);
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

int Weekday(const Time& t) {
  values::CivilTime c = t.Civil();
  return Weekday(c.year, c.month, c.day);
}

int DayOfYear(const values::CivilTime& c) {
  return static_cast<int>(dateutil::DaysFromCivil(c.year, c.month, c.day) -
                          dateutil::DaysFromCivil(c.year, 1, 1)) +
         1;
}

Time CivilDate(int64_t year, int64_t month, int64_t day) {
  return Time::FromCivil(year, month, day);
}

int64_t WeekCalculation(const Time& t, int64_t mode) {
  if (mode < 0 || mode > 7) return -1;
  const ModeRule& rule = kModes[static_cast<size_t>(mode)];
  int64_t week = RawWeek(t, rule.start, rule.four_day);
  if (!rule.one_to_53) return week;
  values::CivilTime c = t.Civil();
  // Days before week 1 take the number of the last week of the previous year. The base mode may
  // return 0 itself, so the recursion ends after one step. In mode 3, 2021-01-01 is week 0 and
  // becomes 53, the week of 2020-12-31.
  if (week == 0) week = WeekCalculation(CivilDate(c.year - 1, 12, 31), rule.base);
  if (week == 53 && rule.year_end[0] >= 0) {
    // In mode 3, 2024-12-30 comes out as week 53; the next January 1 is a Wednesday (3), so from
    // day 30 on the week is 1. A 53 carried over into January is left alone, its day being far
    // below 29.
    int n = Weekday(c.year + 1, 1, 1);
    if (n == rule.year_end[0]) {
      if (c.day >= 29) week = 1;
    } else if (n == rule.year_end[1]) {
      if (c.day >= 30) week = 1;
    } else if (n == rule.year_end[2]) {
      if (c.day >= 31) week = 1;
    }
  }
  return week;
}

int64_t YearWeek(const Time& t, int64_t mode) {
  values::CivilTime c = t.Civil();
  int64_t year = c.year;
  int64_t week = 0;
  if (mode >= 0 && mode <= 7) {
    // Replaces each mode that can give week 0 by the one with the same rules that counts from 1,
    // as mode 0 by 2 and mode 5 by 7.
    static constexpr std::array<int64_t, 8> kRangeMode = {2, 3, 2, 3, 6, 7, 6, 7};
    week = WeekCalculation(t, kRangeMode[static_cast<size_t>(mode)]);
  }
  // The week may belong to a neighbouring year: in mode 3, 2024-12-30 gives 202501 and 2021-01-01
  // gives 202053.
  if (week == 1 && c.month == 12) ++year;
  if ((week == 52 || week == 53) && c.month == 1) --year;
  return year * 100 + week;
}

Result<double> DaysFromYearZero(const Time& t) {
  values::CivilTime c = t.Civil();
  if (c.year > 9999) return NewError("invalid year in date: " + std::to_string(c.year));
  if (c.year < 0) return 0.0;
  // MySQL counts the year 0 a common year of 365 days, January 1 its day 1: the days
  // before March 1 are one more than the days since 0000-01-01 here, where the year has
  // a February 29, and from March 1 on the two counts meet.
  const int64_t since = dateutil::DaysFromCivil(c.year, c.month, c.day) -
                        dateutil::DaysFromCivil(0, 1, 1);
  // February 29 of year 0 is 59 days on and gives 60; March 1 is 60 days on and gives 60 as well.
  return static_cast<double>(since < kYearZeroMarchFirst ? since + 1 : since);
}

int64_t SaturatingSpanAdd(int64_t a, int64_t b) {
  if (auto r = numutil::CheckedAdd(a, b)) return *r;
  // A sum overflows only when both operands have the same sign, so the sign of b alone picks the
  // end.
  return b > 0 ? kMaxSpan : kMinSpan;
}

int64_t SaturatingSpanMul(int64_t a, int64_t b) {
  if (auto r = numutil::CheckedMul(a, b)) return *r;
  return (a < 0) == (b < 0) ? kMaxSpan : kMinSpan;
}

int64_t SpanBetween(const Time& from, const Time& to) {
  // Whole seconds of real dates differ by far less than the int64 range.
  int64_t secs = numutil::WrappingSub(to.UnixSeconds(), from.UnixSeconds());
  // May be negative: from 1.9 s to 3.1 s is 2 seconds and -800,000,000 ns, together 1.2 s.
  int64_t nanos = static_cast<int64_t>(to.Nanos()) - static_cast<int64_t>(from.Nanos());
  return SaturatingSpanAdd(SaturatingSpanMul(secs, kNanosPerSecond), nanos);
}

// Division truncates toward zero, so the nanosecond sum lies between -999,999,999 and
// 1,999,999,998 and one carry or borrow is enough. Adding -1 to a whole second gives 999,999,999
// ns of the second before. The offset of t is kept.
Time AddSpan(const Time& t, int64_t span) {
  int64_t secs = span / kNanosPerSecond;
  int64_t nanos = span % kNanosPerSecond + static_cast<int64_t>(t.Nanos());
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    --secs;
  } else if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    ++secs;
  }
  return Time::FromUnix(numutil::WrappingAdd(t.UnixSeconds(), secs), static_cast<uint32_t>(nanos),
                        t.OffsetMinutes());
}

}  // namespace dravo::evaluator::datetime
