/*
 * Walks raw BSON in place and builds lookup, indexing, listing and validation on that one walk.
 * ElementCursor reads the length prefix once, fixes where the elements must end, and then steps
 * from type byte to key to value. Document and Array operations run a fresh cursor per call and
 * ask it for a fault once it stops, so a clean end and damaged bytes stay distinct. Element splits
 * its own bytes again, because it can be made from bytes no cursor has checked.
 */
#include "dravo-driver/x/bsonx/bsoncore/document.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/internal.h"
#include "internal/textfmt/quote.h"

namespace dravo::bsoncore {

// --- ElementCursor ------------------------------------------------------------

ElementCursor::ElementCursor(Document doc, Mode mode) : view_(doc.Bytes()), mode_(mode) {
  const uint8_t* base = view_.data();
  const size_t size = view_.size();
  // The kShort exits here leave pos_ null, which is how status() tells a bad prefix from a bad
  // element.
  if (size < 4) {
    Fail(Fault::kShort);
    return;
  }
  declared_ = internal::LoadI32(base);
  if (declared_ < 0) {
    Fail(Fault::kShort);
    return;
  }
  if (mode == Mode::kValidate) {
    if (declared_ > static_cast<int64_t>(size)) {
      Fail(Fault::kLength);
      return;
    }
    // Below 5 the terminator would lie inside the length prefix.
    if (declared_ < EmptyDocumentLength || base[declared_ - 1] != 0x00) {
      Fail(Fault::kTerminator);
      return;
    }
  }
  pos_ = base + 4;
  limit_ = base + std::min<int64_t>(declared_, static_cast<int64_t>(size));
  // The walk goes on while more than one declared byte is left. A declared end past
  // the bytes (walk mode only) is never formed as an address: the walk meets the
  // end of the bytes first, and that is a fault.
  const int64_t stop = declared_ > 4 ? declared_ - 1 : 4;
  // With 10 bytes present, a declared 11 gives stop 10, and a walk ending exactly there is clean,
  // lacking only the terminator. A declared 12 gives stop 11, so reaching the end of the bytes is
  // kShort.
  if (stop > static_cast<int64_t>(size)) {
    stop_ = limit_;
    short_at_stop_ = true;
  } else {
    stop_ = base + stop;
  }
}

// Setting at_end_ makes each later Next() return false at once, so the first fault is the one
// status() reports.
bool ElementCursor::Fail(Fault f) {
  fault_ = f;
  at_end_ = true;
  return false;
}

bool ElementCursor::Next() {
  if (at_end_) return false;
  const uint8_t* p = pos_;
  // limit_ takes in the terminator's byte, so a last value can run one byte past stop_. Walk mode
  // accepts that; validate mode reports kTerminator.
  if (p >= stop_) {
    if (short_at_stop_) return Fail(Fault::kShort);
    at_end_ = true;
    // Validate: the terminator must sit right behind the last element.
    if (mode_ == Mode::kValidate && p != stop_) return Fail(Fault::kTerminator);
    return false;
  }
  if (p >= limit_) return Fail(Fault::kShort);
  const size_t avail = static_cast<size_t>(limit_ - p);
  // The search starts at 1 so that a 0x00 type byte is not taken for the key's end. For 10 62 00
  // 01 00 00 00, k is 2, the key is 1 byte long and the value starts at offset 3.
  const size_t k = internal::FindNulFrom(p, 1, avail);
  if (k >= avail) return Fail(Fault::kShort);
  const uint8_t* value = p + k + 1;
  const size_t value_avail = avail - k - 1;
  const int64_t len = internal::ValueLengthAt(value, value_avail, *p);
  // The length is checked before it moves any pointer. On failure pos_ still marks the element
  // that could not be read, and status() cuts the remaining bytes from there.
  if (len < 0 || len > static_cast<int64_t>(value_avail)) return Fail(Fault::kShort);
  elem_ = p;
  key_len_ = k - 1;
  value_ = value;
  value_len_ = static_cast<size_t>(len);
  pos_ = value + len;
  return true;
}

Status ElementCursor::status() const {
  switch (fault_) {
    case Fault::kNone:
      return Status::OK();
    case Fault::kShort:
      // Before the first element (a short or negative prefix) the rest is what the
      // prefix read left: the input when it was short, the bytes after it otherwise.
      if (pos_ == nullptr) {
        return NewInsufficientBytesError(view_, view_.size() < 4 ? view_ : view_.subspan(4));
      }
      return NewInsufficientBytesError(
          view_, view_.subspan(std::min(static_cast<size_t>(pos_ - view_.data()), view_.size())));
    case Fault::kLength:
      return NewDocumentLengthError(declared_, static_cast<int64_t>(view_.size()));
    case Fault::kTerminator:
      return MakeError<ValidationError>("document or array end is missing null byte");
  }
  return Status::OK();
}

namespace {

using bsontype::Type;

// Returns true iff key is the decimal text of position (no sign, no leading zero).
bool IsArrayKey(ByteView key, size_t position) {
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, position);
  const auto n = static_cast<size_t>(r.ptr - buf);
  return key.size() == n && std::memcmp(key.data(), buf, n) == 0;
}

Status ValidateContainer(ByteView view, bool is_array) {
  if (is_array) {
    // Checked before the cursor runs, which would report the same excess as a document length
    // error.
    ReadResult<int32_t> len = ReadLength(view);
    if (len.ok && len.value > static_cast<int64_t>(view.size())) {
      return NewArrayLengthError(len.value, static_cast<int64_t>(view.size()));
    }
  }
  ElementCursor c(Document(view), ElementCursor::Mode::kValidate);
  size_t position = 0;
  while (c.Next()) {
    // Keys are compared with a running count, so a gap, a repeat or "01" in place of "1" fails at
    // the first such element, ahead of faults further on.
    if (is_array && !IsArrayKey(c.KeyBytes(), position)) {
      return NewError("array key " + textfmt::Quote(std::string(c.Key())) +
                      " is out of order or invalid");
    }
    ++position;
  }
  return c.status();
}

Status CollectValues(ByteView view, std::vector<Value>* out) {
  // The braces matter: with parentheses this line would declare a function taking a Document.
  ElementCursor c{Document(view)};
  while (c.Next()) out->push_back(c.Value());
  return c.status();
}

// Keys hold no 0x00 byte: one that does is equal to none.
bool HasNul(std::string_view key) { return key.find('\0') != std::string_view::npos; }

}  // namespace

