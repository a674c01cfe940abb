#include "evaluator/function/datetime/time_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string>

#include "evaluator/function/datetime/calendar.h"
#include "evaluator/values/datetime_parse.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator::datetime {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A digit run held at the largest int64 when too long, so that an absurd field
// clamps like any other large one instead of wrapping to a small or negative value.
int64_t ReadDigits(std::string_view s, size_t& pos) {
  int64_t n = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    n = SaturatingSpanAdd(SaturatingSpanMul(n, 10), int64_t{s[pos] - '0'});
    ++pos;
  }
  return n;
}

// A duration text of (number, unit) pairs with an optional leading sign.
Duration ReadDurationText(std::string_view s) {
  size_t pos = 0;
  bool neg = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) neg = s[pos++] == '-';
  if (pos >= s.size()) return {};
  long double total = 0;
  while (pos < s.size()) {
    size_t start = pos;
    while (pos < s.size() && (IsDigit(s[pos]) || s[pos] == '.')) ++pos;
    std::string_view num = s.substr(start, pos - start);
    if (num.find_first_of("0123456789") == std::string_view::npos) return {};
    if (num.find('.') != num.rfind('.')) return {};
    long double value = std::stold(std::string(num));
    long double unit = 0;
    auto unit_is = [&](std::string_view u) {
      if (s.substr(pos, u.size()) != u) return false;
      pos += u.size();
      return true;
    };
    if (unit_is("ns")) {
      unit = 1;
    } else if (unit_is("us")) {
      unit = 1e3L;
    } else if (unit_is("ms")) {
      unit = 1e6L;
    } else if (unit_is("h")) {
      unit = 3600e9L;
    } else if (unit_is("m")) {
      unit = 60e9L;
    } else if (unit_is("s")) {
      unit = 1e9L;
    } else {
      return {};
    }
    total += value * unit;
    if (total > 9.2233720368547758e18L) return {};
  }
  int64_t span = static_cast<int64_t>(total);
  return {neg ? -span : span, true};
}

bool IsInteger(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

std::optional<double> Number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return d;
}

// A positive number of eleven to fourteen digits is a datetime YYYYMMDDhhmmss, as MySQL reads
// one past the TIME range (zero month and day allowed): its clock when its fields
// are in range, nullopt otherwise.
std::optional<std::string> NumberDateTimeClock(const values::SQLValue& v, std::string_view s) {
  if (!types::IsNumeric(v.EvalType())) return std::nullopt;
  const std::string_view digits = s.substr(0, s.find('.'));
  if (digits.size() < 11 || digits.size() > 14 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string d = std::string(14 - digits.size(), '0') + std::string(digits);
  const auto field = [&](size_t at) { return (d[at] - '0') * 10 + (d[at + 1] - '0'); };
  const int month = field(4), day = field(6), hour = field(8), minute = field(10),
            second = field(12);
  if (month > 12 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return fmt::format("{:02d}:{:02d}:{:02d}", hour, minute, second);
}

}  // namespace

TimeText StrToTime(std::string_view s, bool head) {
  size_t pos = 0;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos >= s.size()) return {};
  int64_t n = ReadDigits(s, pos);
  size_t run_end = pos;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  int64_t fields[5] = {0, 0, 0, 0, 0};  // days, hours, minutes, seconds, micros
  int field = -1;
  if (pos > run_end && pos < s.size() && IsDigit(s[pos]) && pos + 1 < s.size()) {
    fields[0] = n;
    field = 1;
  } else if (pos + 1 < s.size() && s[pos] == ':' && IsDigit(s[pos + 1])) {
    fields[1] = n;
    field = 2;
    ++pos;
  } else {
    fields[1] = n / 10000;
    fields[2] = (n / 100) % 100;
    fields[3] = n % 100;
  }
  if (field > 0) {
    for (;;) {
      fields[field] = ReadDigits(s, pos);
      if (field == 3 || s.size() - pos < 2 || s[pos] != ':' || !IsDigit(s[pos + 1])) break;
      ++pos;
      ++field;
    }
  }
  if (pos + 1 < s.size() && s[pos] == '.' && IsDigit(s[pos + 1])) {
    ++pos;
    int digits = 0;
    int64_t frac = 0;
    while (pos < s.size() && IsDigit(s[pos]) && digits < 6) {
      frac = frac * 10 + (s[pos++] - '0');
      ++digits;
    }
    for (; digits < 6; ++digits) frac *= 10;
    fields[4] = frac;
  }
  // An exponent ('1e5', '2.5E-3') makes the text a number written as a double, which
  // MySQL's TIME reader refuses rather than reading its head.
  if (s.size() - pos > 1 && (s[pos] == 'e' || s[pos] == 'E') &&
      (IsDigit(s[pos + 1]) ||
       ((s[pos + 1] == '-' || s[pos + 1] == '+') && s.size() - pos > 2 && IsDigit(s[pos + 2])))) {
    return {};
  }
  if (pos != s.size() && !head) return {};
  if (fields[2] >= 60 || fields[3] >= 60) return {0, -1, false};
  int64_t hour = SaturatingSpanAdd(SaturatingSpanMul(fields[0], 24), fields[1]);
  if (hour > 838) return {kMaxTimeNanos, 838, true};
  int64_t span = hour * 3600 * kNanosPerSecond + fields[2] * 60 * kNanosPerSecond +
                 fields[3] * kNanosPerSecond + fields[4] * kNanosPerMicro;
  return {span, hour, true};
}

