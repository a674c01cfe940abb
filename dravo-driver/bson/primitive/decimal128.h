// Decimal128: the BSON 128-bit IEEE 754-2008 decimal (binary integer
// significand), held as its high and low 64-bit halves. A plain value type, safe
// to copy and share between threads. Text conversion never rounds: a text that
// cannot be held exactly is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "internal/status/status.h"

namespace dravo::primitive {

inline constexpr int MinDecimal128Exp = -6176;
inline constexpr int MaxDecimal128Exp = 6111;

class Decimal128 {
 public:
  // Zero with exponent -6176 (both halves zero).
  constexpr Decimal128() = default;
  constexpr Decimal128(uint64_t h, uint64_t l) : h_(h), l_(l) {}

  // The two halves, high first.
  constexpr std::pair<uint64_t, uint64_t> GetBytes() const { return {h_, l_}; }
  constexpr uint64_t High() const { return h_; }
  constexpr uint64_t Low() const { return l_; }

  // The to-scientific-string form: "1.050", "1E+3", "-0.00", "NaN", "-Infinity".
  std::string String() const;
  // A finite value's coefficient as decimal digits into `digits` (no leading zeros;
  // "0" for zero), returning their count, with its sign and exponent as the bits hold
  // them: the value is the digits times 10^*exponent. Writes nothing that allocates.
  // REQUIRES: neither NaN nor an infinity.
  static constexpr int kMaxCoefficientDigits = 35;
  int Digits(char (&digits)[kMaxCoefficientDigits], bool* negative, int* exponent) const;
  bool IsNaN() const;
  // 1 for positive infinity, -1 for negative infinity, 0 otherwise.
  int IsInf() const;
  // Returns true iff both halves are zero (zero with exponent -6176); the usual
  // zero with exponent 0 is not.
  bool IsZero() const { return h_ == 0 && l_ == 0; }

  // The JSON string of String().
  Result<std::string> MarshalJSON() const;
  // null changes nothing; a JSON string or {"$numberDecimal": "<text>"} is parsed
  // with ParseDecimal128, storing NaN on failure.
  Status UnmarshalJSON(std::string_view b);

  friend constexpr bool operator==(const Decimal128&, const Decimal128&) = default;

 private:
  uint64_t h_ = 0;
  uint64_t l_ = 0;
};

constexpr Decimal128 NewDecimal128(uint64_t h, uint64_t l) { return Decimal128(h, l); }

// Parses a decimal text ("1.5", "-0", "1E+3", "NaN", "-Infinity") exactly. Fails
// with "cannot parse %q as a decimal128" when the text is malformed or its value
// cannot be held without rounding. Linear in the length of the text.
Result<Decimal128> ParseDecimal128(std::string_view s);

}  // namespace dravo::primitive
