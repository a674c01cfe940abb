#include "dravo-driver/bson/bsonrw/json_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/test_sources.h"

namespace dravo::bsonrw {
namespace {

// One token as text: kind, value and position, e.g. "i32:1@1".
std::string Describe(const jsonToken& t) {
  std::string v;
  switch (t.t) {
    case jsonTokenType::jttBeginObject:
    case jsonTokenType::jttEndObject:
    case jsonTokenType::jttBeginArray:
    case jsonTokenType::jttEndArray:
    case jsonTokenType::jttColon:
    case jsonTokenType::jttComma:
      v = std::string(1, t.c);
      break;
    case jsonTokenType::jttInt32:
      v = "i32:" + std::to_string(t.i32);
      break;
    case jsonTokenType::jttInt64:
      v = "i64:" + std::to_string(t.i64);
      break;
    case jsonTokenType::jttDouble: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "d:%.17g", t.d);
      v = buf;
      break;
    }
    case jsonTokenType::jttString:
      v = "s:" + t.s;
      break;
    case jsonTokenType::jttBool:
      v = t.b ? "true" : "false";
      break;
    case jsonTokenType::jttNull:
      v = "null";
      break;
    case jsonTokenType::jttEOF:
      v = "EOF";
      break;
  }
  return v + "@" + std::to_string(t.p);
}

// Every token up to jttEOF joined by blanks, or "error: <text>" for the first error.
std::string ScanAll(ByteSource* src) {
  jsonScanner js(src);
  std::string out;
  for (int i = 0; i < 10000; ++i) {
    jsonToken tok;
    Status err = js.nextToken(&tok);
    if (!err.ok()) return out + "error: " + err.ToString();
    out += Describe(tok);
    if (tok.t == jsonTokenType::jttEOF) return out;
    out += ' ';
  }
  return out + "no end";
}

struct ScanCase {
  std::string input;
  std::string want;
};

// Each case runs over a source that gives the whole text at once and over one
// that gives a byte per read, so every token also crosses a refill.
class ScannerTableTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannerTableTest, TokensMatchWhateverTheChunking) {
  const ScanCase& c = GetParam();
  MemorySource whole(c.input);
  EXPECT_EQ(ScanAll(&whole), c.want) << "whole input: " << c.input;
  testing::OneByteSource bytewise(c.input);
  EXPECT_EQ(ScanAll(&bytewise), c.want) << "byte per read: " << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, ScannerTableTest,
    ::testing::Values(
        ScanCase{"", "EOF@0"}, ScanCase{" \t\r\n", "EOF@4"}, ScanCase{"  {", "{@2 EOF@3"},
        ScanCase{"\"ab\"", "s:ab@0 EOF@4"}, ScanCase{"[1,2]", "[@0 i32:1@1 ,@2 i32:2@3 ]@4 EOF@5"},
        ScanCase{"{\"a\":true}", "{@0 s:a@1 :@4 true@5 }@9 EOF@10"},
        ScanCase{"2147483647", "i32:2147483647@0 EOF@10"},
        ScanCase{"2147483648", "i64:2147483648@0 EOF@10"},
        ScanCase{"-2147483649", "i64:-2147483649@0 EOF@11"},
        ScanCase{"-2147483648", "i32:-2147483648@0 EOF@11"}, ScanCase{"-0", "i32:0@0 EOF@2"},
        ScanCase{"-0.0", "d:-0@0 EOF@4"},
        ScanCase{"9223372036854775807", "i64:9223372036854775807@0 EOF@19"},
        ScanCase{"9223372036854775808", "d:9.2233720368547758e+18@0 EOF@19"},
        ScanCase{"1E2", "d:100@0 EOF@3"}, ScanCase{"1.5e-3 ", "d:0.0015@0 EOF@7"},
        ScanCase{"0.25]", "d:0.25@0 ]@4 EOF@5"}, ScanCase{"1e-400", "d:0@0 EOF@6"},
        ScanCase{"1e400", "error: cannot parse \"1e400\" as a number: value out of range"},
        ScanCase{"01", "error: invalid JSON number. Position: 0"},
        ScanCase{"-", "error: invalid JSON number. Position: 0"},
        ScanCase{" 1.", "error: invalid JSON number. Position: 1"},
        ScanCase{"1e", "error: invalid JSON number. Position: 0"},
        ScanCase{"1e+", "error: invalid JSON number. Position: 0"},
        ScanCase{"1x", "error: invalid JSON number. Position: 0"},
        ScanCase{"1:", "error: invalid JSON number. Position: 0"},
        ScanCase{".5", "error: invalid JSON input. Position: 0. Character: ."},
        ScanCase{"+1", "error: invalid JSON input. Position: 0. Character: +"},
        ScanCase{"[\xff", "[@0 error: invalid JSON input. Position: 1. Character: \xc3\xbf"},
        ScanCase{"true", "true@0 EOF@4"}, ScanCase{"false,null", "false@0 ,@5 null@6 EOF@10"},
        ScanCase{"tru", "error: EOF"},
        ScanCase{"truex", "error: invalid JSON literal. Position: 0, literal: true"},
        ScanCase{"fals ", "error: invalid JSON literal. Position: 0, literal: fals"},
        ScanCase{"falsey", "error: invalid JSON literal. Position: 0, literal: fals"},
        ScanCase{"nul\"", "error: invalid JSON literal. Position: 0, literal: nul\""},
        ScanCase{"True", "error: invalid JSON input. Position: 0. Character: T"},
        ScanCase{"\"a\\u00e9\"", "s:a\xc3\xa9@0 EOF@9"},
        ScanCase{"\"\\ud834\\udd1e\"", "s:\xf0\x9d\x84\x9e@0 EOF@14"},
        ScanCase{"\"\\ud834x\"", "s:\xef\xbf\xbdx@0 EOF@9"},
        ScanCase{"\"\\ud834\"", "s:\xef\xbf\xbd@0 EOF@8"},
        ScanCase{"\"\\udd1e\"", "s:\xef\xbf\xbd@0 EOF@8"},
        ScanCase{"\"\\ud834\\u0041\"",
                 "s:\xef\xbf\xbd"
                 "A@0 EOF@14"},
        ScanCase{"\"\\ud834\\n\"", "s:\xef\xbf\xbd\n@0 EOF@10"},
        ScanCase{"\"\\u00g1\"", "error: invalid syntax"},
        ScanCase{"\"\\u12", "error: invalid unicode sequence in JSON string: 12"},
        ScanCase{"\"ab\\", "error: end of input in JSON string"},
        ScanCase{"\"ab", "error: end of input in JSON string"},
        ScanCase{"\"\\x\"", "error: invalid escape sequence in JSON string '\\x'"},
        ScanCase{"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "s:\"\\/\b\f\n\r\t@0 EOF@18"},
        ScanCase{"\"a\nb\"", "s:a\nb@0 EOF@5"}));

