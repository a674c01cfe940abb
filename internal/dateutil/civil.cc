/*
 * Converts between calendar dates and day counts from 1970-01-01, and parses timestamps against a
 * layout given as a list of elements. ParseTimeLayout walks text and layout together with a single
 * position, which the helpers Fixed and Zone move only after a full match. Once the text is used
 * up it checks the ranges, and then DaysFromCivil and the zone offset turn the fields into Unix
 * seconds. LayoutText spells a layout out, as the parse errors do.
 */
#include "internal/dateutil/civil.h"

#include "internal/textfmt/quote.h"

namespace dravo::dateutil {

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Returns the days since 1970-01-01, negative before it. That date itself becomes year 1969 of the
// March calendar: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, int m, int64_t d) {
  // Counted in 400-year eras from 0000-03-01, so that February ends each year.
  y -= m <= 2;
  // The division has to round down so that yoe stays within 0 to 399: year -1 needs era -1 and yoe
  // 399, where plain division would give 0 and -1.
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // With March as month 0, five months in a row take 153 days, and the formula gives each month's
  // first day: 0 for March, 31 for April, 306 for January.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence
// 1970-01-01.
CivilDate CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, where without it the year would come out as 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  CivilDate c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  return c;
}

namespace {

const char* ElemText(TimeElem e) {
  switch (e) {
    case TimeElem::kYear:
      return "2006";
    case TimeElem::kMonth:
      return "01";
    case TimeElem::kDay:
      return "02";
    case TimeElem::kHour:
      return "15";
    case TimeElem::kMinute:
      return "04";
    case TimeElem::kSecond:
      return "05";
    case TimeElem::kMillis:
      return ".000";
    case TimeElem::kLitT:
      return "T";
    case TimeElem::kLitZ:
      return "Z";
    case TimeElem::kDash:
      return "-";
    case TimeElem::kColon:
      return ":";
    case TimeElem::kNumZone:
      return "-0700";
    case TimeElem::kISOZone:
      return "Z0700";
    case TimeElem::kRFCZone:
      return "Z07:00";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits; -1 when they are not there.
int Fixed(std::string_view s, size_t* p, size_t n) {
  // On failure the position stays where it was. The callers ask for at most four digits, so the
  // int cannot overflow.
  if (*p + n > s.size()) return -1;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsDigit(s[*p + i])) return -1;
    v = v * 10 + (s[*p + i] - '0');
  }
  *p += n;
  return v;
}

// Reads a zone "+hhmm" (colon false) or "+hh:mm" (colon true) into its hours
// and minutes and sign.
bool Zone(std::string_view s, size_t* p, bool colon, int* sign, int* hh, int* mm) {
  if (*p >= s.size() || (s[*p] != '+' && s[*p] != '-')) return false;
  *sign = s[*p] == '-' ? -1 : 1;
  // Works on a copy, so a half-read zone leaves the caller's position alone, though sign and hours
  // may already be written.
  size_t q = *p + 1;
  if ((*hh = Fixed(s, &q, 2)) < 0) return false;
  if (colon) {
    if (q >= s.size() || s[q] != ':') return false;
    ++q;
  }
  if ((*mm = Fixed(s, &q, 2)) < 0) return false;
  *p = q;
  return true;
}

Status RangeError(std::string_view text, std::string_view what) {
  return NewError("parsing time " + textfmt::Quote(text) + ": " + std::string(what) +
                  " out of range");
}

}  // namespace

const TimeLayout& RFC3339Layout() {
  using E = TimeElem;
  static const TimeLayout kLayout = {E::kYear,   E::kDash,  E::kMonth,  E::kDash,
                                     E::kDay,    E::kLitT,  E::kHour,   E::kColon,
                                     E::kMinute, E::kColon, E::kSecond, E::kRFCZone};
  return kLayout;
}

std::string LayoutText(const TimeLayout& layout) {
  std::string out;
  for (TimeElem e : layout) out += ElemText(e);
  return out;
}

