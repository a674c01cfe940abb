// MySQL-style reading of date and datetime text: StrToDateTime (compact digit runs
// such as 20200131 or 200131123000.5, and punctuation-separated fields such as
// 2020-01-31 12:30:00.25), the front end ParseDateTimeDravo used when strings become
// dates in the dravosql mode, and the helpers that read numbers as dates under MySQL rules.
// Thread-safe: pure functions; no text makes them fail other than by their flags.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "evaluator/values/time.h"
#include "internal/status/status.h"

namespace dravo::values {

class SQLValue;

inline constexpr int maxDateParts = 8;
inline constexpr int twoDigitPartYear = 70;

// A parse result: the time (UTC, microsecond precision), the hour on success, -1
// when the fields are out of range and 0 when the text does not parse, and success.
struct ParsedDateTime {
  Time time;
  int hour = 0;
  bool ok = false;
  // Whether the text goes on past the date (a time, or an hour alone): MySQL reads
  // '2024-01-01' as a DATE and '2024-01-01 10' as a DATETIME.
  bool has_time = false;
};

// `full` requires a time part: exactly three fields are then out of range.
ParsedDateTime StrToDateTime(std::string_view s, bool full);
// StrToDateTime with `full` false.
ParsedDateTime ParseDateTime(std::string_view s);
// Trims white space and turns M/D/Y into Y-M-D before handing the text to
// StrToDateTime, so that what follows a date the text begins with is ignored, as MySQL
// ignores it.
ParsedDateTime ParseDateTimeDravo(std::string_view s);

// The digit text of a double, decimal or int64 value to be read as a date: its
// integer part padded with leading zeros to 6, 8, 12 or 14 characters; nullopt when
// the integer part is longer than 14 characters. Any other value type is a
// programming fault.
std::optional<std::string> paddedDateString(const SQLValue& v);

// Days of month m (1..12; 0 is December of the year before) of the year.
int daysInMonth(int month, int64_t year);

}  // namespace dravo::values
