// Constructors, kinds, the text, BSON and wire forms of each value type, ConvertTo
// and the native readings.
#include "evaluator/values/value.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "collation/collation.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "evaluator/values/test_util.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/option/option.h"

namespace dravo::values {
namespace {

using namespace testing;  // NOLINT: test helpers
using ::testing::HasSubstr;

// Both dereferences are unchecked, so a test may pass only a character set name that the collation
// package knows.
const collation::Charset& Charset(std::string_view name) { return **collation::GetCharset(name); }

// The value's text-protocol bytes, with max 0 for no length limit. A failed encoding also returns
// nullopt, the same as the NULL marker, but the EXPECT_TRUE has by then recorded the failure, so a
// test that expects NULL cannot pass because of an error.
std::optional<std::string> Wire(const SQLValue& v, std::string_view charset = "utf8",
                                uint64_t max = 0) {
  Result<std::optional<std::string>> r = v.WireProtocolEncode(Charset(charset), max);
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return r.ok() ? *r : std::nullopt;
}

// The Size() figures further down are written as 32 plus a block, so a change of this size moves
// them too.
TEST(SQLValue, IsCompact) { EXPECT_EQ(sizeof(SQLValue), 32u); }

// The kind selects the prefix of the type name and nothing else in it: the same SQL stem stands
// behind Dravo, My and Base.
TEST(Constructors, KeepKindAndPayload) {
  const SQLValue t = NewSQLBool(DravoSQLValueKind, true);
  const SQLValue f = NewSQLBool(DravoSQLValueKind, false);
  EXPECT_TRUE(t.BoolVal());
  EXPECT_FALSE(f.BoolVal());
  EXPECT_EQ(t.Kind(), DravoSQLValueKind);
  EXPECT_EQ(f.Kind(), DravoSQLValueKind);
  EXPECT_EQ(t.TypeName(), "values.DravoSQLBool");
  EXPECT_EQ(NewSQLVarchar(MySQLValueKind, "x").TypeName(), "values.MySQLVarchar");
  EXPECT_EQ(Nul().TypeName(), "values.BaseSQLNull");
}

TEST(Constructors, DateTakesTheCalendarDayOfItsOwnZone) {
  // 2020-03-04 02:30 at +05:00 is 2020-03-03 21:30 UTC.
  const Time t = Time::FromCivil(2020, 3, 4, 2, 30, 0, 0, 300);
  // The premise of the test: the time shows the 4th in its own zone while its instant falls on the
  // 3rd in UTC. A constructor that went by the instant would give 2020-03-03 below.
  EXPECT_EQ(t.Civil().day, 4);
  const SQLValue d = NewSQLDate(kBase, t);
  EXPECT_EQ(d.TimeVal(), Time::FromCivil(2020, 3, 4));
  EXPECT_EQ(d.String(), "2020-03-04");
}

// The payload keeps all nine fractional digits and the offset; only the text is shortened. It is
// cut to microseconds, not rounded (.123456789 gives .123456, not .123457), and shows the clock of
// the value's own zone: 02:30 at -01:30, not the 04:00 of UTC.
TEST(Constructors, TimestampKeepsFractionAndZone) {
  const Time t = Time::FromCivil(2020, 3, 4, 2, 30, 0, 123456789, -90);
  const SQLValue v = NewSQLTimestamp(kBase, t);
  EXPECT_EQ(v.TimeVal(), t);
  EXPECT_EQ(v.TimeVal().OffsetMinutes(), -90);
  EXPECT_EQ(v.String(), "2020-03-04 02:30:00.123456");
}

// A bad kind surfaces as a thrown InternalFault, not as a failed status. The values 4 and 0 lie
// just outside the accepted range 1 to 3. The test has no NDEBUG condition, so these checks must
// also run in release builds, unlike those behind kCheckValueAccess.
TEST(Constructors, BadKindIsAProgrammingFault) {
  EXPECT_THAT(
      [] { NewSQLBool(static_cast<SQLValueKind>(4), true); },
      ::testing::ThrowsMessage<InternalFault>(HasSubstr("newSQLBool unknown SQLValueKind 4")));
  EXPECT_THAT(
      [] { NewSQLNull(NoSQLValueKind); },
      ::testing::ThrowsMessage<InternalFault>(HasSubstr("newSQLNull unknown SQLValueKind 0")));
  // CloneWithKind reports through AssertValid, whose message prints the kind in hexadecimal: 0x1f
  // appears as 1f.
  EXPECT_THAT(
      [] { Int(1).CloneWithKind(static_cast<SQLValueKind>(0x1f)); },
      ::testing::ThrowsMessage<InternalFault>(HasSubstr("AssertValid invalid SQLValueKind 1f")));
}

// An absent option becomes a true NULL of the requested kind, not an empty text. It still
// satisfies kSQLVarchar, because NULL satisfies that interface.
TEST(Constructors, VarcharFromOption) {
  const SQLValue absent = NewSQLVarcharFromOpt(MySQLValueKind, option::String());
  EXPECT_TRUE(absent.IsNull());
  EXPECT_TRUE(absent.Satisfies(Iface::kSQLVarchar));
  EXPECT_EQ(absent.Kind(), MySQLValueKind);
  EXPECT_EQ(D(NewSQLVarcharFromOpt(kBase, option::String(std::string("a")))), "Varchar(a)");
}

// The two lists together cover the whole Iface enumeration, six satisfied and five not, so a new
// interface belongs in one of them.
TEST(Interfaces, NullSatisfiesTheNonNumericOnes) {
  const SQLValue n = Nul();
  for (Iface i : {Iface::kSQLNull, Iface::kSQLBool, Iface::kSQLDate, Iface::kSQLObjectID,
                  Iface::kSQLTimestamp, Iface::kSQLVarchar}) {
    EXPECT_TRUE(n.Satisfies(i)) << static_cast<int>(i);
  }
  for (Iface i : {Iface::kSQLNumber, Iface::kSQLFloat, Iface::kSQLInt64, Iface::kSQLUint64,
                  Iface::kSQLDecimal128}) {
    EXPECT_FALSE(n.Satisfies(i)) << static_cast<int>(i);
  }
  EXPECT_TRUE(Flt(1).Satisfies(Iface::kSQLNumber));
  // The answer depends on the type, not the content: a text that spells a number is still no
  // number.
  EXPECT_FALSE(Str("1").Satisfies(Iface::kSQLNumber));
}

TEST(Forms, EvalTypeAndSize) {
  // The block sizes are those of 64-bit glibc, which adds an 8-byte chunk header and rounds up to
  // 16. The text of 100 bytes asks for 116 with its own header, which makes 124 and then 128.
  // Three 8-byte limbs ask for 24 and take 32. The accented text is six bytes long and fits in the
  // value, so it adds nothing.
  struct {
    SQLValue v;
    types::EvalType t;
    uint64_t size;
  } cases[] = {
      // What the allocator gives: the value's 32 bytes, and a text longer than they
      // hold its block (the text and a 16-byte header, as glibc rounds it).
      {Boo(true), types::EvalBoolean, 32},
      {DateV(2020, 1, 1), types::EvalDate, 32},
      {Dec("1.5"), types::EvalDecimal128, 32},  // up to 38 digits: in the value
      // Longer: its shared block (the count and the decimal) and three limbs.
      {Dec("1234567890123456789012345678901234567890"), types::EvalDecimal128, 32 + 64 + 32},
      {Flt(1), types::EvalDouble, 32},
      {Int(1), types::EvalInt64, 32},
      {Uint(1), types::EvalUint64, 32},
      {Oid("abc"), types::EvalObjectID, 32},
      {TS(2020, 1, 1), types::EvalDatetime, 32},
      {Str("héllo"), types::EvalString, 32},
      {Nul(), types::EvalNull, 32},
      {Str(std::string(100, 'x')), types::EvalString, 32 + 128},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.EvalType(), c.t) << D(c.v);
    EXPECT_EQ(c.v.Size(), c.size) << D(c.v);
  }
}

// A decimal's text, the wire and the database keep its places, as MySQL writes them, so
// a quotient computed from a value the database sends back has the places it would
// have in memory.
TEST(Forms, DecimalKeepsItsScaleOnTheWireAndInTheDatabase) {
  // Coefficient 150 with exponent -2. The trailing zero of the coefficient is what carries the
  // second place, so normalising it to 15 with exponent -1 would turn the text into 1.5.
  const SQLValue d = NewSQLDecimal128(kBase, *mathutil::Decimal::FromParts(150, -2));
  EXPECT_EQ(d.String(), "1.50");
  EXPECT_EQ(String(d), "1.50");
  EXPECT_EQ(Wire(d), "1.50");
  EXPECT_EQ(Wire(Dec("-0.050")), "-0.050");
  // A positive exponent is written out as zeros: 12 with exponent 2 gives 1200, not scientific
  // notation.
  EXPECT_EQ(Wire(NewSQLDecimal128(kBase, *mathutil::Decimal::FromParts(12, 2))), "1200");
  EXPECT_EQ(Dec("-0.050").String(), "-0.050");
  EXPECT_EQ(Dec("1E+2").String(), "100");
  Result<bsoncore::OwnedValue> b = d.BSONValue();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->Type, bsontype::Type::Decimal128);
  bsoncore::Buffer want;
  bsoncore::AppendDecimal128(want, *primitive::ParseDecimal128("1.50"));
  // The bytes are compared because 1.5 and 1.50 are equal as numbers and differ only in their
  // coefficient and exponent.
  EXPECT_EQ(b->Data, want);
  Result<bsoncore::OwnedValue> z = Dec("-0.00").BSONValue();
  ASSERT_TRUE(z.ok());
  bsoncore::Buffer zero;
  // The sign of a zero is lost but its scale is kept, so -0.00 is stored as 0.00.
  bsoncore::AppendDecimal128(zero, *primitive::ParseDecimal128("0.00"));
  EXPECT_EQ(z->Data, zero);
}

