// Differences between dates and times: DATEDIFF, TIMEDIFF, TIMESTAMPDIFF, TIME_TO_SEC.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "evaluator/function/datetime/calendar.h"
#include "evaluator/function/datetime/routines.h"
#include "evaluator/function/datetime/time_text.h"
#include "evaluator/values/datetime_parse.h"
#include "internal/numutil/arith.h"

namespace dravo::evaluator::datetime {
namespace {

using values::CivilTime;
using values::SQLValue;
using values::Time;

Result<SQLValue> DateDiffEvaluate(const RoutineCall& call) {
  values::ParsedDateTime a = values::StrToDateTime(call.values[0].String(), false);
  values::ParsedDateTime b = values::StrToDateTime(call.values[1].String(), false);
  if (!a.ok || !b.ok) return Null(call);
  // Days between the midnights, however far apart (0001-01-01 and 9999-12-31 are
  // 3652058 days apart, more than a span of nanoseconds holds).
  const int64_t seconds =
      numutil::WrappingSub(a.time.DateCut().UnixSeconds(), b.time.DateCut().UnixSeconds());
  return values::NewSQLInt64(call.kind, seconds / 86400);
}

// The fractional digits an argument of TIMEDIFF carries: those written after the
// seconds of a text (at most six), those of a datetime's text form.
int FractionDigits(const SQLValue& v) {
  const std::string text = v.Type() == values::ValueType::kTimestamp
                               ? std::string(v.SQLVarchar().TextVal())
                               : v.String();
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos) return 0;
  size_t n = 0;
  while (dot + 1 + n < text.size() && text[dot + 1 + n] >= '0' && text[dot + 1 + n] <= '9') ++n;
  return static_cast<int>(std::min<size_t>(n, 6));
}

// |span|, also at the low end of the range.
uint64_t Magnitude(int64_t span) {
  return span < 0 ? ~static_cast<uint64_t>(span) + 1 : static_cast<uint64_t>(span);
}

// The first `digits` digits of a fraction of a second given in microseconds, as a TIME
// or its seconds show it.
std::string FractionText(uint64_t micros, int digits) {
  return fmt::format("{:06d}", micros).substr(0, static_cast<size_t>(std::max(digits, 0)));
}

// A TIME text, as MySQL writes one: the fraction with as many digits as the
// arguments carry, and the span held to the TIME range of +-838:59:59. Two DATEs
// differ by their midnights; a DATE and a value of another type have no difference
// (NULL), as in MySQL, which wants both of one type; so have a datetime and a TIME.
Result<SQLValue> TimeDiffEvaluate(const RoutineCall& call) {
  if (AnyNull(call)) return Null(call);
  const bool date_a = call.values[0].Type() == values::ValueType::kDate;
  const bool date_b = call.values[1].Type() == values::ValueType::kDate;
  if (date_a != date_b) return Null(call);
  auto read = [&](const SQLValue& v, bool date) {
    if (!date) return ParseTimeHead(v.String());
    values::ParsedDateTime p = values::StrToDateTime(v.String(), false);
    return ParsedTime{p.time, 0, p.ok};
  };
  ParsedTime a = read(call.values[0], date_a);
  ParsedTime b = read(call.values[1], date_b);
  if (!a.ok || !b.ok || a.datetime != b.datetime) return Null(call);
  const int digits = std::max(FractionDigits(call.values[0]), FractionDigits(call.values[1]));
  uint64_t scale = 1;
  for (int i = digits; i < 6; ++i) scale *= 10;
  int64_t d = SpanBetween(b.time, a.time);
  // |d| in microseconds, cut to the digits.
  uint64_t u = Magnitude(d) / 1000 / scale * scale;
  // MySQL's TIME ends at 838:59:59.000000: a fraction past it is held there too.
  constexpr uint64_t kMaxSeconds = 838 * 3600 + 59 * 60 + 59;
  u = std::min(u, kMaxSeconds * 1'000'000);
  const uint64_t s = u / 1'000'000;
  std::string text = fmt::format("{}{:02d}:{:02d}:{:02d}", d < 0 && u != 0 ? "-" : "", s / 3600,
                                 (s / 60) % 60, s % 60);
  if (digits > 0) text += "." + FractionText(u % 1'000'000, digits);
  return values::NewSQLTimeText(call.kind, text);
}

int64_t Clock(const CivilTime& c) {
  return ((c.hour * 60 + c.minute) * 60 + c.second) * kNanosPerSecond + c.nanosecond;
}

int64_t NumMonths(const Time& start, const Time& end) {
  CivilTime s = start.Civil();
  CivilTime e = end.Civil();
  int64_t months = (e.year - s.year) * 12 + (e.month - s.month);
  if (end.CompareInstant(start) > 0) {
    if (e.day < s.day) return months - 1;
    if (e.day == s.day && Clock(s) > Clock(e)) return months - 1;
  } else {
    if (s.day < e.day) return months + 1;
    if (s.day == e.day && Clock(e) > Clock(s)) return months + 1;
  }
  return months;
}

Result<SQLValue> TimestampDiffEvaluate(const RoutineCall& call) {
  if (AnyNull(call)) return Null(call);
  // A date is its midnight: a branch of IF or CASE typed as a datetime may still
  // hold the date it was written as.
  for (size_t i = 1; i < 3; ++i) {
    const values::ValueType type = call.values[i].Type();
    if (type != values::ValueType::kTimestamp && type != values::ValueType::kDate) {
      return Status(NewError("unable to evaluate type " + call.values[i].String() +
                             " in timestampdiff, this points to an error in the algebrizer"));
    }
  }
  Time start = call.values[1].TimeVal();
  Time end = call.values[2].TimeVal();
  // In microseconds, which span the whole calendar; nanoseconds would stop at 292 years.
  const int64_t d = SaturatingSpanAdd(
      SaturatingSpanMul(SaturatingSpanAdd(end.UnixSeconds(), -start.UnixSeconds()), 1'000'000),
      (static_cast<int64_t>(end.Nanos()) - static_cast<int64_t>(start.Nanos())) / 1000);
  std::string unit = call.values[0].String();
  auto out = [&](int64_t v) -> Result<SQLValue> { return values::NewSQLInt64(call.kind, v); };
  constexpr int64_t kSecond = 1'000'000;
  if (unit == "microsecond") return out(d);
  if (unit == "second") return out(d / kSecond);
  if (unit == "minute") return out(d / (60 * kSecond));
  if (unit == "hour") return out(d / (3600 * kSecond));
  if (unit == "day") return out(d / (86400 * kSecond));
  if (unit == "week") return out(d / (7 * 86400 * kSecond));
  if (unit == "month") return out(NumMonths(start, end));
  if (unit == "quarter") return out(NumMonths(start, end) / 3);
  if (unit == "year") return out(NumMonths(start, end) / 12);
  return Status(NewError("cannot add '" + unit + "' to timestamp"));
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t next = s.find(sep, pos);
    out.emplace_back(s.substr(pos, next == std::string_view::npos ? next : next - pos));
    if (next == std::string_view::npos) return out;
    pos = next + 1;
  }
}

