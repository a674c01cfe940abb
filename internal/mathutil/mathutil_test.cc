/*
 * Checks the rounding, comparison and conversion helpers against fixed inputs, comparing doubles
 * by exact equality with no tolerance. The rounding cases run from tables whose failure output
 * names the value and the places, while the conversion cases read either the converted value or
 * the exact error text.
 */
#include "internal/mathutil/mathutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dravo::mathutil {
namespace {

// With -2 places, 1250 is divided by 100 to 12.5, whose half rounds away from zero to 13, giving
// 1300; 4.9 at -1 place becomes 0.49 and drops to 0.
TEST(MathutilTest, RoundToDecimalPlaces) {
  struct Case {
    int64_t places;
    double x;
    double want;
  };
  const Case cases[] = {
      {0, 2.5, 3},       {0, -2.5, -3},      {0, 2.4, 2},
      {0, -2.4, -2},     {2, 1.005, 1},      {-2, 1234, 1200},
      {-2, 1250, 1300},  {1, 0.25, 0.3},     {1, -0.25, -0.3},
      {0, 0, 0},         {3, 1.0005, 1.001}, {-2, 1234.5, 1200},
      {-1, 218.65, 220}, {-1, -15, -20},     {-3, 172799.49, 173000},
      {-1, 4.9, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundToDecimalPlaces(c.places, c.x), c.want) << c.x << " to " << c.places;
  }
  EXPECT_TRUE(std::isnan(RoundToDecimalPlaces(2, std::nan(""))));
  // Places beyond what a double holds: the value itself, not NaN.
  const Case extremes[] = {
      {400, 1.5, 1.5}, {400, 0, 0}, {10, 1e300, 1e300}, {-400, 1234, 0}, {-400, -1234, 0},
  };
  // At 400 places the scale overflows to infinity, and returning x before the multiplication keeps
  // 0 * infinity from giving NaN. For 1e300 at 10 places the scale is finite but the product
  // overflows, so x comes back too.
  for (const Case& c : extremes) {
    EXPECT_EQ(RoundToDecimalPlaces(c.places, c.x), c.want) << c.x << " to " << c.places;
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(RoundToDecimalPlaces(400, inf), inf);
}

TEST(MathutilTest, RoundHalvesAwayFromZero) {
  EXPECT_EQ(Round(-0.5), -1);
  EXPECT_EQ(Round(0.5), 1);
  EXPECT_EQ(Round(0.49), 0);
  EXPECT_EQ(Round(-1.5), -2);
}

TEST(MathutilTest, Comparisons) {
  EXPECT_EQ(CompareInts(1, 2), -1);
  EXPECT_EQ(CompareInts(2, 2), 0);
  EXPECT_EQ(CompareInts(3, 2), 1);
  EXPECT_EQ(CompareFloats(1.5, 2), -1);
  EXPECT_EQ(CompareFloats(2, 1.5), 1);
  EXPECT_EQ(CompareFloats(std::nan(""), 1), 0);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(CompareFloats(inf, inf), 0);  // inf - inf is not a number
  EXPECT_EQ(CompareDecimal128(*Decimal::Parse("1.50"), *Decimal::Parse("1.5")), 0);
  EXPECT_EQ(MaxUint32(3, 7), 7u);
  EXPECT_EQ(MinInt(-3, 7), -3);
}

TEST(MathutilTest, ToIntConvertsNumbersOnly) {
  EXPECT_EQ(*ToInt(3.9), 3);
  EXPECT_EQ(*ToInt(-3.9f), -3);
  EXPECT_EQ(*ToInt(uint8_t{200}), 200);
  EXPECT_EQ(*ToInt(std::optional<int>(5)), 5);
  EXPECT_EQ(*ToInt(std::variant<std::string, double>(2.5)), 2);
  // Digits in a text are not parsed: its type alone decides the failure.
  EXPECT_EQ(ToInt(std::string("12")).status().ToString(), "cannot convert string to int");
  EXPECT_EQ(ToInt(true).status().ToString(), "cannot convert bool to int");
  EXPECT_EQ(ToInt(std::nullopt).status().ToString(), "cannot convert nil value");
  EXPECT_EQ(ToInt(std::optional<int>()).status().ToString(), "cannot convert nil value");
  EXPECT_EQ(ConvertNumber<double>(7).value(), 7.0);
  // The source type is spelled as the demangler prints it, default allocator included.
  EXPECT_EQ(ConvertNumber<uint32_t>(std::vector<int>{}).status().ToString(),
            "cannot convert std::vector<int, std::allocator<int> > to uint32");
  // Out of range and NaN never reach undefined behaviour.
  EXPECT_EQ(*ToInt(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(*ToInt(std::nan("")), 0);
}

}  // namespace
}  // namespace dravo::mathutil
