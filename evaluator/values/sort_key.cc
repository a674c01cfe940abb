// The layout of one term's key (before a descending term inverts every byte of it):
//   NULL      01
//   number    a class byte, then what it says. A number x is floor(x) + f, 0 <= f < 1.
//             While |floor(x)| < 2^62, v = 2 floor(x) + (f > 0 ? 1 : 0) is written in
//             as few bytes as hold it: class 10 for zero, 10 + n for a positive v in n
//             big-endian bytes, 10 - n for a negative v as v + 256^n in n bytes (so
//             fewer bytes are nearer zero on both sides); when f > 0 its digits follow
//             in pairs, each pair as 1 + its value (1..100), the last padded with a zero
//             digit, and a 00 terminator. A small integer is so two to four bytes, and
//             integers compare on their first bytes. Past the packed range: class 19
//             (at least 2^62) or 03 (below -2^62 + 1), then the magnitude
//             0.d1d2...dn x 10^E (d1 and dn not zero) as E+32768 in two bytes, the digit
//             pairs and a 00 terminator, inverted below zero so that larger magnitudes
//             sort first. The infinities are 02 and 1A alone.
//   datetime  the number of its decimal form, then the instant: Unix seconds (sign bit
//             flipped) and nanoseconds, big-endian.
//   text      02, the collation's sort key with each 00 written as 00 FF, then 00 00.
// Each form is self-delimiting, and so is its inversion, which is what lets a shorter
// text sort before its extensions in both directions.
#include "evaluator/values/sort_key.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "collation/collation.h"
#include "internal/mathutil/decimal.h"
#include "internal/numutil/arith.h"

