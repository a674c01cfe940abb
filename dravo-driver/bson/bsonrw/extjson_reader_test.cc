/*
 * Checks the Extended JSON reader from two sides. The table tests send text through Convert, which
 * reads it and writes it out again, so one string comparison covers the type, the content or the
 * error of a value. The step-by-step tests call the reader directly and check what a whole
 * conversion would hide: refused calls, skipping, and the end of each container. The pointers that
 * ReadDocument, ReadArray and ReadElement hand out refer to the reader itself, so the unique_ptr
 * owning it must stay alive while they are used.
 */
#include "dravo-driver/bson/bsonrw/extjson_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/extjson_test_util.h"
#include "dravo-driver/bson/bsonrw/test_bytes.h"
#include "dravo-driver/bson/bsonrw/test_sources.h"

namespace dravo::bsonrw {
namespace {

using bsontype::Type;
using testing::Convert;

struct ConvertCase {
  std::string input;
  std::string want;  // canonical output, or "error: <text>"
};

// Relaxed Extended JSON in, canonical out: every value keeps its type, so the
// output shows exactly what was read.
TEST(ExtJSONReadTest, DocumentsAndTheirErrors) {
  // Plain numbers get a type from their form and size: 1 is Int32, 2147483648 is one past the
  // Int32 range and becomes Int64, and 1.5 is a double. Objects starting with $regex or $ref come
  // back as ordinary documents, because those keys do not announce a wrapper. Structure errors
  // give the zero-based position of the unexpected token, so the brace in {"a":1,} is at 7. A
  // malformed number such as 01 is reported where the number begins, at 5.
  const std::vector<ConvertCase> cases = {
      {"{}", "{}"},
      {R"( { "a" : 1 , "b" : [ ] } )", R"({"a":{"$numberInt":"1"},"b":[]})"},
      {R"({"a":1,"b":2147483648,"c":1.5,"d":"x","e":true,"f":null,"g":{},"h":[{}]})",
       R"({"a":{"$numberInt":"1"},"b":{"$numberLong":"2147483648"},)"
       R"("c":{"$numberDouble":"1.5"},"d":"x","e":true,"f":null,"g":{},"h":[{}]})"},
      // An outermost object is a document whatever its first key; as a value it
      // is the wrapper.
      {R"({"$numberLong": "5"})", R"({"$numberLong":"5"})"},
      {R"({"a": [{"$oid": "5e3b0f2a9c1d4e7f80a1b2c3"}, {"$numberLong": "5"}]})",
       R"({"a":[{"$oid":"5e3b0f2a9c1d4e7f80a1b2c3"},{"$numberLong":"5"}]})"},
      {R"({"a":{},"b":1})", R"({"a":{},"b":{"$numberInt":"1"}})"},
      {R"({"v":{"$regex": "^a", "$options": "i"}})", R"({"v":{"$regex":"^a","$options":"i"}})"},
      {R"({"v":{"$ref":"c","$id":1}})", R"({"v":{"$ref":"c","$id":{"$numberInt":"1"}}})"},
      // Structure errors, with positions.
      {R"({"a":1,})", "error: invalid JSON input; unexpected } at position 7"},
      {R"({"a" 1})", "error: invalid JSON input; unexpected number (1) at position 5"},
      {R"({"a":[1,]})", "error: invalid JSON input; unexpected ] at position 8"},
      {R"({"a":1)", "error: invalid JSON input; unexpected end of input at position 6"},
      {R"({"a":[1}})", "error: invalid JSON input; unexpected } at position 7"},
      {R"({"a":"x" "b":1})", R"(error: invalid JSON input; unexpected string ("b") at position 9)"},
      {R"({"a":true false})",
       "error: invalid JSON input; unexpected boolean literal (false) at "
       "position 10"},
      {R"({"a":null null})", "error: invalid JSON input; unexpected null literal at position 10"},
      {R"({"a":[1 2.5]})", "error: invalid JSON input; unexpected number (2.5) at position 8"},
      {R"({"a":"x":})", "error: invalid JSON input; unexpected : at position 8"},
      {R"({"a":1:})", "error: invalid JSON number. Position: 5"},
      {R"({"a":01})", "error: invalid JSON number. Position: 5"},
      // Wrappers broken at the parser.
      {R"({"v":{"$numberInt": 5}})",
       "error: invalid JSON input; expected value for 32-bit integer"},
      {R"({"v":{"$numberInt": "5", "x": 1}})",
       "error: invalid JSON input; expected } after value for 32-bit integer"},
      {R"({"v":{"$binary": {"base64": "AQID"}}})", "error: end of document"},
      {R"({"v":{"$binary": {"base64": "AQID", "subType": "00", "x": 1}}})",
       "error: invalid JSON input; expected }"},
      {R"({"v":{"$binary": "AQID", "$type": "00"}})",
       R"({"v":{"$binary":{"base64":"AQID","subType":"00"}}})"},
      {R"({"v":{"$binary": "AQID", "$subtype": "00"}})",
       "error: invalid JSON input; expected $type for binary"},
      {R"({"v":{"$binary": {"base64": {"a": 1}, "subType": "00"}}})",
       "error: invalid request to read embedded document"},
      {R"({"v":{"$binary": 5}})", "error: invalid JSON input; expected , for binary"},
      {R"({"v":{"$uuid": "00112233-4455-6677-8899-aabbccddeeff"}})",
       R"({"v":{"$binary":{"base64":"ABEiM0RVZneImaq7zN3u/w==","subType":"04"}}})"},
      {R"({"v":{"$uuid": "001122334-455-6677-8899-aabbccddeeff"}})",
       "error: $uuid value does not follow RFC 4122 format regarding length and hyphens"},
      {R"({"v":{"$uuid": "0011223g-4455-6677-8899-aabbccddeeff"}})",
       "error: $uuid value does not follow RFC 4122 format regarding hex bytes: invalid byte in "
       "hexadecimal text: U+0067 'g'"},
      {"{\"v\":{\"$uuid\": \"0011223\x7f-4455-6677-8899-aabbccddeeff\"}}",
       "error: $uuid value does not follow RFC 4122 format regarding hex bytes: invalid byte in "
       "hexadecimal text: 0x7f"},
      {R"({"v":{"$uuid": 5}})",
       "error: $symbol value should be string, but instead is 32-bit "
       "integer"},
      {R"({"v":{"$uuid": "00112233-4455-6677-8899-aabbccddeeff", "x": 1}})",
       "error: invalid JSON input; expected $uuid and value and then } for binary"},
      {R"({"v":{"$code": "f", "$scope": {"x": 1}}})",
       R"({"v":{"$code":"f","$scope":{"x":{"$numberInt":"1"}}}})"},
      {R"({"v":{"$code": "f"}, "w": 1})", R"({"v":{"$code":"f"},"w":{"$numberInt":"1"}})"},
      {R"({"v":{"$scope": {}, "$code": "f"}})",
       "error: invalid extended JSON: code with $scope must contain $code before $scope"},
      {R"({"v":{"$code": "f", "x": 1}})",
       "error: invalid extended JSON: unexpected key x in CodeWithScope object"},
      {R"({"v":{"$code": "f", "$scope": 1}})",
       "error: invalid JSON input; expected $scope to be embedded document"},
      {R"({"v":{"$code": 5}})",
       "error: $code value should be string, but instead is 32-bit integer"},
      {R"({"v":{"$date": [1]}})",
       "error: invalid JSON input; expected ISO-8601 Internet Date/Time Format as decribed in "
       "RFC-3339 for UTC datetime"},
      {R"({"v":{"$timestamp": 5}})", "error: invalid JSON input; expected { for timestamp"},
      {R"({"v":{"$timestamp": {"t": 1, "i": 2}, "x": 1}})",
       "error: invalid JSON input; expected 2 key-value pairs and then } for timestamp"},
  };
  // Printing the input identifies the failing row, since many rows expect similar messages.
  for (const ConvertCase& c : cases) EXPECT_EQ(Convert(c.input), c.want) << c.input;
}

// Each wrapper in the value position, with its exact error texts.
TEST(ExtJSONReadTest, WrapperObjects) {
  // The $dbPointer rows share this 24-digit id. They accept it both as a plain string and as an
  // $oid object, and the output has the object form either way.
  const std::string oid = "5f0c8e1e2b3a4c5d6e7f8091";
  // The subType text is read as a signed hexadecimal number of which the low byte is kept: "0" and
  // "100" both give 00 and "-1" gives ff, while a 0x prefix is refused. Inside a wrapper's object
  // the keys may come in either order, but a repeated or unknown key is an error. Regular
  // expression options are written back sorted, so "xi" turns into "ix".
  const std::vector<ConvertCase> cases = {
      {R"({"$binary": {"base64": "AQID", "subType": "80"}})",
       R"({"$binary":{"base64":"AQID","subType":"80"}})"},
      {R"({"$binary": {"subType": "80", "base64": "AQID"}})",
       R"({"$binary":{"base64":"AQID","subType":"80"}})"},
      {R"({"$binary": {"base64": "AQID", "subType": "0"}})",
       R"({"$binary":{"base64":"AQID","subType":"00"}})"},
      {R"({"$binary": {"base64": "AQID", "subType": "+0"}})",
       R"({"$binary":{"base64":"AQID","subType":"00"}})"},
      {R"({"$binary": {"base64": "AQID", "subType": "100"}})",
       R"({"$binary":{"base64":"AQID","subType":"00"}})"},
      {R"({"$binary": {"base64": "AQID", "subType": "-1"}})",
       R"({"$binary":{"base64":"AQID","subType":"ff"}})"},
      {R"({"$binary": {"base64": "AQID", "subType": "0x05"}})",
       "error: invalid $binary subType string: 0x05"},
      {R"({"$binary": {"base64": "AQI", "subType": "00"}})",
       "error: invalid $binary base64 string: AQI"},
      {R"({"$binary": {"base64": "", "subType": "00"}})",
       R"({"$binary":{"base64":"","subType":"00"}})"},
      {R"({"$binary": {"base64": "AQID", "base64": "AQID"}})",
       "error: duplicate base64 key in $binary"},
      {R"({"$binary": {"subType": "00", "subType": "00"}})",
       "error: duplicate subType key in $binary"},
      {R"({"$binary": {"base64": "AQID", "type": "00"}})",
       "error: invalid key in $binary object: type"},
      {R"({"$binary": {"base64": 1, "subType": "00"}})",
       "error: $binary base64 value should be string, but instead is 32-bit integer"},
      {R"({"$binary": {"base64": "AQID", "subType": 0}})",
       "error: $binary subType value should be string, but instead is 32-bit integer"},
      {R"({"$dbPointer": {"$ref": "db.c", "$id": ")" + oid + R"("}})",
       R"({"$dbPointer":{"$ref":"db.c","$id":{"$oid":")" + oid + R"("}}})"},
      {R"({"$dbPointer": {"$ref": "db.c", "$id": {"$oid": ")" + oid + R"("}}})",
       R"({"$dbPointer":{"$ref":"db.c","$id":{"$oid":")" + oid + R"("}}})"},
      {R"({"$dbPointer": {"$ref": "db.c", "$id": "5f0c8e1e2b3a4c5d6e7f809"}})",
       "error: odd length hexadecimal text"},
      {R"({"$dbPointer": {"$ref": 1, "$id": "x"}})",
       "error: $dbPointer $ref value should be string, but instead is 32-bit integer"},
      {R"({"$dbPointer": {"$ref": "a", "$ref": "b"}})", "error: duplicate $ref key in $dbPointer"},
      {R"({"$dbPointer": {"$id": ")" + oid + R"(", "x": "b"}})",
       "error: invalid key in $dbPointer object: x"},
      {R"({"$regularExpression": {"pattern": "^a", "options": "xi"}})",
       R"({"$regularExpression":{"pattern":"^a","options":"ix"}})"},
      {R"({"$regularExpression": {"pattern": "^a", "pattern": "b"}})",
       "error: duplicate pattern key in $regularExpression"},
      {R"({"$regularExpression": {"options": "i", "flags": "b"}})",
       "error: invalid key in $regularExpression object: flags"},
      {R"({"$regularExpression": {"pattern": 1, "options": "i"}})",
       "error: $regularExpression pattern value should be string, but instead is 32-bit integer"},
      {R"({"$timestamp": {"t": 4294967295, "i": 0}})", R"({"$timestamp":{"t":4294967295,"i":0}})"},
      {R"({"$timestamp": {"i": 2, "t": 1}})", R"({"$timestamp":{"t":1,"i":2}})"},
      {R"({"$timestamp": {"t": 4294967296, "i": 0}})",
       "error: $timestamp t number should be uint32: 4294967296"},
      {R"({"$timestamp": {"t": -1, "i": 0}})", "error: $timestamp t number should be uint32: -1"},
      {R"({"$timestamp": {"t": "1", "i": 0}})",
       "error: $timestamp t value should be uint32, but instead is string"},
      {R"({"$timestamp": {"t": 1.0, "i": 0}})",
       "error: $timestamp t value should be uint32, but instead is double"},
      {R"({"$timestamp": {"i": 1, "x": 2}})", "error: invalid key in $timestamp object: x"},
      {R"({"$timestamp": {"t": 1, "t": 2}})", "error: duplicate t key in $timestamp"},
      {R"({"$date": "2012-12-24T12:15:30.501Z"})", R"({"$date":{"$numberLong":"1356351330501"}})"},
      {R"({"$date": "2020-01-01T00:00:00+01:00"})", R"({"$date":{"$numberLong":"1577833200000"}})"},
      {R"({"$date": "2020-01-01T00:00:00+0100"})", R"({"$date":{"$numberLong":"1577833200000"}})"},
      {R"({"$date": "2020-01-01T3:00:00-02:30"})", R"({"$date":{"$numberLong":"1577856600000"}})"},
      {R"({"$date": "1969-12-31T23:59:59.9995Z"})", R"({"$date":{"$numberLong":"-1"}})"},
      {R"({"$date": "2020-01-01T00:00:00"})",
       "error: invalid $date value string: 2020-01-01T00:00:00"},
      {R"({"$date": "2020-02-30T00:00:00Z"})",
       "error: invalid $date value string: 2020-02-30T00:00:00Z"},
      {R"({"$date": "2020-01-01 00:00:00Z"})",
       "error: invalid $date value string: 2020-01-01 00:00:00Z"},
      {R"({"$date": "2020-01-01T00:00:00.1234567890Z"})",
       "error: invalid $date value string: 2020-01-01T00:00:00.1234567890Z"},
      {R"({"$date": 1577836800000})", R"({"$date":{"$numberLong":"1577836800000"}})"},
      {R"({"$date": -5})", R"({"$date":{"$numberLong":"-5"}})"},
      {R"({"$date": {"$numberLong": "1356351330501"}})",
       R"({"$date":{"$numberLong":"1356351330501"}})"},
      {R"({"$date": {"$numberLong": 5}})",
       "error: $date $numberLong field should be string, but instead is 32-bit integer"},
      {R"({"$date": {"x": "5"}})", "error: invalid key in $date object: x"},
      {R"({"$date": true})",
       "error: $date value should be string or object, but instead is "
       "boolean"},
      {R"({"$numberDouble": "-Infinity"})", R"({"$numberDouble":"-Infinity"})"},
      {R"({"$numberDouble": "1.5"})", R"({"$numberDouble":"1.5"})"},
      {R"({"$numberDouble": "1e400"})",
       R"(error: cannot parse "1e400" as a number: value out of range)"},
      {R"({"$numberDouble": "inf"})", R"(error: cannot parse "inf" as a number: invalid syntax)"},
      {R"({"$numberInt": "2147483648"})",
       "error: $numberInt value should be int32 but instead is int64: 2147483648"},
      {R"({"$numberInt": "-2147483648"})", R"({"$numberInt":"-2147483648"})"},
      {R"({"$numberInt": " 5"})", R"(error: cannot parse " 5" as an integer: invalid syntax)"},
      {R"({"$numberInt": "5.0"})", R"(error: cannot parse "5.0" as an integer: invalid syntax)"},
      {R"({"$numberLong": "9223372036854775807"})", R"({"$numberLong":"9223372036854775807"})"},
      {R"({"$numberLong": "9223372036854775808"})",
       R"(error: cannot parse "9223372036854775808" as an integer: value out of range)"},
      {R"({"$numberDecimal": "1.5"})", R"({"$numberDecimal":"1.5"})"},
      {R"({"$numberDecimal": "abc"})", "error: $invalid $numberDecimal string: abc"},
      {R"({"$oid": "5e3b0f2a9c1d4e7f80a1b2"})",
       "error: the provided hex string is not a valid ObjectID"},
      {R"({"$symbol": "s"})", R"({"$symbol":"s"})"},
      {R"({"$minKey": 1})", R"({"$minKey":1})"},
      {R"({"$maxKey": 1})", R"({"$maxKey":1})"},
      {R"({"$minKey": 2})", "error: $minKey value must be 1, but instead is 2"},
      {R"({"$maxKey": "1"})", "error: invalid JSON input; expected value for max key"},
      {R"({"$undefined": true})", R"({"$undefined":true})"},
      {R"({"$undefined": false})",
       "error: $undefined balue boolean should be true, but instead is false"},
  };
  // The numeric rows sit on the edges of their ranges. $numberInt takes -2147483648 and refuses
  // 2147483648, $numberLong takes 9223372036854775807 and refuses the number after it, and the t
  // of $timestamp takes 4294967295 and refuses 4294967296.
  for (const ConvertCase& c : cases) {
    // The wrapper has to be a value inside a document, because as the outermost object it would be
    // read as a plain document and its content would never be interpreted.
    const std::string input = R"({"v":)" + c.input + "}";
    // Expected output needs the same surrounding document as the input, but an error text stands
    // alone. rfind with position 0 matches only at the start, so it works as a prefix test.
    const std::string want = c.want.rfind("error: ", 0) == 0 ? c.want : R"({"v":)" + c.want + "}";
    EXPECT_EQ(Convert(input), want) << c.input;
  }
}

TEST(ExtJSONReadTest, CanonicalModeRefusesRelaxedDates) {
  // With both flags true the ISO string and the plain number are refused, because canonical input
  // must give $date an object.
  EXPECT_EQ(Convert(R"({"d":{"$date":"2020-01-01T00:00:00Z"}})", true, true),
            "error: invalid JSON input; expected {");
  EXPECT_EQ(Convert(R"({"d":{"$date":1577836800000}})", true, true),
            "error: invalid JSON input; expected {");
  // An array fails with a message of its own, which differs from the one for a scalar.
  EXPECT_EQ(Convert(R"({"d":{"$date":[1]}})", true, true),
            "error: invalid JSON input; expected object for UTC datetime");
  // The object form with $numberLong is the one that canonical input accepts, and it comes back
  // unchanged.
  EXPECT_EQ(Convert(R"({"d":{"$date":{"$numberLong":"1577836800000"}}})", true, true),
            R"({"d":{"$date":{"$numberLong":"1577836800000"}}})");
  // With both flags false the string is accepted, and the date is also written back as a string.
  EXPECT_EQ(Convert(R"({"d":{"$date":"2020-01-01T00:00:00Z"}})", false, false),
            R"({"d":{"$date":"2020-01-01T00:00:00Z"}})");
}

// Reads the number back from BSON bytes, because the text "NaN" would look the same for every NaN
// bit pattern.
TEST(ExtJSONReadTest, NaNKeepsItsBits) {
  auto doc = testing::ToBSON(R"({"v":{"$numberDouble":"NaN"}})");
  ASSERT_TRUE(doc.ok());
  auto vr = NewBSONDocumentReader(*doc);
  DocumentReader* dr = *vr->ReadDocument();
  const double d = *(*dr->ReadElement()).value->ReadDouble();
  // Comparing the doubles themselves would fail even for the right value, since a NaN is not equal
  // to itself; the integer comparison checks the exact bits.
  EXPECT_EQ(std::bit_cast<uint64_t>(d), 0x7FF8000000000001u);
}

// {"a":{"a":...{}...}} with n objects in all, and the same shape with arrays.
std::string NestedObjects(int n) {
  std::string s;
  // The loop opens n-1 objects and the "{}" below is the innermost one, which gives n levels. Each
  // opening part is five characters long.
  for (int i = 1; i < n; ++i) s += R"({"a":)";
  s += "{}";
  s.append(static_cast<size_t>(n - 1), '}');
  return s;
}

std::string NestedArrays(int arrays) {
  return R"({"a":)" + std::string(static_cast<size_t>(arrays), '[') +
         std::string(static_cast<size_t>(arrays), ']') + "}";
}

TEST(ExtJSONReadTest, OneNestingLimitForObjectsAndArrays) {
  // At the limit only the beginning of the output is compared, which is enough to tell a
  // conversion from an error text.
  EXPECT_EQ(Convert(NestedObjects(200)).substr(0, 10), R"({"a":{"a":)");
  // The 200 outer objects take 200 times 5 characters, so the brace that opens level 201 is at
  // position 1000.
  EXPECT_EQ(Convert(NestedObjects(201)),
            "error: invalid JSON input; nesting too deep (201 levels) at position 1000");
  // The document itself is the first level.
  EXPECT_EQ(Convert(NestedArrays(199)).substr(0, 7), R"({"a":[[)");
  // The document is level 1, so the 200th array is level 201. Its bracket follows the five
  // characters of the key part and 199 other brackets, which puts it at 204.
  EXPECT_EQ(Convert(NestedArrays(200)),
            "error: invalid JSON input; nesting too deep (201 levels) at position 204");
  // Wrapper objects count too.
  std::string mixed = "{";
  // Each round opens an array and an object. With the outer brace that makes 1 + 2 * 99 = 199
  // levels.
  for (int i = 0; i < 99; ++i) mixed += R"("a":[{)";
  // The $numberInt object is level 200 and still fits, although it yields a number and not a
  // document.
  mixed += R"("b":{"$numberInt":"1"})";
  for (int i = 0; i < 99; ++i) mixed += "}]";
  mixed += "}";
  EXPECT_EQ(Convert(mixed).substr(0, 7), R"({"a":[{)");
  // The extra object and array add two levels, so the same content now needs 202 and is refused.
  const std::string deeper = R"({"x":[)" + mixed + "]}";
  // The 45 characters compared end at the opening parenthesis, which leaves the level and the
  // position out of the check.
  EXPECT_EQ(Convert(deeper).substr(0, 45), "error: invalid JSON input; nesting too deep (");
}

TEST(ExtJSONReaderTest, EmptyAndBlankInputStandOnNoValue) {
  // Blank input is not an error: the reader is created, but its type is 0 because no value starts.
  // The second text shows that white space alone counts as blank.
  for (const char* text : {"", "  \n"}) {
    MemorySource src{std::string_view(text)};
    auto vr = NewExtJSONValueReader(&src, false);
    ASSERT_TRUE(vr.ok());
    EXPECT_EQ((*vr)->Type(), Type{});
  }
  // A closing brace with nothing open is a real error, and it already appears when the reader is
  // created.
  MemorySource bad{std::string_view("}")};
  EXPECT_TRUE(NewExtJSONValueReader(&bad, false).status().Is(ErrInvalidJSON()));
}

// A top-level array or scalar has no frame below it, so finishing it empties the stack. The calls
// after the end check that this state is handled.
TEST(ExtJSONReaderTest, TopLevelArrayAndScalar) {
  MemorySource src{std::string_view("[1, \"a\", {}]")};
  std::unique_ptr<ValueReader> vr = *NewExtJSONValueReader(&src, false);
  EXPECT_EQ(vr->Type(), Type::Array);
  // ReadArray adds no frame here, because the array already occupies the bottom one.
  ArrayReader* ar = *vr->ReadArray();
  EXPECT_EQ(*(*ar->ReadValue())->ReadInt32(), 1);
  EXPECT_EQ(*(*ar->ReadValue())->ReadString(), "a");
  ValueReader* doc = *ar->ReadValue();
  // The end of the empty object removes both its document frame and the value frame under it. Only
  // then does the reader stand on the array again, so the next ReadValue is allowed.
  EXPECT_TRUE((*doc->ReadDocument())->ReadElement().status().Is(ErrEOD()));
  EXPECT_TRUE(ar->ReadValue().status().Is(ErrEOA()));
  // Used up: further calls fail without touching frames outside the stack.
  EXPECT_FALSE(ar->ReadValue().ok());
  // With no frame left, the type falls back to 0 instead of showing that of the finished array.
  EXPECT_EQ(vr->Type(), Type{});

  MemorySource num{std::string_view("42")};
  std::unique_ptr<ValueReader> one = *NewExtJSONValueReader(&num, false);
  EXPECT_EQ(*one->ReadInt32(), 42);
  // The first read popped the only frame, so the second is refused by the position check before
  // the parser is asked.
  EXPECT_FALSE(one->ReadInt32().ok());
}

TEST(ExtJSONReaderTest, TypeMismatchLeavesTheElementReadable) {
  MemorySource src{std::string_view(R"({"a": 1})")};
  std::unique_ptr<ValueReader> vr = *NewExtJSONValueReader(&src, false);
  DocumentReader* dr = *vr->ReadDocument();
  ValueReader* a = (*dr->ReadElement()).value;
  // The type is compared before anything is taken from the parser, which is why the read with the
  // right type still finds its value below.
  EXPECT_EQ(a->ReadString().status().ToString(),
            "positioned on 32-bit integer, but attempted to read string");
  EXPECT_EQ(*a->ReadInt32(), 1);
  EXPECT_TRUE(dr->ReadElement().status().Is(ErrEOD()));
}

TEST(ExtJSONReaderTest, TransitionErrorsSayRead) {
  MemorySource src{std::string_view(R"({"a": {"b": 1}})")};
  std::unique_ptr<ValueReader> vr = *NewExtJSONValueReader(&src, false);
  // No parent is named in this message because the outermost frame has none, and no target is
  // named because Skip moves to no particular mode.
  EXPECT_EQ(vr->Skip().ToString(),
            "Skip can only read while positioned on a Element or Value but is positioned on a "
            "TopLevel");
  DocumentReader* dr = *vr->ReadDocument();
  ValueReader* a = (*dr->ReadElement()).value;
  // The value of "a" has been neither read nor skipped, so the reader still stands on the element
  // and the next key is refused.
  EXPECT_EQ(dr->ReadElement().status().ToString(),
            "ReadElement can only read a Element while positioned on a TopLevel, Document, or "
            "CodeWithScope but is positioned on a Element with parent TopLevel");
  // The pointer's static type is ValueReader, which is unrelated to ArrayReader; the cast works
  // across because the same object implements both.
  EXPECT_EQ(dynamic_cast<ArrayReader*>(a)->ReadValue().status().ToString(),
            "ReadValue can only read a Value while positioned on a Array but is positioned on a "
            "Element with parent TopLevel");
  // On an element the position is acceptable, so it is the type that is reported and not the
  // transition.
  EXPECT_EQ(a->ReadArray().status().ToString(),
            "positioned on embedded document, but attempted to read array");
}

TEST(ExtJSONReaderTest, SkipPassesOverNestedValues) {
  // The values cover the different ways to skip: an object whose braces are both consumed already,
  // nested brackets, a code with its scope, an array and a scalar wrapper.
  MemorySource src{std::string_view(
      R"({"e": {}, "d": {"x": [1, {"y": 2}]}, "c": {"$code": "f", "$scope": {"z": {}}},)"
      R"( "a": [[], {}], "w": {"$numberLong": "7"}, "last": 9})")};
  std::unique_ptr<ValueReader> vr = *NewExtJSONValueReader(&src, false);
  DocumentReader* dr = *vr->ReadDocument();
  for (const char* key : {"e", "d", "c", "a", "w"}) {
    // Getting the right key each time proves that the previous Skip stopped exactly at the end of
    // its value. Taking one bracket too many or too few would fail here.
    auto el = dr->ReadElement();
    ASSERT_TRUE(el.ok()) << key << ": " << el.status().ToString();
    EXPECT_EQ(el->key, key);
    ASSERT_TRUE(el->value->Skip().ok()) << key;
  }
  auto last = dr->ReadElement();
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->key, "last");
  EXPECT_EQ(*last->value->ReadInt32(), 9);
  // The outer document still ends normally, so none of the skips consumed its closing brace.
  EXPECT_TRUE(dr->ReadElement().status().Is(ErrEOD()));