// Three text forms differ on the same datetime. The member String() writes six digits, zeros
// included. The wire form leaves the fraction out when it is zero. The free String() writes
// milliseconds when they are enough, and the six digits when there are microseconds to show.
TEST(Forms, DatetimeFractions) {
  const SQLValue frac = TS(2020, 1, 2, 11, 22, 33, 678901234);
  EXPECT_EQ(frac.String(), "2020-01-02 11:22:33.678901");
  EXPECT_EQ(Wire(frac), "2020-01-02 11:22:33.678901");
  EXPECT_EQ(String(frac), "2020-01-02 11:22:33.678901");
  const SQLValue whole = TS(2020, 1, 2, 11, 22, 33);
  EXPECT_EQ(whole.String(), "2020-01-02 11:22:33.000000");
  EXPECT_EQ(Wire(whole), "2020-01-02 11:22:33");
  // A stored datetime's text shows its milliseconds, also when they are zero; one of a
  // type without digits shows none, its fraction dropped.
  EXPECT_EQ(String(whole), "2020-01-02 11:22:33.000");
  const SQLValue no_digits = NewSQLWholeSecondsTimestamp(frac.Kind(), frac.TimeVal());
  EXPECT_EQ(String(no_digits), "2020-01-02 11:22:33");
  EXPECT_EQ(Wire(no_digits), "2020-01-02 11:22:33");
  // Converting a datetime to its own type must keep the whole-seconds mark, which sits beside the
  // time and not in it. Without the mark this text would end in .000.
  EXPECT_EQ(String(*ConvertTo(no_digits, types::EvalDatetime)), "2020-01-02 11:22:33");
  EXPECT_EQ(String(no_digits.SQLDate()), "2020-01-02");
}