namespace dravo::values {
namespace {

constexpr char kNullMarker = 0x01;
constexpr char kValueMarker = 0x02;
// The class bytes of numbers.
enum NumberClass : uint8_t {
  kNegInfinity = 0x02,
  kBelowRange = 0x03,  // at most -2^62
  kZeroClass = 0x10,   // 10 - n and 10 + n: v in n bytes
  kAboveRange = 0x19,  // at least 2^62
  kPosInfinity = 0x1A,
};
// floor(x) within (-kRange, kRange) takes the packed form.
constexpr uint64_t kRange = uint64_t{1} << 62;

SortKeyClass ClassOf(ValueType t) {
  switch (t) {
    case ValueType::kNull:
      return SortKeyClass::kNone;
    case ValueType::kBool:
    case ValueType::kDate:
    case ValueType::kDecimal128:
    case ValueType::kFloat:
    case ValueType::kInt64:
    case ValueType::kUint64:
      return SortKeyClass::kNumber;
    case ValueType::kTimestamp:
      return SortKeyClass::kDatetime;
    case ValueType::kVarchar:
      return SortKeyClass::kText;
    case ValueType::kObjectID:
      return SortKeyClass::kObjectID;
  }
  return SortKeyClass::kNone;
}

void Invert(std::string* out, size_t from) {
  for (size_t i = from; i < out->size(); ++i) (*out)[i] = static_cast<char>(~(*out)[i]);
}

// The digits 1..100 of pairs of decimal digits, the last padded with a zero digit,
// and the 00 terminator.
void AppendDigitPairs(std::string* out, std::string_view digits) {
  const size_t at = out->size();
  out->resize(at + 1 + (digits.size() + 1) / 2);
  char* p = out->data() + at;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = digits[i] - '0';
    const int lo = i + 1 < digits.size() ? digits[i + 1] - '0' : 0;
    *p++ = static_cast<char>(1 + hi * 10 + lo);
  }
  *p = 0;
}

// v = 2 floor(x) + (x has a fraction), |v| < 2^63, in as few bytes as hold it.
void AppendPacked(std::string* out, int64_t v) {
  if (v == 0) {
    out->push_back(static_cast<char>(kZeroClass));
    return;
  }
  uint64_t bytes;
  int n;
  if (v > 0) {
    bytes = static_cast<uint64_t>(v);
    n = (64 - __builtin_clzll(bytes) + 7) / 8;
  } else {
    // The fewest n with v >= -256^n; v + 256^n then fits in n bytes.
    const uint64_t m = 0 - static_cast<uint64_t>(v);  // 1..2^63
    n = (64 - __builtin_clzll((m - 1) | 1) + 7) / 8;
    bytes = n == 8 ? static_cast<uint64_t>(v) : (uint64_t{1} << (8 * n)) - m;
  }
  const size_t at = out->size();
  out->resize(at + 1 + static_cast<size_t>(n));
  char* p = out->data() + at;
  *p++ = static_cast<char>(v > 0 ? kZeroClass + n : kZeroClass - n);
  for (int i = n - 1; i >= 0; --i) *p++ = static_cast<char>((bytes >> (8 * i)) & 0xff);
}

// An integer of the packed range.
void AppendPackedInteger(std::string* out, int64_t i) { AppendPacked(out, 2 * i); }

// digits: the significant digits, no leading zero (trailing zeros are dropped here);
// the value is 0.digits x 10^exp, outside the packed range.
void AppendMagnitude(std::string* out, std::string_view digits, int32_t exp, bool negative) {
  const size_t at = out->size();
  out->push_back(static_cast<char>(negative ? kBelowRange : kAboveRange));
  const uint32_t biased = static_cast<uint32_t>(exp + 32768);
  out->push_back(static_cast<char>(biased >> 8));
  out->push_back(static_cast<char>(biased & 0xff));
  AppendDigitPairs(out, digits);
  if (negative) Invert(out, at + 1);
}

// The number 0.digits x 10^exp, negative or not, digits without a leading zero.
void AppendDigits(std::string* out, std::string_view digits, int32_t exp, bool negative) {
  while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
  if (digits.empty()) {
    out->push_back(static_cast<char>(kZeroClass));
    return;
  }
  // Below 2^62 an integer part has at most 19 digits.
  if (exp > 19) {
    AppendMagnitude(out, digits, exp, negative);
    return;
  }
  uint64_t whole = 0;
  for (int32_t i = 0; i < exp; ++i) {
    whole = whole * 10 + (static_cast<size_t>(i) < digits.size() ? digits[i] - '0' : 0);
  }
  // The fraction's digits: those past the point, after -exp zeros when exp < 0.
  std::string fraction;
  if (exp < 0) fraction.assign(static_cast<size_t>(-exp), '0');
  if (static_cast<size_t>(std::max(exp, 0)) < digits.size()) {
    fraction.append(digits.substr(static_cast<size_t>(std::max(exp, 0))));
  }
  const bool has_fraction = !fraction.empty();
  // floor(x) = -whole - 1 below zero with a fraction, and then f = 1 - the fraction:
  // ten's complement of its digits, whose last digit stays non-zero.
  const uint64_t floor_magnitude = negative && has_fraction ? whole + 1 : whole;
  if (floor_magnitude >= kRange) {
    AppendMagnitude(out, digits, exp, negative);
    return;
  }
  if (negative && has_fraction) {
    for (size_t i = 0; i < fraction.size(); ++i) {
      const int complement = (i + 1 == fraction.size() ? 10 : 9) - (fraction[i] - '0');
      fraction[i] = static_cast<char>('0' + complement);
    }
  }
  const int64_t floor =
      negative ? -static_cast<int64_t>(floor_magnitude) : static_cast<int64_t>(floor_magnitude);
  AppendPacked(out, 2 * floor + (has_fraction ? 1 : 0));
  if (has_fraction) AppendDigitPairs(out, fraction);
}

void AppendUnsigned(std::string* out, uint64_t magnitude, bool negative) {
  if (negative ? magnitude <= kRange - 1 : magnitude < kRange) {
    const auto m = static_cast<int64_t>(magnitude);
    AppendPackedInteger(out, negative ? -m : m);
    return;
  }
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, magnitude);
  const auto n = static_cast<int32_t>(r.ptr - buf);
  AppendDigits(out, std::string_view(buf, static_cast<size_t>(n)), n, negative);
}

void AppendInt(std::string* out, int64_t i) {
  const uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  AppendUnsigned(out, magnitude, i < 0);
}

