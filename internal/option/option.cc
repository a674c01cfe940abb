#include "internal/option/option.h"

#include <cstdio>

#include "internal/option/quote_standin.h"
#include "internal/status/fault.h"

namespace dravo::option {

namespace {
constexpr const char* kUnwrapNone = "tried to unwrap a None variant";
}  // namespace

std::string String::Else(std::string_view alternative) const {
  return is_some_ ? str_ : std::string(alternative);
}

const std::string& String::Expect(std::string_view message) const {
  if (!is_some_) throw InternalFault(std::string(message));
  return str_;
}

String String::Map(const StringMapFunc& f) const {
  if (!is_some_) return *this;
  return String(f(str_));
}

std::string String::ToString() const {
  if (!is_some_) return "None";
  return "Some(" + detail::Quote(str_) + ")";
}

const std::string& String::Unwrap() const {
  if (!is_some_) throw InternalFault(kUnwrapNone);
  return str_;
}

int64_t Int::Expect(std::string_view message) const {
  if (!is_some_) throw InternalFault(std::string(message));
  return i_;
}

Int Int::Map(const IntMapFunc& f) const {
  if (!is_some_) return *this;
  return Int(f(i_));
}

String Int::MapString(const IntMapStringFunc& f) const {
  if (!is_some_) return String();
  return String(f(i_));
}

std::string Int::ToString() const {
  if (!is_some_) return "None";
  return "Some(" + std::to_string(i_) + ")";
}

int64_t Int::Unwrap() const {
  if (!is_some_) throw InternalFault(kUnwrapNone);
  return i_;
}

namespace detail {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when invalid.
size_t ValidUtf8Length(std::string_view s, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t n;
  char32_t c;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  *cp = c;
  return n;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  char hex[16];
  while (!text.empty()) {
    char32_t cp = 0;
    const size_t n = ValidUtf8Length(text, &cp);
    if (n == 0) {
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[0]));
      out += hex;
      text.remove_prefix(1);
      continue;
    }
    switch (cp) {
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
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(cp));
          out += hex;
        } else if (cp >= 0x80 && cp < 0xA0) {
          std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(cp));
          out += hex;
        } else {
          out.append(text.substr(0, n));
        }
    }
    text.remove_prefix(n);
  }
  out.push_back('"');
  return out;
}

}  // namespace detail

}  // namespace dravo::option
