/*
 * Runs the scalar readers, range checks and writers against tables of single values. Decoding
 * tests wrap one encoded value in a reader, pass it through the conversion steps and compare the
 * result or the exact error text. Integer decoding has two steps, a read into int64_t and then a
 * check of the target width, and the helpers here join them, so a row shows which step refuses.
 * Encoding tests write one value into a new document and look at the BSON type chosen for it. Rows
 * share no reader or writer, since reading and writing both move their position.
 */
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dravo-driver/bson/bsoncodecdefaults/test_values.h"

namespace dravo::bsoncodec {
namespace {

using bsontype::Type;
using testing::BinaryV;
using testing::BoolV;
using testing::DoubleV;
using testing::Int32V;
using testing::Int64V;
using testing::OneValue;
using testing::OneValueWriter;
using testing::StringV;
using testing::TypedV;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The signed integer decoders: the 64-bit intermediate, then the target width.
Result<int64_t> DecodeSigned(OneValue v, bool truncate, int bits) {
  // A failed read returns here, so the width check sees only numbers that already fit int64_t.
  // That is why 1e19 asked for with 8 bits names int64 in its error, while 300 passes this line
  // and is refused as int8 on the next.
  DRAVO_ASSIGN_OR_RETURN(int64_t i, ReadSignedValue(*v, truncate));
  DRAVO_RETURN_IF_ERROR(CheckSignedRange(i, bits));
  return i;
}

// One row of the signed table. When error is set, want is not compared and stands at 0.
struct SignedCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture. The value is built when
  // the row runs, which gives each row an unread reader.
  OneValue (*make)();
  bool truncate;
  int bits;
  int64_t want;
  const char* error;  // nullptr for success
};

// Truncation goes toward zero: 3.5 gives 3 and -3.5 gives -3. The limits are not symmetric: the
// double 2^63 is one past the largest int64_t and is refused, while -2^63 is the smallest int64_t
// and is accepted. 1e19 is a whole number, so it fails as an overflow even without truncation, but
// NaN without truncation gets the truncation error. Null and undefined decode to 0, true to 1.
TEST(ScalarDecodingTest, SignedIntegersTable) {
  const SignedCase cases[] = {
      {"double 3.5 refused", [] { return DoubleV(3.5); }, false, 32, 0,
       "float64 can only be truncated to an integer type when truncation is enabled"},
      {"double 3.5 truncated", [] { return DoubleV(3.5); }, true, 32, 3, nullptr},
      {"double -3.5 truncated", [] { return DoubleV(-3.5); }, true, 32, -3, nullptr},
      {"1e19 into int64", [] { return DoubleV(1e19); }, false, 64, 0, "1e+19 overflows int64"},
      {"1e19 into int8 checks 64 bits first", [] { return DoubleV(1e19); }, false, 8, 0,
       "1e+19 overflows int64"},
      {"+Inf", [] { return DoubleV(kInf); }, true, 64, 0, "+Inf overflows int64"},
      {"NaN without truncation", [] { return DoubleV(kNaN); }, false, 64, 0,
       "float64 can only be truncated to an integer type when truncation is enabled"},
      // No int64 has these values: an error, never an arbitrary number.
      {"NaN with truncation", [] { return DoubleV(kNaN); }, true, 64, 0, "NaN overflows int64"},
      {"-Inf with truncation", [] { return DoubleV(-kInf); }, true, 64, 0, "-Inf overflows int64"},
      {"below -2^63", [] { return DoubleV(-1e19); }, true, 64, 0, "-1e+19 overflows int64"},
      {"exactly 2^63", [] { return DoubleV(9223372036854775808.0); }, false, 64, 0,
       "9.223372036854776e+18 overflows int64"},
      {"exactly -2^63", [] { return DoubleV(-9223372036854775808.0); }, false, 64,
       std::numeric_limits<int64_t>::min(), nullptr},
      {"300 into int8", [] { return Int64V(300); }, false, 8, 0, "300 overflows int8"},
      {"-129 into int8", [] { return Int64V(-129); }, false, 8, 0, "-129 overflows int8"},
      {"127 into int8", [] { return Int32V(127); }, false, 8, 127, nullptr},
      {"-128 into int8", [] { return Int32V(-128); }, false, 8, -128, nullptr},
      {"40000 into int16", [] { return Int32V(40000); }, false, 16, 0, "40000 overflows int16"},
      {"2^31 into int32", [] { return Int64V(2147483648); }, false, 32, 0,
       "2147483648 overflows int32"},
      {"true", [] { return BoolV(true); }, false, 8, 1, nullptr},
      {"null", [] { return TypedV(Type::Null); }, false, 8, 0, nullptr},
      {"undefined", [] { return TypedV(Type::Undefined); }, false, 64, 0, nullptr},
      {"string", [] { return StringV("7"); }, false, 64, 0,
       "cannot decode string into an integer type"},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<int64_t> got = DecodeSigned(c.make(), c.truncate, c.bits);
    if (c.error == nullptr) {
      // ASSERT leaves the test function at the first row that fails here, so the dereference below
      // never meets an error; the rows after it are then not run.
      ASSERT_TRUE(got.ok()) << got.status().ToString();
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_EQ(got.status().ToString(), c.error);
    }
  }
}

// Callers can recognise this refusal with Is instead of comparing its text, so both integer
// readers have to return the shared error and not a new one with equal wording.
TEST(ScalarDecodingTest, TruncationErrorIsTheSharedValue) {
  EXPECT_TRUE(ReadSignedValue(*DoubleV(0.5), false).status().Is(ErrCannotTruncate()));
  EXPECT_TRUE(ReadUnsignedIntermediate(*DoubleV(0.5), false).status().Is(ErrCannotTruncate()));
}

// The type must be checked before anything is consumed. If a refused read moved the reader,
// ReadString below could no longer return "x", and a caller could not try another decoder on the
// same value.
TEST(ScalarDecodingTest, RefusedTypeStaysUnread) {
  OneValue v = StringV("x");
  EXPECT_FALSE(ReadSignedValue(*v, true).ok());
  Result<std::string> s = v.reader->ReadString();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, "x");
}

