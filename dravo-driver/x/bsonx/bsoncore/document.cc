#include "dravo-driver/x/bsonx/bsoncore/document.h"

#include <cstdio>
#include <cstring>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/internal.h"
#include "internal/textfmt/quote.h"

namespace dravo::bsoncore {
namespace {

using bsontype::Type;

// Steps through the elements of the document in `view`: reads the length prefix,
// then elements while the declared length left is above 1. Calls f(element) for
// each; f returns a non-ok Status to stop (which Walk returns). A failure of the
// walk itself is an InsufficientBytesError.
template <typename F>
Status Walk(ByteView view, F&& f) {
  ReadResult<int32_t> len = ReadLength(view);
  if (!len.ok) return NewInsufficientBytesError(view, len.rest);
  int64_t remaining = static_cast<int64_t>(len.value) - 4;
  ByteView cursor = len.rest;
  while (remaining > 1) {
    ReadResult<Element> el = ReadElement(cursor);
    if (!el.ok) return NewInsufficientBytesError(view, cursor);
    DRAVO_RETURN_IF_ERROR(f(el.value));
    remaining -= static_cast<int64_t>(el.value.Bytes().size());
    cursor = el.rest;
  }
  return Status::OK();
}

// A stop signal for Walk that is not an error of the walk.
const Status& StopWalk() {
  static const Status s = NewError("stop");
  return s;
}

bool IsArrayKey(ByteView key, size_t position) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%zu", position);
  return key.size() == static_cast<size_t>(n) && std::memcmp(key.data(), buf, key.size()) == 0;
}

Status ValidateContainer(ByteView view, bool is_array) {
  ReadResult<int32_t> len = ReadLength(view);
  if (!len.ok) return NewInsufficientBytesError(view, len.rest);
  int64_t declared = len.value;
  if (declared > static_cast<int64_t>(view.size())) {
    return is_array ? NewArrayLengthError(declared, static_cast<int64_t>(view.size()))
                    : NewDocumentLengthError(declared, static_cast<int64_t>(view.size()));
  }
  // A declared length of 0 has no last byte to hold the terminator.
  if (declared == 0 || view[static_cast<size_t>(declared - 1)] != 0x00) {
    return MakeError<ValidationError>("document or array end is missing null byte");
  }
  int64_t remaining = declared - 4;
  ByteView cursor = len.rest;
  size_t position = 0;
  while (remaining > 1) {
    ReadResult<Element> el = ReadElement(cursor);
    if (!el.ok) return NewInsufficientBytesError(view, cursor);
    DRAVO_RETURN_IF_ERROR(el.value.Validate());
    if (is_array) {
      ByteView key = el.value.KeyBytes();
      if (!IsArrayKey(key, position)) {
        std::string k(reinterpret_cast<const char*>(key.data()), key.size());
        return NewError("array key " + textfmt::Quote(k) + " is out of order or invalid");
      }
    }
    ++position;
    remaining -= static_cast<int64_t>(el.value.Bytes().size());
    cursor = el.rest;
  }
  if (cursor.empty() || cursor[0] != 0x00) {
    return MakeError<ValidationError>("document or array end is missing null byte");
  }
  return Status::OK();
}

Status CollectValues(ByteView view, std::vector<Value>* out) {
  return Walk(view, [&](const Element& e) -> Status {
    Value v = e.Value();
    if (!ReadValue(v.Data, v.Type).ok) return NewInsufficientBytesError(v.Data, v.Data);
    out->push_back(v);
    return Status::OK();
  });
}

}  // namespace

// --- Document ---------------------------------------------------------------

Result<Value> Document::LookupErr(std::span<const std::string_view> keys) const {
  if (keys.empty()) return ErrEmptyKey();
  std::string_view first = keys.front();
  first = first.substr(0, first.find('\0'));
  // The hot path of reading replies: a plain loop that builds no Status per element.
  Element found;
  bool have = false;
  {
    ReadResult<int32_t> len = ReadLength(bytes_);
    if (!len.ok) return NewInsufficientBytesError(bytes_, len.rest);
    int64_t remaining = static_cast<int64_t>(len.value) - 4;
    ByteView cursor = len.rest;
    while (remaining > 1) {
      ReadResult<Element> el = ReadElement(cursor);
      if (!el.ok) return NewInsufficientBytesError(bytes_, cursor);
      ByteView eb = el.value.Bytes();
      // ReadElement found the key's terminator; compare the key in place.
      if (eb.size() > first.size() + 1 && eb[first.size() + 1] == 0x00 &&
          (first.empty() || std::memcmp(eb.data() + 1, first.data(), first.size()) == 0)) {
        found = el.value;
        have = true;
        break;
      }
      remaining -= static_cast<int64_t>(el.value.Bytes().size());
      cursor = el.rest;
    }
  }
  if (!have) return ErrElementNotFound();
  if (keys.size() == 1) return found.ValueErr();
  Type t = static_cast<Type>(found.Bytes()[0]);
  if (t != Type::EmbeddedDocument && t != Type::Array) {
    return MakeError<InvalidDepthTraversalError>(found.Key(), t);
  }
  DRAVO_ASSIGN_OR_RETURN(Value v, found.ValueErr());
  ReadResult<bsoncore::Document> inner = ReadDocument(v.Data);
  if (!inner.ok) return NewInsufficientBytesError(v.Data, v.Data);
  return inner.value.LookupErr(keys.subspan(1));
}

Value Document::Lookup(std::span<const std::string_view> keys) const {
  Result<Value> r = LookupErr(keys);
  return r.ok() ? *r : Value{};
}

Result<Element> Document::IndexErr(size_t index) const {
  size_t count = 0;
  Element found;
  bool have = false;
  Status walk = Walk(bytes_, [&](const Element& e) -> Status {
    if (count++ == index) {
      found = e;
      have = true;
      return StopWalk();
    }
    return Status::OK();
  });
  if (have) return found;
  if (!walk.ok()) return walk;
  return ErrOutOfBounds();
}

Element Document::Index(size_t index) const {
  Result<Element> r = IndexErr(index);
  if (!r.ok()) throw RawFault(r.status());
  return *r;
}

Status Document::Elements(std::vector<Element>* out) const {
  return Walk(bytes_, [&](const Element& e) -> Status {
    DRAVO_RETURN_IF_ERROR(e.Validate());
    out->push_back(e);
    return Status::OK();
  });
}

Status Document::Values(std::vector<Value>* out) const { return CollectValues(bytes_, out); }

Status Document::Validate() const { return ValidateContainer(bytes_, false); }

// --- Array ------------------------------------------------------------------

Result<Value> Array::IndexErr(size_t index) const {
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
  size_t cut = internal::FindNul(key, 0);
  if (cut != internal::kNpos) key = key.first(cut);
  if (nul - 1 != key.size()) return false;
  return key.empty() || std::memcmp(bytes_.data() + 1, key.data(), key.size()) == 0;
}

bool Element::CompareKey(std::string_view key) const { return CompareKey(AsBytes(key)); }

}  // namespace dravo::bsoncore