namespace {

// A date with a four-digit year and, apart, a time, that fails as a datetime for a
// field out of MySQL's ranges (month 13, day 32, a date its month lacks aside, or
// seconds 30838 in '2024-01-01 10:20:30838:59:59'): no time at all, as MySQL reads a
// text that long as a datetime first and gives up there. A zero month or day is left
// to the TIME reading.
bool OutOfRangeDateTime(std::string_view s) {
  size_t pos = s.find_first_not_of(' ');
  if (pos == std::string_view::npos) return false;
  int64_t fields[3] = {0, 0, 0};
  for (int f = 0; f < 3; ++f) {
    const size_t start = pos;
    fields[f] = ReadDigits(s, pos);
    const size_t n = pos - start;
    if (n == 0 || (f == 0 && n != 4) || (f > 0 && n > 2)) return false;
    if (f < 2) {
      if (pos >= s.size() || (s[pos] != '-' && s[pos] != '/' && s[pos] != '.')) return false;
      ++pos;
    }
  }
  if (pos >= s.size() || s[pos] != ' ') return false;
  const int64_t month = fields[1], day = fields[2];
  if (month == 0 || day == 0) return false;
  if (month > 12 || day > 31) return true;
  return day <= values::daysInMonth(static_cast<int>(month), fields[0]) &&
         !values::StrToDateTime(s, false).ok;
}

ParsedTime ReadTime(std::string_view s, bool head) {
  // A negative TIME ('-01:30:00') lies before the base: no datetime text has a sign.
  if (const size_t lead = s.find_first_not_of(' ');
      lead != std::string_view::npos && s[lead] == '-') {
    const TimeText t = StrToTime(s.substr(lead + 1), head);
    return {AddSpan(values::Time::FromCivil(0, 1, 1), -t.span), t.hour, t.ok};
  }
  // A datetime whose date a blank parts from its time is read whole, as MySQL reads a
  // text that long as a datetime first: its dots are delimiters ('2024.04.30 10:20:30',
  // '2024-04-30 10.20.30'), not a fraction's point.
  if (const size_t lead = s.find_first_not_of(' ');
      lead != std::string_view::npos && s.size() - lead >= 12 &&
      s.find_first_of(" \t\n\r\f\v", lead) != std::string_view::npos) {
    values::ParsedDateTime p = values::StrToDateTime(s, true);
    if (p.ok) return {p.time, p.hour, true, true};
    if (p.hour == -1 && OutOfRangeDateTime(s)) return {};
  }
  std::string kept(s);
  size_t dot = s.find('.');
  std::string_view first = s.substr(0, dot);
  if (dot != std::string_view::npos) {
    size_t second = s.find('.', dot + 1);
    if (second != std::string_view::npos) kept = std::string(s.substr(0, second));
  }
  if (first.size() >= 12) {
    values::ParsedDateTime p = values::StrToDateTime(kept, true);
    if (p.ok) return {p.time, p.hour, true, true};
    if (p.hour == -1 && OutOfRangeDateTime(kept)) return {};
  }
  TimeText t = StrToTime(kept, head);
  return {AddSpan(values::Time::FromCivil(0, 1, 1), t.span), t.hour, t.ok};
}

}  // namespace

ParsedTime ParseTime(std::string_view s) { return ReadTime(s, false); }

// Reading the head gives what reading the whole text gives whenever the whole reads.
ParsedTime ParseTimeHead(std::string_view s) { return ReadTime(s, true); }

bool ReadsAsTimeHead(std::string_view s) { return ReadTime(s, true).ok; }

