/*
 * Reads Extended JSON as typed values by pairing the parser, which holds the position in the text,
 * with a stack of frames, which records what may be asked next. reset peeks the first value to
 * choose the bottom frame. ReadElement and ReadValue push a frame with the type the parser
 * reported, and the matching read, or Skip, takes the value from the parser and pops the frame.
 * Nested containers put a second frame on top, which goes when the parser reports their end. One
 * object plays all the reader roles, so a nested value must be finished before its container is
 * used again.
 */
#include "dravo-driver/bson/bsonrw/extjson_reader.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/extjson_wrappers.h"

namespace dravo::bsonrw {

namespace bt = bsontype;

Result<std::unique_ptr<ValueReader>> NewExtJSONValueReader(ByteSource* r, bool canonical) {
  auto vr = std::make_unique<extJSONValueReader>(r, canonical);
  DRAVO_RETURN_IF_ERROR(vr->reset());
  return std::unique_ptr<ValueReader>(std::move(vr));
}

extJSONValueReader::extJSONValueReader(ByteSource* r, bool canonical) : p_(r, canonical) {
  // Room for five frames spares shallow input a reallocation, and the one default frame makes
  // index 0 valid before reset runs.
  stack_.reserve(5);
  stack_.resize(1);
}

Status extJSONValueReader::reset() {
  Result<bt::Type> t = p_.peekType();
  // The parser's detailed message is replaced on purpose of the interface: creating a reader fails
  // with this one error whatever was wrong with the first token.
  if (!t.ok()) return ErrInvalidJSON();
  mode m;
  switch (*t) {
    case bt::Type::EmbeddedDocument:
      m = mode::mTopLevel;
      break;
    case bt::Type::Array:
      m = mode::mArray;
      break;
    // Scalars, wrappers and the Type 0 of blank input all land here. On Type 0 the typed reads
    // fail with a mismatch, since no value type equals it.
    default:
      m = mode::mValue;
      break;
  }
  stack_.resize(1);
  stack_[0] = ejvrState{m, *t};
  frame_ = 0;
  return Status::OK();
}

void extJSONValueReader::advanceFrame() {
  ++frame_;
  if (static_cast<size_t>(frame_) >= stack_.size()) stack_.resize(static_cast<size_t>(frame_) + 1);
  // Popping only lowers frame_ and leaves old entries in the vector, so a reused slot still holds
  // the mode and type of an earlier value until it is cleared here.
  stack_[static_cast<size_t>(frame_)] = ejvrState{};
}

void extJSONValueReader::push(mode m, bt::Type t) {
  advanceFrame();
  stack_[static_cast<size_t>(frame_)] = ejvrState{m, t};
}

// Leaves the current value. A nested container frame lies on the Element or Value frame that held
// it, so both go at once: for {"a":{}} the frames are TopLevel, Element and Document at 0, 1 and
// 2, and the end of the inner document returns to 0. TopLevel itself stays. A top-level array or
// scalar sits at frame 0, so popping it makes frame_ negative, which cur, parent and curType
// answer with no mode and no type.
void extJSONValueReader::pop() {
  switch (cur()) {
    case mode::mElement:
    case mode::mValue:
      frame_ -= 1;
      break;
    case mode::mDocument:
    case mode::mArray:
    case mode::mCodeWithScope:
      frame_ -= 2;
      break;
    default:
      break;
  }
}

// Tests the position and then the type without touching the frames or the parser, so after a
// refusal the caller can still read the value correctly. addModes only lengthens the list of modes
// named in the error; it does not let the check pass in more of them.
Status extJSONValueReader::ensureElementValue(bt::Type t, mode destination, const char* callerName,
                                              std::vector<mode> addModes) const {
  const mode m = cur();
  if (m == mode::mElement || m == mode::mValue) {
    if (curType() != t) return NewTypeMismatchError(curType(), t);
    return Status::OK();
  }
  std::vector<mode> modes = {mode::mElement, mode::mValue};
  modes.insert(modes.end(), addModes.begin(), addModes.end());
  return NewTransitionError(callerName, parent(), m, destination, std::move(modes), "read");
}

bt::Type extJSONValueReader::Type() const { return curType(); }

// The parser is not called, because the opening brace was taken when the type was peeked. The
// outermost document already has its TopLevel frame, so only a nested one gets a Document frame.
Result<DocumentReader*> extJSONValueReader::ReadDocument() {
  switch (cur()) {
    case mode::mTopLevel:
      return static_cast<DocumentReader*>(this);
    case mode::mElement:
    case mode::mValue:
      if (curType() != bt::Type::EmbeddedDocument) {
        return NewTypeMismatchError(curType(), bt::Type::EmbeddedDocument);
      }
      push(mode::mDocument);
      return static_cast<DocumentReader*>(this);
    default:
      return NewTransitionError("ReadDocument", parent(), cur(), mode::mDocument,
                                {mode::mTopLevel, mode::mElement, mode::mValue}, "read");
  }
}

Result<ArrayReader*> extJSONValueReader::ReadArray() {
  switch (cur()) {
    case mode::mTopLevel:
      push(mode::mArray);
      return static_cast<ArrayReader*>(this);
    case mode::mArray:
      return static_cast<ArrayReader*>(this);  // the top-level array
    default:
      break;
  }
  DRAVO_RETURN_IF_ERROR(ensureElementValue(bt::Type::Array, mode::mArray, "ReadArray",
                                           {mode::mTopLevel, mode::mArray}));
  push(mode::mArray);
  return static_cast<ArrayReader*>(this);
}

Result<CodeWithScopeReader> extJSONValueReader::ReadCodeWithScope() {
  DRAVO_RETURN_IF_ERROR(
      ensureElementValue(bt::Type::CodeWithScope, mode::kNone, "ReadCodeWithScope"));
  // This yields the code and stops ahead of the scope's elements, which then come through
  // ReadElement on this same object. Pushing only afterwards leaves the reader on the element if
  // the parser fails.
  DRAVO_ASSIGN_OR_RETURN(extJSONValue v, p_.readValue(bt::Type::CodeWithScope));
  push(mode::mCodeWithScope);
  if (v.t != bt::Type::String) {
    return NewError(
        fmt::format("$code value should be string, but instead is {}", bt::String(v.t)));
  }
  CodeWithScopeReader out;
  out.code = std::move(v.s);
  out.scope = this;
  return out;
}

Result<ElementReader> extJSONValueReader::ReadElement() {
  const mode m = cur();
  if (m != mode::mTopLevel && m != mode::mDocument && m != mode::mCodeWithScope) {
    return NewTransitionError("ReadElement", parent(), m, mode::mElement,
                              {mode::mTopLevel, mode::mDocument, mode::mCodeWithScope}, "read");
  }
  Result<extJSONKey> k = p_.readKey();
  if (!k.ok()) {
    // Only ErrEOD ends the document; on any other failure the frames stay as they are and the
    // parser's error is passed on.
    if (!k.status().Is(ErrEOD())) return k.status();
    // Such a value ends in two braces. In {"c":{"$code":"f","$scope":{"x":1}},"n":2} readKey took
    // the scope's, and without this step the wrapper's would still be waiting where the key "n" is
    // due.
    if (m == mode::mCodeWithScope) {
      // Consume the closing brace of the surrounding code-with-scope object.
      DRAVO_RETURN_IF_ERROR(p_.peekType());
    }
    pop();
    return ErrEOD();
  }
  // This frame stays until the value is read or skipped, and meanwhile another ReadElement is
  // refused, which keeps keys and values in step.
  push(mode::mElement, k->t);
  ElementReader out;
  out.key = std::move(k->key);
  out.value = this;
  return out;
}

Result<ValueReader*> extJSONValueReader::ReadValue() {
  if (cur() != mode::mArray) {
    return NewTransitionError("ReadValue", parent(), cur(), mode::mValue, {mode::mArray}, "read");
  }
  Result<bt::Type> t = p_.peekType();
  if (!t.ok()) {
    // The end of the array removes its frame together with the element that held it; after any
    // other error the array frame remains.
    if (t.status().Is(ErrEOA())) pop();
    return t.status();
  }
  push(mode::mValue, *t);
  return static_cast<ValueReader*>(this);
}

Status extJSONValueReader::skipObject(bt::Type t) {
  // Counting brackets here would run on to the end of the enclosing container: in [{}, 3] it would
  // swallow the 3 and the closing bracket.
  if (t == bt::Type::EmbeddedDocument && p_.emptyObject()) {
    // Both braces were consumed when the type was peeked.
    p_.clearEmptyObject();
    return Status::OK();
  }
  // The count starts at one because peeking the type took the opening bracket. For
  // {"x":[1,{"y":2}]} it goes 1, 2, 3, 2, 1, 0. Objects and arrays share one counter, since the
  // parser already refuses a bracket of the wrong kind.
  int depth = 1;
  while (depth > 0) {
    p_.advanceState();
    switch (p_.state()) {
      case jsonParseState::jpsSawBeginObject:
      case jsonParseState::jpsSawBeginArray:
        ++depth;
        break;
      case jsonParseState::jpsSawEndObject:
      case jsonParseState::jpsSawEndArray:
        --depth;
        break;
      case jsonParseState::jpsInvalidState:
        return p_.err();
      // Input that ends before the count reaches zero must leave the loop here, or it would not
      // stop.
      case jsonParseState::jpsDoneState:
        return ErrInvalidJSON();
      default:
        break;
    }
  }
  return Status::OK();
}

Status extJSONValueReader::Skip() {
  const mode m = cur();
  if (m != mode::mElement && m != mode::mValue) {
    return NewTransitionError("Skip", parent(), m, mode::kNone, {mode::mElement, mode::mValue},
                              "read");
  }
  // The type has to be saved first, because after the pop curType describes the enclosing frame. A
  // skipped scalar is still taken from the parser, but its content is not interpreted.
  const bt::Type t = curType();
  pop();
  switch (t) {
    case bt::Type::EmbeddedDocument:
    case bt::Type::Array:
    case bt::Type::CodeWithScope:
      return skipObject(t);
    default:
      return p_.readValue(t).status();
  }
}

// The scalar reads: position check, the parser's value, its interpretation, then
// the pop (always, or only on success).
#define DRAVO_EJVR_READ(type, name)                                   \
  DRAVO_RETURN_IF_ERROR(ensureElementValue(type, mode::kNone, name)); \
  DRAVO_ASSIGN_OR_RETURN(extJSONValue v, p_.readValue(type))

Result<BinaryView> extJSONValueReader::ReadBinary() {
  DRAVO_EJVR_READ(bt::Type::Binary, "ReadBinary");
  Result<primitive::Binary> b = parseBinary(v);
  pop();
  if (!b.ok()) return b.status();
  // The bytes move into the reader so that the returned view outlives this call. The next
  // successful ReadBinary replaces them, so a caller that needs them longer must copy them.
  binary_ = std::move(b->Data);
  return BinaryView{binary_, b->Subtype};
}

Result<bool> extJSONValueReader::ReadBoolean() {
  DRAVO_EJVR_READ(bt::Type::Boolean, "ReadBoolean");
  if (v.t != bt::Type::Boolean) {
    return NewError(fmt::format("expected type bool, but got type {}", bt::String(v.t)));
  }
  pop();
  return v.b;
}

// The pop comes after the interpretation but does not depend on it. The parser has consumed the
// value either way, so after bad content, such as a number for $ref, the reader already stands on
// the container again.
Result<primitive::DBPointer> extJSONValueReader::ReadDBPointer() {
  DRAVO_EJVR_READ(bt::Type::DBPointer, "ReadDBPointer");
  Result<primitive::DBPointer> out = parseDBPointer(v);
  pop();
  return out;
}

Result<int64_t> extJSONValueReader::ReadDateTime() {
  DRAVO_EJVR_READ(bt::Type::DateTime, "ReadDateTime");
  Result<int64_t> out = parseDateTime(v);
  pop();
  return out;
}

Result<primitive::Decimal128> extJSONValueReader::ReadDecimal128() {
  DRAVO_EJVR_READ(bt::Type::Decimal128, "ReadDecimal128");
  Result<primitive::Decimal128> out = parseDecimal128(v);
  pop();
  return out;
}

Result<double> extJSONValueReader::ReadDouble() {
  DRAVO_EJVR_READ(bt::Type::Double, "ReadDouble");
  Result<double> out = parseDouble(v);
  pop();
  return out;
}

Result<int32_t> extJSONValueReader::ReadInt32() {
  DRAVO_EJVR_READ(bt::Type::Int32, "ReadInt32");
  Result<int32_t> out = parseInt32(v);
  pop();
  return out;
}

// Numbers are not widened: a plain 5 is peeked as Int32 and gives a mismatch here, while
// 2147483648 is peeked as Int64 and is accepted.
Result<int64_t> extJSONValueReader::ReadInt64() {
  DRAVO_EJVR_READ(bt::Type::Int64, "ReadInt64");
  Result<int64_t> out = parseInt64(v);
  pop();
  return out;
}

Result<std::string> extJSONValueReader::ReadJavascript() {
  DRAVO_EJVR_READ(bt::Type::JavaScript, "ReadJavascript");
  Result<std::string> out = parseJavascript(v);
  pop();
  return out;
}

Status extJSONValueReader::ReadMaxKey() {
  DRAVO_EJVR_READ(bt::Type::MaxKey, "ReadMaxKey");
  Status out = parseMinMaxKey(v, "max");
  pop();
  return out;
}

Status extJSONValueReader::ReadMinKey() {
  DRAVO_EJVR_READ(bt::Type::MinKey, "ReadMinKey");
  Status out = parseMinMaxKey(v, "min");
  pop();
  return out;
}

Status extJSONValueReader::ReadNull() {
  DRAVO_EJVR_READ(bt::Type::Null, "ReadNull");
  if (v.t != bt::Type::Null) {
    return NewError(fmt::format("expected type null but got type {}", bt::String(v.t)));
  }
  pop();
  return Status::OK();
}

Result<primitive::ObjectID> extJSONValueReader::ReadObjectID() {
  DRAVO_EJVR_READ(bt::Type::ObjectID, "ReadObjectID");
  Result<primitive::ObjectID> out = parseObjectID(v);
  pop();
  return out;
}

Result<primitive::Regex> extJSONValueReader::ReadRegex() {
  DRAVO_EJVR_READ(bt::Type::Regex, "ReadRegex");
  Result<primitive::Regex> out = parseRegex(v);
  pop();
  return out;
}

Result<std::string> extJSONValueReader::ReadString() {
  DRAVO_EJVR_READ(bt::Type::String, "ReadString");
  if (v.t != bt::Type::String) {
    return NewError(fmt::format("expected type string but got type {}", bt::String(v.t)));
  }
  pop();
  // v is a local about to go away, and without the move its member string would be copied into the
  // result.
  return std::move(v.s);
}

Result<std::string> extJSONValueReader::ReadSymbol() {
  DRAVO_EJVR_READ(bt::Type::Symbol, "ReadSymbol");
  Result<std::string> out = parseSymbol(v);
  pop();
  return out;
}

Result<primitive::Timestamp> extJSONValueReader::ReadTimestamp() {
  DRAVO_EJVR_READ(bt::Type::Timestamp, "ReadTimestamp");
  Result<primitive::Timestamp> out = parseTimestamp(v);
  pop();
  return out;
}

Status extJSONValueReader::ReadUndefined() {
  DRAVO_EJVR_READ(bt::Type::Undefined, "ReadUndefined");
  Status out = parseUndefined(v);
  pop();
  return out;
}

#undef DRAVO_EJVR_READ

}  // namespace dravo::bsonrw
