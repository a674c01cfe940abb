/*
 * Builds SQL values, stores them compactly, and converts, prints, measures and encodes them. A
 * value carries a type and a kind: the type says which payload is live, and the kind chooses
 * between the MySQL rules and the base rules when a conversion has both. Short texts and small
 * decimals sit inside the value, while larger ones live in reference-counted blocks that copies
 * share. The conversion methods lean on one another: an object id goes through its creation time
 * as a timestamp, and the unsigned reading falls back on the signed one. The free functions near
 * the end convert first and then take the payload, and ConvertTo picks the conversion for an
 * evaluation type.
 */
#include "evaluator/values/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "collation/collation.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "evaluator/values/datetime_parse.h"
#include "evaluator/values/number_text.h"
#include "internal/memdebug/allocation.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/arith.h"
#include "internal/numutil/ascii.h"
#include "internal/numutil/utf8.h"
#include "internal/option/option.h"
#include "internal/status/fault.h"
#include "internal/strutil/strutil.h"
#include "internal/textfmt/float.h"

namespace dravo::values {
namespace {

// Folds the flags into one mask at compile time, so that Satisfies is a table lookup and a bitwise
// AND.
constexpr uint16_t Bits(std::initializer_list<Iface> list) {
  uint16_t b = 0;
  for (Iface i : list) b = static_cast<uint16_t>(b | static_cast<uint16_t>(i));
  return b;
}

// What each value type satisfies, by ValueType.
constexpr uint16_t kSatisfies[] = {
    Bits({Iface::kSQLNull, Iface::kSQLBool, Iface::kSQLDate, Iface::kSQLObjectID,
          Iface::kSQLTimestamp, Iface::kSQLVarchar}),
    Bits({Iface::kSQLBool}),
    Bits({Iface::kSQLDate}),
    Bits({Iface::kSQLNumber, Iface::kSQLDecimal128}),
    Bits({Iface::kSQLNumber, Iface::kSQLFloat}),
    Bits({Iface::kSQLNumber, Iface::kSQLInt64}),
    Bits({Iface::kSQLNumber, Iface::kSQLUint64}),
    Bits({Iface::kSQLObjectID}),
    Bits({Iface::kSQLTimestamp}),
    Bits({Iface::kSQLVarchar}),
};

// Indexed by the numeric ValueType, as kSatisfies is: the entries of both tables must stay in the
// enum's order, or type names and capabilities shift to the wrong type.
constexpr std::string_view kTypeSuffix[] = {"Null",  "Bool",   "Date",     "Decimal128", "Float",
                                            "Int64", "Uint64", "ObjectID", "Timestamp",  "Varchar"};

std::string HexKind(unsigned k) { return fmt::format("{:x}", k); }

using values_internal::CheckKind;

// Conversion modulo 2^64, which keeps the bit pattern: -1 becomes 18446744073709551615.
uint64_t UnsignedView(int64_t v) { return static_cast<uint64_t>(v); }

// The length is tested first, so a longer text that merely begins with an object id is refused.
bool IsHexText24(std::string_view s) {
  return s.size() == 24 &&
         std::all_of(s.begin(), s.end(), [](char c) { return numutil::HexDigitValue(c) >= 0; });
}

// The creation time of an object id text, or the zero date when it is not 24
// hexadecimal digits.
Time ObjectIDInstant(std::string_view s) {
  // The id's timestamp counts whole seconds since the epoch, so the nanoseconds passed on are 0.
  const Result<primitive::ObjectID> oid = primitive::ObjectIDFromHex(s);
  if (!oid.ok()) return NullDate();
  return Time::FromUnix(oid->Timestamp().time_since_epoch().count(), 0);
}

std::string UintText(uint64_t v) { return fmt::format("{}", v); }

// The parts a date shows: all zero for the zero date, whose instant the calendar
// places in year -2.
CivilTime ShownCivil(Time t) {
  // Compared as an instant before the calendar is asked, so every caller that prints or numbers a
  // date through here sees 0000-00-00.
  if (t == NullDate()) return CivilTime{.year = 0, .month = 0, .day = 0};
  return t.Civil();
}

// YYYYMMDD of a date under the MySQL rules.
int64_t DateDigits(Time t) {
  // 2024-03-15 gives 2024 * 10000 + 3 * 100 + 15 = 20240315, and the zero date gives 0.
  const CivilTime c = ShownCivil(t);
  return c.year * 10000 + c.month * 100 + c.day;
}

// YYYYMMDDhhmmss as one integer: 2024-03-15 10:20:30 gives 20240315102030. The fraction of the
// second is left out; the double and decimal forms below add it.
int64_t DateTimeDigits(Time t) {
  const CivilTime c = ShownCivil(t);
  // The year's term and the final sum wrap, so a year far outside the calendar range cannot cause
  // signed overflow, which is undefined in C++.
  return numutil::WrappingAdd<int64_t>(numutil::WrappingMul<int64_t>(c.year, 10000000000),
                                       int64_t{c.month} * 100000000 + int64_t{c.day} * 1000000 +
                                           int64_t{c.hour} * 10000 + int64_t{c.minute} * 100 +
                                           c.second);
}

// Same digits as DateTimeDigits, with the nanoseconds added as a fraction. The sum is built in
// double from the start, so no integer step can overflow.
double DateTimeDigitsDouble(Time t) {
  const CivilTime c = ShownCivil(t);
  double f = c.second;
  f += c.minute * 100.0;
  f += c.hour * 1e4;
  f += c.day * 1e6;
  f += c.month * 1e8;
  f += static_cast<double>(c.year) * 1e10;
  f += static_cast<double>(c.nanosecond) / 1e9;
  return f;
}

// YYYYMMDDhhmmss.ffffff exactly. The double of the same digits keeps only about two
// fraction digits at today's dates (33.123 would read 33.12), which a decimal must not.
mathutil::Decimal DateTimeDigitsDecimal(Time t) {
  const int64_t n = DateTimeDigits(t);
  // Integer division cuts to microseconds, without rounding: 123456789 nanoseconds give 123456.
  // When nothing is left the result is the plain integer.
  const uint32_t micros = t.Nanos() / 1000;
  if (micros == 0) return mathutil::Decimal::FromInt64(n);
  // The digits are shifted six places left and the microseconds fill the gap, so second 33 with
  // 123000 microseconds ends in 33123000, and the exponent -6 puts the point back: 33.123. GMP's
  // integer is used because twenty digits need not fit in 64 bits.
  mpz_class coefficient(static_cast<long>(n));
  coefficient = coefficient * 1000000 + static_cast<unsigned long>(micros);
  Result<mathutil::Decimal> d = mathutil::Decimal::FromParts(std::move(coefficient), -6);
  // If the decimal cannot be formed, the less precise double reading stands in, so the caller
  // still gets a number.
  if (!d.ok()) return DecimalFromDouble(DateTimeDigitsDouble(t));
  return d->Normalized();
}

// The number a TIME text is: its digits hhmmss, its fraction kept ('-01:02:03.5' is
// -10203.5).
mathutil::Decimal TimeTextDigits(std::string_view s) {
  // For '-01:02:03.5' the sign is moved to the output first, the colons are then found at
  // positions 2 and 5, and the three pieces join to '-010203.5', which parses as -10203.5.
  std::string digits;
  if (!s.empty() && s[0] == '-') {
    digits += '-';
    s.remove_prefix(1);
  }
  const size_t first = s.find(':');
  const size_t second = first == std::string_view::npos ? first : s.find(':', first + 1);
  if (second == std::string_view::npos) return ParseDecimalText(s);
  digits += s.substr(0, first);
  digits += s.substr(first + 1, second - first - 1);
  digits += s.substr(second + 1);
  return ParseDecimalText(digits);
}

// The function that turns a TIME text into a span, installed through SetTimeTextReader. It is
// atomic because one thread may install it while others convert values.
std::atomic<TimeTextReader> time_text_reader{nullptr};

// MySQL rule: a number read as a date or datetime through its padded digits; the
// datetime forms (YYMMDDhhmmss, YYYYMMDDhhmmss) keep the number's fraction as the
// fraction of their second.
SQLValue NumberAsTime(const SQLValue& v, bool is_zero, bool date) {
  // The caller says whether the number is zero, since that test differs by payload. Zero is the
  // zero date; other numbers whose digits cannot be padded or parsed give NULL of the same kind.
  const SQLValueKind k = v.Kind();
  if (is_zero) return date ? NewSQLDate(k, NullDate()) : NewSQLTimestamp(k, NullDate());
  std::optional<std::string> digits = paddedDateString(v);
  if (!digits) return NewSQLNull(k);
  // Twelve digits or more mean the number reaches down to seconds, so its fraction has a second to
  // belong to. An int64 has no fraction and skips the search.
  if (digits->size() >= 12 && v.Type() != ValueType::kInt64) {
    const std::string text = v.String();
    const size_t dot = text.find('.');
    // Only plain digits after the point are taken: 20240315102030.5 appends '.5', while a text
    // with an exponent after its point is left out, as its tail is no fraction of a second.
    if (dot != std::string::npos && dot + 1 < text.size() &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(dot) + 1, text.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      digits->append(text, dot);
    }
  }
  const ParsedDateTime p = StrToDateTime(*digits, false);
  if (!p.ok) return NewSQLNull(k);
  return date ? NewSQLDate(k, p.time) : NewSQLTimestamp(k, p.time);
}

// Base rule: the digits of an unsigned integer, unpadded, read as a datetime.
SQLValue UintAsTime(SQLValueKind k, uint64_t u, bool date) {
  // Used for unsigned integers under both kinds. Zero is handled first because it stands for the
  // zero date.
  if (u == 0) return date ? NewSQLDate(k, NullDate()) : NewSQLTimestamp(k, NullDate());
  const ParsedDateTime p = StrToDateTime(UintText(u), false);
  if (!p.ok) return NewSQLNull(k);
  return date ? NewSQLDate(k, p.time) : NewSQLTimestamp(k, p.time);
}

// Half-away rounding of the exact decimal: its nearest double may already have rounded
// (2.49999999999999999999 is 2.5 as a double). Beyond the signed 64-bit range the
// result is the double rule's, the nearer end of the range.
int64_t DecimalHalfAwayInt(const mathutil::Decimal& d) {
  const double f = d.ToDouble();
  // Far beyond the range: skip rounding a coefficient of thousands of digits.
  if (std::fabs(f) > numutil::kTwo63Double) return HalfAwayRound(f);
  Result<mathutil::Decimal> r = d.Round(0, mathutil::RoundingMode::kHalfAwayFromZero);
  if (r.ok()) {
    // No value here means the rounded decimal does not fit in an int64, and control drops to the
    // double rule at the end.
    if (const std::optional<int64_t> i = r->ToInt64()) return *i;
  }
  return HalfAwayRound(f);  // beyond the signed 64-bit range
}

// Cuts at the point before parsing, so a cleaned text of 12.9 reads as 12. Texts are truncated
// here, whereas decimals and doubles are rounded half away from zero.
int64_t MySQLStringInt(std::string_view s) {
  std::string clean = strutil::MySQLCleanNumericString(s);
  const size_t dot = clean.find('.');
  if (dot != std::string::npos) clean.resize(dot);
  return ParseIntegerText(clean);
}

// A text that does not parse becomes NULL of the same kind, not an error.
SQLValue FromParsed(SQLValueKind k, const ParsedDateTime& p, bool date) {
  if (!p.ok) return NewSQLNull(k);
  return date ? NewSQLDate(k, p.time) : NewSQLTimestamp(k, p.time);
}

// The first n code points of s.
std::string_view CutRunes(std::string_view s, uint64_t n) {
  size_t pos = 0;
  for (uint64_t k = 0; k < n && pos < s.size(); ++k) {
    // Moves on by at least one byte, so the loop ends even if the decoder reports a size of 0. If
    // n exceeds the number of code points, the whole text is returned.
    pos += std::max<size_t>(1, numutil::DecodeRune(s.substr(pos)).size);
  }
  return s.substr(0, pos);
}

// Lowest byte first, whatever the host's byte order, as BSON requires: 258 over two bytes is 2,
// then 1.
void AppendLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

}  // namespace

// A long text: the count of values sharing it, its size, then its bytes, in one
// allocation.
struct SQLValue::SharedText {
  // Mutable because the block is reached through pointers to const: the text cannot change once
  // shared, but its count must.
  mutable std::atomic<uint32_t> refs;
  size_t size;
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }

