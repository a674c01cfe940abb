// Readers of TIME texts and durations as the MySQL TIME type reads them.
// Thread-safe: pure functions; failure is reported through the flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "evaluator/values/time.h"

namespace dravo::values {
class SQLValue;
}

namespace dravo::evaluator::datetime {

// The largest TIME magnitude, 838:59:59.
inline constexpr int64_t kMaxTimeNanos = 3'020'399'000'000'000;

struct TimeText {
  int64_t span = 0;  // nanoseconds
  // Days * 24 + hours on success (at most 838); -1 when minutes or seconds are 60 or
  // more; 0 on any other failure.
  int64_t hour = 0;
  bool ok = false;
};
// With `head`, a text that goes on past a time is read as far as the time goes, as
// MySQL reads it (with a warning); one that begins with no time at all ('+49 30 1234',
// 'abc') reads as 00:00:00, as MySQL's TIME reader takes no sign but '-' and starts
// from zero. A blank text is no time.
TimeText StrToTime(std::string_view s, bool head = false);

struct ParsedTime {
  values::Time time;
  int64_t hour = 0;
  bool ok = false;
  bool datetime = false;  // read as a datetime text rather than a TIME text
};
// A datetime text, or 0000-01-01 00:00:00 plus a TIME text's span (minus it for a
// negative TIME text).
ParsedTime ParseTime(std::string_view s);

// ParseTime, and for a text that goes on past a time, the time it begins with, as MySQL
// reads it (with a warning): '2024-01-01' is 00:20:24, '12:30x' 12:30:00, '1 2 x'
// 26:00:00, '+49 30 1234' 00:00:00.
ParsedTime ParseTimeHead(std::string_view s);
// Whether ParseTimeHead reads s.
bool ReadsAsTimeHead(std::string_view s);

struct Duration {
  int64_t span = 0;
  bool ok = false;
};
// The time argument of TIMESTAMP(expr, time).
Duration ParseDuration(const values::SQLValue& v);

// The text CAST(v AS TIME) gives, without a fraction ('04:38:59', '-12:00:00',
// '838:59:59'): the time of day of a date or datetime, the span a TIME text or number
// writes (43859 is 04:38:59); nullopt when v reads as neither. REQUIRES: v not NULL.
std::optional<std::string> TimeCastText(const values::SQLValue& v);

// The span, in nanoseconds, of a text read as a TIME, as CAST(x AS TIME) reads it with
// its fraction ('9' is 9 seconds, '-1:2' minus 01:02:00, a datetime text its time of
// day); nullopt when it reads as none.
std::optional<int64_t> TimeTextSpan(std::string_view s);

// The text of a TIME literal (TIME '-01:30:00', TIME '23:59:59.5'): its span as MySQL
// writes a TIME, with the fractional digits it was written with (at most six); nullopt
// when it reads as no time.
std::optional<std::string> TimeLiteralText(std::string_view s);

}  // namespace dravo::evaluator::datetime
