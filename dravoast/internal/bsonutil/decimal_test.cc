/*
 * Checks the decimal arithmetic in two ways: row by row against a table of expected results read
 * from a tab-separated file, and through short examples of rounding, printing, comparison and
 * conversion. Operands are written as text and turned into numbers by D. Arithmetic results are
 * compared as strings, so a wrong scale or a wrong sign on zero fails just as a wrong digit does.
 * The table test finds its data through an environment variable or, without it, relative to the
 * current directory.
 */
#include "dravoast/internal/bsonutil/decimal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace dravo::dravoast::bsonutil {
namespace {

// Text that cannot be parsed records a failure and yields NaN, so the calling test runs on. Checks
// that expect a parse error therefore call Decimal::Parse directly.
Decimal D(const std::string& text) {
  // A "d:" prefix takes the binary value of the double: "d:0.1" has 55 decimal places, "0.1" has
  // one.
  if (text.rfind("d:", 0) == 0) return Decimal::FromDouble(std::strtod(text.c_str() + 2, nullptr));
  Result<Decimal> d = Decimal::Parse(text);
  EXPECT_TRUE(d.ok()) << text;
  return d.ok() ? *d : Decimal::NaN();
}

std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  std::string path =
      std::string(root != nullptr ? root : ".") + "/dravoast/internal/bsonutil/testdata/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    // std::getline drops an empty field after a trailing tab, so such a row is one field shorter
    // than its tabs suggest.
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// Returns true iff both texts are finite numbers of the same sign and exponent
// whose coefficients differ by one.
bool LastPlaceApart(const std::string& a, const std::string& b) {
  Decimal x = D(a), y = D(b);
  if (!x.IsFinite() || !y.IsFinite() || x.IsNegative() != y.IsNegative()) return false;
  // Coefficients are comparable only in the same unit: 1.0 and 0.11 have coefficients 10 and 11
  // but are not neighbours. A result that crosses a power of ten, and so changes exponent, is not
  // tolerated.
  if (x.Magnitude().Exponent() != y.Magnitude().Exponent()) return false;
  mpz_class diff = x.Magnitude().Coefficient() - y.Magnitude().Coefficient();
  return abs(diff) == 1;
}

// Each row holds an operation name, its operands and the expected string last. The name and the
// field count together select the function.
TEST(DecimalTest, MatchesTheReferenceArithmetic) {
  const std::map<std::string, std::function<Decimal(const Decimal&, const Decimal&)>> binary = {
      {"add", [](const Decimal& a, const Decimal& b) { return a.Add(b); }},
      {"sub", [](const Decimal& a, const Decimal& b) { return a.Sub(b); }},
      {"mul", [](const Decimal& a, const Decimal& b) { return a.Mul(b); }},
      {"div", [](const Decimal& a, const Decimal& b) { return a.Div(b); }},
      {"rem", [](const Decimal& a, const Decimal& b) { return a.Mod(b); }},
      {"idiv", [](const Decimal& a, const Decimal& b) { return a.IntDiv(b); }},
      {"pow", [](const Decimal& a, const Decimal& b) { return a.Pow(b); }},
      {"~pow", [](const Decimal& a, const Decimal& b) { return a.Pow(b); }},
  };
  const std::map<std::string, std::function<Decimal(const Decimal&)>> unary = {
      {"abs", [](const Decimal& a) { return a.Abs(); }},
      {"plus", [](const Decimal& a) { return a.Plus(); }},
      {"ceil", [](const Decimal& a) { return a.Ceil(); }},
      {"floor", [](const Decimal& a) { return a.Floor(); }},
      {"roundint", [](const Decimal& a) { return a.RoundToInt(); }},
      {"sqrt", [](const Decimal& a) { return a.Sqrt(); }},
      {"~exp", [](const Decimal& a) { return a.Exp(); }},
      {"~ln", [](const Decimal& a) { return a.Log(); }},
      {"~log10", [](const Decimal& a) { return a.Log10(); }},
  };
  std::vector<std::vector<std::string>> rows = ReadTable("decimal_cases.txt");
  // Stops here on a missing or cut-off table, since a loop over no rows would pass without
  // checking anything.
  ASSERT_GT(rows.size(), 1000u);
  int failures = 0;
  for (const std::vector<std::string>& row : rows) {
    std::string got;
    if (auto b = binary.find(row[0]); b != binary.end() && row.size() == 4) {
      got = b->second(D(row[1]), D(row[2])).String();
    } else if (auto u = unary.find(row[0]); u != unary.end() && row.size() == 3) {
      got = u->second(D(row[1])).String();
    } else if (row[0] == "trunc" && row.size() == 4) {
      // The second operand is read as a plain integer because Trunc takes a digit count, not a
      // Decimal.
      got = D(row[1]).Trunc(std::stoll(row[2])).String();
    } else {
      ADD_FAILURE() << "bad row: " << row[0];
      continue;
    }
    // Transcendental results ("~") may differ in the last place.
    if (row[0][0] == '~' && got != row.back() && LastPlaceApart(got, row.back())) continue;
    // The increment runs for every mismatch, but only the first 30 print details; the final check
    // on the count fails the test for the rest.
    if (got != row.back() && ++failures <= 30) {
      ADD_FAILURE() << row[0] << " " << row[1] << (row.size() == 4 ? " " + row[2] : "") << ": got "
                    << got << ", want " << row.back();
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(DecimalTest, ExamplesOfTheArithmetic) {
  // The sum keeps 34 digits, so the tail 7827 of the double's exact value is rounded to 783.
  EXPECT_EQ(D("1").Add(Decimal::FromDouble(0.1)).String(), "1.100000000000000005551115123125783");
  // Trailing zeros carry meaning: a sum keeps the smaller exponent (3.30), and an exact product
  // adds the exponents, here -2 and 0 (2.20).
  EXPECT_EQ(D("1.10").Add(D("2.20")).String(), "3.30");
  EXPECT_EQ(D("1.10").Mul(D("2")).String(), "2.20");
  EXPECT_EQ(D("1").Div(D("3")).String(), "0.3333333333333333333333333333333333");
  EXPECT_EQ(D("-7").Mod(D("2")).String(), "-1");
  // The integer quotient would have 40 digits, beyond the 34 allowed.
  EXPECT_EQ(D("1E+40").Mod(D("3")).String(), "NaN");
  EXPECT_EQ(D("0").Pow(D("0")).String(), "NaN");
  EXPECT_EQ(D("2").Pow(D("10")).String(), "1024");
  EXPECT_EQ(D("1.10").Pow(D("2")).String(), "1.2100");
  EXPECT_EQ(D("4").Pow(D("0.5")).String(), "2.000000000000000000000000000000000");
  EXPECT_EQ(D("-8").Pow(D("0.5")).String(), "NaN");
  EXPECT_EQ(D("1").Exp().String(), "2.718281828459045235360287471352662");
  EXPECT_EQ(D("10").Log().String(), "2.302585092994045684017991454684364");
  EXPECT_EQ(D("0.001").Log10().String(), "-3");
  EXPECT_EQ(D("8").LogBase(D("2")).String(), "3.000000000000000000000000000000000");
  EXPECT_EQ(D("-1").Sqrt().String(), "NaN");
}

// Plain notation needs an exponent of at most 0 and a leading digit no lower than the sixth
// decimal place. So 0.000001 stays plain and 0.0000001 becomes 1E-7, while 1E+6 keeps its positive
// exponent instead of gaining zeros. 12.0E-1 is coefficient 120 with exponent -2, hence 1.20.
TEST(DecimalTest, ScientificString) {
  struct Case {
    const char* in;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"123.45", "123.45"},
      {"0.000001", "0.000001"},
      {"0.0000001", "1E-7"},
      {"100", "100"},
      {"1E+6", "1E+6"},
      {"123E-9", "1.23E-7"},
      {"-0", "-0"},
      {"0E+3", "0E+3"},
      {"0.00", "0.00"},
      {"-1.5E+10", "-1.5E+10"},
      {"nan", "NaN"},
      {"-inf", "-Infinity"},
      {"Infinity", "Infinity"},
      {"12.0E-1", "1.20"},
  };
  for (const Case& c : cases) EXPECT_EQ(D(c.in).String(), c.want) << c.in;
  EXPECT_FALSE(Decimal::Parse("abc").ok());
  EXPECT_FALSE(Decimal::Parse("--1").ok());
}

TEST(DecimalTest, ComparisonAndConversions) {
  EXPECT_EQ(D("NaN").Cmp(D("1")), 0);
  EXPECT_EQ(D("1").Cmp(D("NaN")), 0);
  EXPECT_EQ(D("-0").Cmp(D("0E+10")), 0);
  EXPECT_EQ(D("1.0").Cmp(D("1")), 0);
  EXPECT_EQ(D("-Infinity").Cmp(D("-1E+6111")), -1);
  EXPECT_EQ(D("Infinity").Cmp(D("Infinity")), 0);
  EXPECT_EQ(D("2").Cmp(D("Infinity")), -1);
  EXPECT_EQ(D("-2").Cmp(D("-1")), -1);
  EXPECT_EQ(D("2.0").Int64(), std::make_pair(int64_t{2}, true));
  EXPECT_EQ(D("-9223372036854775808").Int64(), std::make_pair(INT64_MIN, true));
  EXPECT_FALSE(D("9223372036854775808").Int64().second);
  EXPECT_FALSE(D("2.5").Int64().second);
  EXPECT_FALSE(D("1E+6111").Int64().second);
  EXPECT_EQ(D("0E+6111").Int64(), std::make_pair(int64_t{0}, true));
  EXPECT_EQ(D("12E+3").Int64(), std::make_pair(int64_t{12000}, true));
  EXPECT_EQ(D("0.1").Float64(), std::make_pair(0.1, true));
  // The coefficient 12345678901234567 exceeds 2^53 = 9007199254740992, so the fraction does not
  // count as exactly convertible.
  EXPECT_FALSE(D("0.12345678901234567").Float64().second);
  EXPECT_EQ(D("1E+30").Float64(), std::make_pair(1e30, true));
  // This is 2^53 + 1, an integer no double holds. The longer number below it counts as convertible
  // because its coefficient exceeds 64 bits.
  EXPECT_FALSE(D("9007199254740993").Float64().second);
  EXPECT_TRUE(D("123456789012345678901234567890").Float64().second);
  EXPECT_EQ(NewDecimal(primitive::Decimal128()).value().String(), "0E-6176");
}

}  // namespace
}  // namespace dravo::dravoast::bsonutil
