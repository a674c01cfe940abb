/*
 * Drives the Extended JSON writer through the ValueWriter, DocumentWriter and ArrayWriter
 * interfaces and compares the exact text that reaches the sink. The cases for single values go
 * through WriteOne, which wraps one value in a small document and strips the wrapper again, while
 * the tests of containers, sinks, positions and pools make the calls themselves. A nested document
 * or array has to be ended before its parent goes on, because one writer object tracks the
 * position for all of the interfaces. Text counts as delivered only once the outermost
 * WriteDocumentEnd has succeeded.
 */
#include "dravo-driver/bson/bsonrw/extjson_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dravo-driver/bson/bsonrw/bson_value_writer.h"

namespace dravo::bsonrw {
namespace {

// The expected $oid texts below repeat these 24 hex digits, so both have to be changed together.
primitive::ObjectID Oid() { return *primitive::ObjectIDFromHex("5e3b0f2a9c1d4e7f80a1b2c3"); }

// One row of the type table. write receives a writer already positioned on an element and has to
// write exactly one value there; canonical and relaxed hold the text of that value alone, without
// the key or the outer braces.
struct WriterCase {
  std::string name;
  std::function<Status(ValueWriter*)> write;
  std::string canonical;
  std::string relaxed;
};

// {"v": <value>} written by a fresh writer.
std::string WriteOne(const WriterCase& c, bool canonical, bool escapeHTML = false) {
  ExtJSONValueWriterPool pool;
  SliceWriter sw;
  auto vw = pool.Get(&sw, canonical, escapeHTML);
  DocumentWriter* dw = *vw->WriteDocument();
  Status err = c.write(*dw->WriteDocumentElement("v"));
  // Failures come back as text instead of stopping the test, so the caller's comparison prints the
  // message next to the expected value and the case name.
  if (!err.ok()) return "error: " + err.ToString();
  err = dw->WriteDocumentEnd();
  if (!err.ok()) return "error: " + err.ToString();
  // The text went to sw when the document ended, so the writer can be handed back before sw.bytes
  // is read.
  EXPECT_TRUE(pool.Put(vw));
  std::string out(sw.bytes.begin(), sw.bytes.end());
  const std::string prefix = "{\"v\":";
  // Searching with rfind from position 0 can match only at the start, so this is a prefix test. On
  // empty output it gives npos, and the short circuit then keeps back() from being called on an
  // empty string.
  if (out.rfind(prefix, 0) != 0 || out.back() != '}') return "unexpected: " + out;
  // Cuts the prefix and the closing brace. For {"v":1.5} that is 9 characters less 5 for the
  // prefix and 1 for the brace, which leaves the 3 characters 1.5.
  return out.substr(prefix.size(), out.size() - prefix.size() - 1);
}

TEST(ExtJSONWriterTest, CanonicalAndRelaxedFormsOfEveryType) {
  const double inf = std::numeric_limits<double>::infinity();
  // The two bytes encode to AQI= with one padding character, and subtype 0x80 is expected as the
  // two hex digits 80.
  const uint8_t bin[] = {1, 2};
  // Rows sit on both sides of the points where the relaxed form changes. Dates 0 and
  // 253402300799999 become ISO text, while -1 and 253402300800000 keep the $numberLong wrapper.
  // Fractions of a second lose their trailing zeros, so 1500 ends in 01.5Z but 1001 in 01.001Z.
  // Infinities and NaN stay wrapped in relaxed mode because JSON has no number for them. Regex
  // options are expected in byte order, so xmi turns into imx.
  const std::vector<WriterCase> cases = {
      {"double", [](ValueWriter* w) { return w->WriteDouble(1.5); }, R"({"$numberDouble":"1.5"})",
       "1.5"},
      {"whole double", [](ValueWriter* w) { return w->WriteDouble(1.0); },
       R"({"$numberDouble":"1.0"})", "1.0"},
      {"large double", [](ValueWriter* w) { return w->WriteDouble(1e6); },
       R"({"$numberDouble":"1E+06"})", "1E+06"},
      {"small double", [](ValueWriter* w) { return w->WriteDouble(0.00001); },
       R"({"$numberDouble":"1E-05"})", "1E-05"},
      {"negative zero", [](ValueWriter* w) { return w->WriteDouble(-0.0); },
       R"({"$numberDouble":"-0.0"})", "-0.0"},
      {"infinity", [inf](ValueWriter* w) { return w->WriteDouble(inf); },
       R"({"$numberDouble":"Infinity"})", R"({"$numberDouble":"Infinity"})"},
      {"minus infinity", [inf](ValueWriter* w) { return w->WriteDouble(-inf); },
       R"({"$numberDouble":"-Infinity"})", R"({"$numberDouble":"-Infinity"})"},
      {"nan", [](ValueWriter* w) { return w->WriteDouble(std::nan("")); },
       R"({"$numberDouble":"NaN"})", R"({"$numberDouble":"NaN"})"},
      {"string", [](ValueWriter* w) { return w->WriteString("abc"); }, R"("abc")", R"("abc")"},
      {"escaped string",
       [](ValueWriter* w) { return w->WriteString("q\"b\\t\t\x01<\xff\xe2\x80\xa8"); },
       R"("q\"b\\t\t\u0001<\ufffd\u2028")", R"("q\"b\\t\t\u0001<\ufffd\u2028")"},
      {"binary", [&bin](ValueWriter* w) { return w->WriteBinaryWithSubtype(bin, 0x80); },
       R"({"$binary":{"base64":"AQI=","subType":"80"}})",
       R"({"$binary":{"base64":"AQI=","subType":"80"}})"},
      {"generic binary", [](ValueWriter* w) { return w->WriteBinary({}); },
       R"({"$binary":{"base64":"","subType":"00"}})",
       R"({"$binary":{"base64":"","subType":"00"}})"},
      {"undefined", [](ValueWriter* w) { return w->WriteUndefined(); }, R"({"$undefined":true})",
       R"({"$undefined":true})"},
      {"objectid", [](ValueWriter* w) { return w->WriteObjectID(Oid()); },
       R"({"$oid":"5e3b0f2a9c1d4e7f80a1b2c3"})", R"({"$oid":"5e3b0f2a9c1d4e7f80a1b2c3"})"},
      {"true", [](ValueWriter* w) { return w->WriteBoolean(true); }, "true", "true"},
      {"false", [](ValueWriter* w) { return w->WriteBoolean(false); }, "false", "false"},
      {"date", [](ValueWriter* w) { return w->WriteDateTime(1500); },
       R"({"$date":{"$numberLong":"1500"}})", R"({"$date":"1970-01-01T00:00:01.5Z"})"},
      {"epoch", [](ValueWriter* w) { return w->WriteDateTime(0); },
       R"({"$date":{"$numberLong":"0"}})", R"({"$date":"1970-01-01T00:00:00Z"})"},
      {"date 1001", [](ValueWriter* w) { return w->WriteDateTime(1001); },
       R"({"$date":{"$numberLong":"1001"}})", R"({"$date":"1970-01-01T00:00:01.001Z"})"},
      {"before epoch", [](ValueWriter* w) { return w->WriteDateTime(-1); },
       R"({"$date":{"$numberLong":"-1"}})", R"({"$date":{"$numberLong":"-1"}})"},
      {"last of 9999", [](ValueWriter* w) { return w->WriteDateTime(253402300799999); },
       R"({"$date":{"$numberLong":"253402300799999"}})", R"({"$date":"9999-12-31T23:59:59.999Z"})"},
      {"after 9999", [](ValueWriter* w) { return w->WriteDateTime(253402300800000); },
       R"({"$date":{"$numberLong":"253402300800000"}})",
       R"({"$date":{"$numberLong":"253402300800000"}})"},
      {"null", [](ValueWriter* w) { return w->WriteNull(); }, "null", "null"},
      {"regex", [](ValueWriter* w) { return w->WriteRegex("^a\"", "xmi"); },
       R"({"$regularExpression":{"pattern":"^a\"","options":"imx"}})",
       R"({"$regularExpression":{"pattern":"^a\"","options":"imx"}})"},
      // Options are escaped like every other text, so a quote cannot end the string.
      {"regex options with a quote", [](ValueWriter* w) { return w->WriteRegex("a", "\"}i"); },
       R"({"$regularExpression":{"pattern":"a","options":"\"i}"}})",
       R"({"$regularExpression":{"pattern":"a","options":"\"i}"}})"},
      {"dbpointer", [](ValueWriter* w) { return w->WriteDBPointer("db.coll", Oid()); },
       R"({"$dbPointer":{"$ref":"db.coll","$id":{"$oid":"5e3b0f2a9c1d4e7f80a1b2c3"}}})",
       R"({"$dbPointer":{"$ref":"db.coll","$id":{"$oid":"5e3b0f2a9c1d4e7f80a1b2c3"}}})"},
      {"dbpointer namespace with a quote",
       [](ValueWriter* w) { return w->WriteDBPointer("d\"b\\", Oid()); },
       R"({"$dbPointer":{"$ref":"d\"b\\","$id":{"$oid":"5e3b0f2a9c1d4e7f80a1b2c3"}}})",
       R"({"$dbPointer":{"$ref":"d\"b\\","$id":{"$oid":"5e3b0f2a9c1d4e7f80a1b2c3"}}})"},
      {"code", [](ValueWriter* w) { return w->WriteJavascript("f(\"x\")"); },
       R"j({"$code":"f(\"x\")"})j", R"j({"$code":"f(\"x\")"})j"},
      {"symbol", [](ValueWriter* w) { return w->WriteSymbol("s"); }, R"({"$symbol":"s"})",
       R"({"$symbol":"s"})"},
      {"int32", [](ValueWriter* w) { return w->WriteInt32(-7); }, R"({"$numberInt":"-7"})", "-7"},
      {"int32 min", [](ValueWriter* w) { return w->WriteInt32(INT32_MIN); },
       R"({"$numberInt":"-2147483648"})", "-2147483648"},
      {"timestamp", [](ValueWriter* w) { return w->WriteTimestamp(12, 3); },
       R"({"$timestamp":{"t":12,"i":3}})", R"({"$timestamp":{"t":12,"i":3}})"},
      {"timestamp max", [](ValueWriter* w) { return w->WriteTimestamp(4294967295u, 0); },
       R"({"$timestamp":{"t":4294967295,"i":0}})", R"({"$timestamp":{"t":4294967295,"i":0}})"},
      {"int64", [](ValueWriter* w) { return w->WriteInt64(42); }, R"({"$numberLong":"42"})", "42"},
      {"int64 min", [](ValueWriter* w) { return w->WriteInt64(INT64_MIN); },
       R"({"$numberLong":"-9223372036854775808"})", "-9223372036854775808"},
      {"decimal",
       [](ValueWriter* w) { return w->WriteDecimal128(*primitive::ParseDecimal128("1.5")); },
       R"({"$numberDecimal":"1.5"})", R"({"$numberDecimal":"1.5"})"},
      {"minkey", [](ValueWriter* w) { return w->WriteMinKey(); }, R"({"$minKey":1})",
       R"({"$minKey":1})"},
      {"maxkey", [](ValueWriter* w) { return w->WriteMaxKey(); }, R"({"$maxKey":1})",
       R"({"$maxKey":1})"},
  };
  // Both modes run for each row, so a type whose form does not depend on the mode still has to
  // give the same text twice.
  for (const WriterCase& c : cases) {
    EXPECT_EQ(WriteOne(c, true), c.canonical) << c.name;
    EXPECT_EQ(WriteOne(c, false), c.relaxed) << c.name;
  }
}

