/*
 * Turns MySQL-style date and datetime text into a range-checked time, and numbers into digit text
 * that can be read the same way. One scanner gathers up to seven numeric fields, from the year to
 * the fraction, and checks their ranges together once it stops. The slash-date front end only
 * reorders its text before handing it to that scanner. Bad text is reported in the result, with
 * hour 0 when it cannot be scanned and -1 when the fields make no valid date.
 */
#include "evaluator/values/datetime_parse.h"

#include "evaluator/values/value.h"
#include "internal/dateutil/civil.h"
#include "internal/status/fault.h"

namespace dravo::values {
namespace {

bool IsDateDigit(char c) { return c >= '0' && c <= '9'; }
// The four ranges are ASCII punctuation without letters or digits, so '^' and '_' separate fields
// while bytes above 126 end the scan.
bool IsPunct(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) ||
         (u >= 123 && u <= 126);
}
// White space as MySQL's reader sees it.
bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

ParsedDateTime Fail(int hour) { return ParsedDateTime{Time(), hour, false}; }

// Counts digits from s[i], at most `max`.
size_t Digits(std::string_view s, size_t i, size_t max) {
  size_t n = 0;
  while (i + n < s.size() && n < max && IsDateDigit(s[i + n])) ++n;
  return n;
}

// Returns true iff s starts with \d{1,2}/\d{1,2}/\d{1,4}.
bool StartsWithSlashDate(std::string_view s) {
  size_t i = 0;
  size_t n = Digits(s, i, 2);
  if (n == 0 || i + n >= s.size() || s[i + n] != '/') return false;
  i += n + 1;
  n = Digits(s, i, 2);
  if (n == 0 || i + n >= s.size() || s[i + n] != '/') return false;
  i += n + 1;
  return Digits(s, i, 4) > 0;
}

}  // namespace

// A month outside 0..12 also falls to the default and gives 30, so callers must check the range
// first, as StrToDateTime does.
int daysInMonth(int month, int64_t year) {
  switch (month) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 2:
      return dateutil::IsLeapYear(year) ? 29 : 28;
    default:
      return 30;
  }
}

ParsedDateTime StrToDateTime(std::string_view s, bool full) {
  size_t i = 0;
  while (i < s.size() && IsWhite(s[i])) ++i;
  if (i == s.size() || !IsDateDigit(s[i])) return Fail(0);

  size_t run = 0;
  while (i + run < s.size() && (IsDateDigit(s[i + run]) || s[i + run] == 'T')) ++run;
  // A digit run that ends the text or a '.' is compact, whatever its length, as MySQL
  // reads it: '114.07' is 11-04 and the day 07 after the point (MariaDB reads no date).
  const bool compact = i + run == s.size() || s[i + run] == '.';
  // The run's length picks the year's width, and a 'T' inside counts towards it. "20200131" (8)
  // splits as 2020,01,31 and "200131" (6) as 20,01,31, while "2010101" (7) gives 20,10,10 and hour
  // 1.
  const size_t year_width = (run == 4 || run == 8 || run >= 14) ? 4 : 2;

  int64_t fields[maxDateParts] = {};
  size_t widths[maxDateParts] = {};
  int read = 0;
  size_t frac_width = 2;
  while (read < 7 && i < s.size() && IsDateDigit(s[i])) {
    size_t max = SIZE_MAX;
    if (read == 6) {
      max = frac_width;
    } else if (compact) {
      max = read == 0 ? year_width : 2;
    }
    int64_t value = 0;
    size_t n = 0;
    while (i < s.size() && n < max && IsDateDigit(s[i])) {
      value = value * 10 + (s[i] - '0');
      // Stopping here keeps value far from overflow on long digit runs. "1234567-01-01" fails as
      // unscannable, whereas "10000-01-01" passes this test and is refused later by the year
      // limit.
      if (value > 999999) return Fail(0);
      ++i;
      ++n;
    }
    const int field = read++;
    fields[field] = value;
    widths[field] = n;
    if (i == s.size()) break;
    if (field == 2 && s[i] == 'T') {
      ++i;
      continue;
    }
    // No separators are skipped after the seconds: a fraction must follow at once, with up to six
    // digits after a point or two without one.
    if (field == 5) {
      if (s[i] == '.') {
        ++i;
        frac_width = 6;
      } else {
        frac_width = 2;
      }
      continue;
    }
    // As MySQL, white space may part the date from the time and follow the fraction;
    // anywhere else it makes the text no datetime.
    while (i < s.size() && (IsPunct(s[i]) || IsWhite(s[i]))) {
      if (IsWhite(s[i]) && field != 2 && field != 6) return Fail(0);
      ++i;
    }
    if (field == 6) break;
  }

  // Scales a short fraction to microseconds: ".25" is read as 25 with width 2 and becomes 250000.
  if (read == 7 && widths[6] < 6) {
    for (size_t k = widths[6]; k < 6; ++k) fields[6] *= 10;
  }
  if (widths[0] == 2) {
    bool any = false;
    // An all-zero date keeps year 0 instead of becoming 2000. Otherwise 69 becomes 2069 and 70
    // becomes 1970.
    for (int k = 0; k < read; ++k) any = any || fields[k] != 0;
    if (any) fields[0] += fields[0] < twoDigitPartYear ? 2000 : 1900;
  }
  const int64_t year = fields[0];
  const int64_t month = fields[1];
  const int64_t day = fields[2];
  // A zero month or day is no date (MySQL's default modes refuse it): never the month
  // or day before it.
  if (read < 3 || (read == 3 && full) || month == 0 || day == 0 || year > 9999 || month > 12 ||
      day > daysInMonth(static_cast<int>(month), year) ||
      fields[3] > 23 || fields[4] > 59 || fields[5] > 59) {
    return Fail(-1);
  }
  const Time t = Time::FromCivil(year, month, day, fields[3], fields[4], fields[5],
                                 static_cast<uint32_t>(fields[6]) * 1000u);
  return ParsedDateTime{t, static_cast<int>(fields[3]), true, read > 3};
}

