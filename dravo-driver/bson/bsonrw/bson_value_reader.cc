/*
 * Reads BSON from a byte buffer it does not own and refuses calls that do not fit the current
 * position. A stack of frames records where the reader is: ReadElement and ReadValue push a frame
 * with the type of the next value, and the typed reads check that frame, consume the bytes and pop
 * it. Embedded documents, arrays and code scopes push a further frame with their end offset, which
 * goes when their terminating zero byte is met. A value must be read or skipped before its
 * container can move on.
 */
#include "dravo-driver/bson/bsonrw/bson_value_reader.h"

#include <fmt/format.h>

#include <cstring>

#include "dravo-driver/bson/bsonrw/errors.h"

namespace dravo::bsonrw {

namespace {

// Widening each byte before the shift keeps it unsigned; a promoted int shifted by 24 could reach
// the sign bit. The result is little-endian whatever the host order: bytes 05 01 00 00 give 5 +
// 256 = 261.
uint32_t LoadU32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint64_t LoadU64(const uint8_t* p) { return LoadU32(p) | (uint64_t{LoadU32(p + 4)} << 32); }

// a + b in signed 32-bit arithmetic, wrapping as the length rules do.
int32_t Add32(int32_t a, int32_t b) {
  // The sum is taken unsigned because signed overflow is undefined. A length of 2147483647 plus 4
  // becomes -2147483645, which Skip and ReadValueBytes then reject as negative.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A byte in binary digits, without leading zeros.
std::string Binary8(uint8_t b) {
  std::string out;
  for (int i = 7; i >= 0; --i) {
    const bool bit = (b >> i) & 1;
    // The i == 0 test makes zero come out as "0" and not as an empty string; 5 gives "101".
    if (bit || !out.empty() || i == 0) out.push_back(bit ? '1' : '0');
  }
  return out;
}

const std::vector<mode>& ElementOrValue() {
  static const std::vector<mode>* const kModes =
      new std::vector<mode>{mode::mElement, mode::mValue};
  return *kModes;
}

}  // namespace

Status NewTypeMismatchError(bsontype::Type current, bsontype::Type wanted) {
  return NewError(fmt::format("positioned on {}, but attempted to read {}",
                              bsontype::String(current), bsontype::String(wanted)));
}

FreeList<valueReader>& vrPool() {
  static FreeList<valueReader>* const kPool = new FreeList<valueReader>();
  return *kPool;
}

// The reader keeps a span and no copy, so the caller's bytes must stay alive and unchanged while
// it is in use.
std::unique_ptr<ValueReader> NewBSONDocumentReader(std::span<const uint8_t> b) {
  auto vr = std::make_unique<valueReader>();
  vr->reset(b);
  return vr;
}

std::unique_ptr<ValueReader> NewBSONValueReader(bsontype::Type t, std::span<const uint8_t> val) {
  auto vr = std::make_unique<valueReader>();
  vr->resetValue(t, val);
  return vr;
}

// Returns the reader to a single top-level frame and drops the earlier position. The stack keeps
// its capacity, so a reused reader need not allocate again for the same nesting.
void valueReader::reset(std::span<const uint8_t> b, int depth) {
  if (stack_.capacity() == 0) stack_.reserve(5);
  stack_.resize(1);
  stack_[0] = vrState{mode::mTopLevel, bsontype::Type{}, 0};
  d_ = b;
  offset_ = 0;
  frame_ = 0;
  depth_ = depth;
}

void valueReader::resetValue(bsontype::Type t, std::span<const uint8_t> val) {
  reset(val);
  // With a value frame at the bottom, finishing the value takes frame_ to -1, which is why Type
  // and nextElementLength test for frame_ >= 0.
  stack_[0] = vrState{mode::mValue, t, 0};
}

void valueReader::pushElement(bsontype::Type t) {
  advanceFrame();
  top().m = mode::mElement;
  top().vType = t;
}

void valueReader::advanceFrame() {
  ++frame_;
  // Slots left over from earlier, deeper nesting are reused, so the new top is cleared to keep an
  // old type or end offset from showing through.
  if (static_cast<size_t>(frame_) >= stack_.size()) stack_.resize(static_cast<size_t>(frame_) + 1);
  top() = vrState{};
}

void valueReader::pop() {
  switch (cur()) {
    case mode::mElement:
    case mode::mValue:
      frame_ -= 1;
      break;
    case mode::mDocument:
    case mode::mArray:
    case mode::mCodeWithScope:
      // A container sits above the element or value frame that introduced it, so both go at once:
      // element at frame 1 and document at frame 2 lead back to frame 0.
      frame_ -= 2;
      --depth_;
      break;
    default:
      break;
  }
}

Status valueReader::invalidTransition(const char* name, mode destination,
                                      std::vector<mode> modes) const {
  return NewTransitionError(name, parent(), cur(), destination, std::move(modes), "read");
}

// Gate for the typed reads: the mode is tested first, then the type, and nothing moves, so after a
// type mismatch the caller can still read the value by its real type or skip it.
Status valueReader::checkValue(const char* name, bsontype::Type t, mode destination) const {
  const mode m = cur();
  if (m != mode::mElement && m != mode::mValue) {
    return invalidTransition(name, destination, ElementOrValue());
  }
  const bsontype::Type have = stack_[static_cast<size_t>(frame_)].vType;
  if (have != t) return NewTypeMismatchError(have, t);
  return Status::OK();
}

// Called before a container is pushed, so a refusal leaves the reader on the element. The error
// reports the depth that would have been reached.
Status valueReader::checkDepth() const {
  if (depth_ + 1 > kMaxNestingDepth) return NewNestingDepthError(depth_ + 1);
  return Status::OK();
}

// ---- primitive reads ----

Status valueReader::readByte(uint8_t* b) {
  // The bounds test comes before the access, and offset_ moves only on success; the fixed-size
  // reads below keep the same rule.
  if (offset_ + 1 > static_cast<int64_t>(d_.size())) return ErrEOF();
  *b = d_[static_cast<size_t>(offset_)];
  offset_ += 1;
  return Status::OK();
}

Status valueReader::readLength(int32_t* l) {
  uint32_t v;
  DRAVO_RETURN_IF_ERROR(readu32(&v));
  *l = static_cast<int32_t>(v);
  return Status::OK();
}

Status valueReader::readu32(uint32_t* v) {
  if (offset_ + 4 > static_cast<int64_t>(d_.size())) return ErrEOF();
  *v = LoadU32(d_.data() + offset_);
  offset_ += 4;
  return Status::OK();
}

Status valueReader::readi64(int64_t* v) {
  uint64_t u;
  DRAVO_RETURN_IF_ERROR(readu64(&u));
  *v = static_cast<int64_t>(u);
  return Status::OK();
}

Status valueReader::readu64(uint64_t* v) {
  if (offset_ + 8 > static_cast<int64_t>(d_.size())) return ErrEOF();
  *v = LoadU64(d_.data() + offset_);
  offset_ += 8;
  return Status::OK();
}

Status valueReader::peekLength(int32_t* l) const {
  if (offset_ + 4 > static_cast<int64_t>(d_.size())) return ErrEOF();
  *l = static_cast<int32_t>(LoadU32(d_.data() + offset_));
  return Status::OK();
}

// The span points into the input and copies nothing. The negative test must precede the cast to
// size_t, where -1 would become a huge count.
Status valueReader::readBytes(int32_t length, std::span<const uint8_t>* out) {
  if (length < 0) return NewError(fmt::format("invalid length: {}", length));
  if (offset_ + length > static_cast<int64_t>(d_.size())) return ErrEOF();
  *out = d_.subspan(static_cast<size_t>(offset_), static_cast<size_t>(length));
  offset_ += length;
  return Status::OK();
}

Status valueReader::readCString(std::string* s) {
  const size_t start = static_cast<size_t>(offset_);
  const void* z =
      start < d_.size() ? std::memchr(d_.data() + start, 0, d_.size() - start) : nullptr;
  if (z == nullptr) return ErrEOF();
  const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(z) - d_.data());
  s->assign(reinterpret_cast<const char*>(d_.data()) + start, end - start);
  offset_ = static_cast<int64_t>(end) + 1;
  return Status::OK();
}

Status valueReader::readString(std::string* s) {
  int32_t l;
  DRAVO_RETURN_IF_ERROR(readLength(&l));
  // The order decides the error: a length beyond the buffer is EOF, while a zero or negative one
  // passes this test and is refused next.
  if (offset_ + l > static_cast<int64_t>(d_.size())) return ErrEOF();
  if (l <= 0) return NewError(fmt::format("invalid string length: {}", l));
  const uint8_t last = d_[static_cast<size_t>(offset_ + l - 1)];
  if (last != 0) {
    return NewError(fmt::format("string does not end with null byte, but with {}", last));
  }
  // The length counts the trailing zero byte: "hi" has length 3, and 2 characters are copied.
  // Length 1 is the empty string.
  s->assign(reinterpret_cast<const char*>(d_.data()) + offset_, static_cast<size_t>(l - 1));
  offset_ += l;
  return Status::OK();
}

Status valueReader::pushDocument() {
  advanceFrame();
  top().m = mode::mDocument;
  ++depth_;
  int32_t l;
  DRAVO_RETURN_IF_ERROR(readLength(&l));
  // The length includes its own four bytes, already read. A document starting at 10 with length 5
  // leaves offset_ at 14 and end at 14 + 5 - 4 = 15, just past its zero byte.
  top().end = offset_ + l - 4;
  return Status::OK();
}

Status valueReader::pushArray() {
  advanceFrame();
  top().m = mode::mArray;
  ++depth_;
  int32_t l;
  DRAVO_RETURN_IF_ERROR(readLength(&l));
  top().end = offset_ + l - 4;
  return Status::OK();
}

Status valueReader::pushCodeWithScope(int64_t* length) {
  advanceFrame();
  top().m = mode::mCodeWithScope;
  ++depth_;
  int32_t l;
  DRAVO_RETURN_IF_ERROR(readLength(&l));
  top().end = offset_ + l - 4;
  *length = l;
  return Status::OK();
}

// Gives the size of the pending value counted from offset_, without consuming anything. It comes
// from the type alone, from the length prefix, or for a regex from a search for its two zero
// bytes.
Result<int64_t> valueReader::nextElementLength() const {
  const bsontype::Type t =
      frame_ >= 0 ? stack_[static_cast<size_t>(frame_)].vType : bsontype::Type{};
  int32_t l = 0;
  switch (t) {
    case bsontype::Type::Double:
    case bsontype::Type::DateTime:
    case bsontype::Type::Timestamp:
    case bsontype::Type::Int64:
      return int64_t{8};
    case bsontype::Type::String:
    case bsontype::Type::JavaScript:
    case bsontype::Type::Symbol:
      DRAVO_RETURN_IF_ERROR(peekLength(&l));
      // The prefix does not count itself, hence 4 more: "hi" takes 3 + 4 = 7 bytes.
      return int64_t{Add32(l, 4)};
    case bsontype::Type::EmbeddedDocument:
    case bsontype::Type::Array:
    case bsontype::Type::CodeWithScope:
      DRAVO_RETURN_IF_ERROR(peekLength(&l));
      // These lengths already include their own prefix.
      return int64_t{l};
    case bsontype::Type::Binary:
      DRAVO_RETURN_IF_ERROR(peekLength(&l));
      // Four bytes of prefix and one of subtype come on top of the data.
      return int64_t{Add32(l, 5)};
    case bsontype::Type::Undefined:
    case bsontype::Type::Null:
    case bsontype::Type::MaxKey:
    case bsontype::Type::MinKey:
      return int64_t{0};
    case bsontype::Type::ObjectID:
      return int64_t{12};
    case bsontype::Type::Boolean:
      return int64_t{1};
    case bsontype::Type::Regex: {
      const size_t start = static_cast<size_t>(offset_);
      if (start >= d_.size()) return ErrEOF();
      const void* z1 = std::memchr(d_.data() + start, 0, d_.size() - start);
      if (z1 == nullptr) return ErrEOF();
      const size_t after1 = static_cast<size_t>(static_cast<const uint8_t*>(z1) - d_.data()) + 1;
      const void* z2 =
          after1 < d_.size() ? std::memchr(d_.data() + after1, 0, d_.size() - after1) : nullptr;
      if (z2 == nullptr) return ErrEOF();
      // Both zero bytes count: pattern "ab" with options "i" spans 3 + 2 = 5 bytes.
      return static_cast<int64_t>(static_cast<const uint8_t*>(z2) - d_.data()) + 1 -
             static_cast<int64_t>(start);
    }
    case bsontype::Type::DBPointer:
      DRAVO_RETURN_IF_ERROR(peekLength(&l));
      return int64_t{Add32(l, 16)};
    case bsontype::Type::Int32:
      return int64_t{4};
    case bsontype::Type::Decimal128:
      return int64_t{16};
  }
  return NewError(
      fmt::format("attempted to read bytes of unknown BSON type {}", bsontype::String(t)));
}

// ---- contract operations ----

bsontype::Type valueReader::Type() const {
  return frame_ >= 0 ? stack_[static_cast<size_t>(frame_)].vType : bsontype::Type{};
}

// The returned value reader is this same object, now on the element frame, so calling ReadElement
// again before the value is read or skipped is refused.
Result<ElementReader> valueReader::ReadElement() {
  const mode m = cur();
  if (m != mode::mTopLevel && m != mode::mDocument && m != mode::mCodeWithScope) {
    return invalidTransition("ReadElement", mode::mElement,
                             {mode::mTopLevel, mode::mDocument, mode::mCodeWithScope});
  }
  uint8_t t;
  DRAVO_RETURN_IF_ERROR(readByte(&t));
  if (t == 0) {
    // readByte has moved past the zero, so equality with end means it is the terminator at the
    // declared place; a zero type byte anywhere else contradicts the length.
    if (offset_ == top().end) {
      pop();
      return ErrEOD();
    }
    return NewError(fmt::format("document is invalid, end byte is at {}, but null byte found at {}",
                                top().end, offset_));
  }
  ElementReader el;
  DRAVO_RETURN_IF_ERROR(readCString(&el.key));
  // Pushed only after the key was read, so a broken key leaves no element frame behind.
  pushElement(static_cast<bsontype::Type>(t));
  el.value = this;
  return el;
}

Result<ValueReader*> valueReader::ReadValue() {
  if (cur() != mode::mArray) return invalidTransition("ReadValue", mode::mValue, {mode::mArray});
  uint8_t t;
  DRAVO_RETURN_IF_ERROR(readByte(&t));
  if (t == 0) {
    if (offset_ == top().end) {
      pop();
      return ErrEOA();
    }
    return NewError(fmt::format("document is invalid, end byte is at {}, but null byte found at {}",
                                top().end, offset_));
  }
  // The index key is read past without being examined.
  const size_t start = static_cast<size_t>(offset_);
  const void* z =
      start < d_.size() ? std::memchr(d_.data() + start, 0, d_.size() - start) : nullptr;
  if (z == nullptr) return ErrEOF();
  offset_ = static_cast<int64_t>(static_cast<const uint8_t*>(z) - d_.data()) + 1;
  advanceFrame();
  top().m = mode::mValue;
  top().vType = static_cast<bsontype::Type>(t);
  return static_cast<ValueReader*>(this);
}

Result<DocumentReader*> valueReader::ReadDocument() {
  switch (cur()) {
    case mode::mTopLevel: {
      if (depth_ + 1 > kMaxNestingDepth) return NewNestingDepthError(depth_ + 1);
      int32_t l;
      DRAVO_RETURN_IF_ERROR(readLength(&l));
      // The outermost document has to fill the buffer exactly; trailing bytes are refused here.
      if (static_cast<int64_t>(l) != static_cast<int64_t>(d_.size())) {
        return NewError("invalid document length");
      }
      // Frame 0 itself serves as the document's frame, so nothing is pushed and the mode stays
      // mTopLevel, which ReadElement accepts.
      top().end = offset_ + l - 4;
      depth_ += 1;
      return static_cast<DocumentReader*>(this);
    }
    case mode::mElement:
    case mode::mValue: {
      DRAVO_RETURN_IF_ERROR(
          checkValue("ReadDocument", bsontype::Type::EmbeddedDocument, mode::mDocument));
      DRAVO_RETURN_IF_ERROR(checkDepth());
      DRAVO_RETURN_IF_ERROR(pushDocument());
      return static_cast<DocumentReader*>(this);
    }
    default:
      return invalidTransition("ReadDocument", mode::mDocument,
                               {mode::mTopLevel, mode::mElement, mode::mValue});
  }
}

Result<ArrayReader*> valueReader::ReadArray() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadArray", bsontype::Type::Array, mode::mArray));
  DRAVO_RETURN_IF_ERROR(checkDepth());
  DRAVO_RETURN_IF_ERROR(pushArray());
  return static_cast<ArrayReader*>(this);
}