  static const SharedText* Make(std::string_view s) {
    // Header and bytes share one allocation, with the text starting right after the header, where
    // data() looks for it. The bytes carry no terminator, so size is the only mark of their end.
    void* mem = ::operator new(sizeof(SharedText) + s.size());
    // The count starts at 1, the reference of the value being built, so the maker must not retain
    // it again.
    auto* t = new (mem) SharedText{{1}, s.size()};
    if (!s.empty()) std::memcpy(reinterpret_cast<char*>(t + 1), s.data(), s.size());
    return t;
  }
  static void Free(const SharedText* t) {
    // Undoes Make step by step. A plain delete expression would not match, because the block came
    // from a raw operator new and is larger than the struct.
    t->~SharedText();
    ::operator delete(const_cast<SharedText*>(t));
  }
};

// A decimal made by arithmetic or conversion, shared by the values copied from it.
struct SQLValue::SharedDecimal {
  // Counted in the same way as a shared text: it starts at 1 in NewSQLDecimal128, and
  // ReleaseShared deletes the block when the last holder lets go.
  mutable std::atomic<uint32_t> refs;
  mathutil::Decimal value;
};

// The constructors' common failure: throws with the constructor's name and the kind in
// hexadecimal.
void values_internal::BadKind(SQLValueKind kind, std::string_view constructor) {
  throw InternalFault(fmt::format("{} unknown SQLValueKind {}", constructor, HexKind(kind)));
}

// Accepts the closed range from DravoSQLValueKind to VariableSQLValueKind, so a new kind must be
// numbered between these two or the bounds must change.
void AssertValid(SQLValueKind kind) {
  if (kind < DravoSQLValueKind || kind > VariableSQLValueKind) {
    throw InternalFault("AssertValid invalid SQLValueKind " + HexKind(kind));
  }
}

// ---- constructors ----

SQLValue NewSQLDate(SQLValueKind kind, Time t) {
  CheckKind(kind, "newSQLDate");
  SQLValue v(ValueType::kDate, kind);
  // The time of day is cut before storing and the offset is set to 0. SQLDate relies on this when
  // it turns a timestamp into a date by passing the stored time straight in.
  const Time cut = t.DateCut();
  v.p_.t = {cut.UnixSeconds(), 0};
  return v;
}

SQLValue NewSQLDecimal128(SQLValueKind kind, mathutil::Decimal d) {
  CheckKind(kind, "newSQLDecimal128");
  SQLValue v(ValueType::kDecimal128, kind);
  if (d.IsSmall()) {
    const mathutil::Int128 c = d.SmallCoefficient();
    // The signed 128-bit coefficient is split into two words by way of its unsigned form, since
    // shifting a negative number is best avoided. A coefficient of -1 stores all ones in both
    // words, and Dec() joins them again.
    v.p_.d128 = {static_cast<uint64_t>(static_cast<mathutil::UInt128>(c) >> 64),
                 static_cast<uint64_t>(c)};
    // A decimal has no nanoseconds, so that field holds its exponent. An exponent of -2 is stored
    // as 4294967294, and Dec() casts it back to -2.
    v.nanos_ = static_cast<uint32_t>(d.Exponent());
    v.storage_ = SQLValue::Storage::kInlineDecimal;
    return v;
  }
  // Too large for the inline form: the decimal moves to a block whose first reference belongs to
  // this value.
  v.p_.ref = new SQLValue::SharedDecimal{{1}, std::move(d)};
  v.storage_ = SQLValue::Storage::kSharedDecimal;
  return v;
}

