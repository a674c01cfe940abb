// DATE_FORMAT and its formatter, and STR_TO_DATE with its own reader of MySQL
// formats (library readers differ on case, blanks and two-digit years).
#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "evaluator/function/datetime/calendar.h"
#include "evaluator/function/datetime/routines.h"
#include "evaluator/values/datetime_parse.h"
#include "internal/dateutil/civil.h"
#include "internal/numutil/ascii.h"
#include "internal/numutil/utf8.h"

namespace dravo::evaluator::datetime {
namespace {

using values::SQLValue;
using values::Time;

std::string Pad(int64_t v, int width) { return fmt::format("{:0{}d}", v, width); }

int Hour12(int h) { return h % 12 == 0 ? 12 : h % 12; }

std::string_view Ordinal(int day) {
  if (day >= 11 && day <= 13) return "th";
  switch (day % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

// The text of one specifier, or nullopt when c is not a specifier.
std::optional<std::string> Specifier(char32_t c, const Time& t, const values::CivilTime& v) {
  switch (c) {
    case 'a':
      return std::string(DayName(Weekday(t)).substr(0, 3));
    case 'b':
      return std::string(MonthName(v.month).substr(0, 3));
    case 'c':
      return std::to_string(v.month);
    case 'D':
      return std::to_string(v.day) + std::string(Ordinal(v.day));
    case 'd':
      return Pad(v.day, 2);
    case 'e':
      return std::to_string(v.day);
    case 'f':
      return Pad(v.nanosecond / 1000, 6);
    case 'H':
      return Pad(v.hour, 2);
    case 'h':
    case 'I':
      return Pad(Hour12(v.hour), 2);
    case 'i':
      return Pad(v.minute, 2);
    case 'j':
      return Pad(DayOfYear(v), 3);
    case 'k':
      return std::to_string(v.hour);
    case 'l':
      return std::to_string(Hour12(v.hour));
    case 'M':
      return std::string(MonthName(v.month));
    case 'm':
      return Pad(v.month, 2);
    case 'p':
      return std::string(v.hour < 12 ? "AM" : "PM");
    case 'r':
      return Pad(Hour12(v.hour), 2) + ":" + Pad(v.minute, 2) + ":" + Pad(v.second, 2) +
             (v.hour < 12 ? " AM" : " PM");
    case 'S':
    case 's':
      return Pad(v.second, 2);
    case 'T':
      return Pad(v.hour, 2) + ":" + Pad(v.minute, 2) + ":" + Pad(v.second, 2);
    case 'U':
      return Pad(WeekCalculation(t, 0), 2);
    case 'u':
      return Pad(WeekCalculation(t, 1), 2);
    case 'V':
      return Pad(WeekCalculation(t, 2), 2);
    case 'v':
      return Pad(WeekCalculation(t, 3), 2);
    case 'W':
      return std::string(DayName(Weekday(t)));
    case 'w':
      return std::to_string(Weekday(t));
    case 'X':
      return Pad(YearWeek(t, 0) / 100, 4);
    case 'x':
      return Pad(YearWeek(t, 1) / 100, 4);
    case 'Y':
      return Pad(v.year, 4);
    case 'y':
      return Pad(((v.year % 100) + 100) % 100, 2);
    case '%':
      return std::string("%");
    default:
      return std::nullopt;
  }
}

Result<SQLValue> DateFormatEvaluate(const RoutineCall& call) {
  if (AnyNull(call)) return Null(call);
  values::ParsedDateTime p = values::StrToDateTime(call.values[0].String(), false);
  if (!p.ok) return Null(call);
  // An empty format gives NULL, as MySQL gives it.
  if (call.values[1].Type() != values::ValueType::kVarchar || call.values[1].TextVal().empty()) {
    return Null(call);
  }
  return values::NewSQLVarchar(call.kind, FormatDate(p.time, call.values[1].String()));
}

// One element of a STR_TO_DATE layout.
enum class Elem {
  kLiteral,
  kAbbrevDay,
  kFullDay,
  kAbbrevMonth,
  kFullMonth,
  // Numbers of one digit up to the field's width, as MySQL reads them.
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kYear4,
  kYear2,
  // The week forms: the day of the week as a digit (%w, 0 for Sunday), the week
  // (%U %u %V %v) and the year its weeks belong to (%X %x), told apart by `spec`.
  kWeekdayNumber,
  kWeek,
  kWeekYear,
  // The day of the year (%j), the hour of a 12-hour clock (%h %I %l), AM or PM (%p),
  // the fraction of the second (%f) and the day of the month with its English
  // suffix (%D, "1st").
  kYearDay,
  kHour12,
  kMeridiem,
  kFraction,
  kDaySuffixed,
};

struct LayoutItem {
  Elem elem;
  std::string text;  // literal text
  char spec = 0;     // the specifier letter of the week forms
};

std::optional<std::vector<LayoutItem>> Translate(std::string_view format) {
  std::vector<LayoutItem> out;
  auto lit = [&](std::string_view s) {
    if (out.empty() || out.back().elem != Elem::kLiteral) out.push_back({Elem::kLiteral, ""});
    out.back().text += s;
  };
  for (size_t i = 0; i < format.size();) {
    numutil::DecodedRune r = numutil::DecodeRune(format.substr(i));
    if (r.rune != '%' || i + 1 >= format.size()) {
      lit(format.substr(i, static_cast<size_t>(r.size)));
      i += static_cast<size_t>(r.size);
      continue;
    }
    char c = format[i + 1];
    i += 2;
    switch (c) {
      case 'a':
        out.push_back({Elem::kAbbrevDay, ""});
        break;
      case 'w':
        out.push_back({Elem::kWeekdayNumber, ""});
        break;
      case 'U':
      case 'u':
      case 'V':
      case 'v':
        out.push_back({Elem::kWeek, "", c});
        break;
      case 'X':
      case 'x':
        out.push_back({Elem::kWeekYear, "", c});
        break;
      case 'W':
        out.push_back({Elem::kFullDay, ""});
        break;
      case 'b':
        out.push_back({Elem::kAbbrevMonth, ""});
        break;
      case 'M':
        out.push_back({Elem::kFullMonth, ""});
        break;
      case 'c':
      case 'm':
        out.push_back({Elem::kMonth, ""});
        break;
      case 'd':
      case 'e':
        out.push_back({Elem::kDay, ""});
        break;
      case 'H':
      case 'k':
        out.push_back({Elem::kHour, ""});
        break;
      case 'i':
        out.push_back({Elem::kMinute, ""});
        break;
      case 'S':
      case 's':
        out.push_back({Elem::kSecond, ""});
        break;
      case 'T':
        out.push_back({Elem::kHour, ""});
        lit(":");
        out.push_back({Elem::kMinute, ""});
        lit(":");
        out.push_back({Elem::kSecond, ""});
        break;
      case 'Y':
        out.push_back({Elem::kYear4, ""});
        break;
      case 'y':
        out.push_back({Elem::kYear2, ""});
        break;
      case 'j':
        out.push_back({Elem::kYearDay, ""});
        break;
      case 'h':
      case 'I':
      case 'l':
        out.push_back({Elem::kHour12, ""});
        break;
      case 'p':
        out.push_back({Elem::kMeridiem, ""});
        break;
      case 'r':
        out.push_back({Elem::kHour12, ""});
        lit(":");
        out.push_back({Elem::kMinute, ""});
        lit(":");
        out.push_back({Elem::kSecond, ""});
        lit(" ");
        out.push_back({Elem::kMeridiem, ""});
        break;
      case 'f':
        out.push_back({Elem::kFraction, ""});
        break;
      case 'D':
        out.push_back({Elem::kDaySuffixed, ""});
        break;
      case '%':
        lit("%");
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

bool IsFormatDigit(char c) { return c >= '0' && c <= '9'; }

// 70 to 99 are the years of the 1900s, 0 to 69 those of the 2000s.
int64_t TwoDigitYear(int64_t yy) { return yy + (yy >= 70 ? 1900 : 2000); }

struct Reader {
  std::string_view in;
  size_t pos = 0;

  // A name of the list, any case; the index. An abbreviation is its first three
  // letters; a full name may be cut to any beginning that names one alone ("Sun",
  // "Febr"), as MySQL reads the letters there.
  std::optional<int> Name(bool abbrev, bool days) {
    int n = days ? 7 : 12;
    if (!abbrev) {
      size_t end = pos;
      while (end < in.size() && std::isalpha(static_cast<unsigned char>(in[end]))) ++end;
      const std::string_view word = in.substr(pos, end - pos);
      std::optional<int> found;
      for (int i = 0; i < n && !word.empty(); ++i) {
        std::string_view name = days ? DayName(i) : MonthName(i + 1);
        if (word.size() > name.size() ||
            !numutil::AsciiEqualFold(name.substr(0, word.size()), word)) {
          continue;
        }
        if (word.size() == name.size()) {
          found = i;
          break;
        }
        if (found) return std::nullopt;  // the beginning of two names
        found = i;
      }
      if (found) pos = end;
      return found;
    }
    // Longest names first is not needed: each list has one name per index.
    for (int i = 0; i < n; ++i) {
      std::string_view name = days ? DayName(i) : MonthName(i + 1);
      name = name.substr(0, 3);
      if (numutil::AsciiEqualFold(in.substr(pos, name.size()), name)) {
        pos += name.size();
        return i;
      }
    }
    return std::nullopt;
  }

  // One digit up to `n` of them; `read` tells how many were.
  std::optional<int64_t> Digits(size_t n, size_t* read = nullptr) {
    size_t take = 0;
    int64_t v = 0;
    while (take < n && pos + take < in.size() && IsFormatDigit(in[pos + take])) {
      v = v * 10 + (in[pos + take] - '0');
      ++take;
    }
    if (take == 0) return std::nullopt;
    pos += take;
    if (read != nullptr) *read = take;
    return v;
  }

  bool Literal(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      if (text[i] == ' ') {
        while (i < text.size() && text[i] == ' ') ++i;
        if (pos >= in.size() || in[pos] != ' ') return false;
        while (pos < in.size() && in[pos] == ' ') ++pos;
        continue;
      }
      if (pos >= in.size() || in[pos] != text[i]) return false;
      ++pos;
      ++i;
    }
    return true;
  }
};

// The week forms STR_TO_DATE read, and the day they name.
struct WeekFields {
  int weekday = 0;  // 1 Monday .. 7 Sunday; 0: none read
  int64_t week = -1;
  bool sunday_first = false;
  bool strict = false;  // %V or %v: the week belongs to the year of %X or %x
  int64_t year = -1;
  bool year_sunday_first = false;

  // The day of the week in the week of the year: of the %X or %x year for %V and %v
  // (which need theirs, counted from the same first day), of `plain_year` for %U and
  // %u (which take no %X or %x); nullopt for a mix MySQL refuses or a day outside
  // the years a date holds.
  std::optional<dateutil::CivilDate> Date(int64_t plain_year) const {
    if (strict ? year < 0 || year_sunday_first != sunday_first : year >= 0) return std::nullopt;
    const int64_t y = strict ? year : plain_year;
    const int64_t jan1 = dateutil::DaysFromCivil(y, 1, 1);
    // The weekday of 1 January, from 0 for the week's first day.
    const int sunday_based = Weekday(y, 1, 1);
    const int first = sunday_first ? sunday_based : (sunday_based + 6) % 7;
    // Week 1 starts on the first Sunday of the year (%U %V), or on the Monday of the
    // week holding 4 January (%u %v), which may lie in December.
    int64_t days = jan1 - first + (week - 1) * 7;
    if (sunday_first) {
      days += (first == 0 ? 0 : 7) + weekday % 7;
    } else {
      days += (first <= 3 ? 0 : 7) + (weekday - 1);
    }
    const dateutil::CivilDate d = dateutil::CivilFromDays(days);
    if (d.year < 0 || d.year > 9999) return std::nullopt;
    return d;
  }
};

Result<SQLValue> StrToDateEvaluate(const RoutineCall& call) {
  if (AnyNull(call)) return Null(call);
  for (const SQLValue& v : call.values) {
    if (v.Type() != values::ValueType::kVarchar) return Null(call);
  }
  auto layout = Translate(call.values[1].String());
  if (!layout) return Null(call);
  std::string text = call.values[0].String();
  Reader r{text};
  int64_t year = 0;
  int64_t month = 1;
  int64_t day = 1;
  int64_t hour = 0;
  int64_t minute = 0;
  int64_t second = 0;
  int64_t nanos = 0;
  // A week and a weekday name a day, which replaces the date read, and so does a day
  // of the year. A layout that reads a date without its month or its day (a week
  // without a weekday among them) leaves a zero in the date, which MySQL's default
  // modes make NULL.
  WeekFields week;
  bool date_part = false, have_month = false, have_day = false;
  int64_t year_day = 0;
  // The 12-hour clock's hour and AM (0) or PM (12), -1 while unread.
  int64_t hour12 = -1, meridiem = -1;
  for (const LayoutItem& item : *layout) {
    switch (item.elem) {
      case Elem::kLiteral:
      case Elem::kHour:
      case Elem::kHour12:
      case Elem::kMeridiem:
      case Elem::kMinute:
      case Elem::kSecond:
      case Elem::kFraction:
        break;
      default:
        date_part = true;
    }
  }
  // Reading ends where the text does, as MySQL's does: what the layout holds past it
  // stays unread (a time there is midnight, a date part there is a zero). Spaces at the
  // end are no text.
  const auto rest_blank = [&] { return text.find_first_not_of(' ', r.pos) == std::string::npos; };
  auto in_range = [](std::optional<int64_t> v, int64_t lo, int64_t hi, int64_t& out) {
    if (!v || *v < lo || *v > hi) return false;
    out = *v;
    return true;
  };
  for (const LayoutItem& item : *layout) {
    if (rest_blank()) break;
    bool ok = true;
    switch (item.elem) {
      case Elem::kLiteral:
        ok = r.Literal(item.text);
        break;
      case Elem::kAbbrevDay:
      case Elem::kFullDay:
        if (auto d = r.Name(item.elem == Elem::kAbbrevDay, true)) {
          week.weekday = *d == 0 ? 7 : *d;
        } else {
          ok = false;
        }
        break;
      case Elem::kWeekdayNumber: {
        int64_t d = 0;
        ok = in_range(r.Digits(1), 0, 6, d);
        week.weekday = d == 0 ? 7 : static_cast<int>(d);
        break;
      }
      case Elem::kWeek: {
        week.sunday_first = item.spec == 'U' || item.spec == 'V';
        week.strict = item.spec == 'V' || item.spec == 'v';
        ok = in_range(r.Digits(2), week.strict ? 1 : 0, 53, week.week);
        break;
      }
      case Elem::kWeekYear:
        week.year_sunday_first = item.spec == 'X';
        ok = in_range(r.Digits(4), 0, 9999, week.year);
        break;
      case Elem::kAbbrevMonth:
      case Elem::kFullMonth:
        if (auto m = r.Name(item.elem == Elem::kAbbrevMonth, false)) {
          month = *m + 1;
          have_month = true;
        } else {
          ok = false;
        }
        break;
      case Elem::kMonth:
        ok = in_range(r.Digits(2), 1, 12, month);
        have_month = true;
        break;
      case Elem::kDay:
        ok = in_range(r.Digits(2), 1, 31, day);
        have_day = true;
        break;
      case Elem::kDaySuffixed:
        ok = in_range(r.Digits(2), 1, 31, day);
        have_day = true;
        // The suffix is two letters, whichever they are, as MySQL skips them.
        for (int k = 0; ok && k < 2; ++k) {
          ok = r.pos < text.size() && std::isalpha(static_cast<unsigned char>(text[r.pos]));
          ++r.pos;
        }
        break;
      case Elem::kYearDay:
        ok = in_range(r.Digits(3), 1, 366, year_day);
        break;
      case Elem::kHour12:
        ok = in_range(r.Digits(2), 1, 12, hour12);
        break;
      case Elem::kMeridiem:
        if (r.pos + 2 <= text.size() && numutil::AsciiEqualFold(text.substr(r.pos, 2), "AM")) {
          meridiem = 0;
        } else if (r.pos + 2 <= text.size() &&
                   numutil::AsciiEqualFold(text.substr(r.pos, 2), "PM")) {
          meridiem = 12;
        } else {
          ok = false;
        }
        r.pos += 2;
        break;
      case Elem::kFraction: {
        // Up to six digits, of microseconds.
        size_t read = 0;
        std::optional<int64_t> digits = r.Digits(6, &read);
        ok = digits.has_value();
        if (ok) {
          nanos = *digits;
          for (size_t k = read; k < 9; ++k) nanos *= 10;
        }
        break;
      }
      case Elem::kHour:
        ok = in_range(r.Digits(2), 0, 23, hour);
        break;
      case Elem::kMinute:
        ok = in_range(r.Digits(2), 0, 59, minute);
        break;
      case Elem::kSecond:
        ok = in_range(r.Digits(2), 0, 59, second);
        break;
      case Elem::kYear4: {
        size_t read = 0;
        ok = in_range(r.Digits(4, &read), 0, 9999, year);
        // A year of one or two digits is a two-digit year.
        if (ok && read <= 2) year = TwoDigitYear(year);
        break;
      }
      case Elem::kYear2:
        ok = in_range(r.Digits(2), 0, 99, year);
        if (ok) year = TwoDigitYear(year);
        break;
    }
    if (!ok) return Null(call);
  }
  // Text left over once the layout is read is ignored, as MySQL ignores it (with a
  // warning): '2024-01-15 10:30:00' read as %Y-%m-%d is that day, and a datetime's
  // fraction after %s is left unread.
  // A 12-hour clock's hour 12 is the hour 0 of its half of the day; an AM or PM after
  // a 24-hour clock's hour is refused.
  if (hour12 >= 0) hour = hour12 % 12 + (meridiem > 0 ? 12 : 0);
  if (meridiem >= 0 && hour12 < 0) return Null(call);
  if (day > values::daysInMonth(static_cast<int>(month), year)) return Null(call);
  if (week.week >= 0 && week.weekday != 0) {
    std::optional<dateutil::CivilDate> d = week.Date(year);
    if (!d) return Null(call);
    year = d->year;
    month = d->month;
    day = d->day;
  } else if (year_day > 0) {
    // Day 366 of a common year is 1 January of the next, as MySQL counts it; a day
    // in the year 0 is none of the calendar's.
    const dateutil::CivilDate d =
        dateutil::CivilFromDays(dateutil::DaysFromCivil(year, 1, 1) + year_day - 1);
    if (d.year < 1 || d.year > 9999) return Null(call);
    year = d.year;
    month = d.month;
    day = d.day;
  } else if (date_part && (!have_month || !have_day)) {
    return Null(call);
  }
  Time t = Time::FromCivil(year, month, day, hour, minute, second, static_cast<uint32_t>(nanos));
  if (call.fn.EvalType() == types::EvalDate) return values::NewSQLDate(call.kind, t);
  // Without %f the datetime has no fractional digits, as MySQL types it.
  if (nanos == 0 && call.values[1].String().find("%f") == std::string::npos) {
    return values::NewSQLWholeSecondsTimestamp(call.kind, t);
  }
  return values::NewSQLTimestamp(call.kind, t);
}

}  // namespace

std::string FormatDate(const Time& t, std::string_view format) {
  values::CivilTime v = t.Civil();
  std::string out;
  for (size_t i = 0; i < format.size();) {
    numutil::DecodedRune r = numutil::DecodeRune(format.substr(i));
    i += static_cast<size_t>(r.size);
    if (r.rune == '%' && i < format.size()) {
      numutil::DecodedRune next = numutil::DecodeRune(format.substr(i));
      if (auto s = Specifier(next.rune, t, v)) {
        out += *s;
        i += static_cast<size_t>(next.size);
        continue;
      }
    }
    numutil::AppendRune(out, r.rune);
  }
  return out;
}

void RegisterDateFormatRoutines() {
  SetEvaluationRoutine(RoutineId::kDateFormat, &DateFormatEvaluate);
  SetEvaluationRoutine(RoutineId::kStrToDate, &StrToDateEvaluate);
}

}  // namespace dravo::evaluator::datetime
