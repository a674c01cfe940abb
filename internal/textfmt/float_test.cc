/*
 * Pins the number formatters to exact texts, mostly through tables of inputs and wanted strings
 * that one loop per test walks. FormatFloat is tested first, since later tests use it as the
 * reference for FormatG, AppendShortestFixed and the longest AppendFixedMySQLDouble result. The
 * append functions are given a string that already holds "x", so a call that overwrote its target
 * instead of extending it would fail.
 */
#include "internal/textfmt/float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "internal/status/fault.h"

namespace dravo::textfmt {
namespace {

// One table row: FormatFloat's four arguments in their order, then the wanted text. Rows are
// brace-initialised by position, so reordering the fields changes what each row means.
struct FloatCase {
  double v;
  char fmt;
  int prec;
  int bitsize;
  std::string want;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// With precision -1 the switch to exponent form looks at the decimal exponent, not at the digit
// count: 123456 has exponent 5 and stays fixed, while 1234567 has exponent 6 and becomes
// 1.234567e+06 with all seven digits kept. At the low end 0.0001 (exponent -4) stays fixed and
// 0.00001 does not.
TEST(FormatFloatTest, ShortestGeneralForm) {
  const std::vector<FloatCase> cases = {
      {0, 'g', -1, 64, "0"},
      {-0.0, 'g', -1, 64, "-0"},
      {1, 'g', -1, 64, "1"},
      {-2.5, 'g', -1, 64, "-2.5"},
      {0.1, 'g', -1, 64, "0.1"},
      {1.0 / 3, 'g', -1, 64, "0.3333333333333333"},
      {123.456, 'g', -1, 64, "123.456"},
      {100000, 'g', -1, 64, "100000"},
      {123456, 'g', -1, 64, "123456"},
      {1e6, 'g', -1, 64, "1e+06"},
      {1234567, 'g', -1, 64, "1.234567e+06"},
      {1e19, 'g', -1, 64, "1e+19"},
      {1e21, 'g', -1, 64, "1e+21"},
      {1e100, 'g', -1, 64, "1e+100"},
      {9007199254740992.0, 'g', -1, 64, "9.007199254740992e+15"},
      {0.0001, 'g', -1, 64, "0.0001"},
      {0.00012345, 'g', -1, 64, "0.00012345"},
      {0.00001, 'g', -1, 64, "1e-05"},
      {1.5e-7, 'g', -1, 64, "1.5e-07"},
      {5e-324, 'g', -1, 64, "5e-324"},
      {std::numeric_limits<double>::max(), 'g', -1, 64, "1.7976931348623157e+308"},
      {kInf, 'g', -1, 64, "+Inf"},
      {-kInf, 'g', -1, 64, "-Inf"},
      {std::nan(""), 'g', -1, 64, "NaN"},
      {1e6, 'G', -1, 64, "1E+06"},
      {1234567, 'G', -1, 64, "1.234567E+06"},
      {1e-5, 'G', -1, 64, "1E-05"},
      {1.5e-7, 'G', -1, 64, "1.5E-07"},
      {1e100, 'G', -1, 64, "1E+100"},
      {12.5, 'G', -1, 64, "12.5"},
      {kInf, 'G', -1, 64, "+Inf"},
  };
  for (const FloatCase& c : cases) {
    // Comparing texts rather than numbers lets NaN match and tells -0 from 0.
    EXPECT_EQ(FormatFloat(c.v, c.fmt, c.prec, c.bitsize), c.want) << c.fmt << " " << c.v;
  }
}

// Rounding can carry into a new digit: 9.999 at two places becomes 10.00, which must be written
// 1.00e+01. For 'g' the precision also moves the switch, so at precision 3 the value 100 (exponent
// 2) is fixed but 1e5 is not.
TEST(FormatFloatTest, FixedPrecisions) {
  const std::vector<FloatCase> cases = {
      // 'e': digits after the point.
      {1234.5678, 'e', -1, 64, "1.2345678e+03"},
      {0, 'e', -1, 64, "0e+00"},
      {1234.5678, 'e', 2, 64, "1.23e+03"},
      {1, 'e', 3, 64, "1.000e+00"},
      {0, 'e', 2, 64, "0.00e+00"},
      {9.999, 'e', 2, 64, "1.00e+01"},
      {1e-100, 'E', 1, 64, "1.0E-100"},
      // 'f': digits after the point, ties to even on exact halves.
      {3.14159, 'f', 2, 64, "3.14"},
      {2.5, 'f', 0, 64, "2"},
      {3.5, 'f', 0, 64, "4"},
      {1.005, 'f', 2, 64, "1.00"},  // 1.005 is slightly below itself as a double
      {0.000123, 'f', 3, 64, "0.000"},
      {1.5, 'f', 3, 64, "1.500"},
      {-0.0, 'f', 1, 64, "-0.0"},
      {1e21, 'f', -1, 64, "1000000000000000000000"},
      {123.456, 'f', -1, 64, "123.456"},
      {0.000123, 'f', -1, 64, "0.000123"},
      {1e23, 'f', 0, 64, "99999999999999991611392"},
      // 'g': significant digits, no trailing zeros.
      {123456789.0, 'g', 3, 64, "1.23e+08"},
      {100, 'g', 3, 64, "100"},
      {1, 'g', 3, 64, "1"},
      {0.0001234, 'g', 2, 64, "0.00012"},
      {1e5, 'g', 3, 64, "1e+05"},
      {123456, 'g', 6, 64, "123456"},
      {1234567, 'g', 6, 64, "1.23457e+06"},
      {0.5, 'g', 0, 64, "0.5"},
      {2.5, 'g', 1, 64, "2"},
      {3, 'g', 0, 64, "3"},
      {0.1, 'g', 20, 64, "0.10000000000000000555"},
      {kInf, 'f', 2, 64, "+Inf"},
      {std::nan(""), 'e', 2, 64, "NaN"},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(FormatFloat(c.v, c.fmt, c.prec, c.bitsize), c.want)
        << c.fmt << " prec " << c.prec << " " << c.v;
  }
}

// The value is rounded to float before any digits are taken. So 1e39 overflows to infinity, 1e-46
// falls to zero, and 0.1 at ten places shows the float's own error, 0.1000000015, where the double
// would give 0.1000000000.
TEST(FormatFloatTest, Float32UsesTheFloatsOwnShortestDigits) {
  const std::vector<FloatCase> cases = {
      {0.1, 'g', -1, 32, "0.1"},
      {1.0 / 3, 'g', -1, 32, "0.33333334"},
      {16777216.0, 'g', -1, 32, "1.6777216e+07"},
      {3.4028234663852886e38, 'g', -1, 32, "3.4028235e+38"},
      {1e39, 'g', -1, 32, "+Inf"},
      {-1e39, 'g', -1, 32, "-Inf"},
      {1e-46, 'g', -1, 32, "0"},
      {0.1, 'f', 10, 32, "0.1000000015"},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(FormatFloat(c.v, c.fmt, c.prec, c.bitsize), c.want) << c.v;
  }
  // The f suffix picks the float overload; the same value widened to double would print as
  // 0.10000000149011612.
  EXPECT_EQ(FormatG(0.1f), "0.1");
}

// Covers the smallest subnormal, the smallest normal and the largest double, and 0.2 + 0.1, which
// needs 17 digits. The comparison is exact, as one lost digit may land on a neighbouring double.
TEST(FormatFloatTest, ShortestTextReadsBack) {
  const double values[] = {0.1,
                           0.2 + 0.1,
                           1e23,
                           5e-324,
                           2.2250738585072014e-308,
                           123456789012345678.0,
                           1.7976931348623157e308};
  for (double v : values) {
    for (char fmt : {'e', 'f', 'g'}) {
      EXPECT_EQ(std::strtod(FormatFloat(v, fmt, -1, 64).c_str(), nullptr), v) << fmt << " " << v;
    }
  }
}

TEST(FormatFloatTest, UnknownFormatAndBadBitSize) {
  EXPECT_EQ(FormatFloat(1, 'q', -1, 64), "%q");
  // A bad bit size throws, while an unknown format letter only yields odd text.
  EXPECT_THROW(FormatFloat(1, 'g', -1, 16), InternalFault);
}

// FormatG and AppendShortestFixed have direct paths of their own; they must write what
// the general formatter does
// for every kind of double: random bit patterns (subnormals, NaNs and huge exponents
// among them) and the numbers around each switch between fixed and exponent form.
TEST(FormatGTest, AgreesWithTheGeneralFormatter) {
  // Neighbours of both switches: 9.9999e-5 takes the exponent form and 0.00010000000000000002 the
  // fixed one; 999999.5 is fixed and 1e6 is not.
  std::vector<double> values = {
      0.0,     -0.0,     1e-5,     1e-4,      9.9999e-5, 0.00010000000000000002, 99999.5, 999999.0,
      1e6,     999999.5, 123456.0, 1234567.0, 5e-324,    1.7976931348623157e308, 0.1,     100.0,
      -2.5e-7, 1e21,     1e22};
  // A constant seed gives the same values on every run, so a failure can be repeated. The unsigned
  // arithmetic below wraps by definition.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 200000; ++i) {
    // Each state feeds two values: its raw bits as a double, and its top 24 bits (at most
    // 16777215) divided by a power of ten from 0 to 11.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    double d;
    std::memcpy(&d, &state, sizeof d);
    values.push_back(d);
    // Numbers of ordinary size with few digits, as data holds them.
    values.push_back(static_cast<double>(static_cast<int64_t>(state >> 40)) /
                     std::pow(10.0, static_cast<double>(state % 12)));
  }
  values.push_back(std::numeric_limits<double>::infinity());
  values.push_back(-std::numeric_limits<double>::infinity());
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  for (double v : values) {
    // The hexfloat output identifies the failing double exactly, where the stream's default six
    // digits could not.
    EXPECT_EQ(FormatG(v), FormatFloat(v, 'g', -1, 64)) << std::hexfloat << v;
    std::string fixed = "x";
    AppendShortestFixed(fixed, v);
    EXPECT_EQ(fixed, "x" + FormatFloat(v, 'f', -1, 64)) << std::hexfloat << v;
  }
}

// Literal texts catch a mistake that both formatters share, which the agreement test above would
// let through.
TEST(FormatGTest, IsTheDefaultTextOfADouble) {
  EXPECT_EQ(FormatG(1e6), "1e+06");
  EXPECT_EQ(FormatG(0.5), "0.5");
  EXPECT_EQ(FormatG(-kInf), "-Inf");
}

// The texts MariaDB 10.11 gives these doubles (CONCAT(x, '')).
TEST(AppendMySQLDoubleTest, WritesMySQLsText) {
  // The rows sit on both sides of each limit: 1e14 and 1e-15 are the last powers of ten in fixed
  // form, 1e15 and 1e-16 the first with an exponent. Length does not matter: 1.2345e-14 stays
  // fixed although it needs 18 decimals.
  const std::pair<double, const char*> cases[] = {
      {1e14, "100000000000000"},
      {1e15, "1e15"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.234567890123456e15"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {0.0001, "0.0001"},
      {0.000012345, "0.000012345"},
      {1e-15, "0.000000000000001"},
      {1e-16, "1e-16"},
      {1.2345e-14, "0.000000000000012345"},
      {-2.86e22, "-2.86e22"},
      {1.5e-7, "0.00000015"},
      {1e100, "1e100"},
      {100.0, "100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.0 / 3 * 1e20, "6.666666666666666e19"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {0.0, "0"},
      {-0.0, "0"},
  };
  for (const auto& [v, want] : cases) {
    std::string out = "x";
    AppendMySQLDouble(out, v);
    EXPECT_EQ(out, std::string("x") + want) << v;
  }
}

// A FLOAT's text: six significant digits, fixed while that fits in twelve characters.
TEST(AppendMySQLFloatTest, WritesSixDigitsInTwelveCharacters) {
  // Here the width decides. 123457000000 fills twelve characters and stays fixed, but its negative
  // would take thirteen and turns into -1.23457e11. Likewise 0.0000123457 just fits and
  // 0.00000123457 does not. The float casts show that six digits hide the widening error: 95.2 as
  // a float is about 95.199997.
  const std::pair<double, const char*> cases[] = {
      {1704067203072.0, "1.70407e12"},
      {123456789012.0, "123457000000"},
      {-123456789012.0, "-1.23457e11"},
      {1234567.0, "1234570"},
      {2147483647.0, "2147480000"},
      {static_cast<float>(95.2), "95.2"},
      {static_cast<float>(1.2345678), "1.23457"},
      {0.00001234567, "0.0000123457"},
      {0.000001234567, "1.23457e-6"},
      {-0.00001234567, "-1.23457e-5"},
      {1e-10, "0.0000000001"},
      {1e-11, "1e-11"},
      {3.4028234663852886e38, "3.40282e38"},
      {0.0, "0"},
  };
  for (const auto& [v, want] : cases) {
    std::string out = "x";
    AppendMySQLFloat(out, v);
    EXPECT_EQ(out, std::string("x") + want) << v;
  }
}

TEST(AppendFixedMySQLDoubleTest, WritesExactlyTheDecimals) {
  // The sign depends on the rounded result: -0.6666666666666666 keeps it, -0.00000001 at four
  // decimals loses it. 1e20 / 3 shows the double's true integer digits rather than zeros after the
  // seventeenth.
  const struct {
    double v;
    int decimals;
    const char* want;
  } cases[] = {
      {1 / 99.99, 6, "0.010001"},
      {10.0 / 95, 9, "0.105263158"},
      {142.5, 2, "142.50"},
      {12.0, 0, "12"},
      {-0.6666666666666666, 4, "-0.6667"},
      {1e20 / 3, 4, "33333333333333331968.0000"},
      {-0.0, 1, "0.0"},
      {-0.00000001, 4, "0.0000"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendFixedMySQLDouble(out, c.v, c.decimals);
    EXPECT_EQ(out, std::string("x") + c.want) << c.v << " at " << c.decimals;
  }
  // Past the room a row's text is written in, and at the widest integer part.
  std::string many;
  AppendFixedMySQLDouble(many, 0.5, 100);
  EXPECT_EQ(many, "0.5" + std::string(99, '0'));
  // This integer part has 309 digits, so the wanted text comes from FormatFloat instead of a
  // literal.
  std::string widest;
  AppendFixedMySQLDouble(widest, -1.7976931348623157e308, 2);
  EXPECT_EQ(widest, FormatFloat(-1.7976931348623157e308, 'f', 2, 64));
}

}  // namespace
}  // namespace dravo::textfmt