TEST(Forms, ZeroDate) {
  EXPECT_EQ(Wire(ZeroDate()), "0000-00-00");
  EXPECT_EQ(Wire(ZeroTS()), "0000-00-00 00:00:00");
  EXPECT_FALSE(Bool(ZeroDate()));
  EXPECT_FALSE(Bool(ZeroTS()));
  // Its text is the zero date's wherever it is made one (CONCAT, CAST AS CHAR), not
  // the calendar's day of its instant.
  EXPECT_EQ(ZeroDate().String(), "0000-00-00");
  EXPECT_EQ(ZeroTS().String(), "0000-00-00 00:00:00.000000");
  EXPECT_EQ(String(ZeroTS()), "0000-00-00 00:00:00.000");
  EXPECT_EQ(String(NewSQLWholeSecondsTimestamp(kBase, NullDate())), "0000-00-00 00:00:00");
  // Outside the MySQL family a date reads as its Unix milliseconds, the zero date included. Its
  // integer is therefore not zero although its boolean is false, so neither reading can be derived
  // from the other.
  EXPECT_EQ(Int64(ZeroDate()), -62198841600000);
  // Only the exact stored zero date is recognised: the same instant at another
  // offset is an ordinary datetime.
  const SQLValue shifted = NewSQLTimestamp(kBase, Time::FromUnix(NullDate().UnixSeconds(), 0, 60));
  EXPECT_TRUE(Bool(shifted));
}

