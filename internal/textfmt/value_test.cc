#include "internal/textfmt/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace dravo::textfmt {
namespace {

TEST(FormatIntTest, WritesEveryBase) {
  EXPECT_EQ(FormatInt(0), "0");
  EXPECT_EQ(FormatInt(-255, 16), "-ff");
  EXPECT_EQ(FormatInt(std::numeric_limits<int64_t>::min(), 10), "-9223372036854775808");
  EXPECT_EQ(FormatInt(std::numeric_limits<int64_t>::min(), 2),
            "-1000000000000000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(FormatUint(std::numeric_limits<uint64_t>::max(), 10), "18446744073709551615");
  EXPECT_EQ(FormatUint(35, 36), "z");
  EXPECT_THROW(FormatInt(1, 1), InternalFault);
  EXPECT_THROW(FormatUint(1, 37), InternalFault);
}

TEST(HexAndBinaryTest, FormatIntegersAndBytes) {
  EXPECT_EQ(HexInt(255), "ff");
  EXPECT_EQ(HexInt(255, true), "FF");
  EXPECT_EQ(HexInt(-255), "-ff");
  EXPECT_EQ(HexInt(std::numeric_limits<int64_t>::min()), "-8000000000000000");
  EXPECT_EQ(HexInt(std::numeric_limits<uint64_t>::max()), "ffffffffffffffff");
  EXPECT_EQ(HexInt(uint8_t{0xab}, true), "AB");
  EXPECT_EQ(BinaryInt(uint8_t{2}), "10");
  EXPECT_EQ(BinaryInt(0), "0");
  EXPECT_EQ(BinaryInt(-5), "-101");
  EXPECT_EQ(HexBytes(std::string_view("\x01\xab\x00", 3)), "01ab00");
  EXPECT_EQ(HexBytes(std::string_view("\x01\xab"), true), "01AB");
  const uint8_t raw[] = {0xde, 0xad, 0xbe, 0xef};
  EXPECT_EQ(HexBytes(std::span<const uint8_t>(raw)), "deadbeef");
  EXPECT_EQ(HexBytes(std::string_view()), "");
}

TEST(FormatCharTest, EncodesOneCharacter) {
  EXPECT_EQ(FormatChar('a'), "a");
  EXPECT_EQ(FormatChar('/'), "/");
  EXPECT_EQ(FormatChar(0xE9), "\xc3\xa9");  // a byte value names the character it codes
  EXPECT_EQ(FormatChar(0x1F600), "\xf0\x9f\x98\x80");
  EXPECT_EQ(FormatChar(0xD800), "\xef\xbf\xbd");
  EXPECT_EQ(FormatChar(0x110000), "\xef\xbf\xbd");
  EXPECT_EQ(FormatChar(0), std::string("\0", 1));
}

TEST(FormatValueTest, DefaultTextOfPlainValues) {
  EXPECT_EQ(FormatValue("text"), "text");  // not the pointer's truth value
  EXPECT_EQ(FormatValue(std::string("s")), "s");
  EXPECT_EQ(FormatValue(true), "true");
  EXPECT_EQ(FormatValue(false), "false");
  EXPECT_EQ(FormatValue(-5), "-5");
  EXPECT_EQ(FormatValue(int8_t{-5}), "-5");
  EXPECT_EQ(FormatValue(uint8_t{200}), "200");
  EXPECT_EQ(FormatValue(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(FormatValue(1e6), "1e+06");
  EXPECT_EQ(FormatValue(0.1f), "0.1");
  EXPECT_EQ(FormatValue(Status()), "<nil>");
  EXPECT_EQ(FormatValue(Wrap(NewError("eof"), "reading")), "reading: eof");
}

TEST(FormatListTest, BlankSeparatedInBrackets) {
  EXPECT_EQ(FormatList(std::vector<std::string>{"a", "b"}), "[a b]");
  EXPECT_EQ(FormatList(std::vector<std::string>{}), "[]");
  EXPECT_EQ(FormatList(std::vector<std::string>{""}), "[]");
  EXPECT_EQ(FormatList(std::vector<std::string_view>{"x", "", "y"}), "[x  y]");
  EXPECT_EQ(FormatList(std::vector<uint8_t>{1, 2, 255}), "[1 2 255]");
  EXPECT_EQ(FormatList(std::vector<double>{1.5, 1e6}), "[1.5 1e+06]");
  EXPECT_EQ(FormatList(std::vector<bool>{true, false}), "[true false]");
}

}  // namespace
}  // namespace dravo::textfmt