SQLValue NewSQLDecimal128(SQLValueKind kind, const primitive::Decimal128& d) {
  CheckKind(kind, "newSQLDecimal128");
  // NaN and the infinities are refused here because Dec() and AppendDecimalText read the sixteen
  // bytes as digits and an exponent without testing for them.
  if (d.IsNaN() || d.IsInf() != 0) {
    throw InternalFault("NewSQLDecimal128 of " + d.String() + ", which is not a number");
  }
  SQLValue v(ValueType::kDecimal128, kind);
  v.p_.d128 = {d.High(), d.Low()};
  v.storage_ = SQLValue::Storage::kDecimal128;
  return v;
}

// The text is stored as given, with no check that it is hexadecimal. Later uses decide what a
// malformed id means: the zero date as a time, the nil id from Value(), an error from BSONValue().
SQLValue NewSQLObjectID(SQLValueKind kind, std::string_view hex) {
  CheckKind(kind, "newSQLObjectID");
  SQLValue v(ValueType::kObjectID, kind);
  v.SetText(hex);
  return v;
}

SQLValue NewSQLTimestamp(SQLValueKind kind, Time t) {
  CheckKind(kind, "newSQLTimestamp");
  SQLValue v(ValueType::kTimestamp, kind);
  // Keeps the offset and the nanoseconds, unlike a date.
  v.p_.t = {t.UnixSeconds(), t.OffsetMinutes()};
  v.nanos_ = t.Nanos();
  return v;
}

SQLValue NewSQLWholeSecondsTimestamp(SQLValueKind kind, Time t) {
  CheckKind(kind, "newSQLTimestamp");
  SQLValue v(ValueType::kTimestamp, kind);
  v.p_.t = {t.UnixSeconds(), t.OffsetMinutes()};
  // For a timestamp, inline_size_ is a mark and not a text length. SQLVarchar looks for this mark
  // to write the datetime without a fraction. The nanoseconds of t are not stored.
  v.inline_size_ = SQLValue::kWholeSeconds;
  return v;
}

SQLValue NewSQLSingleFloat(SQLValueKind kind, double f) {
  CheckKind(kind, "newSQLSingleFloat");
  constexpr double kMax = std::numeric_limits<float>::max();
  SQLValue v(ValueType::kFloat, kind);
  // The value is clamped before the cast, because a double beyond float's range has no defined
  // conversion: 1e300 is held at float's largest value. NaN goes round the clamp, which needs
  // ordered values. The result is widened again, so p_.f carries single precision in a double.
  v.p_.f = std::isnan(f) ? f : static_cast<double>(static_cast<float>(std::clamp(f, -kMax, kMax)));
  // The mark makes AppendNumberText write the value as a FLOAT; SQLFloat drops it.
  v.inline_size_ = SQLValue::kSingle;
  return v;
}

SQLValue NewSQLVarchar(SQLValueKind kind, std::string_view s) {
  CheckKind(kind, "newSQLVarchar");
  SQLValue v(ValueType::kVarchar, kind);
  v.SetText(s);
  return v;
}

// A varchar whose nanos_ field serves as a mark. The numeric and date conversions look at the mark
// to read the text as a time, and SQLVarchar clears it.
SQLValue NewSQLTimeText(SQLValueKind kind, std::string_view s) {
  SQLValue v = NewSQLVarchar(kind, s);
  v.nanos_ = SQLValue::kTimeText;
  return v;
}

SQLValue NewSQLBinaryText(SQLValueKind kind, std::string_view bytes) {
  // Shares the mark field with TIME texts, so a value can be one or the other but not both.
  SQLValue v = NewSQLVarchar(kind, bytes);
  v.nanos_ = SQLValue::kBinaryText;
  return v;
}

namespace {

// The unsigned integer a binary literal's bytes spell, big-endian; past eight bytes,
// the last eight's, as MySQL reads them.
uint64_t BinaryTextNumber(std::string_view bytes) {
  // Keeps the last eight bytes, since earlier ones would be shifted out of 64 bits anyway.
  if (bytes.size() > 8) bytes.remove_prefix(bytes.size() - 8);
  uint64_t n = 0;
  // The cast to unsigned char stops bytes of 0x80 and above from being sign-extended over the
  // digits already gathered. Bytes 0x41 0x42 give 0x41 * 256 + 0x42 = 16706; no bytes at all give
  // 0.
  for (const char c : bytes) n = n << 8 | static_cast<unsigned char>(c);
  return n;
}

}  // namespace

void SetTimeTextReader(TimeTextReader reader) {
  // Release here pairs with the acquire load in ReadTimeText, so a thread that sees the reader
  // also sees what was set up before it was installed.
  time_text_reader.store(reader, std::memory_order_release);
}

std::optional<int64_t> ReadTimeText(std::string_view s) {
  const TimeTextReader reader = time_text_reader.load(std::memory_order_acquire);
  // Until a reader is installed no text can be read, and TimeOnToday and TimeToday then return
  // NULL.
  if (reader == nullptr) return std::nullopt;
  return reader(s);
}

namespace {

// One instant per thread, empty outside the life of a StatementInstant. Work handed to another
// thread does not inherit it and needs its own.
thread_local std::optional<std::chrono::system_clock::time_point> statement_instant;

int64_t TodaysMidnight() {
  constexpr int64_t kDay = 86400;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(StatementNow().time_since_epoch()).count();
  // Integer division drops the time of day, counted in UTC: 1000000 / 86400 is 11, and 11 * 86400
  // = 950400.
  return now / kDay * kDay;
}

}  // namespace

std::chrono::system_clock::time_point StatementNow() {
  // While an instant is pinned, repeated calls on this thread agree, so one statement cannot see
  // the clock move or the day change midway.
  return statement_instant ? *statement_instant : std::chrono::system_clock::now();
}

StatementInstant::StatementInstant(std::chrono::system_clock::time_point at)
    : previous_(statement_instant) {
  // The former instant was saved in the initializer before this line overwrites it, which lets
  // scopes nest.
  statement_instant = at;
}

// Restores the enclosing scope's instant, or none. Scopes must therefore end in the reverse order
// of their creation, on the thread that created them.
StatementInstant::~StatementInstant() { statement_instant = previous_; }

// Places a TIME text on the current day as a datetime. A span below zero or beyond 24 hours lands
// on an earlier or later day, because it is simply added to midnight.
SQLValue TimeOnToday(const SQLValue& v) {
  const std::optional<int64_t> span = ReadTimeText(v.TextVal());
  if (!span) return NewSQLNull(v.Kind());
  constexpr int64_t kSecond = 1'000'000'000;
  int64_t seconds = *span / kSecond, nanos = *span % kSecond;
  // Division truncates toward zero, but the nanoseconds must be non-negative before the cast to
  // uint32_t. A span of -0.5 s starts as 0 s and -500000000 ns and becomes -1 s and 500000000 ns.
  if (nanos < 0) {
    --seconds;
    nanos += kSecond;
  }
  const Time t = Time::FromUnix(TodaysMidnight() + seconds, static_cast<uint32_t>(nanos));
  // The written form decides, not the value: a text with a point keeps the fractional type even
  // when its fraction is zero.
  if (v.TextVal().find('.') == std::string_view::npos) return NewSQLWholeSecondsTimestamp(v.Kind(), t);
  return NewSQLTimestamp(v.Kind(), t);
}