// The intermediate is signed even for unsigned targets, so 1e19, which would fit 64 unsigned bits,
// already fails in the read with the int64 text. Negative numbers pass the read and are refused by
// the range check. The kind argument supplies the type name in that second error, which tells uint
// from uint64 at the same 64 bits.
Result<int64_t> DecodeUnsigned(OneValue v, bool truncate, int bits, const char* kind) {
  DRAVO_ASSIGN_OR_RETURN(int64_t i, ReadUnsignedIntermediate(*v, truncate));
  DRAVO_RETURN_IF_ERROR(CheckUnsignedRange(i, bits, kind));
  return i;
}

// NaN and -Inf take another path here than in the signed table: with truncation the read turns
// them into the smallest int64_t, -9223372036854775808, and the range check then refuses that as
// negative, so the text shows this number and not NaN. At the edges, 256.0 is one above the uint8
// limit of 255, and 4294967295 is exactly 2^32 - 1 and passes.
TEST(ScalarDecodingTest, UnsignedIntegersTable) {
  struct Case {
    const char* name;
    OneValue (*make)();
    bool truncate;
    int bits;
    const char* kind;
    int64_t want;
    const char* error;
  };
  const Case cases[] = {
      {"3.5 refused", [] { return DoubleV(3.5); }, false, 8, "uint8", 0,
       "float64 can only be truncated to an integer type when truncation is enabled"},
      {"3.5 truncated", [] { return DoubleV(3.5); }, true, 8, "uint8", 3, nullptr},
      {"256.0 into uint8", [] { return DoubleV(256.0); }, false, 8, "uint8", 0,
       "256 overflows uint8"},
      {"-1 into uint32", [] { return Int32V(-1); }, false, 32, "uint32", 0, "-1 overflows uint32"},
      {"true", [] { return BoolV(true); }, false, 16, "uint16", 1, nullptr},
      {"1e19 into uint64", [] { return DoubleV(1e19); }, false, 64, "uint64", 0,
       "1e+19 overflows int64"},
      {"NaN truncated into uint", [] { return DoubleV(kNaN); }, true, 64, "uint", 0,
       "-9223372036854775808 overflows uint"},
      {"-Inf truncated into uint64", [] { return DoubleV(-kInf); }, true, 64, "uint64", 0,
       "-9223372036854775808 overflows uint64"},
      {"70000 into uint16", [] { return Int32V(70000); }, false, 16, "uint16", 0,
       "70000 overflows uint16"},
      {"4294967295 into uint32", [] { return Int64V(4294967295); }, false, 32, "uint32", 4294967295,
       nullptr},
      {"null", [] { return TypedV(Type::Null); }, false, 32, "uint32", 0, nullptr},
      {"string", [] { return StringV("1"); }, false, 32, "uint32", 0,
       "cannot decode string into an integer type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<int64_t> got = DecodeUnsigned(c.make(), c.truncate, c.bits, c.kind);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.ok()) << got.status().ToString();
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_EQ(got.status().ToString(), c.error);
    }
  }
}

