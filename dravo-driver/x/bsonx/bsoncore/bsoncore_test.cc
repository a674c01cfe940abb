/*
 * Pins the raw layer to hand-written hex: appenders are compared byte for byte, and readers are
 * run on whole, truncated and wrongly prefixed input. Tables drive the repetitive cases and print
 * the row's name or bytes when one fails. Failure tests look at rest as well as ok in several
 * places, because giving the input back untouched is part of the contract. Input bytes are mostly
 * kept in named buffers, since the views that readers return point into them.
 */
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

#include <gtest/gtest.h>

#include <limits>

#include "dravo-driver/x/bsonx/bsoncore/test_util.h"

namespace dravo::bsoncore {
namespace {

using bsontype::Type;
using testing::Hex;

// Every element appender on an empty buffer, byte for byte.
TEST(AppendTest, ElementFixtures) {
  // Twelve different bytes, so a reordered or dropped byte would show.
  primitive::ObjectID oid = *primitive::ObjectIDFromHex("0102030405060708090a0b0c");
  // Serves as document, array and scope alike, as all three share one layout.
  Buffer empty_doc = Hex("05 00 00 00 00");
  struct Case {
    const char* name;
    Buffer got;
    const char* want;
  };
  Buffer b;
  // In every row, b = {} empties the shared buffer and passes it on. The appender returns a
  // reference to it, which is copied into got before the next row runs, because braced
  // initializers are evaluated in order.
  const Case cases[] = {
      {"double", AppendDoubleElement(b = {}, "a", 1.0), "01 61 00 00 00 00 00 00 00 f0 3f"},
      {"string", AppendStringElement(b = {}, "a", "b"), "02 61 00 02 00 00 00 62 00"},
      {"document", AppendDocumentElement(b = {}, "a", empty_doc), "03 61 00 05 00 00 00 00"},
      {"array", AppendArrayElement(b = {}, "a", empty_doc), "04 61 00 05 00 00 00 00"},
      {"binary", AppendBinaryElement(b = {}, "a", 0x80, Hex("aa")), "05 61 00 01 00 00 00 80 aa"},
      {"binary subtype 2", AppendBinaryElement(b = {}, "a", 0x02, Hex("aa bb cc")),
       "05 61 00 07 00 00 00 02 03 00 00 00 aa bb cc"},
      {"undefined", AppendUndefinedElement(b = {}, "a"), "06 61 00"},
      {"objectid", AppendObjectIDElement(b = {}, "a", oid),
       "07 61 00 01 02 03 04 05 06 07 08 09 0a 0b 0c"},
      {"true", AppendBooleanElement(b = {}, "a", true), "08 61 00 01"},
      {"false", AppendBooleanElement(b = {}, "a", false), "08 61 00 00"},
      {"datetime", AppendDateTimeElement(b = {}, "a", -1), "09 61 00 ff ff ff ff ff ff ff ff"},
      {"null", AppendNullElement(b = {}, "a"), "0a 61 00"},
      {"regex", AppendRegexElement(b = {}, "a", "p", "i"), "0b 61 00 70 00 69 00"},
      {"dbpointer", AppendDBPointerElement(b = {}, "a", "n", oid),
       "0c 61 00 02 00 00 00 6e 00 01 02 03 04 05 06 07 08 09 0a 0b 0c"},
      {"javascript", AppendJavaScriptElement(b = {}, "a", "x"), "0d 61 00 02 00 00 00 78 00"},
      {"symbol", AppendSymbolElement(b = {}, "a", "x"), "0e 61 00 02 00 00 00 78 00"},
      {"code with scope", AppendCodeWithScopeElement(b = {}, "a", "x", empty_doc),
       "0f 61 00 0f 00 00 00 02 00 00 00 78 00 05 00 00 00 00"},
      {"int32", AppendInt32Element(b = {}, "a", -2), "10 61 00 fe ff ff ff"},
      {"timestamp", AppendTimestampElement(b = {}, "a", 1, 2), "11 61 00 02 00 00 00 01 00 00 00"},
      {"int64", AppendInt64Element(b = {}, "a", 258), "12 61 00 02 01 00 00 00 00 00 00"},
      {"decimal128",
       AppendDecimal128Element(b = {}, "a", primitive::Decimal128(0x3040000000000000ULL, 1)),
       "13 61 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 40 30"},
      {"max key", AppendMaxKeyElement(b = {}, "a"), "7f 61 00"},
      {"min key", AppendMinKeyElement(b = {}, "a"), "ff 61 00"},
      {"value", AppendValueElement(b = {}, "k", Value{Type::Int32, Hex("01 00 00 00")}),
       "10 6b 00 01 00 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, Hex(c.want)) << c.name;
}

TEST(AppendTest, BuildArray) {
  Buffer b;
  // Without values only the prefix and terminator remain, 4 + 1 = 5 bytes.
  EXPECT_EQ(BuildArray(b, std::span<const Value>()), Hex("05 00 00 00 00"));
  Buffer s;
  // Holds the bare value bytes with no header; BuildArray adds type 02 and key "0" itself, for 4 +
  // 3 + 6 + 1 = 14, or 0e.
  AppendString(s, "a");
  b.clear();
  EXPECT_EQ(BuildArray(b, {Value{Type::String, s}}),
            Hex("0e 00 00 00 02 30 00 02 00 00 00 61 00 00"));
  // Needed because the builders append to what is there and do not start over.
  b.clear();
  // The length stays 5 although three header bytes come first.
  EXPECT_EQ(BuildArrayElement(b, "x", std::span<const Value>()), Hex("04 78 00 05 00 00 00 00"));
}

TEST(AppendTest, BuildDocument) {
  Buffer e1 = Hex("0a 61 00");
  Buffer e2 = Hex("10 62 00 01 00 00 00");
  Buffer b;
  // The elements are copied in order, and the length is 4 + 3 + 7 + 1 = 15, or 0f.
  EXPECT_EQ(BuildDocument(b, {e1, e2}), Hex("0f 00 00 00 0a 61 00 10 62 00 01 00 00 00 00"));
}

TEST(AppendTest, DocumentEnd) {
  Buffer b;
  int32_t idx = AppendDocumentStart(b);
  ASSERT_TRUE(AppendDocumentEnd(b, idx).ok());
  EXPECT_EQ(b, Hex("05 00 00 00 00"));

  Buffer short_buf = Hex("00 00 00 00 00");
  // Only three bytes follow index 2, one too few for a length.
  Status s = AppendDocumentEnd(short_buf, 2);
  EXPECT_EQ(s.ToString(), "not enough bytes available after index to write length");
  // A refused call must not leave a stray terminator behind.
  EXPECT_EQ(short_buf, Hex("00 00 00 00 00"));
  EXPECT_FALSE(AppendDocumentEnd(short_buf, -1).ok());

  Buffer nested;
  int32_t outer = AppendDocumentStart(nested);
  int32_t inner = AppendArrayElementStart(nested, "a");
  // The inner array has to be closed first. Otherwise the outer terminator would land inside it,
  // and the outer length would miss the inner one. Here inner is 7, its length is 5, and the outer
  // length is 4 + 3 + 5 + 1 = 13, or 0d.
  ASSERT_TRUE(AppendArrayEnd(nested, inner).ok());
  ASSERT_TRUE(AppendDocumentEnd(nested, outer).ok());
  EXPECT_EQ(nested, Hex("0d 00 00 00 04 61 00 05 00 00 00 00 00"));
}

TEST(ReadTest, FixedWidth) {
  // The increment 2 is stored before the time 1; different numbers make a swap visible.
  Buffer ts = Hex("02 00 00 00 01 00 00 00");
  ReadResult<primitive::Timestamp> t = ReadTimestamp(ts);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.value.T, 1u);
  EXPECT_EQ(t.value.I, 2u);
  EXPECT_TRUE(t.rest.empty());

  // A byte other than 0x01 is not an error; it reads as false with ok set.
  Buffer two = Hex("02");
  ReadResult<bool> b = ReadBoolean(two);
  EXPECT_TRUE(b.ok);
  EXPECT_FALSE(b.value);

  // The low half is the coefficient 1. The top bytes 40 30 hold a biased exponent that stands for
  // zero, so the text is plain "1".
  Buffer d128 = Hex("01 00 00 00 00 00 00 00 00 00 00 00 00 00 40 30");
  EXPECT_EQ(ReadDecimal128(d128).value.String(), "1");

  // Reduces readers of different result types to one signature that reports ok; lambdas without
  // captures convert to the plain function pointer.
  struct Short {
    const char* name;
    size_t width;
    bool (*read)(ByteView);
  };
  const Short shorts[] = {
      {"double", 8, [](ByteView s) { return ReadDouble(s).ok; }},
      {"datetime", 8, [](ByteView s) { return ReadDateTime(s).ok; }},
      {"int64", 8, [](ByteView s) { return ReadInt64(s).ok; }},
      {"int32", 4, [](ByteView s) { return ReadInt32(s).ok; }},
      {"objectid", 12, [](ByteView s) { return ReadObjectID(s).ok; }},
      {"decimal128", 16, [](ByteView s) { return ReadDecimal128(s).ok; }},
      {"timestamp", 8, [](ByteView s) { return ReadTimestamp(s).ok; }},
      {"boolean", 1, [](ByteView s) { return ReadBoolean(s).ok; }},
  };
  // Sixteen bytes cover the widest reader in the table, and the others take a shorter front part.
  Buffer zeros(16, 0);
  for (const Short& c : shorts) {
    EXPECT_TRUE(c.read(ByteView(zeros).first(c.width))) << c.name;
    // One byte less than the width must fail; for boolean that is the empty view.
    EXPECT_FALSE(c.read(ByteView(zeros).first(c.width - 1))) << c.name;
  }
}

TEST(ReadTest, Binary) {
  // The outer length 7 covers the inner prefix and three payload bytes. The trailing ff belongs to
  // whatever comes next and must stay in rest.
  Buffer v = Hex("07 00 00 00 02 03 00 00 00 aa bb cc ff");
  ReadResult<BinaryView> r = ReadBinary(v);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.Subtype, 2);
  EXPECT_EQ(Buffer(r.value.Data.begin(), r.value.Data.end()), Hex("aa bb cc"));
  EXPECT_EQ(r.rest.size(), 1u);

  // The outer length fits, so only the check on the inner 9 can refuse this.
  Buffer inner_too_long = Hex("07 00 00 00 02 09 00 00 00 aa bb cc");
  EXPECT_FALSE(ReadBinary(inner_too_long).ok);
  Buffer outer_too_long = Hex("09 00 00 00 00 aa");
  EXPECT_FALSE(ReadBinary(outer_too_long).ok);
  // Length 0 is fine in itself; what is absent is the subtype byte.
  Buffer no_subtype = Hex("00 00 00 00");
  EXPECT_FALSE(ReadBinary(no_subtype).ok);
}

TEST(ReadTest, StringsAndLengths) {
  struct Case {
    const char* bytes;
    bool ok;
    const char* text;
  };
  // Prefix 1 is the empty string, as it counts the terminator. Prefix 0 leaves no room for one, ff
  // ff ff ff is -1, 5 exceeds the two bytes present, and the last row breaks off inside the
  // prefix.
  const Case cases[] = {
      {"01 00 00 00 00", true, ""},     {"02 00 00 00 61 00", true, "a"},
      {"00 00 00 00 00", false, ""},    {"ff ff ff ff 00", false, ""},
      {"05 00 00 00 61 00", false, ""}, {"02 00 00", false, ""},
  };
  for (const Case& c : cases) {
    Buffer b = Hex(c.bytes);
    ReadResult<std::string> r = ReadString(b);
    EXPECT_EQ(r.ok, c.ok) << c.bytes;
    EXPECT_EQ(r.value, c.text) << c.bytes;
    if (!r.ok) {
      EXPECT_EQ(r.rest.size(), b.size()) << c.bytes;
    }
  }

  // ReadLength differs from the other readers: a negative number is still returned and rest has
  // moved past the prefix, leaving 1 of 5 bytes.
  Buffer neg = Hex("fe ff ff ff 01");
  ReadResult<int32_t> l = ReadLength(neg);
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.value, -2);
  EXPECT_EQ(l.rest.size(), 1u);
  // With an incomplete prefix there is no number to report, so value is 0 and all three bytes
  // remain.
  Buffer three = Hex("01 00 00");
  l = ReadLength(three);
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.value, 0);
  EXPECT_EQ(l.rest.size(), 3u);