SQLValue TimeToday(const SQLValue& v) {
  // A text that cannot be read as a time gives NULL and not today's date.
  if (!ReadTimeText(v.TextVal())) return NewSQLNull(v.Kind());
  return NewSQLDate(v.Kind(), Time::FromUnix(TodaysMidnight(), 0));
}

SQLValue NewSQLVarcharFromOpt(SQLValueKind kind, const option::String& s) {
  if (s.IsSome()) return NewSQLVarchar(kind, s.Unwrap());
  return NewSQLNull(kind);
}

// ---- storage ----

void SQLValue::SetText(std::string_view s) {
  // Overwrites the payload without releasing anything, so it is meant for a value just
  // constructed, which holds no shared block yet.
  if (s.size() <= kInlineTextCapacity) {
    // The test matters because an empty view may hold a null pointer, which memcpy does not accept
    // even for zero bytes.
    if (!s.empty()) std::memcpy(p_.text, s.data(), s.size());
    inline_size_ = static_cast<uint8_t>(s.size());
    storage_ = Storage::kInlineText;
  } else {
    p_.ref = SharedText::Make(s);
    storage_ = Storage::kSharedText;
  }
}

std::string_view SQLValue::SharedTextView() const {
  // Valid only while storage_ is kSharedText; the view lasts as long as some value holds the
  // block.
  const auto* t = static_cast<const SharedText*>(p_.ref);
  return std::string_view(t->data(), t->size);
}

// Rebuilds the arithmetic decimal from whichever of the three storage forms is in use. The kind of
// storage depends on how the value was made, not on its number.
mathutil::Decimal SQLValue::Dec() const {
  if (storage_ == Storage::kSharedDecimal) return static_cast<const SharedDecimal*>(p_.ref)->value;
  if (storage_ == Storage::kInlineDecimal) {
    const auto c = static_cast<mathutil::Int128>(
        (static_cast<mathutil::UInt128>(p_.d128.high) << 64) | p_.d128.low);
    return mathutil::Decimal::FromSmall(c, static_cast<int32_t>(nanos_));
  }
  // A BSON decimal's coefficient (at most 35 digits) and exponent lie well within the
  // decimal's bounds.
  char digits[primitive::Decimal128::kMaxCoefficientDigits];
  bool negative = false;
  int exponent = 0;
  const int n =
      primitive::Decimal128(p_.d128.high, p_.d128.low).Digits(digits, &negative, &exponent);
  // The digits are gathered into one integer and the exponent is kept apart: digits 1, 5, 0 with
  // exponent -2 give 150 and -2, which is 1.50 with its trailing zero intact.
  mathutil::Int128 c = 0;
  for (int i = 0; i < n; ++i) c = c * 10 + (digits[i] - '0');
  return mathutil::Decimal::FromSmall(negative ? -c : c, exponent);
}

// The decimal's plain text (exactly its scale's digits after the point: "1.50", "1200").
// From the 16 bytes directly: this is every decimal column of every row.
void SQLValue::AppendDecimalText(std::string& out) const {
  // The two arithmetic forms go through the decimal's own printer; only the BSON form is written
  // from its digits below.
  if (storage_ != Storage::kDecimal128) {
    Dec().AppendPlainString(out);
    return;
  }
  char digits[primitive::Decimal128::kMaxCoefficientDigits];
  bool negative = false;
  int exponent = 0;
  int n = primitive::Decimal128(p_.d128.high, p_.d128.low).Digits(digits, &negative, &exponent);
  // Zero is singled out so that a negative zero prints without a sign, and so that a zero with a
  // positive exponent prints as one 0 and not as a row of them.
  const bool zero = n == 1 && digits[0] == '0';
  if (negative && !zero) out += '-';
  if (exponent >= 0) {
    if (zero) {
      out += '0';
      return;
    }
    out.append(digits, static_cast<size_t>(n));
    // A positive exponent is written out as zeros: digits 12 with exponent 2 give 1200.
    out.append(static_cast<size_t>(exponent), '0');
    return;
  }
  const size_t scale = static_cast<size_t>(-static_cast<int64_t>(exponent));
  const auto nd = static_cast<size_t>(n);
  if (scale == 0) {
    out.append(digits, nd);
  } else if (nd <= scale) {
    // All digits fall behind the point: digit 5 with scale 3 needs 3 - 1 = 2 filling zeros and
    // gives 0.005.
    out += "0.";
    out.append(scale - nd, '0');
    out.append(digits, nd);
  } else {
    // The point falls inside the digits: 12345 with scale 2 gives 123, the point, then 45.
    out.append(digits, nd - scale);
    out += '.';
    out.append(digits + (nd - scale), scale);
  }
}

// Call only with a shared storage form: anything other than a shared text is taken to be a shared
// decimal. Relaxed order is enough, since the caller already holds a reference that keeps the
// block alive.
void SQLValue::RetainShared() const {
  if (storage_ == Storage::kSharedText) {
    static_cast<const SharedText*>(p_.ref)->refs.fetch_add(1, std::memory_order_relaxed);
  } else {
    static_cast<const SharedDecimal*>(p_.ref)->refs.fetch_add(1, std::memory_order_relaxed);
  }
}

// Same precondition as RetainShared. Neither the pointer nor the storage form is reset, so the
// payload must not be used again until it is overwritten.
void SQLValue::ReleaseShared() {
  if (storage_ == Storage::kSharedText) {
    const auto* t = static_cast<const SharedText*>(p_.ref);
    // fetch_sub returns the count before the subtraction, so 1 marks the last holder.
    // Acquire-release order makes the other holders' use of the block finish before it is freed.
    if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) SharedText::Free(t);
  } else {
    const auto* d = static_cast<const SharedDecimal*>(p_.ref);
    if (d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete d;
  }
}

// ---- common operations ----

void SQLValue::WrongPayload(ValueType t) const {
  // Names both the type the value has and the payload that was asked for.
  throw InternalFault(
      fmt::format("{} holds no {} payload", TypeName(), kTypeSuffix[static_cast<int>(t)]));
}

mathutil::Decimal SQLValue::DecimalVal() const {
  Expect(ValueType::kDecimal128);
  return Dec();
}
Time SQLValue::TimeVal() const {
  // Dates and timestamps share the time payload, so both are accepted; the check for kTimestamp
  // runs just when the type is not a date.
  if (type_ != ValueType::kDate) Expect(ValueType::kTimestamp);
  return StoredTime();
}

bool SQLValue::Satisfies(Iface i) const {
  // True when the type's mask has the asked bit. NULL carries several bits, so satisfying an
  // interface does not prove that the value holds that type's payload.
  return (kSatisfies[static_cast<int>(type_)] & static_cast<uint16_t>(i)) != 0;
}

std::string SQLValue::TypeName() const {
  // Kinds other than MySQL and Dravo are all named as the base family.
  std::string_view family = kind_ == MySQLValueKind      ? "MySQL"
                            : kind_ == DravoSQLValueKind ? "DravoSQL"
                                                         : "BaseSQL";
  return fmt::format("values.{}{}", family, kTypeSuffix[static_cast<int>(type_)]);
}

SQLValue SQLValue::CloneWithKind(SQLValueKind kind) const {
  AssertValid(kind);
  SQLValue v = *this;
  // Only the kind changes. The payload is not converted, yet later conversions follow the new
  // kind's rules.
  v.kind_ = kind;
  return v;  // every field is the constructor's own form already (dates are cut)
}

