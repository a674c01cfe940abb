/*
 * Orders 128-bit decimals exactly, using integer arithmetic on significands and exponents. A value
 * enters through FromIEEEBits, which rewrites its exponent field, or through FromInt64, which
 * builds the rewritten form directly; getExponent and the comparisons expect that form, so raw
 * IEEE words must not reach them. Compare ranks values by type first, then numbers by sign class,
 * and only two nonzero numbers of the same sign go on to have their exponents aligned. The uint128
 * helpers supply the multiplication, division and parsing this needs.
 */
#include "dravoast/internal/decimalutil/decimalutil.h"

#include <string>

#include "internal/status/status.h"

namespace dravo::dravoast::decimalutil {
namespace {

constexpr uint64_t signBit = 0x8000000000000000;
constexpr uint64_t firstFormLeadingBits = 0x6000000000000000;
constexpr uint64_t firstFormLeadingBitsMax = 0x4000000000000000;
constexpr uint64_t firstFormExponentBits = 0x7ffe000000000000;
constexpr uint64_t firstFormSignificandBits = 0x1ffffffffffff;
constexpr uint64_t secondFormLeadingBits = 0x7800000000000000;
constexpr uint64_t secondFormLeadingBitsMin = 0x6000000000000000;
constexpr uint64_t secondFormLeadingBitsMax = 0x7000000000000000;
constexpr uint64_t secondFormExponentBits = 0x1fff800000000000;
constexpr uint64_t signedInfinityBits = 0xfc00000000000000;
constexpr uint64_t positiveInfinity = 0x7800000000000000;
constexpr uint64_t negativeInfinity = 0xf800000000000000;
constexpr uint64_t partialNaNBits = 0x7c00000000000000;
constexpr uint64_t partialNaN = 0x7c00000000000000;

constexpr int firstFormExponentShift = 49;
constexpr int secondFormExponentShift = 47;
// The IEEE bias, and the offset that stores a negative exponent e as e + 12288.
constexpr uint64_t kBias = 6176;
constexpr uint64_t kNegativeOffset = 12288;
constexpr uint64_t kMaxStoredNonNegative = 6111;
// Exponents this close are aligned digit by digit; farther apart the exponent alone
// decides, since a significand has at most 34 digits.
constexpr int32_t kMaxAlignment = 66;

// Compare orders values of different types by these numbers, so they must keep ascending in the
// order of the values they name.
enum decimal128Type {
  decimal128TypeNaN = 0,
  decimal128TypeNegativeInfinity = 1,
  decimal128TypeNumber = 2,
  decimal128TypePositiveInfinity = 3,
};

// compareNumbers relies on the same ascending order to settle numbers of different classes without
// aligning exponents.
enum numberClass {
  numberClassNegative = 0,
  numberClassZero = 1,
  numberClassPositive = 2,
};

__extension__ typedef unsigned __int128 u128;  // the one extension the build allows

u128 ToNative(const uint128& v) { return (static_cast<u128>(v.High) << 64) | v.Low; }
uint128 FromNative(u128 v) {
  return uint128{static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)};
}

// 10^34 - 1, the largest 34-digit significand and the limit at which tryDecreaseExponent stops.
// Parsed once, on first use.
const uint128& maxSignificand() {
  static const uint128 kMax = parseUint128("9999999999999999999999999999999999");
  return kMax;
}

// In the first form the two bits below the sign are not both set. A 14-bit exponent follows the
// sign, then a 113-bit significand: 49 bits in the high word and 64 in the low one.
bool IsFirstForm(uint64_t high) { return (high & firstFormLeadingBits) <= firstFormLeadingBitsMax; }

// The four bits below the sign run from 1100 to 1110 here; 1111 begins an infinity or a NaN.
bool IsSecondForm(uint64_t high) {
  uint64_t lead = high & secondFormLeadingBits;
  return lead >= secondFormLeadingBitsMin && lead <= secondFormLeadingBitsMax;
}

// Biased 6176 becomes 0, 6175 becomes 6175 + 6112 = 12287, and 0 becomes 6112. Biased values up to
// 12287 stay within 0 to 12287, so the top two exponent bits never become 11 and a remapped number
// keeps its form.
uint64_t MapBiasedToStored(uint64_t biased) {
  return biased >= kBias ? biased - kBias : biased + (kNegativeOffset - kBias);
}

// Undoes the offset: stored 6111 is the highest exponent, and the next value, 6112, gives 6112 -
// 12288 = -6176, the lowest.
int32_t mapDecimal128BiasedExponentToExponent(uint64_t stored) {
  if (stored > kMaxStoredNonNegative) {
    return static_cast<int32_t>(static_cast<int64_t>(stored) -
                                static_cast<int64_t>(kNegativeOffset));
  }
  return static_cast<int32_t>(stored);
}

// Rewrites the exponent field alone; sign and significand bits pass through. The IEEE high word of
// 1 is 0x3040000000000000, whose biased exponent 6176 maps to 0, so the result is 0, the same high
// word FromInt64(1) builds.
uint64_t mapIEEEHighBitsToDecimal128HighBits(uint64_t high) {
  if ((high & partialNaNBits) == partialNaN) return high;
  uint64_t inf = high & signedInfinityBits;
  if (inf == positiveInfinity || inf == negativeInfinity) return high;
  if (IsFirstForm(high)) {
    uint64_t biased = (high & firstFormExponentBits) >> firstFormExponentShift;
    return (high & ~firstFormExponentBits) |
           ((MapBiasedToStored(biased) << firstFormExponentShift) & firstFormExponentBits);
  }
  if (IsSecondForm(high)) {
    uint64_t biased = (high & secondFormExponentBits) >> secondFormExponentShift;
    return (high & ~secondFormExponentBits) |
           ((MapBiasedToStored(biased) << secondFormExponentShift) & secondFormExponentBits);
  }
  return high;
}

// NaN is tested with a mask that leaves out the sign, so NaN and -NaN share one type. The infinity
// mask includes the sign bit, which tells the two infinities apart.
decimal128Type getDecimal128Type(const Decimal128& d) {
  if ((d.High() & partialNaNBits) == partialNaN) return decimal128TypeNaN;
  uint64_t inf = d.High() & signedInfinityBits;
  if (inf == negativeInfinity) return decimal128TypeNegativeInfinity;
  if (inf == positiveInfinity) return decimal128TypePositiveInfinity;
  return decimal128TypeNumber;
}

// Zero is tested before the sign, so that -0 is classed as zero and not as negative. Takes numbers
// only, since a NaN or infinity would be classed by its sign bit.
numberClass getNumberClass(const Decimal128& d) {
  if (IsZero(d)) return numberClassZero;
  return (d.High() & signBit) != 0 ? numberClassNegative : numberClassPositive;
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Raises the exponent toward goal while the significand divides by ten without remainder, so the
// value never changes. It may stop short: 1000 with exponent 0 and goal 5 ends as 1 with exponent
// 3.
void tryIncreaseExponent(uint128& significand, int32_t& exponent, int32_t goal) {
  if (significand.High == 0 && significand.Low == 0) {
    exponent = goal;
    return;
  }
  while (exponent < goal) {
    uint32_t remainder = 0;
    uint128 quotient = significand.Divide(10, &remainder);
    // Checked before the quotient is stored; otherwise the dropped digit would change the value.
    if (remainder != 0) return;
    significand = quotient;
    ++exponent;
  }
}

// The opposite step: lowers the exponent toward goal by multiplying by ten, stopping before the
// significand passes 34 digits. A 113-bit significand times ten still fits in 128 bits, so the
// product cannot wrap before it is checked.
void tryDecreaseExponent(uint128& significand, int32_t& exponent, int32_t goal) {
  if (significand.High == 0 && significand.Low == 0) {
    exponent = goal;
    return;
  }
  while (exponent > goal) {
    uint128 product = significand.Multiply(10);
    if (product.CompareTo(maxSignificand()) > 0) return;
    significand = product;
    --exponent;
  }
}

// Requires two nonzero numbers whose sign no longer matters. The side with the lower exponent
// sheds trailing zeros first, then the other side comes down to meet it. For 10E-1 against 1, the
// 10 becomes 1 with exponent 0, and the significands are equal.
int comparePositiveNumbers(const Decimal128& x, const Decimal128& y) {
  int32_t x_exponent = getExponent(x);
  int32_t y_exponent = getExponent(y);
  uint128 x_significand = getSignificand(x);
  uint128 y_significand = getSignificand(y);
  int32_t exponent_difference = x_exponent - y_exponent;
  if (exponent_difference >= -kMaxAlignment && exponent_difference <= kMaxAlignment) {
    if (x_exponent < y_exponent) {
      tryIncreaseExponent(x_significand, x_exponent, y_exponent);
      tryDecreaseExponent(y_significand, y_exponent, x_exponent);
    } else if (x_exponent > y_exponent) {
      tryDecreaseExponent(x_significand, x_exponent, y_exponent);
      tryIncreaseExponent(y_significand, y_exponent, x_exponent);
    }
  }
  // If the exponents still differ after alignment, the larger one wins: its significand times ten
  // would exceed 34 digits and so exceeds the other significand. 1E+34 against 34 nines stops at
  // 10^33 with exponent 1 against exponent 0, and is greater.
  if (x_exponent < y_exponent) return -1;
  if (x_exponent > y_exponent) return 1;
  return x_significand.CompareTo(y_significand);
}

int compareNumbers(const Decimal128& x, const Decimal128& y) {
  numberClass xc = getNumberClass(x);
  numberClass yc = getNumberClass(y);
  if (xc != yc) return xc < yc ? -1 : 1;
  switch (xc) {
    case numberClassZero:
      return 0;
    case numberClassNegative:
      // Between negatives the larger magnitude is the smaller number, so the result is inverted:
      // -2 against -1 compares 2 with 1, gets 1 and returns -1.
      return -comparePositiveNumbers(x.Negate(), y.Negate());
    case numberClassPositive:
      return comparePositiveNumbers(x, y);
  }
  return 0;
}

}  // namespace

uint128 uint128::Multiply(uint32_t factor) const { return FromNative(ToNative(*this) * factor); }

uint128 uint128::Divide(uint32_t divisor, uint32_t* remainder) const {
  if (divisor == 0) throw InternalFault("uint128 division by zero");
  // The remainder is below a 32-bit divisor, so narrowing it loses nothing.
  u128 v = ToNative(*this);
  *remainder = static_cast<uint32_t>(v % divisor);
  return FromNative(v / divisor);
}

uint128 uint128::Add(const uint128& other) const {
  return FromNative(ToNative(*this) + ToNative(other));
}

int uint128::CompareTo(const uint128& other) const {
  if (High != other.High) return High < other.High ? -1 : 1;
  if (Low != other.Low) return Low < other.Low ? -1 : 1;
  return 0;
}

std::optional<uint128> tryParseUint128(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '0') {
    size_t first = text.find_first_not_of('0');
    if (first == std::string_view::npos) {
      // "0", or zeros only; anything else among them is refused below.
      return uint128{};
    }
    text.remove_prefix(first);
  }
  uint128 value;
  // The first fragment takes the odd digits so that all later ones have exactly nine, matching the
  // fixed scale of 10^9. A text of 20 digits is read as 2, 9 and 9.
  size_t fragment = text.size() % 9 == 0 ? 9 : text.size() % 9;
  for (size_t pos = 0; pos < text.size(); pos += fragment, fragment = 9) {
    uint32_t part = 0;
    for (char c : text.substr(pos, fragment)) {
      if (c < '0' || c > '9') return std::nullopt;
      // Nine digits make at most 999999999, which fits in 32 bits.
      part = part * 10 + static_cast<uint32_t>(c - '0');
    }
    u128 before = ToNative(value);
    // The next value is before * 10^9 + part; it overflows when before exceeds
    // (2^128 - 1 - part) / 10^9.
    constexpr u128 kScale = 1000000000;
    if (before > (~u128{0} - part) / kScale) return std::nullopt;
    value = FromNative(before * kScale + part);
  }
  return value;
}

