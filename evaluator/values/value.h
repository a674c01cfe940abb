// SQLValue: the typed SQL scalar that evaluation, the catalog, the variables, the plan
// stages and the wire server pass around. One compact value type (32 bytes: a type
// tag, a kind byte, and an inline number, time, 128-bit decimal (BSON's, or a
// coefficient of up to 38 digits and its exponent) or text of up to 24 bytes, or else
// a reference-counted immutable text or longer decimal) stands for the ten
// value types (NULL, boolean, date, decimal, double, signed and
// unsigned 64-bit integer, object id, datetime, string) in three conversion
// families (SQLValueKind): the base rules (catalog and variable values), the
// system's own family (the same rules) and the MySQL family, which reads numbers as
// dates, dates as digit numbers and strings by their numeric prefix.
// Reading a row allocates nothing per scalar: short texts (object ids among them) sit in
// the value, and a decimal read from BSON stays in its 16 bytes until arithmetic needs
// the exact form; arithmetic on decimals of up to 38 digits allocates nothing either.
// Thread-safe: values are immutable; copies share their long text or decimal, and any
// number of threads may use one value at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/x/bsonx/bsoncore/value.h"
#include "evaluator/types/eval_type.h"
#include "evaluator/values/time.h"
#include "internal/mathutil/decimal.h"
#include "internal/status/status.h"

namespace dravo::collation {
class Charset;
}  // namespace dravo::collation
namespace dravo::option {
class String;
}  // namespace dravo::option

namespace dravo::values {

// The conversion family of a value.
enum SQLValueKind : uint8_t {
  NoSQLValueKind = 0,        // never stored in a value
  DravoSQLValueKind = 1,     // type_conversion_mode "dravosql" (the default): base rules
  MySQLValueKind = 2,        // type_conversion_mode "mysql"
  VariableSQLValueKind = 3,  // the base rules: catalog and variable values
};

// Does nothing for kinds 1 to 3; any other kind is a programming fault
// ("AssertValid invalid SQLValueKind %x").
void AssertValid(SQLValueKind kind);

// The checks of the value's own invariants (the kind a constructor already checked, the
// type a payload accessor is called for) sit on every row's path: they run in builds
// without NDEBUG (the dev and sanitizer builds) and are compiled out of release builds.
#ifdef NDEBUG
inline constexpr bool kCheckValueAccess = false;
#else
inline constexpr bool kCheckValueAccess = true;
#endif

// The ten value types.
enum class ValueType : uint8_t {
  kNull,
  kBool,
  kDate,
  kDecimal128,
  kFloat,
  kInt64,
  kUint64,
  kObjectID,
  kTimestamp,
  kVarchar,
};

// The interfaces a value can satisfy. Code that needs to know what a value is asks
// which of these it satisfies, never which type it has: NULL satisfies SQLNull,
// SQLBool, SQLDate, SQLObjectID, SQLTimestamp and SQLVarchar, but no numeric one.
enum class Iface : uint16_t {
  kSQLBool = 1 << 0,
  kSQLDate = 1 << 1,
  kSQLNumber = 1 << 2,
  kSQLObjectID = 1 << 3,
  kSQLTimestamp = 1 << 4,
  kSQLVarchar = 1 << 5,
  kSQLDecimal128 = 1 << 6,
  kSQLFloat = 1 << 7,
  kSQLInt64 = 1 << 8,
  kSQLUint64 = 1 << 9,
  kSQLNull = 1 << 10,
};

// What Value() hands out: the boolean, double, signed or unsigned integer, text,
// time, decimal or object id of the value (NULL gives false).
using NativeValue = std::variant<bool, double, int64_t, uint64_t, std::string, Time,
                                 mathutil::Decimal, primitive::ObjectID>;

class SQLValue {
 public:
  // The NULL value of the base family.
  SQLValue() = default;
  // Copies share a long text or decimal (a reference count); other values are copied
  // as their 32 bytes.
  SQLValue(const SQLValue& other) noexcept {
    CopyFields(other);
    Retain();
  }
  // The moved-from value is NULL and owns nothing.
  SQLValue(SQLValue&& other) noexcept { TakeFrom(other); }
  SQLValue& operator=(const SQLValue& other) noexcept {
    if (this == &other) return *this;
    other.Retain();
    Release();
    CopyFields(other);
    return *this;
  }
  SQLValue& operator=(SQLValue&& other) noexcept {
    if (this == &other) return *this;
    Release();
    TakeFrom(other);
    return *this;
  }
  ~SQLValue() {
    if (Shares()) ReleaseShared();
  }

