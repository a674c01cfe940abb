// The conversion matrix: one table per target conversion for the base rules (run for
// the base and the system's own family, which convert alike), then the MySQL family's
// replaced conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "evaluator/values/test_util.h"
#include "evaluator/values/value.h"

namespace dravo::values {
namespace {

using namespace testing;  // NOLINT: test helpers

// One row of a conversion table. The runners copy the input into the family under test, so a row
// can be written once without regard to the family it is built in.
struct Case {
  SQLValue in;
  // The text D prints for the result, type name included, so a right value of the wrong type fails
  // too. "Null" means the conversion gave NULL, which differs from a typed zero such as
  // "Date(0000-00-00)".
  std::string want;
};

using Conversion = std::function<SQLValue(const SQLValue&)>;

// Runs each row once per family. A failure message carries the input and the family number,
// because the same row can pass in one family and fail in the other.
void RunBase(const Conversion& conv, const std::vector<Case>& cases) {
  for (SQLValueKind kind : {DravoSQLValueKind, VariableSQLValueKind}) {
    for (const Case& c : cases) {
      const SQLValue in = c.in.CloneWithKind(kind);
      const SQLValue got = conv(in);
      EXPECT_EQ(D(got), c.want) << "input " << D(in) << " kind " << int{kind};
      // The result must stay in the family of its input, NULL results included; CompareTo rejects
      // values of different families, so a conversion that changed it would break later
      // comparisons.
      EXPECT_EQ(got.Kind(), kind) << "input " << D(in);
    }
  }
}

// The same check for the MySQL family alone. Its tables are kept apart because equal inputs can
// give other results: the text "12.9abc" is 0 as an integer under the base rules and 12 here.
void RunMySQL(const Conversion& conv, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const SQLValue in = c.in.CloneWithKind(MySQLValueKind);
    const SQLValue got = conv(in);
    EXPECT_EQ(D(got), c.want) << "input " << D(in);
    EXPECT_EQ(got.Kind(), MySQLValueKind) << "input " << D(in);
  }
}

// Twenty nines exceed the largest uint64, 18446744073709551615, as well as the largest int64, so
// this text exercises the upper limit of both integer conversions, and with a minus sign in front
// the lower limit of the signed one.
const std::string kNines(20, '9');
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Decimals round exactly, half away from zero, whatever their magnitude: the nearest
// double of 2.49999999999999999999 is 2.5.
TEST(BaseConversion, DecimalsRoundExactlyToIntegers) {
  // 4503599627370495.5 is an exact half and goes away from zero to ...496, and
  // -0.50000000000000000001 is just past the half and gives -1.
  RunBase([](const SQLValue& v) { return v.SQLInt(); },
          {
              {Dec("2.49999999999999999999"), "Int64(2)"},
              {Dec("-2.49999999999999999999"), "Int64(-2)"},
              {Dec("0.49999999999999999999"), "Int64(0)"},
              {Dec("2.50000000000000000000"), "Int64(3)"},
              {Dec("-0.50000000000000000001"), "Int64(-1)"},
              {Dec("4503599627370495.5"), "Int64(4503599627370496)"},
          });
  // The nearest double of this input is 1.5, which would round to 2.
  RunBase([](const SQLValue& v) { return v.SQLUint(); },
          {{Dec("1.49999999999999999999"), "Uint64(1)"}});
  // Truth follows the rounded integer. Through a double these inputs would become 0.5 and -0.5,
  // round to 1 and -1, and turn true.
  RunBase([](const SQLValue& v) { return v.SQLBool(); },
          {
              {Dec("0.49999999999999999999"), "Bool(0)"},
              {Dec("-0.49999999999999999999"), "Bool(0)"},
          });
}

// Numbers are true when they round to a nonzero integer: 0.4 is false, 0.5 is true. Text must be
// an integer from its first character to its last, so "12abc", "1.5" and " 7" are all false. Dates
// and datetimes are true unless they are the zero value, which keeps 1970-01-01 true although its
// millisecond count is 0. An object id is false even though its integer conversion gives 1000.
TEST(BaseConversion, SQLBool) {
  RunBase([](const SQLValue& v) { return v.SQLBool(); },
          {
              {Boo(true), "Bool(1)"},
              {DateV(2020, 1, 2), "Bool(1)"},
              {ZeroDate(), "Bool(0)"},
              {ZeroTS(), "Bool(0)"},
              {TS(1970, 1, 1), "Bool(1)"},
              {Dec("0.49"), "Bool(0)"},
              {Dec("-0.5"), "Bool(1)"},
              {Flt(0.4), "Bool(0)"},
              {Flt(-0.4), "Bool(0)"},
              {Flt(0.5), "Bool(1)"},
              {Flt(kNaN), "Bool(1)"},
              {Int(0), "Bool(0)"},
              {Int(-3), "Bool(1)"},
              {Uint(0), "Bool(0)"},
              {Oid("00000001aaaaaaaaaaaaaaaa"), "Bool(0)"},
              {Str("12abc"), "Bool(0)"},
              {Str("1.5"), "Bool(0)"},
              {Str(" 7"), "Bool(0)"},
              {Str(""), "Bool(0)"},
              {Str("7"), "Bool(1)"},
              {Str("-1"), "Bool(1)"},
              {Nul(), "Bool(0)"},
          });
}

// The type of a number selects its reading. Signed integers, doubles and decimals count
// milliseconds from 1970, so 86400000 is 1970-01-02, while an unsigned integer is read by its
// digits, so 20200102 is 2020-01-02. Milliseconds before 1970 belong to the day they fall in: -1
// is 1969-12-31. NULL, false and unsigned 0 give the zero date, whereas true, unsigned 5 and
// unreadable text give NULL. The last row is 02:30 at an offset of 300 minutes, still the previous
// day in UTC, and keeps its own calendar day.
TEST(BaseConversion, SQLDate) {
  RunBase([](const SQLValue& v) { return v.SQLDate(); },
          {
              {Boo(false), "Date(0000-00-00)"},
              {Boo(true), "Null"},
              {Dec("86400000.9"), "Date(1970-01-02)"},
              {Flt(86400000.9), "Date(1970-01-02)"},
              {Flt(-1), "Date(1969-12-31)"},
              {Int(86400000), "Date(1970-01-02)"},
              {Uint(20200102), "Date(2020-01-02)"},
              {Uint(0), "Date(0000-00-00)"},
              {Uint(5), "Null"},
              {Oid("00000001aaaaaaaaaaaaaaaa"), "Date(1970-01-01)"},
              {Oid("xyz"), "Date(0000-00-00)"},
              {TS(2020, 1, 2, 23, 59, 59), "Date(2020-01-02)"},
              {Str("12/31/2020"), "Date(2020-12-31)"},
              {Str(" 2020-1-5 "), "Date(2020-01-05)"},
              {Str("garbage"), "Null"},
              {Nul(), "Date(0000-00-00)"},
              {Str("2020-01-02T10:00:00Z"), "Date(2020-01-02)"},
              {Int(-1), "Date(1969-12-31)"},
              {NewSQLTimestamp(kBase, Time::FromCivil(2020, 3, 4, 2, 30, 0, 0, 300)),
               "Date(2020-03-04)"},
          });
}

// A double goes through its shortest decimal, so 0.1 gives 0.1 and not the long expansion of its
// binary value. Text keeps its scale, as in 1.50, and must be a number throughout: a leading
// space, a second point or an exponent without digits makes it 0. Dates and datetimes become
// milliseconds from 1970 with anything finer dropped, so a datetime 1.5 milliseconds past midnight
// ends in 001.
TEST(BaseConversion, SQLDecimal128) {
  RunBase([](const SQLValue& v) { return v.SQLDecimal128(); },
          {
              {Boo(true), "Decimal128(1)"},
              {DateV(1970, 1, 2), "Decimal128(86400000)"},
              {Flt(0.1), "Decimal128(0.1)"},
              {Flt(1e3), "Decimal128(1000)"},
              {Flt(kNaN), "Decimal128(0)"},
              {Int(-5), "Decimal128(-5)"},
              {Uint(std::numeric_limits<uint64_t>::max()), "Decimal128(18446744073709551615)"},
              {Oid("00000001aaaaaaaaaaaaaaaa"), "Decimal128(1000)"},
              {TS(1969, 12, 31, 23, 59, 59, 999000000), "Decimal128(-1)"},
              {Str("1e3"), "Decimal128(1000)"},
              {Str("1.50"), "Decimal128(1.50)"},
              {Str("abc"), "Decimal128(0)"},
              {Str(" 1"), "Decimal128(0)"},
              {Flt(1152921504606846976.0), "Decimal128(1152921504606846976)"},
              {TS(2020, 1, 2, 0, 0, 0, 1500000), "Decimal128(1577923200001)"},
              {Str("1.5e-2"), "Decimal128(0.015)"},
              {Str("-1E+2"), "Decimal128(-100)"},
              {Str("+.5"), "Decimal128(0.5)"},
              {Str("5."), "Decimal128(5)"},
              {Str("1e"), "Decimal128(0)"},
              {Str("1.2.3"), "Decimal128(0)"},
              {Nul(), "Decimal128(0)"},
          });
}

// Text must match as a whole. Hexadecimal needs a binary exponent: "0x1p4" is 1 times 2^4, or 16,
// while "0x10" has none and gives 0. An underscore may stand singly between digits, so "1_000.5"
// is read but "1__0" and "_1" are not. Only the words for infinity give an infinity; a number too
// large for a double stops at the largest finite one, and one too small, such as "1e-400", becomes
// 0. Negative zero loses its sign.
TEST(BaseConversion, SQLFloat) {
  RunBase([](const SQLValue& v) { return v.SQLFloat(); },
          {
              {Boo(true), "Float(1)"},
              {DateV(1970, 1, 2), "Float(86400000)"},
              {Dec("1.5"), "Float(1.5)"},
              {Int(-7), "Float(-7)"},
              {Uint(std::numeric_limits<uint64_t>::max()), "Float(1.8446744073709552e19)"},
              {Oid("00000001aaaaaaaaaaaaaaaa"), "Float(1000)"},
              {Str("1e3"), "Float(1000)"},
              {Str("inf"), "Float(+Inf)"},
              {Str("-Infinity"), "Float(-Inf)"},
              {Str("nan"), "Float(NaN)"},
              {Str("+NaN"), "Float(0)"},
              {Str("abc"), "Float(0)"},
              {Str("0x1p4"), "Float(16)"},
              {Str("0x10"), "Float(0)"},
              {Str("1_000.5"), "Float(1000.5)"},
              {Str("1__0"), "Float(0)"},
              {Str("_1"), "Float(0)"},
              // Past the double range the largest double of the sign, as MySQL reads it.
              {Str("1e400"), "Float(1.7976931348623157e308)"},
              {Str("-1.5e309"), "Float(-1.7976931348623157e308)"},
              {Str("0x1p1024"), "Float(1.7976931348623157e308)"},
              {Str(".5"), "Float(0.5)"},
              {Str("."), "Float(0)"},
              {Str(" 1"), "Float(0)"},
              {Str("-0"), "Float(0)"},
              {Str("+1.5E+2"), "Float(150)"},
              {Str("1e-400"), "Float(0)"},
              {Str("Infinity "), "Float(0)"},
              {Dec("0.1000000000000000055511151231257827"), "Float(0.1)"},
              {Nul(), "Float(0)"},
          });
}

// Doubles and decimals round halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The double
// 0.49999999999999994 gives 1, which is what adding 0.5 to it in double arithmetic yields, while
// the decimal 0.49 gives 0. Out-of-range doubles, decimals and texts stop at the nearer limit, but
// an unsigned integer keeps its bits, so the largest one becomes -1. A datetime counts as an
// instant: 01:00 at an offset of 60 minutes is 0.
TEST(BaseConversion, SQLInt) {
  RunBase([](const SQLValue& v) { return v.SQLInt(); },
          {
              {Flt(2.5), "Int64(3)"},
              {Flt(-2.5), "Int64(-3)"},
              {Flt(0.5), "Int64(1)"},
              {Flt(-0.5), "Int64(-1)"},
              {Flt(0.49999999999999994), "Int64(1)"},
              {Flt(kNaN), "Int64(-9223372036854775808)"},
              // Past the range the nearer end: a positive number stays positive.
              {Flt(1e19), "Int64(9223372036854775807)"},
              {Flt(-1e19), "Int64(-9223372036854775808)"},
              {Flt(9223372036854775807.0), "Int64(9223372036854775807)"},
              {Dec("2.5"), "Int64(3)"},
              {Dec("-2.5"), "Int64(-3)"},
              {Dec("0.49"), "Int64(0)"},
              // Beyond 2^53 the decimal rounds exactly, not through its double.
              {Dec("9007199254740993"), "Int64(9007199254740993)"},
              {Dec("-9007199254740993.5"), "Int64(-9007199254740994)"},
              {Dec("9223372036854775807"), "Int64(9223372036854775807)"},
              {Dec("-9223372036854775808"), "Int64(-9223372036854775808)"},
              {Dec("9223372036854775808"), "Int64(9223372036854775807)"},
              {Dec("9223372036854775807.5"), "Int64(9223372036854775807)"},
              {Dec("-9223372036854775808.5"), "Int64(-9223372036854775808)"},
              {Dec("1e400"), "Int64(9223372036854775807)"},
              {Dec("-1e400"), "Int64(-9223372036854775808)"},
              {Uint(std::numeric_limits<uint64_t>::max()), "Int64(-1)"},
              {Str("12abc"), "Int64(0)"},
              {Str("1.5"), "Int64(0)"},
              {Str(" 7"), "Int64(0)"},
              {Str(""), "Int64(0)"},
              {Str("+5"), "Int64(5)"},
              {Str("007"), "Int64(7)"},
              {Str("+"), "Int64(0)"},
              {Str("-"), "Int64(0)"},
              {Str("-9223372036854775808"), "Int64(-9223372036854775808)"},
              {Str("9223372036854775808"), "Int64(9223372036854775807)"},
              {NewSQLTimestamp(kBase, Time::FromCivil(1970, 1, 1, 1, 0, 0, 0, 60)), "Int64(0)"},
              {Str(kNines), "Int64(9223372036854775807)"},
              {Str("-" + kNines), "Int64(-9223372036854775808)"},
              {DateV(1970, 1, 2), "Int64(86400000)"},
              {TS(1969, 12, 31, 23, 59, 59, 999000000), "Int64(-1)"},
              {ZeroDate(), "Int64(-62198841600000)"},
              {Oid("00000001aaaaaaaaaaaaaaaa"), "Int64(1000)"},
              {Boo(true), "Int64(1)"},
              {Nul(), "Int64(0)"},
          });
}

// Text converts only when it is exactly 24 hexadecimal digits, and the letters keep their case.
// The three failing texts have 23 digits, 25 digits, and a g in last place. Other types give NULL,
// while a NULL input gives a typed default instead.
TEST(BaseConversion, SQLObjectID) {
  RunBase([](const SQLValue& v) { return v.SQLObjectID(); },
          {
              {Str("5E8F3A2B1C0D9E8F7A6B5C4D"), "ObjectID(5E8F3A2B1C0D9E8F7A6B5C4D)"},
              {Str("5e8f3a2b1c0d9e8f7a6b5c4"), "Null"},
              {Str("5e8f3a2b1c0d9e8f7a6b5c4d0"), "Null"},
              {Str("5e8f3a2b1c0d9e8f7a6b5c4g"), "Null"},
              {Oid("5e8f3a2b1c0d9e8f7a6b5c4d"), "ObjectID(5e8f3a2b1c0d9e8f7a6b5c4d)"},
              {Int(1), "Null"},
              {Boo(false), "Null"},
              {DateV(2020, 1, 1), "Null"},
              {Nul(), "ObjectID(000000000000000000000000)"},
          });
}

// Numbers follow the same split as for dates: unsigned ones by digits, the others as milliseconds.
// Fractions of a millisecond are cut toward zero, so 1.9 gives 1 and -1.9 gives -1. An object id
// supplies its first eight hexadecimal digits as seconds, here one second after 1970 began. Text
// with a readable date but an unreadable clock gives midnight of that date, and a bare year gives
// NULL.
TEST(BaseConversion, SQLTimestamp) {
  RunBase([](const SQLValue& v) { return v.SQLTimestamp(); },
          {
              {Oid("00000001aaaaaaaaaaaaaaaa"), "Timestamp(1970-01-01 00:00:01.000000)"},
              {Oid("not an id"), "Timestamp(0000-00-00 00:00:00.000000)"},
              {Uint(20200102112233), "Timestamp(2020-01-02 11:22:33.000000)"},
              {Uint(0), "Timestamp(0000-00-00 00:00:00.000000)"},
              {Uint(5), "Null"},
              {Int(86400001), "Timestamp(1970-01-02 00:00:00.001000)"},
              {Flt(1.9), "Timestamp(1970-01-01 00:00:00.001000)"},
              {Dec("-1.9"), "Timestamp(1969-12-31 23:59:59.999000)"},
              {Boo(false), "Timestamp(0000-00-00 00:00:00.000000)"},
              {Boo(true), "Null"},
              {DateV(2020, 1, 2), "Timestamp(2020-01-02 00:00:00.000000)"},
              {Str("2020-01-05 10:20"), "Timestamp(2020-01-05 10:20:00.000000)"},
              {Str("2020-01-05 xyz"), "Timestamp(2020-01-05 00:00:00.000000)"},
              {Str("240430"), "Timestamp(2024-04-30 00:00:00.000000)"},
              {Str("2020"), "Null"},
              {Str("12/31/2020 10:00"), "Timestamp(2020-12-31 10:00:00.000000)"},
              {Uint(20200102), "Timestamp(2020-01-02 00:00:00.000000)"},
              {Uint(101), "Null"},
              {Flt(-1.9), "Timestamp(1969-12-31 23:59:59.999000)"},
              {Nul(), "Timestamp(0000-00-00 00:00:00.000000)"},
          });
}

// Negative numbers pass through the signed integer and keep its bits. -1.2 rounds to -1, which is
// 2^64 - 1, and -1e19 first stops at the int64 minimum, whose bits read 2^63. The date 1969-12-31
// is -86400000 milliseconds and therefore 2^64 - 86400000. Positive numbers must not take that
// route, as everything above the int64 maximum would be cut down to it.
TEST(BaseConversion, SQLUint) {
  RunBase([](const SQLValue& v) { return v.SQLUint(); },
          {
              {Flt(-1.2), "Uint64(18446744073709551615)"},
              {Dec("9007199254740993"), "Uint64(9007199254740993)"},
              // From 2^63 up a number is its own value, up to the largest there is.
              {Flt(1e19), "Uint64(10000000000000000000)"},
              {Flt(14786000000000002048.0), "Uint64(14786000000000002048)"},
              {Flt(1e20), "Uint64(18446744073709551615)"},
              {Flt(-1e19), "Uint64(9223372036854775808)"},
              {Dec("12345678901234567890.5"), "Uint64(12345678901234567891)"},
              {Dec("18446744073709551615.4"), "Uint64(18446744073709551615)"},
              {Dec("18446744073709551616"), "Uint64(18446744073709551615)"},
              {Dec("9223372036854775807"), "Uint64(9223372036854775807)"},
              {Int(-1), "Uint64(18446744073709551615)"},
              {Str("10000000000000000000"), "Uint64(10000000000000000000)"},
              {Str("9223372036854775807"), "Uint64(9223372036854775807)"},
              {Str(kNines), "Uint64(18446744073709551615)"},
              {Str("-1"), "Uint64(18446744073709551615)"},
              {DateV(1969, 12, 31), "Uint64(18446744073623151616)"},
              {Uint(7), "Uint64(7)"},
              {Nul(), "Uint64(0)"},
          });
}

// Numbers are written in their shortest form, except that a decimal keeps its scale, and negative
// zero prints as 0. Fractions of a second are cut, never rounded: 678901999 nanoseconds print as
// .678901. With only 900 nanoseconds no whole microsecond is left, so the text keeps three digits.
TEST(BaseConversion, SQLVarchar) {
  RunBase([](const SQLValue& v) { return v.SQLVarchar(); },
          {
              {Boo(true), "Varchar(1)"},
              {DateV(2020, 1, 2), "Varchar(2020-01-02)"},
              {Dec("1.50"), "Varchar(1.50)"},
              {Flt(-0.0), "Varchar(0)"},
              {Flt(1e21), "Varchar(1e21)"},
              {Flt(0.1), "Varchar(0.1)"},
              {Int(-5), "Varchar(-5)"},
              {Uint(18446744073709551615u), "Varchar(18446744073709551615)"},
              {Oid("5e8f3a2b1c0d9e8f7a6b5c4d"), "Varchar(5e8f3a2b1c0d9e8f7a6b5c4d)"},
              // The datetime text SQL reads back: milliseconds always, as a stored
              // datetime holds them; microseconds when the value is finer.
              {TS(2020, 1, 2, 11, 22, 33, 678000000), "Varchar(2020-01-02 11:22:33.678)"},
              {TS(2020, 1, 2, 11, 22, 33), "Varchar(2020-01-02 11:22:33.000)"},
              {TS(2020, 1, 2, 11, 22, 33, 678901999), "Varchar(2020-01-02 11:22:33.678901)"},
              {TS(2020, 1, 2, 11, 22, 33, 900), "Varchar(2020-01-02 11:22:33.000)"},
              {Nul(), "Varchar()"},
          });
}

// In this family a date is worth year * 10000 + month * 100 + day, here 2020 * 10000 + 1 * 100 + 2
// = 20200102.
TEST(MySQLConversion, DateAsDigits) {
  const SQLValue d = DateV(2020, 1, 2);
  // The zero date is 0 here, while the base rules give it a large negative count of milliseconds.
  RunMySQL([](const SQLValue& v) { return v.SQLInt(); },
           {{d, "Int64(20200102)"}, {ZeroDate(), "Int64(0)"}});
  RunMySQL([](const SQLValue& v) { return v.SQLUint(); }, {{d, "Uint64(20200102)"}});
  RunMySQL([](const SQLValue& v) { return v.SQLFloat(); }, {{d, "Float(20200102)"}});
  RunMySQL([](const SQLValue& v) { return v.SQLDecimal128(); }, {{d, "Decimal128(20200102)"}});
  // Only the numeric conversions use the digits; the text keeps its dashes.
  RunMySQL([](const SQLValue& v) { return v.SQLVarchar(); }, {{d, "Varchar(2020-01-02)"}});
}

TEST(MySQLConversion, DatetimeAsDigits) {
  // Half a second is exact both as a double and as a decimal, so the rows below can tell dropping
  // the fraction from keeping it without rounding noise.
  const SQLValue t = TS(2020, 1, 2, 11, 22, 33, 500000000);
  // The integer forms drop the half second. Rounding would turn the seconds into 34.
  RunMySQL([](const SQLValue& v) { return v.SQLInt(); },
           {{t, "Int64(20200102112233)"}, {ZeroTS(), "Int64(0)"}});
  RunMySQL([](const SQLValue& v) { return v.SQLUint(); },
           {{t, "Uint64(20200102112233)"}, {ZeroTS(), "Uint64(0)"}});
  // The digits come from the datetime's own clock and not from UTC, so an offset of 300 minutes
  // changes nothing. Small years get no padding: 1 * 10000 + 101 = 10101.
  RunMySQL([](const SQLValue& v) { return v.SQLInt(); },
           {{NewSQLTimestamp(kBase, Time::FromCivil(2020, 1, 2, 11, 22, 33, 0, 300)),
             "Int64(20200102112233)"},
            {DateV(1, 1, 1), "Int64(10101)"}});
  RunMySQL([](const SQLValue& v) { return v.SQLFloat(); },
           {{t, "Float(20200102112233.5)"}, {ZeroTS(), "Float(0)"}});
  // The decimal shows at most microseconds and cuts the rest: 123456789 nanoseconds end as
  // .123456. With no fraction the final 0 of the seconds must survive, as in ...112230.
  RunMySQL([](const SQLValue& v) { return v.SQLDecimal128(); },
           {{t, "Decimal128(20200102112233.5)"},
            // Exact digits, not those of the double (which would give 33.12).
            {TS(2020, 1, 2, 11, 22, 33, 123000000), "Decimal128(20200102112233.123)"},
            {TS(2020, 1, 2, 11, 22, 33, 123456789), "Decimal128(20200102112233.123456)"},
            {TS(2020, 1, 2, 11, 22, 30), "Decimal128(20200102112230)"},
            {ZeroTS(), "Decimal128(0)"}});
  RunMySQL([](const SQLValue& v) { return v.SQLVarchar(); },
           {{t, "Varchar(2020-01-02 11:22:33.500)"}});
  // An object id is converted as the datetime it contains, one second into 1970, where the base
  // rules give 1000 milliseconds.
  RunMySQL([](const SQLValue& v) { return v.SQLInt(); },
           {{Oid("00000001aaaaaaaaaaaaaaaa"), "Int64(19700101000001)"}});
}

// Signed integers, doubles and decimals are read by their digits here, no longer as milliseconds
// from 1970. Short numbers are filled up on the left, so 1231 is month 12, day 31 of year 00,
// which means 2000.
TEST(MySQLConversion, NumbersAsDates) {
  // Two-digit years split between the centuries: 69 becomes 2069 and 99 becomes 1999. The fraction
  // is dropped, so 20200102.99 keeps its day, yet 0.5 gives NULL although 0 gives the zero date.
  // Impossible days such as 20200230, negative numbers, NaN and the infinities give NULL. Unsigned
  // 101 stays NULL while signed 101 is 2000-01-01, since the unsigned reading is the base one.
  RunMySQL([](const SQLValue& v) { return v.SQLDate(); },
           {
               {Int(20200102), "Date(2020-01-02)"},
               {Int(200102), "Date(2020-01-02)"},
               {Int(1231), "Date(2000-12-31)"},
               {Int(101), "Date(2000-01-01)"},
               {Int(0), "Date(0000-00-00)"},
               {Int(-1), "Null"},
               {Int(5), "Null"},
               {Uint(101), "Null"},
               {Flt(20200102.99), "Date(2020-01-02)"},
               {Flt(1e20), "Null"},
               {Flt(kNaN), "Null"},
               {Flt(kInf), "Null"},
               {Flt(-kInf), "Null"},
               {Dec("0.5"), "Null"},
               {Dec("0"), "Date(0000-00-00)"},
               {Flt(200102.5), "Date(2020-01-02)"},
               {Flt(-0.0), "Date(0000-00-00)"},
               {Int(991231), "Date(1999-12-31)"},
               {Int(691231), "Date(2069-12-31)"},
               {Int(20200230), "Null"},
               {Int(12345678901234), "Null"},
               {Dec("2.0200102E+7"), "Date(2020-01-02)"},
               {Dec("2E+7"), "Null"},  // 2000-00-00: a zero month and day
               {Boo(false), "Date(0000-00-00)"},
               {Boo(true), "Null"},
           });
  // The number of digits selects the layout: 14 are a full year with a clock, 12 a two-digit year
  // with a clock, 8 a date at midnight, and the 15 digits of 123456789012345 fit no form. The
  // inputs' fractions .75, .5 and .125 are exact in binary, so the expected microseconds do not
  // depend on rounding.
  RunMySQL([](const SQLValue& v) { return v.SQLTimestamp(); },
           {
               {Int(20200102112233), "Timestamp(2020-01-02 11:22:33.000000)"},
               {Int(200102112233), "Timestamp(2020-01-02 11:22:33.000000)"},
               {Int(123456789012345), "Null"},
               {Int(0), "Timestamp(0000-00-00 00:00:00.000000)"},
               // The datetime forms keep the number's fraction; the date forms drop it.
               {Dec("20200102112233.75"), "Timestamp(2020-01-02 11:22:33.750000)"},
               {Flt(20200102112233.5), "Timestamp(2020-01-02 11:22:33.500000)"},
               {Dec("200102112233.125"), "Timestamp(2020-01-02 11:22:33.125000)"},
               {Dec("20200102.5"), "Timestamp(2020-01-02 00:00:00.000000)"},
               {Int(20200102), "Timestamp(2020-01-02 00:00:00.000000)"},
           });
}

// Unlike the base rules, which want the whole text to be a number, this family skips leading
// blanks, reads as much as forms a number and ignores the rest.
TEST(MySQLConversion, StringsByNumericPrefix) {
  // An integer takes only the digits before the point, so "12.9abc" is 12 and "0.9" is 0 with no
  // rounding. A text too large still stops at the int64 maximum.
  RunMySQL([](const SQLValue& v) { return v.SQLInt(); },
           {
               {Str("12.9abc"), "Int64(12)"},
               {Str("0.9"), "Int64(0)"},
               {Str("  -3.5"), "Int64(-3)"},
               {Str("abc"), "Int64(0)"},
               {Str(".5"), "Int64(0)"},
               {Str(kNines), "Int64(9223372036854775807)"},
           });
  // A tab is skipped like a space, and a sign with no digit after it reads as 0.
  RunMySQL([](const SQLValue& v) { return v.SQLInt(); },
           {{Str("\t12"), "Int64(12)"}, {Str("+7"), "Int64(7)"}, {Str("+"), "Int64(0)"}});
  // The number ends where it can no longer continue: at the x in "-.5x" and at the second point in
  // "1.2.3".
  RunMySQL([](const SQLValue& v) { return v.SQLFloat(); },
           {{Str("-.5x"), "Float(-0.5)"}, {Str("1.2.3"), "Float(1.2)"}});
  // An exponent counts only if digits follow it, so "1e" is 1 and not an error. In "1x5e3" the x
  // ends the number before the exponent is seen.
  RunMySQL([](const SQLValue& v) { return v.SQLDecimal128(); },
           {{Str("1.5e3x"), "Decimal128(1500)"},
            {Str("12"), "Decimal128(12)"},
            {Str("-1.5e-3"), "Decimal128(-0.0015)"},
            {Str("e5"), "Decimal128(0)"},
            {Str("1e"), "Decimal128(1)"},
            {Str("1x5e3"), "Decimal128(1)"}});
  RunMySQL([](const SQLValue& v) { return v.SQLDate(); },
           {{Str("2020-01-02xyz"), "Date(2020-01-02)"},
            {Str(" 20200102"), "Date(2020-01-02)"},
            {Str("200102"), "Date(2020-01-02)"}});
  // Truth follows the integer read from the text, which is why "0.9" is false although the number
  // is not zero.
  RunMySQL([](const SQLValue& v) { return v.SQLBool(); },
           {{Str("12.9abc"), "Bool(1)"}, {Str("0.9"), "Bool(0)"}});
  // 12345678901234567890 lies above the int64 maximum but within uint64, so it must come through
  // whole; reading it as a signed integer first would cut it down.
  RunMySQL(
      [](const SQLValue& v) { return v.SQLUint(); },
      {{Str("-1"), "Uint64(18446744073709551615)"},
       {Str(kNines), "Uint64(18446744073709551615)"},
       {Str("12345678901234567890x"), "Uint64(12345678901234567890)"}});
  // A double is read with its exponent, as MySQL reads '1e3' + 0 (1000).
  RunMySQL([](const SQLValue& v) { return v.SQLFloat(); },
           {{Str("1e3"), "Float(1000)"},
            {Str(" -2.5E-1x"), "Float(-0.25)"},
            {Str("1e"), "Float(1)"},
            {Str(" 2.5x"), "Float(2.5)"},
            {Str(" -1e400x"), "Float(-1.7976931348623157e308)"}});
  // The decimal takes a lower-case e as an exponent and ends the number at an upper-case E,
  // leaving 1, whereas the double above accepts both.
  RunMySQL([](const SQLValue& v) { return v.SQLDecimal128(); }, {{Str("1e3"), "Decimal128(1000)"},
                                                                 {Str("1E3"), "Decimal128(1)"},
                                                                 {Str("x"), "Decimal128(0)"}});
  // Unreadable text gives NULL, not the zero datetime.
  RunMySQL([](const SQLValue& v) { return v.SQLTimestamp(); },
           {{Str("2020-01-02 11:22:33"), "Timestamp(2020-01-02 11:22:33.000000)"},
            {Str("garbage"), "Null"}});
  // A clock in the text is read and then dropped. The month-first form with slashes gives NULL
  // here but is accepted under the base rules.
  RunMySQL([](const SQLValue& v) { return v.SQLDate(); },
           {{Str("2020-01-02 11:22:33"), "Date(2020-01-02)"},
            {Str("20200102"), "Date(2020-01-02)"},
            {Str("12/31/2020"), "Null"}});
}

// Guards the conversions this family leaves alone, so that a change to its own rules does not
// spread to them.
TEST(MySQLConversion, UnreplacedConversionsFollowBaseRules) {
  // A double still rounds, 2.5 to 3, even though the integer taken from text or from a datetime in
  // this family is cut.
  RunMySQL([](const SQLValue& v) { return v.SQLInt(); },
           {{Flt(2.5), "Int64(3)"}, {Uint(5), "Int64(5)"}});
  // An unsigned integer is read by its digits under the base rules already, so both families
  // agree.
  RunMySQL([](const SQLValue& v) { return v.SQLDate(); }, {{Uint(20200102), "Date(2020-01-02)"}});
  RunMySQL([](const SQLValue& v) { return v.SQLObjectID(); },
           {{Nul(), "ObjectID(000000000000000000000000)"}});
}

}  // namespace
}  // namespace dravo::values
