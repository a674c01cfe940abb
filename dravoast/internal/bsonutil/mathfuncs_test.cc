/*
 * Runs the one- and two-operand math operators over tables of operands and compares each outcome
 * with an expected text. Show renders a result as its type followed by its content, or as "error:
 * " and the message, so a row fixes the result type as well as the number, and errors share a
 * table with values. Rows hold the operator itself in a std::function, which lets one loop serve
 * all operators of the same arity.
 */
#include "dravoast/internal/bsonutil/mathfuncs.h"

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

using UnaryFn = std::function<Result<OwnedValue>(const Value&)>;
using BinaryFn = std::function<Result<OwnedValue>(const Value&, const Value&)>;

// A double NaN for rows of both tables; the decimal NaN rows spell theirs through Dec, because the
// two number kinds can give different outcomes.
const double kMathNaN = std::nan("");

// Integer rows sit on the edges where a type has to widen: the absolute value of -2147483648 does
// not fit an int32 and comes back as a long, and that of INT64_MIN is 2^63, beyond int64, so it
// comes back as a double. Ceil and Floor keep the operand's type in these rows.
TEST(MathTest, UnaryFunctions) {
  struct Case {
    UnaryFn fn;
    OwnedValue v;
    // Must equal Show's text in full, so "double 3" and "long 3" are different outcomes.
    std::string want;
  };
  // Doubles and decimals follow different rules outside a domain: Sqrt of -1 is an error for an
  // int32 but NaN for a decimal, while Ln lets a double NaN through and rejects a decimal one.
  // Negative zero also depends on the operator, as Abs drops the sign and Sqrt keeps it.
  const std::vector<Case> cases = {
      {Abs, Int32(-5), "int 5"},
      {Abs, Int32(-2147483648), "long 2147483648"},
      {Abs, Int64(INT64_MIN), "double 9.223372036854776e+18"},
      {Abs, Int64(-3), "long 3"},
      {Abs, Double(-0.0), "double 0"},
      {Abs, Dec("-1.50"), "decimal 1.50"},
      {Abs, Null(), "null"},
      {Abs, String("a"), "error: $abs only supports numeric types, not string"},
      {Ceil, Int64(7), "long 7"},
      {Ceil, Double(-1.5), "double -1"},
      {Ceil, Dec("1.5"), "decimal 2"},
      {Ceil, Dec("1E+3"), "decimal 1E+3"},
      {Floor, Double(-1.5), "double -2"},
      {Floor, Dec("-1.5"), "decimal -2"},
      {Floor, Int32(3), "int 3"},
      {Floor, Boolean(true), "error: $floor only supports numeric types, not bool"},
      {Exp, Int32(0), "double 1"},
      {Exp, Dec("1"), "decimal 2.718281828459045235360287471352662"},
      {Exp, Undefined(), "null"},
      {Ln, Int32(0), "error: $ln's argument must be a positive number, but is 0"},
      {Ln, Int32(-1), "error: $ln's argument must be a positive number, but is -1"},
      {Ln, Dec("-1"), "error: $ln's argument must be a positive number, but is -1"},
      {Ln, Double(kMathNaN), "double NaN"},
      {Ln, Dec("NaN"), "error: $ln's argument must be a positive number, but is NaN"},
      {Ln, Dec("10"), "decimal 2.302585092994045684017991454684364"},
      {Ln, Int64(1), "double 0"},
      {Log10, Int32(1000), "double 3"},
      {Log10, Dec("100"), "decimal 2"},
      {Log10, Double(0), "error: $log10's argument must be a positive number, but is 0"},
      {Log10, Dec("0"), "error: $log10's argument must be a positive number, but is 0"},
      {Sqrt, Int32(4), "double 2"},
      {Sqrt, Int32(-1), "error: $sqrt's argument must be greater than or equal to 0"},
      {Sqrt, Dec("-1"), "decimal NaN"},
      {Sqrt, Dec("0.0400"), "decimal 0.20"},
      {Sqrt, Double(-0.0), "double -0"},
      {Sqrt, String("4"), "error: $sqrt only supports numeric types, not string"},
  };
  // EXPECT_EQ does not stop the test, so one run reports the failing rows together, each with its
  // operand's debug text.
  for (const Case& c : cases) {
    EXPECT_EQ(Show(c.fn(c.v.View())), c.want) << c.v.View().DebugString();
  }
}

