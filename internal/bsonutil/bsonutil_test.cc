/*
 * Checks results mostly through their canonical Extended JSON, where type shows as well as value:
 * an int32 5 prints as $numberInt, an int64 5 as $numberLong. Inputs are built with Doc, pass
 * through the function under test and come out as text through Canon. Where text can't tell two
 * forms apart, as with a plain list and an array, or where a copy must be separate from its
 * source, the tests cast the stored std::any instead. Error texts are compared too, in many cases
 * word for word. The tests share no state and can run in any order.
 */
#include "internal/bsonutil/bsonutil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravo-driver/bson/marshal.h"

namespace dravo::bsonutil {
namespace {

namespace p = primitive;
using ::testing::HasSubstr;

// A type no codec knows.
struct Unwritable {};

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The canonical Extended JSON of a value, as the one field of a document.
std::string Canon(const p::Any& v) {
  // The writer takes a document, while v may be a scalar, hence the field "v" around it. The
  // expected texts depend on the canonical form asked for by the true: the relaxed form would
  // print int32 7 and int64 7 alike.
  Result<std::vector<uint8_t>> out = bson::MarshalExtJSON(p::D{{"v", v}}, true, false);
  // A failed write becomes text in angle brackets, which can't equal an expected text starting
  // with a brace, so the comparison fails and shows the reason instead of reading a missing value.
  if (!out.ok()) return "<" + out.status().ToString() + ">";
  return Text(*out);
}

// Names the type for nested literals: a bare brace list has no type of its own that an Any could
// store.
p::D Doc(std::initializer_list<p::E> pairs) { return p::D(pairs); }

// One row of the table below. What want means depends on error, and an error row with an empty
// want checks only that parsing fails.
struct ParseCase {
  std::string name;
  p::D input;
  std::string want;  // canonical text of {"v": result}, or the error text
  bool error = false;
};

// Rows that differ by one detail mark where a rule ends. A two-key document with $binary or $regex
// but the wrong partner key is an error, while a third key makes $regex an ordinary document that
// is kept as it is. In the same way {"$date": {"$numberLong": ...}} is a date only if the inner
// document has that single key. Doubles are cut toward zero, so -1.9 gives -1, not -2, and "0x10"
// giving 16 shows that the inner text may carry a base prefix.
TEST(ParseExtendedJSONTest, WrappersBecomeTheirValues) {
  const std::string oid = "5f0a1b2c3d4e5f6a7b8c9d0e";
  const std::vector<ParseCase> cases = {
      {"date double cuts toward zero", Doc({{"$date", 1.9}}),
       R"({"v":{"$date":{"$numberLong":"1"}}})"},
      {"negative date double", Doc({{"$date", -1.9}}), R"({"v":{"$date":{"$numberLong":"-1"}}})"},
      {"date int32", Doc({{"$date", int32_t{7}}}), R"({"v":{"$date":{"$numberLong":"7"}}})"},
      {"date int64", Doc({{"$date", int64_t{1} << 40}}),
       R"({"v":{"$date":{"$numberLong":"1099511627776"}}})"},
      {"date text", Doc({{"$date", "1970-01-01T00:00:01.250Z"}}),
       R"({"v":{"$date":{"$numberLong":"1250"}}})"},
      {"date numberLong hex", Doc({{"$date", Doc({{"$numberLong", "0x10"}})}}),
       R"({"v":{"$date":{"$numberLong":"16"}}})"},
      {"date numberLong not text", Doc({{"$date", Doc({{"$numberLong", int32_t{5}}})}}),
       "expected $numberLong field to have string value", true},
      {"date numberLong bad digits", Doc({{"$date", Doc({{"$numberLong", "12x"}})}}),
       R"(strconv.ParseInt: parsing "12x": invalid syntax)", true},
      {"date document with a second key stays a document",
       Doc({{"$date", Doc({{"$numberLong", "1"}, {"x", int32_t{1}}})}}),
       R"({"v":{"$date":{"$numberLong":"1","x":{"$numberInt":"1"}}}})"},
      {"date boolean", Doc({{"$date", true}}), "invalid type for $date field", true},
      {"date NaN", Doc({{"$date", std::nan("")}}), "$date value NaN is out of range", true},
      {"minKey whatever its value", Doc({{"$minKey", "anything"}}), R"({"v":{"$minKey":1}})"},
      {"maxKey", Doc({{"$maxKey", int32_t{1}}}), R"({"v":{"$maxKey":1}})"},
      {"undefined", Doc({{"$undefined", true}}), R"({"v":{"$undefined":true}})"},
      {"oid", Doc({{"$oid", oid}}), R"({"v":{"$oid":")" + oid + R"("}})"},
      {"oid with bad hex", Doc({{"$oid", "zz"}}), "", true},
      {"numberInt", Doc({{"$numberInt", "7"}}), R"({"v":{"$numberInt":"7"}})"},
      {"numberLong", Doc({{"$numberLong", "7"}}), R"({"v":{"$numberLong":"7"}})"},
      {"numberDecimal", Doc({{"$numberDecimal", "1.50"}}), R"({"v":{"$numberDecimal":"1.50"}})"},
      {"legacy binary", Doc({{"$binary", "AQID"}, {"$type", "80"}}),
       R"({"v":{"$binary":{"base64":"AQID","subType":"80"}}})"},
      {"legacy binary without type", Doc({{"$binary", "AQID"}, {"x", "80"}}),
       "legacy Binary bson type requires exactly $binary and $type keys", true},
      {"legacy binary data not text", Doc({{"$binary", int32_t{1}}, {"$type", "00"}}),
       "expected $binary field to have string value", true},
      {"legacy binary bad base64", Doc({{"$binary", "A"}, {"$type", "00"}}), "illegal base64 data",
       true},
      {"legacy binary type not text", Doc({{"$binary", "AQID"}, {"$type", int32_t{3}}}),
       "expected $type field to have string value", true},
      {"legacy binary one hex digit", Doc({{"$binary", "AQID"}, {"$type", "8"}}),
       "odd length hexadecimal text", true},
      {"legacy binary two bytes of type", Doc({{"$binary", "AQID"}, {"$type", "0080"}}),
       "expected single byte (as hex string) for $type field", true},
      {"legacy regex", Doc({{"$regex", "^a"}, {"$options", "i"}}),
       R"({"v":{"$regularExpression":{"pattern":"^a","options":"i"}}})"},
      {"legacy regex without options", Doc({{"$regex", "^a"}, {"$flags", "i"}}),
       "legacy Regex bson type requires exactly $regex and $options keys", true},
      {"legacy regex options not text", Doc({{"$regex", "^a"}, {"$options", int32_t{1}}}),
       "expected $options field to have string value", true},
      {"regex with a third key stays a document",
       Doc({{"$regex", "^a"}, {"$options", "i"}, {"x", true}}),
       R"({"v":{"$regex":"^a","$options":"i","x":true}})"},
      {"legacy dbpointer", Doc({{"$ref", "db.c"}, {"$id", Doc({{"$oid", oid}})}}),
       R"({"v":{"$dbPointer":{"$ref":"db.c","$id":{"$oid":")" + oid + R"("}}}})"},
      {"legacy dbpointer with hex text", Doc({{"$ref", "db.c"}, {"$id", oid}}),
       R"({"v":{"$dbPointer":{"$ref":"db.c","$id":{"$oid":")" + oid + R"("}}}})"},
      {"legacy dbpointer with an ObjectID value",
       Doc({{"$ref", "db.c"}, {"$id", *p::ObjectIDFromHex(oid)}}),
       "expected $id field to have string or ObjectID value", true},
      {"legacy dbpointer id document without oid",
       Doc({{"$ref", "db.c"}, {"$id", Doc({{"x", oid}})}}),
       "expected $id sub-document to have $oid field", true},
      {"legacy dbpointer oid not text",
       Doc({{"$ref", "db.c"}, {"$id", Doc({{"$oid", int32_t{1}}})}}),
       "expected $oid field to have string value", true},
      {"legacy dbpointer bad hex", Doc({{"$ref", "db.c"}, {"$id", "abcd"}}),
       "the provided hex string is not a valid ObjectID", true},
      {"wrappers inside arrays inside stages",
       Doc({{"$match", Doc({{"a", p::A{Doc({{"$numberInt", "5"}}), std::string("x")}}})}}),
       R"({"v":{"$match":{"a":[{"$numberInt":"5"},"x"]}}})"},
      {"plain lists become arrays and keep converting",
       Doc({{"a", PlainList{PlainList{Doc({{"$minKey", 1}})}}}}),
       R"({"v":{"a":[[{"$minKey":1}]]}})"},
      {"ordinary keys keep their order", Doc({{"b", int32_t{1}}, {"a", int32_t{2}}}),
       R"({"v":{"b":{"$numberInt":"1"},"a":{"$numberInt":"2"}}})"},
  };
  // Each message carries the row's name, since the line number of a failure is the same for all
  // rows.
  for (const ParseCase& c : cases) {
    Result<p::Any> got = ParseExtendedJSON(c.input);
    if (c.error) {
      // The streamed text is evaluated only when the assertion fails, which here means that got
      // holds a value, so *got can be read. A failed ASSERT also leaves the test, so later rows
      // don't run.
      ASSERT_FALSE(got.ok()) << c.name << ": " << Canon(*got);
      // The row with bad hex in $oid leaves want empty, so the wording of that error isn't fixed
      // here.
      if (!c.want.empty()) {
        EXPECT_EQ(got.status().ToString(), c.want) << c.name;
      }
    } else {
      // Has to stop the test on failure, because the next check reads *got.
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.status().ToString();
      EXPECT_EQ(Canon(*got), c.want) << c.name;
    }
  }
}

// The limit is tested from both sides: one document well past it, one just below it.
TEST(ParseExtendedJSONTest, RefusesNestingBeyondTheReadersLimit) {
  p::D deep = Doc({{"x", int32_t{1}}});
  // Gives 251 nested documents: the innermost and 250 around it. The error still speaks of 201
  // levels, so the walk gives up at the first level past 200 instead of measuring the full depth.
  for (int i = 0; i < 250; ++i) deep = Doc({{"a", deep}});
  Result<p::Any> got = ParseExtendedJSON(deep);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.status().ToString(), HasSubstr("nesting too deep (201 levels"));

