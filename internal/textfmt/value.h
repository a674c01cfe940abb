// Default text forms of plain values (%v), integers in other bases (%x, %X, %b),
// single characters (%c) and lists ("[a b]"). Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/numutil/arith.h"
#include "internal/numutil/ascii.h"
#include "internal/status/status.h"
#include "internal/textfmt/float.h"

namespace dravo::textfmt {

// v in base 2 to 36, lower-case digits, a leading '-' when negative ("-ff").
// REQUIRES: 2 <= base <= 36.
std::string FormatInt(int64_t v, int base = 10);
std::string FormatUint(uint64_t v, int base = 10);

// %x / %X of an integer: hexadecimal digits of the value, '-' for a negative one.
template <numutil::Integer T>
std::string HexInt(T v, bool upper = false);
// %b of an integer: its binary digits (2 is "10").
template <numutil::Integer T>
std::string BinaryInt(T v) {
  if constexpr (std::is_signed_v<T>) return FormatInt(v, 2);
  return FormatUint(v, 2);
}

// %x / %X of bytes: two hexadecimal digits per byte, nothing between them.
std::string HexBytes(std::string_view bytes, bool upper = false);
std::string HexBytes(std::span<const uint8_t> bytes, bool upper = false);

// %c: the UTF-8 encoding of the character r; an invalid one gives U+FFFD.
std::string FormatChar(char32_t r);

// %v of plain values: texts as they are, "true"/"false", integers in decimal
// (char and uint8_t included: a byte prints as its number), doubles in their
// shortest form (FormatG), errors as their full text and success as "<nil>".
inline std::string FormatValue(std::string_view s) { return std::string(s); }
inline std::string FormatValue(const char* s) { return std::string(s); }
inline std::string FormatValue(bool b) { return b ? "true" : "false"; }
inline std::string FormatValue(double v) { return FormatG(v); }
inline std::string FormatValue(float v) { return FormatG(v); }
std::string FormatValue(const Status& status);
template <numutil::Integer T>
std::string FormatValue(T v) {
  if constexpr (std::is_signed_v<T>) return FormatInt(v);
  return FormatUint(v);
}

// %v of a list: its elements' FormatValue texts separated by blanks, in square
// brackets ("[a b]", "[1 2 3]", "[]").
template <typename Range>
std::string FormatList(const Range& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(' ');
    first = false;
    out += FormatValue(item);
  }
  out.push_back(']');
  return out;
}

template <numutil::Integer T>
std::string HexInt(T v, bool upper) {
  std::string out;
  if constexpr (std::is_signed_v<T>) {
    out = FormatInt(v, 16);
  } else {
    out = FormatUint(v, 16);
  }
  return upper ? numutil::AsciiUpper(out) : out;
}

}  // namespace dravo::textfmt
