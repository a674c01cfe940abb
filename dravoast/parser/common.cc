// Pieces shared by the readers and writers: text input, variable names, element
// lists, message texts and document building.

#include <charconv>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravoast/internal/bsonutil/values.h"
#include "dravoast/internal/jsonutil/jsonutil.h"
#include "dravoast/parser/parser_internal.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/utf8.h"
#include "internal/status/fault.h"
#include "parser/ast.h"

namespace dravo::dravoast::parser::parser_internal {

// The parsed bytes are moved into the returned value, which owns them from then on; a parse
// failure is passed up unchanged.
Result<RawValue> parseJSON(std::string_view text) {
  DRAVO_ASSIGN_OR_RETURN(bsoncore::OwnedValue v, jsonutil::ParseJSONErr(text));
  return RawValue::Own(std::move(v));
}

// The first character must be a to z or non-ASCII, with the whole name CURRENT as the one
// exception; later ones may also be capitals, digits or underscores. So "x_1" passes, "_x" fails
// on its first character and "x-1" fails on the "-".
Status validateVariableName(std::string_view name) {
  if (name.empty()) return NewError("a user variable name may not be empty");
  numutil::DecodedRune first = numutil::DecodeRune(name);
  bool lower = first.rune >= 'a' && first.rune <= 'z';
  if (!lower && first.rune < numutil::kRuneSelf && name != "CURRENT") {
    return NewError("'" + std::string(name) +
                    "' starts with an invalid character for a user variable name");
  }
  // Advances by the decoded size, so a multi-byte character is judged once as a whole and not byte
  // by byte.
  for (size_t pos = first.size; pos < name.size();) {
    numutil::DecodedRune r = numutil::DecodeRune(name.substr(pos));
    char32_t c = r.rune;
    bool ok = c >= numutil::kRuneSelf || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '_';
    if (!ok) {
      std::string ch;
      numutil::AppendRune(ch, c);
      return NewError("'" + std::string(name) +
                      "' contains an invalid character for a variable name: '" + ch + "'");
    }
    pos += r.size;
  }
  return Status::OK();
}

// The type of the value is not checked here: the caller must already know that it holds a
// document.
Result<std::vector<bsoncore::Element>> ElementsOf(const RawValue& doc) {
  std::vector<bsoncore::Element> out;
  DRAVO_RETURN_IF_ERROR(bsoncore::Document(doc.Data).Elements(&out));
  return out;
}

// A BSON array has the layout of a document whose keys are indexes, so its bytes can be walked as
// a document and the keys dropped.
Result<std::vector<bsoncore::Value>> ValuesOf(const RawValue& array) {
  std::vector<bsoncore::Value> out;
  DRAVO_RETURN_IF_ERROR(bsoncore::Document(array.Data).Values(&out));
  return out;
}

std::string TypeText(bsontype::Type t) { return std::string(bsontype::String(t)); }

std::string ValueText(const bsoncore::Value& v) { return v.String(); }

Status TreeTooDeep() { return ast::TreeTooDeepError(); }

bool IsTreeTooDeep(const Status& err) {
  // The depth error comes in two forms: the ast error itself, and a MySQL error that is known only
  // by its message, which must match the parser's text exactly.
  if (err.Is(ast::TreeTooDeepError())) return true;
  const auto* m = err.As<mysqlerrors::MySQLError>();
  return m != nullptr && m->MessageText() == ::dravo::parser::TreeTooDeepMessage();
}

namespace {
// Keeps the message but changes the type to KeyError, which is how ChildFailure tells a bad key
// from a fault in the tree.
Status CheckKey(std::string_view key) {
  Status valid = bsoncore::ValidateKey(key);
  if (valid.ok()) return valid;
  return MakeError<KeyError>(valid.error()->Message());
}
}  // namespace

// The key is checked before a byte is appended, so a refused key leaves the buffer as it was. The
// other writers keep the same order.
Status ElementWriter::Value(std::string_view key, const bsoncore::Value& v) {
  DRAVO_RETURN_IF_ERROR(CheckKey(key));
  bsoncore::AppendValueElement(buf_, key, v);
  return Status::OK();
}
Status ElementWriter::String(std::string_view key, std::string_view s) {
  DRAVO_RETURN_IF_ERROR(CheckKey(key));
  bsoncore::AppendStringElement(buf_, key, s);
  return Status::OK();
}
Status ElementWriter::Int32(std::string_view key, int32_t i) {
  DRAVO_RETURN_IF_ERROR(CheckKey(key));
  bsoncore::AppendInt32Element(buf_, key, i);
  return Status::OK();
}
Status ElementWriter::Int64(std::string_view key, int64_t i) {
  DRAVO_RETURN_IF_ERROR(CheckKey(key));
  bsoncore::AppendInt64Element(buf_, key, i);
  return Status::OK();
}
Status ElementWriter::Boolean(std::string_view key, bool b) {
  DRAVO_RETURN_IF_ERROR(CheckKey(key));
  bsoncore::AppendBooleanElement(buf_, key, b);
  return Status::OK();
}
// The returned position must be handed to End once the content is written, inner containers before
// outer ones.
Result<int32_t> ElementWriter::StartDocument(std::string_view key) {
  DRAVO_RETURN_IF_ERROR(CheckKey(key));
  return bsoncore::AppendDocumentElementStart(buf_, key);
}
Result<int32_t> ElementWriter::StartArray(std::string_view key) {
  DRAVO_RETURN_IF_ERROR(CheckKey(key));
  return bsoncore::AppendArrayElementStart(buf_, key);
}
// Throws instead of returning a status, so callers close containers without a check.
void ElementWriter::End(int32_t start) {
  Status end = bsoncore::AppendDocumentEnd(buf_, start);
  if (!end.ok()) throw InternalFault(end.ToString());
}

IndexKey::IndexKey(size_t index) {
  auto [end, ec] = std::to_chars(text_, text_ + sizeof(text_), index);
  (void)ec;
  // to_chars writes no terminating zero, so the length is kept apart: index 12 gives the text "12"
  // and size 2.
  size_ = static_cast<size_t>(end - text_);
}

RawValue ArrayOf(std::span<const RawValue> values) {
  std::vector<bsoncore::Value> views;
  views.reserve(values.size());
  for (const RawValue& v : values) views.push_back(v.Core());
  return RawValue::Own(bsonutil::ArrayFromValues(std::span<const bsoncore::Value>(views)));
}

// Depth and key errors travel up through every parent unchanged. Anything else, such as an
// unsupported node, is thrown, so it comes back as a status only when the root itself causes it.
Status ChildFailure(const Status& err) {
  if (IsTreeTooDeep(err) || err.As<KeyError>() != nullptr) return err;
  throw InternalFault(err.ToString());
}

}  // namespace dravo::dravoast::parser::parser_internal
