/*
 * Implements the arithmetic of Time and the parsing and printing of URL. The Time factories meet
 * in FromUnix, which brings the nanoseconds into 0 to 999,999,999, and the other methods rely on
 * that range. ParseURL cuts the text from the outside in: fragment, scheme, query, authority, then
 * path; the order matters because a delimiter has its meaning only in what is left. It decodes
 * escapes with Unescape, and URL::String puts them back with Escape.
 */
#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"

#include <fmt/format.h>

#include <cctype>
#include <ctime>

#include "internal/dateutil/civil.h"
#include "internal/numutil/ascii.h"
#include "internal/textfmt/quote.h"

namespace dravo::bsoncodec {

using dateutil::FloorDiv;

// ---- Time ----

Time Time::FromUnix(int64_t seconds, int64_t nanos) {
  // Both parts are bounded by the callers (milliseconds, parsed fractions), so
  // the carry below cannot overflow.
  int64_t carry = FloorDiv(nanos, 1000000000);
  // Flooring keeps nanos from going negative: FromUnix(0, -1) has carry -1, which gives second -1
  // and 999,999,999 nanoseconds.
  Time t;
  t.unix_seconds = seconds + carry;
  t.nanos = static_cast<int32_t>(nanos - carry * 1000000000);
  t.offset = 0;
  return t;
}

Time Time::FromUnixMilli(int64_t ms) {
  // For ms = -1 the floor is s = -1 with 999 milliseconds left over, so the part passed on is
  // never negative. Division toward zero would give s = 0 and -1.
  const int64_t s = FloorDiv(ms, 1000);
  return FromUnix(s, (ms - s * 1000) * 1000000);
}

int64_t Time::UnixMilli() const {
  // Wraps like a 64-bit product for instants beyond the millisecond range
  // (about 292 million years), which no BSON date-time can hold.
  return static_cast<int64_t>(static_cast<uint64_t>(unix_seconds) * 1000u +
                              static_cast<uint64_t>(nanos / 1000000));
}

Time Time::UTC() const {
  Time t = *this;
  t.offset = 0;
  return t;
}

Time Time::Local() const {
  Time t = *this;
  t.offset = 0;
  const auto secs = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  // The offset is the one in force at this instant, so it can differ between summer and winter. If
  // the conversion fails it stays 0 and the time is shown as UTC.
  if (localtime_r(&secs, &tm) != nullptr) t.offset = static_cast<int32_t>(tm.tm_gmtoff);
  return t;
}

Result<Time> ParseRFC3339(std::string_view text) {
  DRAVO_ASSIGN_OR_RETURN(dateutil::ParsedTime p,
                         dateutil::ParseTimeLayout(text, dateutil::RFC3339Layout()));
  Time t = Time::FromUnix(p.unix_seconds, p.nanos);
  // FromUnix sets the offset to 0, so the zone from the text is put in afterwards. It changes only
  // how the time is shown: p.unix_seconds already counts from the epoch in UTC.
  t.offset = p.offset;
  return t;
}

// ---- URL ----

namespace {

// Decodes %XX escapes; the bad escape is returned as the error text.
Result<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Two more characters must follow the percent sign. In "/%4" the sign is at index 1 and 1 + 2
    // reaches the size 3, so it is refused; substr stops at the end and the error quotes "%4".
    if (i + 2 >= s.size() || numutil::HexDigitValue(s[i + 1]) < 0 ||
        numutil::HexDigitValue(s[i + 2]) < 0) {
      std::string_view bad = s.substr(i, 3);
      return NewError(fmt::format("invalid URL escape {}", textfmt::Quote(bad)));
    }
    out.push_back(static_cast<char>(numutil::HexDigitValue(s[i + 1]) << 4 |
                                    numutil::HexDigitValue(s[i + 2])));
    // Together with the loop's own step this passes the whole escape, so decoded output is not
    // decoded again: "%2541" becomes "%41", not "A".
    i += 2;
  }
  return out;
}

// A percent sign is not kept, so a literal one is written as "%25" and survives another parse. "?"
// is kept only in a fragment; in a path it would start the query.
bool KeepInPath(unsigned char c, bool fragment) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
    case '!':
    case '(':
    case ')':
    case '*':
    case '?':
      return fragment;
    default:
      return false;
  }
}

std::string Escape(std::string_view s, bool fragment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that those above 0x7f give a table index of 0 to 15. A
  // space, 0x20, becomes "%20".
  for (unsigned char c : s) {
    if (KeepInPath(c, fragment)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Status URLError(std::string_view text, const Status& cause) {
  return NewError(fmt::format("parse {}: {}", textfmt::Quote(text), cause.ToString()));
}

}  // namespace

Result<URL> ParseURL(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      return URLError(text, NewError("net/url: invalid control character in URL"));
    }
  }
  URL u;
  std::string_view rest = text;
  // The fragment goes first, so a "?" or ":" after the "#" cannot be taken for the start of a
  // query or the end of a scheme.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    Result<std::string> frag = Unescape(rest.substr(hash + 1));
    if (!frag.ok()) return URLError(text, frag.status());
    u.Fragment = *frag;
    rest = rest.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (letter) continue;
    if (other) {
      // A scheme cannot start with a digit or sign, so "1a:b" gets none here and is refused
      // further down for the colon in its first segment.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return URLError(text, NewError("missing protocol scheme"));
      u.Scheme = numutil::AsciiLower(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    // The query stays as written, since decoding it would make an escaped "&" or "=" look like a
    // separator.
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.empty() && rest[0] != '/') {
    if (!u.Scheme.empty()) {
      u.Opaque = std::string(rest);
      return u;
    }
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return URLError(text, NewError("first path segment in URL cannot contain colon"));
    }
  }
  if (rest.size() >= 2 && rest.substr(0, 2) == "//" && rest.substr(0, 3) != "///") {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last "@" divides user from host, so an earlier one stays in the user part.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.User = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    Result<std::string> host = Unescape(authority);
    if (!host.ok()) return URLError(text, host.status());
    u.Host = *host;
  }
  Result<std::string> path = Unescape(rest);
  if (!path.ok()) return URLError(text, path.status());
  u.Path = *path;
  return u;
}

std::string URL::String() const {
  std::string out;
  if (!Opaque.empty()) {
    // The opaque part was stored undecoded, so it is written without escaping; host, user and path
    // are then ignored.
    out = Scheme + ":" + Opaque;
  } else {
    if (!Scheme.empty()) out = Scheme + ":";
    if (!Scheme.empty() || !Host.empty() || !User.empty()) {
      if (!Host.empty() || !Path.empty() || !User.empty()) out += "//";
      if (!User.empty()) out += User + "@";
      out += Host;
    }
    std::string path = Escape(Path, false);
    // Without this slash a relative path would run into the host: host "h" and path "a" would
    // print as "ha".
    if (!path.empty() && path[0] != '/' && !Host.empty()) out += "/";
    if (out.empty()) {
      // A relative path whose first segment holds ":" would read as a scheme.
      std::string_view first = std::string_view(path).substr(0, path.find('/'));
      if (first.find(':') != std::string_view::npos) out = "./";
    }
    out += path;
  }
  if (!RawQuery.empty()) out += "?" + RawQuery;
  if (!Fragment.empty()) out += "#" + Escape(Fragment, true);
  return out;
}

}  // namespace dravo::bsoncodec