TEST(ExtJSONWriterTest, EscapeHTMLOnlyWhenAsked) {
  const WriterCase c{"html", [](ValueWriter* w) { return w->WriteString("<a&b>"); }, "", ""};
  EXPECT_EQ(WriteOne(c, false, false), R"("<a&b>")");
  EXPECT_EQ(WriteOne(c, false, true), R"("\u003ca\u0026b\u003e")");
}

// Builds one document with a scalar, a filled array, an empty document, an empty array, code with
// scope and a key that needs escaping. The empty containers matter because the writer puts a comma
// after every value: closing a filled container has to drop one, while closing an empty one has
// none to drop.
TEST(ExtJSONWriterTest, ContainersAndKeys) {
  for (bool canonical : {false, true}) {
    ExtJSONValueWriterPool pool;
    SliceWriter sw;
    auto vw = pool.Get(&sw, canonical, false);
    DocumentWriter* dw = *vw->WriteDocument();
    ASSERT_TRUE((*dw->WriteDocumentElement("a"))->WriteInt32(1).ok());
    // dw stays usable while the array is open, but its next element may be asked for only after
    // WriteArrayEnd has brought the writer back to the outer document.
    ArrayWriter* aw = *(*dw->WriteDocumentElement("b"))->WriteArray();
    ASSERT_TRUE((*aw->WriteArrayElement())->WriteBoolean(true).ok());
    ASSERT_TRUE((*aw->WriteArrayElement())->WriteNull().ok());
    ASSERT_TRUE(aw->WriteArrayEnd().ok());
    ASSERT_TRUE((*(*dw->WriteDocumentElement("c"))->WriteDocument())->WriteDocumentEnd().ok());
    ASSERT_TRUE((*(*dw->WriteDocumentElement("d"))->WriteArray())->WriteArrayEnd().ok());
    // The returned writer stands inside the $scope document. Its single WriteDocumentEnd has to
    // close both that document and the wrapper around $code and $scope, which gives the two
    // closing braces after y.
    DocumentWriter* scope = *(*dw->WriteDocumentElement("e"))->WriteCodeWithScope("x");
    ASSERT_TRUE((*scope->WriteDocumentElement("y"))->WriteInt32(2).ok());
    ASSERT_TRUE(scope->WriteDocumentEnd().ok());
    ASSERT_TRUE((*dw->WriteDocumentElement("k\"\t\x01\\"))->WriteNull().ok());
    ASSERT_TRUE(dw->WriteDocumentEnd().ok());
    const std::string want =
        canonical ? R"({"a":{"$numberInt":"1"},"b":[true,null],"c":{},"d":[],)"
                    R"("e":{"$code":"x","$scope":{"y":{"$numberInt":"2"}}},"k\"\t\u0001\\":null})"
                  : R"({"a":1,"b":[true,null],"c":{},"d":[],)"
                    R"("e":{"$code":"x","$scope":{"y":2}},"k\"\t\u0001\\":null})";
    EXPECT_EQ(std::string(sw.bytes.begin(), sw.bytes.end()), want);
    EXPECT_TRUE(pool.Put(vw));
  }
}