  p::D ok = Doc({{"x", int32_t{1}}});
  // Each pass adds a document and an array, so the result has 100 documents and 99 arrays. That is
  // 199 containers, still within 200 when arrays count as levels too.
  for (int i = 0; i < 99; ++i) ok = Doc({{"a", p::A{ok}}});
  EXPECT_TRUE(ParseExtendedJSON(ok).ok());
}

// Number types can change on the way through relaxed text. The int64 5 is written as 5 and comes
// back as an int32, 1 << 40 doesn't fit in 32 bits and stays an int64, and 5.0 keeps its fraction
// in the text and so stays a double.
TEST(NormalizeBSONTest, ReadsStagesBackThroughExtendedJSON) {
  Pipeline in = {
      Doc({{"$match", Doc({{"n", int64_t{5}},
                           {"big", int64_t{1} << 40},
                           {"f", 5.0},
                           {"id", Doc({{"$oid", "5f0a1b2c3d4e5f6a7b8c9d0e"}})},
                           {"list", PlainList{int64_t{1}, std::string("a")}}})}}),
      Doc({{"$sort", Doc({{"b", int64_t{1}}, {"a", int64_t{1}}})}}),
  };
  Result<Pipeline> out = NormalizeBSON(in);
  ASSERT_TRUE(out.ok()) << out.status().ToString();
  // Guards the indexing below, which would be undefined on a shorter result.
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ(Canon((*out)[0]),
            R"({"v":{"$match":{"n":{"$numberInt":"5"},"big":{"$numberLong":"1099511627776"},)"
            R"("f":{"$numberDouble":"5.0"},"id":{"$oid":"5f0a1b2c3d4e5f6a7b8c9d0e"},)"
            R"("list":[{"$numberInt":"1"},"a"]}}})");
  // The keys must come back as b, a: in $sort their order decides which field is sorted first, so
  // normalising may not reorder them.
  EXPECT_EQ(Canon((*out)[1]), R"({"v":{"$sort":{"b":{"$numberInt":"1"},"a":{"$numberInt":"1"}}}})");
  // Canon prints a plain list and an array alike, so only the cast shows that the list became an
  // array. Index 4 is "list", the fifth pair under $match; the pointer form of any_cast gives null
  // on another type.
  EXPECT_NE(std::any_cast<p::A>(&std::any_cast<const p::D&>((*out)[0][0].Value)[4].Value), nullptr);
  // The input is untouched.
  EXPECT_NE(std::any_cast<int64_t>(&std::any_cast<const p::D&>(in[0][0].Value)[0].Value), nullptr);
}

// Covers three ways to fail: text that can't be read back, text that reads back as something other
// than a document, and a value that can't be written at all.
TEST(NormalizeBSONTest, ErrorsNameTheStagePosition) {
  // The faulty stage comes second, after a valid one, so "doc 1" in the message proves that
  // positions count from 0 and aren't fixed.
  Pipeline bad_oid = {Doc({{"$limit", int32_t{1}}}),
                      Doc({{"$match", Doc({{"_id", Doc({{"$oid", "nothex"}})}})}})};
  Result<Pipeline> out = NormalizeBSON(bad_oid);
  ASSERT_FALSE(out.ok());
  EXPECT_THAT(out.status().ToString(), HasSubstr("error unmarshaling input doc 1:\n\tdoc: "
                                                 R"({"$match":{"_id":{"$oid":"nothex"}}})"
                                                 "\n\terr: "));

  // A stage that is itself a wrapper reads back as no document.
  out = NormalizeBSON({Doc({{"$date", int64_t{5}}})});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.status().ToString(),
            "error unmarshaling input doc 0:\n\tdoc: {\"$date\":5}\n\terr: cannot decode UTC "
            "datetime into a primitive.D");

