// Date parts, date construction, week numbers and day numbers.
#include <date/tz.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <string>

#include "evaluator/function/datetime/calendar.h"
#include "evaluator/function/datetime/routines.h"
#include "evaluator/function/datetime/time_text.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/values/datetime_parse.h"
#include "internal/numutil/arith.h"

namespace dravo::evaluator::datetime {
namespace {

using values::CivilTime;
using values::SQLValue;
using values::Time;

// The date parts that read their argument's text as a date.
template <int64_t (*Part)(const Time&, const CivilTime&)>
Result<SQLValue> IntPart(const RoutineCall& call) {
  values::ParsedDateTime p = values::StrToDateTime(call.values[0].String(), false);
  if (!p.ok) return Null(call);
  return values::NewSQLInt64(call.kind, Part(p.time, p.time.Civil()));
}

int64_t DayOfMonthPart(const Time&, const CivilTime& c) { return c.day; }
int64_t DayOfWeekPart(const Time& t, const CivilTime&) { return Weekday(t) + 1; }
int64_t DayOfYearPart(const Time&, const CivilTime& c) { return DayOfYear(c); }
int64_t WeekdayPart(const Time& t, const CivilTime&) { return (Weekday(t) + 6) % 7; }
int64_t MonthPart(const Time&, const CivilTime& c) { return c.month; }
int64_t QuarterPart(const Time&, const CivilTime& c) { return (c.month + 2) / 3; }
int64_t YearPart(const Time&, const CivilTime& c) { return c.year; }

template <bool kDay>
Result<SQLValue> NamePart(const RoutineCall& call) {
  values::ParsedDateTime p = values::StrToDateTime(call.values[0].String(), false);
  if (!p.ok) return Null(call);
  std::string_view name = kDay ? DayName(Weekday(p.time)) : MonthName(p.time.Civil().month);
  return values::NewSQLVarchar(call.kind, name);
}

enum class Clock { kHour, kMinute, kSecond, kMicrosecond };

template <Clock kPart>
Result<SQLValue> ClockPart(const RoutineCall& call) {
  const SQLValue& v = call.values[0];
  if (v.IsNull()) return Null(call);
  std::string text = v.String();
  // The parts of a negative TIME are those of its magnitude.
  if (const size_t lead = text.find_first_not_of(' ');
      lead != std::string::npos && text[lead] == '-') {
    text.erase(0, lead + 1);
  }
  // A date is its midnight. A text is the time it begins with, as CAST(x AS TIME)
  // reads it ('2024-03-01' is 00:20:24, '12:30x' 12:30:00, '+49 30 1234' 00:00:00).
  ParsedTime p = v.Type() == values::ValueType::kVarchar ? ParseTimeHead(text) : ParseTime(text);
  if (!p.ok) {
    if (!values::StrToDateTime(text, false).ok) return Null(call);
    return values::NewSQLInt64(call.kind, 0);
  }
  CivilTime c = p.time.Civil();
  int64_t r = 0;
  switch (kPart) {
    case Clock::kHour:
      r = p.hour;
      break;
    case Clock::kMinute:
      r = c.minute;
      break;
    case Clock::kSecond:
      r = c.second;
      break;
    case Clock::kMicrosecond:
      r = c.nanosecond / 1000;
      break;
  }
  return values::NewSQLInt64(call.kind, r);
}

std::string Two(int64_t v) { return fmt::format("{:02d}", v); }

// The units EXTRACT reads from a TIME: those of the clock, and the day's with the clock
// (DAY_HOUR to DAY_MICROSECOND), which MySQL reads as a TIME too, its day 0 and its
// hours all of the span's.
bool IsClockUnit(std::string_view unit) {
  return unit.starts_with("hour") || unit.starts_with("minute") || unit.starts_with("second") ||
         unit == "microsecond" || unit.starts_with("day_");
}

Result<SQLValue> ExtractEvaluate(const RoutineCall& call) {
  if (AnyNull(call)) return Null(call);
  const std::string unit = call.values[0].String();
  // What is not a text is read as the datetime it converts to.
  SQLValue arg = call.values[1];
  if (arg.Type() != values::ValueType::kVarchar) {
    DRAVO_ASSIGN_OR_RETURN(arg, values::ConvertTo(arg, types::EvalDatetime));
    if (arg.IsNull()) return Null(call);
  }
  std::string text = arg.String();
  // The clock's units read a text as a TIME, as HOUR() and CAST(x AS TIME) do:
  // '10:20:30', '-838:59:59', a digit run shorter than a datetime ('20240102' is 2024
  // hours, held at 838:59:59), the time a shorter text begins with ('2024-01-02' is
  // 00:20:24), a full datetime text its time of day. Its hours are all of its span's,
  // and a negative one gives its parts negated.
  values::ParsedDateTime p;
  int64_t hours = -1, sign = 1;
  if (IsClockUnit(unit) && arg.Type() == values::ValueType::kVarchar) {
    std::string_view magnitude = text;
    if (const size_t lead = magnitude.find_first_not_of(' ');
        lead != std::string_view::npos && magnitude[lead] == '-') {
      magnitude.remove_prefix(lead + 1);
      sign = -1;
    }
    const ParsedTime t = ParseTimeHead(magnitude);
    if (t.ok && t.datetime && sign < 0) return Null(call);
    if (t.ok) {
      p.time = t.time;
      p.ok = true;
      if (!t.datetime) hours = t.hour;
    }
  }
  // A TIME is read as one ('100:00:00' is no datetime of the year 100).
  if (!p.ok && !arg.IsTimeText()) {
    sign = 1;
    p = values::StrToDateTime(text, false);
  }
  if (!p.ok) return Null(call);
  CivilTime c = p.time.Civil();
  if (hours >= 0) {
    c.hour = static_cast<int>(hours);
    c.day = 0;
  }
  std::string y = Two(c.year), mo = Two(c.month), d = Two(c.day), h = Two(c.hour),
              mi = Two(c.minute), s = Two(c.second);
  const int64_t micros = c.nanosecond / 1000;
  const std::string us = fmt::format("{:06d}", micros);
  std::string digits;
  if (unit == "year") return values::NewSQLInt64(call.kind, c.year);
  if (unit == "quarter") return values::NewSQLInt64(call.kind, (c.month + 2) / 3);
  if (unit == "month") return values::NewSQLInt64(call.kind, c.month);
  // The week WEEK(x) gives, its mode left at the default.
  if (unit == "week") return values::NewSQLInt64(call.kind, WeekCalculation(p.time, 0));
  if (unit == "day") return values::NewSQLInt64(call.kind, c.day);
  if (unit == "hour") return values::NewSQLInt64(call.kind, sign * c.hour);
  if (unit == "minute") return values::NewSQLInt64(call.kind, sign * c.minute);
  if (unit == "second") return values::NewSQLInt64(call.kind, sign * c.second);
  if (unit == "microsecond") return values::NewSQLInt64(call.kind, sign * micros);
  if (unit == "year_month") {
    digits = y + mo;
  } else if (unit == "day_hour") {
    digits = d + h;
  } else if (unit == "day_minute") {
    digits = d + h + mi;
  } else if (unit == "day_second") {
    digits = d + h + mi + s;
  } else if (unit == "day_microsecond") {
    digits = d + h + mi + s + us;
  } else if (unit == "hour_minute") {
    digits = h + mi;
  } else if (unit == "hour_second") {
    digits = h + mi + s;
  } else if (unit == "hour_microsecond") {
    digits = h + mi + s + us;
  } else if (unit == "minute_second") {
    digits = mi + s;
  } else if (unit == "minute_microsecond") {
    digits = mi + s + us;
  } else if (unit == "second_microsecond") {
    digits = s + us;
  } else {
    return Status(NewError("unit type '" + unit + "' is not supported"));
  }
  int64_t r = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') continue;  // a negative year's sign
    r = numutil::SaturatingDoubleToInt<int64_t>(static_cast<double>(r) * 10 + (ch - '0'));
  }
  if (c.year < 0 && unit == "year_month") r = -r;
  return values::NewSQLInt64(call.kind, sign * r);
}

Result<SQLValue> LastDayEvaluate(const RoutineCall& call) {
  const SQLValue& v = call.values[0];
  if (v.IsNull()) return Null(call);
  if (v.Type() != values::ValueType::kTimestamp && v.Type() != values::ValueType::kDate) {
    throw InternalFault("last_day over a value that is not a timestamp: " + v.TypeName());
  }
  CivilTime c = v.TimeVal().Civil();
  return values::NewSQLDate(call.kind, CivilDate(c.year, c.month + 1, 0));
}

Result<SQLValue> MakeDateEvaluate(const RoutineCall& call) {
  if (AnyNull(call)) return Null(call);
  int64_t y = IntegerArg(call.values[0]);
  int64_t d = IntegerArg(call.values[1]);
  if (y < 0 || y > 9999) return Null(call);
  if (y < 70) {
    y += 2000;
  } else if (y < 100) {
    y += 1900;
  }
  if (d < 1) return Null(call);
  // Days past year 10000 are refused before the calendar sees them.
  if (d > 3'700'000) return Null(call);
  Time t = CivilDate(y, 1, d);
  if (t.Civil().year > 9999) return Null(call);
  return values::NewSQLDate(call.kind, t);
}

Result<SQLValue> FromDaysEvaluate(const RoutineCall& call) {
  const SQLValue& v = call.values[0];
  if (v.IsNull()) return Null(call);
  std::string text = v.String();
  bool neg = !text.empty() && text[0] == '-';
  if (neg) text.erase(0, 1);
  size_t start = text.find_first_of("0123456789.");
  if (start == std::string::npos) return Null(call);
  size_t end = text.find_first_not_of("0123456789.", start);
  std::string run = text.substr(start, end == std::string::npos ? end : end - start);
  double x = 0;
  try {
    size_t used = 0;
    x = std::stod(run, &used);
  } catch (const std::exception&) {
    return Null(call);
  }
  if (neg) x = -x;
  if (x <= 365.5 || x >= 3652499.5) return Null(call);
  // Day 366 is 0001-01-01; a count with a fraction is rounded to the nearest day.
  const int64_t offset = static_cast<int64_t>(std::floor(x - 366 + 0.5));
  return values::NewSQLDate(call.kind, CivilDate(1, 1, 1 + offset));
}

Result<SQLValue> ToDaysEvaluate(const RoutineCall& call) {
  const SQLValue& v = call.values[0];
  if (v.IsNull()) return Null(call);
  if (v.Type() != values::ValueType::kTimestamp) {
    return Status(NewError("unable to evaluate input value " + v.String() + " in to_days"));
  }
  DRAVO_ASSIGN_OR_RETURN(double days, DaysFromYearZero(v.TimeVal()));
  return values::NewSQLInt64(call.kind, static_cast<int64_t>(days));
}

Result<SQLValue> ToSecondsEvaluate(const RoutineCall& call) {
  const SQLValue& v = call.values[0];
  if (v.IsNull()) return Null(call);
  if (v.Type() != values::ValueType::kTimestamp) {
    return Status(NewError("unable to evaluate input value " + v.String() + " in to_seconds"));
  }
  DRAVO_ASSIGN_OR_RETURN(double days, DaysFromYearZero(v.TimeVal()));
  CivilTime c = v.TimeVal().Civil();
  double secs = c.hour * 3600.0 + c.minute * 60.0 + c.second + 86400.0 * days;
  return values::NewSQLInt64(call.kind, static_cast<int64_t>(secs));
}

Result<SQLValue> FromUnixtimeEvaluate(const RoutineCall& call) {
  if (AnyNull(call)) return Null(call);
  // The seconds keep their fraction down to the microsecond, as a decimal writes it.
  std::optional<int64_t> micros;
  if (call.values[0].Type() == values::ValueType::kDecimal128) {
    Result<mathutil::Decimal> m =
        values::Decimal(call.values[0]).Mul(mathutil::Decimal::FromInt64(1'000'000));
    if (m.ok() && m->Sign() >= 0) micros = m->Floor().ToInt64();
  } else {
    const double x = values::Float64(call.values[0]);
    if (x >= 0 && x * 1e6 < 9.2e18) micros = static_cast<int64_t>(std::floor(x * 1e6));
  }
  if (!micros) return Null(call);
  Time t = Time::FromUnix(*micros / 1'000'000, static_cast<uint32_t>(*micros % 1'000'000) * 1000);
  if (call.values.size() == 1) {
    // Whole seconds give a datetime without fractional digits, as MySQL types it.
    const values::ValueType type = call.values[0].Type();
    if (type == values::ValueType::kInt64 || type == values::ValueType::kUint64) {
      return values::NewSQLWholeSecondsTimestamp(call.kind, t);
    }
    return values::NewSQLTimestamp(call.kind, t);
  }
  // An empty format gives NULL, as DATE_FORMAT's does.
  const std::string format = call.values[1].String();
  if (format.empty()) return Null(call);
  return values::NewSQLVarchar(call.kind, FormatDate(t, format));
}

Result<SQLValue> UnixTimestampEvaluate(const RoutineCall& call) {
  using namespace std::chrono;
  if (AnyNull(call)) return Null(call);
  if (call.values.empty()) {
    auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    return values::NewSQLInt64(call.kind, static_cast<int64_t>(now));
  }
  // Of a datetime of fractional digits: a decimal at their places (1000.000000 for
  // FROM_UNIXTIME(1e3)).
  const bool fraction = call.fn.EvalType() == types::EvalDecimal128;
  const int32_t places = fraction ? DatetimeFractionDigits(call.fn.Child(0)) : 0;
  const auto at_places = [&](int64_t seconds, uint32_t nanos) -> Result<SQLValue> {
    DRAVO_ASSIGN_OR_RETURN(
        mathutil::Decimal d,
        mathutil::Decimal::FromInt64(seconds).Add(mathutil::Decimal::FromSmall(nanos, -9)));
    DRAVO_ASSIGN_OR_RETURN(d, d.Round(places, mathutil::RoundingMode::kHalfAwayFromZero));
    return values::NewSQLDecimal128(call.kind, std::move(d));
  };
  values::ParsedDateTime p = values::StrToDateTime(call.values[0].String(), false);
  if (!p.ok || p.time.UnixSeconds() < 0) {
    return fraction ? at_places(0, 0) : values::NewSQLFloat(call.kind, 0);
  }
  // The calendar fields are a wall-clock time in the process's zone.
  date::local_seconds local{seconds{p.time.UnixSeconds()}};
  int64_t epoch = p.time.UnixSeconds();
  try {
    const date::time_zone* zone = date::current_zone();
    auto info = zone->get_info(local);
    seconds offset = info.first.offset;
    epoch = numutil::WrappingSub<int64_t>(p.time.UnixSeconds(), offset.count());
  } catch (const std::exception&) {
    // No zone information: the server's clock is read as UTC.
  }
  if (epoch < 0) return fraction ? at_places(0, 0) : values::NewSQLFloat(call.kind, 0);
  if (fraction) return at_places(epoch, p.time.Nanos());
  return values::NewSQLInt64(call.kind, epoch);
}

// The mode of WEEK and YEARWEEK: 0 when absent or NULL, as MySQL reads it.
int64_t ModeArg(const RoutineCall& call) {
  if (call.values.size() < 2 || call.values[1].IsNull()) return 0;
  return WeekMode(values::Int64(call.values[1]));
}

Result<SQLValue> WeekEvaluate(const RoutineCall& call) {
  const SQLValue& d = call.values[0];
  if (d.Type() != values::ValueType::kTimestamp) return Null(call);
  int64_t mode = ModeArg(call);
  int64_t w = WeekCalculation(d.TimeVal(), mode);
  if (w == -1) return Null(call);
  return values::NewSQLInt64(call.kind, w);
}

Result<SQLValue> YearWeekEvaluate(const RoutineCall& call) {
  const SQLValue& d = call.values[0];
  if (d.Type() != values::ValueType::kTimestamp) return Null(call);
  int64_t mode = ModeArg(call);
  return values::NewSQLInt64(call.kind, YearWeek(d.TimeVal(), mode));
}

}  // namespace