Result<CodeWithScopeReader> valueReader::ReadCodeWithScope() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadCodeWithScope", bsontype::Type::CodeWithScope));
  DRAVO_RETURN_IF_ERROR(checkDepth());
  int32_t total, strlength;
  DRAVO_RETURN_IF_ERROR(readLength(&total));
  DRAVO_RETURN_IF_ERROR(readLength(&strlength));
  // The code is stored without its last byte, and size() - 1 would wrap around for a length of
  // zero.
  if (strlength <= 0) return NewError(fmt::format("invalid string length: {}", strlength));
  std::span<const uint8_t> code;
  DRAVO_RETURN_IF_ERROR(readBytes(strlength, &code));
  CodeWithScopeReader out;
  out.code.assign(reinterpret_cast<const char*>(code.data()), code.size() - 1);
  int64_t scope_length;
  // The scope's frame sits on the element frame, and ReadElement pops both when the scope ends.
  // The caller reads the scope through this object like a document.
  DRAVO_RETURN_IF_ERROR(pushCodeWithScope(&scope_length));
  // The 8 stands for the two 4-byte lengths read above. Code "x" has strlength 2 and an empty
  // scope has length 5, so total must be 2 + 8 + 5 = 15.
  const int64_t components = int64_t{Add32(strlength, 8)} + scope_length;
  if (components != total) {
    return NewError(fmt::format(
        "length of CodeWithScope does not match lengths of components; total: {}; components: {}",
        total, components));
  }
  out.scope = this;
  return out;
}