  // A value the writer cannot write.
  out = NormalizeBSON({Doc({{"$limit", Unwritable{}}})});
  ASSERT_FALSE(out.ok());
  // Writing fails before any text exists, so the message says "marshaling" and has no doc part.
  // Only the piece naming the stage is compared.
  EXPECT_THAT(out.status().ToString(), HasSubstr("error marshaling input doc 0: "));
}

// Nests every kind of container: a plain list and an empty document inside an array, a document
// inside an unordered one, and a plain list directly under a key.
TEST(DeepCopyDSliceTest, CopiesEveryContainerLevel) {
  EXPECT_TRUE(DeepCopyDSlice({}).empty());
  Pipeline in = {Doc({{"a", p::A{PlainList{int32_t{1}}, Doc({})}},
                      {"m", p::M{{"k", p::D{{"x", int32_t{1}}}}}},
                      {"list", PlainList{int32_t{2}}}})};
  // Not const, because the copy is changed further down to show that the input doesn't follow.
  Pipeline out = DeepCopyDSlice(in);
  ASSERT_EQ(out.size(), 1u);
  const auto& arr = std::any_cast<const p::A&>(out[0][0].Value);
  // A plain list inside an array becomes an array; one right under a document
  // stays a plain list.
  EXPECT_NE(std::any_cast<p::A>(&arr[0]), nullptr);
  // The empty document must keep its type; it may not turn into an empty array or a null.
  EXPECT_NE(std::any_cast<p::D>(&arr[1]), nullptr);
  EXPECT_NE(std::any_cast<PlainList>(&out[0][2].Value), nullptr);
  // The texts match although one list changed its type, because both kinds of list print as a JSON
  // array. The unordered document has a single key, so its print order can't vary.
  EXPECT_EQ(Canon(out[0]), Canon(in[0]));
  // Renames a key two levels down in the copy, through the unordered document into the ordered
  // one. If either level were shared with the input, the next check would read "changed" there
  // instead of "x".
  std::any_cast<p::D&>(std::any_cast<p::M&>(out[0][1].Value)["k"])[0].Key = "changed";
  EXPECT_EQ(std::any_cast<const p::D&>(std::any_cast<const p::M&>(in[0][1].Value).at("k"))[0].Key,
            "x");
}

