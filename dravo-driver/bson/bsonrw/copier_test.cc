/*
 * Checks Copier by moving values between binary BSON and Extended JSON and comparing the exact
 * bytes, text or error that results. A source is a raw byte vector or a ValueReader, and a
 * destination is a TextOut, a pooled binary writer or a byte vector to append to. Where a test
 * copies just the contents of a document or array, it opens and closes that container itself. The
 * later tests send one document of many value types through text and binary paths, then try the
 * nesting limit from both sides.
 */
#include "dravo-driver/bson/bsonrw/copier.h"

#include <gtest/gtest.h>

#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/extjson_test_util.h"
#include "dravo-driver/bson/bsonrw/test_bytes.h"

namespace dravo::bsonrw {
namespace {

using bsontype::Type;
using testing::Bytes;
using testing::Hex;
using testing::Nested;

// An Extended JSON writer into a string, for looking at what a copy wrote.
class TextOut {
 public:
  // The writer keeps a pointer to sw_, so sw_ must be declared before vw_: members are built in
  // declaration order and destroyed in reverse, which keeps the buffer alive for as long as the
  // writer.
  explicit TextOut(bool canonical = false) : vw_(pool_.Get(&sw_, canonical, false)) {}
  // The body runs before any member is destroyed, so pool_ still exists when the writer goes back
  // to it.
  ~TextOut() { pool_.Put(vw_); }
  ValueWriter& writer() { return *vw_; }
  // The pooled object implements both interfaces, so this casts across from ValueWriter to
  // DocumentWriter on the same object. Open a document with WriteDocument first, as the raw bytes
  // test does, since the elements need one to go into.
  DocumentWriter& document() { return *dynamic_cast<DocumentWriter*>(vw_.get()); }
  std::string text() const { return std::string(sw_.bytes.begin(), sw_.bytes.end()); }