TEST(Forms, Doubles) {
  // A zero is written 0 whatever its sign, as MariaDB writes it.
  EXPECT_EQ(Flt(-0.0).String(), "0");
  // MySQL's form: the exponent past 14 digits before the point or 15 zeros after it.
  EXPECT_EQ(Flt(1e21).String(), "1e21");
  EXPECT_EQ(Flt(123456789012345.0).String(), "123456789012345");
  EXPECT_EQ(Flt(0.1).String(), "0.1");
  EXPECT_EQ(Flt(std::numeric_limits<double>::infinity()).String(), "+Inf");
  EXPECT_EQ(Flt(std::nan("")).String(), "NaN");
  EXPECT_EQ(Wire(Flt(2.5)), "2.5");
  // Six zeros after the point are still within the limit, so 1e-7 is written in fixed notation.
  EXPECT_EQ(Wire(Flt(1e-7)), "0.0000001");
  EXPECT_EQ(Wire(Flt(-1.5e20)), "-1.5e20");
  EXPECT_EQ(Wire(Boo(true)), "1");
  EXPECT_EQ(Wire(Int(-3)), "-3");
  // The largest unsigned value shows that the payload is written as unsigned; read as signed, the
  // same bits would give -1.
  EXPECT_EQ(Wire(Uint(18446744073709551615u)), "18446744073709551615");
}

// A FLOAT holds the single-precision value, computes with it, and is written with
// six significant digits, in fixed notation while that fits in twelve characters, as
// MySQL writes it (MariaDB keeps the fixed notation of 1704070000000).
TEST(Forms, SingleFloats) {
  const SQLValueKind k = DravoSQLValueKind;
  // 1704067200000 rounds to 1704070000000, thirteen characters, and so takes an exponent, while
  // 0.0000123457 has exactly twelve and stays fixed. 16777217 is 2^24 + 1, which a float cannot
  // hold: it becomes 16777216, and six digits of that give 16777200. 1e39 is beyond the float
  // range and is held at the largest finite float instead of becoming infinite.
  const struct {
    double in;
    const char* text;
  } cases[] = {
      {1704067200000, "1.70407e12"}, {1.23456789, "1.23457"},   {123456789, "123457000"},
      {0.00001234567, "0.0000123457"},  {1.5e15, "1.5e15"},        {1.5e-16, "1.5e-16"},
      {16777217, "16777200"},           {-2.5, "-2.5"},            {0.1, "0.1"},
      {1e39, "3.40282e38"},             {-1e39, "-3.40282e38"},    {0, "0"},
  };
  for (const auto& c : cases) {
    const SQLValue v = NewSQLSingleFloat(k, c.in);
    EXPECT_TRUE(v.IsSingle()) << c.in;
    EXPECT_EQ(v.String(), c.text) << c.in;
    EXPECT_EQ(Wire(v), c.text) << c.in;
  }
  // The payload is the nearest float widened to a double, not the six digits of the text, so
  // arithmetic sees 1.2345678806304932 and not 1.23457.
  EXPECT_EQ(NewSQLSingleFloat(k, 1.23456789).FloatVal(), 1.2345678806304932);
  EXPECT_EQ(NewSQLSingleFloat(k, 0.1).FloatVal(), static_cast<double>(0.1f));
  EXPECT_FALSE(Flt(0.1).IsSingle());
}