  // The value as a BSON element value. Fails for a decimal the 128-bit decimal
  // cannot hold, an object id whose text is not 24 hexadecimal digits and an
  // unsigned integer above the signed 64-bit range.
  Result<bsoncore::OwnedValue> BSONValue() const;
  // The same value in the family `kind` (a bad kind is a programming fault).
  SQLValue CloneWithKind(SQLValueKind kind) const;
  ::dravo::types::EvalType EvalType() const {
    constexpr ::dravo::types::EvalType kOfType[] = {
        types::EvalNull,     types::EvalBoolean, types::EvalDate,   types::EvalDecimal128,
        types::EvalDouble,   types::EvalInt64,   types::EvalUint64, types::EvalObjectID,
        types::EvalDatetime, types::EvalString};
    return kOfType[static_cast<int>(type_)];
  }
  // A datetime of a type without fractional digits (NewSQLWholeSecondsTimestamp).
  bool IsWholeSeconds() const {
    return type_ == ValueType::kTimestamp && inline_size_ == kWholeSeconds;
  }
  // The fractional digits of a datetime's type where the value carries them: 0 for
  // whole seconds, n for one of a DATETIME(n) (NewSQLTimestampOfDigits), -1 for one that
  // shows the milliseconds it holds (and for any other value).
  int32_t DatetimeDigits() const {
    if (type_ != ValueType::kTimestamp) return -1;
    if (inline_size_ == kWholeSeconds) return 0;
    return inline_size_ > kDigitsBase ? inline_size_ - kDigitsBase : -1;
  }
  // A text of MySQL's TIME type (NewSQLTimeText).
  bool IsTimeText() const { return type_ == ValueType::kVarchar && nanos_ == kTimeText; }
  // A hexadecimal or bit literal's bytes (NewSQLBinaryText).
  bool IsBinaryText() const { return type_ == ValueType::kVarchar && nanos_ == kBinaryText; }
  // A double of MySQL's single-precision FLOAT type (NewSQLSingleFloat).
  bool IsSingle() const { return type_ == ValueType::kFloat && inline_size_ == kSingle; }
  bool IsNull() const { return type_ == ValueType::kNull; }
  SQLValueKind Kind() const {
    if constexpr (kCheckValueAccess) AssertValid(kind_);
    return kind_;
  }
  ValueType Type() const { return type_; }
  // Returns true iff the value satisfies the interface.
  bool Satisfies(Iface i) const;

  // Conversions. Each gives a value of its target type in the receiver's kind;
  // only SQLDate, SQLObjectID and SQLTimestamp may give NULL instead. None fails:
  // what cannot be read gives 0, false, NULL or the zero date.
  SQLValue SQLBool() const;
  SQLValue SQLDate() const;
  SQLValue SQLDecimal128() const;
  SQLValue SQLFloat() const;
  SQLValue SQLInt() const;
  SQLValue SQLObjectID() const;
  SQLValue SQLTimestamp() const;
  SQLValue SQLUint() const;
  SQLValue SQLVarchar() const;