 private:
  ExtJSONValueWriterPool pool_;
  SliceWriter sw_;
  std::unique_ptr<ValueWriter> vw_;
};

TEST(CopierTest, EmptyDocumentFromBytes) {
  TextOut out;
  ASSERT_TRUE(Copier().CopyDocumentFromBytes(out.writer(), Bytes("05 00 00 00 00")).ok());
  EXPECT_EQ(out.text(), "{}");
}

TEST(CopierTest, RawBytesThatCannotBeWalked) {
  // Each pair is input bytes and the exact error text. The first five cases fail around the length
  // prefix: four bytes that announce 5 are too few, and an announced 3 cannot even cover the
  // prefix. The others have a length that matches the input and fail further in. With length 0b
  // (11), the prefix takes 4 bytes, the tag 1, the key 2 and the int32 4, so nothing is left for
  // the end byte and the result is EOF.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"05 00 00", "couldn't read length from src, not enough bytes. length=3"},
      {"ff ff ff ff 00", "couldn't read length from src, not enough bytes. length=5"},
      {"05 00 00 00", "length read exceeds number of bytes available. length=4 bytes=5"},
      {"04 00 00 00", "EOF"},
      {"03 00 00 00 00", "invalid document length 3: shorter than its length field"},
      {"0b 00 00 00 10 61 00 01 00 00 00", "EOF"},
      {"07 00 00 00 00 07 00",
       "document end byte found before end of document. remaining "
       "bytes=[7 0]"},
      {"0a 00 00 00 14 61 00 01 02 00",
       "not enough bytes available to read type. bytes=3 type=invalid"},
      {"07 00 00 00 10 61 62", "invalid key found. remaining bytes=[97 98]"},
  };
  for (const auto& [hex, want] : cases) {
    TextOut out;
    ASSERT_TRUE(out.writer().WriteDocument().ok());
    EXPECT_EQ(Copier().CopyBytesToDocumentWriter(out.document(), Bytes(hex)).ToString(), want)
        << hex;
  }
}

TEST(CopierTest, ArrayBytesKeepOrderNotKeys) {
  TextOut out;
  DocumentWriter* dw = *out.writer().WriteDocument();
  ArrayWriter* aw = *(*dw->WriteDocumentElement("a"))->WriteArray();
  // The stored keys are 37 ("7") and 78 ("x"), neither a valid index for its place. The output is
  // still [1,2], because elements are taken in stored order. The copy adds elements to an array
  // that is already open, so the test itself must call WriteArrayEnd afterwards.
  const auto arr = Bytes("13 00 00 00 10 37 00 01 00 00 00 10 78 00 02 00 00 00 00");
  ASSERT_TRUE(Copier().CopyBytesToArrayWriter(*aw, arr).ok());
  ASSERT_TRUE(aw->WriteArrayEnd().ok());
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  EXPECT_EQ(out.text(), R"({"a":[1,2]})");
}

TEST(CopierTest, UnknownTypeIsNotCopied) {
  const auto doc = Bytes("0c 00 00 00 14 61 00 01 00 00 00 00");
  auto vr = NewBSONDocumentReader(doc);
  ValueReader* v = (*(*vr->ReadDocument())->ReadElement()).value;
  TextOut out;
  DocumentWriter* dw = *out.writer().WriteDocument();
  // Tag 14 gets through ReadElement and is refused by CopyValue. In the raw bytes test the same
  // tag fails earlier, with a message about reading the type.
  EXPECT_EQ(Copier().CopyValue(**dw->WriteDocumentElement("a"), *v).ToString(),
            "Cannot copy unknown BSON type invalid");
}

TEST(CopierTest, ValueBytesFromBothReaders) {
  const auto doc = Bytes("0c 00 00 00 10 61 00 05 00 00 00 00");
  auto vr = NewBSONDocumentReader(doc);
  ValueReader* v = (*(*vr->ReadDocument())->ReadElement()).value;
  // The result holds the bare value: four little-endian bytes for an int32, without tag, key or
  // length. The type travels beside it in the type field.
  auto fast = Copier().CopyValueToBytes(*v);
  ASSERT_TRUE(fast.ok());
  EXPECT_EQ(fast->type, Type::Int32);
  EXPECT_EQ(Hex(fast->data), "05 00 00 00");

  // A lone 5 with no document around it is readable as a value, and must give the same type and
  // bytes as the binary source above.
  MemorySource src{std::string_view("5")};
  auto ej = *NewExtJSONValueReader(&src, false);
  auto slow = Copier().CopyValueToBytes(*ej);
  ASSERT_TRUE(slow.ok());
  EXPECT_EQ(slow->type, Type::Int32);
  EXPECT_EQ(Hex(slow->data), "05 00 00 00");

  // A failed copy leaves the destination as it was.
  MemorySource bad{std::string_view(R"([1, {"$numberInt": 5}])")};
  auto ejbad = *NewExtJSONValueReader(&bad, false);
  // The ee byte stands for content already in the destination. The bad source yields 1 before it
  // fails, since $numberInt needs a string and not the number 5, so a copy that kept partial
  // output would show up after ee.
  std::vector<uint8_t> dst = {0xee};
  EXPECT_FALSE(Copier().AppendValueBytes(&dst, *ejbad).ok());
  EXPECT_EQ(Hex(dst), "ee");
}

TEST(CopierTest, DocumentAndArrayBytes) {
  const auto doc = Bytes("0c 00 00 00 10 61 00 05 00 00 00 00");
  auto vr = NewBSONDocumentReader(doc);
  std::vector<uint8_t> dst = {0xee};
  ASSERT_TRUE(Copier().AppendDocumentBytes(&dst, *vr).ok());
  // The copied length is still 0c (12), counted from the start of the document and not from the
  // start of dst, which is one byte longer.
  EXPECT_EQ(Hex(dst), "ee " + Hex(doc));

  MemorySource empty{std::string_view("{}")};
  auto ej = *NewExtJSONValueReader(&empty, false);
  EXPECT_EQ(Hex(*Copier().CopyDocumentToBytes(*ej)), "05 00 00 00 00");

  MemorySource arr{std::string_view("[1, 2]")};
  auto ejarr = *NewExtJSONValueReader(&arr, false);
  dst = {0xee};
  ASSERT_TRUE(Copier().AppendArrayBytes(&dst, *ejarr).ok());
  // Text arrays have no keys, so the copy must generate 30 ("0") and 31 ("1"). The length 13 (19)
  // is 4 for the prefix, 7 for each of the two elements and 1 for the end byte, leaving out the ee
  // in front.
  EXPECT_EQ(Hex(dst), "ee 13 00 00 00 10 30 00 01 00 00 00 10 31 00 02 00 00 00 00");
}

TEST(CopierTest, ValueFromBytesIntoEitherWriter) {
  const auto five = Bytes("05 00 00 00");
  BSONValueWriterPool pool;
  SliceWriter sw;
  auto bw = pool.Get(&sw);
  DocumentWriter* dw = *bw->WriteDocument();
  // The caller supplies the type because the four bytes do not carry one. The key comes from
  // WriteDocumentElement, and the tag 10 in the expected bytes follows from Type::Int32.
  ASSERT_TRUE(Copier().CopyValueFromBytes(**dw->WriteDocumentElement("a"), Type::Int32, five).ok());
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  EXPECT_EQ(Hex(sw.bytes), "0c 00 00 00 10 61 00 05 00 00 00 00");
  pool.Put(bw);

  TextOut out;
  DocumentWriter* tw = *out.writer().WriteDocument();
  ASSERT_TRUE(Copier().CopyValueFromBytes(**tw->WriteDocumentElement("a"), Type::Int32, five).ok());
  ASSERT_TRUE(tw->WriteDocumentEnd().ok());
  EXPECT_EQ(out.text(), R"({"a":5})");
}

// Every BSON type, in canonical Extended JSON.
const char* const kEveryType =
    R"({"double":{"$numberDouble":"-1.5E+300"},"string":"s\"\u0001\u2028é",)"
    R"("doc":{"x":{"$numberInt":"1"},"e":{}},"arr":[{"$numberInt":"1"},[],{}],)"
    R"("bin":{"$binary":{"base64":"AQID","subType":"02"}},)"
    R"("uuid":{"$binary":{"base64":"ABEiM0RVZneImaq7zN3u/w==","subType":"04"}},)"
    R"("undef":{"$undefined":true},"oid":{"$oid":"5e3b0f2a9c1d4e7f80a1b2c3"},)"
    R"("t":true,"f":false,"date":{"$date":{"$numberLong":"-62135596800001"}},"null":null,)"
    R"("re":{"$regularExpression":{"pattern":"a\"/b","options":"imx"}},)"
    R"("ptr":{"$dbPointer":{"$ref":"db.c\"","$id":{"$oid":"5e3b0f2a9c1d4e7f80a1b2c3"}}},)"
    R"("code":{"$code":"f 1"},"sym":{"$symbol":"s"},)"
    R"("cws":{"$code":"g","$scope":{"y":{"$numberLong":"2"},"z":{"$code":"h","$scope":{}}}},)"
    R"("i32":{"$numberInt":"-2147483648"},"ts":{"$timestamp":{"t":4294967295,"i":1}},)"
    R"("i64":{"$numberLong":"9223372036854775807"},"dec":{"$numberDecimal":"-1.050E-10"},)"
    R"("nan":{"$numberDouble":"NaN"},"inf":{"$numberDouble":"-Infinity"},)"
    R"("min":{"$minKey":1},"max":{"$maxKey":1}})";