TEST(Forms, StringsOnTheWire) {
  // Six characters but eight bytes in UTF-8, which tells a limit in characters from one in bytes.
  // With a limit of 5, utf8mb4 keeps five characters in seven bytes; five bytes would end after
  // the d. For a utf8 client the limit is not applied, and the object id below behaves the same
  // way.
  const SQLValue s = Str("àbcdéf");  // six characters
  EXPECT_EQ(Wire(s, "utf8", 5), "àbcdéf");
  // The literals are split because a hexadecimal escape takes every hex digit that follows it: b,
  // c, d and f would otherwise become part of the escape before them.
  EXPECT_EQ(Wire(s, "latin1", 5),
            "\xE0"
            "bcd\xE9");
  EXPECT_EQ(Wire(s, "utf8mb4", 5), "àbcdé");
  EXPECT_EQ(Wire(s, "latin1", 0),
            "\xE0"
            "bcd\xE9"
            "f");
  const SQLValue oid = Oid("5e8f3a2b1c0d9e8f7a6b5c4d");
  EXPECT_EQ(Wire(oid, "latin1", 10), "5e8f3a2b1c");
  EXPECT_EQ(Wire(oid, "utf8", 10), "5e8f3a2b1c0d9e8f7a6b5c4d");
}

TEST(Forms, Null) {
  const SQLValue n = Nul();
  EXPECT_EQ(n.String(), "NULL");
  EXPECT_EQ(std::get<bool>(n.Value()), false);
  EXPECT_EQ(n.Size(), sizeof(SQLValue));
  EXPECT_EQ(Wire(n), std::nullopt);
  Result<bsoncore::OwnedValue> b = n.BSONValue();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->Type, bsontype::Type::Null);
  EXPECT_TRUE(b->Data.empty());
  // The direct conversion turns NULL into the all-zero object id, whereas ConvertTo to the same
  // type keeps it NULL.
  EXPECT_EQ(D(n.SQLObjectID()), "ObjectID(000000000000000000000000)");
}

TEST(Forms, BSONValues) {
  // The expected bytes are little-endian. One second and 2500000 nanoseconds are 1002.5 ms, cut to
  // 1002, which is 0x3ea and so ea03. The day before the epoch is -86400000 ms. The string's
  // length of 3 counts its terminating zero byte. The unsigned case is the largest that still fits
  // a signed 64-bit integer.
  struct {
    SQLValue v;
    bsontype::Type type;
    std::string hex;
  } cases[] = {
      {Boo(true), bsontype::Type::Boolean, "01"},
      {Flt(1.0), bsontype::Type::Double, "000000000000f03f"},
      {Int(-2), bsontype::Type::Int64, "feffffffffffffff"},
      {Uint(9223372036854775807u), bsontype::Type::Int64, "ffffffffffffff7f"},
      {TS(1970, 1, 1, 0, 0, 1, 2500000), bsontype::Type::DateTime, "ea03000000000000"},
      {DateV(1969, 12, 31), bsontype::Type::DateTime, "00a4d9faffffffff"},
      {Oid("5E8F3A2B1C0D9E8F7A6B5C4D"), bsontype::Type::ObjectID, "5e8f3a2b1c0d9e8f7a6b5c4d"},
      {Str("hi"), bsontype::Type::String,
       "030000006869"
       "00"},
  };
  for (const auto& c : cases) {
    Result<bsoncore::OwnedValue> b = c.v.BSONValue();
    ASSERT_TRUE(b.ok()) << D(c.v) << ": " << b.status().ToString();
    EXPECT_EQ(b->Type, c.type) << D(c.v);
    std::string hex;
    for (uint8_t x : b->Data) hex += fmt::format("{:02x}", x);
    EXPECT_EQ(hex, c.hex) << D(c.v);
  }
}

