/*
 * Checks the escape tables and the literal encoders against in-memory sinks. StringWriter collects
 * output for comparison with the expected SQL, while FailingWriter refuses all writes to drive the
 * error path.
 */
#include "parser/sqltypes/sqltypes.h"

#include <gtest/gtest.h>

namespace dravo::sqltypes {
namespace {

class StringWriter : public BinWriter {
 public:
  Status Write(std::string_view bytes) override {
    out.append(bytes);
    return Status::OK();
  }
  Status WriteByte(uint8_t b) override {
    out.push_back(static_cast<char>(b));
    return Status::OK();
  }
  std::string out;
};

class FailingWriter : public BinWriter {
 public:
  Status Write(std::string_view) override { return NewError("disk full"); }
  Status WriteByte(uint8_t) override { return NewError("disk full"); }
};

TEST(EscapeTables, HoldExactlyTheNinePairsBothWays) {
  int encoded = 0;
  for (int b = 0; b < 256; ++b) {
    if (SqlEncodeMap[b] == DONTESCAPE) continue;
    ++encoded;
    // The round trip also shows that no two bytes share a letter, since a shared letter could
    // decode to just one of them.
    EXPECT_EQ(SqlDecodeMap[SqlEncodeMap[b]], b) << b;
  }
  EXPECT_EQ(encoded, 9);
  int decoded = 0;
  for (int b = 0; b < 256; ++b) decoded += SqlDecodeMap[b] != DONTESCAPE;
  EXPECT_EQ(decoded, 9);
  EXPECT_EQ(SqlEncodeMap[0], '0');
  EXPECT_EQ(SqlEncodeMap[26], 'Z');
  EXPECT_EQ(SqlDecodeMap['n'], '\n');
  EXPECT_EQ(SqlDecodeMap['x'], DONTESCAPE);
}

TEST(EncodeSql, QuotesStringsWithBackslashEscapes) {
  // The NUL case passes its length, 3, because a plain literal would end at the NUL. The last case
  // shows that bytes above 0x7F and the wildcards % and _ get no backslash.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's\n\\", "'it\\'s\\n\\\\'"},
      {std::string("a\0b", 3), "'a\\0b'"},
      {"\"\b\r\t\x1a", "'\\\"\\b\\r\\t\\Z'"},
      {"caf\xc3\xa9\xff%_", "'caf\xc3\xa9\xff%_'"},
  };
  for (const auto& c : cases) {
    StringWriter w;
    String(c.in).encodeSql(w);
    EXPECT_EQ(w.out, c.want);
  }
}

TEST(EncodeSql, NumbersUnchangedAndNullForEmptyValue) {
  StringWriter w;
  Value{}.EncodeSql(w);
  w.out += ' ';
  Value{std::make_shared<Numeric>("0x1F")}.EncodeSql(w);
  w.out += ' ';
  Value{std::make_shared<Fractional>("-1.5e3")}.EncodeSql(w);
  EXPECT_EQ(w.out, "null 0x1F -1.5e3");
  EXPECT_EQ(Numeric("12").MarshalJSON(), "12");
}

TEST(EncodeAscii, WritesStringsAsQuotedBase64) {
  // One input byte pads with two equals signs, two bytes with one, and three with none.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "''"}, {"f", "'Zg=='"}, {"fo", "'Zm8='"}, {"foo", "'Zm9v'"}, {"Hello", "'SGVsbG8='"}};
  for (const auto& c : cases) {
    StringWriter w;
    String(c.in).encodeAscii(w);
    EXPECT_EQ(w.out, c.want);
  }
}

TEST(EncodeSql, SinkErrorIsAFault) {
  FailingWriter w;
  // The opening quote is the first write, so the exception comes before any of the text is sent.
  EXPECT_THROW(String("x").encodeSql(w), InternalFault);
}

}  // namespace
}  // namespace dravo::sqltypes
