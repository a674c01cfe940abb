/*
 * Exercises the getters, integer conversions, equality and validation of bsoncore::Value, and the
 * copying done by OwnedValue. Of puts a type code on a byte buffer without copying it, and Caught
 * turns a thrown RawFault into a Status whose kind and text can be checked. Buffers are built from
 * hex or with the Append functions, and several are read under more than one type code to show
 * that the code, not the bytes, decides which getter answers.
 */
#include "dravo-driver/x/bsonx/bsoncore/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/test_util.h"

namespace dravo::bsoncore {
namespace {

using bsontype::Type;
using testing::Hex;

// The result only views `b`, so the buffer must outlive it. A temporary buffer works when the
// whole check is one expression.
Value Of(Type t, const Buffer& b) { return Value{t, ByteView(b)}; }

// An OK status means that nothing was thrown, so a check for a certain error then fails.
// Exceptions other than RawFault pass through to the test framework.
template <typename F>
Status Caught(F f) {
  try {
    f();
  } catch (const RawFault& fault) {
    return fault.error();
  }
  return Status::OK();
}

TEST(ValueGetterTest, EmptyValueRefusesEverything) {
  // The default type code is 0, which no getter asks for. That is why Int32 reports a type error
  // here and not short bytes, although Data is empty.
  Value v;
  Status s = Caught([&] { (void)v.Int32(); });
  ASSERT_NE(s.As<ElementTypeError>(), nullptr);
  EXPECT_EQ(s.ToString(), "Call of bsoncore.Value.Int32 on invalid type");
  EXPECT_EQ(Caught([&] { (void)v.Document(); }).ToString(),
            "Call of bsoncore.Value.Document on invalid type");
  EXPECT_FALSE(v.Int32OK());
  EXPECT_FALSE(v.StringValueOK());
  EXPECT_FALSE(v.DocumentOK());
  EXPECT_FALSE(v.TimeOK());
  EXPECT_FALSE(v.IsNumber());
  EXPECT_TRUE(InsufficientBytesError::Equal(v.Validate()));
}

TEST(ValueGetterTest, ShortBytes) {
  Buffer three = Hex("01 00 00");
  Value v = Of(Type::Int32, three);
  Status s = Caught([&] { (void)v.Int32(); });
  ASSERT_NE(s.As<InsufficientBytesError>(), nullptr);
  EXPECT_EQ(s.As<InsufficientBytesError>()->Source(), three);
  EXPECT_EQ(s.As<InsufficientBytesError>()->Remaining(), three);
  EXPECT_FALSE(v.Int32OK());
  Buffer five = Hex("07 00 00 00 ff");
  // The first four bytes are little-endian 7; the trailing ff is ignored.
  EXPECT_EQ(Of(Type::Int32, five).Int32(), 7);

  // One byte of value 2: it is readable, so the getter gives false and no error.
  Buffer two = Hex("02");
  EXPECT_FALSE(Of(Type::Boolean, two).Boolean());
  Buffer none;
  EXPECT_TRUE(
      InsufficientBytesError::Equal(Caught([&] { (void)Of(Type::Boolean, none).Boolean(); })));
}

TEST(ValueGetterTest, EveryType) {
  Buffer b;
  AppendDouble(b, 2.5);
  EXPECT_EQ(Of(Type::Double, b).Double(), 2.5);
  b.clear();
  AppendString(b, "hé");
  EXPECT_EQ(Of(Type::String, b).StringValue(), "hé");
  // The three text types share one layout, so the same buffer answers under each code.
  EXPECT_EQ(Of(Type::JavaScript, b).JavaScript(), "hé");
  EXPECT_EQ(Of(Type::Symbol, b).Symbol(), "hé");
  // The smallest document: a little-endian length of 5 that counts itself, then the closing zero
  // byte.
  b = Hex("05 00 00 00 00");
  EXPECT_EQ(Of(Type::EmbeddedDocument, b).Document().size(), 5u);
  EXPECT_EQ(Of(Type::Array, b).Array().size(), 5u);
  b.clear();
  AppendBinary(b, 0x80, Hex("61 62 63"));
  BinaryView bin = Of(Type::Binary, b).Binary();
  EXPECT_EQ(bin.Subtype, 0x80);
  EXPECT_EQ(bin.Data.size(), 3u);
  b.clear();
  primitive::ObjectID oid = primitive::NewObjectID();
  AppendObjectID(b, oid);
  EXPECT_EQ(Of(Type::ObjectID, b).ObjectID(), oid);
  b.clear();
  AppendDateTime(b, -1);
  EXPECT_EQ(Of(Type::DateTime, b).DateTime(), -1);
  // One millisecond before the epoch: 1969-12-31 23:59:59.999 UTC.
  EXPECT_EQ(Of(Type::DateTime, b).Time().time_since_epoch().count(), -1);
  b.clear();
  AppendRegex(b, "a/b", "xmi");
  EXPECT_EQ(Of(Type::Regex, b).Regex().Options, "xmi");
  b.clear();
  AppendDBPointer(b, "db.c", oid);
  EXPECT_EQ(Of(Type::DBPointer, b).DBPointer().Pointer, oid);
  b.clear();
  AppendCodeWithScope(b, "f()", Hex("05 00 00 00 00"));
  CodeWithScopeView cws = Of(Type::CodeWithScope, b).CodeWithScope();
  EXPECT_EQ(cws.Code, "f()");
  EXPECT_EQ(cws.Scope.size(), 5u);
  // The first four bytes are the increment, 1, and the next four the seconds, 2. Read as one
  // little-endian int64 they give 0x0000000200000001.
  b = Hex("01 00 00 00 02 00 00 00");
  primitive::Timestamp ts = Of(Type::Timestamp, b).Timestamp();
  EXPECT_EQ(ts.T, 2u);
  EXPECT_EQ(ts.I, 1u);
  EXPECT_EQ(Of(Type::Int64, b).Int64(), 0x0000000200000001LL);
  b.clear();
  AppendDecimal128(b, *primitive::ParseDecimal128("1.5"));
  EXPECT_EQ(Of(Type::Decimal128, b).Decimal128().String(), "1.5");
  // The sixteen bytes of the decimal would suffice for a double, so it is the type check that
  // refuses.
  EXPECT_EQ(Caught([&] { (void)Of(Type::Decimal128, b).Double(); }).ToString(),
            "Call of bsoncore.Value.Double on 128-bit decimal type");
}

TEST(ValueConversionTest, AsInt32AndAsInt64) {
  auto dbl = [](double f) {
    Buffer b;
    AppendDouble(b, f);
    return b;
  };
  struct Case {
    double f;
    int32_t want32;
    int64_t want64;
  };
  const int32_t min32 = std::numeric_limits<int32_t>::min();
  const int64_t min64 = std::numeric_limits<int64_t>::min();
  // The int32 minimum appears both as the mark for out of range (1e10) and as a true result:
  // -2147483648.9 truncates to exactly that value.
  const Case cases[] = {
      {3.9, 3, 3},
      {-3.9, -3, -3},
      {std::nan(""), min32, min64},
      {1e10, min32, 10000000000LL},
      {-1e10, min32, -10000000000LL},
      {2147483647.9, 2147483647, 2147483647},
      {-2147483648.9, min32, -2147483648LL},
      {2147483648.0, min32, 2147483648LL},
      {std::numeric_limits<double>::infinity(), min32, min64},
      {-std::numeric_limits<double>::infinity(), min32, min64},
      {9223372036854775807.0, min32, min64},  // rounds to 2^63, outside
      {-9223372036854775808.0, min32, min64},
      {1e300, min32, min64},
  };
  for (const Case& c : cases) {
    Buffer b = dbl(c.f);
    EXPECT_EQ(Of(Type::Double, b).AsInt32(), c.want32) << c.f;
    EXPECT_EQ(Of(Type::Double, b).AsInt64(), c.want64) << c.f;
    EXPECT_EQ(*Of(Type::Double, b).AsInt32OK(), c.want32) << c.f;
  }
  Buffer i64;
  // 2^31 has only bit 31 set, which is the sign bit once narrowed to 32 bits.
  AppendInt64(i64, 2147483648LL);
  EXPECT_EQ(Of(Type::Int64, i64).AsInt32(), min32);
  i64.clear();
  // 2^32 + 5: the high half is dropped and 5 remains.
  AppendInt64(i64, 4294967301LL);
  EXPECT_EQ(Of(Type::Int64, i64).AsInt32(), 5);
  Buffer i32;
  AppendInt32(i32, -5);
  EXPECT_EQ(Of(Type::Int32, i32).AsInt64(), -5);

  Buffer dec;
  AppendDecimal128(dec, primitive::Decimal128());
  Status s = Caught([&] { (void)Of(Type::Decimal128, dec).AsInt32(); });
  ASSERT_NE(s.As<ElementTypeError>(), nullptr);
  EXPECT_EQ(s.As<ElementTypeError>()->Method(), "bsoncore.Value.AsInt32");
  EXPECT_EQ(s.As<ElementTypeError>()->Type(), Type::Decimal128);
  EXPECT_FALSE(Of(Type::Decimal128, dec).AsInt32OK());
  Buffer str;
  AppendString(str, "1");
  EXPECT_EQ(Caught([&] { (void)Of(Type::String, str).AsInt64(); }).As<ElementTypeError>()->Type(),
            Type::String);
  // Two bytes under the Double code: the type is accepted, so the failure has to be the short
  // read.
  Buffer short_dbl = Hex("00 00");
  EXPECT_TRUE(
      InsufficientBytesError::Equal(Caught([&] { (void)Of(Type::Double, short_dbl).AsInt32(); })));
  EXPECT_FALSE(Of(Type::Double, short_dbl).AsInt64OK());

  Buffer d = dbl(2.5);
  EXPECT_EQ(Of(Type::Double, d).AsFloat64(), 0);
  EXPECT_FALSE(Of(Type::Double, d).AsFloat64OK());
}

TEST(ValueTest, EqualAndValidate) {
  Buffer b = Hex("01 00 00 00");
  EXPECT_TRUE(Of(Type::Int32, b).Equal(Of(Type::Int32, b)));
  // Identical bytes under another code are not equal.
  EXPECT_FALSE(Of(Type::Int32, b).Equal(Value{Type::Symbol, b}));
  EXPECT_TRUE(Value{}.Equal(Value{}));
  Buffer none;
  // These types carry no bytes, so an empty buffer is their full length.
  for (Type t : {Type::Null, Type::Undefined, Type::MinKey, Type::MaxKey}) {
    EXPECT_TRUE(Of(t, none).Validate().ok());
  }
  // 0x14 is not a BSON type code, so no length can be found however many bytes there are.
  EXPECT_FALSE(Of(static_cast<Type>(0x14), b).Validate().ok());
  EXPECT_TRUE(Of(Type::Int32, Hex("01 00 00 00 ff ff")).Validate().ok());
}

// The inner block destroys the source buffer before the read, so 42 (0x2a) can only come from the
// copy inside `owned`.
TEST(OwnedValueTest, OutlivesItsSource) {
  OwnedValue owned;
  {
    Buffer b = Hex("2a 00 00 00");
    owned = OwnedValue::CopyOf(Of(Type::Int32, b));
  }
  EXPECT_EQ(owned.View().Int32(), 42);
}

}  // namespace
}  // namespace dravo::bsoncore