// Equality is decided on the encoded bytes after sorting keys, so key order drops out while number
// types and array order still count.
TEST(PipelineEqualTest, IgnoresKeyOrderAndChangesNothing) {
  Pipeline a = {Doc({{"$sort", Doc({{"b", int32_t{1}}, {"a", int32_t{1}}})}})};
  Pipeline b = {Doc({{"$sort", Doc({{"a", int32_t{1}}, {"b", int32_t{1}}})}})};
  EXPECT_TRUE(PipelineEqual(a, b));
  // The comparison sorts copies: a still starts with "b" after being found equal to b, so sorting
  // in place would fail here.
  EXPECT_EQ(std::any_cast<const p::D&>(a[0][0].Value)[0].Key, "b");
  EXPECT_EQ(std::any_cast<const p::D&>(b[0][0].Value)[0].Key, "a");

  // An unordered document under $sort becomes a sorted ordered one, so it matches either key
  // order.
  Pipeline c = {Doc({{"$sort", p::M{{"a", int32_t{1}}, {"b", int32_t{1}}}}})};
  EXPECT_TRUE(PipelineEqual(a, c));
  EXPECT_FALSE(PipelineEqual(a, {}));
  EXPECT_FALSE(PipelineEqual(a, {Doc({{"$sort", Doc({{"a", int32_t{-1}}, {"b", int32_t{1}}})}})}));
  // The same number in another width is a difference, because BSON stores a type byte with each
  // element and int64 takes eight bytes instead of four.
  EXPECT_FALSE(PipelineEqual(a, {Doc({{"$sort", Doc({{"a", int64_t{1}}, {"b", int32_t{1}}})}})}));
  // An array keeps its order.
  EXPECT_FALSE(PipelineEqual({Doc({{"a", p::A{int32_t{1}, int32_t{2}}}})},
                             {Doc({{"a", p::A{int32_t{2}, int32_t{1}}}})}));
  // Unencodable stages are never equal.
  Pipeline bad = {Doc({{"x", Unwritable{}}})};
  // Even a pipeline compared with itself is unequal when it can't be encoded, so the result can't
  // be used as a plain identity test.
  EXPECT_FALSE(PipelineEqual(bad, bad));
}