  // An empty document skipped inside an array leaves the next value readable.
  MemorySource arr{std::string_view(R"({"a": [{}, 3]})")};
  std::unique_ptr<ValueReader> vr2 = *NewExtJSONValueReader(&arr, false);
  ArrayReader* ar = *(*(*vr2->ReadDocument())->ReadElement()).value->ReadArray();
  // If the skip went on counting brackets after the empty object, it would pass over the 3 as well
  // and the read below would fail.
  ASSERT_TRUE((*ar->ReadValue())->Skip().ok());
  EXPECT_EQ(*(*ar->ReadValue())->ReadInt32(), 3);
}

TEST(ExtJSONReaderTest, SkipStopsAtBrokenInput) {
  MemorySource src{std::string_view(R"({"a": [1, {"b": )")};
  std::unique_ptr<ValueReader> vr = *NewExtJSONValueReader(&src, false);
  ValueReader* a = (*(*vr->ReadDocument())->ReadElement()).value;
  // Three brackets are open when the text stops after 16 characters. Skip returns the parser's
  // error with its position instead of searching on for the missing brackets.
  EXPECT_EQ(a->Skip().ToString(), "invalid JSON input; unexpected end of input at position 16");
}

TEST(ExtJSONReaderTest, CodeWithScopeEndsWithItsObject) {
  MemorySource src{std::string_view(R"({"c": {"$code": "f", "$scope": {"x": 1}}, "n": 2})")};
  std::unique_ptr<ValueReader> vr = *NewExtJSONValueReader(&src, false);
  DocumentReader* dr = *vr->ReadDocument();
  // The scope in the result is the same object as dr, so its elements must be read to the end
  // before dr is used for the outer document.
  auto cws = (*dr->ReadElement()).value->ReadCodeWithScope();
  ASSERT_TRUE(cws.ok()) << cws.status().ToString();
  EXPECT_EQ(cws->code, "f");
  EXPECT_EQ(*(*cws->scope->ReadElement()).value->ReadInt32(), 1);
  // Reaching the end of the scope also consumes the brace of the object around $code and $scope.
  EXPECT_TRUE(cws->scope->ReadElement().status().Is(ErrEOD()));
  // This read would fail if the surrounding brace were still pending, or if the frames had not
  // returned to the outer document.
  auto n = dr->ReadElement();
  ASSERT_TRUE(n.ok()) << n.status().ToString();
  EXPECT_EQ(n->key, "n");
}

TEST(ExtJSONReaderTest, ByteAtATimeSourceReadsTheSame) {
  const std::string text =
      R"({"a": [1, 2.5, "x\u00e9"], "b": {"$binary": {"base64": "AQID", "subType": "80"}},)"
      R"( "c": {"$date": "2012-12-24T12:15:30.501Z"}, "d": {"$numberDecimal": "1.5"}})";
  testing::OneByteSource src(text);
  std::unique_ptr<ValueReader> vr = *NewExtJSONValueReader(&src, false);
  // The copier goes through the reader value by value, so every token in the text passes through
  // the small reads.
  auto doc = Copier().CopyDocumentToBytes(*vr);
  ASSERT_TRUE(doc.ok()) << doc.status().ToString();
  // The expected bytes come from the same text through the helper, so the two documents must agree
  // in types and content, byte for byte.
  EXPECT_EQ(*testing::ToBSON(text), *doc);
}

}  // namespace
}  // namespace dravo::bsonrw