TEST(CopierTest, CanonicalTextRoundTripsThroughBytes) {
  auto bytes = testing::ToBSON(kEveryType);
  ASSERT_TRUE(bytes.ok()) << bytes.status().ToString();
  auto text = testing::ToExtJSON(*bytes, true);
  ASSERT_TRUE(text.ok()) << text.status().ToString();
  // The comparison is exact, so the literal has to be spelled just as the canonical writer prints
  // it, including key order, escapes and the absence of spaces. A new type added there must follow
  // that spelling.
  EXPECT_EQ(*text, kEveryType);
  // Relaxed text reads back to bytes that give the same relaxed text (its small
  // 64-bit integers come back as 32-bit ones).
  auto relaxed = testing::ToExtJSON(*bytes, false);
  ASSERT_TRUE(relaxed.ok());
  auto again = testing::ToBSON(*relaxed);
  ASSERT_TRUE(again.ok()) << *relaxed << ": " << again.status().ToString();
  EXPECT_EQ(*testing::ToExtJSON(*again, false), *relaxed);
}

TEST(CopierTest, BinaryReaderToBinaryWriterGivesIdenticalBytes) {
  const std::vector<uint8_t> bytes = *testing::ToBSON(kEveryType);
  BSONValueWriterPool pool;
  SliceWriter sw;
  auto vw = pool.Get(&sw);
  auto vr = NewBSONDocumentReader(bytes);
  ASSERT_TRUE(Copier().CopyDocument(*vw, *vr).ok());
  EXPECT_EQ(Hex(sw.bytes), Hex(bytes));
  pool.Put(vw);

  // Through the raw-bytes path of each element too.
  TextOut out(/*canonical=*/true);
  ASSERT_TRUE(Copier().CopyDocumentFromBytes(out.writer(), bytes).ok());
  // Canonical output matters here: relaxed text would bring the small 64-bit value in "y" back as
  // a 32-bit one, and the bytes would differ.
  EXPECT_EQ(*testing::ToBSON(out.text()), bytes);
}