  // A prefix of 4 covers only itself. The reader accepts it because it checks bounds alone;
  // Validate is what refuses it.
  Buffer small = Hex("04 00 00 00");
  ReadResult<Document> d = ReadDocument(small);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.value.size(), 4u);
  EXPECT_FALSE(d.value.Validate().ok());
}

TEST(ReadTest, CodeWithScopeAndDBPointer) {
  Buffer b;
  AppendCodeWithScope(b, "x", Hex("05 00 00 00 00"));
  // Total prefix 4, code prefix 4, "x" with its terminator 2, and scope 5.
  ASSERT_EQ(b.size(), 15u);
  ReadResult<CodeWithScopeView> r = ReadCodeWithScope(b);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.Code, "x");
  EXPECT_EQ(r.value.Scope.size(), 5u);
  // 0x20 claims 32 bytes where 15 exist.
  b[0] = 0x20;  // total length beyond the bytes
  EXPECT_FALSE(ReadCodeWithScope(b).ok);

  Buffer p;
  AppendDBPointer(p, "db.c", primitive::NilObjectID);
  ReadResult<primitive::DBPointer> dp = ReadDBPointer(p);
  ASSERT_TRUE(dp.ok);
  EXPECT_EQ(dp.value.DB, "db.c");
  // Dropping the last byte leaves the namespace whole but only 11 of the 12 id bytes.
  EXPECT_FALSE(ReadDBPointer(ByteView(p).first(p.size() - 1)).ok);
}