  // Bytes charged for the value in memory limits: what it takes from the allocator, its
  // 32 bytes and the block of a long text or decimal (a share of the block for each
  // copy that shares it: each copy is charged the whole, as a copy may outlive the
  // others).
  uint64_t Size() const;
  // True when both values share one block (a text or decimal, and its copy).
  bool SharesBlockWith(const SQLValue& o) const {
    return Shares() && o.Shares() && p_.ref == o.p_.ref;
  }
  // Starts loading the long text or decimal the value shares, for a pass that reads,
  // measures or frees many scattered values; nothing for a value held in its 32 bytes.
  void PrefetchShared() const {
    if (Shares()) __builtin_prefetch(p_.ref);
  }
  // The SQL text form ("NULL" for NULL; a decimal with every place of its scale, as
  // MySQL writes it: 1.50 is "1.50").
  std::string String() const;
  NativeValue Value() const;
  // The value's bytes in a MySQL text-protocol row, or nullopt (the NULL marker).
  // Only strings and object ids use the client's character set and the maximum
  // length (0: no limit); they fail only when the character set conversion does.
  Result<std::optional<std::string>> WireProtocolEncode(const collation::Charset& charset,
                                                        uint64_t max_length) const;
  // The same bytes appended to *out, the way a row is written: true when appended,
  // false for NULL (nothing appended). For a utf8 client nothing is allocated but
  // what *out may need to grow.
  Result<bool> AppendWireProtocol(std::string* out, const collation::Charset& charset,
                                  uint64_t max_length) const;

  // The record name that %T shows: "values.MySQLVarchar", "values.BaseSQLNull".
  std::string TypeName() const;

  // The stored payload. REQUIRES: the value has the matching type (a programming
  // fault otherwise).
  bool BoolVal() const {  // kBool
    Expect(ValueType::kBool);
    return p_.i != 0;
  }
  double FloatVal() const {  // kFloat
    Expect(ValueType::kFloat);
    return p_.f;
  }
  int64_t Int64Val() const {  // kInt64
    Expect(ValueType::kInt64);
    return p_.i;
  }
  uint64_t Uint64Val() const {  // kUint64
    Expect(ValueType::kUint64);
    return p_.u;
  }
  // kVarchar, kObjectID: a view valid while this value (or a copy of it) lives.
  std::string_view TextVal() const {
    if (type_ != ValueType::kObjectID) Expect(ValueType::kVarchar);
    return Text();
  }
  mathutil::Decimal DecimalVal() const;  // kDecimal128
  Time TimeVal() const;                  // kDate, kTimestamp

 private:
  friend SQLValue NewSQLNull(SQLValueKind);
  friend SQLValue NewSQLBool(SQLValueKind, bool);
  friend SQLValue NewSQLDate(SQLValueKind, Time);
  friend SQLValue NewSQLDecimal128(SQLValueKind, mathutil::Decimal);
  friend SQLValue NewSQLDecimal128(SQLValueKind, const primitive::Decimal128&);
  friend SQLValue NewSQLFloat(SQLValueKind, double);
  friend SQLValue NewSQLSingleFloat(SQLValueKind, double);
  friend SQLValue NewSQLInt64(SQLValueKind, int64_t);
  friend SQLValue NewSQLUint64(SQLValueKind, uint64_t);
  friend SQLValue NewSQLObjectID(SQLValueKind, std::string_view);
  friend SQLValue NewSQLTimestamp(SQLValueKind, Time);
  friend SQLValue NewSQLWholeSecondsTimestamp(SQLValueKind, Time);
  friend SQLValue NewSQLTimestampOfDigits(SQLValueKind, Time, int32_t);
  friend SQLValue NewSQLTimeText(SQLValueKind, std::string_view);
  friend SQLValue NewSQLBinaryText(SQLValueKind, std::string_view);
  friend SQLValue NewSQLVarchar(SQLValueKind, std::string_view);

