// The one-line text forms of raw values, documents, arrays and elements.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/text_forms.h"
#include "internal/textfmt/base64.h"

namespace dravo::bsoncore {
namespace {

using bsontype::Type;

// Containers nested deeper than this print as unreadable: the forms recurse once
// per level, and a document from outside may nest as deep as its size allows.
// What cannot be shown gives the text of an unreadable value, and so does every
// container around it: the empty text in the String forms, "<malformed>" in
// the DebugString forms, never a text with a hole in it.
constexpr int kMaxDepth = 256;

constexpr char kHexChars[] = "0123456789abcdef";

// The printer escapes <, > and & too.
std::string escapeString(std::string_view s) {
  std::string out;
  writeStringWithEscapes(s, &out, /*escapeHTML=*/true);
  return out;
}

std::string Base64(ByteView b) { return textfmt::Base64Encode(b); }

// Declared ahead because the forms call each other in a ring: a value prints its document, the
// document its elements, each element its value. The empty string is the failure signal of the
// String forms; even an empty BSON string prints as two quotes, so the two can't be confused.
std::string ValueString(const Value& v, int depth);
std::string ValueDebugString(const Value& v, int depth);
std::string DocumentString(ByteView d, int depth);
std::string DocumentDebugString(ByteView d, int depth);

// Prints an array held in a value, without its keys. Array's own forms use ArrayString and
// ArrayDebugString, whose separators and end check differ.
std::string docAsArray(ByteView d, bool debug, int depth) {
  if (d.size() < 5) return "";
  std::string out = "[";
  ReadResult<int32_t> len = ReadLength(d);
  // The declared length counts its own four bytes, so they come off first; what is left covers the
  // elements and one terminator byte, which is why the loop stops at 1. For a 19-byte array of two
  // int32 values, remaining runs 15, 8, 1.
  int64_t remaining = static_cast<int64_t>(len.value) - 4;
  ByteView rest = d.subspan(4);
  bool first = true;
  while (remaining > 1) {
    if (!first) out += ',';
    first = false;
    ReadResult<Element> el = ReadElement(rest);
    if (!el.ok) return "";
    Value v = el.value.Value();
    if (debug) {
      out += ValueDebugString(v, depth);
      out += ' ';
    } else {
      std::string text = ValueString(v, depth);
      if (text.empty()) return "";
      out += text;
    }
    remaining -= static_cast<int64_t>(el.value.Bytes().size());
    rest = el.rest;
  }
  out += ']';
  return out;
}

// Puts inner between quotes as it stands, so it may only be given text that needs no escaping,
// such as numbers and hex digits; free text goes through escapeString, which adds its own quotes.
std::string Wrap(const char* key, const std::string& inner) {
  return std::string("{\"") + key + "\":\"" + inner + "\"}";
}

// Gives the type-preserving Extended JSON form: int32, int64, double and decimal values stand as
// strings in a wrapper naming their type. Where a getter finds no value in the bytes, the text is
// empty. depth is the number of containers already entered and grows only on the way into a
// document, array or scope.
std::string ValueString(const Value& v, int depth) {
  switch (v.Type) {
    case Type::Double: {
      auto f = v.DoubleOK();
      return f ? Wrap("$numberDouble", formatDouble(*f)) : "";
    }
    case Type::String: {
      auto s = v.StringValueOK();
      return s ? escapeString(*s) : "";
    }
    case Type::EmbeddedDocument: {
      auto d = v.DocumentOK();
      // The limit is tested before descending: from a top document at depth 0, containers down to
      // depth 256 are printed and one below that gives the empty text.
      return d && depth < kMaxDepth ? DocumentString(d->Bytes(), depth + 1) : "";
    }
    case Type::Array: {
      auto a = v.ArrayOK();
      return a && depth < kMaxDepth ? docAsArray(a->Bytes(), false, depth + 1) : "";
    }
    case Type::Binary: {
      auto b = v.BinaryOK();
      if (!b) return "";
      // High half first, so subtype 0x80 gives "80" and 0x00 gives "00"; the closing 0 lets the
      // array be appended as a C string.
      char sub[3] = {kHexChars[b->Subtype >> 4], kHexChars[b->Subtype & 15], 0};
      return "{\"$binary\":{\"base64\":\"" + Base64(b->Data) + "\",\"subType\":\"" + sub + "\"}}";
    }
    case Type::Undefined:
      return "{\"$undefined\":true}";
    case Type::ObjectID: {
      auto id = v.ObjectIDOK();
      return id ? Wrap("$oid", id->Hex()) : "";
    }
    case Type::Boolean: {
      auto b = v.BooleanOK();
      return b ? (*b ? "true" : "false") : "";
    }
    case Type::DateTime: {
      auto ms = v.DateTimeOK();
      return ms ? "{\"$date\":" + Wrap("$numberLong", std::to_string(*ms)) + "}" : "";
    }
    case Type::Null:
      return "null";
    case Type::Regex: {
      auto re = v.RegexOK();
      if (!re) return "";
      return "{\"$regularExpression\":{\"pattern\":" + escapeString(re->Pattern) +
             ",\"options\":\"" + sortStringAlphebeticAscending(re->Options) + "\"}}";
    }
    case Type::DBPointer: {
      auto p = v.DBPointerOK();
      if (!p) return "";
      return "{\"$dbPointer\":{\"$ref\":" + escapeString(p->DB) +
             ",\"$id\":" + Wrap("$oid", p->Pointer.Hex()) + "}}";
    }
    case Type::JavaScript: {
      auto js = v.JavaScriptOK();
      return js ? "{\"$code\":" + escapeString(*js) + "}" : "";
    }
    case Type::Symbol: {
      auto sym = v.SymbolOK();
      return sym ? "{\"$symbol\":" + escapeString(*sym) + "}" : "";
    }
    case Type::CodeWithScope: {
      auto cws = v.CodeWithScopeOK();
      if (!cws) return "";
      // The code is not printed alone: a scope past the depth limit or without a text empties the
      // whole value.
      std::string scope = depth < kMaxDepth ? DocumentString(cws->Scope.Bytes(), depth + 1) : "";
      if (scope.empty()) return "";
      return "{\"$code\":" + escapeString(cws->Code) + ",\"$scope\":" + scope + "}";
    }
    case Type::Int32: {
      auto i = v.Int32OK();
      return i ? Wrap("$numberInt", std::to_string(*i)) : "";
    }
    case Type::Timestamp: {
      auto ts = v.TimestampOK();
      if (!ts) return "";
      return "{\"$timestamp\":{\"t\":" + std::to_string(ts->T) + ",\"i\":" + std::to_string(ts->I) +
             "}}";
    }
    case Type::Int64: {
      auto i = v.Int64OK();
      return i ? Wrap("$numberLong", std::to_string(*i)) : "";
    }
    case Type::Decimal128: {
      auto d = v.Decimal128OK();
      return d ? Wrap("$numberDecimal", d->String()) : "";
    }
    case Type::MaxKey:
      return "{\"$maxKey\":1}";
    case Type::MinKey:
      return "{\"$minKey\":1}";
  }
  return "";
}

// Documents, arrays and scopes get a debug form of their own here; the types in the default case
// borrow ValueString and have its empty text replaced by "<malformed>".
std::string ValueDebugString(const Value& v, int depth) {
  switch (v.Type) {
    case Type::String: {
      auto s = v.StringValueOK();
      return s ? escapeString(*s) : "<malformed>";
    }
    case Type::EmbeddedDocument: {
      auto d = v.DocumentOK();
      return d && depth < kMaxDepth ? DocumentDebugString(d->Bytes(), depth + 1) : "<malformed>";
    }
    case Type::Array: {
      auto a = v.ArrayOK();
      return a && depth < kMaxDepth ? docAsArray(a->Bytes(), true, depth + 1) : "<malformed>";
    }
    case Type::CodeWithScope: {
      auto cws = v.CodeWithScopeOK();
      if (!cws) return "";
      std::string scope =
          depth < kMaxDepth ? DocumentDebugString(cws->Scope.Bytes(), depth + 1) : "<malformed>";
      return "{\"$code\":" + escapeString(cws->Code) + ",\"$scope\":" + scope + "}";
    }
    default: {
      std::string s = ValueString(v, depth);
      return s.empty() ? "<malformed>" : s;
    }
  }
}

std::string ElementString(const Element& e, int depth) {
  Result<Value> v = e.ValueErr();
  if (!v.ok()) return "";
  std::string text = ValueString(*v, depth);
  if (text.empty()) return "";
  return "\"" + e.Key() + "\": " + text;
}

// Reports as much as can be read: the type name needs one byte, then comes the key, then the
// value, and the first part that fails is replaced by "<malformed>".
std::string ElementDebugString(const Element& e, int depth) {
  ByteView b = e.Bytes();
  if (b.empty()) return "<malformed>";
  std::string type_name(bsontype::String(static_cast<Type>(b[0])));
  Result<std::string> key = e.KeyErr();
  if (!key.ok()) return "bson.Element{[" + type_name + "]<malformed>}";
  Result<Value> v = e.ValueErr();
  if (!v.ok()) return "bson.Element{[" + type_name + "]\"" + *key + "\": <malformed>}";
  // This is the plain form, not the debug one, so a nested document prints in the String style,
  // and an unreadable element anywhere inside it makes the whole value "<malformed>".
  std::string text = ValueString(*v, depth);
  if (text.empty()) text = "<malformed>";
  return "bson.Element{[" + type_name + "]\"" + *key + "\": " + text + "}";
}

std::string DocumentString(ByteView d, int depth) {
  // Five bytes is the smallest document: the four-byte length and the terminator. The guard also
  // ensures that the four length bytes are there to read.
  if (d.size() < 5) return "";
  std::string out = "{";
  int64_t remaining = static_cast<int64_t>(ReadLength(d).value) - 4;
  ByteView rest = d.subspan(4);
  bool first = true;
  while (remaining > 1) {
    if (!first) out += ',';
    first = false;
    ReadResult<Element> el = ReadElement(rest);
    if (!el.ok) return "";
    std::string text = ElementString(el.value, depth);
    if (text.empty()) return "";
    out += text;
    remaining -= static_cast<int64_t>(el.value.Bytes().size());
    rest = el.rest;
  }
  out += '}';
  return out;
}

std::string DocumentDebugString(ByteView d, int depth) {
  if (d.size() < 5) return "<malformed>";
  int32_t declared = ReadLength(d).value;
  std::string out = "Document(" + std::to_string(declared) + "){";
  int64_t remaining = static_cast<int64_t>(declared) - 4;
  ByteView rest = d.subspan(4);
  while (remaining > 1) {
    ReadResult<Element> el = ReadElement(rest);
    if (!el.ok) {
      // Keeps what was printed so far and gives the count of declared bytes not yet read,
      // terminator included: in an 18-byte document with a 7-byte first element and an unreadable
      // second, 18 - 4 - 7 = 7.
      out += "<malformed (" + std::to_string(remaining) + ")>";
      break;
    }
    out += ElementDebugString(el.value, depth);
    out += ' ';
    remaining -= static_cast<int64_t>(el.value.Bytes().size());
    rest = el.rest;
  }
  out += '}';
  return out;
}

std::string ArrayString(ByteView a, int depth) {
  if (a.size() < 5) return "";
  std::string out = "[";
  int64_t remaining = static_cast<int64_t>(ReadLength(a).value) - 4;
  ByteView rest = a.subspan(4);
  while (remaining > 1) {
    ReadResult<Element> el = ReadElement(rest);
    if (!el.ok) return "";
    // Lowered before the comma is decided, so remaining already tells whether another element
    // follows: for 19 bytes it is 8 after the first value, which brings a comma, and 1 after the
    // second, which brings none.
    remaining -= static_cast<int64_t>(el.value.Bytes().size());
    std::string text = ValueString(el.value.Value(), depth);
    if (text.empty()) return "";
    out += text;
    if (remaining > 1) out += ',';
    rest = el.rest;
  }
  // The elements must end exactly at the terminator. A declared length of 15 over two 7-byte
  // elements leaves 11, 4, then -3, and the array is refused.
  if (remaining != 1) return "";
  out += ']';
  return out;
}

std::string ArrayDebugString(ByteView a, int depth) {
  if (a.size() < 5) return "<malformed>";
  int32_t declared = ReadLength(a).value;
  std::string out = "Array(" + std::to_string(declared) + ")[";
  int64_t remaining = static_cast<int64_t>(declared) - 4;
  ByteView rest = a.subspan(4);
  while (remaining > 1) {
    ReadResult<Element> el = ReadElement(rest);
    if (!el.ok) {
      out += "<malformed (" + std::to_string(remaining) + ")>";
      break;
    }
    remaining -= static_cast<int64_t>(el.value.Bytes().size());
    out += ValueDebugString(el.value.Value(), depth);
    if (remaining != 1) out += ',';
    rest = el.rest;
  }
  out += ']';
  return out;
}

}  // namespace

// The public forms start at depth 0, so the limit counts from the object asked, wherever it sits
// in a larger document.
std::string Value::String() const { return ValueString(*this, 0); }
std::string Value::DebugString() const { return ValueDebugString(*this, 0); }
std::string Document::String() const { return DocumentString(bytes_, 0); }
std::string Document::DebugString() const { return DocumentDebugString(bytes_, 0); }
std::string Array::String() const { return ArrayString(bytes_, 0); }
std::string Array::DebugString() const { return ArrayDebugString(bytes_, 0); }
std::string Element::String() const { return ElementString(*this, 0); }
std::string Element::DebugString() const { return ElementDebugString(*this, 0); }

}  // namespace dravo::bsoncore
