// Calendar helpers of the date and time routines: weekdays, week numbers in the eight
// MySQL week modes, MySQL's day numbers, spans of signed 64-bit nanoseconds, and the
// English day and month names. Everything works in UTC on the proleptic Gregorian
// calendar. Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "evaluator/values/time.h"
#include "internal/status/status.h"

namespace dravo::evaluator::datetime {

inline constexpr int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr int64_t kNanosPerMicro = 1'000;

// "Sunday".."Saturday" for 0..6; "January".."December" for 1..12.
std::string_view DayName(int weekday);
std::string_view MonthName(int month);

// 0 for Sunday to 6 for Saturday.
int Weekday(int64_t year, int month, int day);
int Weekday(const values::Time& t);
int DayOfYear(const values::CivilTime& c);

// The mode WEEK and YEARWEEK compute in for a mode argument: its low three bits, as
// MySQL reads it (-2 is mode 6, 9 is mode 1).
inline int64_t WeekMode(int64_t mode) { return mode & 7; }

// The week number (0..53) of t in `mode`, or -1 when the mode is not 0..7.
int64_t WeekCalculation(const values::Time& t, int64_t mode);
// YEARWEEK: year * 100 + week.
int64_t YearWeek(const values::Time& t, int64_t mode);
// MySQL's day number (0000-01-01 is 1, 0000-03-01 60, 0001-01-01 366); "invalid year
// in date: %v" after 9999.
Result<double> DaysFromYearZero(const values::Time& t);
// Days from 0000-01-01 to 0000-03-01. MySQL's year 0 has no February 29, so its day
// numbers of the days before March 1 are one more than the days since 0000-01-01 (the
// leap day here numbered as March 1, as MySQL's formula numbers it).
inline constexpr int64_t kYearZeroMarchFirst = 60;

// Spans: signed nanoseconds, held at the ends of the int64 range.
int64_t SpanBetween(const values::Time& from, const values::Time& to);
values::Time AddSpan(const values::Time& t, int64_t span);
int64_t SaturatingSpanAdd(int64_t a, int64_t b);
int64_t SaturatingSpanMul(int64_t a, int64_t b);

// Midnight UTC of the given calendar day (fields normalised).
values::Time CivilDate(int64_t year, int64_t month, int64_t day);

}  // namespace dravo::evaluator::datetime