uint128 parseUint128(std::string_view text) {
  std::optional<uint128> v = tryParseUint128(text);
  if (!v) throw InternalFault("error parsing uint128 string: \"" + std::string(text) + "\"");
  return *v;
}

Decimal128 Decimal128::FromIEEEBits(uint64_t high, uint64_t low) {
  return Decimal128(mapIEEEHighBitsToDecimal128HighBits(high), low);
}

Decimal128 Decimal128::Negate() const { return Decimal128(high_ & ~signBit, low_); }

Decimal128 FromPrimitive(const primitive::Decimal128& d) {
  return Decimal128::FromIEEEBits(d.High(), d.Low());
}

Decimal128 FromInt32(int32_t v) { return FromInt64(v); }

Decimal128 FromInt64(int64_t v) {
  // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude 2^63 has no int64_t
  // value.
  uint64_t magnitude = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // A stored exponent field of 0 means exponent 0, so the high word needs nothing but the sign: -5
  // is {signBit, 5}.
  return Decimal128(v < 0 ? signBit : 0, magnitude);
}

bool IsZero(const Decimal128& d) {
  if (getDecimal128Type(d) != decimal128TypeNumber) return false;
  // The significand implied by this form starts at 2^113, above 10^34 - 1, so it is read as zero;
  // getSignificand agrees by returning zero.
  if (IsSecondForm(d.High())) return true;
  return (d.High() & firstFormSignificandBits) == 0 && d.Low() == 0;
}