// The data in the result is a view into the input buffer, so it must not be used after that buffer
// is gone.
Result<BinaryView> valueReader::ReadBinary() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadBinary", bsontype::Type::Binary));
  int32_t length;
  DRAVO_RETURN_IF_ERROR(readLength(&length));
  uint8_t subtype;
  DRAVO_RETURN_IF_ERROR(readByte(&subtype));
  // The old layout carries its own data length after the subtype. An outer length
  // of exactly 4 is that inner length alone (empty data, as AppendBinary writes it);
  // reading it as data would turn an empty value into four zero bytes.
  if (subtype == bsontype::BinaryBinaryOld && length >= 4) {
    DRAVO_RETURN_IF_ERROR(readLength(&length));
  }
  BinaryView out;
  DRAVO_RETURN_IF_ERROR(readBytes(length, &out.data));
  out.subtype = subtype;
  pop();
  return out;
}

Result<bool> valueReader::ReadBoolean() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadBoolean", bsontype::Type::Boolean));
  uint8_t b;
  DRAVO_RETURN_IF_ERROR(readByte(&b));
  if (b > 1) return NewError(fmt::format("invalid byte for boolean, {}", Binary8(b)));
  pop();
  return b == 1;
}

Result<primitive::DBPointer> valueReader::ReadDBPointer() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadDBPointer", bsontype::Type::DBPointer));
  primitive::DBPointer out;
  DRAVO_RETURN_IF_ERROR(readString(&out.DB));
  std::span<const uint8_t> oid;
  DRAVO_RETURN_IF_ERROR(readBytes(12, &oid));
  std::memcpy(out.Pointer.bytes.data(), oid.data(), 12);
  pop();
  return out;
}

