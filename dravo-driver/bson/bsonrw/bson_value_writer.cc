/*
 * Builds BSON by appending to one byte vector, with a stack of frames that records which
 * containers are open and where each one's length field lies. A value write goes through
 * writeElementHeader, which checks the position and emits type byte and key; the payload follows
 * and pop returns to the container. Containers reserve four length bytes when opened and have them
 * filled in when closed, so nested begin and end calls must pair up. Ending the top-level document
 * hands the bytes to the destination through Flush. The pool at the end resets writers and reuses
 * them together with their buffers.
 */
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

#include "dravo-driver/bson/bsonrw/text_forms.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/errors.h"

namespace dravo::bsonrw {

namespace {

// BSON integers are little-endian, so the bytes are taken by shifting and come out the same on a
// host of either byte order. The value 5 becomes 05 00 00 00.
void AppendU32(std::vector<uint8_t>* b, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  b->insert(b->end(), bytes, bytes + 4);
}

void AppendU64(std::vector<uint8_t>* b, uint64_t v) {
  // The low half goes first, which makes the eight bytes one little-endian number.
  AppendU32(b, static_cast<uint32_t>(v));
  AppendU32(b, static_cast<uint32_t>(v >> 32));
}

void AppendBytes(std::vector<uint8_t>* b, std::string_view s) {
  b->insert(b->end(), s.begin(), s.end());
}

void AppendBytes(std::vector<uint8_t>* b, std::span<const uint8_t> s) {
  b->insert(b->end(), s.begin(), s.end());
}

// Overwrites four bytes that must already exist, without growing the buffer. It fills the gaps
// left by reserveLength.
void PatchU32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 2] = static_cast<uint8_t>(v >> 16);
  (*b)[at + 3] = static_cast<uint8_t>(v >> 24);
}

// A pooled writer's private buffer above this is released rather than kept.
constexpr size_t kMaxPooledBuffer = size_t{1} << 20;

}  // namespace

MaxDocumentSizeExceededError::MaxDocumentSizeExceededError(int64_t size)
    : Error(fmt::format("document size ({}) is larger than the max int32", size)), size_(size) {}

FreeList<valueWriter>& vwPool() {
  // Allocated once and never destroyed, so the pool stays usable even while other static objects
  // are being torn down at exit.
  static FreeList<valueWriter>* const kPool = new FreeList<valueWriter>();
  return *kPool;
}

// Puts the writer at the top level with no document open. A caller's vector is not cleared, so
// output is appended after what it holds; a null pointer selects the private buffer, which is
// emptied but keeps its storage. The destination is dropped as well, so setDestination has to come
// after this call.
void valueWriter::reset(std::vector<uint8_t>* b) {
  if (stack_.capacity() == 0) stack_.reserve(5);
  stack_.resize(1);
  stack_[0].m = mode::mTopLevel;
  stack_[0].key.clear();
  stack_[0].arrkey = 0;
  stack_[0].start = 0;
  frame_ = 0;
  w_ = nullptr;
  top_open_ = false;
  if (b == nullptr) {
    own_.clear();
    buf_ = &own_;
  } else {
    buf_ = b;
  }
}

// Records where the length field begins, then fills it with zeros. An index is kept instead of a
// pointer because the vector may move its storage as it grows.
void valueWriter::reserveLength() {
  top().start = static_cast<int64_t>(buf_->size());
  AppendU32(buf_, 0);
}

// Enters a new frame. pop does not shrink the stack, so a slot may hold the key and counters of an
// earlier element and has to be cleared here.
void valueWriter::push(mode m) {
  ++frame_;
  if (static_cast<size_t>(frame_) >= stack_.size()) stack_.resize(static_cast<size_t>(frame_) + 1);
  vwState& s = top();
  s.key.clear();
  s.arrkey = 0;
  s.start = 0;
  s.m = m;
  if (m == mode::mDocument || m == mode::mArray || m == mode::mCodeWithScope) reserveLength();
}