TEST(Forms, BSONValueFailures) {
  EXPECT_EQ(Uint(18446744073709551615u).BSONValue().status().ToString(),
            "uint64 greater than MaxInt64");
  // This text has both a wrong length and wrong digits, and the digits are what gets reported. The
  // next one is valid hexadecimal but too short, so it reaches the length error.
  EXPECT_THAT(Oid("zz").BSONValue().status().ToString(),
              HasSubstr("failed to parse ObjectID from SQLValue: invalid byte"));
  EXPECT_THAT(Oid("abcd").BSONValue().status().ToString(),
              HasSubstr("failed to parse ObjectID from SQLValue: the provided hex string is not a "
                        "valid ObjectID"));
  // The value itself can hold forty digits, but the 128-bit BSON decimal has room for 34. The
  // conversion fails instead of rounding, and only when the BSON form is requested.
  const SQLValue huge = NewSQLDecimal128(kBase, *mathutil::Decimal::Parse(std::string(40, '9')));
  EXPECT_THAT(huge.BSONValue().status().ToString(),
              HasSubstr("failed to Decimal128 from SQLValue string: cannot parse"));
}

TEST(Forms, NativeValues) {
  EXPECT_EQ(std::get<bool>(Boo(true).Value()), true);
  EXPECT_EQ(std::get<int64_t>(Int(5).Value()), 5);
  EXPECT_EQ(std::get<std::string>(Str("x").Value()), "x");
  // Value() has no status to return, so a text that is no object id gives the nil id here, where
  // BSONValue() fails.
  EXPECT_EQ(std::get<primitive::ObjectID>(Oid("bad").Value()), primitive::NilObjectID);
  EXPECT_EQ(std::get<primitive::ObjectID>(Oid("000000000000000000000001").Value()).bytes[11], 1);
  EXPECT_EQ(std::get<Time>(DateV(2020, 1, 1).Value()), Time::FromCivil(2020, 1, 1));
}

TEST(ConvertTo, FollowsTheTargetType) {
  // Polymorphic leaves the value as it is, and the 32-bit target still gives a 64-bit value. A
  // half rounds away from zero, so 2.5 gives 3, and -1 wraps to 2^64 - 1 as unsigned. NULL passes
  // through even for EvalTime, a target that is refused for other values.
  struct {
    SQLValue v;
    types::EvalType t;
    std::string want;
  } cases[] = {
      {Str("2.5"), types::EvalPolymorphic, "Varchar(2.5)"},
      {Str("2.5"), types::EvalDouble, "Float(2.5)"},
      {Str("2.5"), types::EvalArrNumeric, "Float(2.5)"},
      {Int(3), types::EvalString, "Varchar(3)"},
      {Int(3), types::EvalBinary, "Varchar(3)"},
      {Str("5e8f3a2b1c0d9e8f7a6b5c4d"), types::EvalObjectID, "ObjectID(5e8f3a2b1c0d9e8f7a6b5c4d)"},
      {Int(3), types::EvalBoolean, "Bool(1)"},
      {Int(1001), types::EvalDatetime, "Timestamp(2000-10-01 00:00:00.000000)"},  // 001001
      {Int(1000), types::EvalDatetime, "Null"},  // 001000: a zero day
      {Int(3), types::EvalNull, "Null"},
      {Flt(2.5), types::EvalInt32, "Int64(3)"},
      {Flt(2.5), types::EvalInt64, "Int64(3)"},
      {Int(3), types::EvalDecimal128, "Decimal128(3)"},
      {Int(-1), types::EvalUint64, "Uint64(18446744073709551615)"},
      {Str("2020-01-02"), types::EvalDate, "Date(2020-01-02)"},
      {Nul(), types::EvalObjectID, "Null"},
      {Nul(), types::EvalTime, "Null"},
  };
  for (const auto& c : cases) {
    // The sources are moved to the MySQL family first, because reading a number such as 1001 as a
    // date is that family's rule. The result must stay in the family of its source.
    Result<SQLValue> r = ConvertTo(c.v.CloneWithKind(MySQLValueKind), c.t);
    ASSERT_TRUE(r.ok()) << D(c.v) << " to " << int{c.t};
    EXPECT_EQ(D(*r), c.want) << D(c.v) << " to " << int{c.t};
    EXPECT_EQ(r->Kind(), MySQLValueKind);
  }
}