TEST(ReadElementTest, FailureTable) {
  const int32_t max = std::numeric_limits<int32_t>::max();
  Buffer huge = Hex("02 61 00");
  // Writes the string's length prefix, so huge claims 2^31 - 1 bytes and then holds just one.
  AppendInt32(huge, max);
  huge.push_back(0);
  struct Case {
    const char* name;
    Buffer bytes;
  };
  // The last two rows aim at the arithmetic. 7ffffffc plus 5 bytes of prefix and subtype, and
  // 7ffffff0 plus 16 bytes of prefix and id, both pass 2^31 - 1, so a 32-bit sum would overflow
  // and could slip through the bounds check.
  const Case cases[] = {
      {"empty", {}},
      {"key without terminator", Hex("10 61 62")},
      {"type 0x00", Hex("00 61 00 01 00 00 00")},
      {"type 0x14", Hex("14 61 00 01 00 00 00")},
      {"regex with one terminator", Hex("0b 61 00 70 00 69")},
      {"string prefix beyond bytes", Hex("02 61 00 05 00 00 00 62 00")},
      {"string negative prefix", Hex("02 61 00 ff ff ff ff 00")},
      {"string short prefix", Hex("02 61 00 01 00")},
      {"string prefix 2^31-1", huge},
      {"int32 short", Hex("10 61 00 01 00 00")},
      {"document prefix beyond bytes", Hex("03 61 00 06 00 00 00 00")},
      {"binary prefix near 2^31", Hex("05 61 00 fc ff ff 7f 00")},
      {"dbpointer prefix near 2^31", Hex("0c 61 00 f0 ff ff 7f 00")},
  };
  for (const Case& c : cases) {
    ReadResult<Element> r = ReadElement(c.bytes);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.rest.size(), c.bytes.size()) << c.name;
  }
  // Skips type and key, so the same oversized prefix also reaches ReadValue without ReadElement in
  // front.
  ByteView value = ByteView(huge).subspan(3);
  EXPECT_FALSE(ReadValue(value, Type::String).ok);
}