// --- Document ---------------------------------------------------------------

Result<Value> Document::LookupErr(std::span<const std::string_view> keys) const {
  if (keys.empty()) return ErrEmptyKey();
  const std::string_view first = keys.front();
  if (HasNul(first)) {
    // The bytes must still be walkable for the answer to be "not found".
    ElementCursor c(*this);
    while (c.Next()) {
    }
    if (c.Failed()) return c.status();
    return ErrElementNotFound();
  }
  // The walk ends at the first match, so damage behind it goes unnoticed, while damage before it
  // is returned instead of the value.
  ElementCursor c(*this);
  while (c.Next()) {
    if (c.Key() != first) continue;
    const Value v = c.Value();
    if (keys.size() == 1) return v;
    if (v.Type != Type::EmbeddedDocument && v.Type != Type::Array) {
      return MakeError<InvalidDepthTraversalError>(std::string(first), v.Type);
    }
    ReadResult<bsoncore::Document> inner = ReadDocument(v.Data);
    if (!inner.ok) return NewInsufficientBytesError(v.Data, v.Data);
    // Each level drops one key, so the recursion is as deep as the path, not as the data: ("a",
    // "b") looks up "b" in the document under "a".
    return inner.value.LookupErr(keys.subspan(1));
  }
  if (c.Failed()) return c.status();
  return ErrElementNotFound();
}

Value Document::Lookup(std::span<const std::string_view> keys) const {
  Result<Value> r = LookupErr(keys);
  return r.ok() ? *r : Value{};
}

