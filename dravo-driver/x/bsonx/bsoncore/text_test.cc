/*
 * Checks the one-line texts of raw values, elements, documents and arrays against expected
 * strings. Cases build bytes with the Append functions or from hex text, wrap them as a Value,
 * Element, Document or Array, and look at String or DebugString. Unreadable input is covered as
 * well as good input: short values, an unknown type code, a length that disagrees with the
 * elements, and nesting past the printer's limit.
 */
#include <gtest/gtest.h>

#include <limits>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/test_util.h"

namespace dravo::bsoncore {
namespace {

using bsontype::Type;
using testing::Hex;

std::string DoubleText(double f) {
  Buffer b;
  AppendDouble(b, f);
  return Value{Type::Double, b}.String();
}

std::string StringText(std::string_view s) {
  Buffer b;
  AppendString(b, s);
  return Value{Type::String, b}.String();
}

TEST(TextTest, Doubles) {
  struct Case {
    double f;
    const char* text;
  };
  // The cases sit on both sides of the switch to exponent form: 123456 and 0.0001 stay plain,
  // 1234567 and 0.00001 don't. 100000 and 1 gain ".0", and -0.0 keeps its sign.
  const Case cases[] = {
      {1, "1.0"},
      {1e6, "1E+06"},
      {123456, "123456.0"},
      {100000, "100000.0"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {12.5, "12.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1234567, "1.234567E+06"},
      {1.5e-7, "1.5E-07"},
      {1e100, "1E+100"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoubleText(c.f), std::string("{\"$numberDouble\":\"") + c.text + "\"}") << c.text;
  }
}

TEST(TextTest, EscapesStrings) {
  EXPECT_EQ(StringText("a\"b<c"), "\"a\\\"b\\u003cc\"");
  // A lone 0xFF is not UTF-8 and becomes the escape; the encoded U+FFFD further down is valid text
  // and stays as its three bytes.
  EXPECT_EQ(StringText("\xff"), "\"\\ufffd\"");
  EXPECT_EQ(StringText("\xe2\x80\xa8"), "\"\\u2028\"");
  EXPECT_EQ(StringText("\xe2\x80\xa9"), "\"\\u2029\"");
  EXPECT_EQ(StringText("é"), "\"é\"");
  EXPECT_EQ(StringText("\xef\xbf\xbd"), "\"\xef\xbf\xbd\"");
  // Seven bytes: a control byte with no short escape, then tab, newline, backslash, & and >, and
  // last 0x7F, which is left alone as it isn't below 0x20.
  EXPECT_EQ(StringText(std::string_view("\x01\t\n\\&>\x7f", 7)),
            "\"\\u0001\\t\\n\\\\\\u0026\\u003e\x7f\"");
}

TEST(TextTest, EveryType) {
  Buffer b;
  // Captures b by reference, so each call prints the bytes b holds at that moment; refill b before
  // asking for a type with another layout.
  auto text = [&](Type t) { return Value{t, b}.String(); };
  b.clear();
  AppendTimestamp(b, 5, 7);
  EXPECT_EQ(text(Type::Timestamp), "{\"$timestamp\":{\"t\":5,\"i\":7}}");
  b.clear();
  AppendBinary(b, 0x80, Hex("61 62 63"));
  EXPECT_EQ(text(Type::Binary), "{\"$binary\":{\"base64\":\"YWJj\",\"subType\":\"80\"}}");
  b.clear();
  AppendBinary(b, 0x00, Hex("61"));
  EXPECT_EQ(text(Type::Binary), "{\"$binary\":{\"base64\":\"YQ==\",\"subType\":\"00\"}}");
  b = Hex("02");
  EXPECT_EQ(text(Type::Boolean), "false");
  b = Hex("01");
  EXPECT_EQ(text(Type::Boolean), "true");
  b.clear();
  AppendRegex(b, "a/b", "xmi");
  EXPECT_EQ(text(Type::Regex),
            "{\"$regularExpression\":{\"pattern\":\"a/b\",\"options\":\"imx\"}}");
  b.clear();
  AppendDateTime(b, -5);
  EXPECT_EQ(text(Type::DateTime), "{\"$date\":{\"$numberLong\":\"-5\"}}");
  b.clear();
  AppendObjectID(b, primitive::NilObjectID);
  EXPECT_EQ(text(Type::ObjectID), "{\"$oid\":\"000000000000000000000000\"}");
  b.clear();
  AppendDBPointer(b, "d.c", primitive::NilObjectID);
  EXPECT_EQ(text(Type::DBPointer),
            "{\"$dbPointer\":{\"$ref\":\"d.c\",\"$id\":{\"$oid\":\"000000000000000000000000\"}}}");
  b.clear();
  AppendJavaScript(b, "f()");
  EXPECT_EQ(text(Type::JavaScript), "{\"$code\":\"f()\"}");
  // Symbols and JavaScript code share one wire form, a length-prefixed string, so the same buffer
  // serves both.
  EXPECT_EQ(text(Type::Symbol), "{\"$symbol\":\"f()\"}");
  b.clear();
  AppendInt32(b, -3);
  EXPECT_EQ(text(Type::Int32), "{\"$numberInt\":\"-3\"}");
  b.clear();
  AppendInt64(b, 9);
  EXPECT_EQ(text(Type::Int64), "{\"$numberLong\":\"9\"}");
  b.clear();
  AppendDecimal128(b, *primitive::ParseDecimal128("-1.50"));
  EXPECT_EQ(text(Type::Decimal128), "{\"$numberDecimal\":\"-1.50\"}");
  b.clear();
  // These types carry no value bytes, so the empty buffer is their full value.
  EXPECT_EQ(text(Type::Null), "null");
  EXPECT_EQ(text(Type::Undefined), "{\"$undefined\":true}");
  EXPECT_EQ(text(Type::MaxKey), "{\"$maxKey\":1}");
  EXPECT_EQ(text(Type::MinKey), "{\"$minKey\":1}");
}

TEST(TextTest, MalformedValues) {
  // Two bytes are too few for an int32 or for the four-byte length that strings, documents and
  // arrays begin with; 0x14 is a type code without a length rule.
  Buffer two = Hex("01 00");
  EXPECT_EQ((Value{Type::Int32, two}.String()), "");
  EXPECT_EQ((Value{Type::Int32, two}.DebugString()), "<malformed>");
  EXPECT_EQ((Value{static_cast<Type>(0x14), two}.String()), "");
  EXPECT_EQ((Value{static_cast<Type>(0x14), two}.DebugString()), "<malformed>");
  EXPECT_EQ((Value{Type::String, two}.DebugString()), "<malformed>");
  EXPECT_EQ((Value{Type::EmbeddedDocument, two}.DebugString()), "<malformed>");
  EXPECT_EQ((Value{Type::Array, two}.DebugString()), "<malformed>");
  EXPECT_EQ((Value{Type::CodeWithScope, two}.String()), "");
  EXPECT_EQ((Value{Type::CodeWithScope, two}.DebugString()), "");
}

TEST(TextTest, CodeWithScope) {
  Buffer b;
  AppendCodeWithScope(b, "a\"b", Hex("05 00 00 00 00"));
  EXPECT_EQ((Value{Type::CodeWithScope, b}.String()), "{\"$code\":\"a\\\"b\",\"$scope\":{}}");
  EXPECT_EQ((Value{Type::CodeWithScope, b}.DebugString()),
            "{\"$code\":\"a\\\"b\",\"$scope\":Document(5){}}");
}

TEST(TextTest, Containers) {
  Buffer empty = Hex("05 00 00 00 00");
  EXPECT_EQ(Document(empty).String(), "{}");
  EXPECT_EQ(Document(empty).DebugString(), "Document(5){}");
  EXPECT_EQ(Array(empty).String(), "[]");
  EXPECT_EQ(Array(empty).DebugString(), "Array(5)[]");
  EXPECT_EQ((Value{Type::Array, empty}.String()), "[]");
  EXPECT_EQ((Value{Type::Array, empty}.DebugString()), "[]");
  Buffer four = Hex("04 00 00 00");
  EXPECT_EQ(Document(four).String(), "");
  EXPECT_EQ(Document(four).DebugString(), "<malformed>");
  EXPECT_EQ(Array(four).String(), "");
  EXPECT_EQ(Array(four).DebugString(), "<malformed>");

  // Each int32 element takes 7 bytes (type, one-character key, key terminator, four value bytes),
  // so the array is 4 + 7 + 7 + 1 = 19 bytes.
  Buffer arr;
  int32_t i = AppendArrayStart(arr);
  AppendInt32Element(arr, "0", 1);
  AppendInt32Element(arr, "1", 2);
  AppendArrayEnd(arr, i).IgnoreError();
  EXPECT_EQ(Array(arr).String(), "[{\"$numberInt\":\"1\"},{\"$numberInt\":\"2\"}]");
  EXPECT_EQ(Array(arr).DebugString(), "Array(19)[{\"$numberInt\":\"1\"},{\"$numberInt\":\"2\"}]");
  EXPECT_EQ((Value{Type::Array, arr}.String()), "[{\"$numberInt\":\"1\"},{\"$numberInt\":\"2\"}]");
  EXPECT_EQ((Value{Type::Array, arr}.DebugString()),
            "[{\"$numberInt\":\"1\"} ,{\"$numberInt\":\"2\"} ]");

  Buffer doc;
  i = AppendDocumentStart(doc);
  AppendInt32Element(doc, "a", 1);
  // The array's bytes are stored as an embedded document, so its index keys "0" and "1" appear in
  // the text. The whole is 4 + 7 + 22 + 1 = 34 bytes, 22 being the type, the key with its
  // terminator and the 19 bytes of arr.
  AppendDocumentElement(doc, "d", arr);
  AppendDocumentEnd(doc, i).IgnoreError();
  EXPECT_EQ(Document(doc).String(),
            "{\"a\": {\"$numberInt\":\"1\"},\"d\": {\"0\": {\"$numberInt\":\"1\"},\"1\": "
            "{\"$numberInt\":\"2\"}}}");
  EXPECT_EQ(Document(doc).DebugString(),
            "Document(34){bson.Element{[32-bit integer]\"a\": {\"$numberInt\":\"1\"}} "
            "bson.Element{[embedded document]\"d\": {\"0\": {\"$numberInt\":\"1\"},\"1\": "
            "{\"$numberInt\":\"2\"}}} }");
}

TEST(TextTest, DeclaredLengthEndingInsideLastElement) {
  // Two int32 values, but the declared length stops two bytes into the second.
  Buffer arr = Hex("0f 00 00 00 10 30 00 01 00 00 00 10 31 00 02 00 00 00 00");
  // remaining runs 15 - 4 = 11, then 4, then -3. The array form insists on ending at 1 and gives
  // nothing; the document form stops once remaining is 1 or less and prints both elements, since
  // the view itself holds them whole.
  EXPECT_EQ(Array(arr).String(), "");
  EXPECT_EQ(Document(arr).String(),
            "{\"0\": {\"$numberInt\":\"1\"},\"1\": {\"$numberInt\":\"2\"}}");
}

TEST(TextTest, UnreadableElementsInContainers) {
  // a: int32; then an element of type 0x14.
  Buffer b = Hex("12 00 00 00 10 61 00 01 00 00 00 14 62 00 00 00 00 00");
  EXPECT_EQ(Document(b).String(), "");
  // 18 - 4 leaves 14 bytes, the int32 element uses 7, and the last 7 are reported as malformed.
  EXPECT_EQ(Document(b).DebugString(),
            "Document(18){bson.Element{[32-bit integer]\"a\": {\"$numberInt\":\"1\"}} "
            "<malformed (7)>}");
  EXPECT_EQ(Array(b).DebugString(), "Array(18)[{\"$numberInt\":\"1\"},<malformed (7)>]");
}

TEST(TextTest, Elements) {
  Element empty;
  EXPECT_EQ(empty.String(), "");
  EXPECT_EQ(empty.DebugString(), "<malformed>");
  // The key has no 0x00 to end it, so only the type can be named; the next buffer has a whole key
  // but one of four value bytes.
  Buffer no_key = Hex("10 61");
  EXPECT_EQ(Element(no_key).DebugString(), "bson.Element{[32-bit integer]<malformed>}");
  Buffer short_value = Hex("10 61 00 01");
  EXPECT_EQ(Element(short_value).String(), "");
  EXPECT_EQ(Element(short_value).DebugString(), "bson.Element{[32-bit integer]\"a\": <malformed>}");
  Buffer ok = Hex("10 61 00 01 00 00 00");
  EXPECT_EQ(Element(ok).String(), "\"a\": {\"$numberInt\":\"1\"}");
}

// Nesting from outside is bounded by the bytes only; printing stops at a fixed
// depth instead of recursing without limit.
TEST(TextTest, DeepNestingIsBounded) {
  // 100,000 documents nested under the empty key, built in one pass.
  constexpr int kDepth = 100000;
  Buffer deep;
  // Writes the headers from the outermost level inwards. Each level adds 7 bytes (four of length,
  // type, empty key, terminator) around the 5-byte innermost document, so level i is 5 + 7 * i
  // long and the outermost 700,005.
  for (int i = kDepth; i >= 1; --i) {
    AppendInt32(deep, 5 + 7 * i);
    deep.push_back(0x03);
    deep.push_back(0x00);
  }
  deep.insert(deep.end(), {5, 0, 0, 0, 0});
  deep.insert(deep.end(), kDepth, 0);
  // Shows that the bytes are well formed, so the empty texts below come from the depth limit
  // alone.
  ASSERT_TRUE(Document(deep).Validate().ok());
  // What lies beyond the printer's depth cannot be shown: the document prints
  // as an unreadable one does, never as a text with a hole ("{"": }").
  EXPECT_EQ(Document(deep).String(), "");
  EXPECT_EQ((Value{Type::EmbeddedDocument, deep}.String()), "");
  std::string debug = Document(deep).DebugString();
  EXPECT_LT(debug.size(), 20000u);
  EXPECT_NE(debug.find("<malformed>"), std::string::npos);
  EXPECT_EQ(debug.find("\": }"), std::string::npos);
  EXPECT_LT((Value{Type::Array, deep}.DebugString().size()), 20000u);
  // Inside an array too.
  Buffer arr;
  int32_t start = AppendArrayStart(arr);
  AppendDocumentElement(arr, "0", deep);
  AppendArrayEnd(arr, start).IgnoreError();
  EXPECT_EQ(Array(arr).String(), "");
  EXPECT_EQ((Value{Type::Array, arr}.String()), "");

  // A value nested less deeply is printed whole.
  Buffer shallow = Hex("05 00 00 00 00");
  // 200 levels stay under the limit of 256. Each adds the seven characters of {"a": } around the
  // inner "{}", 1402 in all.
  for (int i = 0; i < 200; ++i) {
    Buffer outer;
    int32_t s = AppendDocumentStart(outer);
    AppendDocumentElement(outer, "a", shallow);
    AppendDocumentEnd(outer, s).IgnoreError();
    shallow = std::move(outer);
  }
  std::string whole = Document(shallow).String();
  EXPECT_EQ(whole.size(), 200 * std::string("{\"a\": }").size() + 2);
  EXPECT_EQ(whole.substr(whole.size() - 202), "{}" + std::string(200, '}'));
}

TEST(TextTest, UnreadableNestedValuesLeaveNoHole) {
  // a: an embedded document whose only element is of type 0x14.
  Buffer inner = Hex("0a 00 00 00 14 62 00 00 00 00");
  Buffer doc;
  int32_t start = AppendDocumentStart(doc);
  AppendDocumentElement(doc, "a", inner);
  AppendDocumentEnd(doc, start).IgnoreError();
  EXPECT_EQ(Document(doc).String(), "");
  // The unreadable element empties the inner document's text, so the outer element reports its
  // entire value as malformed; the outer document's own length, 4 + 13 + 1 = 18, still shows.
  EXPECT_EQ(Document(doc).DebugString(),
            "Document(18){bson.Element{[embedded document]\"a\": <malformed>} }");
}

}  // namespace
}  // namespace dravo::bsoncore
