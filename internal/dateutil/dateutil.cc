#include "internal/dateutil/dateutil.h"

#include <date/tz.h>

#include <mutex>
#include <string_view>

namespace dravo::dateutil {
namespace {

// Time-zone abbreviations and the IANA zones that use them, the most populous first.
struct Abbreviation {
  std::string_view abbrev;
  std::initializer_list<std::string_view> zones;
};

const Abbreviation kAbbreviations[] = {
    {"UTC", {"UTC", "Etc/UTC"}},
    {"GMT", {"Europe/London", "Europe/Dublin", "Africa/Abidjan", "Etc/GMT"}},
    {"BST", {"Europe/London"}},
    {"IST", {"Asia/Kolkata", "Europe/Dublin", "Asia/Jerusalem"}},
    {"WET", {"Europe/Lisbon", "Atlantic/Canary", "Africa/Casablanca"}},
    {"WEST", {"Europe/Lisbon", "Atlantic/Canary"}},
    {"CET", {"Europe/Paris", "Europe/Berlin", "Europe/Madrid", "Europe/Rome", "Africa/Algiers"}},
    {"CEST", {"Europe/Paris", "Europe/Berlin", "Europe/Madrid", "Europe/Rome"}},
    {"EET",
     {"Europe/Athens", "Europe/Helsinki", "Europe/Bucharest", "Africa/Cairo", "Europe/Kaliningrad",
      "Africa/Tripoli"}},
    {"EEST", {"Europe/Athens", "Europe/Helsinki", "Europe/Bucharest", "Africa/Cairo"}},
    {"MSK", {"Europe/Moscow", "Europe/Simferopol"}},
    {"SAST", {"Africa/Johannesburg"}},
    {"WAT", {"Africa/Lagos"}},
    {"CAT", {"Africa/Maputo"}},
    {"EAT", {"Africa/Nairobi"}},
    {"PKT", {"Asia/Karachi"}},
    {"WIB", {"Asia/Jakarta"}},
    {"HKT", {"Asia/Hong_Kong"}},
    {"JST", {"Asia/Tokyo"}},
    {"KST", {"Asia/Seoul"}},
    {"IDT", {"Asia/Jerusalem"}},
    {"AWST", {"Australia/Perth"}},
    {"ACST", {"Australia/Adelaide", "Australia/Darwin"}},
    {"ACDT", {"Australia/Adelaide"}},
    {"AEST", {"Australia/Sydney", "Australia/Melbourne", "Australia/Brisbane"}},
    {"AEDT", {"Australia/Sydney", "Australia/Melbourne"}},
    {"NZST", {"Pacific/Auckland"}},
    {"NZDT", {"Pacific/Auckland"}},
    {"ChST", {"Pacific/Guam"}},
    {"SST", {"Pacific/Pago_Pago"}},
    {"HST", {"Pacific/Honolulu"}},
    {"HDT", {"America/Adak"}},
    {"AKST", {"America/Anchorage"}},
    {"AKDT", {"America/Anchorage"}},
    {"PST", {"America/Los_Angeles", "America/Vancouver", "America/Tijuana", "Asia/Manila"}},
    {"PDT", {"America/Los_Angeles", "America/Vancouver", "America/Tijuana"}},
    {"MST", {"America/Denver", "America/Edmonton", "America/Phoenix", "America/Hermosillo"}},
    {"MDT", {"America/Denver", "America/Edmonton", "America/Boise"}},
    {"CST",
     {"America/Chicago", "America/Winnipeg", "America/Mexico_City", "America/Regina",
      "America/Costa_Rica", "Asia/Shanghai", "Asia/Taipei", "America/Havana"}},
    {"CDT", {"America/Chicago", "America/Winnipeg", "America/Havana"}},
    {"EST",
     {"America/New_York", "America/Toronto", "America/Detroit", "America/Panama", "America/Jamaica",
      "America/Cancun"}},
    {"EDT", {"America/New_York", "America/Toronto", "America/Detroit"}},
    {"AST", {"America/Halifax", "America/Puerto_Rico", "America/Santo_Domingo"}},
    {"ADT", {"America/Halifax"}},
    {"NST", {"America/St_Johns"}},
    {"NDT", {"America/St_Johns"}},
};

std::mutex cache_mu;
std::string cached_name;  // empty until the first success

const date::time_zone* UTCZone() { return date::locate_zone("UTC"); }

}  // namespace

bool observesDST(TimePoint t, const date::time_zone* zone) {
  if (zone == nullptr) zone = UTCZone();
  using namespace std::chrono;
  auto local = zone->to_local(floor<seconds>(t));
  date::year y = date::year_month_day(floor<date::days>(local)).year();
  auto offset_at = [zone](date::year_month_day day) {
    date::local_seconds midnight{date::local_days(day)};
    return zone->get_info(zone->to_sys(midnight, date::choose::earliest)).offset;
  };
  return offset_at(y / date::January / 1) != offset_at(y / date::July / 1);
}

namespace {
Result<std::string> FindIANATimezoneName(TimePoint t, const date::time_zone* zone) {
  if (zone == nullptr) zone = UTCZone();
  const std::string abbrev = zone->get_info(std::chrono::floor<std::chrono::seconds>(t)).abbrev;
  const Abbreviation* entry = nullptr;
  for (const Abbreviation& a : kAbbreviations) {
    if (a.abbrev == abbrev) {
      entry = &a;
      break;
    }
  }
  if (entry == nullptr) return NewError("Invalid short timezone: " + abbrev);
  const bool wanted = observesDST(t, zone);
  const TimePoint now = std::chrono::system_clock::now();
  for (std::string_view name : entry->zones) {
    const date::time_zone* candidate = nullptr;
    try {
      candidate = date::locate_zone(name);
    } catch (const std::exception& e) {
      return NewError(e.what());
    }
    if (observesDST(now, candidate) == wanted) {
      cached_name = std::string(name);
      return cached_name;
    }
  }
  return NewError("unable to get timezone info");
}
}  // namespace

Result<std::string> GetIANATimezoneName(TimePoint t, const date::time_zone* zone) {
  std::lock_guard<std::mutex> lock(cache_mu);
  if (!cached_name.empty()) return cached_name;
  try {
    return FindIANATimezoneName(t, zone);
  } catch (const std::exception& e) {
    // A missing or unreadable time-zone database.
    return NewError(e.what());
  }
}

int64_t UnixMillis(TimePoint t) {
  return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

}  // namespace dravo::dateutil