// The text is built straight after the bytes that the SliceWriter already holds. Those end in a
// comma, the same byte that closing a filled document has to drop, so this shows that neither a
// refused end nor an empty document reaches back into them.
TEST(ExtJSONWriterTest, EmptyTopLevelDocumentAndEarlierBytes) {
  ExtJSONValueWriterPool pool;
  SliceWriter sw(std::vector<uint8_t>{'x', ','});
  auto vw = pool.Get(&sw, false, false);
  // Ending a document that was never begun does not touch the earlier bytes.
  EXPECT_FALSE(dynamic_cast<DocumentWriter*>(vw.get())->WriteDocumentEnd().ok());
  // One writer can produce several top-level documents without being bound again. They follow each
  // other with no separator, which gives {}{} after the earlier bytes.
  ASSERT_TRUE((*vw->WriteDocument())->WriteDocumentEnd().ok());
  ASSERT_TRUE((*vw->WriteDocument())->WriteDocumentEnd().ok());
  EXPECT_EQ(std::string(sw.bytes.begin(), sw.bytes.end()), "x,{}{}");
  EXPECT_TRUE(pool.Put(vw));
}

// A sink other than SliceWriter offers no buffer to build in, so the writer collects the text in
// its own and passes it on through Write.
TEST(ExtJSONWriterTest, OtherSinksGetTheTextAtTheEnd) {
  class Collect : public ByteSink {
   public:
    // Returning the full size tells the writer that the whole span was taken.
    Result<size_t> Write(std::span<const uint8_t> p) override {
      text.append(p.begin(), p.end());
      return p.size();
    }
    std::string text;
  } sink;
  ExtJSONValueWriterPool pool;
  auto vw = pool.Get(&sink, true, false);
  DocumentWriter* dw = *vw->WriteDocument();
  ASSERT_TRUE((*dw->WriteDocumentElement("a"))->WriteInt64(1).ok());
  // A finished value inside an open document is not yet delivered, so a caller that stops here
  // leaves the sink untouched.
  EXPECT_EQ(sink.text, "");
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  EXPECT_EQ(sink.text, R"({"a":{"$numberLong":"1"}})");
  EXPECT_TRUE(pool.Put(vw));
}