// A decimal number, or the reader's syntax error.
Result<double> ReadDecimal(const std::string& s) {
  std::string_view v = s;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  double d = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || !std::isfinite(d)) {
    return Status(NewError("can't convert " + s + " to decimal"));
  }
  return d;
}

// TIME_TO_SEC's value: the seconds, negated when `minus`; a decimal call keeps the
// fraction's digits as its places.
Result<SQLValue> SecondsValue(const RoutineCall& call, bool minus, uint64_t seconds,
                              std::string_view fraction) {
  if (call.fn.EvalType() != types::EvalDecimal128) {
    const auto s = static_cast<int64_t>(seconds);
    return values::NewSQLInt64(call.kind, minus ? -s : s);
  }
  std::string out = fmt::format("{}{}", minus ? "-" : "", seconds);
  if (!fraction.empty()) fmt::format_to(std::back_inserter(out), ".{}", fraction);
  DRAVO_ASSIGN_OR_RETURN(mathutil::Decimal d, mathutil::Decimal::Parse(out));
  return values::NewSQLDecimal128(call.kind, std::move(d));
}

Result<SQLValue> TimeToSecOfFields(const RoutineCall& call) {
  const SQLValue& v = call.values[0];
  if (v.IsNull()) return Null(call);
  // A DATE is its midnight, as MySQL makes it a time: no second of the day (its text
  // alone reads as no number).
  if (v.Type() == values::ValueType::kDate) return values::NewSQLInt64(call.kind, 0);
  std::string text = v.String();
  std::vector<std::string> blanks = Split(text, ' ');
  std::vector<std::string> parts = Split(blanks.size() == 2 ? blanks[1] : text, ':');
  bool numeric = parts.size() == 1;
  // A text that reads as no time gives NULL, as MySQL's TIME conversion does.
  if (numeric) {
    Result<double> read = ReadDecimal(parts[0]);
    if (!read.ok()) return Null(call);
    const double n = *read;
    std::string digits = fmt::format("{}", std::trunc(n));
    if (digits == "-0") digits = "0";
    bool neg = digits[0] == '-';
    if (neg) digits.erase(0, 1);
    auto piece = [&](size_t from_end, size_t len) -> std::string {
      if (digits.size() <= from_end) return "0";
      size_t end = digits.size() - from_end;
      size_t start = end >= len ? end - len : 0;
      std::string p = digits.substr(start, end - start);
      return p.empty() ? "0" : p;
    };
    std::string hours = digits.size() > 4 ? digits.substr(0, digits.size() - 4) : "0";
    parts = {(neg ? "-" : "") + hours, piece(2, 2), piece(0, 2)};
  }
  double fields[3] = {0, 0, 0};
  bool negative = false;
  for (size_t i = 0; i < parts.size() && i < 3; ++i) {
    Result<double> read = ReadDecimal(parts[i]);
    if (!read.ok()) return Null(call);
    const double f = *read;
    if (!parts[i].empty() && parts[i][0] == '-') negative = true;
    fields[i] = std::trunc(f);
  }
  if (fields[1] > 59 || fields[2] > 59) return Null(call);
  const bool held = fields[0] > 838 || fields[0] < -838;
  if (held) {
    if (numeric) return Null(call);
    fields[0] = 838;
    fields[1] = 59;
    fields[2] = 59;
  }
  const auto total = static_cast<uint64_t>(std::fabs(fields[0]) * 3600 +
                                           std::fabs(fields[1]) * 60 + std::fabs(fields[2]));
  if (call.fn.EvalType() != types::EvalDecimal128) return SecondsValue(call, negative, total, {});
  // A decimal keeps the fraction the argument is written with, its digits its places
  // (21600.5 for '06:00:00.5', 16739.261 for a stored datetime).
  const int digits = FractionDigits(v);
  const std::string shown =
      v.Type() == values::ValueType::kTimestamp ? std::string(v.SQLVarchar().TextVal()) : text;
  std::string fraction = held || digits == 0
                             ? std::string(static_cast<size_t>(digits), '0')
                             : shown.substr(shown.rfind('.') + 1, static_cast<size_t>(digits));
  return SecondsValue(call,
                      negative && (total != 0 || fraction.find_first_not_of('0') != std::string::npos),
                      total, fraction);
}

