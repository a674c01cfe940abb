// ASCII case folding, the one the system uses wherever letter case is ignored by
// byte rules (keywords, SQL words, option and tag names): the letters A to Z
// become a to z and every other byte stays, so UTF-8 text keeps its multi-byte
// sequences unchanged. Unicode case rules are strutil's. Pure functions; safe to
// call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravo::numutil {

// `c` lower-cased when it is an ASCII capital letter.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `s` with its ASCII capital letters lower-cased.
inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// `c` upper-cased when it is an ASCII small letter.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `s` with its ASCII small letters upper-cased.
inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a digit in bases up to 36 (0-9, then a-z or A-Z for 10 to 35), or
// 36 for any other byte, so that `RadixDigitValue(c) >= base` refuses it in
// every base.
constexpr int RadixDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// True iff `a` and `b` are equal once their ASCII letters are lower-cased.
constexpr bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace dravo::numutil
