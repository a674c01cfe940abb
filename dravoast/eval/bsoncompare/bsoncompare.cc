/*
 * Orders two values in two steps: their types are ranked first, and the contents are read only
 * when the ranks are equal. Numbers share one rank and take a decimal, double or integer path,
 * whichever loses nothing for the pair. Documents, arrays and code scopes are walked in step, and
 * each pair of values goes back through Compare, so the recursion is as deep as the nesting.
 * Orders are folded to -1, 0 or 1, and an error from a nested pair is handed up unchanged.
 */
#include "dravoast/eval/bsoncompare/bsoncompare.h"

#include <cmath>
#include <cstring>
#include <string>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/internal/bsonutil/values.h"
#include "dravoast/internal/decimalutil/decimalutil.h"
#include "internal/textfmt/float.h"

namespace dravo::dravoast::bsoncompare {
namespace {

using bsontype::Type;

// Only the order of the ranks counts, except for 10: Compare tests for that number to let numeric
// types mix. Types that share any other rank are equal in rank but cannot be compared with each
// other. There is no default label, so a code outside the enum drops out of the switch to the
// throw.
int canonicalizeType(Type t) {
  switch (t) {
    case Type::Undefined:
    case Type::MinKey:
      return 0;
    case Type::Null:
      return 5;
    case Type::Double:
    case Type::Int32:
    case Type::Int64:
    case Type::Decimal128:
      return 10;
    case Type::String:
    case Type::Symbol:
      return 15;
    case Type::EmbeddedDocument:
      return 20;
    case Type::Array:
      return 25;
    case Type::Binary:
      return 30;
    case Type::ObjectID:
      return 35;
    case Type::Boolean:
      return 40;
    case Type::DateTime:
      return 45;
    case Type::Timestamp:
      return 47;
    case Type::Regex:
      return 50;
    case Type::DBPointer:
      return 55;
    case Type::JavaScript:
      return 60;
    case Type::CodeWithScope:
      return 65;
    case Type::MaxKey:
      return 255;
  }
  throw InternalFault("unknown type " + std::string(bsontype::String(t)) + " " +
                      std::to_string(static_cast<int>(t)));
}

// Needs only operator<. A NaN is neither less nor greater than anything and would come out as 0,
// so callers must deal with NaN first.
template <typename T>
int Three(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// string_view compares chars as unsigned bytes, so 0xff orders after "a", and a text orders after
// its own prefix. Only the sign of its result is defined, hence the folding.
int Bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int Bytes(bsoncore::ByteView a, bsoncore::ByteView b) {
  return Bytes(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()),
               std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

Status CannotCompare(Type a, Type b) {
  return NewError("cannot compare " + std::string(bsonutil::TypeToString(a)) + " to " +
                  std::string(bsonutil::TypeToString(b)));
}

// The comparison form of a number for the exact decimal order; a double goes
// through its shortest text, as the decimal it reads as.
Result<decimalutil::Decimal128> DecimalForm(const bsoncore::Value& v) {
  switch (v.Type) {
    case Type::Int32:
      return decimalutil::FromInt32(v.Int32());
    case Type::Int64:
      return decimalutil::FromInt64(v.Int64());
    case Type::Double: {
      // 0.1 becomes the decimal 0.1 and so equals a stored decimal 0.1; the exact binary value of
      // the double, slightly above 0.1, would not.
      DRAVO_ASSIGN_OR_RETURN(primitive::Decimal128 d,
                             primitive::ParseDecimal128(textfmt::FormatG(v.Double())));
      return decimalutil::FromPrimitive(d);
    }
    // CompareNumbers runs only for values of the numeric rank, so what is left here is a
    // Decimal128.
    default:
      return decimalutil::FromPrimitive(v.Decimal128());
  }
}

// A double against an int64 exactly: the integer is not rounded to a double.
int CompareDoubleToInt64(double d, int64_t i) {
  // 2^63 is exact as a double while INT64_MAX is not, so the upper bound is tested with >=. -2^63
  // is itself an int64, so the lower test is strict. Both tests, which also catch the infinities,
  // must come before the cast below, which is undefined out of range. NaN would pass them; the
  // caller keeps it out.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (d >= kTwo63) return 1;
  if (d < -kTwo63) return -1;
  double t = std::trunc(d);
  int64_t whole = static_cast<int64_t>(t);
  // Different whole parts settle the order; otherwise the fraction does. For -1.5 against -1,
  // trunc gives -1, the whole parts tie, and Three(-1.5, -1.0) gives -1.
  if (whole != i) return whole < i ? -1 : 1;
  return Three(d, t);
}

Result<int> CompareNumbers(const bsoncore::Value& a, const bsoncore::Value& b) {
  // One decimal operand moves both to decimal form. Its 34 digits hold any int64 exactly.
  if (a.Type == Type::Decimal128 || b.Type == Type::Decimal128) {
    DRAVO_ASSIGN_OR_RETURN(decimalutil::Decimal128 x, DecimalForm(a));
    DRAVO_ASSIGN_OR_RETURN(decimalutil::Decimal128 y, DecimalForm(b));
    return decimalutil::Compare(x, y);
  }
  if (a.Type == Type::Double || b.Type == Type::Double) {
    if (a.Type == Type::Double && b.Type == Type::Double) {
      // The NaN result is a difference of two flags: NaN on the left only gives 0 - 1 = -1, on the
      // right only 1, on both sides 0.
      double x = a.Double(), y = b.Double();
      // NaN equals NaN and orders below every other number, as the database orders them.
      if (std::isnan(x) || std::isnan(y)) return std::isnan(y) - std::isnan(x);
      return Three(x, y);
    }
    // From here one side is a double and the other an integer. The order is worked out as double
    // against integer and negated when the double was b: int64 9007199254740993 against double
    // 9007199254740992 gives c = -1, so the answer is 1.
    bool a_double = a.Type == Type::Double;
    double d = a_double ? a.Double() : b.Double();
    const bsoncore::Value& other = a_double ? b : a;
    int64_t i = other.Type == Type::Int32 ? other.Int32() : other.Int64();
    int c = std::isnan(d) ? -1 : CompareDoubleToInt64(d, i);
    return a_double ? c : -c;
  }
  int64_t x = a.Type == Type::Int32 ? a.Int32() : a.Int64();
  int64_t y = b.Type == Type::Int32 ? b.Int32() : b.Int64();
  return Three(x, y);
}

// Objects, arrays and scopes: element by element, key before value.
Result<int> CompareElements(bsoncore::Document a, bsoncore::Document b) {
  bsoncore::ByteView ra = a.Bytes(), rb = b.Bytes();
  // Skip the length prefixes; the trailing 0 ends each walk.
  ra = ra.size() >= 4 ? ra.subspan(4) : bsoncore::ByteView();
  rb = rb.size() >= 4 ? rb.subspan(4) : bsoncore::ByteView();
  while (true) {
    // A single remaining byte is the terminator. The empty result used then has ok unset, which
    // marks this side as finished.
    bsoncore::ReadResult<bsoncore::Element> ea =
        ra.size() > 1 ? bsoncore::ReadElement(ra) : bsoncore::ReadResult<bsoncore::Element>{};
    bsoncore::ReadResult<bsoncore::Element> eb =
        rb.size() > 1 ? bsoncore::ReadElement(rb) : bsoncore::ReadResult<bsoncore::Element>{};
    // Everything before was equal, so the side that ends first orders first: {"a": 1} comes before
    // {"a": 1, "b": 1}.
    if (!ea.ok) return eb.ok ? -1 : 0;
    if (!eb.ok) return 1;
    // {"a": 1} orders before {"b": 0} on the key alone. In well-formed arrays the keys are the
    // positions, so they tie and the values decide.
    int keys = Bytes(ea.value.Key(), eb.value.Key());
    if (keys != 0) return keys;
    // Since the walk stops at the first difference, a pair that cannot be compared is an error
    // only if everything before it is equal.
    DRAVO_ASSIGN_OR_RETURN(int c, Compare(ea.value.Value(), eb.value.Value()));
    if (c != 0) return c;
    ra = ea.rest;
    rb = eb.rest;
  }
}

}  // namespace

Result<int> Compare(const bsoncore::Value& a, const bsoncore::Value& b) {
  // Both types are ranked before anything is decided, so an unknown code on either side throws
  // whatever the other side is.
  int rank_a = canonicalizeType(a.Type);
  int rank_b = canonicalizeType(b.Type);
  if (rank_a != rank_b) return rank_a < rank_b ? -1 : 1;
  // Past this line both values have the same type unless they are numbers; the cases below rely on
  // it when they read b with the accessor that fits a.
  if (a.Type != b.Type && rank_a != 10) return CannotCompare(a.Type, b.Type);
  switch (a.Type) {
    case Type::Double:
    case Type::Int32:
    case Type::Int64:
    case Type::Decimal128:
      return CompareNumbers(a, b);
    case Type::String:
      return Bytes(a.StringValue(), b.StringValue());
    case Type::Symbol:
      return Bytes(a.Symbol(), b.Symbol());
    case Type::JavaScript:
      return Bytes(a.JavaScript(), b.JavaScript());
    case Type::EmbeddedDocument:
      return CompareElements(a.Document(), b.Document());
    case Type::Array:
      return CompareElements(a.Array(), b.Array());
    // Length comes first, then the bytes, then the subtype: the single byte 9 orders before the
    // two bytes 0, 0 whatever their subtypes.
    case Type::Binary: {
      bsoncore::BinaryView x = a.Binary(), y = b.Binary();
      if (x.Data.size() != y.Data.size()) return x.Data.size() < y.Data.size() ? -1 : 1;
      int c = Bytes(x.Data, y.Data);
      return c != 0 ? c : Three(x.Subtype, y.Subtype);
    }
    case Type::ObjectID: {
      primitive::ObjectID x = a.ObjectID(), y = b.ObjectID();
      int c = std::memcmp(x.bytes.data(), y.bytes.data(), 12);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Type::Boolean:
      return Three(a.Boolean(), b.Boolean());
    case Type::DateTime:
      return Three(a.DateTime(), b.DateTime());
    case Type::Timestamp: {
      primitive::Timestamp x = a.Timestamp(), y = b.Timestamp();
      // The seconds decide; the increment only breaks ties.
      int c = Three(x.T, y.T);
      return c != 0 ? c : Three(x.I, y.I);
    }
    case Type::Regex: {
      primitive::Regex x = a.Regex(), y = b.Regex();
      int c = Bytes(x.Pattern, y.Pattern);
      return c != 0 ? c : Bytes(x.Options, y.Options);
    }
    case Type::DBPointer: {
      primitive::DBPointer x = a.DBPointer(), y = b.DBPointer();
      // The namespace goes by length before content, unlike a string: "b" orders before "aa" here.
      // The object id breaks ties.
      if (x.DB.size() != y.DB.size()) return x.DB.size() < y.DB.size() ? -1 : 1;
      int c = Bytes(x.DB, y.DB);
      if (c != 0) return c;
      int o = std::memcmp(x.Pointer.bytes.data(), y.Pointer.bytes.data(), 12);
      return o < 0 ? -1 : (o > 0 ? 1 : 0);
    }
    case Type::CodeWithScope: {
      bsoncore::CodeWithScopeView x = a.CodeWithScope(), y = b.CodeWithScope();
      int c = Bytes(x.Code, y.Code);
      if (c != 0) return c;
      return CompareElements(x.Scope, y.Scope);
    }
    default:
      // undefined, null, minKey and maxKey: all values of the type are equal.
      return 0;
  }
}

}  // namespace dravo::dravoast::bsoncompare