// Leaves the current value or container. A container frame sits on top of the element or value
// frame that introduced it, so closing it removes two: TopLevel, Element, Document becomes
// TopLevel. A top-level frame stays in place.
void valueWriter::pop() {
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

// Writes the type byte, the key and its zero byte, or returns a transition error with the buffer
// untouched. Callers rely on that and append the payload afterwards. The allow_top_level flag
// changes just the list of modes in the error, not what is accepted.
Status valueWriter::writeElementHeader(bsontype::Type t, mode destination, const char* name,
                                       bool allow_top_level) {
  switch (cur()) {
    case mode::mElement:
      buf_->push_back(static_cast<uint8_t>(t));
      AppendBytes(buf_, std::string_view(top().key));
      buf_->push_back(0);
      return Status::OK();
    case mode::mValue: {
      buf_->push_back(static_cast<uint8_t>(t));
      // An int64 needs at most 20 characters, so the conversion always fits. to_chars adds no
      // closing zero, so the length comes from the returned pointer.
      char digits[24];
      const auto res = std::to_chars(digits, digits + sizeof digits, top().arrkey);
      AppendBytes(buf_, std::string_view(digits, static_cast<size_t>(res.ptr - digits)));
      buf_->push_back(0);
      return Status::OK();
    }
    default: {
      std::vector<mode> modes = {mode::mElement, mode::mValue};
      if (allow_top_level) modes.push_back(mode::mTopLevel);
      return NewTransitionError(name, parent(), cur(), destination, std::move(modes), "write");
    }
  }
}

// Fills in the length of the container in the current frame, after its last byte has been
// appended. The count includes the length field: an empty document starting at 10 ends at size 15
// and gets 5.
Status valueWriter::writeLength() {
  const int64_t size = static_cast<int64_t>(buf_->size());
  // The limit is applied to the whole buffer, including bytes that stood before this container.
  if (size > maxSize) return MakeError<MaxDocumentSizeExceededError>(size);
  const int64_t length = size - top().start;
  PatchU32(buf_, static_cast<size_t>(top().start), static_cast<uint32_t>(length));
  return Status::OK();
}

// The length counts the closing zero but not itself: "hi" becomes 03 00 00 00 68 69 00.
void valueWriter::appendString(std::string_view s) {
  AppendU32(buf_, static_cast<uint32_t>(s.size() + 1));
  AppendBytes(buf_, s);
  buf_->push_back(0);
}

Result<DocumentWriter*> valueWriter::WriteDocument() {
  if (cur() == mode::mTopLevel) {
    // A second opening would replace the recorded start, and the first length field would never be
    // filled in.
    if (top_open_) return NewError("WriteDocument: the top-level document is already open");
    // The top-level document has no type byte or key and reuses the existing frame, so its start
    // is stored there without a push.
    reserveLength();
    top_open_ = true;
    return static_cast<DocumentWriter*>(this);
  }
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::EmbeddedDocument, mode::mDocument,
                                           "WriteDocument", /*allow_top_level=*/true));
  push(mode::mDocument);
  return static_cast<DocumentWriter*>(this);
}

Result<ArrayWriter*> valueWriter::WriteArray() {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::Array, mode::mArray, "WriteArray"));
  push(mode::mArray);
  return static_cast<ArrayWriter*>(this);
}

// The value is a total length, the code string and a scope document, so the code has to be
// appended between the two reserved lengths. The caller then writes the scope as an ordinary
// document, and WriteDocumentEnd closes scope and value together.
Result<DocumentWriter*> valueWriter::WriteCodeWithScope(std::string_view code) {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::CodeWithScope, mode::mCodeWithScope,
                                           "WriteCodeWithScope"));
  push(mode::mCodeWithScope);
  appendString(code);
  // Stands in for the element frame below a normal document. pop removes two frames for the scope,
  // and with this one in between it lands on the code-with-scope frame, whose length is still
  // open.
  push(mode::mSpacer);
  push(mode::mDocument);
  return static_cast<DocumentWriter*>(this);
}

Status valueWriter::WriteBinary(std::span<const uint8_t> b) {
  return WriteBinaryWithSubtype(b, bsontype::BinaryGeneric);
}