// A call made in the wrong position has to return an error whose text names the current position,
// and the parent as well where there is one. The full messages are compared, so any change of
// wording has to be made here too.
TEST(ExtJSONWriterTest, WrongPositionsAreRefused) {
  ExtJSONValueWriterPool pool;
  SliceWriter sw;
  auto vw = pool.Get(&sw, true, false);
  // Only a document can begin at the top level, so a bare number is refused. The writer has no
  // parent frame yet, and the message mentions none.
  EXPECT_EQ(vw->WriteInt32(1).ToString(),
            "WriteInt32 can only write while positioned on a Element or Value but is positioned "
            "on a TopLevel");
  DocumentWriter* dw = *vw->WriteDocument();
  ArrayWriter* aw = *(*dw->WriteDocumentElement("a"))->WriteArray();
  // The cast goes across to a sibling interface of the same object. It succeeds because one class
  // implements both, so the refusal has to come from the writer's current mode and not from the
  // pointer type.
  EXPECT_EQ(dynamic_cast<DocumentWriter*>(aw)->WriteDocumentEnd().ToString(),
            "incorrect mode to end document: ArrayMode");
  EXPECT_EQ(dynamic_cast<DocumentWriter*>(aw)->WriteDocumentElement("x").status().ToString(),
            "WriteDocumentElement can only write a Element while positioned on a Document, "
            "TopLevel, or CodeWithScope but is positioned on a Array with parent Element");
  // The document and the array are still open at this point. Put looks at the type of the writer
  // and not at its position, so an abandoned writer can be returned as well.
  EXPECT_TRUE(pool.Put(vw));
}

// Put on the Extended JSON pool decides by dynamic_cast, and the BSON pool is held to the same
// contract. A refused writer has to stay with the caller, since the pointer is passed by reference
// and is emptied only on success; that is why both can still go to their own pools at the end.
TEST(ExtJSONWriterTest, PoolsTakeBackOnlyTheirOwnWriters) {
  ExtJSONValueWriterPool ej;
  BSONValueWriterPool bin;
  SliceWriter sw;
  std::unique_ptr<ValueWriter> b = bin.Get(&sw);
  std::unique_ptr<ValueWriter> e = ej.Get(&sw, false, false);
  EXPECT_FALSE(ej.Put(b));
  EXPECT_NE(b, nullptr);
  EXPECT_FALSE(bin.Put(e));
  EXPECT_NE(e, nullptr);
  EXPECT_TRUE(ej.Put(e));
  EXPECT_TRUE(bin.Put(b));
}

}  // namespace
}  // namespace dravo::bsonrw