// Walks through the kinds of value that are normalised inside, then two that come back as they
// are: a plain list and a scalar.
TEST(NormalizeBSONMsTest, SortsDocumentsAtEveryLevel) {
  p::Any v =
      p::M{{"z", p::A{p::D{{"d", 1}, {"c", 2}}}}, {"y", PlainList{p::D{{"b", 1}, {"a", 2}}}}};
  p::Any n = NormalizeBSONMs(v);
  // The reference form of any_cast throws if the type differs, so this line also proves that the
  // unordered input became an ordered document. The reference points into n, which must outlive
  // it.
  const auto& d = std::any_cast<const p::D&>(n);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].Key, "y");
  EXPECT_EQ(d[1].Key, "z");
  // Inside an array the document is sorted; a plain list is left as it is.
  EXPECT_EQ(std::any_cast<const p::D&>(std::any_cast<const p::A&>(d[1].Value)[0])[0].Key, "c");
  // Still "b" before "a": sorting doesn't reach documents held by a plain list.
  EXPECT_EQ(std::any_cast<const p::D&>(std::any_cast<const PlainList&>(d[0].Value)[0])[0].Key, "b");

  p::Any pipelines = std::vector<Pipeline>{{p::D{{"b", 1}, {"a", 1}}}};
  // The three indexes pick the pipeline, the stage and the pair. The result of the call is a
  // temporary, so the key has to be read within the same expression; a reference kept past it
  // would dangle.
  EXPECT_EQ(std::any_cast<const std::vector<Pipeline>&>(NormalizeBSONMs(pipelines))[0][0][0].Key,
            "a");
  // For a pair, the result is again a pair with the same key, and only the document in its value
  // is sorted.
  p::Any pair = p::E("k", p::D{{"b", 1}, {"a", 1}});
  EXPECT_EQ(
      std::any_cast<const p::D&>(std::any_cast<const p::E&>(NormalizeBSONMs(pair)).Value)[0].Key,
      "a");
  EXPECT_EQ(std::any_cast<int>(NormalizeBSONMs(p::Any(5))), 5);
}

