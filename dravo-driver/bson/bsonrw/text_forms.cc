#include "dravo-driver/bson/bsonrw/text_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "internal/numutil/utf8.h"
#include "internal/textfmt/float.h"
#include "internal/textfmt/quote.h"

namespace dravo::bsonrw {
namespace {

constexpr char kHexChars[] = "0123456789abcdef";

}  // namespace

std::string QuoteText(std::string_view s) { return textfmt::Quote(s); }

std::string FormatFloatV(double f) { return textfmt::FormatG(f); }

std::string formatDouble(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  std::string out = textfmt::FormatFloat(f, 'G', -1, 64);
  if (out.find_first_of(".E") == std::string::npos) out += ".0";
  return out;
}

void writeStringWithEscapes(std::string_view s, std::vector<uint8_t>* buf, bool escapeHTML) {
  const auto append = [buf](std::string_view part) {
    buf->insert(buf->end(), part.begin(), part.end());
  };
  buf->push_back('"');
  size_t start = 0;  // first byte of the pending run
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      const bool safe =
          b >= 0x20 && b != '"' && b != '\\' && !(escapeHTML && (b == '<' || b == '>' || b == '&'));
      if (safe) {
        ++i;
        continue;
      }
      append(s.substr(start, i - start));
      switch (b) {
        case '"':
          append("\\\"");
          break;
        case '\\':
          append("\\\\");
          break;
        case '\b':
          append("\\b");
          break;
        case '\t':
          append("\\t");
          break;
        case '\n':
          append("\\n");
          break;
        case '\f':
          append("\\f");
          break;
        case '\r':
          append("\\r");
          break;
        default: {
          const char esc[] = {'\\', 'u', '0', '0', kHexChars[b >> 4], kHexChars[b & 15]};
          append(std::string_view(esc, sizeof esc));
        }
      }
      start = ++i;
      continue;
    }
    const numutil::DecodedRune d = numutil::DecodeRune(s.substr(i));
    const size_t len = static_cast<size_t>(d.size);
    const char32_t r = d.rune;
    if (r == numutil::kRuneError && len == 1) {
      append(s.substr(start, i - start));
      append("\\ufffd");
      start = ++i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      append(s.substr(start, i - start));
      append(r == 0x2028 ? "\\u2028" : "\\u2029");
      i += len;
      start = i;
      continue;
    }
    i += len;
  }
  append(s.substr(start));
  buf->push_back('"');
}

std::string sortStringAlphebeticAscending(std::string_view s) {
  std::vector<char32_t> points;
  points.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const numutil::DecodedRune d = numutil::DecodeRune(s.substr(i));
    points.push_back(d.rune);
    i += static_cast<size_t>(d.size);
  }
  std::sort(points.begin(), points.end());
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : points) numutil::AppendRune(out, cp);
  return out;
}

std::string Base64Encode(std::span<const uint8_t> data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const size_t rest = data.size() - i; rest > 0) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (rest == 2) v |= uint32_t{data[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>* out) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out->clear();
  out->reserve(text.size() / 4 * 3);
  char quad[4];
  int n = 0;
  bool ended = false;  // padding seen: nothing but CR and LF may follow
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (ended) return false;
    quad[n++] = c;
    if (n < 4) continue;
    n = 0;
    const int a = value(quad[0]), b = value(quad[1]);
    if (a < 0 || b < 0) return false;
    out->push_back(static_cast<uint8_t>((a << 2) | (b >> 4)));
    if (quad[2] == '=') {
      if (quad[3] != '=') return false;
      ended = true;
      continue;
    }
    const int c2 = value(quad[2]);
    if (c2 < 0) return false;
    out->push_back(static_cast<uint8_t>(((b & 15) << 4) | (c2 >> 2)));
    if (quad[3] == '=') {
      ended = true;
      continue;
    }
    const int d = value(quad[3]);
    if (d < 0) return false;
    out->push_back(static_cast<uint8_t>(((c2 & 3) << 6) | d));
  }
  return n == 0;
}

std::string FormatISODate(int64_t ms) {
  // Floor division, so that instants before the epoch fall on the day before it.
  const int64_t secs = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  const int millis = static_cast<int>(ms % 1000 < 0 ? ms % 1000 + 1000 : ms % 1000);
  int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  const int sod = static_cast<int>(secs - days * 86400);
  // Civil date from days since 1970-01-01, counted in 400-year eras from 0000-03-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[48];
  // Years outside 0000-9999 take ISO 8601's expanded form with a sign.
  const char* year_format = year < 0 ? "-%04lld" : (year > 9999 ? "+%lld" : "%04lld");
  int n =
      std::snprintf(buf, sizeof buf, year_format, static_cast<long long>(year < 0 ? -year : year));
  n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "-%02d-%02dT%02d:%02d:%02d",
                     month, day, sod / 3600, sod / 60 % 60, sod % 60);
  std::string out(buf, static_cast<size_t>(n));
  if (millis != 0) {
    char frac[4];
    std::snprintf(frac, sizeof frac, "%03d", millis);
    std::string_view f(frac, 3);
    while (f.back() == '0') f.remove_suffix(1);
    out += '.';
    out += f;
  }
  out += 'Z';
  return out;
}

std::optional<std::string> FormatRelaxedDate(int64_t ms) {
  // The last millisecond of 9999-12-31 in UTC.
  constexpr int64_t kMaxMs = 253402300799999;
  if (ms < 0 || ms > kMaxMs) return std::nullopt;
  return FormatISODate(ms);
}

}  // namespace dravo::bsonrw