Result<int64_t> valueReader::ReadDateTime() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadDateTime", bsontype::Type::DateTime));
  int64_t v;
  DRAVO_RETURN_IF_ERROR(readi64(&v));
  pop();
  return v;
}

Result<primitive::Decimal128> valueReader::ReadDecimal128() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadDecimal128", bsontype::Type::Decimal128));
  // Testing all 16 bytes up front keeps a short value from being half consumed.
  if (offset_ + 16 > static_cast<int64_t>(d_.size())) return ErrEOF();
  uint64_t l, h;
  DRAVO_RETURN_IF_ERROR(readu64(&l));
  DRAVO_RETURN_IF_ERROR(readu64(&h));
  pop();
  // The low word is stored first, but the constructor takes the high word first.
  return primitive::Decimal128(h, l);
}

Result<double> valueReader::ReadDouble() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadDouble", bsontype::Type::Double));
  uint64_t bits;
  DRAVO_RETURN_IF_ERROR(readu64(&bits));
  pop();
  double f;
  // Copying the bits avoids reading a uint64_t through a double pointer, which the aliasing rules
  // forbid.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

Result<int32_t> valueReader::ReadInt32() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadInt32", bsontype::Type::Int32));
  // Popped before the read, so if the bytes run out the reader is already back on the enclosing
  // frame. ReadDateTime, in contrast, pops only after success.
  pop();
  int32_t v;
  DRAVO_RETURN_IF_ERROR(readLength(&v));
  return v;
}