// Looks at the two outgoing forms of a pipeline, the BSON array and the JSON text, first empty and
// then with two stages.
TEST(DocSliceTest, ArrayBytesAndText) {
  Result<std::vector<uint8_t>> empty = DocSliceToCoreArray({});
  ASSERT_TRUE(empty.ok());
  // The smallest BSON array: a four-byte little-endian length of 5, which counts itself, and the
  // closing zero byte.
  EXPECT_EQ(*empty, (std::vector<uint8_t>{5, 0, 0, 0, 0}));

  Pipeline two = {Doc({{"$limit", int32_t{1}}}), Doc({{"$skip", int32_t{2}}})};
  Result<std::vector<uint8_t>> arr = DocSliceToCoreArray(two);
  ASSERT_TRUE(arr.ok());
  p::D read;
  // Read back as a document, the array's keys show.
  ASSERT_TRUE(bson::Unmarshal(*arr, &read).ok());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Key, "0");
  EXPECT_EQ(read[1].Key, "1");

  Result<std::string> text = DocSliceToString(two);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"([{"$limit":1},{"$skip":2}])");
  EXPECT_EQ(*DocSliceToString({}), "[]");
  EXPECT_EQ(*DocSliceToString({Doc({{"$match", Doc({{"a", "<&>"}, {"f", 1.0}})}})}),
            R"([{"$match":{"a":"<&>","f":1.0}}])");
  // One stage that can't be written fails the whole call; no partial text is returned.
  EXPECT_FALSE(DocSliceToString({Doc({{"x", Unwritable{}}})}).ok());
}

// Both functions are tried at their edges: empty input, equal paths, and parts that only look
// alike as text.
TEST(PipelineQuestionsTest, CardinalityAndPrefixes) {
  EXPECT_FALSE(ContainsCardinalityAlteringStages({}));
  // A stage without keys has nothing outside the allowed list, so it counts like no stage at all.
  EXPECT_FALSE(ContainsCardinalityAlteringStages({Doc({})}));
  Pipeline keeps = {Doc({{"$project", Doc({})}}), Doc({{"$sort", Doc({})}})};
  EXPECT_FALSE(ContainsCardinalityAlteringStages(keeps));
  // One $limit after two allowed stages is enough to turn the answer, so the search can't stop at
  // the first stage.
  keeps.push_back(Doc({{"$limit", int32_t{1}}}));
  EXPECT_TRUE(ContainsCardinalityAlteringStages(keeps));

  EXPECT_TRUE(IsPrefix("a.b.c", "a.b"));
  EXPECT_TRUE(IsPrefix("a.b", "a"));
  EXPECT_FALSE(IsPrefix("a.b", "a.b"));
  // As plain text "a.b" does begin "a.bc.d", but whole parts are compared and "b" is not "bc".
  EXPECT_FALSE(IsPrefix("a.bc.d", "a.b"));
  EXPECT_FALSE(IsPrefix("a", "a.b"));
  // Splitting an empty text gives one empty part, and ".x" gives an empty part and "x", so the
  // first is a proper prefix of the second. Two empty texts have equal parts, and the prefix is no
  // longer proper.
  EXPECT_TRUE(IsPrefix(".x", ""));
  EXPECT_FALSE(IsPrefix("", ""));
}