// The double as the comparison reads it: its decimal form (an integral double below
// 2^63 is that integer, any other its shortest round-trip digits, NaN is zero), and
// the infinities beyond every number.
void AppendDouble(std::string* out, double d) {
  if (std::isnan(d)) {
    out->push_back(static_cast<char>(kZeroClass));
    return;
  }
  if (std::isinf(d)) {
    out->push_back(static_cast<char>(d > 0 ? kPosInfinity : kNegInfinity));
    return;
  }
  constexpr double kTwo62 = 4611686018427387904.0;
  if (std::trunc(d) == d && d < kTwo62 && d > -kTwo62) {
    AppendPackedInteger(out, static_cast<int64_t>(d));
    return;
  }
  if (std::trunc(d) == d && d < numutil::kTwo63Double && d >= -numutil::kTwo63Double) {
    AppendInt(out, static_cast<int64_t>(d));
    return;
  }
  // Shortest scientific text: "d.ddde+XX" or "de-XX", sign first.
  char buf[40];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = text.find('e');
  char digits[24];
  size_t n = 0;
  for (size_t i = 0; i < e; ++i) {
    if (text[i] != '.') digits[n++] = text[i];
  }
  int exp10 = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exp10);
  AppendDigits(out, std::string_view(digits, n), exp10 + 1, d < 0);
}

void AppendDecimal(std::string* out, const mathutil::Decimal& d) {
  if (d.IsZero()) {
    out->push_back(static_cast<char>(kZeroClass));
    return;
  }
  const mpz_class magnitude = abs(d.Coefficient());
  const std::string digits = magnitude.get_str(10);
  AppendDigits(out, digits, static_cast<int32_t>(digits.size()) + d.Exponent(), d.Sign() < 0);
}

// Dates and datetimes by their decimal form: outside the MySQL family that is the
// Unix milliseconds read through a double.
void AppendTimeNumber(std::string* out, const SQLValue& v) {
  if (v.Kind() == MySQLValueKind) {
    AppendDecimal(out, Decimal(v));
  } else {
    AppendDouble(out, static_cast<double>(v.TimeVal().UnixMillis()));
  }
}

void AppendBigEndian(std::string* out, uint64_t x, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((x >> (8 * i)) & 0xff));
}

void AppendText(std::string* out, std::string_view text, const collation::Collation& c,
                collation::KeyBuffer& buffer) {
  const std::string_view key = c.KeyView(buffer, text);
  const size_t at = out->size();
  out->resize(at + 2 * key.size() + 2);
  char* p = out->data() + at;
  for (char ch : key) {
    *p++ = ch;
    if (ch == 0) *p++ = static_cast<char>(0xff);
  }
  *p++ = 0;
  *p++ = 0;
  out->resize(static_cast<size_t>(p - out->data()));
}

// Equality keys of numbers. Every number compares as its decimal (a double as its
// shortest text, an integral one below 2^63 as that integer), so a number is keyed by
// that decimal, written in the first of three forms that holds it: an integer of the
// signed 64-bit range as 'I' and its eight bytes; a number some double stands for
// exactly as 'D' and that double's bits (the double is unique: distinct doubles have
// distinct shortest texts); any other as 'M' and its normalized decimal text.
constexpr char kIntKey = 'I';
constexpr char kDoubleKey = 'D';
constexpr char kDecimalKey = 'M';
constexpr char kTextKey = 'S';
constexpr char kDatetimeKey = 'T';
constexpr char kTimeKey = 'R';

void AppendWord(std::string* out, char tag, uint64_t w) {
  const size_t at = out->size();
  out->resize(at + 9);
  (*out)[at] = tag;
  std::memcpy(out->data() + at + 1, &w, sizeof w);
}

void AppendLengthPrefixed(std::string* out, char tag, std::string_view bytes) {
  const auto n = static_cast<uint32_t>(bytes.size());
  const size_t at = out->size();
  out->resize(at + 5);
  (*out)[at] = tag;
  std::memcpy(out->data() + at + 1, &n, sizeof n);
  out->append(bytes);
}

void AppendIntKey(std::string* out, int64_t i) {
  AppendWord(out, kIntKey, static_cast<uint64_t>(i));
}

void AppendDoubleKey(std::string* out, double d) {
  if (std::isnan(d)) d = 0;  // the comparison reads NaN as zero
  if (std::trunc(d) == d && d < numutil::kTwo63Double && d >= -numutil::kTwo63Double) {
    AppendIntKey(out, static_cast<int64_t>(d));
    return;
  }
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  AppendWord(out, kDoubleKey, bits);
}

void AppendDecimalKey(std::string* out, const mathutil::Decimal& x) {
  const mathutil::Decimal n = x.Normalized();
  if (n.IsInteger()) {
    if (std::optional<int64_t> i = n.ToInt64()) {
      AppendIntKey(out, *i);
      return;
    }
  }
  const double d = n.ToDouble();
  if (std::isfinite(d)) {
    Result<mathutil::Decimal> back = mathutil::Decimal::FromDouble(d);
    if (back.ok() && back->Cmp(n) == 0) {
      AppendDoubleKey(out, d);
      return;
    }
  }
  AppendLengthPrefixed(out, kDecimalKey, n.String());
}

}  // namespace

