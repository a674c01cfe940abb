#include "dravo-driver/bson/primitive/datetime.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace dravo::primitive {
namespace {

using std::chrono::days;
using std::chrono::seconds;

void Append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// Reads exactly n ASCII digits at s[*pos]; returns -1 when they are not there.
int Digits(std::string_view s, size_t* pos, size_t n) {
  if (*pos + n > s.size()) return -1;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[*pos + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  *pos += n;
  return v;
}

bool Expect(std::string_view s, size_t* pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" into nanoseconds since
// the epoch split as (seconds, nanoseconds); false when the text is not of that form
// or a field is out of range.
bool ParseRFC3339(std::string_view s, int64_t* secs_out, int64_t* nanos_out) {
  size_t p = 0;
  int y = Digits(s, &p, 4);
  if (y < 0 || !Expect(s, &p, '-')) return false;
  int mo = Digits(s, &p, 2);
  if (mo < 0 || !Expect(s, &p, '-')) return false;
  int d = Digits(s, &p, 2);
  if (d < 0 || !Expect(s, &p, 'T')) return false;
  int h = Digits(s, &p, 2);
  if (h < 0 || !Expect(s, &p, ':')) return false;
  int mi = Digits(s, &p, 2);
  if (mi < 0 || !Expect(s, &p, ':')) return false;
  int sec = Digits(s, &p, 2);
  if (sec < 0) return false;
  int64_t nanos = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    size_t start = p;
    int64_t scale = 100000000;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      nanos += (s[p] - '0') * scale;
      scale /= 10;
      ++p;
    }
    if (p == start) return false;
  }
  int offset = 0;
  if (p < s.size() && s[p] == 'Z') {
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    int sign = s[p] == '-' ? -1 : 1;
    ++p;
    int oh = Digits(s, &p, 2);
    if (oh < 0 || !Expect(s, &p, ':')) return false;
    int om = Digits(s, &p, 2);
    if (om < 0 || oh > 23 || om > 59) return false;
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return false;
  }
  if (p != s.size()) return false;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(mo),
                                  std::chrono::day(d)};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return false;
  int64_t day_count = std::chrono::sys_days(ymd).time_since_epoch().count();
  *secs_out = day_count * 86400 + h * 3600 + mi * 60 + sec - offset;
  *nanos_out = nanos;
  return true;
}

}  // namespace

Result<std::string> DateTime::MarshalJSON() const {
  auto ms = std::chrono::milliseconds(millis_);
  auto secs = std::chrono::floor<seconds>(ms);
  int frac_ms = static_cast<int>((ms - secs).count());
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm_local{};
  long offset = 0;
  if (localtime_r(&tt, &tm_local) != nullptr) offset = tm_local.tm_gmtoff;
  auto local = std::chrono::sys_seconds(secs) + seconds(offset);
  auto day = std::chrono::floor<days>(local);
  std::chrono::year_month_day ymd{day};
  int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999) {
    return NewError("date-time year outside of range [0,9999]");
  }
  std::chrono::hh_mm_ss<seconds> tod{local - day};
  std::string out = "\"";
  out += std::to_string(year + 10000).substr(1);
  out += '-';
  Append2(out, static_cast<int>(static_cast<unsigned>(ymd.month())));
  out += '-';
  Append2(out, static_cast<int>(static_cast<unsigned>(ymd.day())));
  out += 'T';
  Append2(out, static_cast<int>(tod.hours().count()));
  out += ':';
  Append2(out, static_cast<int>(tod.minutes().count()));
  out += ':';
  Append2(out, static_cast<int>(tod.seconds().count()));
  if (frac_ms != 0) {
    std::string frac = std::to_string(frac_ms + 1000).substr(1);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    long a = offset < 0 ? -offset : offset;
    out += offset < 0 ? '-' : '+';
    Append2(out, static_cast<int>(a / 3600));
    out += ':';
    Append2(out, static_cast<int>(a / 60 % 60));
  }
  out += '"';
  return out;
}

Status DateTime::UnmarshalJSON(std::string_view data) {
  if (data == "null") return Status::OK();
  nlohmann::json j = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return NewError("invalid JSON for a date-time: " + std::string(data));
  if (!j.is_string()) return NewError("a date-time must be a JSON string");
  std::string text = j.get<std::string>();
  int64_t secs;
  int64_t nanos;
  if (!ParseRFC3339(text, &secs, &nanos)) {
    return NewError("cannot parse \"" + text + "\" as an RFC 3339 date-time");
  }
  millis_ = secs * 1000 + nanos / 1000000;
  return Status::OK();
}

}  // namespace dravo::primitive
