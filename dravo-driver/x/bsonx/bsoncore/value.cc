/*
 * Implements the typed reads of a raw BSON value. A getter compares the stored type code with the
 * one it wants, hands the bytes to a reader from bsoncore, and turns a mismatch or failed read
 * into a thrown RawFault or, in the OK form, into nullopt. Get and GetOK hold that logic, and a
 * macro stamps out the getter pairs over them. The integer conversions go through ConvertInt
 * instead, which takes three numeric types and reports failure through an enum, so that one body
 * serves both the throwing and the OK form.
 */
#include "dravo-driver/x/bsonx/bsoncore/value.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/internal.h"

namespace dravo::bsoncore {
namespace {

using bsontype::Type;

// The method name is completed to the form callers see in the message, so "Int32" becomes
// "bsoncore.Value.Int32".
[[noreturn]] void ThrowType(const char* method, Type t) {
  throw RawFault(MakeError<ElementTypeError>(std::string("bsoncore.Value.") + method, t));
}

// The same view is passed as the source and as the remaining bytes, because a value is read from
// its first byte and a failed read has consumed nothing.
[[noreturn]] void ThrowShort(ByteView data) {
  throw RawFault(NewInsufficientBytesError(data, data));
}

// One getter pair: the OK form reads or gives nullopt; the plain form throws.
template <typename T, typename R>
std::optional<T> GetOK(const Value& v, Type want, R read) {
  // The type has to be checked first: a reader gets only bytes, so the eight bytes of an Int64
  // would pass as an Int32 made of its first four.
  if (v.Type != want) return std::nullopt;
  auto r = read(v.Data);
  if (!r.ok) return std::nullopt;
  return std::optional<T>(std::move(r.value));
}

// `read` returns a value, the rest and an ok flag. The rest is dropped here, which is why surplus
// bytes are no error.
template <typename T, typename R>
T Get(const Value& v, Type want, const char* method, R read) {
  if (v.Type != want) ThrowType(method, v.Type);
  auto r = read(v.Data);
  if (!r.ok) ThrowShort(v.Data);
  return std::move(r.value);
}

// Doubles to integers without the undefined behaviour of a plain cast: NaN, the
// infinities and values whose truncation lies outside the target range give the
// range's minimum.
template <typename I>
I TruncateDouble(double f) {
  // Built from the minimum because that is a power of two and exact as a double; the int64
  // maximum, 2^63-1, would round up to 2^63.
  constexpr double kLimit = -static_cast<double>(std::numeric_limits<I>::min());  // 2^(bits-1)
  if (std::isnan(f)) return std::numeric_limits<I>::min();
  double t = std::trunc(f);
  // The upper bound is exclusive and the lower one inclusive, both tested after truncation. For
  // int32_t, 2147483647.9 becomes 2147483647 and passes, while 2147483648.0 does not.
  if (t >= kLimit || t < -kLimit) return std::numeric_limits<I>::min();
  return static_cast<I>(t);
}

// The integer conversions: nullopt with the error kind when they cannot convert.
enum class ConvFault { kNone, kType, kShort };

// The 0 returned with a fault is also a legitimate result, so callers must look at `fault` before
// they use the number.
template <typename I>
I ConvertInt(const Value& v, ConvFault* fault) {
  *fault = ConvFault::kNone;
  switch (v.Type) {
    case Type::Double: {
      ReadResult<double> r = ReadDouble(v.Data);
      // Leaves the switch and lands on the kShort assignment below it.
      if (!r.ok) break;
      return TruncateDouble<I>(r.value);
    }
    case Type::Int32: {
      ReadResult<int32_t> r = ReadInt32(v.Data);
      if (!r.ok) break;
      return static_cast<I>(r.value);
    }
    case Type::Int64: {
      ReadResult<int64_t> r = ReadInt64(v.Data);
      if (!r.ok) break;
      // Keeps the low bits, as a two's complement narrowing does.
      return static_cast<I>(r.value);
    }
    // Decimal128 ends up here too, although IsNumber counts it as a number.
    default:
      *fault = ConvFault::kType;
      return 0;
  }
  *fault = ConvFault::kShort;
  return 0;
}

}  // namespace

Status Value::Validate() const {
  // Only a length above Data.size() fails, so spare bytes pass: an Int32 held in six bytes is
  // valid.
  std::optional<int64_t> len = internal::valueLength(Data, Type);
  if (!len || *len > static_cast<int64_t>(Data.size())) {
    return NewInsufficientBytesError(Data, Data);
  }
  return Status::OK();
}

bool Value::IsNumber() const {
  // bsontype:: is spelled out because inside a member function plain `Type` names the field.
  return Type == bsontype::Type::Double || Type == bsontype::Type::Int32 ||
         Type == bsontype::Type::Int64 || Type == bsontype::Type::Decimal128;
}

bool Value::Equal(const Value& other) const {
  // Sizes are compared first to keep memcmp inside both views, and empty data skips it because
  // memcmp must not get a null pointer even for length zero. Doubles are compared as bytes, so 0.0
  // and -0.0 differ.
  return Type == other.Type && Data.size() == other.Data.size() &&
         (Data.empty() || std::memcmp(Data.data(), other.Data.data(), Data.size()) == 0);
}

int32_t Value::AsInt32() const {
  ConvFault fault;
  int32_t v = ConvertInt<int32_t>(*this, &fault);
  if (fault == ConvFault::kType) ThrowType("AsInt32", Type);
  if (fault == ConvFault::kShort) ThrowShort(Data);
  return v;
}

std::optional<int32_t> Value::AsInt32OK() const {
  ConvFault fault;
  int32_t v = ConvertInt<int32_t>(*this, &fault);
  if (fault != ConvFault::kNone) return std::nullopt;
  return v;
}

int64_t Value::AsInt64() const {
  ConvFault fault;
  int64_t v = ConvertInt<int64_t>(*this, &fault);
  if (fault == ConvFault::kType) ThrowType("AsInt64", Type);
  if (fault == ConvFault::kShort) ThrowShort(Data);
  return v;
}

std::optional<int64_t> Value::AsInt64OK() const {
  ConvFault fault;
  int64_t v = ConvertInt<int64_t>(*this, &fault);
  if (fault != ConvFault::kNone) return std::nullopt;
  return v;
}

double Value::AsFloat64() const { return 0; }
std::optional<double> Value::AsFloat64OK() const { return std::nullopt; }
Status Value::Add(const Value&) { return Status::OK(); }

// #Name puts the getter's own name into the type error. Result types that share a name with a
// getter, such as Document, must be passed qualified, since inside Value the method hides the
// class.
#define DRAVO_GETTER(Name, ResultType, TypeCode, Reader)            \
  ResultType Value::Name() const {                                  \
    return Get<ResultType>(*this, bsontype::Type::TypeCode, #Name,  \
                           [](ByteView d) { return Reader(d); });   \
  }                                                                 \
  std::optional<ResultType> Value::Name##OK() const {               \
    return GetOK<ResultType>(*this, bsontype::Type::TypeCode,       \
                             [](ByteView d) { return Reader(d); }); \
  }

