// Pieces the readers and writers of the pipeline language share. Private to
// dravoast/parser (and its tests).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/ast/ast.h"
#include "dravoast/parser/parser.h"
#include "internal/status/status.h"

namespace dravo::dravoast::parser::parser_internal {

// One value read from Extended JSON text (relaxed and canonical forms), owning
// its bytes.
Result<RawValue> parseJSON(std::string_view text);

// A user variable name: starts with a lower-case ASCII letter or a character
// outside ASCII ("CURRENT" excepted), goes on with ASCII letters, digits,
// underscores and characters outside ASCII.
Status validateVariableName(std::string_view name);

// The dotted field name of a reference chain ("a.0.b"), or "unsupported expr %T"
// naming the first link, from the given one up, that is no path part.
Result<std::string> deparseMatchFieldName(const ast::Expr* expr);

// The recursive readers and writers, at a nesting depth (1 for the outermost
// call); each fails with ast::TreeTooDeepError() past ast::kMaxTreeDepth.
Result<ExprPtr> ParseExprAt(const RawValue& value, int depth);
Result<ExprPtr> ParseMatchExprAt(const RawValue& document, int depth);
Result<PipelinePtr> ParsePipelineAt(const RawValue& array, int depth);
Result<StagePtr> ParseStageAt(const RawValue& document, int depth);
Result<RawValue> DeparseExprAt(const ast::Expr* expr, bool needs_literal, int depth);
// One node of a filter; DeparseFilterAt writes a whole filter (the constant
// true as the empty document).
Result<RawValue> DeparseMatchAt(const ast::Expr* expr, int depth);
Result<RawValue> DeparseFilterAt(const ast::Expr* expr, int depth);
Result<RawValue> DeparsePipelineAt(const ast::Pipeline& pipeline, int depth);

inline Status CheckDepth(int depth) {
  return depth > ast::kMaxTreeDepth ? ast::TreeTooDeepError() : Status::OK();
}

// A value inside `parent`'s bytes, sharing its owner.
inline RawValue Inner(const RawValue& parent, const bsoncore::Value& v) {
  return RawValue(v, parent.Owner);
}

// The elements of a document (or array) value, in order; an error for bytes
// that do not split into elements.
Result<std::vector<bsoncore::Element>> ElementsOf(const RawValue& doc);
// The values of an array value, in order.
Result<std::vector<bsoncore::Value>> ValuesOf(const RawValue& array);

// "%v" of a BSON type: "32-bit integer", "embedded document", ...
std::string TypeText(bsontype::Type t);
// "%v" of a value: its canonical Extended JSON text.
std::string ValueText(const bsoncore::Value& v);

// A document key holding a 0 byte, which would end the key early on the wire
// and let the database read the rest as further elements. Keys come from SQL
// names too, so this is an error of the input, never a fault.
class KeyError : public Error {
 public:
  using Error::Error;
};

// Builds one document in its own buffer. The first refused key or failed value
// is kept and returned by Finish.
class DocBuilder {
 public:
  DocBuilder();
  DocBuilder& Value(std::string_view key, const RawValue& v);
  DocBuilder& Value(std::string_view key, const Result<RawValue>& v);
  DocBuilder& String(std::string_view key, std::string_view s);
  DocBuilder& Int32(std::string_view key, int32_t i);
  DocBuilder& Int64(std::string_view key, int64_t i);
  DocBuilder& Boolean(std::string_view key, bool b);
  Result<RawValue> Finish();

 private:
  // Returns true iff the element may be appended.
  bool Accept(std::string_view key);

  std::vector<uint8_t> buf_;
  int32_t start_;
  Status err_;
};

// An array of the values, in order.
RawValue ArrayOf(std::span<const RawValue> values);
// The one-element document {key: value}.
Result<RawValue> DocOf(std::string_view key, const Result<RawValue>& value);

// Throws InternalFault carrying the error of a writer's failure below the top
// node, except the errors the input can cause (the depth limit, a refused key),
// which stay errors.
Status ChildFailure(const Status& err);

}  // namespace dravo::dravoast::parser::parser_internal
