/*
 * Checks the scope words, the four converters and the bound comparisons by calling them directly,
 * with no container involved. The converters share one table, in which each row names the
 * function, its input and the printed result or error. The variable names passed in are plain
 * message text and need not be registered.
 */
#include <gtest/gtest.h>

#include "evaluator/variable/registry.h"
#include "evaluator/variable/test_util.h"

namespace dravo::variable {
namespace {

using namespace testing;  // NOLINT: value builders

TEST(ScopeTest, PrintsAndParsesScopeWords) {
  EXPECT_EQ(String(GlobalScope), "GLOBAL");
  EXPECT_EQ(String(SessionScope), "SESSION");
  // With both bits set the global one is tested first, so the session bit does not show in the
  // text.
  EXPECT_EQ(String(kBothScopes), "GLOBAL");
  EXPECT_EQ(String(kReadOnly), "");
  EXPECT_EQ(ScopeFromString("Global"), GlobalScope);
  EXPECT_EQ(ScopeFromString("session"), SessionScope);
  // An unknown word and the empty text both parse to 0 rather than failing, so a caller has to
  // check for that.
  EXPECT_EQ(ScopeFromString("local"), kReadOnly);
  EXPECT_EQ(ScopeFromString(""), kReadOnly);
}

using Converter = Result<values::SQLValue> (*)(std::string_view, const values::SQLValue&);

struct ConvertCase {
  // Printed when a row fails, to tell which input it was.
  const char* what;
  Converter convert;
  values::SQLValue in;
  std::string want;  // D() of the result, or Err() of the failure
};

// NULL shows how the types differ: the bool and text converters keep it, the integer ones make it
// 0. The bool converter takes a signed 1 but not an unsigned 1.
TEST(ConvertTest, TakesTheValueClassesOfEachVariableType) {
  const ConvertCase cases[] = {
      {"bool 0", ConvertSQLBool, Int(0), "Bool(0)"},
      {"bool 1", ConvertSQLBool, Int(1), "Bool(1)"},
      {"bool TRUE", ConvertSQLBool, Boo(true), "Bool(1)"},
      {"bool NULL", ConvertSQLBool, Nul(), "Null"},
      {"bool 2", ConvertSQLBool, Int(2), "1231: Variable 'v' can't be set to the value of '2'"},
      {"bool 'ON'", ConvertSQLBool, Str("ON"), "1232: Incorrect argument type to variable 'v'"},
      {"bool 1.0", ConvertSQLBool, Flt(1.0), "1232: Incorrect argument type to variable 'v'"},
      {"bool uint", ConvertSQLBool, Uint(1), "1232: Incorrect argument type to variable 'v'"},
      {"int TRUE", ConvertSQLInt64, Boo(true), "Int64(1)"},
      {"int NULL", ConvertSQLInt64, Nul(), "Int64(0)"},
      // Past the signed range an unsigned value saturates instead of wrapping.
      {"int uint max", ConvertSQLInt64, Uint(18446744073709551615u), "Int64(9223372036854775807)"},
      {"int uint 2^63", ConvertSQLInt64, Uint(9223372036854775808u), "Int64(9223372036854775807)"},
      {"int uint 2^63-1", ConvertSQLInt64, Uint(9223372036854775807u),
       "Int64(9223372036854775807)"},
      {"int uint 5", ConvertSQLInt64, Uint(5), "Int64(5)"},
      {"int -5", ConvertSQLInt64, Int(-5), "Int64(-5)"},
      {"int '10'", ConvertSQLInt64, Str("10"), "1232: Incorrect argument type to variable 'v'"},
      {"int 10.5", ConvertSQLInt64, Flt(10.5), "1232: Incorrect argument type to variable 'v'"},
      {"uint -1", ConvertSQLUint64, Int(-1),
       "1231: Variable 'v' can't be set to the value of '-1'"},
      {"uint NULL", ConvertSQLUint64, Nul(), "Uint64(0)"},
      {"uint TRUE", ConvertSQLUint64, Boo(true), "Uint64(1)"},
      {"uint 7", ConvertSQLUint64, Int(7), "Uint64(7)"},
      {"uint text", ConvertSQLUint64, Str("7"), "1232: Incorrect argument type to variable 'v'"},
      {"text NULL", ConvertSQLVarchar, Nul(), "Null"},
      {"text", ConvertSQLVarchar, Str("x"), "Varchar(x)"},
      {"text 1", ConvertSQLVarchar, Int(1), "1232: Incorrect argument type to variable 'v'"},
  };
  for (const ConvertCase& c : cases) {
    // All four converters have the same signature, so one call serves each row; "v" is the name
    // the expected messages quote.
    Result<values::SQLValue> r = c.convert("v", c.in);
    EXPECT_EQ(r.ok() ? D(*r) : Err(r), c.want) << c.what;
  }
}

TEST(ConvertTest, BoundsCompareUnsignedValuesAsUnsigned) {
  EXPECT_FALSE(LessThan(Uint(0), 0));
  EXPECT_TRUE(LessThan(Int(-1), 0));
  // Read as signed, this value would be -1 and fall below 1; the comparison has to stay unsigned.
  EXPECT_FALSE(LessThan(Uint(18446744073709551615u), 1));
  EXPECT_TRUE(GreaterThan(Uint(65536), 65535));
  // The bound itself is not above the bound, while 65536 in the line before is.
  EXPECT_FALSE(GreaterThan(Int(65535), 65535));
  // Text has no place in the order, so the comparison throws instead of answering false.
  EXPECT_THROW(LessThan(Str("1"), 0), InternalFault);
}

TEST(ConvertTest, RefusedValueWithoutValuePrintsNil) {
  // A null pointer means there is no value to show, and the message must still be built without
  // reading through it.
  EXPECT_EQ(Err(InvalidValueError("x", nullptr)),
            "1231: Variable 'x' can't be set to the value of '<nil>'");
}

}  // namespace
}  // namespace dravo::variable