Result<int64_t> valueReader::ReadInt64() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadInt64", bsontype::Type::Int64));
  pop();
  int64_t v;
  DRAVO_RETURN_IF_ERROR(readi64(&v));
  return v;
}

Result<std::string> valueReader::ReadJavascript() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadJavascript", bsontype::Type::JavaScript));
  pop();
  std::string s;
  DRAVO_RETURN_IF_ERROR(readString(&s));
  return s;
}

Status valueReader::ReadMaxKey() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadMaxKey", bsontype::Type::MaxKey));
  // MaxKey, MinKey, Null and Undefined have no payload, so popping the frame is the whole read.
  pop();
  return Status::OK();
}

Status valueReader::ReadMinKey() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadMinKey", bsontype::Type::MinKey));
  pop();
  return Status::OK();
}

Status valueReader::ReadNull() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadNull", bsontype::Type::Null));
  pop();
  return Status::OK();
}

Result<primitive::ObjectID> valueReader::ReadObjectID() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadObjectID", bsontype::Type::ObjectID));
  std::span<const uint8_t> b;
  DRAVO_RETURN_IF_ERROR(readBytes(12, &b));
  primitive::ObjectID oid;
  std::memcpy(oid.bytes.data(), b.data(), 12);
  pop();
  return oid;
}

