// Pieces shared by the readers and writers: text input, variable names, element
// lists, message texts and document building.

#include <string>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravoast/internal/bsonutil/values.h"
#include "dravoast/internal/jsonutil/jsonutil.h"
#include "dravoast/parser/parser_internal.h"
#include "internal/numutil/utf8.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::parser::parser_internal {

Result<RawValue> parseJSON(std::string_view text) {
  DRAVO_ASSIGN_OR_RETURN(bsoncore::OwnedValue v, jsonutil::ParseJSONErr(text));
  return RawValue::Own(std::move(v));
}

Status validateVariableName(std::string_view name) {
  if (name.empty()) return NewError("a user variable name may not be empty");
  numutil::DecodedRune first = numutil::DecodeRune(name);
  bool lower = first.rune >= 'a' && first.rune <= 'z';
  if (!lower && first.rune < numutil::kRuneSelf && name != "CURRENT") {
    return NewError("'" + std::string(name) +
                    "' starts with an invalid character for a user variable name");
  }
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

Result<std::vector<bsoncore::Element>> ElementsOf(const RawValue& doc) {
  std::vector<bsoncore::Element> out;
  DRAVO_RETURN_IF_ERROR(bsoncore::Document(doc.Data).Elements(&out));
  return out;
}

Result<std::vector<bsoncore::Value>> ValuesOf(const RawValue& array) {
  std::vector<bsoncore::Value> out;
  DRAVO_RETURN_IF_ERROR(bsoncore::Document(array.Data).Values(&out));
  return out;
}

std::string TypeText(bsontype::Type t) { return std::string(bsontype::String(t)); }

std::string ValueText(const bsoncore::Value& v) { return v.String(); }

DocBuilder::DocBuilder() : start_(bsoncore::AppendDocumentStart(buf_)) {}

bool DocBuilder::Accept(std::string_view key) {
  if (!err_.ok()) return false;
  Status valid = bsoncore::ValidateKey(key);
  if (valid.ok()) return true;
  err_ = MakeError<KeyError>(valid.error()->Message());
  return false;
}

DocBuilder& DocBuilder::Value(std::string_view key, const RawValue& v) {
  if (Accept(key)) bsoncore::AppendValueElement(buf_, key, v.Core());
  return *this;
}
DocBuilder& DocBuilder::Value(std::string_view key, const Result<RawValue>& v) {
  if (!v.ok()) {
    if (err_.ok()) err_ = v.status();
    return *this;
  }
  return Value(key, *v);
}
DocBuilder& DocBuilder::String(std::string_view key, std::string_view s) {
  if (Accept(key)) bsoncore::AppendStringElement(buf_, key, s);
  return *this;
}
DocBuilder& DocBuilder::Int32(std::string_view key, int32_t i) {
  if (Accept(key)) bsoncore::AppendInt32Element(buf_, key, i);
  return *this;
}
DocBuilder& DocBuilder::Int64(std::string_view key, int64_t i) {
  if (Accept(key)) bsoncore::AppendInt64Element(buf_, key, i);
  return *this;
}
DocBuilder& DocBuilder::Boolean(std::string_view key, bool b) {
  if (Accept(key)) bsoncore::AppendBooleanElement(buf_, key, b);
  return *this;
}

Result<RawValue> DocBuilder::Finish() {
  DRAVO_RETURN_IF_ERROR(err_);
  Status end = bsoncore::AppendDocumentEnd(buf_, start_);
  if (!end.ok()) throw InternalFault(end.ToString());
  return RawValue::Own(bsontype::Type::EmbeddedDocument, std::move(buf_));
}

RawValue ArrayOf(std::span<const RawValue> values) {
  std::vector<bsoncore::Value> views;
  views.reserve(values.size());
  for (const RawValue& v : values) views.push_back(v.Core());
  return RawValue::Own(bsonutil::ArrayFromValues(std::span<const bsoncore::Value>(views)));
}

Result<RawValue> DocOf(std::string_view key, const Result<RawValue>& value) {
  return DocBuilder().Value(key, value).Finish();
}

Status ChildFailure(const Status& err) {
  if (err.Is(ast::TreeTooDeepError()) || err.As<KeyError>() != nullptr) return err;
  throw InternalFault(err.ToString());
}

}  // namespace dravo::dravoast::parser::parser_internal