void RegisterDatePartRoutines() {
  SetEvaluationRoutine(RoutineId::kDayName, &NamePart<true>);
  SetEvaluationRoutine(RoutineId::kMonthName, &NamePart<false>);
  SetEvaluationRoutine(RoutineId::kDayOfMonth, &IntPart<&DayOfMonthPart>);
  SetEvaluationRoutine(RoutineId::kDayOfWeek, &IntPart<&DayOfWeekPart>);
  SetEvaluationRoutine(RoutineId::kDayOfYear, &IntPart<&DayOfYearPart>);
  SetEvaluationRoutine(RoutineId::kWeekday, &IntPart<&WeekdayPart>);
  SetEvaluationRoutine(RoutineId::kMonth, &IntPart<&MonthPart>);
  SetEvaluationRoutine(RoutineId::kQuarter, &IntPart<&QuarterPart>);
  SetEvaluationRoutine(RoutineId::kYear, &IntPart<&YearPart>);
  SetEvaluationRoutine(RoutineId::kHour, &ClockPart<Clock::kHour>);
  SetEvaluationRoutine(RoutineId::kMinute, &ClockPart<Clock::kMinute>);
  SetEvaluationRoutine(RoutineId::kSecond, &ClockPart<Clock::kSecond>);
  SetEvaluationRoutine(RoutineId::kMicrosecond, &ClockPart<Clock::kMicrosecond>);
  SetEvaluationRoutine(RoutineId::kExtract, &ExtractEvaluate);
  SetEvaluationRoutine(RoutineId::kLastDay, &LastDayEvaluate);
  SetEvaluationRoutine(RoutineId::kMakeDate, &MakeDateEvaluate);
  SetEvaluationRoutine(RoutineId::kFromDays, &FromDaysEvaluate);
  SetEvaluationRoutine(RoutineId::kToDays, &ToDaysEvaluate);
  SetEvaluationRoutine(RoutineId::kToSeconds, &ToSecondsEvaluate);
  SetEvaluationRoutine(RoutineId::kFromUnixtime, &FromUnixtimeEvaluate);
  SetEvaluationRoutine(RoutineId::kUnixTimestamp, &UnixTimestampEvaluate);
  SetEvaluationRoutine(RoutineId::kWeek, &WeekEvaluate);
  SetEvaluationRoutine(RoutineId::kYearWeek, &YearWeekEvaluate);
}

}  // namespace dravo::evaluator::datetime
