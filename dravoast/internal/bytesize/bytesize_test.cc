/*
 * Checks parsing, refusal and printing of byte sizes with tables of literal cases. Parsing cases
 * compare exact byte counts, refusals compare the whole error text, and printing covers both unit
 * families and the format characters.
 */
#include "dravoast/internal/bytesize/bytesize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dravo::dravoast::bytesize {
namespace {

TEST(ByteSizeTest, ParsesNumbersWithUnits) {
  struct Case {
    std::string text;
    uint64_t bytes;
  };
  // The fractional cases depend on binary rounding: 8.2 and 1.005 have no exact double, so their
  // products land just under the whole number and are cut down by one. In "10-5" the minus sign is
  // neither digit nor letter, so the size is a plain 10 bytes.
  const Case cases[] = {
      {"10MB", 10000000},
      {"10mb", 10000000},
      {"10 mb", 10000000},
      {"10\nMB", 10000000},
      {"5 MiB", 5242880},
      {"1.5KiB", 1536},
      {"1 PB", 1000000000000000},
      {"42", 42},
      {"42 b", 42},
      {".5KB", 500},
      {"3.", 3},
      // The product is cut, not rounded.
      {"1.5", 1},
      {"0.5 B", 0},
      {"8.2MB", 8199999},
      {"1.005KB", 1004},
      // Whatever follows the unit is not read.
      {"10MB and more", 10000000},
      {"10MB5", 10000000},
      {"10-5", 10},
      {"16383.999 PiB", 18446742947809644544u},
  };
  for (const Case& c : cases) {
    Result<ByteSize> got = Parse(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.status().ToString();
    EXPECT_EQ(got->Bytes(), c.bytes) << c.text;
  }
}

TEST(ByteSizeTest, RefusesMalformedText) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Leading space is not skipped, so the number text is empty. In "1e3" the e is taken as a unit,
  // since exponents are not part of a number. 20000 PB is 2e19, above 2^64.
  const Case cases[] = {
      {" 10MB", R"(cannot parse "" as a number: invalid syntax)"},
      {"-5MB", R"(cannot parse "" as a number: invalid syntax)"},
      {".", R"(cannot parse "." as a number: invalid syntax)"},
      {"1.2.3 MB", R"(cannot parse "1.2.3" as a number: invalid syntax)"},
      {"", R"(cannot parse "" as a number: invalid syntax)"},
      {"1\u0663", "cannot parse \"1\u0663\" as a number: invalid syntax"},
      {"1e3", "e is an unrecognized unit"},
      {"10 MBs", "mbs is an unrecognized unit"},
      {"10 K", "k is an unrecognized unit"},
      {"20000 PB", "20000 PB is too large for a byte size"},
      {std::string(400, '9'),
       "cannot parse \"" + std::string(400, '9') + "\" as a number: value out of range"},
  };
  for (const Case& c : cases) {
    Result<ByteSize> got = Parse(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.status().ToString(), c.error) << c.text;
  }
  // A failed scan leaves the value alone; a tiny number is zero.
  ByteSize s(7);
  std::string_view in = "x";
  EXPECT_FALSE(s.Scan(&in).ok());
  EXPECT_EQ(s.Bytes(), 7u);
  // A fraction too small for a double counts as zero, unlike the 400 nines above, which are an
  // error.
  EXPECT_EQ(Parse("." + std::string(400, '0') + "1")->Bytes(), 0u);
}

TEST(ByteSizeTest, PrintsInBothFamilies) {
  struct Case {
    uint64_t bytes;
    std::string binary;
  };
  // 1025 is 1 + 1/1024, printed in full. The largest count is just under 16384 PiB, but the
  // nearest double is 16384 exactly.
  const Case binary[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KiB"},
      {1025, "1.0009765625 KiB"},
      {1536, "1.5 KiB"},
      {5242880, "5 MiB"},
      {uint64_t{1} << 50, "1 PiB"},
      {UINT64_MAX, "16384 PiB"},
  };
  for (const Case& c : binary) EXPECT_EQ(ByteSize(c.bytes).String(), c.binary) << c.bytes;
  const Case decimal[] = {
      {999, "999 B"},
      {1000, "1 KB"},
      {1536, "1.536 KB"},
      {123456789, "123.456789 MB"},
      {1000000000000000, "1 PB"},
  };
  // The field named binary holds the decimal text in this table.
  for (const Case& c : decimal) EXPECT_EQ(ByteSize(c.bytes).SIString(), c.binary) << c.bytes;

  ByteSize s(1536);
  EXPECT_EQ(s.Format('v', 2), "1.50 KiB");
  EXPECT_EQ(s.Format('b'), "1.5 KiB");
  // Precision rounds the printed amount, 1.536 to 1.54, where parsing would cut.
  EXPECT_EQ(s.Format('d', 2), "1.54 KB");
  EXPECT_EQ(s.Format('x'), "ERROR: ByteSize unsupported fmt 'x'");
  EXPECT_EQ(s.Format('s'), "ERROR: ByteSize unsupported fmt 's'");
  EXPECT_DOUBLE_EQ(s.KiB(), 1.5);
  EXPECT_DOUBLE_EQ(s.KB(), 1.536);
  EXPECT_DOUBLE_EQ(ByteSize(3 * MiB.Bytes()).MiB(), 3.0);
  EXPECT_DOUBLE_EQ(ByteSize(2500000).MB(), 2.5);
}

}  // namespace
}  // namespace dravo::dravoast::bytesize