TEST(ReadElementTest, SplitsElements) {
  // A seven-byte int32 element followed by a three-byte null element; the first read must stop
  // exactly between them.
  Buffer b = Hex("10 61 00 01 00 00 00 0a 62 00");
  ReadResult<Element> r = ReadElement(b);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.Bytes().size(), 7u);
  EXPECT_EQ(r.value.Key(), "a");
  EXPECT_EQ(r.rest.size(), 3u);
  // Offset 3 is where the value starts, after the type byte, "a" and its 0x00.
  ReadResult<Value> v = ReadValue(ByteView(b).subspan(3), Type::Int32);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.value.Int32(), 1);
}

TEST(ValidateTextTest, RefusesNulInKeyAndRegex) {
  EXPECT_TRUE(ValidateKey("a.b").ok());
  // The explicit length matters: built from a plain C string, the view would end at the 0x00 and
  // the key would be just "a".
  EXPECT_FALSE(ValidateKey(std::string_view("a\0b", 3)).ok());
  EXPECT_TRUE(ValidateRegex("a", "i").ok());
  EXPECT_FALSE(ValidateRegex(std::string_view("a\0", 2), "i").ok());
  // Options are checked as well as the pattern, since both are written as texts ended by 0x00.
  EXPECT_FALSE(ValidateRegex("a", std::string_view("i\0", 2)).ok());
}

}  // namespace
}  // namespace dravo::bsoncore