// A TIME reads as its digits hhmmss, its fraction kept (an integer rounds it), in
// both families; made a text it is a plain text.
TEST(ConvertTo, TimeTextReadsAsItsDigits) {
  // The fields are weighted as decimal digits, not as seconds: 01:02:03 is 1 * 10000 + 2 * 100 + 3
  // = 10203. With .5 it is 10203.5, which the integer target rounds to 10204. The sign must
  // survive zero hours, minutes and seconds, as in -0.25.
  struct {
    std::string time;
    types::EvalType t;
    std::string want;
  } cases[] = {
      {"01:02:03", types::EvalDouble, "Float(10203)"},
      {"01:02:03", types::EvalInt64, "Int64(10203)"},
      {"01:02:03.5", types::EvalInt64, "Int64(10204)"},
      {"01:02:03.5", types::EvalDecimal128, "Decimal128(10203.5)"},
      {"-838:59:59", types::EvalDecimal128, "Decimal128(-8385959)"},
      {"-00:00:00.25", types::EvalDouble, "Float(-0.25)"},
      {"00:00:00", types::EvalBoolean, "Bool(0)"},
      {"00:00:01", types::EvalBoolean, "Bool(1)"},
  };
  for (SQLValueKind kind : {MySQLValueKind, DravoSQLValueKind}) {
    for (const auto& c : cases) {
      Result<SQLValue> r = ConvertTo(NewSQLTimeText(kind, c.time), c.t);
      ASSERT_TRUE(r.ok()) << c.time;
      EXPECT_EQ(D(*r), c.want) << c.time << " to " << int{c.t};
    }
  }
  const SQLValue time = NewSQLTimeText(MySQLValueKind, "01:02:03");
  EXPECT_TRUE(time.IsTimeText());
  EXPECT_TRUE(time.CloneWithKind(DravoSQLValueKind).IsTimeText());
  Result<SQLValue> text = ConvertTo(time, types::EvalString);
  ASSERT_TRUE(text.ok());
  EXPECT_FALSE(text->IsTimeText());
  // Once converted to a string the TIME mark is gone, so the number comes from the numeric prefix
  // 01 and is 1, not 10203.
  EXPECT_EQ(D(ConvertTo(*text, types::EvalInt64).value()), "Int64(1)");
  EXPECT_FALSE(Str("01:02:03").IsTimeText());
}

TEST(ConvertTo, BinaryTextReadsAsTheIntegerOfItsBytes) {
  // Bytes count as big-endian digits in base 256: AB is 65 * 256 + 66 = 16706. Eight 0xff bytes
  // give the same 64 bits for both integer targets, read as 2^64 - 1 or as -1. Texts with zero
  // bytes are built with an explicit length, since a plain literal would end at the first one.
  struct {
    std::string bytes;
    types::EvalType t;
    std::string want;
  } cases[] = {
      {"A", types::EvalUint64, "Uint64(65)"},
      {"AB", types::EvalInt64, "Int64(16706)"},
      {"A", types::EvalDouble, "Float(65)"},
      {"A", types::EvalDecimal128, "Decimal128(65)"},
      {"", types::EvalUint64, "Uint64(0)"},
      {std::string("\0", 1), types::EvalBoolean, "Bool(0)"},
      {std::string("\0\1", 2), types::EvalBoolean, "Bool(1)"},
      {std::string(8, '\xff'), types::EvalUint64, "Uint64(18446744073709551615)"},
      {std::string(8, '\xff'), types::EvalInt64, "Int64(-1)"},
      // Past eight bytes only the last eight count.
      {std::string("\x01\0\0\0\0\0\0\0\x02", 9), types::EvalUint64, "Uint64(2)"},
      {"A", types::EvalString, "Varchar(A)"},
  };
  for (SQLValueKind kind : {MySQLValueKind, DravoSQLValueKind}) {
    for (const auto& c : cases) {
      Result<SQLValue> r = ConvertTo(NewSQLBinaryText(kind, c.bytes), c.t);
      ASSERT_TRUE(r.ok()) << c.bytes;
      EXPECT_EQ(D(*r), c.want) << c.bytes << " to " << int{c.t};
    }
  }
  const SQLValue bits = NewSQLBinaryText(MySQLValueKind, "7");
  EXPECT_TRUE(bits.IsBinaryText());
  EXPECT_TRUE(bits.CloneWithKind(DravoSQLValueKind).IsBinaryText());
  EXPECT_EQ(bits.EvalType(), types::EvalString);
  // A text of the same bytes reads as the number it writes.
  EXPECT_EQ(D(ConvertTo(Str("7"), types::EvalInt64).value()), "Int64(7)");
  // The mark alone separates the two readings: the byte of the character 7 has the value 55, while
  // the plain text above gives 7.
  EXPECT_EQ(D(ConvertTo(bits, types::EvalInt64).value()), "Int64(55)");
}

