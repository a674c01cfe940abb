// Date and interval arithmetic: DATE_ADD/ADDDATE, DATE_SUB/SUBDATE (simple and
// compound units), TIMESTAMPADD and TIMESTAMP(expr, time).
//
// Amounts come from user input and may be anywhere in the int64 (or double) range,
// so every step saturates instead of overflowing: spans are held at the ends of the
// int64 nanosecond range, and calendar results at a year far outside anything a
// date can show but well inside what the second count of a Time can hold.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/expr/leaves.h"
#include "evaluator/function/datetime/calendar.h"
#include "evaluator/function/datetime/interval.h"
#include "evaluator/function/datetime/routines.h"
#include "evaluator/function/datetime/time_text.h"
#include "evaluator/values/datetime_parse.h"
#include "evaluator/values/number_text.h"
#include "internal/dateutil/civil.h"
#include "internal/numutil/arith.h"
#include "internal/status/fault.h"

namespace dravo::evaluator::datetime {
namespace {

using values::CivilTime;
using values::SQLValue;
using values::Time;

constexpr int64_t kNanosPerMilli = 1'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Calendar results are held within these bounds (about 2.7e11 years either side),
// so that day counts times 86400 still fit an int64 second count.
constexpr int64_t kDayLimit = 100'000'000'000'000;
constexpr int64_t kYearLimit = 200'000'000'000;

int64_t Clamp(int64_t v, int64_t limit) { return std::clamp(v, -limit, limit); }

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// t rounded to a multiple of `unit` nanoseconds, halves up.
Time RoundTo(const Time& t, int64_t unit) {
  int64_t nanos = static_cast<int64_t>(t.Nanos());
  int64_t rounded = (nanos + unit / 2) / unit * unit;
  return AddSpan(t, rounded - nanos);
}

// t cut down to a multiple of `unit` nanoseconds, as a datetime of fewer fractional
// digits keeps a finer one (23:59:59.999999 is 23:59:59.999, not the next day).
Time CutTo(const Time& t, int64_t unit) {
  const auto nanos = static_cast<int64_t>(t.Nanos());
  return AddSpan(t, nanos / unit * unit - nanos);
}

// A digit run as an int64; too long a run gives the largest int64.
int64_t DigitsToInt(std::string_view digits) {
  int64_t n = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
  return n;
}

}  // namespace

IntervalNumbers DateArithmeticArgs(std::string_view unit, const SQLValue& value) {
  std::string text = value.String();
  IntervalNumbers out;
  std::string digits;
  bool previous = false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A multi-byte character counts once: its continuation bytes are skipped.
    if ((c & 0xC0) == 0x80) continue;
    if (i == 0 && c == '-') out.sign = -1;
    if (c >= '0' && c <= '9') {
      digits += static_cast<char>(c);
      previous = true;
    } else if (previous) {
      out.numbers.push_back(DigitsToInt(digits));
      digits.clear();
    }
  }
  constexpr std::string_view kMicro = "microsecond";
  if (unit != kMicro && unit.ends_with(kMicro) && digits.size() < 6) digits.resize(6, '0');
  out.numbers.push_back(DigitsToInt(digits));
  return out;
}

namespace {

// The weights of a compound unit's fields in its result unit, largest field first;
// fewer numbers than fields are read as the smallest fields.
struct CompoundUnit {
  std::string_view name;
  std::vector<int64_t> weights;
};

const std::vector<CompoundUnit>& CompoundUnits() {
  constexpr int64_t kM = 1'000'000;
  static const std::vector<CompoundUnit> units = {
      {"year_month", {12, 1}},
      {"day_hour", {24, 1}},
      {"day_minute", {1440, 60, 1}},
      {"day_second", {86400, 3600, 60, 1}},
      {"day_microsecond", {86400 * kM, 3600 * kM, 60 * kM, kM, 1}},
      {"hour_minute", {60, 1}},
      {"hour_second", {3600, 60, 1}},
      {"hour_microsecond", {3600 * kM, 60 * kM, kM, 1}},
      {"minute_second", {60, 1}},
      {"minute_microsecond", {60 * kM, kM, 1}},
      {"second_microsecond", {kM, 1}},
  };
  return units;
}

}  // namespace