// A text that is no time whole is read as CAST(x AS TIME) reads it: '12:30x' is
// 12:30:00, '2024-03-01' 00:20:24, '20240102' held at 838:59:59.
Result<SQLValue> TimeToSecEvaluate(const RoutineCall& call) {
  DRAVO_ASSIGN_OR_RETURN(SQLValue r, TimeToSecOfFields(call));
  const SQLValue& v = call.values[0];
  if (!r.IsNull() || v.Type() != values::ValueType::kVarchar) return r;
  const ParsedTime p = ParseTimeHead(v.String());
  if (!p.ok) return r;
  const values::CivilTime c = p.time.Civil();
  const int64_t span = p.datetime ? Clock(c) : SpanBetween(Time::FromCivil(0, 1, 1), p.time);
  const uint64_t magnitude = Magnitude(span);
  constexpr auto kSecond = static_cast<uint64_t>(kNanosPerSecond);
  return SecondsValue(call, span < 0, magnitude / kSecond,
                      FractionText(magnitude % kSecond / static_cast<uint64_t>(kNanosPerMicro),
                                   FractionDigits(v)));
}

}  // namespace

void RegisterDateDiffRoutines() {
  SetEvaluationRoutine(RoutineId::kDateDiff, &DateDiffEvaluate);
  SetEvaluationRoutine(RoutineId::kTimeDiff, &TimeDiffEvaluate);
  SetEvaluationRoutine(RoutineId::kTimestampDiff, &TimestampDiffEvaluate);
  SetEvaluationRoutine(RoutineId::kTimeToSec, &TimeToSecEvaluate);
}

}  // namespace dravo::evaluator::datetime
