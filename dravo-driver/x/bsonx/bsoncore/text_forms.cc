/*
 * Writes the text pieces that need no knowledge of the BSON layout: quoted strings, doubles and
 * sorted option letters. Both writeStringWithEscapes overloads run one template, so a string and a
 * byte buffer receive the same characters. Strings and options are decoded as UTF-8, and bytes
 * that don't decode are replaced, not passed on.
 */
#include "dravo-driver/x/bsonx/bsoncore/text_forms.h"

#include <algorithm>
#include <cmath>

#include "internal/numutil/utf8.h"
#include "internal/textfmt/float.h"

namespace dravo::bsoncore {
namespace {

constexpr char kHexDigitChars[] = "0123456789abcdef";

// Copies in runs: start marks the first byte not yet written, bytes that need no change only move
// i, and an escape first flushes the run before it. Each escape must then set start past its
// character, or the raw character would be written too.
template <typename Out>
void WriteEscaped(std::string_view s, Out* buf, bool escapeHTML) {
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
          const char esc[] = {'\\', 'u', '0', '0', kHexDigitChars[b >> 4], kHexDigitChars[b & 15]};
          append(std::string_view(esc, sizeof esc));
        }
      }
      start = ++i;
      continue;
    }
    const numutil::DecodedRune d = numutil::DecodeRune(s.substr(i));
    const size_t len = static_cast<size_t>(d.size);
    const char32_t r = d.rune;
    // Size 1 marks an undecodable byte; a real U+FFFD in the text takes three bytes and is copied
    // as it is.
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

}  // namespace

std::string formatDouble(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  std::string out = textfmt::FormatFloat(f, 'G', -1, 64);
  // Looks for an upper-case E, which 'G' writes: 123456 becomes "123456.0" while "1E+06" stays.
  // NaN and the infinities have returned earlier, or they would gain ".0" too.
  if (out.find_first_of(".E") == std::string::npos) out += ".0";
  return out;
}

void writeStringWithEscapes(std::string_view s, std::vector<uint8_t>* buf, bool escapeHTML) {
  WriteEscaped(s, buf, escapeHTML);
}

void writeStringWithEscapes(std::string_view s, std::string* buf, bool escapeHTML) {
  WriteEscaped(s, buf, escapeHTML);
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

}  // namespace dravo::bsoncore