// Each expression built here has a single key per document, so the compared text doesn't depend on
// the order in which an unordered document is walked.
TEST(BuildersTest, ExpressionsAreUnorderedDocuments) {
  EXPECT_EQ(Canon(NewM({{"a", int32_t{1}}, {"a", int32_t{2}}})),
            R"({"v":{"a":{"$numberInt":"2"}}})");
  EXPECT_EQ(Canon(WrapInBinOp("$eq", std::string("$a"), int32_t{1})),
            R"({"v":{"$eq":["$a",{"$numberInt":"1"}]}})");
  // Without values the operator still gets an array, not null.
  EXPECT_EQ(Canon(WrapInOp("$and", {})), R"({"v":{"$and":[]}})");
  EXPECT_EQ(Canon(WrapInType(std::string("$a"))), R"({"v":{"$type":"$a"}})");

  p::Any t = std::string("T");
  p::Any f = std::string("F");
  // With no condition the false part wins. A single boolean is folded to the chosen part with no
  // $cond left; a single other condition goes into $cond directly, and only two or more are
  // wrapped in $or.
  EXPECT_EQ(Canon(WrapInCond(t, f, {})), R"({"v":"F"})");
  EXPECT_EQ(Canon(WrapInCond(t, f, {true})), R"({"v":"T"})");
  EXPECT_EQ(Canon(WrapInCond(t, f, {false})), R"({"v":"F"})");
  EXPECT_EQ(Canon(WrapInCond(t, f, {std::string("$c")})), R"({"v":{"$cond":["$c","T","F"]}})");
  // The empty Any given as the false part is written as null, so $cond still has its three
  // elements.
  EXPECT_EQ(Canon(WrapInCond(t, p::Any(), {std::string("$c1"), std::string("$c2")})),
            R"({"v":{"$cond":[{"$or":["$c1","$c2"]},"T",null]}})");
}

// The accepted texts come first, then syntax errors, then values that are well formed but too
// large.
TEST(ParseInt64PrefixedTest, SignsBasesAndUnderscores) {
  struct Case {
    std::string text;
    int64_t want;
  };
  // A leading 0 switches to octal, so "017" is 15, and an underscore may directly follow a base
  // prefix, as in "0x_ff". The last row has a magnitude one above INT64_MAX, which fits only
  // because of its minus sign.
  for (const Case& c : std::vector<Case>{{"0", 0},
                                         {"-12", -12},
                                         {"+7", 7},
                                         {"0x1F", 31},
                                         {"0X1f", 31},
                                         {"0o17", 15},
                                         {"017", 15},
                                         {"0b101", 5},
                                         {"1_000", 1000},
                                         {"0x_ff", 255},
                                         {"9223372036854775807", INT64_MAX},
                                         {"-9223372036854775808", INT64_MIN}}) {
    Result<int64_t> got = ParseInt64Prefixed(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.status().ToString();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // "08" fails because 8 is no octal digit, and "0x" because a prefix needs digits after it.
  // Underscores may not lead, trail or double, and a space isn't skipped.
  for (const char* bad : {"", "-", "0x", "1__0", "_1", "1_", "08", "0b2", "1.5", " 1"}) {
    EXPECT_EQ(ParseInt64Prefixed(bad).status().ToString(),
              std::string("strconv.ParseInt: parsing \"") + bad + "\": invalid syntax")
        << bad;
  }
  // The magnitude of INT64_MIN without its sign: one too many for a positive value, and reported
  // as a range error, not a syntax error.
  EXPECT_EQ(ParseInt64Prefixed("9223372036854775808").status().ToString(),
            R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)");
  EXPECT_EQ(ParseInt64Prefixed("0xffffffffffffffffff").status().ToString(),
            R"(strconv.ParseInt: parsing "0xffffffffffffffffff": value out of range)");
}

}  // namespace
}  // namespace dravo::bsonutil