ParsedDateTime ParseDateTime(std::string_view s) { return StrToDateTime(s, false); }

ParsedDateTime ParseDateTimeDravo(std::string_view in) {
  // The trailing trim matters to compact text: with its tab left on, "240430\t" would not count as
  // compact, and the white space after its first field would fail it.
  size_t b = 0;
  size_t e = in.size();
  while (b < e && IsWhite(in[b])) ++b;
  while (e > b && IsWhite(in[e - 1])) --e;
  std::string_view s = in.substr(b, e - b);

  // Declared outside the branch because s may end up viewing this buffer, which must live until
  // StrToDateTime returns.
  std::string rewritten;
  if (StartsWithSlashDate(s)) {
    const size_t first = s.find('/');
    const size_t second = s.find('/', first + 1);
    const std::string_view a = s.substr(0, first);
    const std::string_view mid = s.substr(first + 1, second - first - 1);
    size_t y_end = second + 1;
    while (y_end < s.size() && y_end - (second + 1) < 4 && s[y_end] != ' ' && s[y_end] != 'T') {
      ++y_end;
    }
    // The year keeps its written width, so "12/31/20" becomes "20-12-31" and still gets its
    // century in StrToDateTime.
    rewritten.append(s.substr(second + 1, y_end - second - 1));
    rewritten.push_back('-');
    rewritten.append(a);
    rewritten.push_back('-');
    rewritten.append(mid);
    rewritten.append(s.substr(y_end));
    s = rewritten;
  }

  return StrToDateTime(s, false);
}

std::optional<std::string> paddedDateString(const SQLValue& v) {
  if (!v.Satisfies(Iface::kSQLFloat) && !v.Satisfies(Iface::kSQLDecimal128) &&
      !v.Satisfies(Iface::kSQLInt64)) {
    throw InternalFault("paddedDateString cannot be called with argument of type " + v.TypeName());
  }
  std::string text = v.String();
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text.resize(dot);
  const size_t len = text.size();
  if (len > 14) return std::nullopt;
  size_t zeros = 0;
  // Lengths 6, 8, 12 and 14 are already complete, and those under 3 stay as they are. 101 becomes
  // "000101", and 123456789 becomes "000123456789".
  switch (len) {
    case 3:
    case 4:
      zeros = 6 - len;
      break;
    case 5:
    case 7:
    case 11:
    case 13:
      zeros = 1;
      break;
    case 9:
    case 10:
      zeros = 12 - len;
      break;
    default:
      zeros = 0;
  }
  return std::string(zeros, '0') + text;
}

}  // namespace dravo::values