Status valueWriter::WriteBinaryWithSubtype(std::span<const uint8_t> b, uint8_t btype) {
  DRAVO_RETURN_IF_ERROR(
      writeElementHeader(bsontype::Type::Binary, mode::kNone, "WriteBinaryWithSubtype"));
  // The old subtype repeats the length inside the payload, and the outer length covers that field:
  // 5 data bytes give outer 9 and inner 5, and no data gives 4 and 0.
  if (btype == bsontype::BinaryBinaryOld) {
    AppendU32(buf_, static_cast<uint32_t>(b.size() + 4));
    buf_->push_back(btype);
    AppendU32(buf_, static_cast<uint32_t>(b.size()));
  } else {
    AppendU32(buf_, static_cast<uint32_t>(b.size()));
    buf_->push_back(btype);
  }
  AppendBytes(buf_, b);
  pop();
  return Status::OK();
}

Status valueWriter::WriteBoolean(bool b) {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::Boolean, mode::kNone, "WriteBoolean"));
  buf_->push_back(b ? 1 : 0);
  pop();
  return Status::OK();
}

Status valueWriter::WriteDBPointer(std::string_view ns, const primitive::ObjectID& oid) {
  DRAVO_RETURN_IF_ERROR(
      writeElementHeader(bsontype::Type::DBPointer, mode::kNone, "WriteDBPointer"));
  appendString(ns);
  // The object id has a fixed size, so it follows the string without a length.
  AppendBytes(buf_, std::span<const uint8_t>(oid.bytes));
  pop();
  return Status::OK();
}

Status valueWriter::WriteDateTime(int64_t dt) {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::DateTime, mode::kNone, "WriteDateTime"));
  AppendU64(buf_, static_cast<uint64_t>(dt));
  pop();
  return Status::OK();
}

Status valueWriter::WriteDecimal128(primitive::Decimal128 d128) {
  DRAVO_RETURN_IF_ERROR(
      writeElementHeader(bsontype::Type::Decimal128, mode::kNone, "WriteDecimal128"));
  // The low 64 bits go first, keeping all 16 bytes little-endian.
  AppendU64(buf_, d128.Low());
  AppendU64(buf_, d128.High());
  pop();
  return Status::OK();
}

Status valueWriter::WriteDouble(double f) {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::Double, mode::kNone, "WriteDouble"));
  uint64_t bits;
  // Copies the bit pattern unchanged; a cast would convert the number instead. 1.5 ends up as 00
  // 00 00 00 00 00 f8 3f.
  std::memcpy(&bits, &f, sizeof bits);
  AppendU64(buf_, bits);
  pop();
  return Status::OK();
}

Status valueWriter::WriteInt32(int32_t i) {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::Int32, mode::kNone, "WriteInt32"));
  AppendU32(buf_, static_cast<uint32_t>(i));
  pop();
  return Status::OK();
}

Status valueWriter::WriteInt64(int64_t i) {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::Int64, mode::kNone, "WriteInt64"));
  AppendU64(buf_, static_cast<uint64_t>(i));
  pop();
  return Status::OK();
}

Status valueWriter::WriteJavascript(std::string_view code) {
  DRAVO_RETURN_IF_ERROR(
      writeElementHeader(bsontype::Type::JavaScript, mode::kNone, "WriteJavascript"));
  appendString(code);
  pop();
  return Status::OK();
}

// This type has no payload, so type byte and key are the complete value.
Status valueWriter::WriteMaxKey() {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::MaxKey, mode::kNone, "WriteMaxKey"));
  pop();
  return Status::OK();
}

Status valueWriter::WriteMinKey() {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::MinKey, mode::kNone, "WriteMinKey"));
  pop();
  return Status::OK();
}

Status valueWriter::WriteNull() {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::Null, mode::kNone, "WriteNull"));
  pop();
  return Status::OK();
}

Status valueWriter::WriteObjectID(const primitive::ObjectID& oid) {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::ObjectID, mode::kNone, "WriteObjectID"));
  AppendBytes(buf_, std::span<const uint8_t>(oid.bytes));
  pop();
  return Status::OK();
}