// Operand order matters here: for Log it is argument then base, for Pow base then exponent, for
// Trunc number then precision.
TEST(MathTest, LogPowAndTrunc) {
  struct Case {
    BinaryFn fn;
    OwnedValue a, b;
    std::string want;
  };
  // Pow's result type depends on the value and on the operand types: 2^10 stays an int and 2^31
  // becomes a long, yet 2147483647^1 is a long too, so the int32 limits themselves are already
  // widened. (-2)^63 is a long from int64 operands and a double from int32 ones. Log(0, 1) breaks
  // both rules and reports the argument, which fixes the order of the checks. In Trunc a decimal
  // on either side selects decimal work, so a double precision of 1.5 then fails as an int32
  // conversion instead of by its type.
  const std::vector<Case> cases = {
      {Log, Int32(8), Int32(2), "double 3"},
      {Log, Int32(8), Int32(1),
       "error: $log's base must be a positive number not equal to 1, but is 1"},
      {Log, Int32(8), Int32(0),
       "error: $log's base must be a positive number not equal to 1, but is 0"},
      {Log, Int32(8), Int32(-2),
       "error: $log's base must be a positive number not equal to 1, but is -2"},
      {Log, Int32(0), Int32(1), "error: $log's argument must be a positive number, but is 0"},
      {Log, String("a"), Int32(2), "error: $log's argument must be numeric, not string"},
      {Log, Null(), Int32(2), "null"},
      {Log, Dec("100"), Int32(10), "decimal 2"},
      {Log, Dec("0"), Int32(10), "error: $log's argument must be a positive number, but is 0"},
      {Log, Dec("10"), Dec("1.0"),
       "error: $log's base must be a positive number not equal to 1, but is 1.0"},
      {Log, Dec("NaN"), Int32(10), "error: $log's argument must be a positive number, but is NaN"},
      {Pow, Int32(2), Int32(10), "int 1024"},
      {Pow, Int32(2), Int32(31), "long 2147483648"},
      {Pow, Int32(2147483647), Int32(1), "long 2147483647"},
      {Pow, Int32(-2147483648), Int32(1), "long -2147483648"},
      {Pow, Int32(2), Int32(-1), "double 0.5"},
      {Pow, Int32(0), Int32(-1), "error: $pow cannot take a base of 0 and a negative exponent"},
      {Pow, Int32(0), Int32(0), "int 1"},
      {Pow, Int64(2), Int64(63), "double 9.223372036854776e+18"},
      {Pow, Int64(-2), Int64(63), "long -9223372036854775808"},
      {Pow, Int32(-2), Int32(63), "double -9.223372036854776e+18"},
      {Pow, Double(2), Int32(3), "double 8"},
      {Pow, Double(kMathNaN), Int32(1), "double NaN"},
      {Pow, Dec("0"), Dec("-1"), "error: $pow cannot take a base of 0 and a negative exponent"},
      {Pow, Dec("0"), Dec("0"), "decimal NaN"},
      {Pow, Dec("-8"), Dec("0.5"), "decimal NaN"},
      {Pow, Dec("1.10"), Int32(2), "decimal 1.2100"},
      {Pow, Int32(2), String("a"), "error: $pow's exponent must be numeric, not string"},
      {Pow, String("a"), Int32(2), "error: $pow's base must be numeric, not string"},
      {Pow, Dec("2"), String("a"), "error: $pow's exponent must be numeric, not string"},
      {Pow, Null(), Int32(2), "null"},
      {Trunc, Double(1.25), Int32(1), "double 1.2"},
      {Trunc, Int32(1234), Int32(-2), "double 1200"},
      {Trunc, Dec("1.25"), Int32(1), "decimal 1.2"},
      {Trunc, Dec("-1.25"), Int32(1), "decimal -1.2"},
      {Trunc, Dec("1"), Int32(2), "decimal 1.00"},
      {Trunc, Dec("1234"), Int32(-2), "decimal 1.2E+3"},
      {Trunc, Double(1.25), Double(1.0),
       "error: precision argument to $trunc must be an integral value, not double"},
      {Trunc, Null(), Int32(1), "null"},
      {Trunc, Double(1.25), Null(),
       "error: precision argument to $trunc must be an integral value, not null"},
      {Trunc, Dec("1.25"), Double(1.5),
       "error: converting 1.500000 to an int32 would require truncation"},
      {Trunc, String("a"), Dec("1"), "error: cannot convert \"a\" to a Decimal128"},
      {Trunc, String("a"), Int32(1), "error: $trunc only supports numeric types, not string"},
      {Trunc, Double(1.25), Int64(0), "double 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(c.fn(c.a.View(), c.b.View())), c.want)
        << c.a.View().DebugString() << ", " << c.b.View().DebugString();
  }
}

}  // namespace
}  // namespace dravo::dravoast::bsonutil