Duration ParseDuration(const values::SQLValue& v) {
  std::string text = v.String();
  if (text.find(':') == std::string::npos) {
    size_t dot = text.find('.');
    size_t head = dot == std::string::npos ? text.size() : dot;
    // Digits without a colon are [H...]HHMMSS read from the right, as MySQL reads
    // them: '38' is 38 seconds, '138' a minute and 38 seconds.
    const size_t sign = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
    std::string h = text.substr(sign, head - sign);
    if (h.size() >= 5) {
      h = h.substr(0, h.size() - 4) + ":" + h.substr(h.size() - 4, 2) + ":" +
          h.substr(h.size() - 2);
    } else if (h.size() >= 3) {
      h = "0:" + h.substr(0, h.size() - 2) + ":" + h.substr(h.size() - 2);
    } else if (!h.empty()) {
      h = "0:0:" + h;
    }
    text = text.substr(0, sign) + h + text.substr(head);
  }
  // Fields hours:minutes:seconds, a '.' inside one ending the reading.
  std::string_view s = text;
  std::string parts[3];  // hours, minutes, seconds texts
  bool present[3] = {false, false, false};
  std::string frac;
  bool has_frac = false;
  size_t pos = 0;
  for (int field = 0; field < 3; ++field) {
    size_t end = field == 2 ? s.size() : s.find(':', pos);
    if (end == std::string_view::npos) end = s.size();
    std::string_view tok = s.substr(pos, end - pos);
    if (tok.empty() || (field == 2 && tok[0] == ':')) break;
    size_t d = tok.find('.');
    if (d != std::string_view::npos) {
      int target = field == 1 ? 1 : 2;
      parts[target] = std::string(tok.substr(0, d));
      present[target] = true;
      std::string_view rest = s.substr(pos + d + 1);
      frac = std::string(rest.substr(0, rest.find_first_of(":.")));
      has_frac = true;
      break;
    }
    parts[field] = std::string(tok);
    present[field] = true;
    if (end >= s.size()) break;
    pos = end + 1;
  }
  if (present[1]) {
    if (!IsInteger(parts[1])) return {};
    auto m = Number(parts[1]);
    if (!m || *m > 60) return {};
  }
  if (present[2]) {
    auto sec = Number(parts[2]);
    if (!sec || *sec > 60) return {};
  }
  std::string d;
  if (present[0]) d += parts[0] + "h";
  if (present[1]) d += parts[1] + "m";
  if (present[2]) {
    d += has_frac ? parts[2] + "." + frac + "s" : parts[2] + "s";
  } else if (has_frac) {
    d += "0." + frac + "s";
  }
  return ReadDurationText(d);
}

std::optional<std::string> TimeCastText(const values::SQLValue& v) {
  if (v.Type() == values::ValueType::kDate || v.Type() == values::ValueType::kTimestamp) {
    const values::CivilTime c = v.TimeVal().Civil();
    return fmt::format("{:02d}:{:02d}:{:02d}", c.hour, c.minute, c.second);
  }
  // A double is read in fixed notation, and a number's fraction past the microseconds
  // a TIME holds is cut, as MySQL cuts it (0.15 is 00:00:00, not NULL).
  std::string text =
      v.Type() == values::ValueType::kFloat ? fmt::format("{:.6f}", v.FloatVal()) : v.String();
  if (v.Type() == values::ValueType::kFloat || v.Type() == values::ValueType::kDecimal128) {
    if (const size_t dot = text.find('.'); dot != std::string::npos && text.size() > dot + 7) {
      text.resize(dot + 7);
    }
  }
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  // A number past 838:59:59 is held there, whatever its minutes and seconds (8999999
  // too), unless one of eleven digits or more is a datetime, whose clock it is.
  if (types::IsNumeric(v.EvalType())) {
    const std::string_view whole = s.substr(0, s.find('.'));
    if (whole.size() > 7 || (whole.size() == 7 && whole > "8385959")) {
      if (!negative) {
        if (std::optional<std::string> clock = NumberDateTimeClock(v, s)) return clock;
      }
      return negative ? "-838:59:59" : "838:59:59";
    }
  }
  const ParsedTime p = ParseTimeHead(s);
  if (!p.ok) return std::nullopt;
  const values::CivilTime c = p.time.Civil();
  const bool zero = p.hour == 0 && c.minute == 0 && c.second == 0;
  return fmt::format("{}{:02d}:{:02d}:{:02d}", negative && !zero ? "-" : "", p.hour, c.minute,
                     c.second);
}

std::optional<int64_t> TimeTextSpan(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  const ParsedTime p = ParseTime(s);
  if (!p.ok) return std::nullopt;
  if (p.datetime) {
    const values::CivilTime c = p.time.Civil();
    return (c.hour * int64_t{3600} + c.minute * 60 + c.second) * kNanosPerSecond + c.nanosecond;
  }
  const int64_t span = SpanBetween(values::Time::FromCivil(0, 1, 1), p.time);
  return negative ? -span : span;
}

std::optional<std::string> TimeLiteralText(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  const TimeText t = StrToTime(s);
  if (!t.ok) return std::nullopt;
  int digits = 0;
  if (const size_t dot = s.find('.'); dot != std::string_view::npos) {
    while (dot + 1 + digits < s.size() && IsDigit(s[dot + 1 + digits]) && digits < 6) ++digits;
  }
  const int64_t seconds = t.span / kNanosPerSecond;
  const int64_t micros = t.span % kNanosPerSecond / kNanosPerMicro;
  std::string out = fmt::format("{}{:02d}:{:02d}:{:02d}", negative && t.span != 0 ? "-" : "",
                                seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (digits > 0) {
    std::string frac = fmt::format("{:06d}", micros);
    out += '.';
    out.append(frac, 0, static_cast<size_t>(digits));
  }
  return out;
}

}  // namespace dravo::evaluator::datetime