  // Where a text or decimal lives; the shared forms come last (see Shares).
  enum class Storage : uint8_t {
    kNone,           // numbers, times, NULL
    kInlineText,     // p_.text, inline_size_ bytes
    kDecimal128,     // p_.d128: the BSON decimal, finite
    kInlineDecimal,  // p_.d128: a coefficient of at most 38 digits (two's complement),
                     // nanos_: its exponent
    kSharedText,     // p_.ref: a SharedText
    kSharedDecimal,  // p_.ref: a SharedDecimal
  };
  struct SharedText;
  struct SharedDecimal;
  static constexpr size_t kInlineTextCapacity = 24;

  SQLValue(ValueType t, SQLValueKind k) : type_(t), kind_(k) {}
  void SetText(std::string_view s);
  std::string_view Text() const {
    if (storage_ == Storage::kInlineText) return std::string_view(p_.text, inline_size_);
    return SharedTextView();
  }
  std::string_view SharedTextView() const;
  // The exact decimal (made from the 16 bytes when the value holds those).
  mathutil::Decimal Dec() const;
  // The two text forms of the decimal, appended.
  void AppendDecimalText(std::string& out) const;
  // The text of a boolean, double or integer, appended.
  void AppendNumberText(std::string& out) const;
  Time StoredTime() const { return Time::FromUnix(p_.t.seconds, nanos_, p_.t.offset); }
  void Expect(ValueType t) const {
    if constexpr (kCheckValueAccess) {
      if (type_ != t) WrongPayload(t);
    }
  }
  [[noreturn]] void WrongPayload(ValueType t) const;
  bool Shares() const { return storage_ >= Storage::kSharedText; }
  void Retain() const {
    if (Shares()) RetainShared();
  }
  void Release() {
    if (Shares()) ReleaseShared();
    storage_ = Storage::kNone;
  }
  void RetainShared() const;
  void ReleaseShared();
  void CopyFields(const SQLValue& other) {
    type_ = other.type_;
    kind_ = other.kind_;
    storage_ = other.storage_;
    inline_size_ = other.inline_size_;
    nanos_ = other.nanos_;
    p_ = other.p_;
  }
  void TakeFrom(SQLValue& other) {
    CopyFields(other);
    other.storage_ = Storage::kNone;
    other.type_ = ValueType::kNull;
  }