TEST(CopierTest, NestingLimitAppliesToEveryCopy) {
  const std::string too_deep = "nesting too deep (201 levels, at most 200 allowed)";
  // Both sides of the limit are tried, so a check that is off by one fails in one of the two
  // rounds: 200 levels must copy and 201 must not.
  for (int n : {200, 201}) {
    const auto doc = Nested(n);
    TextOut a;
    // The temporary reader lives until the end of this full statement, which covers the whole
    // copy. The Status kept afterwards does not need it.
    Status from_reader = Copier().CopyDocument(a.writer(), *NewBSONDocumentReader(doc));
    TextOut b;
    Status from_bytes = Copier().CopyDocumentFromBytes(b.writer(), doc);
    if (n == 200) {
      EXPECT_TRUE(from_reader.ok()) << from_reader.ToString();
      EXPECT_TRUE(from_bytes.ok()) << from_bytes.ToString();
    } else {
      EXPECT_EQ(from_reader.ToString(), too_deep);
      EXPECT_EQ(from_bytes.ToString(), too_deep);
    }
  }
}

// A reader of its own kind that claims an endless chain of nested documents:
// the copier's own count stops it.
class EndlessReader : public ValueReader, public DocumentReader {
 public:
  // The return type needs its namespace because inside this class the name Type means this method
  // and hides the alias.
  bsontype::Type Type() const override { return bsontype::Type::EmbeddedDocument; }
  Result<ArrayReader*> ReadArray() override { return NewError("no"); }
  Result<BinaryView> ReadBinary() override { return NewError("no"); }
  Result<bool> ReadBoolean() override { return NewError("no"); }
  Result<CodeWithScopeReader> ReadCodeWithScope() override { return NewError("no"); }
  Result<primitive::DBPointer> ReadDBPointer() override { return NewError("no"); }
  Result<int64_t> ReadDateTime() override { return NewError("no"); }
  Result<primitive::Decimal128> ReadDecimal128() override { return NewError("no"); }
  // Together with ReadElement this closes the loop: the document is this object, and its next
  // element "a" again has this object as its value. ErrEOD never comes, so no end of data can stop
  // the copy.
  Result<DocumentReader*> ReadDocument() override { return static_cast<DocumentReader*>(this); }
  Result<double> ReadDouble() override { return NewError("no"); }
  Result<int32_t> ReadInt32() override { return NewError("no"); }
  Result<int64_t> ReadInt64() override { return NewError("no"); }
  Result<std::string> ReadJavascript() override { return NewError("no"); }
  Status ReadMaxKey() override { return NewError("no"); }
  Status ReadMinKey() override { return NewError("no"); }
  Status ReadNull() override { return NewError("no"); }
  Result<primitive::ObjectID> ReadObjectID() override { return NewError("no"); }
  Result<primitive::Regex> ReadRegex() override { return NewError("no"); }
  Result<std::string> ReadString() override { return NewError("no"); }
  Result<std::string> ReadSymbol() override { return NewError("no"); }
  Result<primitive::Timestamp> ReadTimestamp() override { return NewError("no"); }
  Status ReadUndefined() override { return NewError("no"); }
  Status Skip() override { return NewError("no"); }
  Result<ElementReader> ReadElement() override { return ElementReader{"a", this}; }
};

TEST(CopierTest, CopierCountsDepthOfAnyReader) {
  EndlessReader r;
  std::vector<uint8_t> out;
  // The error names level 201, the first one past the limit, so the copy stops there instead of
  // recursing until the stack runs out.
  EXPECT_EQ(Copier().AppendDocumentBytes(&out, r).ToString(),
            "nesting too deep (201 levels, at most 200 allowed)");
}

}  // namespace
}  // namespace dravo::bsonrw