Result<Element> Document::IndexErr(size_t index) const {
  ElementCursor c(*this);
  for (size_t count = 0; c.Next(); ++count) {
    if (count == index) return c.Element();
  }
  // Out of bounds is reported only after a clean walk to the end; a fault on the way takes
  // precedence.
  if (c.Failed()) return c.status();
  return ErrOutOfBounds();
}

Element Document::Index(size_t index) const {
  Result<Element> r = IndexErr(index);
  if (!r.ok()) throw RawFault(r.status());
  return *r;
}

Status Document::Elements(std::vector<Element>* out) const {
  ElementCursor c(*this);
  while (c.Next()) out->push_back(c.Element());
  return c.status();
}

Status Document::Values(std::vector<Value>* out) const { return CollectValues(bytes_, out); }

Status Document::Validate() const { return ValidateContainer(bytes_, false); }

// --- Array ------------------------------------------------------------------

Result<Value> Array::IndexErr(size_t index) const {
  // An array has a document's layout, so the same walk serves. Elements are counted and keys are
  // not consulted: keys "5" and "7" still sit at positions 0 and 1.
  DRAVO_ASSIGN_OR_RETURN(Element e, Document(bytes_).IndexErr(index));
  return e.Value();
}

Value Array::Index(size_t index) const {
  Result<Value> r = IndexErr(index);
  if (!r.ok()) throw RawFault(r.status());
  return *r;
}

Status Array::Values(std::vector<Value>* out) const { return CollectValues(bytes_, out); }

Status Array::Validate() const { return ValidateContainer(bytes_, true); }

// --- Element ----------------------------------------------------------------

Result<ByteView> Element::KeyBytesErr() const {
  if (bytes_.empty()) return MakeError<MalformedElementError>("element is missing type");
  size_t nul = internal::FindNul(bytes_, 1);
  if (nul == internal::kNpos) return MakeError<MalformedElementError>("element is missing key");
  // nul is counted from the type byte, so the key is nul - 1 bytes long. A terminator right after
  // the type (nul 1) gives an empty key, which is not an error.
  return bytes_.subspan(1, nul - 1);
}

Result<std::string> Element::KeyErr() const {
  DRAVO_ASSIGN_OR_RETURN(ByteView k, KeyBytesErr());
  return std::string(reinterpret_cast<const char*>(k.data()), k.size());
}

std::string Element::Key() const {
  Result<std::string> k = KeyErr();
  return k.ok() ? *k : std::string();
}

ByteView Element::KeyBytes() const {
  Result<ByteView> k = KeyBytesErr();
  return k.ok() ? *k : ByteView();
}

Result<Value> Element::ValueErr() const {
  DRAVO_ASSIGN_OR_RETURN(ByteView k, KeyBytesErr());
  ByteView after = bytes_.subspan(k.size() + 2);
  ReadResult<bsoncore::Value> v = ReadValue(after, static_cast<Type>(bytes_[0]));
  if (!v.ok) return NewInsufficientBytesError(bytes_, after);
  return v.value;
}

Value Element::Value() const {
  Result<bsoncore::Value> v = ValueErr();
  return v.ok() ? *v : bsoncore::Value{};
}

Status Element::Validate() const {
  DRAVO_ASSIGN_OR_RETURN(ByteView k, KeyBytesErr());
  ByteView after = bytes_.subspan(k.size() + 2);
  if (!ReadValue(after, static_cast<Type>(bytes_[0])).ok) {
    return NewInsufficientBytesError(after, after);
  }
  return Status::OK();
}

bool Element::CompareKey(ByteView key) const {
  if (bytes_.size() < 2) return false;
  size_t nul = internal::FindNul(bytes_, 1);
  if (nul == internal::kNpos) return false;
  // A stored key cannot contain 0x00, so only the part before it can count: "ab\0cd" is compared
  // as "ab" and matches an element keyed "ab".
  size_t cut = internal::FindNul(key, 0);
  if (cut != internal::kNpos) key = key.first(cut);
  if (nul - 1 != key.size()) return false;
  return key.empty() || std::memcmp(bytes_.data() + 1, key.data(), key.size()) == 0;
}

bool Element::CompareKey(std::string_view key) const { return CompareKey(AsBytes(key)); }

}  // namespace dravo::bsoncore