// Counts the whole shared block for each value that holds it, so copies sharing one block are
// counted several times when sizes are added up.
uint64_t SQLValue::Size() const {
  uint64_t n = sizeof(SQLValue);
  if (storage_ == Storage::kSharedText) {
    n += memdebug::BlockBytes(sizeof(SharedText) + SharedTextView().size());
  } else if (storage_ == Storage::kSharedDecimal) {
    const mpz_class c = static_cast<const SharedDecimal*>(p_.ref)->value.Coefficient();
    // GMP's _mp_alloc is the number of limbs allocated, not the number in use, which is what
    // memory accounting needs.
    n += memdebug::BlockBytes(sizeof(SharedDecimal)) +
         memdebug::BlockBytes(static_cast<uint64_t>(c.get_mpz_t()->_mp_alloc) * sizeof(mp_limb_t));
  }
  return n;
}

// The value's plain text. A timestamp asks for its fraction here whatever its mark; SQLVarchar and
// AppendWireProtocol choose by their own tests.
std::string SQLValue::String() const {
  std::string out;
  switch (type_) {
    case ValueType::kNull:
      return "NULL";
    case ValueType::kDate:
      AppendDate(out, ShownCivil(StoredTime()));
      return out;
    case ValueType::kDecimal128:
      AppendDecimalText(out);
      return out;
    case ValueType::kObjectID:
    case ValueType::kVarchar:
      return std::string(Text());
    case ValueType::kTimestamp:
      AppendDateTime(out, ShownCivil(StoredTime()), true);
      return out;
    default:
      AppendNumberText(out);
      return out;
  }
}

void SQLValue::AppendNumberText(std::string& out) const {
  // Room for the longest integer: -9223372036854775808 and 18446744073709551615 take 20 characters
  // each. std::to_chars writes no terminator, so the append at the end stops at the pointer it
  // returned.
  char buf[24];
  std::to_chars_result r{buf, std::errc()};
  switch (type_) {
    case ValueType::kBool:
      out += p_.i != 0 ? '1' : '0';
      return;
    case ValueType::kFloat:
      if (IsSingle()) {
        textfmt::AppendMySQLFloat(out, p_.f);
      } else {
        AppendDoubleText(out, p_.f);
      }
      return;
    case ValueType::kInt64:
      r = std::to_chars(buf, buf + sizeof buf, p_.i);
      break;
    case ValueType::kUint64:
      r = std::to_chars(buf, buf + sizeof buf, p_.u);
      break;
    default:
      throw InternalFault(TypeName() + " is not a number");
  }
  out.append(buf, r.ptr);
}

NativeValue SQLValue::Value() const {
  switch (type_) {
    case ValueType::kNull:
      // NULL and a false boolean both come out as false, so callers that must tell them apart have
      // to ask the value itself.
      return false;
    case ValueType::kBool:
      return p_.i != 0;
    case ValueType::kDate:
    case ValueType::kTimestamp:
      return StoredTime();
    case ValueType::kDecimal128:
      return Dec();
    case ValueType::kFloat:
      return p_.f;
    case ValueType::kInt64:
      return p_.i;
    case ValueType::kUint64:
      return p_.u;
    case ValueType::kObjectID: {
      Result<primitive::ObjectID> oid = primitive::ObjectIDFromHex(Text());
      // A malformed id gives the nil id here, where BSONValue reports an error.
      return oid.ok() ? *oid : primitive::NilObjectID;
    }
    case ValueType::kVarchar:
      return std::string(Text());
  }
  return false;
}

// Fails where the value has no exact BSON form of its type, instead of storing something near it.
Result<bsoncore::OwnedValue> SQLValue::BSONValue() const {
  bsoncore::OwnedValue out;
  switch (type_) {
    case ValueType::kNull:
      out.Type = bsontype::Type::Null;
      break;
    case ValueType::kBool:
      out.Type = bsontype::Type::Boolean;
      out.Data.push_back(p_.i != 0 ? 1 : 0);
      break;
    case ValueType::kDate:
    case ValueType::kTimestamp:
      out.Type = bsontype::Type::DateTime;
      // BSON datetimes count milliseconds, so finer digits of a timestamp are lost in this form.
      AppendLE(out.Data, UnsignedView(StoredTime().UnixMillis()), 8);
      break;
    case ValueType::kDecimal128: {
      // The fraction's zeros stay: the database keeps a decimal's places, and what is
      // computed from it (a quotient's places) follows them as in memory.
      std::string text;
      AppendDecimalText(text);
      Result<primitive::Decimal128> d = primitive::ParseDecimal128(text);
      // The in-memory decimal can hold more than Decimal128 does, so parsing its text can fail,
      // and the error goes to the caller.
      if (!d.ok()) {
        return NewError("failed to Decimal128 from SQLValue string: " + d.status().ToString());
      }
      out.Type = bsontype::Type::Decimal128;
      bsoncore::AppendDecimal128(out.Data, *d);
      break;
    }
    case ValueType::kFloat: {
      uint64_t bits;
      static_assert(sizeof(bits) == sizeof(p_.f));
      // Copies the bit pattern of the double; a cast would convert the number instead.
      std::memcpy(&bits, &p_.f, sizeof(bits));
      out.Type = bsontype::Type::Double;
      AppendLE(out.Data, bits, 8);
      break;
    }
    case ValueType::kInt64:
      out.Type = bsontype::Type::Int64;
      AppendLE(out.Data, p_.u, 8);
      break;
    case ValueType::kUint64:
      // BSON has no unsigned 64-bit integer. From 2^63 on, the same bytes would read back as a
      // negative Int64, so such values are refused.
      if (p_.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return NewError("uint64 greater than MaxInt64");
      }
      out.Type = bsontype::Type::Int64;
      AppendLE(out.Data, p_.u, 8);
      break;
    case ValueType::kObjectID: {
      Result<primitive::ObjectID> oid = primitive::ObjectIDFromHex(Text());
      if (!oid.ok()) {
        return NewError("failed to parse ObjectID from SQLValue: " + oid.status().ToString());
      }
      out.Type = bsontype::Type::ObjectID;
      // BSON holds the raw twelve bytes, not the 24 hexadecimal digits.
      out.Data.assign(oid->bytes.begin(), oid->bytes.end());
      break;
    }
    case ValueType::kVarchar:
      out.Type = bsontype::Type::String;
      bsoncore::AppendString(out.Data, Text());
      break;
  }
  return out;
}

Result<std::optional<std::string>> SQLValue::WireProtocolEncode(const collation::Charset& charset,
                                                                uint64_t max_length) const {
  std::string out;
  DRAVO_ASSIGN_OR_RETURN(bool present, AppendWireProtocol(&out, charset, max_length));
  // Turns the append form's flag into an empty optional, so NULL stays distinct from an empty
  // text.
  if (!present) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}

// Appends the value's text to out and returns whether there was one. False means NULL, with
// nothing appended.
Result<bool> SQLValue::AppendWireProtocol(std::string* out, const collation::Charset& charset,
                                          uint64_t max_length) const {
  switch (type_) {
    case ValueType::kNull:
      return false;
    case ValueType::kDate:
      AppendDate(*out, ShownCivil(StoredTime()));
      return true;
    case ValueType::kTimestamp: {
      const Time t = StoredTime();
      // The fraction is written only when the nanoseconds are not zero.
      AppendDateTime(*out, ShownCivil(t), t.Nanos() != 0);
      return true;
    }
    case ValueType::kDecimal128:
      AppendDecimalText(*out);
      return true;
    case ValueType::kObjectID: {
      // Text is passed through as it stands for these charsets, sparing a re-encoding.
      if (&charset == &collation::DefaultCharset() || charset.Name() == "utf8") {
        *out += Text();
        return true;
      }
      DRAVO_ASSIGN_OR_RETURN(std::string encoded, charset.Encode(Text()));
      // The limit counts encoded bytes here, and 0 means no limit.
      if (max_length != 0 && max_length < encoded.size()) encoded.resize(max_length);
      *out += encoded;
      return true;
    }
    case ValueType::kVarchar: {
      if (&charset == &collation::DefaultCharset() || charset.Name() == "utf8") {
        *out += Text();
        return true;
      }
      std::string_view text = Text();
      // For a varchar the limit counts code points and is applied before encoding, so no character
      // is split.
      if (max_length != 0) text = CutRunes(text, max_length);
      DRAVO_ASSIGN_OR_RETURN(std::string encoded, charset.Encode(text));
      *out += encoded;
      return true;
    }
    default:
      AppendNumberText(*out);
      return true;
  }
}