// Differs from ReadUnsignedIntermediate in two ways: null is an error and not 0, even with
// truncation on, and the truncation error has a text that names UintDecodeValue.
TEST(ScalarDecodingTest, StandaloneUintDecoderRefusesNullAndHasItsOwnTruncationText) {
  EXPECT_EQ(ReadUintDecodeValueIntermediate(*TypedV(Type::Null), true).status().ToString(),
            "cannot decode null into an integer type");
  EXPECT_EQ(ReadUintDecodeValueIntermediate(*DoubleV(1.5), false).status().ToString(),
            "UintDecodeValue can only truncate float64 to an integer type when truncation is "
            "enabled");
}

// 16777217 is 2^24 + 1, which float32 cannot hold; it narrows to 16777216, so it needs truncation,
// while 0.5 is exact and does not. 9007199254740993 is 2^53 + 1 and becomes 9007199254740992 as a
// double with no error, because ReadFloatValue takes no truncation flag. NaN and 1e300 are refused
// without truncation; with it, 1e300 becomes infinity.
TEST(ScalarDecodingTest, FloatsTable) {
  struct Case {
    const char* name;
    OneValue (*make)();
    bool truncate;
    // When false, only ReadFloatValue runs and the truncate field has no effect.
    bool to32;
    double want;
    const char* error;
  };
  const Case cases[] = {
      {"16777217 into float32", [] { return Int64V(16777217); }, false, true, 0,
       "float64 can only be truncated to an integer type when truncation is enabled"},
      {"16777217 into float32 truncated", [] { return Int64V(16777217); }, true, true, 16777216.0,
       nullptr},
      {"9007199254740993 into float64", [] { return Int64V(9007199254740993); }, false, false,
       9007199254740992.0, nullptr},
      {"NaN into float32", [] { return DoubleV(kNaN); }, false, true, 0,
       "float64 can only be truncated to an integer type when truncation is enabled"},
      {"1e300 into float32", [] { return DoubleV(1e300); }, false, true, 0,
       "float64 can only be truncated to an integer type when truncation is enabled"},
      {"1e300 into float32 truncated", [] { return DoubleV(1e300); }, true, true, kInf, nullptr},
      {"0.5 into float32", [] { return DoubleV(0.5); }, false, true, 0.5, nullptr},
      {"true", [] { return BoolV(true); }, false, false, 1.0, nullptr},
      {"undefined", [] { return TypedV(Type::Undefined); }, false, true, 0.0, nullptr},
      {"string", [] { return StringV("1"); }, false, false, 0,
       "cannot decode string into a float32 or float64 type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneValue v = c.make();
    Result<double> d = ReadFloatValue(*v);
    // Holds the status of the last step that ran. A failed read skips the narrowing and keeps its
    // own error; otherwise NarrowToFloat32 replaces it for float32 rows.
    Status st = d.status();
    double got = 0;
    if (d.ok()) {
      got = *d;
      if (c.to32) {
        Result<float> f = NarrowToFloat32(*d, c.truncate);
        st = f.status();
        if (f.ok()) got = *f;
      }
    }
    if (c.error == nullptr) {
      ASSERT_TRUE(st.ok()) << st.ToString();
      // Exact comparison is right here: each expected number is representable in the target type,
      // and infinity equals itself.
      EXPECT_EQ(got, c.want);
    } else {
      EXPECT_EQ(st.ToString(), c.error);
    }
  }
  // Just above the largest float rounds back to it; far above is infinite.
  EXPECT_EQ(*NarrowToFloat32(3.4028235e38, true), std::numeric_limits<float>::max());
  // NaN is unequal to itself, so the EXPECT_EQ of the table could not check this result.
  EXPECT_TRUE(std::isnan(*NarrowToFloat32(kNaN, true)));
}

// A number is true unless it equals zero. NaN compares unequal to zero and is true, -0.0 compares
// equal and is false. Null and undefined are false, and a string is refused even when it spells a
// boolean.
TEST(ScalarDecodingTest, BooleansTable) {
  EXPECT_TRUE(*ReadBooleanValue(*DoubleV(kNaN)));
  EXPECT_FALSE(*ReadBooleanValue(*DoubleV(-0.0)));
  EXPECT_TRUE(*ReadBooleanValue(*Int64V(-2)));
  EXPECT_FALSE(*ReadBooleanValue(*Int32V(0)));
  EXPECT_FALSE(*ReadBooleanValue(*TypedV(Type::Null)));
  EXPECT_FALSE(*ReadBooleanValue(*TypedV(Type::Undefined)));
  EXPECT_EQ(ReadBooleanValue(*StringV("true")).status().ToString(),
            "cannot decode string into a boolean");
}

TEST(ScalarDecodingTest, JSONNumberTextTable) {
  struct Case {
    OneValue (*make)();
    const char* want;
  };
  const Case cases[] = {
      {[] { return DoubleV(1.5); }, "1.5"},
      {[] { return DoubleV(2.0); }, "2"},
      {[] { return DoubleV(1e-7); }, "0.0000001"},
      {[] { return DoubleV(1e21); }, "1000000000000000000000"},
      {[] { return DoubleV(kNaN); }, "NaN"},
      {[] { return DoubleV(kInf); }, "+Inf"},
      {[] { return DoubleV(-kInf); }, "-Inf"},
      {[] { return Int64V(-5); }, "-5"},
      {[] { return Int32V(12); }, "12"},
      {[] { return TypedV(Type::Null); }, ""},
  };
  for (const Case& c : cases) {
    // The temporary OneValue lives until the end of this statement, long enough for the read; the
    // result is a std::string with its own characters.
    Result<std::string> got = ReadJSONNumberText(*c.make(), "json.Number");
    ASSERT_TRUE(got.ok()) << got.status().ToString();
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_EQ(ReadJSONNumberText(*BoolV(true), "json.Number").status().ToString(),
            "cannot decode boolean into a json.Number");
}

TEST(ScalarDecodingTest, StringsTable) {
  primitive::ObjectID oid;
  // Bytes 1 to 12 all differ and are below 16, so the hex text shows both the byte order and the
  // leading zeros: 1 becomes 01, 12 becomes 0c.
  for (int i = 0; i < 12; ++i) oid.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
  bsoncore::Buffer oid_bytes;
  bsoncore::AppendObjectID(oid_bytes, oid);
  EXPECT_EQ(*ReadStringValue(*TypedV(Type::ObjectID, oid_bytes), true), "0102030405060708090a0b0c");
  // With the hex flag off the same id gives a string of 12 characters instead of 24 hex digits.
  EXPECT_EQ(ReadStringValue(*TypedV(Type::ObjectID, oid_bytes), false)->size(), 12u);
  EXPECT_EQ(*ReadStringValue(*BinaryV(0, "hi"), true), "hi");
  EXPECT_EQ(*ReadStringValue(*BinaryV(2, "hi"), true), "hi");
  Status bad = ReadStringValue(*BinaryV(4, "hi"), true).status();
  EXPECT_EQ(bad.ToString(),
            "only binary values with subtype 0x00 or 0x02 can be decoded into string, but got "
            "subtype 4");
  // The subtype is also available as a number through the typed error, so callers need not parse
  // the text. The assertion guards the dereference below.
  ASSERT_NE(bad.As<DecodeBinaryError>(), nullptr);
  EXPECT_EQ(bad.As<DecodeBinaryError>()->subtype(), 4);
  EXPECT_EQ(*ReadStringValue(*TypedV(Type::Undefined), true), "");
  // Kept in a variable because the same reader is used again after the refusal.
  OneValue i = Int32V(1);
  EXPECT_EQ(ReadStringValue(*i, true).status().ToString(),
            "cannot decode 32-bit integer into a string type");
  EXPECT_EQ(*i.reader->ReadInt32(), 1);  // still unread
}

TEST(ScalarDecodingTest, TimesTable) {
  Result<Time> t = ReadTimeValue(*TypedV(Type::DateTime,
                                         [] {
                                           bsoncore::Buffer b;
                                           return bsoncore::AppendDateTime(b, -1);
                                         }()),
                                 false);
  ASSERT_TRUE(t.ok());
  // One millisecond before the epoch is stored as second -1 plus 999000000 nanoseconds, that is -1
  // s + 0.999 s = -0.001 s. The seconds round down so that the nanoseconds stay non-negative.
  EXPECT_EQ(t->unix_seconds, -1);
  EXPECT_EQ(t->nanos, 999000000);
  EXPECT_EQ(t->offset, 0);

  Result<Time> s = ReadTimeValue(*StringV("2020-01-02T03:04:05.678+01:00"), false);
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  EXPECT_EQ(s->UnixMilli(), 1577930645678);  // 02:04:05.678 UTC
  EXPECT_EQ(s->offset, 0);
  // The flag changes the offset kept with the time: true keeps the +01:00 of the text as 3600
  // seconds, false gives offset 0 as above.
  Result<Time> kept = ReadTimeValue(*StringV("2020-01-02T03:04:05.678+01:00"), true);
  EXPECT_EQ(kept->offset, 3600);
  // RFC 3339 wants a colon in the offset, so +0100 is an error.
  EXPECT_FALSE(ReadTimeValue(*StringV("2020-01-02T03:04:05.678+0100"), false).ok());

  bsoncore::Buffer ts;
  bsoncore::AppendTimestamp(ts, 1000, 77);
  // A timestamp counts seconds, so 1000 is taken over unscaled, unlike the milliseconds of a
  // date-time.
  EXPECT_EQ(ReadTimeValue(*TypedV(Type::Timestamp, ts), false)->unix_seconds, 1000);

  // Null gives the zero time, which is the start of year 1 in UTC and not the epoch: -62135596800
  // seconds, or 1000 times that in milliseconds.
  Result<Time> zero = ReadTimeValue(*TypedV(Type::Null), false);
  EXPECT_TRUE(zero->IsZero());
  EXPECT_EQ(zero->UnixMilli(), -62135596800000);
  EXPECT_EQ(ReadTimeValue(*BoolV(true), false).status().ToString(),
            "cannot decode boolean into a time.Time");
}

// ---- Encoding ----

TEST(ScalarEncodingTest, SignedWidths) {
  struct Case {
    int64_t v;
    SignedWidth width;
    bool min_size;
    Type want;
  };
  // kNative picks the type by value: 5 fits Int32, while 2147483648 is 2^31, one past its limit,
  // and needs Int64. kInt64 keeps Int64 unless min_size is set and the value fits.
  const Case cases[] = {
      {5, SignedWidth::kNative, false, Type::Int32},
      {5, SignedWidth::kInt64, false, Type::Int64},
      {5, SignedWidth::kInt64, true, Type::Int32},
      {2147483648, SignedWidth::kNative, false, Type::Int64},
      {2147483648, SignedWidth::kInt64, true, Type::Int64},
      {-7, SignedWidth::kSmall, false, Type::Int32},
  };
  for (const Case& c : cases) {
    // A new writer for each row, since Written ends the document and nothing can be added
    // afterwards.
    OneValueWriter w;
    ASSERT_TRUE(WriteSignedValue(*w, c.v, c.width, c.min_size).ok());
    bsoncore::OwnedValue got = w.Written();
    EXPECT_EQ(got.Type, c.want) << c.v;
    // AsInt64OK reads back either integer width, so one check shows that the value survived the
    // choice of type.
    EXPECT_EQ(*got.View().AsInt64OK(), c.v);
  }
}

TEST(ScalarEncodingTest, UnsignedWidths) {
  struct Case {
    uint64_t v;
    int bits;
    bool is_uint64;
    bool min_size;
    bool to_min;
    Type want;
  };
  // 32-bit and 64-bit values default to Int64 even when small. min_size shrinks both when the
  // value fits the signed Int32, so 2147483648 stays Int64 although it fits 32 unsigned bits.
  // to_min shrinks the 32-bit value only.
  const Case cases[] = {
      {70, 16, false, false, false, Type::Int32}, {70, 64, true, false, false, Type::Int64},
      {70, 64, true, false, true, Type::Int64},  // EncodeToMinSize leaves uint64 alone
      {70, 64, true, true, false, Type::Int32},   {70, 32, false, false, true, Type::Int32},
      {70, 32, false, false, false, Type::Int64}, {2147483648, 32, false, true, false, Type::Int64},
  };
  for (const Case& c : cases) {
    OneValueWriter w;
    ASSERT_TRUE(WriteUnsignedValue(*w, c.v, c.bits, c.is_uint64, c.min_size, c.to_min).ok());
    EXPECT_EQ(w.Written().Type, c.want) << c.v << " bits " << c.bits;
  }
  OneValueWriter w;
  // 2^63 is one above the largest int64_t, and BSON's Int64 is signed, so the writer returns an
  // error instead of storing a negative number.
  EXPECT_EQ(WriteUnsignedValue(*w, uint64_t{1} << 63, 64, true, false, false).ToString(),
            "9223372036854775808 overflows int64");
}

TEST(ScalarEncodingTest, JSONNumbers) {
  struct Case {
    const char* text;
    Type want;
  };
  // The text decides the type, not the value: 1e3 is a whole number but not integer text, so it
  // becomes a Double. 9223372036854775808 is integer text but one past int64_t, so it becomes a
  // Double too.
  const Case cases[] = {
      {"12", Type::Int64},
      {"-12", Type::Int64},
      {"12.5", Type::Double},
      {"1e3", Type::Double},
      {"9223372036854775808", Type::Double},
  };
  for (const Case& c : cases) {
    OneValueWriter w;
    ASSERT_TRUE(WriteJSONNumber(*w, c.text, false).ok()) << c.text;
    EXPECT_EQ(w.Written().Type, c.want) << c.text;
  }
  OneValueWriter small;
  ASSERT_TRUE(WriteJSONNumber(*small, "12", true).ok());
  EXPECT_EQ(small.Written().Type, Type::Int32);
  OneValueWriter bad;
  // The error names ParseFloat because the text is tried as a float once it is not an integer.
  EXPECT_EQ(WriteJSONNumber(*bad, "abc", false).ToString(),
            R"(strconv.ParseFloat: parsing "abc": invalid syntax)");
  EXPECT_EQ(ParseFloatText("1e400").status().ToString(),
            R"(strconv.ParseFloat: parsing "1e400": value out of range)");
  // Too small a number rounds to 0 without an error, while one too large, as above, is an error.
  EXPECT_EQ(*ParseFloatText("1e-400"), 0.0);
  EXPECT_EQ(*ParseFloatText("+2.5"), 2.5);
  // A single leading sign is accepted, plus included; a second one makes the text invalid.
  EXPECT_FALSE(ParseInt64Text("+-1").has_value());
  EXPECT_EQ(*ParseInt64Text("+7"), 7);
}

}  // namespace
}  // namespace dravo::bsoncodec