  ValueType type_ = ValueType::kNull;
  SQLValueKind kind_ = VariableSQLValueKind;
  Storage storage_ = Storage::kNone;
  // Inline texts: the bytes of p_.text in use. Datetimes: kWholeSeconds for one of a
  // type without fractional digits (NewSQLWholeSecondsTimestamp), kDigitsBase + n for
  // one of n digits (NewSQLTimestampOfDigits), else 0. Doubles:
  // kSingle for one of the single-precision type (NewSQLSingleFloat), else 0.
  uint8_t inline_size_ = 0;
  static constexpr uint8_t kWholeSeconds = 1;
  static constexpr uint8_t kDigitsBase = 1;
  static constexpr uint8_t kSingle = 1;
  // Times: nanoseconds within the second. Decimals: the exponent. Texts: kTimeText
  // for one of the TIME type (NewSQLTimeText), kBinaryText for a literal's bytes
  // (NewSQLBinaryText), else 0.
  uint32_t nanos_ = 0;
  static constexpr uint32_t kTimeText = 1;
  static constexpr uint32_t kBinaryText = 2;
  union Payload {
    int64_t i = 0;  // int64, bool (0 or 1)
    uint64_t u;
    double f;
    struct TimeParts {
      int64_t seconds;  // Unix seconds
      int16_t offset;   // minutes east of UTC
    } t;
    struct Decimal128Parts {
      uint64_t high;
      uint64_t low;
    } d128;
    char text[kInlineTextCapacity];
    const void* ref;
  } p_;
};
static_assert(sizeof(SQLValue) == 32);

namespace values_internal {
// The fault of a constructor given a kind outside 1 to 3.
[[noreturn]] void BadKind(SQLValueKind kind, std::string_view constructor);
inline void CheckKind(SQLValueKind kind, std::string_view constructor) {
  if (kind < DravoSQLValueKind || kind > VariableSQLValueKind) [[unlikely]] {
    BadKind(kind, constructor);
  }
}
}  // namespace values_internal

// Constructors. A kind outside 1 to 3 is a programming fault. Those of NULL, booleans and
// numbers are inline: every evaluated row makes some.
inline SQLValue NewSQLNull(SQLValueKind kind) {
  values_internal::CheckKind(kind, "newSQLNull");
  return SQLValue(ValueType::kNull, kind);
}
inline SQLValue NewSQLBool(SQLValueKind kind, bool b) {
  values_internal::CheckKind(kind, "newSQLBool");
  SQLValue v(ValueType::kBool, kind);
  v.p_.i = b ? 1 : 0;
  return v;
}
// Midnight UTC of the calendar day t shows in its own zone.
SQLValue NewSQLDate(SQLValueKind kind, Time t);
SQLValue NewSQLDecimal128(SQLValueKind kind, mathutil::Decimal d);
// A decimal read from BSON, kept in its 16 bytes. REQUIRES: finite (a NaN or an
// infinity is a programming fault).
SQLValue NewSQLDecimal128(SQLValueKind kind, const primitive::Decimal128& d);
inline SQLValue NewSQLFloat(SQLValueKind kind, double f) {
  values_internal::CheckKind(kind, "newSQLFloat");
  SQLValue v(ValueType::kFloat, kind);
  v.p_.f = f;
  return v;
}
// A value of MySQL's FLOAT type: f rounded to single precision (held within the
// largest finite floats), computed with as that double, and written with the six
// significant digits a float holds ("1.23457", "1704070000000", "3.40282e38").
SQLValue NewSQLSingleFloat(SQLValueKind kind, double f);
inline SQLValue NewSQLInt64(SQLValueKind kind, int64_t i) {
  values_internal::CheckKind(kind, "newSQLInt64");
  SQLValue v(ValueType::kInt64, kind);
  v.p_.i = i;
  return v;
}
inline SQLValue NewSQLUint64(SQLValueKind kind, uint64_t u) {
  values_internal::CheckKind(kind, "newSQLUint64");
  SQLValue v(ValueType::kUint64, kind);
  v.p_.u = u;
  return v;
}
// The text as given, letter case included.
SQLValue NewSQLObjectID(SQLValueKind kind, std::string_view hex);
// t unchanged: fraction and zone kept.
SQLValue NewSQLTimestamp(SQLValueKind kind, Time t);
// A datetime of a type without fractional digits, as MySQL's DATETIME (a literal
// written without a fraction, NOW(), CONVERT to DATETIME): t with its fraction
// dropped, and a text without one. A stored datetime holds milliseconds, and its
// text shows them.
SQLValue NewSQLWholeSecondsTimestamp(SQLValueKind kind, Time t);
// A datetime of MySQL's DATETIME(digits) type (a literal written with that many
// fractional digits): t cut to them, and a text with exactly them. 0 digits is a
// whole-seconds datetime; more than 6 are 6.
SQLValue NewSQLTimestampOfDigits(SQLValueKind kind, Time t, int32_t digits);
// A datetime v as a column of datetimes holds it: as it is in a column of whole
// seconds, at the digits of one whose type fixes them (`digits` above 0), else with the
// milliseconds it holds, whatever digits v's own type had. Any other value as it is.
SQLValue DatetimeAtColumnDigits(const SQLValue& v, bool whole_seconds, int32_t digits);
// The text copied: into the value when short, else into one shared allocation.
SQLValue NewSQLVarchar(SQLValueKind kind, std::string_view s);
// A value of MySQL's TIME type, held as the text MySQL writes of it
// ('-01:30:00', '838:59:59', '10:20:30.25'; REQUIRES: that form): read as a number it
// is its digits hhmmss with its fraction (10203 for '01:02:03'), compared with a text
// or another TIME it is a span, the text read as a TIME. Anywhere else it is a text.
SQLValue NewSQLTimeText(SQLValueKind kind, std::string_view s);
// The bytes of a hexadecimal or bit literal (0x41, X'41', 0b1, B'1'), MySQL's binary
// string: a text of those bytes, which read as a number are the unsigned integer they
// spell (0x41 + 0 is 65; past eight bytes, the last eight's).
SQLValue NewSQLBinaryText(SQLValueKind kind, std::string_view bytes);
// The span, in nanoseconds, of a text read as MySQL reads a TIME ('9' is 9 seconds,
// '1:2' 01:02:00), or nullopt when it reads as none. The date and time functions
// install the reader at start-up; before that nothing reads as a TIME.
using TimeTextReader = std::optional<int64_t> (*)(std::string_view);
void SetTimeTextReader(TimeTextReader reader);
std::optional<int64_t> ReadTimeText(std::string_view s);
// A TIME text made a DATETIME, as MySQL makes one: its span after the current date's
// midnight (UTC, the server's zone), without fractional digits when the text has none;
// NULL for a text that reads as no TIME. A TIME made a DATE is the current date. The
// current date is StatementNow()'s.
SQLValue TimeOnToday(const SQLValue& v);
SQLValue TimeToday(const SQLValue& v);

// The instant of the statement the thread runs (MySQL reads the clock once per
// statement, so every TIME a statement puts on the current date lands on one date);
// the clock's reading where no StatementInstant is set.
std::chrono::system_clock::time_point StatementNow();
// Sets StatementNow() for the thread while it lives, and the one before again after:
// a statement's run sets it, and so does the task that makes its rows.
class StatementInstant {
 public:
  explicit StatementInstant(std::chrono::system_clock::time_point at);
  ~StatementInstant();
  StatementInstant(const StatementInstant&) = delete;
  StatementInstant& operator=(const StatementInstant&) = delete;