Status valueWriter::WriteRegex(std::string_view pattern, std::string_view options) {
  // Checked before the header is written, so a refused regex leaves no half element behind.
  // Pattern and options are stored as zero-terminated strings without a length.
  DRAVO_RETURN_IF_ERROR(bsoncore::ValidateRegex(pattern, options));
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::Regex, mode::kNone, "WriteRegex"));
  AppendBytes(buf_, pattern);
  buf_->push_back(0);
  // BSON expects the option letters in alphabetical order, so "mi" is stored as "im".
  AppendBytes(buf_, std::string_view(sortStringAlphebeticAscending(options)));
  buf_->push_back(0);
  pop();
  return Status::OK();
}

Status valueWriter::WriteString(std::string_view s) {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::String, mode::kNone, "WriteString"));
  appendString(s);
  pop();
  return Status::OK();
}

Status valueWriter::WriteSymbol(std::string_view symbol) {
  DRAVO_RETURN_IF_ERROR(writeElementHeader(bsontype::Type::Symbol, mode::kNone, "WriteSymbol"));
  appendString(symbol);
  pop();
  return Status::OK();
}

Status valueWriter::WriteTimestamp(uint32_t t, uint32_t i) {
  DRAVO_RETURN_IF_ERROR(
      writeElementHeader(bsontype::Type::Timestamp, mode::kNone, "WriteTimestamp"));
  // The increment takes the low half and the seconds the high half of one 64-bit number: t=2, i=1
  // becomes 01 00 00 00 02 00 00 00.
  AppendU32(buf_, i);
  AppendU32(buf_, t);
  pop();
  return Status::OK();
}

Status valueWriter::WriteUndefined() {
  DRAVO_RETURN_IF_ERROR(
      writeElementHeader(bsontype::Type::Undefined, mode::kNone, "WriteUndefined"));
  pop();
  return Status::OK();
}

Status valueWriter::WriteValueBytes(bsontype::Type t, std::span<const uint8_t> b) {
  // The bytes come from outside the writer (raw values, hooks): they must be
  // exactly one value of a known type, or the output would not read back.
  bsoncore::ReadResult<bsoncore::Value> v = bsoncore::ReadValue(b, t);
  // Bytes left over count as a failure too: five bytes offered as an int32 leave one behind. The
  // check precedes the header, so a refusal changes neither buffer nor position.
  if (!v.ok || !v.rest.empty()) {
    return NewError(fmt::format("WriteValueBytes: {} bytes are not one value of BSON type {:#x}",
                                b.size(), static_cast<uint8_t>(t)));
  }
  DRAVO_RETURN_IF_ERROR(writeElementHeader(t, mode::kNone, "WriteValueBytes"));
  AppendBytes(buf_, b);
  pop();
  return Status::OK();
}

// Starts an element but writes nothing yet. The type byte precedes the key in BSON and is not
// known until the value is written, so the key waits in the new frame.
Result<ValueWriter*> valueWriter::WriteDocumentElement(std::string_view key) {
  const mode m = cur();
  if (m != mode::mTopLevel && m != mode::mDocument) {
    return NewTransitionError("WriteDocumentElement", parent(), m, mode::mElement,
                              {mode::mTopLevel, mode::mDocument}, "write");
  }
  if (m == mode::mTopLevel && !top_open_) {
    return NewError("WriteDocumentElement: no document was begun");
  }
  // A zero byte would end the key early and let the rest of it be read as
  // further elements.
  DRAVO_RETURN_IF_ERROR(bsoncore::ValidateKey(key));
  push(mode::mElement);
  // Has to follow push, which clears the key. The copy also lets the caller's string go away
  // before the value is written.
  top().key.assign(key);
  return static_cast<ValueWriter*>(this);
}

Status valueWriter::WriteDocumentEnd() {
  const mode m = cur();
  if (m != mode::mTopLevel && m != mode::mDocument) {
    return NewError(fmt::format("incorrect mode to end document: {}", String(m)));
  }
  // Ending a top-level document never begun (or already ended) would patch a
  // length into bytes before it.
  if (m == mode::mTopLevel && !top_open_) {
    return NewError("incorrect mode to end document: no document was begun");
  }
  // The terminator is part of the document's length, so it is appended before writeLength
  // measures.
  buf_->push_back(0);
  DRAVO_RETURN_IF_ERROR(writeLength());
  if (m == mode::mTopLevel) {
    // The length has to be in place before the bytes are flushed. Clearing the flag first means
    // the document counts as ended even if the flush fails.
    top_open_ = false;
    DRAVO_RETURN_IF_ERROR(Flush());
  }
  pop();
  if (cur() == mode::mCodeWithScope) {
    // The scope of a code-with-scope value has just closed: close the value too.
    DRAVO_RETURN_IF_ERROR(writeLength());
    pop();
  }
  return Status::OK();
}

