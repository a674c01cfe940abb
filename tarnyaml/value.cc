/*
 * Implements the dynamic values: reading numbers from text, converting between instants and
 * calendar fields, and the ordered Map with its hash lookup. Map and Value depend on each other,
 * since a Value can hold a Map and a Map finds its keys through Value's Hash and ==. Those two
 * must agree, because equal keys with different hashes would be stored twice. Time keeps UTC
 * seconds and applies its offset only when calendar fields go in or come out.
 */
#include "tarnyaml/value.h"

#include <charconv>
#include <cmath>
#include <functional>

#include "fmt/format.h"
#include "internal/dateutil/civil.h"
#include "internal/textfmt/float.h"
#include "internal/textfmt/quote.h"

namespace dravo::tarnyaml {

// --- Number.

Result<double> Number::Float64() const {
  double v = 0;
  const char* b = text_.data();
  const char* e = b + text_.size();
  // from_chars accepts a leading minus but no plus, so a plus is stepped over here.
  if (!text_.empty() && text_[0] == '+') b++;
  auto r = std::from_chars(b, e, v);
  // The whole text must be used up: "12abc" stops at the a and is an error, as is a value out of
  // range.
  if (text_.empty() || r.ec != std::errc() || r.ptr != e) {
    return NewError(fmt::format("cannot read {} as a 64-bit float", textfmt::Quote(text_)));
  }
  return v;
}

Result<int64_t> Number::Int64() const {
  int64_t v = 0;
  const char* b = text_.data();
  const char* e = b + text_.size();
  if (!text_.empty() && text_[0] == '+') b++;
  auto r = std::from_chars(b, e, v);
  // "1.5" fails here because reading stops at the point; nothing is rounded or cut off.
  if (text_.empty() || r.ec != std::errc() || r.ptr != e) {
    return NewError(fmt::format("cannot read {} as a 64-bit integer", textfmt::Quote(text_)));
  }
  return v;
}

// --- Time.

using dateutil::FloorDiv;
using dateutil::FloorMod;

Time Time::Date(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                int64_t second, int64_t nanos, int32_t offset) {
  // Months are counted from 0 for the carry. Month 13 gives m0 = 12, so the year rises by 1 and
  // the month is 1; month 0 gives m0 = -1, which is December of the year before.
  int64_t m0 = month - 1;
  year += FloorDiv(m0, 12);
  month = FloorMod(m0, 12) + 1;
  // Floor division keeps nanos within 0 to 999999999 for negative input too: -1 takes one second
  // away and leaves 999999999.
  second += FloorDiv(nanos, 1000000000);
  nanos = FloorMod(nanos, 1000000000);
  // Only the month has to be in range for the day count. The day is added as a plain number, so
  // day 0 is the day before the 1st, and hours, minutes and seconds carry through the sum below.
  int64_t days = dateutil::DaysFromCivil(year, static_cast<int>(month), 1) + (day - 1);
  Time t;
  // The fields are local time, so the offset is subtracted to get UTC; ToCivil adds it back.
  t.seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  t.nanos = static_cast<int32_t>(nanos);
  t.offset = offset;
  return t;
}

Time::Civil Time::ToCivil() const {
  int64_t local = seconds + offset;
  // Floor division keeps rem within 0 to 86399 before 1970 as well: local = -1 gives day -1 and
  // rem 86399, which is 23:59:59.
  int64_t days = FloorDiv(local, 86400);
  int64_t rem = local - days * 86400;
  const dateutil::CivilDate date = dateutil::CivilFromDays(days);
  Civil c;
  c.year = date.year;
  c.month = date.month;
  c.day = date.day;
  c.hour = rem / 3600;
  c.minute = rem / 60 % 60;
  c.second = rem % 60;
  return c;
}

std::string Time::Format() const {
  Civil c = ToCivil();
  if (c.year < 0 || c.year > 9999) return "";
  std::string s = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day,
                              c.hour, c.minute, c.second);
  if (nanos != 0) {
    // Padded to nine digits first so that leading zeros count: 50000000 becomes "050000000" and
    // then "05". The trimming loop ends because nanos is not zero here.
    std::string frac = fmt::format("{:09d}", nanos);
    while (frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  if (offset == 0) {
    s += "Z";
  } else {
    // The sign is written separately and the division uses the absolute value: -19800 gives 5 and
    // 30, hence "-05:30".
    int32_t off = offset < 0 ? -offset : offset;
    s += fmt::format("{}{:02d}:{:02d}", offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  }
  return s;
}

// --- Map.

Map::Map() = default;
// The defaults are enough because index_ holds positions, not pointers, and these stay right in a
// copy. They are defined here because MapEntry is still incomplete inside the class.
Map::Map(const Map&) = default;
Map::Map(Map&&) noexcept = default;
Map& Map::operator=(const Map&) = default;
Map& Map::operator=(Map&&) noexcept = default;
Map::~Map() = default;

size_t Map::size() const { return entries_.size(); }
bool Map::empty() const { return entries_.empty(); }
const std::vector<MapEntry>& Map::entries() const { return entries_; }

// The hash must be key.Hash(); it is passed in so that Set computes it only once. Returns -1 when
// the key is absent.
ptrdiff_t Map::IndexOf(const Value& key, size_t hash) const {
  auto range = index_.equal_range(hash);
  // Different keys can share a hash, as any two lists do, so equality decides. Many collection
  // keys in one map make this a linear search.
  for (auto it = range.first; it != range.second; ++it) {
    if (entries_[it->second].key == key) return static_cast<ptrdiff_t>(it->second);
  }
  return -1;
}

void Map::Set(Value key, Value value) {
  size_t h = key.Hash();
  ptrdiff_t i = IndexOf(key, h);
  if (i >= 0) {
    entries_[static_cast<size_t>(i)].value = std::move(value);
    return;
  }
  // The size before push_back is the position the new entry will get. Entries are never removed or
  // reordered, so recorded positions stay valid.
  index_.emplace(h, entries_.size());
  entries_.push_back(MapEntry{std::move(key), std::move(value)});
}

// The pointer refers into entries_, and a later Set that adds a key may move the entries and leave
// it dangling.
const Value* Map::Find(const Value& key) const {
  ptrdiff_t i = IndexOf(key, key.Hash());
  return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].value;
}

Value* Map::Find(const Value& key) {
  ptrdiff_t i = IndexOf(key, key.Hash());
  return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].value;
}

// With equal sizes and distinct keys, finding each entry of a in b is enough; no second pass from
// b is needed.
bool operator==(const Map& a, const Map& b) {
  if (a.size() != b.size()) return false;
  for (const auto& e : a.entries_) {
    const Value* other = b.Find(e.key);
    if (other == nullptr || !(*other == e.value)) return false;
  }
  return true;
}

// --- Value.

size_t Value::Hash() const {
  // Starting from the kind makes an integer 1 and a text "1" hash differently even before their
  // content is mixed in.
  size_t seed = v_.index() * 0x9E3779B97F4A7C15ull;
  auto mix = [&seed](size_t h) { seed ^= h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2); };
  switch (kind()) {
    case Kind::kBool:
      mix(std::hash<bool>()(std::get<bool>(v_)));
      break;
    case Kind::kInt:
      mix(std::hash<int64_t>()(std::get<int64_t>(v_)));
      break;
    case Kind::kFloat: {
      double d = std::get<double>(v_);
      mix(d == 0 ? 0 : std::hash<double>()(d));  // 0.0 and -0.0 are equal
      break;
    }
    case Kind::kString:
      mix(std::hash<std::string>()(std::get<std::string>(v_)));
      break;
    case Kind::kNumber:
      mix(std::hash<std::string>()(std::get<Number>(v_).String()));
      break;
    case Kind::kTime: {
      // The offset is left out although == compares it. Times that differ only in offset then
      // share a hash, which costs a comparison but breaks nothing.
      const Time& t = std::get<Time>(v_);
      mix(std::hash<int64_t>()(t.seconds));
      mix(std::hash<int32_t>()(t.nanos));
      break;
    }
    case Kind::kBytes: {
      const Bytes& b = std::get<Bytes>(v_);
      // The view lets the bytes be hashed as text without copying them.
      mix(std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
      break;
    }
    default:
      break;  // collections and typed values hash by kind alone
  }
  return seed;
}

// Kinds must match as well as content, so integer 1 and float 1.0 are different keys. A NaN is
// unequal even to itself: Find never returns it, and each Set with it adds an entry.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

std::string Value::DebugString() const {
  switch (kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return std::get<bool>(v_) ? "true" : "false";
    case Kind::kInt:
      return std::to_string(std::get<int64_t>(v_));
    case Kind::kFloat:
      return textfmt::FormatFloat(std::get<double>(v_), 'g', -1, 64);
    case Kind::kString:
      return textfmt::Quote(std::get<std::string>(v_));
    case Kind::kNumber:
      return "Number(" + std::get<Number>(v_).String() + ")";
    case Kind::kTime:
      return "Time(" + std::get<Time>(v_).Format() + ")";
    case Kind::kBytes: {
      const Bytes& b = std::get<Bytes>(v_);
      return "Bytes(" + textfmt::Quote(std::string(b.begin(), b.end())) + ")";
    }
    case Kind::kList: {
      std::string s = "[";
      for (const auto& v : std::get<List>(v_)) {
        // The opening bracket is one character, so a longer text means an element is already there
        // and a comma is due.
        if (s.size() > 1) s += ", ";
        s += v.DebugString();
      }
      return s + "]";
    }
    case Kind::kMap: {
      std::string s = "{";
      for (const auto& e : std::get<Map>(v_).entries()) {
        if (s.size() > 1) s += ", ";
        s += e.key.DebugString() + ": " + e.value.DebugString();
      }
      return s + "}";
    }
    // The held object is not printed, so two different typed values look alike here.
    case Kind::kAny:
      return "<any>";
  }
  return "?";
}

}  // namespace dravo::tarnyaml