DRAVO_GETTER(Double, double, Double, ReadDouble)
DRAVO_GETTER(StringValue, std::string, String, ReadString)
DRAVO_GETTER(Document, bsoncore::Document, EmbeddedDocument, ReadDocument)
DRAVO_GETTER(Array, bsoncore::Document, Array, ReadArray)
DRAVO_GETTER(Binary, BinaryView, Binary, ReadBinary)
DRAVO_GETTER(ObjectID, primitive::ObjectID, ObjectID, ReadObjectID)
DRAVO_GETTER(Boolean, bool, Boolean, ReadBoolean)
DRAVO_GETTER(DateTime, int64_t, DateTime, ReadDateTime)
DRAVO_GETTER(Regex, primitive::Regex, Regex, ReadRegex)
DRAVO_GETTER(DBPointer, primitive::DBPointer, DBPointer, ReadDBPointer)
DRAVO_GETTER(JavaScript, std::string, JavaScript, ReadJavaScript)
DRAVO_GETTER(Symbol, std::string, Symbol, ReadSymbol)
DRAVO_GETTER(CodeWithScope, bsoncore::CodeWithScopeView, CodeWithScope, ReadCodeWithScope)
DRAVO_GETTER(Int32, int32_t, Int32, ReadInt32)
DRAVO_GETTER(Timestamp, primitive::Timestamp, Timestamp, ReadTimestamp)
DRAVO_GETTER(Int64, int64_t, Int64, ReadInt64)
DRAVO_GETTER(Decimal128, primitive::Decimal128, Decimal128, ReadDecimal128)

#undef DRAVO_GETTER

namespace {
// Milliseconds to a point in time; every int64 count of milliseconds fits.
ReadResult<primitive::TimeMillis> ReadTime(ByteView d) {
  ReadResult<int64_t> r = ReadDateTime(d);
  // `ok` is carried over unchanged, so a failed read reaches Get or GetOK as a failure and the
  // time built here is discarded.
  return {primitive::TimeMillis(std::chrono::milliseconds(r.value)), r.rest, r.ok};
}
}  // namespace

primitive::TimeMillis Value::Time() const {
  return Get<primitive::TimeMillis>(*this, bsontype::Type::DateTime, "Time", ReadTime);
}
std::optional<primitive::TimeMillis> Value::TimeOK() const {
  return GetOK<primitive::TimeMillis>(*this, bsontype::Type::DateTime, ReadTime);
}

}  // namespace dravo::bsoncore