// ---- conversions ----

SQLValue SQLValue::SQLBool() const {
  const SQLValueKind k = kind_;
  switch (type_) {
    case ValueType::kNull:
      return NewSQLBool(k, false);
    case ValueType::kBool:
      return *this;
    case ValueType::kDate:
    case ValueType::kTimestamp:
      // The zero date is the one date or timestamp that is false.
      return NewSQLBool(k, !(StoredTime() == NullDate()));
    case ValueType::kDecimal128:
      // The number is rounded before the test: 0.4 becomes 0 and gives false, 0.5 becomes 1 and
      // gives true.
      return NewSQLBool(k, DecimalHalfAwayInt(Dec()) != 0);
    case ValueType::kFloat:
      return NewSQLBool(k, HalfAwayRound(p_.f) != 0);
    case ValueType::kInt64:
      return NewSQLBool(k, p_.i != 0);
    case ValueType::kUint64:
      return NewSQLBool(k, p_.u != 0);
    case ValueType::kObjectID:
      return NewSQLBool(k, false);
    case ValueType::kVarchar:
      // The marks are tested before the kind, since they change what the text means. A TIME text
      // is not rounded: '00:00:00.5' is the digits 000000.5 and gives true.
      if (IsTimeText()) return NewSQLBool(k, !TimeTextDigits(Text()).IsZero());
      if (IsBinaryText()) return NewSQLBool(k, BinaryTextNumber(Text()) != 0);
      if (k == MySQLValueKind) return NewSQLBool(k, MySQLStringInt(Text()) != 0);
      return NewSQLBool(k, ParseIntegerText(Text()) != 0);
  }
  return NewSQLBool(k, false);
}

SQLValue SQLValue::SQLDate() const {
  const SQLValueKind k = kind_;
  const bool mysql = k == MySQLValueKind;
  switch (type_) {
    case ValueType::kNull:
      return NewSQLDate(k, NullDate());
    case ValueType::kBool:
      // False counts as the number 0, which is the zero date; true matches no date and gives NULL.
      return p_.i != 0 ? NewSQLNull(k) : NewSQLDate(k, NullDate());
    case ValueType::kDate:
      return *this;
    case ValueType::kDecimal128:
      if (mysql) return NumberAsTime(*this, Dec().IsZero(), true);
      // Under the base rules a number is milliseconds since the epoch, its fraction dropped:
      // 86400000 is 1970-01-02. Under the MySQL rules the line above reads its decimal digits
      // instead.
      return NewSQLDate(k, Time::FromUnixMillis(Dec().IntPart()));
    case ValueType::kFloat:
      if (mysql) return NumberAsTime(*this, p_.f == 0, true);
      // A double that does not fit in an int64 has no defined cast, so DoubleToInt gives no value
      // and the smallest int64 takes its place.
      return NewSQLDate(k, Time::FromUnixMillis(numutil::DoubleToInt<int64_t>(p_.f).value_or(
                               std::numeric_limits<int64_t>::min())));
    case ValueType::kInt64:
      if (mysql) return NumberAsTime(*this, p_.i == 0, true);
      return NewSQLDate(k, Time::FromUnixMillis(p_.i));
    case ValueType::kUint64:
      // Unsigned integers go by their digits under both kinds, unlike the signed ones above.
      return UintAsTime(k, p_.u, true);
    case ValueType::kObjectID:
      // Goes through the timestamp so that the creation time is cut to its day in one place.
      return NewSQLTimestamp(k, ObjectIDInstant(Text())).SQLDate();
    case ValueType::kTimestamp:
      return NewSQLDate(k, StoredTime());
    case ValueType::kVarchar:
      if (mysql) return FromParsed(k, StrToDateTime(Text(), false), true);
      return FromParsed(k, ParseDateTimeDravo(Text()), true);
  }
  return NewSQLNull(k);
}

// Follows SQLDate case by case, with the helpers' last argument false so that they build
// timestamps. Keep the two in step when a rule changes.
SQLValue SQLValue::SQLTimestamp() const {
  const SQLValueKind k = kind_;
  const bool mysql = k == MySQLValueKind;
  switch (type_) {
    case ValueType::kNull:
      return NewSQLTimestamp(k, NullDate());
    case ValueType::kBool:
      return p_.i != 0 ? NewSQLNull(k) : NewSQLTimestamp(k, NullDate());
    case ValueType::kDate:
      // A date's datetime is its midnight, of a type without fractional digits.
      return NewSQLWholeSecondsTimestamp(k, StoredTime());
    case ValueType::kDecimal128:
      if (mysql) return NumberAsTime(*this, Dec().IsZero(), false);
      return NewSQLTimestamp(k, Time::FromUnixMillis(Dec().IntPart()));
    case ValueType::kFloat:
      if (mysql) return NumberAsTime(*this, p_.f == 0, false);
      return NewSQLTimestamp(k, Time::FromUnixMillis(numutil::DoubleToInt<int64_t>(p_.f).value_or(
                                    std::numeric_limits<int64_t>::min())));
    case ValueType::kInt64:
      if (mysql) return NumberAsTime(*this, p_.i == 0, false);
      return NewSQLTimestamp(k, Time::FromUnixMillis(p_.i));
    case ValueType::kUint64:
      return UintAsTime(k, p_.u, false);
    case ValueType::kObjectID:
      return NewSQLTimestamp(k, ObjectIDInstant(Text()));
    case ValueType::kTimestamp:
      return *this;
    case ValueType::kVarchar:
      if (mysql) return FromParsed(k, StrToDateTime(Text(), false), false);
      return FromParsed(k, ParseDateTimeDravo(Text()), false);
  }
  return NewSQLNull(k);
}

SQLValue SQLValue::SQLInt() const {
  const SQLValueKind k = kind_;
  const bool mysql = k == MySQLValueKind;
  switch (type_) {
    case ValueType::kNull:
      return NewSQLInt64(k, 0);
    case ValueType::kBool:
      return NewSQLInt64(k, p_.i);
    case ValueType::kDate:
      // The same day differs by kind: 1970-01-02 is 19700102 under the MySQL rules and 86400000
      // under the others.
      return NewSQLInt64(k, mysql ? DateDigits(StoredTime()) : StoredTime().UnixMillis());
    case ValueType::kTimestamp:
      return NewSQLInt64(k, mysql ? DateTimeDigits(StoredTime()) : StoredTime().UnixMillis());
    case ValueType::kDecimal128:
      return NewSQLInt64(k, DecimalHalfAwayInt(Dec()));
    case ValueType::kFloat:
      return NewSQLInt64(k, HalfAwayRound(p_.f));
    case ValueType::kInt64:
      return *this;
    case ValueType::kUint64:
      // Wraps past the signed range: 18446744073709551615 becomes -1. SQLUint returns an unsigned
      // value unchanged, so it does not pass through here.
      return NewSQLInt64(k, static_cast<int64_t>(p_.u));
    case ValueType::kObjectID:
      return NewSQLTimestamp(k, ObjectIDInstant(Text())).SQLInt();
    case ValueType::kVarchar:
      // The digits are rounded after the colons are gone: '-01:02:03.5' is -10203.5 and gives
      // -10204.
      if (IsTimeText()) return NewSQLInt64(k, DecimalHalfAwayInt(TimeTextDigits(Text())));
      // As MySQL's signed reading of one: past 2^63 - 1 it wraps (0xFFFFFFFFFFFFFFFF is -1).
      if (IsBinaryText()) return NewSQLInt64(k, static_cast<int64_t>(BinaryTextNumber(Text())));
      return NewSQLInt64(k, mysql ? MySQLStringInt(Text()) : ParseIntegerText(Text()));
  }
  return NewSQLInt64(k, 0);
}

