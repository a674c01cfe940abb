// The one-line text forms of raw values, documents, arrays and elements.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "internal/numutil/utf8.h"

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

// True for the ASCII bytes escapeString copies unchanged.
constexpr bool HtmlSafe(uint8_t b) {
  return b >= 0x20 && b < 0x80 && b != '"' && b != '&' && b != '<' && b != '>' && b != '\\';
}

std::string escapeString(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  size_t run = 0;  // start of the pending run of unchanged bytes
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      if (HtmlSafe(b)) {
        ++i;
        continue;
      }
      out.append(s, run, i - run);
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case 0x08:
          out += "\\b";
          break;
        case 0x09:
          out += "\\t";
          break;
        case 0x0A:
          out += "\\n";
          break;
        case 0x0C:
          out += "\\f";
          break;
        case 0x0D:
          out += "\\r";
          break;
        default:
          out += "\\u00";
          out += kHexChars[b >> 4];
          out += kHexChars[b & 15];
      }
      run = ++i;
      continue;
    }
    numutil::DecodedRune d = numutil::DecodeRune(s.substr(i));
    char32_t r = d.rune;
    auto len = static_cast<size_t>(d.size);
    if (r == numutil::kRuneError && len == 1) {
      out.append(s, run, i - run);
      out += "\\ufffd";
      run = ++i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      out.append(s, run, i - run);
      out += "\\u202";
      out += kHexChars[r & 15];
      i += len;
      run = i;
      continue;
    }
    i += len;
  }
  out.append(s, run, std::string::npos);
  out += '"';
  return out;
}

std::string formatDouble(double f) {
  if (std::isnan(f)) return "NaN";
  if (f > std::numeric_limits<double>::max()) return "Infinity";
  if (f < -std::numeric_limits<double>::max()) return "-Infinity";
  // Shortest round-trip digits and the exponent of the first digit.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int x = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string out = negative ? "-" : "";
  if (x >= -4 && x <= 5) {
    auto n = static_cast<int>(digits.size());
    if (x < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-x - 1), '0');
      out += digits;
    } else if (n <= x + 1) {
      out += digits;
      out.append(static_cast<size_t>(x + 1 - n), '0');
    } else {
      out.append(digits, 0, static_cast<size_t>(x + 1));
      out += '.';
      out.append(digits, static_cast<size_t>(x + 1), std::string::npos);
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
    out += exp;
  }
  if (out.find('.') == std::string::npos && out.find('E') == std::string::npos) out += ".0";
  return out;
}

void AppendUTF8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// The options of a regular expression sorted by code point (invalid bytes become
// U+FFFD), so that "xmi" prints as "imx".
std::string sortStringAlphebeticAscending(std::string_view s) {
  std::vector<char32_t> sortableString;
  for (size_t i = 0; i < s.size();) {
    numutil::DecodedRune d = numutil::DecodeRune(s.substr(i));
    sortableString.push_back(d.rune);
    i += static_cast<size_t>(d.size);
  }
  std::sort(sortableString.begin(), sortableString.end());
  std::string out;
  for (char32_t r : sortableString) AppendUTF8(out, r);
  return out;
}

std::string Base64(ByteView b) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    uint32_t v =
        static_cast<uint32_t>(b[i]) << 16 | static_cast<uint32_t>(b[i + 1]) << 8 | b[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == b.size()) {
    uint32_t v = static_cast<uint32_t>(b[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == b.size()) {
    uint32_t v = static_cast<uint32_t>(b[i]) << 16 | static_cast<uint32_t>(b[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string ValueString(const Value& v, int depth);
std::string ValueDebugString(const Value& v, int depth);
std::string DocumentString(ByteView d, int depth);
std::string DocumentDebugString(ByteView d, int depth);

std::string docAsArray(ByteView d, bool debug, int depth) {
  if (d.size() < 5) return "";
  std::string out = "[";
  ReadResult<int32_t> len = ReadLength(d);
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

std::string Wrap(const char* key, const std::string& inner) {
  return std::string("{\"") + key + "\":\"" + inner + "\"}";
}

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
      return d && depth < kMaxDepth ? DocumentString(d->Bytes(), depth + 1) : "";
    }
    case Type::Array: {
      auto a = v.ArrayOK();
      return a && depth < kMaxDepth ? docAsArray(a->Bytes(), false, depth + 1) : "";
    }
    case Type::Binary: {
      auto b = v.BinaryOK();
      if (!b) return "";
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

std::string ElementDebugString(const Element& e, int depth) {
  ByteView b = e.Bytes();
  if (b.empty()) return "<malformed>";
  std::string type_name(bsontype::String(static_cast<Type>(b[0])));
  Result<std::string> key = e.KeyErr();
  if (!key.ok()) return "bson.Element{[" + type_name + "]<malformed>}";
  Result<Value> v = e.ValueErr();
  if (!v.ok()) return "bson.Element{[" + type_name + "]\"" + *key + "\": <malformed>}";
  std::string text = ValueString(*v, depth);
  if (text.empty()) text = "<malformed>";
  return "bson.Element{[" + type_name + "]\"" + *key + "\": " + text + "}";
}

std::string DocumentString(ByteView d, int depth) {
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
    remaining -= static_cast<int64_t>(el.value.Bytes().size());
    std::string text = ValueString(el.value.Value(), depth);
    if (text.empty()) return "";
    out += text;
    if (remaining > 1) out += ',';
    rest = el.rest;
  }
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

std::string Value::String() const { return ValueString(*this, 0); }
std::string Value::DebugString() const { return ValueDebugString(*this, 0); }
std::string Document::String() const { return DocumentString(bytes_, 0); }
std::string Document::DebugString() const { return DocumentDebugString(bytes_, 0); }
std::string Array::String() const { return ArrayString(bytes_, 0); }
std::string Array::DebugString() const { return ArrayDebugString(bytes_, 0); }
std::string Element::String() const { return ElementString(*this, 0); }
std::string Element::DebugString() const { return ElementDebugString(*this, 0); }

}  // namespace dravo::bsoncore
