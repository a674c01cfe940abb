/*
 * Converts a DateTime to and from a quoted RFC 3339 string. Writing splits the millisecond count
 * into whole seconds and a fraction, then formats the calendar fields in the local zone. Reading
 * decodes the JSON string, lets dateutil parse it, and assigns millis_ only once every check has
 * passed, so a failure leaves the old value.
 */
#include "dravo-driver/bson/primitive/datetime.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "internal/dateutil/civil.h"

namespace dravo::primitive {
namespace {

using std::chrono::days;
using std::chrono::seconds;

// Needs v in 0 to 99; a larger value would yield a non-digit character.
void Append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

Result<std::string> DateTime::MarshalJSON() const {
  auto ms = std::chrono::milliseconds(millis_);
  // Floor keeps the fraction in 0 to 999 before the epoch too: -1 ms becomes second -1 plus 999
  // ms.
  auto secs = std::chrono::floor<seconds>(ms);
  int frac_ms = static_cast<int>((ms - secs).count());
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm_local{};
  long offset = 0;
  if (localtime_r(&tt, &tm_local) != nullptr) offset = tm_local.tm_gmtoff;
  // Shifting by the offset makes the UTC calendar types below yield local clock fields.
  auto local = std::chrono::sys_seconds(secs) + seconds(offset);
  auto day = std::chrono::floor<days>(local);
  std::chrono::year_month_day ymd{day};
  int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999) {
    return NewError("date-time year outside of range [0,9999]");
  }
  std::chrono::hh_mm_ss<seconds> tod{local - day};
  std::string out = "\"";
  // Pads to four digits: 7 becomes 10007, then 0007.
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
    // Adding 1000 keeps leading zeros, so 5 ms gives 005; frac_ms is nonzero, so the trimming loop
    // stops at a digit.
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
  Result<dateutil::ParsedTime> t = dateutil::ParseTimeLayout(text, dateutil::RFC3339Layout());
  if (!t.ok()) return NewError("cannot parse \"" + text + "\" as an RFC 3339 date-time");
  millis_ = t->unix_seconds * 1000 + t->nanos / 1000000;
  return Status::OK();
}

}  // namespace dravo::primitive
