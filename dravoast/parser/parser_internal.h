// Pieces the readers and writers of the pipeline language share. Private to
// dravoast/parser (and its tests).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/ast/ast.h"
#include "dravoast/parser/parser.h"
#include "internal/concurrency/statement_stack.h"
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

// ---- Depth ----

// The levels one node of a reader or writer enters. Every recursive pass of
// this directory counts its nodes in tree levels (internal/concurrency/
// statement_stack.h); a node whose frames need more stack than one level may use
// enters several, so that the limit's stack holds every node up to it.
template <int N>
class NodeLevels {
 public:
  bool ok() const { return levels_[N - 1].ok(); }

 private:
  TreeLevel levels_[N];
};

// The error of a pass past the depth limit (the statement's), and its test.
Status TreeTooDeep();
bool IsTreeTooDeep(const Status& err);

// ---- Readers ----

Result<ExprPtr> ParseExprAt(const RawValue& value);
// The same, a failure wrapped with `context`: a text, or a callable that makes it,
// called only on failure (the texts name keys and positions, and most values parse).
template <typename C>
Result<ExprPtr> ParseExprWrapped(const RawValue& value, C&& context) {
  Result<ExprPtr> e = ParseExprAt(value);
  if (e.ok()) return e;
  if constexpr (std::is_invocable_v<C&>) {
    return Wrap(e.status(), context());
  } else {
    return Wrap(e.status(), std::string(context));
  }
}
Result<ExprPtr> ParseMatchExprAt(const RawValue& document);
Result<PipelinePtr> ParsePipelineAt(const RawValue& array);
Result<StagePtr> ParseStageAt(const RawValue& document);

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

// An array of the values, in order.
RawValue ArrayOf(std::span<const RawValue> values);

// ---- Writers ----

// A document key holding a 0 byte, which would end the key on the wire and let
// the database read the rest as further elements. Keys come from SQL names
// too, so this is an error of the input, never a fault.
class KeyError : public Error {
 public:
  using Error::Error;
};

// Appends elements to one buffer. Every writer writes its node as one element
// under the key its caller gives, so that a document is written once, in place,
// however deep it is. Each append fails only for a key holding a 0 byte.
class ElementWriter {
 public:
  explicit ElementWriter(std::vector<uint8_t>* buf) : buf_(*buf) {}

  Status Value(std::string_view key, const bsoncore::Value& v);
  Status String(std::string_view key, std::string_view s);
  Status Int32(std::string_view key, int32_t i);
  Status Int64(std::string_view key, int64_t i);
  Status Boolean(std::string_view key, bool b);
  // A document or array element whose elements follow; End closes it.
  Result<int32_t> StartDocument(std::string_view key);
  Result<int32_t> StartArray(std::string_view key);
  void End(int32_t start);

 private:
  std::vector<uint8_t>& buf_;
};

// The key of an array's element at `index`.
class IndexKey {
 public:
  explicit IndexKey(size_t index);
  std::string_view view() const { return {text_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT: a key is its text

 private:
  char text_[24];
  size_t size_;
};

// Writes one expression element; `needs_literal` wraps every constant reached
// in {"$literal": ...}. The errors of this node are returned; a child's
// failure is a fault of the tree's builder, except the errors input can cause
// (ChildFailure).
Status WriteExprElement(ElementWriter& w, std::string_view key, const ast::Expr* expr,
                        bool needs_literal);
// Writes one filter node (the match language).
Status WriteMatchElement(ElementWriter& w, std::string_view key, const ast::Expr* expr);
// Writes a whole filter: the constant true is the empty document.
Status WriteFilterElement(ElementWriter& w, std::string_view key, const ast::Expr* expr);
// Writes a pipeline as the array of its stage documents.
Status WritePipelineElement(ElementWriter& w, std::string_view key, const ast::Pipeline& p);

// Runs a writer on a fresh buffer under the empty key and returns the value it
// wrote.
template <typename F>
Result<RawValue> WrittenValue(F&& write) {
  std::vector<uint8_t> buf;
  ElementWriter w(&buf);
  DRAVO_RETURN_IF_ERROR(write(w));
  // The element is the type byte, the empty key's 0 byte, then the value.
  auto type = static_cast<bsontype::Type>(buf[0]);
  buf.erase(buf.begin(), buf.begin() + 2);
  return RawValue::Own(type, std::move(buf));
}

// Throws InternalFault carrying the error of a writer's failure below the top
// node, except the errors the input can cause (the depth limit, a refused key),
// which stay errors.
Status ChildFailure(const Status& err);

}  // namespace dravo::dravoast::parser::parser_internal