Result<Interval> CalculateInterval(std::string_view unit, const std::vector<int64_t>& numbers,
                                   int64_t sign) {
  std::string result_unit(unit);
  if (size_t cut = unit.find('_'); cut != std::string_view::npos) {
    result_unit = std::string(unit.substr(cut + 1, unit.find('_', cut + 1) - cut - 1));
  }
  if (numbers.size() == 1) return Interval{result_unit, SaturatingSpanMul(sign, numbers[0])};
  for (const CompoundUnit& u : CompoundUnits()) {
    if (u.name != unit || numbers.size() < 2 || numbers.size() > u.weights.size()) continue;
    size_t first = u.weights.size() - numbers.size();
    int64_t amount = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
      amount = SaturatingSpanAdd(amount, SaturatingSpanMul(numbers[i], u.weights[first + i]));
    }
    return Interval{result_unit, SaturatingSpanMul(sign, amount)};
  }
  return Status(NewError("invalid argument length"));
}

namespace {

// t with its calendar date replaced by the given one (clock and nanoseconds kept).
Time WithDate(const CivilTime& c, int64_t year, int64_t month, int64_t day) {
  return Time::FromCivil(Clamp(year, kYearLimit), month, day, c.hour, c.minute, c.second,
                         c.nanosecond);
}

Time AddDays(const Time& t, int64_t n) {
  int64_t day = FloorDiv(t.UnixSeconds(), kSecondsPerDay);
  int64_t second_of_day = t.UnixSeconds() - day * kSecondsPerDay;
  int64_t target = Clamp(SaturatingSpanAdd(day, Clamp(n, kDayLimit)), kDayLimit);
  return Time::FromUnix(target * kSecondsPerDay + second_of_day, t.Nanos());
}

Time AddMonths(const Time& t, int64_t months) {
  CivilTime c = t.Civil();
  int64_t k = SaturatingSpanAdd(c.month - 1, Clamp(months, kYearLimit * 12));
  int64_t year = SaturatingSpanAdd(c.year, FloorDiv(k, 12));
  int64_t month = ((k % 12) + 12) % 12 + 1;
  int64_t day = c.day;
  if (month == 4 || month == 6 || month == 9 || month == 11) {
    day = std::min<int64_t>(day, 30);
  } else if (month == 2) {
    day = std::min<int64_t>(day, dateutil::IsLeapYear(year) ? 29 : 28);
  }
  return WithDate(c, year, month, day);
}

// The amount rounded as SQL values round, but held in the int64 range: the values'
// own conversion gives the int64 minimum beyond the range, which would move a
// timestamp the wrong way (1e19 days into the past).
int64_t RoundHalfAway(double x) {
  return numutil::SaturatingDoubleToInt<int64_t>(values::HalfAwayRoundedDouble(x));
}

Result<SQLValue> TimestampAdd(const RoutineCall& call, const SQLValue& unit_value,
                              const SQLValue& amount, const SQLValue& datetime) {
  if (unit_value.IsNull() || amount.IsNull() || datetime.IsNull()) return Null(call);
  double x = values::Float64(amount);
  int64_t n = RoundHalfAway(x);
  // A date is its midnight: a branch of IF or CASE typed as a datetime may still
  // hold the date it was written as.
  if (datetime.Type() != values::ValueType::kTimestamp &&
      datetime.Type() != values::ValueType::kDate) {
    return Status(NewError("unable to evaluate type " + datetime.String() +
                           " in timestampadd, this points to an error in the algebrizer"));
  }
  const Time t = datetime.TimeVal();
  const std::string unit = unit_value.String();
  // An amount longer than the whole calendar leaves it whatever the date, before any
  // span saturates on the way there.
  static const std::map<std::string, double, std::less<>> kUnitSeconds = {
      {"microsecond", 1e-6}, {"second", 1},           {"minute", 60},
      {"hour", 3600},        {"day", 86400},          {"week", 604800},
      {"month", 28 * 86400}, {"quarter", 89 * 86400}, {"year", 365 * 86400}};
  constexpr double kCalendarSeconds = 10000.0 * 366 * 86400;
  if (auto it = kUnitSeconds.find(unit);
      it != kUnitSeconds.end() && std::fabs(x) * it->second > kCalendarSeconds) {
    return Null(call);
  }
  // An answer outside the years 0 to 9999 is NULL, as MySQL gives it. A date or a
  // datetime without fractional digits moved by whole seconds keeps having none.
  const bool whole_step = unit != "microsecond" && (unit != "second" || x == std::trunc(x));
  const bool whole =
      (datetime.IsWholeSeconds() || datetime.Type() == values::ValueType::kDate) && whole_step;
  // So does a DATETIME(n) keep its n digits.
  const int32_t digits = whole_step ? datetime.DatetimeDigits() : -1;
  // A step by days or less from the calendar's days into the year 0 leaves them too
  // (MySQL's first day number is that of 0001-01-01; steps by months may reach the
  // year 0); a time of day, held in the year 0, stays there.
  const bool calendar =
      t.Civil().year >= 1 && unit != "month" && unit != "quarter" && unit != "year";
  auto out = [&](const Time& r) -> Result<SQLValue> {
    const int64_t year = r.Civil().year;
    if (year < 0 || year > 9999 || (year == 0 && calendar)) return Null(call);
    if (whole) return values::NewSQLWholeSecondsTimestamp(call.kind, r);
    if (digits > 0) return values::NewSQLTimestampOfDigits(call.kind, r, digits);
    return values::NewSQLTimestamp(call.kind, r);
  };
  // A span in whole days first and the rest of a day after, so that spans longer
  // than the nanoseconds an int64 holds (292 years) still land on their date.
  constexpr int64_t kNanosPerDay = 86400 * kNanosPerSecond;
  auto by_days = [&](int64_t units, int64_t nanos_per_unit) {
    const int64_t per_day = kNanosPerDay / nanos_per_unit;
    return AddSpan(AddDays(t, units / per_day), (units % per_day) * nanos_per_unit);
  };
  auto seconds = [&](int64_t per) { return by_days(SaturatingSpanMul(n, per), kNanosPerSecond); };
  if (unit == "microsecond") {
    int64_t micros = numutil::SaturatingDoubleToInt<int64_t>(x);
    return out(CutTo(by_days(micros, kNanosPerMicro), kNanosPerMilli));
  }
  if (unit == "second") {
    const double whole = std::trunc(x);
    const double span = std::round((x - whole) * static_cast<double>(kNanosPerSecond));
    return out(AddSpan(by_days(numutil::SaturatingDoubleToInt<int64_t>(whole), kNanosPerSecond),
                       static_cast<int64_t>(span)));
  }
  if (unit == "minute") return out(seconds(60));
  if (unit == "hour") return out(seconds(3600));
  if (unit == "day") return out(AddDays(t, n));
  if (unit == "week") return out(AddDays(t, SaturatingSpanMul(n, 7)));
  if (unit == "month") return out(AddMonths(t, n));
  if (unit == "quarter") return out(AddMonths(t, SaturatingSpanMul(n, 3)));
  // A year is twelve months, so February 29 into a common year is February 28.
  if (unit == "year") return out(AddMonths(t, SaturatingSpanMul(Clamp(n, kYearLimit), 12)));
  return Status(NewError("cannot add '" + unit + "' to timestamp"));
}

// date plus the interval (minus it when `subtract`). Seconds keep their fraction. A
// simple unit takes a whole count, as MySQL reads one: a decimal rounded half away
// from zero (1.5 days are 2), a double to the nearest even on a tie (2.5 days are 2);
// an integer and a compound unit read the numbers of the interval's text.
Result<SQLValue> DateAdd(const RoutineCall& call, const SQLValue& date, const SQLValue& interval,
                         const SQLValue& unit_value, bool subtract) {
  if (date.IsNull() || interval.IsNull() || unit_value.IsNull()) return Null(call);
  if (!values::StrToDateTime(date.String(), false).ok) return Null(call);
  const std::string unit = unit_value.String();
  if (unit == "second") {
    const double x = values::Float64(interval);
    SQLValue seconds = values::NewSQLFloat(call.kind, subtract ? -x : x);
    return TimestampAdd(call, unit_value, seconds, date);
  }
  const bool simple = unit.find('_') == std::string::npos;
  const values::ValueType type = interval.Type();
  if (simple && (type == values::ValueType::kFloat || type == values::ValueType::kDecimal128)) {
    const double x = values::Float64(interval);
    const int64_t n = type == values::ValueType::kFloat
                          ? numutil::SaturatingDoubleToInt<int64_t>(std::nearbyint(x))
                          : RoundHalfAway(x);
    return TimestampAdd(call, unit_value,
                        values::NewSQLInt64(call.kind, subtract ? SaturatingSpanMul(n, -1) : n),
                        date);
  }
  IntervalNumbers args = DateArithmeticArgs(unit, interval);
  if (simple) args.numbers.resize(1);
  if (subtract) args.sign = -args.sign;
  Result<Interval> iv = CalculateInterval(unit, args.numbers, args.sign);
  if (!iv.ok()) return Null(call);
  return TimestampAdd(call, values::NewSQLVarchar(call.kind, iv->unit),
                      values::NewSQLInt64(call.kind, iv->amount), date);
}

// Whether MySQL's text of a step of e has no fraction of a second of its own: e is an
// integer, or a constant written without a fraction. A text column's datetimes have
// MySQL's six digits, written here as the milliseconds of every fractional datetime.
bool IsWholeSecondsText(const SQLExpr& e) {
  const types::EvalType t = e.EvalType();
  if (t == types::EvalInt32 || t == types::EvalInt64 || t == types::EvalUint32 ||
      t == types::EvalUint64) {
    return true;
  }
  const SQLValue* v = LiteralValue(e);
  return v != nullptr && v->String().find('.') == std::string::npos;
}

// The operand of a step that gives a text (a text or a number), read as the datetime
// it gives, and whether it reads as a date alone: a text without a time, or, in the
// mysql mode, a number of up to eight digits (YYYYMMDD), as MySQL reads them.
struct TextOperand {
  SQLValue datetime;
  bool date_only = false;
};
TextOperand ReadTextOperand(const SQLValue& v, bool whole) {
  if (v.IsNull()) return {v, false};
  const bool mysql = v.Kind() == values::MySQLValueKind;
  bool date_only = false;
  if (v.Type() == values::ValueType::kDate) {
    date_only = true;
  } else if (v.Type() == values::ValueType::kVarchar) {
    const values::ParsedDateTime p =
        mysql ? values::StrToDateTime(v.TextVal(), false) : values::ParseDateTimeDravo(v.TextVal());
    date_only = p.ok && !p.has_time;
  } else if (mysql && (v.Type() == values::ValueType::kInt64 ||
                       v.Type() == values::ValueType::kFloat ||
                       v.Type() == values::ValueType::kDecimal128)) {
    const std::optional<std::string> digits = values::paddedDateString(v);
    date_only = digits && digits->size() <= 8;
  }
  SQLValue datetime = v.SQLTimestamp();
  if (whole && datetime.Type() == values::ValueType::kTimestamp) {
    datetime = values::NewSQLWholeSecondsTimestamp(v.Kind(), datetime.TimeVal());
  }
  return {datetime, date_only};
}

// A step gives the type MySQL gives it: a DATE stepped by days or more the date it lands
// on; a text or a number the text of the date, when it read as one and the step is by
// days or more, or of the datetime. `step` computes the datetime from the operand.
template <typename Step>
Result<SQLValue> Stepped(const RoutineCall& call, size_t date_at, std::string_view unit,
                         const Step& step) {
  if (!IsTextDateStep(call.fn)) {
    Result<SQLValue> r = step(call.values[date_at]);
    if (!r.ok() || r->Type() != values::ValueType::kTimestamp || !IsDateStepOfDate(call.fn)) {
      return r;
    }
    return values::NewSQLDate(call.kind, r->TimeVal());
  }
  const TextOperand operand =
      ReadTextOperand(call.values[date_at], IsWholeSecondsText(call.fn.Child(date_at)));
  if (!operand.datetime.IsNull() && operand.datetime.Type() != values::ValueType::kTimestamp) {
    return Null(call);
  }
  Result<SQLValue> r = step(operand.datetime);
  if (!r.ok() || r->Type() != values::ValueType::kTimestamp) return r;
  if (operand.date_only && IsDaysOrMoreUnit(unit)) {
    return values::NewSQLDate(call.kind, r->TimeVal()).SQLVarchar();
  }
  return r->SQLVarchar();
}

std::string UnitOf(const SQLValue& unit) { return unit.IsNull() ? std::string() : unit.String(); }

Result<SQLValue> DateStepEvaluate(const RoutineCall& call, bool subtract) {
  return Stepped(call, 0, UnitOf(call.values[2]), [&](const SQLValue& date) {
    return DateAdd(call, date, call.values[1], call.values[2], subtract);
  });
}

Result<SQLValue> DateAddEvaluate(const RoutineCall& call) { return DateStepEvaluate(call, false); }

Result<SQLValue> DateSubEvaluate(const RoutineCall& call) { return DateStepEvaluate(call, true); }

Result<SQLValue> TimestampAddEvaluate(const RoutineCall& call) {
  return Stepped(call, 2, UnitOf(call.values[0]), [&](const SQLValue& datetime) {
    return TimestampAdd(call, call.values[0], call.values[1], datetime);
  });
}

Result<SQLValue> TimestampEvaluate(const RoutineCall& call) {
  if (call.values.size() != 2) {
    throw InternalFault("timestampEvaluate should only be called with 2 arguments");
  }
  if (AnyNull(call)) return Null(call);
  values::ParsedDateTime p = values::StrToDateTime(call.values[0].String(), false);
  if (!p.ok) return Null(call);
  Duration d = ParseDuration(call.values[1]);
  // A text that is no duration whole is read as a TIME, as CAST(x AS TIME) reads one
  // ('5 10:00' five days and ten hours, '12:30x' 12:30:00, '2024-01-01' 00:20:24); a
  // full datetime's text is no time.
  if (!d.ok && call.values[1].Type() == values::ValueType::kVarchar) {
    const ParsedTime t = ParseTimeHead(call.values[1].String());
    if (t.ok && !t.datetime) {
      d = {SpanBetween(values::Time::FromCivil(0, 1, 1), t.time), true};
    }
  }
  if (!d.ok) return Null(call);
  const values::Time t = RoundTo(AddSpan(p.time, d.span), kNanosPerMicro);
  // Of operands without fractional digits the type has none, as MySQL's TIMESTAMP(d, t).
  if (t.Nanos() == 0 && IsWholeSecondsDatetime(call.fn)) {
    return values::NewSQLWholeSecondsTimestamp(call.kind, t);
  }
  return values::NewSQLTimestamp(call.kind, t);
}

}  // namespace

void RegisterDateArithRoutines() {
  SetEvaluationRoutine(RoutineId::kDateAdd, &DateAddEvaluate);
  SetEvaluationRoutine(RoutineId::kDateSub, &DateSubEvaluate);
  SetEvaluationRoutine(RoutineId::kTimestampAdd, &TimestampAddEvaluate);
  SetEvaluationRoutine(RoutineId::kTimestamp, &TimestampEvaluate);
}

}  // namespace dravo::evaluator::datetime
