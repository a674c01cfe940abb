// Documents in their native form on the schema side: Extended JSON wrappers
// inside ordered documents turned into the values they stand for, whole
// pipelines normalised, copied, compared and converted into the raw array and
// the text that other parts send and store, two questions about pipelines and
// field paths, and builders of small aggregation expressions.
//
// No state: every function may run in any number of threads at once, as long
// as no other thread changes its arguments meanwhile.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/status/status.h"

namespace dravo::bsonutil {

// The stages of an aggregation pipeline, one ordered document each.
using Pipeline = std::vector<primitive::D>;
// A list of values that is not marked as a BSON array (what YAML sequences and
// some builders give); inside an array it becomes an array when copied.
using PlainList = std::vector<primitive::Any>;

// Replaces the Extended JSON wrapper documents found anywhere inside d (at any
// depth of documents and arrays) by the values they stand for: {"$date": ...},
// the one-key wrappers the Extended JSON reader knows ({"$oid": ...},
// {"$numberLong": ...}, ...), {"$minKey"/"$maxKey"/"$undefined": any} and the
// legacy two-key forms ($binary/$type, $regex/$options, $ref/$id, $code/$scope).
// A wrapper counts only as a whole document. The result is the value d itself
// stands for (a new document, or a scalar when d is a wrapper); the first error
// met otherwise. Documents nested deeper than the readers' limit are refused.
Result<primitive::Any> ParseExtendedJSON(const primitive::D& d);

// Each stage written as relaxed Extended JSON and read back into a new ordered
// document: wrappers become their values, nested documents ordered documents,
// lists arrays, whole numbers 32-bit integers when they fit (64-bit otherwise).
// Errors name the stage's position.
Result<Pipeline> NormalizeBSON(const Pipeline& pipeline);

// A copy new at every document and array level; plain lists inside arrays
// become arrays, keys and their order stay.
Pipeline DeepCopyDSlice(const Pipeline& pipeline);

// True iff both pipelines have the same length and each pair of stages encodes
// to the same BSON once its keys are sorted at every level (NormalizeBSONMs):
// stages that differ only in the order of their keys are equal. An encoding
// error counts as a difference. Neither pipeline is changed.
bool PipelineEqual(const Pipeline& a, const Pipeline& b);

// The comparison form of a value: documents (ordered or not) become ordered
// documents sorted by key (byte order) at every level, arrays keep their order
// with each element in comparison form, a pair E and pipelines (and lists of
// pipelines) are normalised inside; any other value (a plain list included) is
// returned as it is.
primitive::Any NormalizeBSONMs(const primitive::Any& v);

// The bytes of one BSON array whose elements "0", "1", ... are the stages as
// documents; the first encoding error otherwise.
Result<std::vector<uint8_t>> DocSliceToCoreArray(const Pipeline& pipeline);

// "[" + the relaxed Extended JSON of each stage (no HTML escaping), joined by
// "," + "]": the pipeline text of the stored table form.
Result<std::string> DocSliceToString(const Pipeline& pipeline);

// True iff some key of some stage is not one of "$out", "$sort", "$lookup",
// "$project", "$addFields", "$graphLookup", "$replaceRoot".
bool ContainsCardinalityAlteringStages(const Pipeline& pipeline);

// True iff candidate's dot-separated parts are a proper prefix of field's.
bool IsPrefix(std::string_view field, std::string_view candidate);

// An unordered document of the pairs; a later pair overwrites an earlier one.
primitive::M NewM(std::initializer_list<primitive::E> pairs);
primitive::M NewM(const std::vector<primitive::E>& pairs);
// {op: [left, right]}
primitive::M WrapInBinOp(std::string_view op, primitive::Any left, primitive::Any right);
// {op: [values...]}; no values give an empty array.
primitive::Any WrapInOp(std::string_view op, std::vector<primitive::Any> values);
// The false part without conditions; otherwise the condition (several joined
// by "$or"), folded when it is a boolean, or {"$cond": [cond, t, f]}.
primitive::Any WrapInCond(primitive::Any true_part, primitive::Any false_part,
                          std::vector<primitive::Any> conditions);
// {"$type": v}
primitive::M WrapInType(primitive::Any v);

// Signed 64-bit integer text with an optional sign and base prefix (0x, 0o, 0b,
// or a leading 0 for octal), digits optionally grouped by single underscores.
// Errors read "strconv.ParseInt: parsing \"x\": invalid syntax" or "...: value
// out of range".
Result<int64_t> ParseInt64Prefixed(std::string_view text);

}  // namespace dravo::bsonutil