Result<primitive::Regex> valueReader::ReadRegex() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadRegex", bsontype::Type::Regex));
  primitive::Regex out;
  DRAVO_RETURN_IF_ERROR(readCString(&out.Pattern));
  DRAVO_RETURN_IF_ERROR(readCString(&out.Options));
  pop();
  return out;
}

Result<std::string> valueReader::ReadString() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadString", bsontype::Type::String));
  pop();
  std::string s;
  DRAVO_RETURN_IF_ERROR(readString(&s));
  return s;
}

Result<std::string> valueReader::ReadSymbol() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadSymbol", bsontype::Type::Symbol));
  pop();
  std::string s;
  DRAVO_RETURN_IF_ERROR(readString(&s));
  return s;
}

Result<primitive::Timestamp> valueReader::ReadTimestamp() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadTimestamp", bsontype::Type::Timestamp));
  if (offset_ + 8 > static_cast<int64_t>(d_.size())) return ErrEOF();
  primitive::Timestamp ts;
  DRAVO_RETURN_IF_ERROR(readu32(&ts.I));
  DRAVO_RETURN_IF_ERROR(readu32(&ts.T));
  pop();
  return ts;
}

Status valueReader::ReadUndefined() {
  DRAVO_RETURN_IF_ERROR(checkValue("ReadUndefined", bsontype::Type::Undefined));
  pop();
  return Status::OK();
}

Status valueReader::Skip() {
  const mode m = cur();
  if (m != mode::mElement && m != mode::mValue) {
    return invalidTransition("Skip", mode::kNone, ElementOrValue());
  }
  DRAVO_ASSIGN_OR_RETURN(int64_t length, nextElementLength());
  // A negative length, whether stored that way or wrapped in Add32, ends here with the frame still
  // in place.
  if (length < 0) return NewError(fmt::format("invalid value length: {}", length));
  Status result;
  if (offset_ + length > static_cast<int64_t>(d_.size())) {
    result = ErrEOF();
  } else {
    offset_ += length;
  }
  // Also popped when the value runs past the buffer; offset_ then stays at the value's start.
  pop();
  return result;
}

// Appends the raw bytes to dst and keeps what it already holds. For an element or value the type
// is returned too; the top level has none, so an empty Type comes back.
Result<bsontype::Type> valueReader::ReadValueBytes(std::vector<uint8_t>* dst) {
  switch (cur()) {
    case mode::mTopLevel: {
      int32_t l;
      DRAVO_RETURN_IF_ERROR(peekLength(&l));
      if (l < 0) return NewError(fmt::format("invalid value length: {}", l));
      if (offset_ + l > static_cast<int64_t>(d_.size())) return ErrEOF();
      dst->insert(dst->end(), d_.begin() + offset_, d_.begin() + offset_ + l);
      offset_ += l;
      return bsontype::Type{};
    }
    case mode::mElement:
    case mode::mValue: {
      DRAVO_ASSIGN_OR_RETURN(int64_t length, nextElementLength());
      if (length < 0) return NewError(fmt::format("invalid value length: {}", length));
      // Saved before the pop, after which top() is a different frame.
      const bsontype::Type t = top().vType;
      const bool fits = offset_ + length <= static_cast<int64_t>(d_.size());
      if (fits) {
        dst->insert(dst->end(), d_.begin() + offset_, d_.begin() + offset_ + length);
        offset_ += length;
      }
      pop();
      // Reported after the pop, so dst is unchanged but the value can no longer be read.
      if (!fits) return ErrEOF();
      return t;
    }
    default:
      return invalidTransition("ReadValueBytes", mode::kNone, ElementOrValue());
  }
}

}  // namespace dravo::bsonrw
