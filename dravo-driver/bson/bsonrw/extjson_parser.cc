/*
 * Turns a stream of JSON tokens into keys and typed values, recognising the "$" wrappers of
 * Extended JSON. advanceState takes one token, checks it against the current state and the open
 * brackets, and leaves a key in k_ or a value in v_. peekType advances just far enough to name the
 * type of the next value, and readValue, called with that type, consumes the rest. readKey joins
 * the two by returning a key with the type of its value. A failure shows as jpsInvalidState with
 * the reason in err_, so callers test the state after advancing.
 */
#include "dravo-driver/bson/bsonrw/extjson_parser.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/text_forms.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "internal/textfmt/float.h"
#include "internal/textfmt/value.h"

namespace dravo::bsonrw {

using bsontype::Type;
using enum jsonParseState;
using enum jsonTokenType;

namespace {

// Gives each token type its own bit in a 16-bit mask, so the enum's values must stay below 16.
constexpr uint16_t Bit(jsonTokenType t) { return static_cast<uint16_t>(1u << static_cast<int>(t)); }

constexpr uint16_t kValueTokens = Bit(jttBeginObject) | Bit(jttBeginArray) | Bit(jttInt32) |
                                  Bit(jttInt64) | Bit(jttDouble) | Bit(jttString) | Bit(jttBool) |
                                  Bit(jttNull);
// Both closers and the end of input are allowed here whatever is open. The mask cannot know the
// nesting, so advanceState does that check against m_.
constexpr uint16_t kAfterValue = Bit(jttEndObject) | Bit(jttEndArray) | Bit(jttComma) | Bit(jttEOF);

// For each state, the tokens that may come next.
constexpr std::array<uint16_t, 11> jpsValidTransitionTokens = {
    /*jpsStartState*/ kValueTokens | Bit(jttEOF),
    /*jpsSawBeginObject*/ Bit(jttEndObject) | Bit(jttString),
    /*jpsSawEndObject*/ kAfterValue,
    /*jpsSawBeginArray*/ kValueTokens | Bit(jttEndArray),
    /*jpsSawEndArray*/ kAfterValue,
    /*jpsSawColon*/ kValueTokens,
    /*jpsSawComma*/ kValueTokens,
    /*jpsSawKey*/ Bit(jttColon),
    /*jpsSawValue*/ kAfterValue,
    /*jpsDoneState*/ 0,
    /*jpsInvalidState*/ 0,
};

// Names the offending token by content: for [1 2] the text says "number (2)". Brackets, colons and
// commas have no case of their own and print as their character.
Status unexpectedTokenError(const jsonToken& t) {
  std::string what;
  switch (t.t) {
    case jttInt32:
      what = fmt::format("number ({})", t.i32);
      break;
    case jttInt64:
      what = fmt::format("number ({})", t.i64);
      break;
    case jttDouble:
      what = fmt::format("number ({})", textfmt::FormatG(t.d));
      break;
    case jttString:
      what = "string (\"" + t.s + "\")";
      break;
    case jttBool:
      what = fmt::format("boolean literal ({})", t.b ? "true" : "false");
      break;
    case jttNull:
      what = "null literal";
      break;
    case jttEOF:
      what = "end of input";
      break;
    default:
      what = std::string(1, t.c);
      break;
  }
  return NewError(fmt::format("invalid JSON input; unexpected {} at position {}", what, t.p));
}

// Reports a call that does not fit the parser's current state, such as asking for a key while
// inside an array, as opposed to malformed text.
Status invalidRequestError(std::string_view s) {
  return NewError(fmt::format("invalid request to read {}", s));
}

Status invalidJSONErrorForType(std::string_view expected, Type t) {
  return NewError(
      fmt::format("invalid JSON input; expected {} for {}", expected, bsontype::String(t)));
}

Status invalidJSONError(std::string_view expected) {
  return NewError(fmt::format("invalid JSON input; expected {}", expected));
}

// The type a wrapper object's first key announces; EmbeddedDocument for any
// other key.
Type wrapperKeyBSONType(std::string_view key, bool* uuid) {
  *uuid = false;
  if (key.size() < 2 || key[0] != '$') return Type::EmbeddedDocument;
  struct Entry {
    std::string_view key;
    Type t;
  };
  static constexpr Entry kKeys[] = {
      {"$numberInt", Type::Int32},     {"$numberLong", Type::Int64},
      {"$numberDouble", Type::Double}, {"$numberDecimal", Type::Decimal128},
      {"$oid", Type::ObjectID},        {"$symbol", Type::Symbol},
      {"$binary", Type::Binary},       {"$uuid", Type::Binary},
      {"$code", Type::JavaScript},     {"$scope", Type::CodeWithScope},
      {"$timestamp", Type::Timestamp}, {"$regularExpression", Type::Regex},
      {"$dbPointer", Type::DBPointer}, {"$date", Type::DateTime},
      {"$minKey", Type::MinKey},       {"$maxKey", Type::MaxKey},
      {"$undefined", Type::Undefined},
  };
  // The match is exact and case-sensitive. $binary and $uuid both announce Binary, so the uuid
  // flag is what tells them apart later.
  for (const Entry& e : kKeys) {
    if (e.key == key) {
      *uuid = key == "$uuid";
      return e.t;
    }
  }
  // An unknown key such as "$foo" is no error: the object is then read as an ordinary document.
  return Type::EmbeddedDocument;
}

// The wrappers of one plain value: the type the value must have.
bool ensureExtValueType(Type wrapper, Type value) {
  // Numbers travel as strings, so {"$numberInt":"5"} passes and {"$numberInt":5} does not. Just
  // the type is tested; whether the text is a proper number or id is not looked at here.
  switch (wrapper) {
    case Type::Double:
    case Type::ObjectID:
    case Type::Symbol:
    case Type::Int32:
    case Type::Int64:
    case Type::Decimal128:
      return value == Type::String;
    case Type::Undefined:
      return value == Type::Boolean;
    case Type::MinKey:
    case Type::MaxKey:
      return value == Type::Int32;
    default:
      return false;
  }
}

}  // namespace

// In this file canonical matters only for $date, where it refuses a value that is not an object.
extJSONParser::extJSONParser(ByteSource* r, bool canonical) : js_(r), canonical_(canonical) {}

bool extJSONParser::validateToken(jsonTokenType t) const {
  if (s_ == jpsSawEndObject && t == jttBeginObject && depth_ == 0) {
    // Several top-level documents may follow one another.
    return peekMode() != jsonParseMode::jpmArrayMode;
  }
  // What may follow a comma depends on the bracket around it, which the state alone does not tell.
  // In an object it must be a string, the next key. In an array the table decides, and since it
  // lists no closers for this state, [1,] is refused just like {"a":1,}.
  if (s_ == jpsSawComma) {
    switch (peekMode()) {
      case jsonParseMode::jpmObjectMode:
        return t == jttString;
      case jsonParseMode::jpmInvalidMode:
        return false;
      default:
        break;
    }
  }
  // The state's numeric value is the row index, so the rows of the table must stay in the order of
  // the enum.
  return (jpsValidTransitionTokens[static_cast<size_t>(s_)] & Bit(t)) != 0;
}

void extJSONParser::advanceState() {
  // Both states are final. Further calls read nothing and keep the first error, which lets callers
  // advance several times before they look at the state.
  if (s_ == jpsDoneState || s_ == jpsInvalidState) return;
  const jsonParseState before = s_;
  Status err = js_.nextToken(&tok_);
  if (!err.ok()) return fail(std::move(err));
  if (!validateToken(tok_.t)) return fail(unexpectedTokenError(tok_));
  switch (tok_.t) {
    case jttBeginObject:
    case jttBeginArray:
      s_ = tok_.t == jttBeginObject ? jpsSawBeginObject : jpsSawBeginArray;
      m_.push_back(tok_.t == jttBeginObject ? jsonParseMode::jpmObjectMode
                                            : jsonParseMode::jpmArrayMode);
      // Objects and arrays count alike: either kind nested without bound would
      // exhaust the stack of callers that recurse per level.
      ++depth_;
      // The count already includes the bracket just read, so the error gives the first refused
      // depth and the position of that bracket.
      if (depth_ > maxDepth_) return fail(NewJSONNestingDepthError(depth_, tok_.p));
      break;
    case jttEndObject:
    case jttEndArray: {
      const bool object = tok_.t == jttEndObject;
      s_ = object ? jpsSawEndObject : jpsSawEndArray;
      --depth_;
      const jsonParseMode want =
          object ? jsonParseMode::jpmObjectMode : jsonParseMode::jpmArrayMode;
      // Catches mismatched brackets such as [1}, which the table lets through because either
      // closer may follow a value.
      if (popMode() != want) return fail(unexpectedTokenError(tok_));
      break;
    }
    case jttColon:
      s_ = jpsSawColon;
      break;
    case jttComma:
      s_ = jpsSawComma;
      break;
    case jttEOF:
      s_ = jpsDoneState;
      // The end of input is acceptable after any finished value, so [1 gets this far. The bracket
      // still on m_ shows that the text was cut short.
      if (!m_.empty()) return fail(unexpectedTokenError(tok_));
      break;
    case jttString:
      // A string is a key right after an opening brace or after a comma in an object, and a value
      // anywhere else. In {"a":"b"}, "a" follows the brace and "b" follows the colon.
      if (before == jpsSawBeginObject ||
          (before == jpsSawComma && peekMode() == jsonParseMode::jpmObjectMode)) {
        s_ = jpsSawKey;
        k_.swap(tok_.s);
        break;
      }
      s_ = jpsSawValue;
      // v_ is reused for every value and just the field that matches the type is set. The other
      // fields may hold leftovers, so look at v_.t before reading one.
      v_.t = Type::String;
      v_.s.swap(tok_.s);
      break;
    case jttInt32:
      s_ = jpsSawValue;
      v_.t = Type::Int32;
      v_.i32 = tok_.i32;
      break;
    case jttInt64:
      s_ = jpsSawValue;
      v_.t = Type::Int64;
      v_.i64 = tok_.i64;
      break;
    case jttDouble:
      s_ = jpsSawValue;
      v_.t = Type::Double;
      v_.d = tok_.d;
      break;
    case jttBool:
      s_ = jpsSawValue;
      v_.t = Type::Boolean;
      v_.b = tok_.b;
      break;
    case jttNull:
      s_ = jpsSawValue;
      v_.t = Type::Null;
      break;
  }
}

// Moves the text out instead of copying it, which leaves v_.s empty. A value can therefore be
// taken once; code that must be handed out again is copied from v_ instead.
extJSONValue extJSONParser::takeValue() {
  extJSONValue out;
  out.t = v_.t;
  out.s.swap(v_.s);
  out.i32 = v_.i32;
  out.i64 = v_.i64;
  out.d = v_.d;
  out.b = v_.b;
  return out;
}

Status extJSONParser::ensureColon(const std::string& key) const {
  if (s_ == jpsSawColon) return Status::OK();
  // A failure while advancing comes first, so the caller sees the real token error and not a
  // complaint about the colon.
  if (s_ == jpsInvalidState) return err_;
  return NewError("invalid JSON input: missing colon after key \"" + key + "\"");
}

// Where the parser stops depends on the answer: on a plain value, just inside an array, or on the
// first key of an object. For {"$numberInt":"5"} it returns Int32 with "$numberInt" in k_ and the
// string still unread, which is where readValue(Int32) picks up.
Result<Type> extJSONParser::peekType() {
  // Remembered because the state changes below, and the first key of an outermost object must not
  // be taken for a wrapper.
  const jsonParseState entry = s_;
  for (;;) {
    advanceState();
    switch (s_) {
      case jpsSawValue:
        return v_.t;
      case jpsSawBeginArray:
        return Type::Array;
      case jpsSawEndArray:
        // A closing bracket where a value could stand is the normal end of the array, and callers
        // stop their loop on this marker.
        return ErrEOA();
      case jpsInvalidState:
        return err_;
      case jpsSawComma:
        if (peekMode() == jsonParseMode::jpmArrayMode) continue;  // pass over the comma
        return Type{};
      case jpsSawBeginObject:
        break;
      default:
        return Type{};
    }
    break;
  }
  advanceState();
  switch (s_) {
    case jpsSawEndObject:
      // The closing brace is already consumed. The flag makes the next readKey report the end of
      // this object; without it, readKey would advance past the brace and read on in whatever
      // surrounds the object.
      emptyObject_ = true;
      return Type::EmbeddedDocument;
    case jpsInvalidState:
      return err_;
    case jpsSawKey:
      break;
    default:
      return Type{};
  }
  // An outermost object is always a document, whatever its first key.
  if (entry == jpsStartState) return Type::EmbeddedDocument;
  bool uuid;
  const Type t = wrapperKeyBSONType(k_, &uuid);
  if (uuid) relaxedUUID_ = true;
  if (t == Type::JavaScript) {
    // "$code" alone does not settle the type, so the code is read now and what follows decides.
    // {"$code":"f"} ends at the brace and is JavaScript; {"$code":"g","$scope":{}} goes on to the
    // "$scope" key and stops there. The code text stays in v_ for the readValue call that follows.
    DRAVO_RETURN_IF_ERROR(readValue(Type::JavaScript));
    switch (s_) {
      case jpsSawEndObject:
        return Type::JavaScript;
      case jpsSawComma:
        advanceState();
        if (s_ == jpsSawKey && k_ == "$scope") return Type::CodeWithScope;
        if (s_ == jpsInvalidState) return err_;
        return NewError(
            fmt::format("invalid extended JSON: unexpected key {} in CodeWithScope object", k_));
      case jpsInvalidState:
        return err_;
      default:
        return ErrInvalidJSON();
    }
  }
  if (t == Type::CodeWithScope) {
    return NewError("invalid extended JSON: code with $scope must contain $code before $scope");
  }
  return t;
}

// On success the key's value has been peeked as well, so call readValue with the returned type, or
// step into the document or array, before asking for another key. ErrEOD marks the end of the
// object and ErrEOF the end of the input.
Result<extJSONKey> extJSONParser::readKey() {
  if (emptyObject_) {
    emptyObject_ = false;
    return ErrEOD();
  }
  switch (s_) {
    case jpsStartState:
      advanceState();
      if (s_ == jpsSawBeginObject) advanceState();
      break;
    case jpsSawBeginObject:
      advanceState();
      break;
    case jpsSawValue:
    case jpsSawEndObject:
    case jpsSawEndArray:
      // The previous value is finished, so one token tells what comes next: a comma leads to
      // another key, a closing brace ends the object, and an opening brace starts the next
      // top-level document.
      advanceState();
      switch (s_) {
        case jpsSawBeginObject:
        case jpsSawComma:
          advanceState();
          break;
        case jpsSawEndObject:
          return ErrEOD();
        case jpsDoneState:
          return ErrEOF();
        case jpsInvalidState:
          return err_;
        default:
          return ErrInvalidJSON();
      }
      break;
    case jpsSawKey:
      break;  // peekType has already read the key
    default:
      return invalidRequestError("key");
  }
  extJSONKey out;
  switch (s_) {
    case jpsSawKey:
      // The key must be saved before peekType runs, since that may overwrite k_. In
      // {"a":{"$oid":"..."}} k_ holds "a" here and "$oid" afterwards.
      out.key = k_;
      break;
    case jpsSawEndObject:
      return ErrEOD();
    case jpsInvalidState:
      return err_;
    default:
      return invalidRequestError("key");
  }
  advanceState();
  DRAVO_RETURN_IF_ERROR(ensureColon(out.key));
  DRAVO_ASSIGN_OR_RETURN(out.t, peekType());
  return out;
}

// Pass the type that peekType or readKey just gave. The parser must stand on a plain value or on a
// wrapper's first key; for a mismatched state the request is refused and no input is consumed.
Result<extJSONValue> extJSONParser::readValue(Type t) {
  if (s_ == jpsInvalidState) return err_;
  switch (t) {
    case Type::String:
    case Type::Boolean:
    case Type::Null:
      if (s_ != jpsSawValue) return invalidRequestError(bsontype::String(t));
      return takeValue();
    case Type::Double:
    case Type::Int32:
    case Type::Int64:
      if (s_ == jpsSawValue) return takeValue();  // a plain JSON number
      [[fallthrough]];
    case Type::Decimal128:
    case Type::Symbol:
    case Type::ObjectID:
    case Type::MinKey:
    case Type::MaxKey:
    case Type::Undefined: {
      if (s_ != jpsSawKey) return invalidRequestError(bsontype::String(t));
      const std::string key = k_;
      advanceState();
      DRAVO_RETURN_IF_ERROR(ensureColon(key));
      advanceState();
      if (s_ != jpsSawValue || !ensureExtValueType(t, v_.t)) {
        return invalidJSONErrorForType("value", t);
      }
      // The value is taken before the closing brace is read. It keeps its JSON type, so
      // {"$numberInt":"5"} yields the string "5" and turning it into a number is left to the
      // caller.
      extJSONValue out = takeValue();
      advanceState();
      if (s_ != jpsSawEndObject) return invalidJSONErrorForType("} after value", t);
      return out;
    }
    case Type::Binary: {
      // relaxedUUID lives until the end of this read, whatever the form.
      Result<extJSONValue> out = readBinaryValue();
      relaxedUUID_ = false;
      return out;
    }
    case Type::Regex:
    case Type::Timestamp:
    case Type::DBPointer: {
      if (s_ != jpsSawKey) return invalidRequestError(bsontype::String(t));
      const std::string key = k_;
      advanceState();
      DRAVO_RETURN_IF_ERROR(ensureColon(key));
      advanceState();
      if (s_ != jpsSawBeginObject) return invalidJSONErrorForType("{", t);
      auto obj = std::make_shared<extJSONObject>();
      // The inner opening brace is already read, hence started is true. readObject consumes the
      // inner closing brace, and the advance after it must find the outer one.
      DRAVO_RETURN_IF_ERROR(readObject(2, true, obj.get()));
      advanceState();
      if (s_ != jpsSawEndObject) return invalidJSONErrorForType("2 key-value pairs and then }", t);
      extJSONValue out;
      out.t = Type::EmbeddedDocument;
      out.obj = std::move(obj);
      return out;
    }
    case Type::DateTime: {
      if (s_ == jpsSawValue) return takeValue();
      if (s_ != jpsSawKey) return invalidRequestError(bsontype::String(t));
      const std::string key = k_;
      advanceState();
      DRAVO_RETURN_IF_ERROR(ensureColon(key));
      advanceState();
      extJSONValue out;
      if (s_ == jpsSawBeginObject) {
        auto obj = std::make_shared<extJSONObject>();
        // Handles {"$date":{"$numberLong":"5"}}: the result is an object with the single key
        // "$numberLong" and the string "5" as its value. The key's name is not checked here.
        DRAVO_RETURN_IF_ERROR(readObject(1, true, obj.get()));
        out.t = Type::EmbeddedDocument;
        out.obj = std::move(obj);
      } else if (s_ == jpsSawValue) {
        if (canonical_) return invalidJSONError("{");
        out = takeValue();
      } else {
        return invalidJSONErrorForType(
            canonical_ ? "object" : "ISO-8601 Internet Date/Time Format as decribed in RFC-3339",
            t);
      }
      advanceState();
      if (s_ != jpsSawEndObject) return invalidJSONErrorForType("value and then }", t);
      return out;
    }
    case Type::JavaScript: {
      // The copy leaves v_ intact. peekType's own call takes the path below from the key, while
      // the caller's later call arrives here with the closing brace already consumed.
      if (s_ == jpsSawEndObject) return v_;  // peekType has read the code
      if (s_ != jpsSawKey) return invalidRequestError(bsontype::String(t));
      const std::string key = k_;
      advanceState();
      DRAVO_RETURN_IF_ERROR(ensureColon(key));
      advanceState();
      if (s_ != jpsSawValue) return invalidJSONErrorForType("value", t);
      // The code stays in v: a code-with-scope read hands it out again.
      extJSONValue out = v_;
      advanceState();  // the closing brace, or the comma before "$scope"
      return out;
    }
    case Type::CodeWithScope: {
      // Starts at the "$scope" key, where peekType stopped, and ends just inside the scope's
      // opening brace. The returned value is the code kept in v_. The caller reads the scope's
      // elements with readKey, and the wrapper's own closing brace is still unread.
      if (s_ != jpsSawKey || k_ != "$scope") return invalidRequestError(bsontype::String(t));
      advanceState();
      DRAVO_RETURN_IF_ERROR(ensureColon(k_));
      advanceState();
      if (s_ != jpsSawBeginObject) return invalidJSONError("$scope to be embedded document");
      return v_;
    }
    case Type::EmbeddedDocument:
    case Type::Array:
      // Containers have no single value to return. They are walked with readKey or peekType, and
      // this refusal is also what keeps plain documents out of readObject.
      return invalidRequestError(bsontype::String(t));
    default:
      return extJSONValue{};
  }
}

Result<extJSONValue> extJSONParser::readBinaryValue() {
  if (s_ != jpsSawKey) return invalidRequestError(bsontype::String(Type::Binary));
  const std::string key = k_;
  advanceState();
  DRAVO_RETURN_IF_ERROR(ensureColon(key));
  advanceState();
  // A plain value here means one of the two short forms, {"$uuid":"..."} or
  // {"$binary":"...","$type":"..."}. Both are rebuilt as an object with base64 and subType, so
  // callers handle one shape.
  if (s_ == jpsSawValue) return relaxedUUID_ ? readUUID() : readLegacyBinary();
  if (s_ != jpsSawBeginObject) return invalidJSONErrorForType("{", Type::Binary);
  auto obj = std::make_shared<extJSONObject>();
  DRAVO_RETURN_IF_ERROR(readObject(2, true, obj.get()));
  advanceState();
  if (s_ != jpsSawEndObject) {
    return invalidJSONErrorForType("2 key-value pairs and then }", Type::Binary);
  }
  extJSONValue out;
  out.t = Type::EmbeddedDocument;
  out.obj = std::move(obj);
  return out;
}

Result<extJSONValue> extJSONParser::readUUID() {
  if (v_.t != Type::String) {
    return NewError(
        fmt::format("$symbol value should be string, but instead is {}", bsontype::String(v_.t)));
  }
  const std::string& text = v_.s;
  std::string digits;
  for (char c : text) {
    if (c != '-') digits.push_back(c);
  }
  // 32 hex digits and 4 hyphens make 36 characters. The length is tested first, which keeps the
  // indexing in range. The digit count catches an extra hyphen: a fifth one in a text of 36
  // characters would leave 31 digits.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-' || digits.size() != 32) {
    return NewError("$uuid value does not follow RFC 4122 format regarding length and hyphens");
  }
  Result<std::vector<uint8_t>> bytes = primitive::DecodeHexText(digits);
  if (!bytes.ok()) {
    return NewError("$uuid value does not follow RFC 4122 format regarding hex bytes: " +
                    bytes.status().ToString());
  }
  // text refers to v_, so it must not be used once the parser moves on. The decoded bytes are a
  // separate copy.
  advanceState();
  if (s_ != jpsSawEndObject) {
    return invalidJSONErrorForType("$uuid and value and then }", Type::Binary);
  }
  auto obj = std::make_shared<extJSONObject>();
  obj->keys = {"base64", "subType"};
  extJSONValue b64, sub;
  b64.t = Type::String;
  b64.s = Base64Encode(*bytes);
  sub.t = Type::String;
  sub.s = "04";
  obj->values = {std::move(b64), std::move(sub)};
  extJSONValue out;
  out.t = Type::EmbeddedDocument;
  out.obj = std::move(obj);
  return out;
}