int32_t getExponent(const Decimal128& d) {
  if (getDecimal128Type(d) != decimal128TypeNumber) {
    throw InternalFault("getExponent cannot be called for Infinity or NaN");
  }
  if (IsFirstForm(d.High())) {
    return mapDecimal128BiasedExponentToExponent((d.High() & firstFormExponentBits) >>
                                                 firstFormExponentShift);
  }
  // Infinities and NaN were refused above, so a number that is not first form must be second form.
  return mapDecimal128BiasedExponentToExponent((d.High() & secondFormExponentBits) >>
                                               secondFormExponentShift);
}

uint128 getSignificand(const Decimal128& d) {
  if (getDecimal128Type(d) != decimal128TypeNumber) {
    throw InternalFault("getSignificand cannot be called for Infinity or NaN");
  }
  if (IsFirstForm(d.High())) return uint128{d.High() & firstFormSignificandBits, d.Low()};
  return uint128{};
}

int Compare(const Decimal128& x, const Decimal128& y) {
  decimal128Type xt = getDecimal128Type(x);
  decimal128Type yt = getDecimal128Type(y);
  if (xt != yt) return xt < yt ? -1 : 1;
  if (xt != decimal128TypeNumber) return 0;
  return Sign(compareNumbers(x, y));
}

}  // namespace dravo::dravoast::decimalutil