SortKeyClass ClassOf(const SQLValue& v) {
  // A TIME orders by its span, not its text: '-00:00:33' after '-00:01:00', '9:00:00'
  // before '10:00:00'.
  if (v.IsTimeText()) return SortKeyClass::kTime;
  return ClassOf(v.Type());
}

void AppendEqualityKey(std::string* out, const SQLValue& v, const collation::Collation& c,
                       collation::KeyBuffer& buffer) {
  switch (v.Type()) {
    case ValueType::kBool:
      AppendIntKey(out, v.BoolVal() ? 1 : 0);
      return;
    case ValueType::kInt64:
      AppendIntKey(out, v.Int64Val());
      return;
    case ValueType::kUint64:
      if (v.Uint64Val() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        AppendIntKey(out, static_cast<int64_t>(v.Uint64Val()));
      } else {
        AppendDecimalKey(out, mathutil::Decimal::FromUint64(v.Uint64Val()));
      }
      return;
    case ValueType::kFloat:
      AppendDoubleKey(out, v.FloatVal());
      return;
    case ValueType::kDecimal128:
      AppendDecimalKey(out, v.DecimalVal());
      return;
    case ValueType::kDate:
      AppendDecimalKey(out, Decimal(v));
      return;
    case ValueType::kTimestamp:
      // Rare as a key: the sort key's value-then-instant form is exact.
      out->push_back(kDatetimeKey);
      AppendSortKey(out, v, true, c, buffer);
      return;
    case ValueType::kVarchar:
      if (v.IsTimeText()) {
        AppendWord(out, kTimeKey, static_cast<uint64_t>(ReadTimeText(v.TextVal()).value_or(0)));
        return;
      }
      [[fallthrough]];
    case ValueType::kObjectID:
      AppendLengthPrefixed(out, kTextKey, c.KeyView(buffer, v.TextVal()));
      return;
    case ValueType::kNull:
      break;
  }
  throw InternalFault("an equality key of NULL");
}

bool SortKeyColumn::Admit(const SQLValue& v) {
  if (!ok_) return false;
  const SQLValueKind k = v.Kind();
  if (kind_ == NoSQLValueKind) kind_ = k;
  const SortKeyClass c = ClassOf(v);
  if (k != kind_) {
    ok_ = false;
  } else if (c != SortKeyClass::kNone) {
    if (class_ == SortKeyClass::kNone) class_ = c;
    ok_ = c == class_;
  }
  return ok_;
}

void AppendSortKey(std::string* out, const SQLValue& v, bool ascending,
                   const collation::Collation& c, collation::KeyBuffer& buffer) {
  const size_t from = out->size();
  if (v.IsNull()) {
    out->push_back(kNullMarker);
  } else {
    // A number's class byte is above the NULL marker already.
    switch (v.Type()) {
      case ValueType::kBool:
        AppendUnsigned(out, v.BoolVal() ? 1 : 0, false);
        break;
      case ValueType::kInt64:
        AppendInt(out, v.Int64Val());
        break;
      case ValueType::kUint64:
        AppendUnsigned(out, v.Uint64Val(), false);
        break;
      case ValueType::kFloat:
        AppendDouble(out, v.FloatVal());
        break;
      case ValueType::kDecimal128:
        AppendDecimal(out, v.DecimalVal());
        break;
      case ValueType::kDate:
        AppendTimeNumber(out, v);
        break;
      case ValueType::kTimestamp: {
        AppendTimeNumber(out, v);
        const Time t = v.TimeVal();
        AppendBigEndian(out, static_cast<uint64_t>(t.UnixSeconds()) ^ numutil::kTwo63, 8);
        AppendBigEndian(out, t.Nanos(), 4);
        break;
      }
      case ValueType::kVarchar:
        if (v.IsTimeText()) {
          AppendInt(out, ReadTimeText(v.TextVal()).value_or(0));
          break;
        }
        [[fallthrough]];
      case ValueType::kObjectID:
        out->push_back(kValueMarker);
        AppendText(out, v.TextVal(), c, buffer);
        break;
      case ValueType::kNull:
        break;
    }
  }
  if (!ascending) Invert(out, from);
}

}  // namespace dravo::values