namespace {

// A number at or past 2^63 made a BIGINT UNSIGNED: its value rounded half away from
// zero, up to the largest there is (1e19 is 10000000000000000000, where the signed
// rule would hold it at 2^63 - 1).
uint64_t LargeUnsigned(const mathutil::Decimal& d) {
  constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
  // Capping first guarantees that the rounding below cannot climb past the largest uint64_t.
  if (d >= mathutil::Decimal::FromUint64(kMost)) return kMost;
  Result<mathutil::Decimal> r = d.Round(0, mathutil::RoundingMode::kHalfAwayFromZero);
  if (!r.ok()) return kMost;
  // Below 2^64 and at least 2^63 - 1, so the part above 2^63 fits a signed integer.
  const mathutil::Decimal two63 = mathutil::Decimal::FromUint64(numutil::kTwo63);
  // Worked for 1e19: 10000000000000000000 - 9223372036854775808 = 776627963145224192, which fits
  // an int64 and is added back to 2^63 as an unsigned number.
  Result<mathutil::Decimal> above = r->Sub(two63);
  if (!above.ok()) return kMost;
  const std::optional<int64_t> a = above->ToInt64();
  if (!a) return kMost;
  // A difference of -1 also comes out right: its cast wraps, and the sum modulo 2^64 is 2^63 - 1.
  return numutil::kTwo63 + static_cast<uint64_t>(*a);
}

}  // namespace

// Handles values past the signed range itself and leaves the rest to SQLInt, whose result is then
// viewed as unsigned, so -1 becomes 18446744073709551615.
SQLValue SQLValue::SQLUint() const {
  const SQLValueKind k = kind_;
  switch (type_) {
    case ValueType::kUint64:
      return *this;
    case ValueType::kObjectID:
      return NewSQLTimestamp(k, ObjectIDInstant(Text())).SQLUint();
    case ValueType::kFloat:
      // The comparison is made on the rounded double, before any cast. Smaller values, negative
      // ones included, and NaN, for which the comparison is false, take the signed path.
      if (const double r = HalfAwayRoundedDouble(p_.f); r >= numutil::kTwo63Double) {
        // A double that large is an integer, exactly held below 2^64.
        return NewSQLUint64(k, r < 2 * numutil::kTwo63Double ? static_cast<uint64_t>(r)
                                              : std::numeric_limits<uint64_t>::max());
      }
      break;
    case ValueType::kDecimal128:
      // Doubles just under 2^63 are 1024 apart, so the margin lets in decimals whose double may
      // sit one step low. LargeUnsigned then decides exactly, and a result within the signed range
      // goes back to SQLInt.
      if (Dec().ToDouble() >= numutil::kTwo63Double - 1024) {
        const uint64_t u = LargeUnsigned(Dec());
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return NewSQLUint64(k, u);
        }
      }
      break;
    case ValueType::kVarchar: {
      if (IsBinaryText()) return NewSQLUint64(k, BinaryTextNumber(Text()));
      // A text of an integer past the signed range reads as its value (up to the largest
      // BIGINT UNSIGNED), where the signed reading holds at 2^63 - 1.
      const SQLValue i = SQLInt();
      // The signed reading stops at this value for larger numbers, so only here might the text
      // hold more. It is read again as a decimal to find out; other texts are spared the second
      // parse.
      if (i.Int64Val() == std::numeric_limits<int64_t>::max()) {
        const SQLValue d = SQLDecimal128();
        if (d.Type() == ValueType::kDecimal128 && d.Dec().ToDouble() >= numutil::kTwo63Double - 1024) {
          // The larger of the two readings wins, so the second look cannot lower the result below
          // the signed one.
          return NewSQLUint64(k, std::max(LargeUnsigned(d.Dec()), UnsignedView(i.Int64Val())));
        }
      }
      return NewSQLUint64(k, UnsignedView(i.Int64Val()));
    }
    default:
      break;
  }
  return NewSQLUint64(k, UnsignedView(SQLInt().Int64Val()));
}

SQLValue SQLValue::SQLFloat() const {
  const SQLValueKind k = kind_;
  const bool mysql = k == MySQLValueKind;
  switch (type_) {
    case ValueType::kNull:
      return NewSQLFloat(k, 0);
    case ValueType::kBool:
      return NewSQLFloat(k, static_cast<double>(p_.i));
    case ValueType::kDate:
      return NewSQLFloat(
          k, static_cast<double>(mysql ? DateDigits(StoredTime()) : StoredTime().UnixMillis()));
    case ValueType::kTimestamp:
      // Keeps the fraction of the second, which DateDigits and DateTimeDigits have no place for.
      if (mysql) return NewSQLFloat(k, DateTimeDigitsDouble(StoredTime()));
      return NewSQLFloat(k, static_cast<double>(StoredTime().UnixMillis()));
    case ValueType::kDecimal128:
      return NewSQLFloat(k, Dec().ToDouble());
    case ValueType::kFloat:
      // A FLOAT made a DOUBLE keeps its value and is written with every digit.
      return IsSingle() ? NewSQLFloat(k, p_.f) : *this;
    case ValueType::kInt64:
      return NewSQLFloat(k, static_cast<double>(p_.i));
    case ValueType::kUint64:
      // Above 2^53 not every integer has its own double, so large values take a nearby one.
      return NewSQLFloat(k, static_cast<double>(p_.u));
    case ValueType::kObjectID:
      return NewSQLTimestamp(k, ObjectIDInstant(Text())).SQLFloat();
    case ValueType::kVarchar:
      if (IsTimeText()) return NewSQLFloat(k, TimeTextDigits(Text()).ToDouble());
      if (IsBinaryText()) return NewSQLFloat(k, static_cast<double>(BinaryTextNumber(Text())));
      // MySQL reads the exponent too: '1e3' + 0 is 1000.
      if (mysql) return NewSQLFloat(k, ParseDoubleText(strutil::MySQLDoublePrefix(Text())));
      return NewSQLFloat(k, ParseDoubleText(Text()));
  }
  return NewSQLFloat(k, 0);
}

