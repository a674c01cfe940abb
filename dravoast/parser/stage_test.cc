/*
 * Checks the stage parser together with the deparser by reading stages from JSON text, writing
 * them back and comparing the written text or the error message. RoundTrip turns either outcome
 * into one string, which lets long tables of input and expected output drive most of the checks.
 * Other tests look at what text cannot show: shared bytes, copies that must not share state, and
 * the shape of a path. The last test skips the parser and builds nodes by hand, to reach states
 * that the parser refuses or does not produce.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dravoast/parser/parser.h"
#include "dravoast/parser/test_util.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::parser {
namespace {

using testing::Dump;
using testing::JSON;
using testing::Text;

// A stage read and written back, or "error: ...".
std::string RoundTrip(const std::string& json) {
  // Failures on the two sides get different prefixes. ParserMessages expects "error: ", so an
  // input that the parser wrongly accepts and the writer then refuses, giving "write error: ",
  // cannot pass for a parse failure.
  Result<StagePtr> s = ParseStageJSON(json);
  if (!s.ok()) return "error: " + s.status().ToString();
  Result<RawValue> v = DeparseStageErr(*s);
  if (!v.ok()) return "write error: " + v.status().ToString();
  return Text(*v);
}

// Every stage name the dispatch knows, in a form the parser accepts; each
// reads, writes and reads back to the same written form.
TEST(StageTest, EveryStageReadsWritesAndReadsBack) {
  // One sample for each row of kStages, plus $merge for the path that keeps a stage verbatim. Most
  // samples use several options at once, so that a field lost in writing has a chance to show.
  const char* stages[] = {
      R"({"$addFields": {"a": 1, "b": "$c"}})",
      R"({"$bucket": {"groupBy": "$a", "boundaries": [0, 5], "default": "other", "output": {"n": {"$sum": 1}}}})",
      R"({"$bucketAuto": {"groupBy": "$a", "buckets": 3, "output": {}, "granularity": "R5"}})",
      R"({"$collStats": {"latencyStats": {"histograms": true}, "storageStats": {}, "count": {}}})",
      R"({"$count": "n"})",
      R"({"$currentOp": {"allUsers": true, "debug": true}})",
      R"({"$facet": {"f": [{"$limit": 1}], "g": [{"$skip": 2}]}})",
      R"({"$group": {"_id": "$a", "n": {"$sum": 1}}})",
      R"({"$indexStats": {}})",
      R"({"$limit": 10})",
      R"({"$lookup": {"from": {"db": "d", "coll": "c"}, "let": {"v": "$a"}, "pipeline": [{"$match": {"x": 1}}], "as": "out"}})",
      R"({"$match": {"a": 5, "b": {"$in": [1]}}})",
      R"({"$out": {"s3": {"bucket": "b", "filename": "$f", "region": "eu", "format": {"name": "csv", "maxFileSize": "1KiB"}}}})",
      R"({"$project": {"_id": 0, "a": 1, "b": {"c": 1}, "d": "$e"}})",
      R"({"$redact": "$$KEEP"})",
      R"({"$replaceRoot": {"newRoot": "$a"}})",
      R"({"$replaceWith": {"$mergeObjects": ["$a", "$b"]}})",
      R"({"$sample": {"size": 3}})",
      R"({"$skip": 0})",
      R"({"$sort": {"a": 1, "b.0": -1}})",
      R"({"$sortByCount": "$a"})",
      R"({"$sortByExpr": {"\"$a.b\"": 1, "{\"$add\": [\"$x\",\"$y\"]}": -1}})",
      R"({"$sortedMerge": {}})",
      R"({"$unionWith": {"coll": "c", "pipeline": [{"$limit": 1}]}})",
      R"({"$unset": ["a", "b.c"]})",
      R"({"$unwind": {"path": "$a", "includeArrayIndex": "i", "preserveNullAndEmptyArrays": true}})",
      R"({"$merge": {"into": "x"}})",
  };
  // A set, so two samples of the same stage count once and cannot hide a stage that has none.
  std::set<std::string> names;
  for (const char* json : stages) {
    Result<StagePtr> s = ParseStageJSON(json);
    // ASSERT and not EXPECT, because *s is dereferenced next; the same goes for the two asserts
    // after it. The sample's text is printed because all samples share this loop.
    ASSERT_TRUE(s.ok()) << json << ": " << s.status().ToString();
    // The name comes from the input and not from the node, since the node may have another one:
    // $unset is written as $project and $replaceWith as $replaceRoot.
    names.insert(JSON(json).Core().Document().Index(0).Key());
    Result<RawValue> written = DeparseStageErr(*s);
    ASSERT_TRUE(written.ok()) << json << ": " << written.status().ToString();
    // The second reading starts from the bytes just written, without a detour through text.
    Result<StagePtr> again = ParseStage(*written);
    ASSERT_TRUE(again.ok()) << Text(*written) << ": " << again.status().ToString();
    // Compares the two nodes with each other and not with the sample's name, which holds for
    // $unset too: both readings give the kind of a projection.
    EXPECT_EQ((*again)->kind(), (*s)->kind()) << json;
    // The written form has to be a fixed point: writing what was read from it gives the same text.
    // The sample itself is not compared, because it need not be in canonical form; {"$skip": 0}
    // comes out with a $numberLong.
    EXPECT_EQ(Text(DeparseStage(*again)), Text(*written)) << json;
  }
  // A new row in the dispatch table needs a sample above and a higher count here, next to the
  // static_assert beside the table.
  EXPECT_EQ(names.size(), 27u);  // the 26 names and a verbatim one
}

// Pins the one form in which equal stages are written. Options come out in a fixed order whatever
// the input order, as with $lookup and $out, and options at their default are dropped, as with a
// false idleCursors. Shorter spellings are kept where they say the same: an $unwind with only a
// path becomes the bare string. Differences that the node keeps stay visible: a $bucket without
// output and one with an empty output are written differently, and so are $unionWith "c" and
// {"coll": "c"}, which gains an empty pipeline.
TEST(StageTest, WritesOneCanonicalForm) {
  // An input and the exact text it must be written as. An input that fails to read or write shows
  // up as a mismatch too, with the message in place of the text.
  struct Case {
    // Both strings are Extended JSON, but out is compared character by character, so spacing
    // counts: a space after the colon of a field, none after a comma and none inside a number
    // wrapper. Quotes within a key are printed as they are, which gives the doubled quotes in the
    // $sortByExpr rows.
    const char* in;
    const char* out;
  };
  // Worked values: counts are held as int64, so 3 in $skip returns as $numberLong, while an
  // expression's 1 stays $numberInt. In $project a number only means in or out: -0.0 becomes 0,
  // true and NaN become 1, and {"$literal": 1} keeps its wrapper because a bare 1 would mean
  // inclusion. Sort orders lose their fraction, so 1.5 gives 1 and -1.9 gives -1, and the path
  // a.007 becomes a.7. "10 MB" is 10 * 1000 * 1000 = 10000000 bytes. Of two _id fields in $group
  // the last wins.
  const Case cases[] = {
      {R"({"$limit": {"$numberLong": "10"}})", R"({"$limit": {"$numberLong":"10"}})"},
      {R"({"$limit": 2.0})", R"({"$limit": {"$numberLong":"2"}})"},
      {R"({"$skip": 3})", R"({"$skip": {"$numberLong":"3"}})"},
      {R"({"$sample": {"size": 0}})", R"({"$sample": {"size": {"$numberLong":"0"}}})"},
      {R"({"$group": {"_id": null}})", R"({"$group": {"_id": {"$literal": null}}})"},
      {R"({"$group": {"_id": "$a", "m": {"$max": null}, "s": {"$sum": {"$literal": null}}}})",
       R"({"$group": {"_id": "$a","m": {"$max": {"$literal": null}},"s": {"$sum": {"$literal": null}}}})"},
      {R"({"$bucket": {"groupBy": "$a", "boundaries": [1], "output": {"f": {"$first": null}}}})",
       R"({"$bucket": {"groupBy": "$a","boundaries": [{"$numberInt":"1"}],"output": {"f": {"$first": {"$literal": null}}}}})"},
      {R"({"$group": {"n": {"$sum": 1}, "_id": 1, "_id": "$a"}})",
       R"({"$group": {"_id": "$a","n": {"$sum": {"$numberInt":"1"}}}})"},
      {R"({"$project": {"a": {"$literal": 1}}})",
       R"({"$project": {"a": {"$literal": {"$numberInt":"1"}}}})"},
      {R"({"$project": {"b": -0.0, "c": {"$numberDecimal": "-0E+3"}}})",
       R"({"$project": {"b": {"$numberInt":"0"},"c": {"$numberInt":"0"}}})"},
      {R"({"$project": {"a": true, "d": {"$numberDouble": "NaN"}}})",
       R"({"$project": {"a": {"$numberInt":"1"},"d": {"$numberInt":"1"}}})"},
      {R"({"$project": {"a": {}}})", R"({"$project": {"a": {}}})"},
      {R"({"$addFields": {"a": 1}})", R"({"$addFields": {"a": {"$numberInt":"1"}}})"},
      {R"({"$unset": "a"})", R"({"$project": {"a": {"$numberInt":"0"}}})"},
      {R"({"$replaceWith": "$a"})", R"({"$replaceRoot": {"newRoot": "$a"}})"},
      {R"({"$unwind": {"path": "$a"}})", R"({"$unwind": "$a"})"},
      {R"({"$unwind": {"path": "$a", "preserveNullAndEmptyArrays": false}})",
       R"({"$unwind": "$a"})"},
      {R"({"$unwind": {"preserveNullAndEmptyArrays": true, "path": "$a"}})",
       R"({"$unwind": {"path": "$a","preserveNullAndEmptyArrays": true}})"},
      {R"({"$unionWith": "c"})", R"({"$unionWith": "c"})"},
      {R"({"$unionWith": {"coll": "c"}})", R"({"$unionWith": {"coll": "c","pipeline": []}})"},
      {R"({"$unionWith": {"pipeline": [], "coll": "c"}})",
       R"({"$unionWith": {"coll": "c","pipeline": []}})"},
      {R"({"$lookup": {"as": "o", "foreignField": "f", "localField": "a.b", "from": "c"}})",
       R"({"$lookup": {"from": "c","localField": "a.b","foreignField": "f","as": "o"}})"},
      {R"({"$lookup": {"from": "c", "localField": "a", "foreignField": "f", "pipeline": [{"$limit": 1}], "as": "o"}})",
       R"({"$lookup": {"from": "c","localField": "a","foreignField": "f","pipeline": [{"$limit": {"$numberLong":"1"}}],"as": "o"}})"},
      {R"({"$lookup": {"from": "c", "as": "o", "let": {}, "pipeline": []}})",
       R"({"$lookup": {"from": "c","pipeline": [],"as": "o"}})"},
      {R"({"$lookup": {"from": {"db": "x", "coll": "y"}, "as": "o", "pipeline": []}})",
       R"({"$lookup": {"from": {"db": "x","coll": "y"},"pipeline": [],"as": "o"}})"},
      {R"({"$out": "c"})", R"({"$out": "c"})"},
      {R"({"$out": {"s3": "s3://b/f"}})", R"({"$out": {"s3": "s3://b/f"}})"},
      {R"({"$out": {"s3": {"filename": "f", "bucket": "b"}}})",
       R"({"$out": {"s3": {"bucket": "b","filename": "f"}}})"},
      {R"({"$out": {"s3": {"bucket": "b", "filename": "f", "format": {"maxFileSize": "10 MB"}}}})",
       R"({"$out": {"s3": {"bucket": "b","filename": "f","format": {"maxFileSize": {"$numberLong":"10000000"}}}}})"},
      {R"({"$out": {"nimbar": {"coll": "c", "db": "d", "clusterName": "k"}}})",
       R"({"$out": {"nimbar": {"clusterName": "k","db": "d","coll": "c"}}})"},
      {R"({"$collStats": {"latencyStats": {"other": 1}}})",
       R"({"$collStats": {"latencyStats": {"histograms": false}}})"},
      {R"({"$collStats": {}})", R"({"$collStats": {}})"},
      {R"({"$currentOp": {"idleCursors": false}})", R"({"$currentOp": {}})"},
      {R"({"$bucket": {"groupBy": "$a", "boundaries": [1]}})",
       R"({"$bucket": {"groupBy": "$a","boundaries": [{"$numberInt":"1"}]}})"},
      {R"({"$bucket": {"groupBy": "$a", "boundaries": [1], "output": {}}})",
       R"({"$bucket": {"groupBy": "$a","boundaries": [{"$numberInt":"1"}],"output": {}}})"},
      {R"({"$bucketAuto": {"buckets": 2, "groupBy": "$a"}})",
       R"({"$bucketAuto": {"groupBy": "$a","buckets": {"$numberLong":"2"}}})"},
      {R"({"$sort": {"a.007": 1.5, "b": -1.9, "c": {"$numberDouble": "NaN"}}})",
       R"({"$sort": {"a.7": {"$numberInt":"1"},"b": {"$numberInt":"-1"},"c": {"$numberInt":"1"}}})"},
      {R"({"$sortByExpr": {"\"$a.b\"": 1}})", R"({"$sortByExpr": {""$a.b"": {"$numberInt":"1"}}})"},
      {R"({"$sortByExpr": {"{\"$numberLong\": \"5\"}": 1}})",
       R"({"$sortByExpr": {"{"$numberLong":"5"}": {"$numberInt":"1"}}})"},
      {R"({"$match": {}})", R"({"$match": {}})"},
      {R"({"$limit": 1, "$skip": 5})", R"({"$limit": {"$numberLong":"1"}})"},
      {R"({"$merge": 7})", R"({"$merge": {"$numberInt":"7"}})"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run lists every row that differs, each
  // with its input.
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.in), c.out) << c.in;
}

// Pins the full text of the messages, context prefixes included, so rewording one in a parser
// means changing its row here. The rows also fix the order of the checks. Options are judged as
// they are read, before required ones are missed: {"granularity": 1} in $bucketAuto complains of
// the type although groupBy and buckets are absent too. In $facet the field name is judged before
// its pipeline: {"a.b": []} is refused for the dot, not for the empty array.
TEST(StageTest, ParserMessages) {
  // A stage document and the message it must give, without the "error: " that RoundTrip puts in
  // front.
  struct Case {
    const char* in;
    const char* error;
  };
  // Some rows sit at a border. A sort order is cut to an integer and must then be 1 or -1, so -2.0
  // is refused while -1.9 passes in the table above. A NaN held as a decimal is refused, though
  // the double NaN is read as 1. "9000 PiB" is 9000 * 2^50, about 1.01e19 bytes, more than an
  // int64 can hold. For $unwind, "a" is a plain string and "$$v.a" starts at a variable, so
  // neither is a field path. $merge is banned inside $unionWith although the parser does not model
  // it.
  const Case cases[] = {
      {"{}", "failed acquiring stage name: out of bounds"},
      {R"({"$limit": 0})", "argument to $limit stage must be positive"},
      {R"({"$limit": 2.5})", "$limit stage must have an integer as its only argument"},
      {R"({"$limit": "1"})", "$limit stage must have an integer as its only argument"},
      {R"({"$skip": -1})", "argument to $skip cannot be negative"},
      {R"({"$count": 1})", "$count stage must have a string as its only argument"},
      {R"({"$match": 1})", "$match stage must have a document as its only argument"},
      {R"({"$match": {"": 1}})", "failed parsing $match stage: invalid match expression key"},
      {R"({"$out": 1})", "$out stage must have a string or a document as its only argument"},
      {R"({"$sample": {"size": -1}})", "size argument to $sample must not be negative"},
      {R"({"$sample": {"size": "x"}})", "size argument to $sample must be a number"},
      {R"({"$sample": {"size": 1, "count": 2}})", "unrecognized option to $sample: count"},
      {R"({"$sample": {}})", "$sample stage must specify a size"},
      {R"({"$indexStats": {"a": 1}})",
       "the $indexStats stage specification must be an empty object"},
      {R"({"$indexStats": "x"})", "the $indexStats stage specification must be an empty object"},
      {R"({"$unwind": "a"})", "unwind field path must be a field reference"},
      {R"({"$unwind": "$$v"})", "unwind field path must be a field reference"},
      {R"({"$unwind": "$$v.a"})", "unwind field path must be a field reference"},
      {R"({"$unwind": {"includeArrayIndex": "i"}})", "no path specified to $unwind stage"},
      {R"({"$unwind": 5})",
       "expected either a string or an object as specification for $unwind stage, got 32-bit "
       "integer"},
      {R"({"$unwind": "$a."})", "failed parsing unwind field path: invalid field ref"},
      {R"({"$unwind": {"path": "$a", "x": 1}})", "unrecognized option to $unwind stage: x"},
      {R"({"$unwind": {"path": "$a", "includeArrayIndex": 1}})",
       "includeArrayIndex must be a string"},
      {R"({"$unwind": {"path": "$a", "preserveNullAndEmptyArrays": 1}})",
       "preserveNullAndEmptyArrays must be a boolean"},
      {R"({"$replaceRoot": {"newRoot": "x"}})", "'newRoot' expression must evaluate to an object"},
      {R"({"$replaceRoot": {"newRoot": {"$size": "$a"}}})",
       "'newRoot' expression must evaluate to an object"},
      {R"({"$replaceRoot": {"root": "$a"}})",
       "unrecognized option to $replaceRoot stage: root, only valid option is 'newRoot'"},
      {R"({"$replaceRoot": {}})", "no newRoot specified for the $replaceRoot stage"},
      {R"({"$replaceWith": "$a."})",
       "$replaceWith stage must have an expression as its only argument: invalid field ref"},
      {R"({"$redact": "$a."})",
       "$redact stage must have an expression as its only argument: invalid field ref"},
      {R"({"$sortByCount": "$a."})", "failed parsing $sortByCount stage: invalid field ref"},
      {R"({"$collStats": {"count": 1}})",
       R"(count argument must be an object, but got count: {"$numberInt":"1"} of type 32-bit integer)"},
      {R"({"$collStats": {"latencyStats": {"histograms": 1}}})",
       "histograms option to latencyStats must be bool"},
      {R"({"$collStats": {"other": {}}})", "unrecognized option to $collStats: other"},
      {R"({"$currentOp": {"allUsers": 1}})",
       "the 'allUsers' parameter of the $currentOp stage must be a boolean value but found: int"},
      {R"({"$currentOp": {"localOps": "x"}})",
       "the 'localOps' parameter of the $currentOp stage must be a boolean value but found: "
       "string"},
      {R"({"$currentOp": {"x": true}})", "unrecognized option 'x' in $currentOp stage"},
      // Item stages.
      {R"({"$addFields": {}})", "$addFields specification must have at least one field"},
      {R"({"$addFields": {"a": "$b."}})", "failed parsing a of $addFields: invalid field ref"},
      {R"({"$group": {"n": 1}})", "$group stage must have document with _id field"},
      {R"({"$group": {"_id": 1, "n": "$."}})", "failed parsing n of $group: invalid field ref"},
      {R"({"$project": {}})", "$project must have at least one field"},
      {R"({"$project": {"a": 1, "b": 0}})",
       "cannot exclude fields other than '_id' in an inclusion projection"},
      {R"({"$project": {"a": {"b": 1, "c": 0}}})",
       "cannot exclude fields other than '_id' in an inclusion projection"},
      {R"({"$project": {"a..b": 1}})", "failed parsing project field ref a..b: invalid field ref"},
      {R"({"$project": {"a": "$b."}})",
       R"(failed parsing expression of key "a": invalid field ref)"},
      {R"({"$unset": []})",
       "$unset specification must be a string or an array with at least one field"},
      {R"({"$unset": ["a", 1]})",
       "$unset specification must be a string or an array containing only string values"},
      {R"({"$unset": 1})", "$unset specification must be a string or an array"},
      {R"({"$sort": {}})", "$sort stage must have at least one sort key"},
      {R"({"$sort": {"a": 0}})",
       "failed parsing sort items: sort key ordering must be 1 (for ascending) or -1 (for "
       "descending)"},
      {R"({"$sort": {"a": 3}})",
       "failed parsing sort items: sort key ordering must be 1 (for ascending) or -1 (for "
       "descending)"},
      {R"({"$sort": {"a": -2.0}})",
       "failed parsing sort items: sort key ordering must be 1 (for ascending) or -1 (for "
       "descending)"},
      {R"({"$sort": {"a": {"$numberDecimal": "NaN"}}})",
       "failed parsing sort items: sort key ordering must be 1 (for ascending) or -1 (for "
       "descending)"},
      {R"({"$sort": {"a": "x"}})",
       "failed parsing sort items: sort key ordering must be specified using a number"},
      {R"({"$sort": {"a..b": 1}})",
       "failed parsing sort items: failed parsing sort field ref a..b: invalid field ref"},
      {R"({"$sortByExpr": {}})", "$sortByExpr stage must have at least one sort key"},
      {R"({"$sortByExpr": {"nope": 1}})",
       "failed parsing $sortByExpr items: failed parsing sort expression nope: invalid JSON input"},
      {R"({"$sortedMerge": {"\"$a.\"": 1}})",
       "failed parsing sort items: failed parsing sort expression \"$a.\": invalid field ref"},
      {R"({"$bucket": {"groupBy": "$a", "boundaries": []}})",
       "$bucket requires 'groupBy' and 'boundaries' to be specified"},
      {R"({"$bucket": {"boundaries": [1]}})",
       "$bucket requires 'groupBy' and 'boundaries' to be specified"},
      {R"({"$bucket": {"boundaries": 1}})",
       "$bucket 'boundaries' field must be an array, but found type: 32-bit integer"},
      {R"({"$bucket": {"output": 1}})",
       "$bucket 'output' field must be an object, but found type: 32-bit integer"},
      {R"({"$bucket": {"x": 1}})", "unrecognized option to $bucket: x"},
      {R"({"$bucketAuto": {"groupBy": "$a", "buckets": 0}})",
       "$bucketAuto 'buckets' field must be greater than 0, but found: 0"},
      {R"({"$bucketAuto": {"groupBy": "$a", "buckets": "5"}})",
       "$bucketAuto 'buckets' field must be a numeric value, but found type: string"},
      {R"({"$bucketAuto": {"groupBy": "$a"}})",
       "$bucketAuto requires 'groupBy' and 'buckets' to be specified"},
      {R"({"$bucketAuto": {"granularity": 1}})",
       "$bucketAuto 'granularity' field must be a string, but found type: 32-bit integer"},
      {R"({"$bucketAuto": {"output": []}})",
       "$bucketAuto 'output' field must be an object, but found type: array"},
      // Nested and output stages.
      {R"({"$lookup": {"from": {"db": "x"}, "as": "o", "pipeline": []}})",
       "$lookup 'from' document must have a 'coll' field"},
      {R"({"$lookup": {"from": {"database": "x"}}})",
       "invalid field in $lookup 'from' document: database"},
      {R"({"$lookup": {"from": {"coll": 1}}})",
       R"($lookup argument 'from.coll : {"$numberInt":"1"}' must be a string, is type 32-bit integer)"},
      {R"({"$lookup": {"from": 1}})",
       R"($lookup argument 'from: {"$numberInt":"1"}' must be a string or document, is type 32-bit integer)"},
      {R"({"$lookup": {"as": 1}})",
       R"($lookup argument 'as: {"$numberInt":"1"}' must be a string, is type 32-bit integer)"},
      {R"({"$lookup": {"let": 1}})",
       R"($lookup argument 'let: {"$numberInt":"1"}' must be an object, is type 32-bit integer)"},
      {R"({"$lookup": {"pipeline": {}}})", "'pipeline' option must be specified as an array"},
      {R"({"$lookup": {"x": 1}})", "unknown argument to $lookup: x"},
      {R"({"$lookup": {"as": "o", "localField": "a", "foreignField": "b"}})",
       R"(missing 'from' option to $lookup stage specification: {"as": "o","localField": "a","foreignField": "b"})"},
      {R"({"$lookup": {"from": "c", "localField": "a", "foreignField": "b"}})",
       "must specify 'as' field for a $lookup"},
      {R"({"$lookup": {"from": "c", "as": "o", "localField": "a"}})",
       "$lookup requires either 'pipeline' or both 'localField' and 'foreignField' to be "
       "specified"},
      {R"({"$lookup": {"from": "c", "as": "o", "pipeline": [], "foreignField": "b"}})",
       "$lookup with 'pipeline' must specify both or neither of 'localField' and "
       "'foreignField'"},
      {R"({"$lookup": {"from": "c", "as": "o", "pipeline": [], "let": {"ROOT": 1}}})",
       "'ROOT' starts with an invalid character for a user variable name"},
      {R"({"$lookup": {"from": "c", "as": "o", "localField": "a.0", "foreignField": "b"}})",
       R"($lookup argument 'localField: "a.0"' must not end in an array position)"},
      {R"({"$lookup": {"from": "c", "as": "o", "pipeline": [1]}})", "stages can only be documents"},
      {R"({"$facet": {}})", "the $facet specification must be a non-empty object"},
      {R"({"$facet": {"a.b": []}})", "$facet field names may not contain '.'"},
      {R"({"$facet": {"": []}})", "$facet field names may not be empty strings"},
      {R"({"$facet": {"a": {}}})",
       "arguments to $facet must be arrays, a is type embedded document"},
      {R"({"$facet": {"a": []}})", "sub-pipeline in $facet stage cannot be empty"},
      {R"({"$facet": {"a": [{"$limit": 0}]}})",
       "failed parsing stage: argument to $limit stage must be positive"},
      {R"({"$unionWith": 5})", "invalid $unionWith argument(s)"},
      {R"({"$unionWith": {}})", "the $unionWith document must have at least one argument"},
      {R"({"$unionWith": {"pipeline": []}})",
       R"(missing 'coll' option to $unionWith stage specification: {"pipeline": []})"},
      {R"({"$unionWith": {"coll": "c", "pipeline": [{"$out": "x"}]}})",
       "the pipeline inside $unionWith cannot include $out or $merge"},
      {R"({"$unionWith": {"coll": "c", "pipeline": [{"$merge": {"into": "x"}}]}})",
       "the pipeline inside $unionWith cannot include $out or $merge"},
      {R"({"$unionWith": {"coll": 1}})",
       R"($unionWith argument 'coll: {"$numberInt":"1"}' must be a string, it is type 32-bit integer)"},
      {R"({"$unionWith": {"coll": "c", "x": 1}})", "unknown argument to $unionWith"},
      {R"({"$out": {"s3": "a", "nimbar": {}}})",
       "$out stage must be a document with a single element"},
      {R"({"$out": {}})", "$out stage must be a document with a single element"},
      {R"({"$out": {"db": "x"}})",
       "unrecognized option to $out stage: db, valid options are 'nimbar' and 's3'"},
      {R"({"$out": {"s3": 1}})", "$out option 's3' must be a string or a document"},
      {R"({"$out": {"nimbar": "x"}})", "$out option 'nimbar' must be a document"},
      {R"({"$out": {"nimbar": {}}})", "$out option 'nimbar.clusterName' must be specified"},
      {R"({"$out": {"nimbar": {"clusterName": "k"}}})",
       "$out option 'nimbar.db' must be specified"},
      {R"({"$out": {"nimbar": {"clusterName": "k", "db": "d"}}})",
       "$out option 'nimbar.coll' must be specified"},
      {R"({"$out": {"nimbar": {"projectId": 1}}})",
       "$out option 'nimbar.projectId' must be a string"},
      {R"({"$out": {"nimbar": {"x": 1}}})", "unrecognized option to $out stage: nimbar.x"},
      {R"({"$out": {"s3": {"filename": "f"}}})", "$out option 's3.bucket' must be specified"},
      {R"({"$out": {"s3": {"bucket": "b"}}})", "$out option 's3.filename' must be specified"},
      {R"({"$out": {"s3": {"bucket": "$."}}})",
       "failed parsing $out option 's3.bucket': invalid field ref"},
      {R"({"$out": {"s3": {"region": 1}}})", "$out option 's3.region' must be a string"},
      {R"({"$out": {"s3": {"format": 1}}})", "$out option 's3.format' must be a document"},
      {R"({"$out": {"s3": {"x": 1}}})", "unrecognized option to $out stage: s3.x"},
      {R"({"$out": {"s3": {"format": {"x": 1}}}})",
       "unrecognized option to $out stage: s3.format.x"},
      {R"({"$out": {"s3": {"format": {"name": 1}}}})",
       "$out option 's3.format.name' must be a string"},
      {R"({"$out": {"s3": {"format": {"maxFileSize": -1}}}})",
       "$out option 's3.format.maxFileSize' must not be negative"},
      {R"({"$out": {"s3": {"format": {"maxFileSize": true}}}})",
       "$out option 's3.format.maxFileSize' must be a string or an integer"},
      {R"({"$out": {"s3": {"format": {"maxFileSize": "5 XB"}}}})",
       "failed parsing $out option 's3.format.maxFileSize': xb is an unrecognized unit"},
      {R"({"$out": {"s3": {"format": {"maxFileSize": "9000 PiB"}}}})",
       "$out option 's3.format.maxFileSize' must not exceed 9223372036854775807 bytes"},
  };
  // The prefix is added here once instead of in each row. If the parser accepts an input, the
  // failure shows the text that was written for it.
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.in), std::string("error: ") + c.error) << c.in;
}

// The pipeline gathers stages with alternative or optional parts, where a copy could lose
// something: $out in its four shapes, a $lookup without a pipeline, a $collStats with one part of
// three, a $bucket without default or output, and a stage kept verbatim.
TEST(StageTest, DeepCopiesWriteWhatTheirSourcesWrite) {
  Result<PipelinePtr> p = ParsePipelineJSON(R"([
      {"$out": "c"}, {"$out": {"s3": "s3://b/f"}},
      {"$out": {"s3": {"bucket": "b", "filename": "$f", "format": {"maxFileSize": 5}}}},
      {"$out": {"nimbar": {"projectId": "p", "clusterName": "k", "db": "d", "coll": "c"}}},
      {"$lookup": {"from": "c", "localField": "a", "foreignField": "b", "as": "o"}},
      {"$collStats": {"count": {}}}, {"$bucket": {"groupBy": "$a", "boundaries": [1, 2]}},
      {"$merge": {"into": "x"}}])");
  // p is dereferenced from here on, so a pipeline that fails to read has to end the test.
  ASSERT_TRUE(p.ok()) << p.status().ToString();
  PipelinePtr copy = ast::DeepCopy(*p);
  // Comparing the written text covers every field that the writer looks at without listing them.
  // It has to come before the copy is changed below.
  EXPECT_EQ(Text(DeparsePipeline(*copy)), Text(DeparsePipeline(**p)));
  // Appending to the copy leaves the source alone.
  std::const_pointer_cast<ast::Pipeline>(copy)->Stages.push_back(ast::NewLimitStage(1));
  // The source had 8 stages. If the copy shared its stage list, the $limit appended to the copy
  // would make this 9.
  EXPECT_EQ((*p)->Stages.size(), 8u);
}

// Covers the fallback at the end of ParseStageAt, which hands the whole document to NewUnknown.
TEST(StageTest, StagesOfOtherNamesStayAsTheyWere) {
  // The value is kept in a variable and read with ParseStage, not ParseStageJSON, because its
  // address is compared further down. The second field would be dropped for a modelled stage; here
  // it has to survive.
  RawValue doc = JSON(R"({"$merge": {"into": "x", "on": "_id"}, "ignored": 1})");
  Result<StagePtr> s = ParseStage(doc);
  ASSERT_TRUE(s.ok());
  // An unknown stage still answers with its own name, taken from the first key of the document.
  EXPECT_EQ((*s)->StageName(), "$merge");
  RawValue out = DeparseStage(*s);
  // Equal pointers show more than equal contents would: the stage was neither copied nor encoded
  // again between reading and writing.
  EXPECT_EQ(out.Data.data(), doc.Data.data());  // byte for byte: the very bytes
  // The pointer alone would also match a shortened view, so the size shows that the trailing
  // "ignored" field is still there.
  EXPECT_EQ(out.Data.size(), doc.Data.size());
}

// Looks at the node behind an accepted path; the paths that are refused are among the rows of
// ParserMessages.
TEST(StageTest, UnwindPathsAreReferenceChains) {
  Result<StagePtr> s = ParseStageJSON(R"({"$unwind": "$a.b"})");
  ASSERT_TRUE(s.ok());
  // The outermost node is the last part of the path and holds its parent: "$a.b" is field b of
  // field a. IsFieldPath walks the chain in this order.
  EXPECT_EQ(Dump((*s)->As<ast::UnwindStage>()->Path), "F(b,F(a))");
  // An $arrayElemAt is accepted as a path although it is written as a function. IsFieldPath
  // refuses every node that is not a FieldLikeRef, so this passes only if the expression parser
  // has turned the call into such a reference. The index "$i" is visited as well and passes as a
  // field.
  Result<StagePtr> at = ParseStageJSON(R"({"$unwind": {"path": {"$arrayElemAt": ["$a", "$i"]}}})");
  ASSERT_TRUE(at.ok()) << at.status().ToString();
}

// Covers what the JSON entry points accept at the top level and which message each wrong shape
// gets.
TEST(PipelineTest, EntryPoints) {
  // A single document stands for a pipeline of one stage, so no array is needed around it.
  Result<PipelinePtr> one = ParsePipelineJSON(R"({"$limit": 1})");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ((*one)->Stages.size(), 1u);
  // A top level that is neither an array nor a document is refused by ParsePipelineJSON itself, so
  // the text differs from the one for a bad element inside an array.
  EXPECT_EQ(ParsePipelineJSON("5").status().ToString(),
            "Each element of the 'pipeline' array must be an object");
  EXPECT_EQ(ParsePipelineJSON("[1]").status().ToString(), "stages can only be documents");
  // An inner array is no stage, even though BSON lays out an array like a document; the check goes
  // by the type and not by the bytes.
  EXPECT_EQ(ParsePipelineJSON("[[]]").status().ToString(), "stages can only be documents");
  // The first stage is fine, so the message comes from the second. Each layer adds its prefix in
  // front: pipeline, sort items, field path, and last the cause.
  EXPECT_EQ(ParsePipelineJSON(R"([{"$limit": 1}, {"$sort": {"a..b": 1}}])").status().ToString(),
            "failed parsing stage: failed parsing sort items: failed parsing sort field ref a..b: "
            "invalid field ref");
  // The single-stage entry point has no shorthand for arrays: even an empty one is refused before
  // the stage parser sees it.
  EXPECT_EQ(ParseStageJSON("[]").status().ToString(), "stages must be documents");
  // Empty text fails in the JSON reader, and its message is passed on with no prefix.
  EXPECT_EQ(ParsePipelineJSON("").status().ToString(), "invalid JSON input");

  // An empty pipeline is valid, while $facet refuses an empty sub-pipeline in its own parser.
  Result<PipelinePtr> empty = ParsePipelineJSON("[]");
  ASSERT_TRUE(empty.ok());
  RawValue array = DeparsePipeline(**empty);
  EXPECT_EQ(array.Type, bsontype::Type::Array);
  // Comparing raw bytes shows that a pipeline without stages is still written as a complete BSON
  // array and not as a value without data.
  EXPECT_EQ(std::vector<uint8_t>(array.Data.begin(), array.Data.end()),
            (std::vector<uint8_t>{5, 0, 0, 0, 0}));

  // Two stages show that order is kept and that elements are joined with a plain comma. The short
  // {"a": 1} in $match is written with its $eq spelled out.
  Result<PipelinePtr> two = ParsePipelineJSON(R"([{"$match": {"a": 1}}, {"$limit": 5}])");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(Text(DeparsePipeline(**two)),
            R"([{"$match": {"a": {"$eq": {"$numberInt":"1"}}}},{"$limit": {"$numberLong":"5"}}])");
}

// Nodes built through the constructors skip the parser's checks, so this shows what the writer
// does by itself, both with odd but writable nodes and with nodes that it refuses.
TEST(StageDeparserTest, HandBuiltStages) {
  // Does for a node what RoundTrip does for text. It uses the Err form, so a refused node gives a
  // string to compare and no exception.
  auto text = [](const StagePtr& s) {
    Result<RawValue> v = DeparseStageErr(s);
    return v.ok() ? Text(*v) : "error: " + v.status().ToString();
  };
  // The parser refuses a limit of 0, but the writer does not check ranges and writes what the node
  // holds.
  EXPECT_EQ(text(ast::NewLimitStage(0)), R"({"$limit": {"$numberLong":"0"}})");
  // With all six flags false no option is written, which matches what an empty $currentOp reads
  // as.
  EXPECT_EQ(text(ast::NewCurrentOpStage(false, false, false, false, false, false)),
            R"({"$currentOp": {}})");
  // A latencyStats that is present is written with its histograms value even when that is false;
  // the two parts passed as nullopt leave no trace.
  EXPECT_EQ(
      text(ast::NewCollStatsStage(ast::CollStatsLatencyStats{false}, std::nullopt, std::nullopt)),
      R"({"$collStats": {"latencyStats": {"histograms": false}}})");
  // The empty index name stands for no includeArrayIndex and is left out, but preserve being true
  // still forces the document form.
  EXPECT_EQ(text(ast::NewUnwindStage(ast::PtrAs<ast::Ref>(ExprPtr(ast::NewFieldRef("a", nullptr))),
                                     "", true)),
            R"({"$unwind": {"path": "$a","preserveNullAndEmptyArrays": true}})");
  // The constructor sets only one destination, so constness is cast away to add the second. The
  // parser does not produce such a node, as it accepts an $out document with a single element
  // only.
  auto both = std::const_pointer_cast<ast::OutStage>(ast::NewOutToNimbarStage("", "k", "d", "c"));
  both->S3 =
      ast::OutToS3Fields{ast::NewFieldRef("b", nullptr), ast::NewFieldRef("f", nullptr), "", "", 0};
  // With both destinations set, nimbar is written and S3 is ignored. The empty first argument is
  // left out, so no projectId appears.
  EXPECT_EQ(text(both), R"({"$out": {"nimbar": {"clusterName": "k","db": "d","coll": "c"}}})");
  // Two empty strings and a size of 0 count as not given: neither region nor format is written.
  EXPECT_EQ(text(ast::NewOutToS3Stage(ast::NewFieldRef("b", nullptr),
                                      ast::NewFieldRef("f", nullptr), "", "", 0)),
            R"({"$out": {"s3": {"bucket": "$b","filename": "$f"}}})");
  // An empty pipeline is written out, which keeps this node apart from the plain string form.
  EXPECT_EQ(text(ast::NewUnionWithStage("c", ast::NewPipeline({}))),
            R"({"$unionWith": {"coll": "c","pipeline": []}})");
  // The parser asks for at least one boundary, while the writer puts out an empty array.
  EXPECT_EQ(
      text(ast::NewBucketStage(ast::NewFieldRef("a", nullptr), {}, std::nullopt, std::nullopt)),
      R"({"$bucket": {"groupBy": "$a","boundaries": []}})");
  // A null item gives an error with a placeholder for the missing node; it is not skipped.
  EXPECT_EQ(text(ast::NewProjectStage({nullptr})), "error: unsupported project item <nil>");
  // A null stage is caught too, with a message of its own.
  EXPECT_EQ(text(nullptr), "error: unsupported node <nil>");
  // A $sort key is written as a path, and a variable has none, so the message names the kind of
  // the expression.
  EXPECT_EQ(text(ast::NewSortStage({ast::NewSortItem(ast::NewVariableRef("v"), false)})),
            "error: unsupported expr *ast.VariableRef");
  // A null pointer for _id is an error, unlike an _id whose value is null, which is written as
  // {"$literal": null}.
  EXPECT_EQ(text(ast::NewGroupStage(nullptr, {})), "error: unsupported expr <nil>");
  // The second argument of NewFieldRef is the parent, so this builds $a.b from the outside in. The
  // false passed to NewSortItem comes out as an order of 1.
  auto by_expr = ast::NewSortByExprStage(
      {ast::NewSortItem(ast::NewFieldRef("b", ast::NewFieldRef("a", nullptr)), false)});
  // The key text is the expression's Extended JSON: quotes and all.
  EXPECT_EQ(text(by_expr), R"({"$sortByExpr": {""$a.b"": {"$numberInt":"1"}}})");
  // A pipeline whose second stage fails gives that error and no array.
  auto p = ast::NewPipeline({ast::NewLimitStage(1), ast::NewProjectStage({nullptr})});
  // The pipeline writer passes on the stage's error without a prefix, unlike the parser with its
  // "failed parsing stage".
  EXPECT_EQ(DeparsePipelineErr(*p).status().ToString(), "unsupported project item <nil>");
  // The form without Err has no status to return, so the same pipeline makes it throw
  // InternalFault. A caller that may hold a node the writer refuses needs the Err form.
  EXPECT_THROW(DeparsePipeline(*p), InternalFault);
  // DeparseNode takes parts of a stage as well, and a group item whose expression is null makes it
  // throw.
  EXPECT_THROW(DeparseNode(ast::NewGroupItem("a", nullptr).get()), InternalFault);
  EXPECT_THROW(DeparseNode(nullptr), InternalFault);
  // A stage kept verbatim can also be written through the general node entry point, with the same
  // result as through DeparseStage.
  EXPECT_EQ(Text(DeparseNode(ast::NewUnknown(JSON(R"({"$merge": 1})")).get())),
            R"({"$merge": {"$numberInt":"1"}})");
  // Written by itself, an empty let list gives an empty document, while a $lookup with no let
  // items leaves the option out.
  EXPECT_EQ(Text(DeparseLookupLetItems({})), "{}");
}

}  // namespace
}  // namespace dravo::dravoast::parser