// Reads the shape first and checks ranges afterwards. Fields the layout does not name stay zero,
// so a layout without a month or a day ends in a range error.
Result<ParsedTime> ParseTimeLayout(std::string_view v, const TimeLayout& layout) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
  int zone_sign = 1, zone_h = 0, zone_m = 0;
  size_t p = 0;
  for (size_t li = 0; li < layout.size(); ++li) {
    const TimeElem e = layout[li];
    // Kept so that the error can quote the text from where the failing element began.
    const size_t start = p;
    bool ok = true;
    switch (e) {
      case TimeElem::kYear:
        ok = (year = Fixed(v, &p, 4)) >= 0;
        break;
      case TimeElem::kMonth:
        ok = (month = Fixed(v, &p, 2)) >= 0;
        break;
      case TimeElem::kDay:
        ok = (day = Fixed(v, &p, 2)) >= 0;
        break;
      case TimeElem::kMinute:
        ok = (minute = Fixed(v, &p, 2)) >= 0;
        break;
      case TimeElem::kHour:
        // Unlike the other fields, the hour may have one digit: "7:05" reads as hour 7.
        if (p < v.size() && IsDigit(v[p])) {
          hour = v[p++] - '0';
          if (p < v.size() && IsDigit(v[p])) hour = hour * 10 + (v[p++] - '0');
        } else {
          ok = false;
        }
        break;
      case TimeElem::kSecond: {
        ok = (second = Fixed(v, &p, 2)) >= 0;
        // A fraction the layout does not name is taken when digits follow the
        // point, to the nanosecond; a tenth digit is left for the next element.
        const bool millis_next = li + 1 < layout.size() && layout[li + 1] == TimeElem::kMillis;
        // A point without a digit after it is left unread, and a following kMillis element gets
        // the fraction to itself.
        if (ok && !millis_next && p + 1 < v.size() && v[p] == '.' && IsDigit(v[p + 1])) {
          ++p;
          // The first digit is worth 100000000 ns, so ".25" gives 200000000 + 50000000 =
          // 250000000.
          int32_t scale = 100000000;
          for (int n = 0; n < 9 && p < v.size() && IsDigit(v[p]); ++n, ++p) {
            nanos += (v[p] - '0') * scale;
            scale /= 10;
          }
        }
        break;
      }
      case TimeElem::kMillis: {
        ok = false;
        if (p < v.size() && v[p] == '.') {
          size_t q = p + 1;
          const int ms = Fixed(v, &q, 3);
          // Exactly three digits are required; ".1234" is refused instead of being cut short.
          if (ms >= 0 && (q >= v.size() || !IsDigit(v[q]))) {
            nanos = ms * 1000000;
            p = q;
            ok = true;
          }
        }
        break;
      }
      case TimeElem::kLitT:
        // The position advances only when the letter matches, since && stops before ++p otherwise.
        ok = p < v.size() && v[p] == 'T' && ++p;
        break;
      case TimeElem::kLitZ:
        ok = p < v.size() && v[p] == 'Z' && ++p;
        break;
      case TimeElem::kDash:
        ok = p < v.size() && v[p] == '-' && ++p;
        break;
      case TimeElem::kColon:
        ok = p < v.size() && v[p] == ':' && ++p;
        break;
      case TimeElem::kNumZone:
        ok = Zone(v, &p, false, &zone_sign, &zone_h, &zone_m);
        break;
      case TimeElem::kISOZone:
      case TimeElem::kRFCZone:
        // "Z" leaves the offset at zero. Otherwise kRFCZone wants "+02:00" and kISOZone "+0200".
        if (p < v.size() && v[p] == 'Z') {
          ++p;
        } else {
          ok = Zone(v, &p, e == TimeElem::kRFCZone, &zone_sign, &zone_h, &zone_m);
        }
        break;
    }
    if (!ok) {
      return NewError("parsing time " + textfmt::Quote(v) + " as " +
                      textfmt::Quote(LayoutText(layout)) + ": cannot parse " +
                      textfmt::Quote(v.substr(start)) + " as " + textfmt::Quote(ElemText(e)));
    }
  }
  if (p != v.size()) {
    return NewError("parsing time " + textfmt::Quote(v) +
                    ": extra text: " + textfmt::Quote(v.substr(p)));
  }
  if (zone_h > 23 || zone_m > 59) return RangeError(v, "time zone offset");
  // Must come before the day check, because DaysInMonth indexes its table by month.
  if (month < 1 || month > 12) return RangeError(v, "month");
  if (day < 1 || day > DaysInMonth(year, month)) return RangeError(v, "day");
  if (hour > 23) return RangeError(v, "hour");
  if (minute > 59) return RangeError(v, "minute");
  // A leap second written as 60 is refused.
  if (second > 59) return RangeError(v, "second");
  ParsedTime t;
  // The sign covers hours and minutes alike: "-05:30" gives -(18000 + 1800) = -19800.
  t.offset = zone_sign * (zone_h * 3600 + zone_m * 60);
  // Subtracting the offset turns local time into UTC: 1970-01-01T01:00:00+01:00 gives 3600 - 3600
  // = 0.
  t.unix_seconds =
      DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - t.offset;
  t.nanos = nanos;
  return t;
}

}  // namespace dravo::dateutil