TEST(ConvertTo, RefusesTargetsOutsideItsTableWithAClientError) {
  for (types::EvalType t : {types::EvalUint32, types::EvalTime, types::EvalCSharpUUID,
                            types::EvalJavaUUID, types::EvalDocument, types::EvalMinKey}) {
    // The source must not be NULL, because NULL is returned before the target is examined and no
    // error would arise. The refusal is an ordinary status carrying a MySQLError, not a thrown
    // fault.
    Result<SQLValue> r = ConvertTo(Int(1), t);
    ASSERT_FALSE(r.ok());
    const auto* e = r.status().As<mysqlerrors::MySQLError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Code(), 1105);
    EXPECT_EQ(e->MessageText(),
              fmt::format("EvalType {:x} should never be seen as a conversion target", int{t}));
  }
}

TEST(Readings, PredicatesAndSums) {
  // NULL is not falsy although Bool() reads it as false, so a caller cannot replace IsFalsy(v)
  // with !Bool(v).
  EXPECT_FALSE(IsFalsy(Nul()));
  EXPECT_FALSE(IsFalsy(Boo(true)));
  EXPECT_TRUE(IsFalsy(Boo(false)));
  EXPECT_TRUE(IsFalsy(Str("abc")));
  EXPECT_TRUE(IsOne(Str("1")));
  // IsZero goes by the numeric reading, in which NULL is 0; a caller that must tell NULL from zero
  // has to ask IsNull() first.
  EXPECT_TRUE(IsZero(Nul()));
  EXPECT_EQ(String(Nul()), "");
  EXPECT_EQ(Int64(Nul()), 0);
  EXPECT_EQ(Timestamp(DateV(2020, 1, 2)), Time::FromCivil(2020, 1, 2));
  EXPECT_EQ(Timestamp(Boo(true)), NullDate());
  const std::vector<SQLValue> row = {Int(1), Nul(), Str("abc")};
  EXPECT_TRUE(HasNullValue(row));
  EXPECT_FALSE(HasNullValue(std::vector<SQLValue>{Int(1)}));
  const std::vector<std::vector<SQLValue>> rows = {row, {Boo(true), Dec("1")}};
  // Each row: its record in the outer sequence and the block of its values.
  EXPECT_EQ(SQLValuesSize(rows), 2 * sizeof(std::vector<SQLValue>) + (3 * 32 + 16) + (2 * 32 + 16));
}

// The whole name must match, with its bson. prefix and its letter case.
TEST(Readings, IsUUID) {
  for (std::string_view t :
       {"bson.UUID", "bson.UUID_CSharp_Legacy", "bson.UUID_Java_Legacy", "bson.UUID_Old"}) {
    EXPECT_TRUE(IsUUID(t)) << t;
  }
  EXPECT_FALSE(IsUUID("bson.ObjectId"));
  EXPECT_FALSE(IsUUID("uuid"));
}

// A clone changes the family and leaves the stored time alone, so the same date reads as the
// digits 2020 * 10000 + 1 * 100 + 2 in the MySQL family and, once moved to the other, as Unix
// milliseconds.
TEST(Clone, KeepsTheValueInTheNewFamily) {
  const SQLValue d = DateV(2020, 1, 2).CloneWithKind(MySQLValueKind);
  EXPECT_EQ(d.Kind(), MySQLValueKind);
  EXPECT_EQ(Int64(d), 20200102);
  EXPECT_EQ(Int64(d.CloneWithKind(DravoSQLValueKind)), 1577923200000);
}

}  // namespace
}  // namespace dravo::values