Result<ValueWriter*> valueWriter::WriteArrayElement() {
  if (cur() != mode::mArray) {
    return NewTransitionError("WriteArrayElement", parent(), cur(), mode::mValue, {mode::mArray},
                              "write");
  }
  // The array frame keeps the running index and the value frame gets a copy for its key, giving
  // "0", "1", "2". It is read before push because push puts another frame on top and zeroes its
  // counter.
  const int64_t index = top().arrkey++;
  push(mode::mValue);
  top().arrkey = index;
  return static_cast<ValueWriter*>(this);
}

Status valueWriter::WriteArrayEnd() {
  if (cur() != mode::mArray) {
    return NewError(fmt::format("incorrect mode to end array: {}", String(cur())));
  }
  buf_->push_back(0);
  DRAVO_RETURN_IF_ERROR(writeLength());
  pop();
  return Status::OK();
}

// Hands the finished bytes to the destination and empties the buffer. Without a destination they
// stay where they are, and after a failed write they are kept. Writing a SliceWriter's own vector
// to it would append the bytes to themselves, so that case is skipped.
Status valueWriter::Flush() {
  if (w_ == nullptr) return Status::OK();
  if (auto* sw = dynamic_cast<SliceWriter*>(w_); sw != nullptr && &sw->bytes == buf_) {
    return Status::OK();  // already appended in place
  }
  DRAVO_RETURN_IF_ERROR(w_->Write(*buf_));
  buf_->clear();
  return Status::OK();
}

void valueWriter::shrinkOwnBuffer(size_t max_capacity) {
  // Clearing a vector keeps its storage, so it is swapped with an empty temporary that frees it.
  // own_ keeps its address, and a buf_ pointing at it stays valid.
  if (own_.capacity() > max_capacity) std::vector<uint8_t>().swap(own_);
}

std::unique_ptr<BSONValueWriterPool> NewBSONValueWriterPool() {
  return std::make_unique<BSONValueWriterPool>();
}

std::unique_ptr<valueWriter> BSONValueWriterPool::GetWriter(ByteSink* w) {
  std::unique_ptr<valueWriter> vw = pool_.Get();
  // A SliceWriter's vector becomes the buffer itself, which saves a copy; another sink gets the
  // bytes from the private buffer on Flush.
  if (auto* sw = dynamic_cast<SliceWriter*>(w); sw != nullptr) {
    vw->reset(&sw->bytes);
  } else {
    vw->reset(nullptr);
  }
  // Comes after reset, which would otherwise set the destination back to null.
  vw->setDestination(w);
  return vw;
}

std::unique_ptr<ValueWriter> BSONValueWriterPool::Get(ByteSink* w) { return GetWriter(w); }

std::unique_ptr<ValueWriterFlusher> BSONValueWriterPool::GetAtModeElement(ByteSink* w) {
  std::unique_ptr<valueWriter> vw = GetWriter(w);
  // Allows a single value to be written with no document around it. The key is empty, so an int32
  // of 5 comes out as 10 00 05 00 00 00. Writing that value does not flush, so a sink other than a
  // SliceWriter receives nothing until Flush is called.
  vw->push(mode::mElement);
  return vw;
}

void BSONValueWriterPool::PutWriter(std::unique_ptr<valueWriter> w) {
  // Drop any hold on the caller's bytes; a private buffer keeps its storage
  // unless it grew large.
  w->reset(nullptr);
  // reset has already emptied the private buffer, so releasing it loses no data. A capacity of
  // exactly the limit is kept.
  w->shrinkOwnBuffer(kMaxPooledBuffer);
  pool_.Put(std::move(w));
}

}  // namespace dravo::bsonrw
