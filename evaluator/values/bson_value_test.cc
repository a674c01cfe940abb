// BSON values read from the database becoming SQL values, for every BSON type, the
// three UUID byte orders and malformed bytes.
#include "evaluator/values/bson_value.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <numeric>
#include <vector>

#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "evaluator/values/test_util.h"

namespace dravo::values {
namespace {

using namespace testing;  // NOLINT: test helpers
using bsoncore::Buffer;

// Folds success and failure into one string, so a test can state either outcome as plain text. The
// default uuid argument selects the stored byte order for legacy UUIDs.
std::string Convert(types::EvalType t, const Buffer& data,
                    types::EvalType uuid = types::EvalBinary) {
  Result<SQLValue> r = BSONValueToSQLValue(MySQLValueKind, t, uuid, data);
  if (!r.ok()) return "error: " + r.status().ToString();
  EXPECT_EQ(r->Kind(), MySQLValueKind);
  return D(*r);
}

// Spells out the raw bytes, which allows lengths and terminators that are deliberately
// inconsistent.
Buffer Bytes(std::initializer_list<uint8_t> b) { return Buffer(b); }

TEST(BSONValueToSQLValue, EveryType) {
  // One buffer serves all cases and is cleared between them; bytes left from an earlier case would
  // come first and be decoded in place of the new value.
  Buffer b;
  EXPECT_EQ(Convert(types::EvalDouble, bsoncore::AppendDouble(b, 2.5)), "Float(2.5)");
  b.clear();
  // The accented letter takes two bytes in UTF-8, so the prefix is 7 (6 bytes of text and the
  // terminator) and the whole value has 11 bytes.
  EXPECT_EQ(Convert(types::EvalString, bsoncore::AppendString(b, "héllo")), "Varchar(héllo)");
  b.clear();
  // The shortest valid string: prefix 1, then only the terminator.
  EXPECT_EQ(Convert(types::EvalString, bsoncore::AppendString(b, "")), "Varchar()");
  b.clear();
  primitive::ObjectID oid;
  // Bytes a0 to ab have two different hex digits each, apart from aa, so swapped digits or a wrong
  // byte order would show in the text.
  for (uint8_t k = 0; k < 12; ++k) oid.bytes[k] = static_cast<uint8_t>(0xa0 + k);
  EXPECT_EQ(Convert(types::EvalObjectID, bsoncore::AppendObjectID(b, oid)),
            "ObjectID(a0a1a2a3a4a5a6a7a8a9aaab)");
  EXPECT_EQ(Convert(types::EvalBoolean, Bytes({1})), "Bool(1)");
  // Any byte other than zero counts as true and is normalised to 1.
  EXPECT_EQ(Convert(types::EvalBoolean, Bytes({2})), "Bool(1)");
  EXPECT_EQ(Convert(types::EvalBoolean, Bytes({0})), "Bool(0)");
  b.clear();
  // One millisecond before the epoch; reading the count as unsigned would give a time far in the
  // future.
  EXPECT_EQ(Convert(types::EvalDatetime, bsoncore::AppendDateTime(b, -1)),
            "Timestamp(1969-12-31 23:59:59.999000)");
  b.clear();
  EXPECT_EQ(Convert(types::EvalInt32, bsoncore::AppendInt32(b, -1)), "Int64(-1)");
  b.clear();
  // Only the top bit is set in this value, so it checks that the eighth byte is read and lands in
  // the sign position.
  EXPECT_EQ(
      Convert(types::EvalInt64, bsoncore::AppendInt64(b, std::numeric_limits<int64_t>::min())),
      "Int64(-9223372036854775808)");
  b.clear();
  // The trailing zero must survive, which shows that the scale is kept and not reduced to -1.05.
  EXPECT_EQ(Convert(types::EvalDecimal128,
                    bsoncore::AppendDecimal128(b, *primitive::ParseDecimal128("-1.050"))),
            "Decimal128(-1.050)");
  b.clear();
  // A positive exponent is written out in the text as plain zeros.
  EXPECT_EQ(Convert(types::EvalDecimal128,
                    bsoncore::AppendDecimal128(b, *primitive::ParseDecimal128("1E+3"))),
            "Decimal128(1000)");

  // Types without an SQL form are NULL, whatever their bytes.
  b.clear();
  // The same 8 bytes are passed for all the types below; their content does not matter, since the
  // default branch never looks at it.
  bsoncore::AppendTimestamp(b, 1, 2);
  for (types::EvalType t :
       {types::EvalDocument, types::EvalArray, types::EvalUndefined, types::EvalNull,
        types::EvalRegex, types::EvalDBPointer, types::EvalJSCode, types::EvalSymbol,
        types::EvalJSCodeWScope, types::EvalTimestamp, types::EvalMinKey, types::EvalMaxKey,
        types::EvalPolymorphic}) {
    EXPECT_EQ(Convert(t, b), "Null") << int{t};
  }
}

TEST(BSONValueToSQLValue, DecimalDecodesExactly) {
  Buffer b;
  // Calls the function directly, with another kind than Convert uses, and reads the decimal itself
  // instead of its debug text.
  Result<SQLValue> v =
      BSONValueToSQLValue(kBase, types::EvalDecimal128, types::EvalBinary,
                          bsoncore::AppendDecimal128(b, *primitive::ParseDecimal128("1.50")));
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->DecimalVal().PlainString(), "1.50");
}

TEST(BSONValueToSQLValue, NonFiniteDecimalsFail) {
  // These values are well-formed 16-byte decimals, so they pass the size check and are refused
  // only because they are not finite.
  for (std::string_view text : {"NaN", "Infinity", "-Infinity"}) {
    Buffer b;
    EXPECT_EQ(Convert(types::EvalDecimal128,
                      bsoncore::AppendDecimal128(b, *primitive::ParseDecimal128(text))),
              "error: can't convert " + std::string(text) + " to decimal");
  }
}

TEST(BSONValueToSQLValue, UUIDByteOrders) {
  std::array<uint8_t, 16> payload;
  // Each byte holds its own index, so the expected texts show directly where every byte was moved.
  std::iota(payload.begin(), payload.end(), 0);
  Buffer legacy;
  bsoncore::AppendBinary(legacy, 3, payload);
  EXPECT_EQ(Convert(types::EvalBinary, legacy, types::EvalJavaUUID),
            "Varchar(07060504-0302-0100-0f0e-0d0c0b0a0908)");
  EXPECT_EQ(Convert(types::EvalBinary, legacy, types::EvalCSharpUUID),
            "Varchar(03020100-0504-0706-0809-0a0b0c0d0e0f)");
  EXPECT_EQ(Convert(types::EvalBinary, legacy, types::EvalBinary),
            "Varchar(00010203-0405-0607-0809-0a0b0c0d0e0f)");
  Buffer standard;
  bsoncore::AppendBinary(standard, 4, payload);
  // Subtype 4 must print the same text under each column setting, as it is never reordered.
  for (types::EvalType order : {types::EvalJavaUUID, types::EvalCSharpUUID, types::EvalBinary}) {
    EXPECT_EQ(Convert(types::EvalBinary, standard, order),
              "Varchar(00010203-0405-0607-0809-0a0b0c0d0e0f)");
  }
  // The payload is 16 bytes long here too, so the subtype alone decides that the result is NULL
  // and not UUID text.
  for (uint8_t subtype : {0, 1, 2, 5, 0x80}) {
    Buffer other;
    bsoncore::AppendBinary(other, subtype, payload);
    EXPECT_EQ(Convert(types::EvalBinary, other), "Null") << int{subtype};
  }
}

// Several cases fix the order of the string checks. The one with prefix 9 has both a wrong length
// and no terminator, and reports the terminator; the single zero byte passes that test and then
// fails for lack of a full prefix. Four ff bytes decode as length -1.
TEST(BSONValueToSQLValue, MalformedBytesFail) {
  // For binary, 1 0 0 0 0 promises one payload byte but has none (1 + 5 is not 5), while 2 0 0 0 4
  // 1 2 has a consistent length and fails because a UUID needs 16 bytes.
  struct {
    types::EvalType t;
    Buffer data;
    std::string want;
  } cases[] = {
      {types::EvalString, Bytes({0, 0, 0, 0, 0}), "error: corrupted string field: length mismatch"},
      {types::EvalString, Bytes({3, 0, 0, 0, 'a', 'b'}),
       "error: corrupted string field: not 0x00 terminated"},
      {types::EvalString, Bytes({9, 0, 0, 0, 'a', 'b'}),
       "error: corrupted string field: not 0x00 terminated"},
      {types::EvalString, Bytes({}), "error: corrupted string field: not 0x00 terminated"},
      {types::EvalString, Bytes({0}), "error: corrupted string field: length mismatch"},
      {types::EvalString, Bytes({2, 0, 0, 0, 0xff, 0}),
       "error: corrupted string field: not valid unicode"},
      {types::EvalString, Bytes({0xff, 0xff, 0xff, 0xff, 0}),
       "error: corrupted string field: length mismatch"},
      {types::EvalBinary, Bytes({1, 0, 0, 0, 0}), "error: corrupted binary field"},
      {types::EvalBinary, Bytes({0, 0, 0}), "error: corrupted binary field"},
      {types::EvalBinary, Bytes({2, 0, 0, 0, 4, 1, 2}), "error: corrupted binary field"},
      {types::EvalDouble, Bytes({1, 2, 3}), "error: corrupted double field: too few bytes"},
      {types::EvalBoolean, Bytes({}), "error: corrupted boolean field: too few bytes"},
      {types::EvalDatetime, Bytes({1}), "error: corrupted datetime field: too few bytes"},
      {types::EvalInt32, Bytes({1, 2, 3}), "error: corrupted int32 field: too few bytes"},
      {types::EvalInt64, Bytes({1, 2, 3}), "error: corrupted int64 field: too few bytes"},
      {types::EvalDecimal128, Bytes({1, 2, 3}), "error: corrupted decimal128 field: too few bytes"},
  };
  // The type code is printed as a number to tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(Convert(c.t, c.data), c.want) << int{c.t};
}

TEST(NormalizeUUID, ReordersInPlace) {
  // The same array runs through the whole test, so each step starts from the bytes the previous
  // one left.
  std::array<uint8_t, 16> b;
  std::iota(b.begin(), b.end(), 0);
  ASSERT_TRUE(NormalizeUUID("bson.UUID_Java_Legacy", b).ok());
  EXPECT_EQ(uuidEncode(b), "07060504-0302-0100-0f0e-0d0c0b0a0908");
  // Applying a reordering twice must restore the original bytes, which also gives the next step a
  // known start.
  ASSERT_TRUE(NormalizeUUID("bson.UUID_Java_Legacy", b).ok());
  EXPECT_EQ(uuidEncode(b), "00010203-0405-0607-0809-0a0b0c0d0e0f");
  ASSERT_TRUE(NormalizeUUID("bson.UUID_CSharp_Legacy", b).ok());
  EXPECT_EQ(uuidEncode(b), "03020100-0504-0706-0809-0a0b0c0d0e0f");
  // Undoes the C# order; the first comparison in the loop below confirms that the bytes are back
  // in place.
  ASSERT_TRUE(NormalizeUUID("bson.UUID_CSharp_Legacy", b).ok());
  for (std::string_view t : {"bson.UUID", "bson.UUID_Old"}) {
    // Both names stand for the standard order, so the call succeeds and changes nothing.
    ASSERT_TRUE(NormalizeUUID(t, b).ok());
    EXPECT_EQ(uuidEncode(b), "00010203-0405-0607-0809-0a0b0c0d0e0f");
  }
  EXPECT_EQ(NormalizeUUID("string", b).ToString(), "unrecognized UUID type: string");
  std::array<uint8_t, 15> short_bytes{};
  // Type and size are both wrong here, and the expected message shows that the size is checked
  // first.
  EXPECT_EQ(NormalizeUUID("string", short_bytes).ToString(),
            "expected UUID bytes to be 16, not 15");
}

}  // namespace
}  // namespace dravo::values