 private:
  std::optional<std::chrono::system_clock::time_point> previous_;
};
// The string of the text when present, otherwise the NULL value of the kind.
SQLValue NewSQLVarcharFromOpt(SQLValueKind kind, const option::String& s);

// Native readings through the value's own conversions (NULL reads as 0, false or "").
inline bool Bool(const SQLValue& v) {
  if (v.Type() == ValueType::kBool) return v.BoolVal();
  return v.SQLBool().BoolVal();
}
mathutil::Decimal Decimal(const SQLValue& v);
double Float64(const SQLValue& v);
int64_t Int64(const SQLValue& v);
uint64_t Uint64(const SQLValue& v);
// The datetime of a date or datetime; a value whose datetime conversion is NULL
// gives the zero date.
Time Timestamp(const SQLValue& v);
std::string String(const SQLValue& v);

bool IsOne(const SQLValue& v);
bool IsZero(const SQLValue& v);
// False for NULL; otherwise !Bool(v).
bool IsFalsy(const SQLValue& v);
bool HasNullValue(std::span<const SQLValue> values);
// The bytes charged for rows of values: each row's block and what its values hold.
uint64_t SQLValuesSize(std::span<const std::vector<SQLValue>> rows);

// v converted to the evaluation type t; NULL stays NULL whatever t is. A target
// outside the conversion table (the UUID subtypes 248 and 249, uint32, time, and
// every non-scalar code) is refused with MySQL error 1105, since column types come
// from schemas read from files and databases.
Result<SQLValue> ConvertTo(const SQLValue& v, ::dravo::types::EvalType t);

// A value with a name: a cell of the generated catalog tables and variable listings.
struct NamedSQLValue {
  std::string Name;
  SQLValue Value;
};

// Returns true iff the document type name is one of the four UUID column types.
bool IsUUID(std::string_view dravo_type);

}  // namespace dravo::values