Result<extJSONValue> extJSONParser::readLegacyBinary() {
  // Must come before "$type" is read, because that value goes into v_ as well and would replace
  // the base64 text.
  extJSONValue base64 = takeValue();
  advanceState();
  if (s_ != jpsSawComma) return invalidJSONErrorForType(",", Type::Binary);
  // Moves from the comma to the key. readKey accepts a parser standing on a key but not one
  // standing on a comma, so leaving this out would end in an invalid request error.
  advanceState();
  DRAVO_ASSIGN_OR_RETURN(extJSONKey k, readKey());
  if (k.key != "$type") return invalidJSONErrorForType("$type", Type::Binary);
  DRAVO_ASSIGN_OR_RETURN(extJSONValue subtype, readValue(k.t));
  advanceState();
  if (s_ != jpsSawEndObject) {
    return invalidJSONErrorForType("2 key-value pairs and then }", Type::Binary);
  }
  auto obj = std::make_shared<extJSONObject>();
  obj->keys = {"base64", "subType"};
  obj->values = {std::move(base64), std::move(subtype)};
  extJSONValue out;
  out.t = Type::EmbeddedDocument;
  out.obj = std::move(obj);
  return out;
}

Status extJSONParser::readObject(int numKeys, bool started, extJSONObject* out) {
  out->keys.reserve(static_cast<size_t>(numKeys));
  out->values.reserve(static_cast<size_t>(numKeys));
  if (!started) {
    advanceState();
    if (s_ != jpsSawBeginObject) return invalidJSONError("{");
  }
  for (int i = 0; i < numKeys; ++i) {
    // An object with too few pairs ends here: for {"t":1} with numKeys 2, the second readKey
    // returns ErrEOD, which goes to the caller as the error.
    DRAVO_ASSIGN_OR_RETURN(extJSONKey k, readKey());
    extJSONValue value;
    if (s_ == jpsSawKey) {
      // The value is itself a wrapper (a plain document is refused there).
      DRAVO_ASSIGN_OR_RETURN(value, readValue(k.t));
    } else if (s_ == jpsSawValue) {
      value = takeValue();
    } else {
      return invalidJSONError("value");
    }
    // keys[i] belongs to values[i]. Names are not compared, so order and duplicates are kept and
    // the caller has to check them.
    out->keys.push_back(std::move(k.key));
    out->values.push_back(std::move(value));
  }
  // After the last expected pair just the closing brace will do. A third pair shows up here as a
  // comma and is refused.
  advanceState();
  if (s_ != jpsSawEndObject) return invalidJSONError("}");
  return Status::OK();
}

}  // namespace dravo::bsonrw
