#include "dravo-driver/bson/bsonrw/text_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace dravo::bsonrw {
namespace {

constexpr char kHexChars[] = "0123456789abcdef";

// The shortest decimal digits of a finite, non-zero |f| and the decimal exponent
// of the first digit (f = d.ddd x 10^exp).
void ShortestDigits(double f, std::string* digits, int* exp) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  digits->clear();
  for (size_t i = 0; i < e; ++i) {
    if (text[i] != '.') digits->push_back(text[i]);
  }
  int x = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), x);
  *exp = x;
}

// Go's 'g' format with the shortest precision: exponent form when the exponent
// is below -4 or at least 6.
std::string FormatShortestG(double f, char e_letter) {
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  std::string digits;
  int x;
  ShortestDigits(f, &digits, &x);
  std::string out;
  if (std::signbit(f)) out.push_back('-');
  if (x < -4 || x >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back(e_letter);
    out.push_back(x < 0 ? '-' : '+');
    const int ax = x < 0 ? -x : x;
    if (ax < 10) out.push_back('0');
    out += std::to_string(ax);
  } else if (x < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-x - 1), '0');
    out += digits;
  } else {
    const size_t int_len = static_cast<size_t>(x) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
    } else {
      out.append(digits, 0, int_len);
      out.push_back('.');
      out.append(digits, int_len);
    }
  }
  return out;
}

}  // namespace

int32_t DecodeRune(std::string_view s, size_t i, size_t* len) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  *len = 1;
  if (c < 0x80) return c;
  size_t n;
  int32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  if (i + n > s.size()) return -1;
  for (size_t k = 1; k < n; ++k) {
    const uint8_t cc = b(i + k);
    if (k == 1 ? (cc < lo || cc > hi) : ((cc & 0xC0) != 0x80)) return -1;
    cp = (cp << 6) | (cc & 0x3F);
  }
  *len = n;
  return cp;
}

void AppendRune(std::string* out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string QuoteText(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const int32_t r = DecodeRune(s, i, &len);
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (r < 0) {
      out += "\\x";
      out += kHexChars[c >> 4];
      out += kHexChars[c & 15];
    } else if (r >= 0x80) {
      out.append(s.substr(i, len));
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r >= 0x20 && r < 0x7F) {
      out += static_cast<char>(r);
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          out += "\\x";
          out += kHexChars[c >> 4];
          out += kHexChars[c & 15];
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string FormatFloatV(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  return FormatShortestG(f, 'e');
}

std::string formatDouble(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  std::string out = FormatShortestG(f, 'E');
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
    size_t len;
    const int32_t r = DecodeRune(s, i, &len);
    if (r < 0) {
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
  std::vector<uint32_t> points;
  points.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const int32_t r = DecodeRune(s, i, &len);
    points.push_back(r < 0 ? 0xFFFDu : static_cast<uint32_t>(r));
    i += len;
  }
  std::sort(points.begin(), points.end());
  std::string out;
  out.reserve(s.size());
  for (uint32_t cp : points) AppendRune(&out, cp);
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

std::optional<std::string> FormatRelaxedDate(int64_t ms) {
  // The last millisecond of 9999-12-31 in UTC.
  constexpr int64_t kMaxMs = 253402300799999;
  if (ms < 0 || ms > kMaxMs) return std::nullopt;
  const int64_t secs = ms / 1000;
  const int millis = static_cast<int>(ms % 1000);
  int64_t days = secs / 86400;
  const int sod = static_cast<int>(secs % 86400);
  // Civil date from days since 1970-01-01 (days are never negative here).
  days += 719468;
  const int64_t era = days / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day,
                        sod / 3600, sod / 60 % 60, sod % 60);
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

}  // namespace dravo::bsonrw
