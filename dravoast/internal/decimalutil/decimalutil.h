// Exact ordering of 128-bit decimals without rounding and without arbitrary
// precision: a decimal is brought into a comparison form whose exponent field
// holds the exponent itself, and two numbers are compared by aligning their
// exponents through 128-bit multiplication and division by ten. Pure functions;
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dravo-driver/bson/primitive/decimal128.h"

namespace dravo::dravoast::decimalutil {

// An unsigned 128-bit number as two 64-bit words.
struct uint128 {
  uint64_t High = 0;
  uint64_t Low = 0;

  // The product modulo 2^128.
  uint128 Multiply(uint32_t factor) const;
  // The quotient and the remainder. REQUIRES: divisor != 0.
  uint128 Divide(uint32_t divisor, uint32_t* remainder) const;
  // The sum modulo 2^128.
  uint128 Add(const uint128& other) const;
  // -1, 0 or 1, High first, then Low.
  int CompareTo(const uint128& other) const;

  friend bool operator==(const uint128&, const uint128&) = default;
};

// The number a decimal digit text spells; nullopt for an empty text, a text with
// a character that is not a digit, or a number beyond 128 bits.
std::optional<uint128> tryParseUint128(std::string_view text);
// As tryParseUint128; a malformed text is a programming fault.
uint128 parseUint128(std::string_view text);

// The comparison form of a decimal: the IEEE 754-2008 decimal128 bits (binary
// integer significand) with the 14-bit exponent field holding e for e >= 0 and
// e + 12288 for e < 0 instead of the biased e + 6176.
class Decimal128 {
 public:
  constexpr Decimal128() = default;
  constexpr Decimal128(uint64_t high, uint64_t low) : high_(high), low_(low) {}

  // From the two words of the IEEE encoding: the exponent field remapped, low copied.
  static Decimal128 FromIEEEBits(uint64_t high, uint64_t low);

  uint64_t High() const { return high_; }
  uint64_t Low() const { return low_; }
  // The same form with the sign bit cleared.
  Decimal128 Negate() const;

  friend bool operator==(const Decimal128&, const Decimal128&) = default;

 private:
  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

Decimal128 FromPrimitive(const primitive::Decimal128& d);
// The integer with exponent 0.
Decimal128 FromInt32(int32_t v);
Decimal128 FromInt64(int64_t v);

// Returns true iff d is a zero of any sign and exponent (a first-form value with
// a zero significand, or any second-form value).
bool IsZero(const Decimal128& d);

// -1, 0 or 1. NaN < -Infinity < numbers < +Infinity; all NaNs are equal, every
// zero equals every other; numbers are compared exactly.
int Compare(const Decimal128& x, const Decimal128& y);

// The exponent and significand of a number. A programming fault for an infinity
// or NaN.
int32_t getExponent(const Decimal128& d);
uint128 getSignificand(const Decimal128& d);

}  // namespace dravo::dravoast::decimalutil