TEST(ScannerTest, TokensStraddlingTheChunkBoundaryScanAsOnePiece) {
  // Place a number, a string and a literal across the 512-byte boundary, and
  // check that positions keep counting from the start of the input.
  for (size_t pad = 505; pad <= 512; ++pad) {
    std::string input(pad, ' ');
    input += "[123456789, \"boundary\", true]";
    const std::string p = std::to_string(pad);
    const auto at = [&](size_t off) { return "@" + std::to_string(pad + off); };
    const std::string want = "[" + at(0) + " i32:123456789" + at(1) + " ," + at(10) +
                             " s:boundary" + at(12) + " ," + at(22) + " true" + at(24) + " ]" +
                             at(28) + " EOF" + at(29);
    MemorySource whole(input);
    EXPECT_EQ(ScanAll(&whole), want) << "pad " << p;
    testing::OneByteSource bytewise(input);
    EXPECT_EQ(ScanAll(&bytewise), want) << "pad " << p;
  }
}

TEST(ScannerTest, LongStringsAcrossManyChunks) {
  std::string body(3000, 'x');
  body[1000] = '\n';
  const std::string input = "\"" + body + "\"";
  MemorySource src(input);
  jsonScanner js(&src);
  jsonToken tok;
  ASSERT_TRUE(js.nextToken(&tok).ok());
  EXPECT_EQ(tok.t, jsonTokenType::jttString);
  EXPECT_EQ(tok.s, body);
}

TEST(ScannerTest, LastBytesWithEndOfInputAreScannedThenEOF) {
  // MemorySource reports the end together with the last bytes.
  MemorySource src("42");
  EXPECT_EQ(ScanAll(&src), "i32:42@0 EOF@2");
}

TEST(ScannerTest, SourceErrorIsReturnedAndRepeated) {
  const Status boom = NewError("disk on fire");
  testing::FailingSource src("[1,", boom);
  jsonScanner js(&src);
  jsonToken tok;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(js.nextToken(&tok).ok());
  Status err = js.nextToken(&tok);
  EXPECT_TRUE(err.Is(boom));
  EXPECT_TRUE(js.nextToken(&tok).Is(boom));
}

TEST(ScannerTest, SourceThatNeverDeliversDoesNotHang) {
  class Silent : public ByteSource {
   public:
    ReadResult Read(std::span<uint8_t>) override { return {}; }
  } src;
  jsonScanner js(&src);
  jsonToken tok;
  Status err = js.nextToken(&tok);
  EXPECT_FALSE(err.ok());
  EXPECT_FALSE(err.Is(ErrEOF()));
}

}  // namespace
}  // namespace dravo::bsonrw