SQLValue SQLValue::SQLDecimal128() const {
  const SQLValueKind k = kind_;
  const bool mysql = k == MySQLValueKind;
  switch (type_) {
    case ValueType::kNull:
      return NewSQLDecimal128(k, mathutil::Decimal());
    case ValueType::kBool:
      return NewSQLDecimal128(k, mathutil::Decimal::FromInt64(p_.i));
    case ValueType::kDate:
      // Under the MySQL rules a date is a whole number of at most a few digits more than its year,
      // so the integer form is exact.
      if (mysql) return NewSQLDecimal128(k, mathutil::Decimal::FromInt64(DateDigits(StoredTime())));
      return NewSQLDecimal128(k, DecimalFromDouble(static_cast<double>(StoredTime().UnixMillis())));
    case ValueType::kTimestamp:
      if (mysql) return NewSQLDecimal128(k, DateTimeDigitsDecimal(StoredTime()));
      return NewSQLDecimal128(k, DecimalFromDouble(static_cast<double>(StoredTime().UnixMillis())));
    case ValueType::kDecimal128:
      return *this;
    case ValueType::kFloat:
      return NewSQLDecimal128(k, DecimalFromDouble(p_.f));
    case ValueType::kInt64:
      return NewSQLDecimal128(k, mathutil::Decimal::FromInt64(p_.i));
    case ValueType::kUint64:
      return NewSQLDecimal128(k, mathutil::Decimal::FromUint64(p_.u));
    case ValueType::kObjectID:
      return NewSQLTimestamp(k, ObjectIDInstant(Text())).SQLDecimal128();
    case ValueType::kVarchar:
      // Stays in decimal throughout, so the fraction of a TIME text survives unchanged.
      if (IsTimeText()) return NewSQLDecimal128(k, TimeTextDigits(Text()));
      if (IsBinaryText()) {
        return NewSQLDecimal128(k, mathutil::Decimal::FromUint64(BinaryTextNumber(Text())));
      }
      if (mysql) {
        // Uses the cleaning step for scientific notation, where the integer reading uses
        // MySQLCleanNumericString.
        return NewSQLDecimal128(
            k, ParseDecimalText(strutil::MySQLCleanScientificNotationString(Text())));
      }
      return NewSQLDecimal128(k, ParseDecimalText(Text()));
  }
  return NewSQLDecimal128(k, mathutil::Decimal());
}

SQLValue SQLValue::SQLObjectID() const {
  const SQLValueKind k = kind_;
  switch (type_) {
    case ValueType::kNull:
      return NewSQLObjectID(k, "000000000000000000000000");
    case ValueType::kObjectID:
      return *this;
    case ValueType::kVarchar:
      // Only 24 hexadecimal digits make an id; other texts, and the types without a case here,
      // give NULL.
      if (IsHexText24(Text())) {
        SQLValue v = *this;  // the same text, shared
        v.type_ = ValueType::kObjectID;
        return v;
      }
      return NewSQLNull(k);
    default:
      return NewSQLNull(k);
  }
}

SQLValue SQLValue::SQLVarchar() const {
  const SQLValueKind k = kind_;
  switch (type_) {
    case ValueType::kNull:
      return NewSQLVarchar(k, std::string());
    case ValueType::kVarchar: {
      // A TIME made a text is a text like any other.
      SQLValue v = *this;
      // Clears the binary mark as well, so a later numeric conversion parses the characters: byte
      // 0x41 read as 65 before and is now the letter A.
      v.nanos_ = 0;
      return v;
    }
    case ValueType::kObjectID: {
      SQLValue v = *this;
      // An object id already stores its text, so changing the type is enough and no characters are
      // converted.
      v.type_ = ValueType::kVarchar;
      return v;
    }
    case ValueType::kTimestamp: {
      std::string out;
      // Reads the mark set by NewSQLWholeSecondsTimestamp: a datetime made from a date prints
      // without fractional digits, while others go through AppendDateTimeText.
      if (inline_size_ == kWholeSeconds) {
        AppendDateTime(out, ShownCivil(StoredTime()), false);
      } else {
        AppendDateTimeText(out, ShownCivil(StoredTime()));
      }
      return NewSQLVarchar(k, std::move(out));
    }
    default:
      return NewSQLVarchar(k, String());
  }
}

// ---- readings ----

mathutil::Decimal Decimal(const SQLValue& v) {
  // The two common types are answered directly. Taking the payload after the conversion is sound
  // because SQLDecimal128 returns a decimal in each of its cases, with NULL as zero.
  if (v.Type() == ValueType::kDecimal128) return v.DecimalVal();
  if (v.Type() == ValueType::kInt64) return mathutil::Decimal::FromInt64(v.Int64Val());
  return v.SQLDecimal128().DecimalVal();
}
double Float64(const SQLValue& v) {
  // SQLFloat, SQLInt and SQLUint also return their own type for every input, so this reading and
  // the two below need no NULL check after converting.
  if (v.Type() == ValueType::kFloat) return v.FloatVal();
  return v.SQLFloat().FloatVal();
}
int64_t Int64(const SQLValue& v) {
  if (v.Type() == ValueType::kInt64) return v.Int64Val();
  return v.SQLInt().Int64Val();
}
uint64_t Uint64(const SQLValue& v) {
  if (v.Type() == ValueType::kUint64) return v.Uint64Val();
  return v.SQLUint().Uint64Val();
}
Time Timestamp(const SQLValue& v) {
  const SQLValue t = v.SQLTimestamp();
  // Unlike the numeric conversions, SQLTimestamp can return NULL, for an unreadable text for
  // instance, and TimeVal must not be asked of that.
  if (t.IsNull()) return NullDate();
  return t.TimeVal();
}
std::string String(const SQLValue& v) {
  // Both types hold text already, so no conversion is needed.
  if (v.Type() == ValueType::kVarchar || v.Type() == ValueType::kObjectID) {
    return std::string(v.TextVal());
  }
  return std::string(v.SQLVarchar().TextVal());
}

bool IsOne(const SQLValue& v) { return Float64(v) == 1; }
// NULL converts to 0, so this is true for NULL as well; callers that care must test for NULL
// first.
bool IsZero(const SQLValue& v) { return Float64(v) == 0; }
// NULL is excluded, because in SQL it is neither true nor false.
bool IsFalsy(const SQLValue& v) { return !v.IsNull() && !Bool(v); }

// Stops at the first NULL; an empty span has none.
bool HasNullValue(std::span<const SQLValue> values) {
  for (const SQLValue& v : values) {
    if (v.IsNull()) return true;
  }
  return false;
}

uint64_t SQLValuesSize(std::span<const std::vector<SQLValue>> rows) {
  uint64_t total = 0;
  for (const auto& row : rows) {
    // The row's own record in the outer sequence, its values' block, and what they hold
    // beyond their places in it.
    total += sizeof(row) + memdebug::BlockBytes(row.size() * sizeof(SQLValue));
    // Size() includes the value's own fixed part, which the row's block has already counted, so it
    // is taken off again.
    for (const SQLValue& v : row) total += v.Size() - sizeof(SQLValue);
  }
  return total;
}

Result<SQLValue> ConvertTo(const SQLValue& v, types::EvalType t) {
  // NULL stays NULL for every target. The conversion methods alone would turn it into 0 or the
  // zero date.
  if (v.IsNull()) return v;
  switch (t) {
    case types::EvalPolymorphic:
      return v;
    case types::EvalDouble:
    case types::EvalArrNumeric:
      return v.SQLFloat();
    case types::EvalString:
    case types::EvalBinary:
      return v.SQLVarchar();
    case types::EvalObjectID:
      return v.SQLObjectID();
    case types::EvalBoolean:
      return v.SQLBool();
    case types::EvalDatetime:
      // A TIME text has no date of its own, so it is put on the statement's day before the general
      // text parsing could misread it.
      if (v.IsTimeText()) return TimeOnToday(v);
      return v.SQLTimestamp();
    case types::EvalNull:
      return NewSQLNull(v.Kind());
    case types::EvalInt32:
    case types::EvalInt64:
      return v.SQLInt();
    case types::EvalDecimal128:
      return v.SQLDecimal128();
    case types::EvalUint64:
      return v.SQLUint();
    case types::EvalDate:
      if (v.IsTimeText()) return TimeToday(v);
      return v.SQLDate();
    default:
      // A target without a case is returned as an error in the Result, not thrown.
      return mysqlerrors::Unknownf("EvalType %v should never be seen as a conversion target",
                                   HexKind(t));
  }
}

bool IsUUID(std::string_view t) {
  // Exact, case-sensitive names; a new UUID type name has to be added here to be recognised.
  return t == "bson.UUID" || t == "bson.UUID_CSharp_Legacy" || t == "bson.UUID_Java_Legacy" ||
         t == "bson.UUID_Old";
}

}  // namespace dravo::values
