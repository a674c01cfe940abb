/*
 * Checks the five arithmetic operators against tables of operand pairs and expected text. A row
 * names an operator, its two operands and the rendering wanted; RunCases calls the operator on
 * views of the operands and compares what Show makes of the result. Because the rendering starts
 * with the type name, one string comparison pins both the result type and the value, or the whole
 * message of an error.
 */
#include "dravoast/internal/bsonutil/arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/internal/bsonutil/test_util.h"

namespace dravo::dravoast::bsonutil {
namespace {

using BinaryFn = std::function<Result<OwnedValue>(const Value&, const Value&)>;

// Operand order is part of a row: null plus a date is null, while a date plus null is an error.
// The row owns its operands, so the views passed to fn stay valid during the call.
struct Case {
  BinaryFn fn;
  OwnedValue a, b;
  // Error rows hold the full message after "error: ", so rewording a message in the operators
  // means changing rows here too.
  std::string want;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch. Rows carry no name, so the operands
    // are printed to identify the one that failed.
    EXPECT_EQ(Show(c.fn(c.a.View(), c.b.View())), c.want)
        << c.a.View().DebugString() << ", " << c.b.View().DebugString();
  }
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// 2147483647 + 1 fails the 32-bit checked add and is redone in 64 bits; INT64_MAX + 1 has no wider
// integer and becomes a double. The double 0.1 enters a decimal sum with its exact binary value,
// hence the long tail cut at 34 digits.
TEST(ArithTest, AddWidensAndPicksTypes) {
  RunCases({
      {Add, Int32(2147483647), Int32(1), "long 2147483648"},
      {Add, Int32(-1), Int32(2), "int 1"},
      {Add, Int64(INT64_MAX), Int32(1), "double 9.223372036854776e+18"},
      {Add, Int32(1), Double(0.5), "double 1.5"},
      {Add, Int64(1), Dec("2.5"), "decimal 3.5"},
      {Add, Dec("1"), Double(0.1), "decimal 1.100000000000000005551115123125783"},
      {Add, Dec("1.10"), Dec("2.20"), "decimal 3.30"},
      {Add, Null(), String("a"), "null"},
      {Add, Undefined(), Int32(1), "null"},
      {Add, Int32(1), Null(), "null"},
      {Add, String("a"), Null(), "error: $add only supports numeric or date types, not string"},
      {Add, Boolean(true), Int32(1), "error: $add only supports numeric or date types, not bool"},
      {Add, Boolean(true), Null(), "error: $add only supports numeric or date types, not bool"},
  });
}

// The amount is rounded to whole milliseconds before it is applied, not the resulting date: 1000 -
// 0.5 is 1000 - 1 = 999 for a double, but 1000 - 0 = 1000 for a decimal, whose half goes to even.
TEST(ArithTest, DateArithmetic) {
  RunCases({
      {Add, DateTime(0), Double(0.5), "date 1"},
      {Add, Double(0.5), DateTime(0), "date 1"},
      {Add, DateTime(0), Double(-0.5), "date -1"},
      {Add, DateTime(0), Double(2.5), "date 3"},
      {Add, DateTime(0), Dec("0.5"), "date 0"},
      {Add, DateTime(0), Dec("1.5"), "date 2"},
      {Add, DateTime(0), Dec("2.5"), "date 2"},
      {Add, Dec("2.5"), DateTime(0), "date 2"},
      {Add, DateTime(0), Int64(-1), "date -1"},
      {Add, Int32(7), DateTime(1), "date 8"},
      {Add, DateTime(0), DateTime(1), "error: only one date allowed in an $add expression"},
      {Add, DateTime(0), Null(), "error: $add only supports numeric or date types, not null"},
      {Add, Null(), DateTime(0), "null"},
      {Add, String("x"), DateTime(0),
       "error: $add only supports numeric or date types, not string"},
      {Sub, DateTime(1000), DateTime(400), "long 600"},
      {Sub, DateTime(1000), Int32(1), "date 999"},
      {Sub, DateTime(1000), Double(0.5), "date 999"},
      {Sub, DateTime(1000), Dec("0.5"), "date 1000"},
      {Sub, DateTime(1000), Null(), "null"},
      {Sub, DateTime(0), String("x"), "error: can't $subtract a string from a date"},
      {Sub, Int32(1), DateTime(0), "error: can't $subtract a date from a int"},
      // Past the 64-bit range of milliseconds there is no date: left to the database.
      {Add, DateTime(INT64_MAX), Int32(1), "error: date overflow in $add"},
      {Add, DateTime(0), Double(kNaN), "error: date overflow in $add"},
      {Add, DateTime(0), Double(kInf), "error: date overflow in $add"},
      {Add, DateTime(0), Double(1e19), "error: date overflow in $add"},
      {Add, DateTime(0), Dec("Infinity"), "error: date overflow in $add"},
      {Sub, DateTime(INT64_MIN), DateTime(1), "error: date overflow in $subtract"},
      {Sub, DateTime(INT64_MIN), Int64(1), "error: date overflow in $subtract"},
  });
}

// 1.10 - 1 is worked out as 110 - 100 at exponent -2, which gives 0.10 with its trailing zero
// kept. 2^62 * 2 is one past INT64_MAX, so it turns into a double.
TEST(ArithTest, SubtractAndMultiply) {
  RunCases({
      {Sub, Int32(-2147483648), Int32(1), "long -2147483649"},
      {Sub, Int64(INT64_MIN), Int32(1), "double -9.223372036854776e+18"},
      {Sub, Double(1.5), Int32(1), "double 0.5"},
      {Sub, Dec("1.10"), Int32(1), "decimal 0.10"},
      {Sub, Null(), Int32(1), "null"},
      {Sub, String("a"), Int32(1), "error: can't $subtract a int from a string"},
      {Mul, Int32(65536), Int32(65536), "long 4294967296"},
      {Mul, Int64(int64_t{1} << 62), Int64(2), "double 9.223372036854776e+18"},
      {Mul, Int32(-3), Int32(4), "int -12"},
      {Mul, Dec("1.10"), Int32(2), "decimal 2.20"},
      {Mul, Double(0.5), Int64(3), "double 1.5"},
      {Mul, Undefined(), Int32(1), "null"},
      {Mul, Boolean(true), Int32(1), "error: $multiply only supports numeric types, not bool"},
  });
}

// Integer operands still divide to a double. Null over 0 is null because operand types are checked
// before the zero divisor. The smallest integer mod -1 has a row per width, since its quotient
// overflows in C++; Mod answers 0 without dividing.
TEST(ArithTest, DivideAndModulo) {
  RunCases({
      {Div, Int32(6), Int32(3), "double 2"},
      {Div, Int32(5), Int32(0), "error: can't $divide by zero"},
      {Div, Int32(5), Double(-0.0), "error: can't $divide by zero"},
      {Div, Int32(5), Dec("0"), "error: can't $divide by zero"},
      {Div, Int32(5), Double(kNaN), "double NaN"},
      {Div, Null(), Int32(0), "null"},
      {Div, String("a"), Null(), "error: $divide only supports numeric types, not string and null"},
      // A decimal quotient is the database's: 34 digits, the dividend's places kept.
      {Div, Int32(1), Dec("3"), "decimal 0.3333333333333333333333333333333333"},
      {Div, Dec("10.0"), Dec("2.25"), "decimal 4.444444444444444444444444444444444"},
      {Div, Dec("1000000"), Int32(1), "decimal 1000000"},
      {Div, Dec("100000"), Int32(1), "decimal 100000"},
      {Div, Dec("0.12345678901234567"), Int32(1), "decimal 0.12345678901234567"},
      {Div, Dec("5"), Dec("-0E+3"), "error: can't $divide by zero"},
      {Div, Dec("1"), String("a"), "error: $divide only supports numeric types, not decimal and string"},
      {Mod, Int32(-7), Int32(2), "int -1"},
      {Mod, Int32(7), Int32(-1), "int 0"},
      {Mod, Int32(-2147483648), Int32(-1), "int 0"},
      {Mod, Int64(INT64_MIN), Int64(-1), "long 0"},
      {Mod, Int64(7), Int32(3), "long 1"},
      {Mod, Double(5.5), Int32(2), "double 1.5"},
      {Mod, Double(5), Double(kInf), "double 5"},
      {Mod, Double(kInf), Double(2), "double NaN"},
      {Mod, Double(-4), Double(2), "double 0"},
      {Mod, Int32(5), Int32(0), "error: can't $mod by zero"},
      {Mod, Double(5), Double(0), "error: can't $mod by zero"},
      {Mod, Dec("5"), Dec("0E+3"), "error: can't $mod by zero"},
      {Mod, Dec("-7"), Int32(2), "decimal -1"},
      {Mod, Null(), Int32(0), "null"},
      {Mod, String("a"), Int32(1), "error: $mod only supports numeric types, not string and int"},
  });
  // -4 mod 2 is written as positive zero.
  Result<OwnedValue> zero = Mod(Double(-4).View(), Double(2).View());
  // fmod(-4, 2) yields -0.0, which compares equal to 0.0, so the sign bit is tested directly.
  EXPECT_FALSE(std::signbit(zero->View().Double()));
}

}  // namespace
}  // namespace dravo::dravoast::bsonutil
