// Document, Array and Element: read-only views over raw BSON bytes owned by the
// caller, looked at in place, and ElementCursor, the walk through their elements.
// Nothing is copied except the key texts and lists the operations return. The views never change
// the bytes; any number of threads may read the same bytes at once while nobody changes them.
//
// Every operation stays inside the given bytes whatever they hold: the declared
// lengths of documents and values are checked against the bytes present before
// they are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/errors.h"
#include "dravo-driver/x/bsonx/bsoncore/value.h"

namespace dravo::bsoncore {

class Element;

// A view of the bytes of one document (or of an array, whose keys are "0", "1", ...;
// every Document operation accepts an array's bytes).
class Document {
 public:
  Document() = default;
  explicit Document(ByteView bytes) : bytes_(bytes) {}

  ByteView Bytes() const { return bytes_; }
  operator ByteView() const { return bytes_; }  // NOLINT: a document is its bytes
  // No bytes: the zero value, which the codecs' omitempty leaves out.
  bool IsZero() const { return bytes_.empty(); }
  size_t size() const { return bytes_.size(); }

  // The value at the key path. No key: ErrEmptyKey; not present:
  // ErrElementNotFound; a step through a scalar: InvalidDepthTraversalError;
  // bytes that cannot be split: InsufficientBytesError. Only the first element
  // with an equal key is considered; a key holding a 0x00 byte equals none. A step
  // into an array names the position in decimal ("0", "1", ...). Builds no error
  // object for a missing key (ErrElementNotFound is shared).
  Result<bsoncore::Value> LookupErr(std::span<const std::string_view> keys) const;
  template <typename... K>
  Result<bsoncore::Value> LookupErr(const K&... keys) const {
    if constexpr (sizeof...(K) == 0) {
      return LookupErr(std::span<const std::string_view>());
    } else {
      const std::string_view path[] = {std::string_view(keys)...};
      return LookupErr(std::span<const std::string_view>(path));
    }
  }
  // LookupErr with the error dropped: the empty Value on any failure.
  bsoncore::Value Lookup(std::span<const std::string_view> keys) const;
  template <typename... K>
  bsoncore::Value Lookup(const K&... keys) const {
    Result<bsoncore::Value> r = LookupErr(keys...);
    return r.ok() ? *r : bsoncore::Value{};
  }

  // The element at the position (0 is the first), or ErrOutOfBounds.
  Result<Element> IndexErr(size_t index) const;
  // The same; throws RawFault with the error of IndexErr.
  Element Index(size_t index) const;

  // Appends the elements in order to *out, each checked with Element::Validate;
  // returns the first fault, leaving the elements gathered before it in *out.
  // ElementCursor gives the same elements without the list.
  Status Elements(std::vector<Element>* out) const;
  // Appends the values in order to *out, each checked with the length rule of its
  // type; returns the first fault with the values gathered before it.
  Status Values(std::vector<bsoncore::Value>* out) const;

  // The declared length (at least 5 and within the bytes), the terminator and the
  // framing of every element within the declared length (not the inside of embedded
  // documents). Bytes after the declared length are ignored.
  Status Validate() const;

  // "{" elements' String forms joined by "," "}"; the empty text when an element
  // cannot be read.
  std::string String() const;
  // "Document(<length>){<element debug forms>}" with unreadable parts marked.
  std::string DebugString() const;

 private:
  ByteView bytes_;
};

// A view of the bytes of one array.
class Array {
 public:
  Array() = default;
  explicit Array(ByteView bytes) : bytes_(bytes) {}
  explicit Array(Document d) : bytes_(d.Bytes()) {}

  ByteView Bytes() const { return bytes_; }
  operator ByteView() const { return bytes_; }  // NOLINT: an array is its bytes
  bool IsZero() const { return bytes_.empty(); }

  // The value at the position, or ErrOutOfBounds.
  Result<bsoncore::Value> IndexErr(size_t index) const;
  // The same; throws RawFault with the error of IndexErr.
  bsoncore::Value Index(size_t index) const;
  Status Values(std::vector<bsoncore::Value>* out) const;
  // As Document::Validate, and every key must be its position in decimal.
  Status Validate() const;
  std::string String() const;
  std::string DebugString() const;

 private:
  ByteView bytes_;
};

// A view of the bytes of one element: type byte, key, 0x00, value bytes.
class Element {
 public:
  Element() = default;
  explicit Element(ByteView bytes) : bytes_(bytes) {}

  ByteView Bytes() const { return bytes_; }
  operator ByteView() const { return bytes_; }  // NOLINT: an element is its bytes

  // The key bytes without the terminator (a view), or a MalformedElementError.
  Result<ByteView> KeyBytesErr() const;
  Result<std::string> KeyErr() const;
  // The same with the error dropped: the empty key on failure.
  std::string Key() const;
  ByteView KeyBytes() const;
  // The element's value, exactly its bytes; or a MalformedElementError or an
  // InsufficientBytesError.
  Result<bsoncore::Value> ValueErr() const;
  // The same with the error dropped: the empty Value on failure.
  bsoncore::Value Value() const;
  // Type byte, key terminator and the length rule of the value. Bytes after the
  // value are not a fault.
  Status Validate() const;
  // Returns true iff the element's key equals `key` cut at its first 0x00 byte.
  bool CompareKey(ByteView key) const;
  bool CompareKey(std::string_view key) const;

  std::string String() const;
  std::string DebugString() const;

 private:
  ByteView bytes_;
};

// A forward cursor over the elements of one document or array, the way every reading
// operation steps through them: each step gives views of the element, its key and its
// value, and nothing is allocated or copied. Elements are read within the declared
// length (and the bytes present); the first fault stops the cursor and status() tells
// it. A cursor belongs to one thread; any number of cursors may read the same bytes.
//
//   ElementCursor c(doc);
//   while (c.Next()) Use(c.Key(), c.Value());
//   DRAVO_RETURN_IF_ERROR(c.status());
class ElementCursor {
 public:
  enum class Mode : uint8_t {
    // The walk of the lookups and lists: the declared length bounds the elements;
    // neither the terminator nor a declared length beyond the bytes is checked until an
    // element cannot be read. Faults are InsufficientBytesErrors.
    kWalk,
    // The checks of Document::Validate as well, in its order: a declared length beyond
    // the bytes or below 5, the terminator at the declared end before the first element,
    // and after the last one that it sits right behind it. Reaching the end with status()
    // ok means the document is valid (arrays: but for the key rule of Array::Validate).
    kValidate,
  };

  explicit ElementCursor(Document doc, Mode mode = Mode::kWalk);

  // Moves to the next element: true when there is one, false at the end or on a fault.
  bool Next();

  // REQUIRES: the last Next() returned true.
  bsontype::Type Type() const { return static_cast<bsontype::Type>(*elem_); }
  std::string_view Key() const {
    return std::string_view(reinterpret_cast<const char*>(elem_ + 1), key_len_);
  }
  ByteView KeyBytes() const { return ByteView(elem_ + 1, key_len_); }
  bsoncore::Value Value() const { return {Type(), ByteView(value_, value_len_)}; }
  bsoncore::Element Element() const {
    return bsoncore::Element(ByteView(elem_, static_cast<size_t>(value_ + value_len_ - elem_)));
  }

  // True once Next() has returned false for a fault.
  bool Failed() const { return fault_ != Fault::kNone; }
  // OK while reading and at a clean end; otherwise the fault (made when asked, so that
  // a cursor that fails costs nothing until someone looks). Valid while the bytes are.
  Status status() const;

 private:
  enum class Fault : uint8_t { kNone, kShort, kLength, kTerminator };
  bool Fail(Fault f);

  ByteView view_;
  const uint8_t* pos_ = nullptr;    // the next element
  const uint8_t* stop_ = nullptr;   // the terminator's place: the walk ends here
  const uint8_t* limit_ = nullptr;  // the end of the readable bytes
  const uint8_t* elem_ = nullptr;   // the current element
  const uint8_t* value_ = nullptr;
  size_t key_len_ = 0;
  size_t value_len_ = 0;
  int64_t declared_ = 0;
  Mode mode_;
  Fault fault_ = Fault::kNone;
  bool at_end_ = false;
  bool short_at_stop_ = false;  // the declared end lies past the bytes
};

// Code with scope as the getters give it: the code copied, the scope a view.
struct CodeWithScopeView {
  std::string Code;
  Document Scope;
};

// A document that owns its bytes.
class OwnedDocument {
 public:
  OwnedDocument() = default;
  explicit OwnedDocument(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  static OwnedDocument CopyOf(ByteView bytes) {
    return OwnedDocument(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }

  Document View() const { return Document(ByteView(bytes_)); }
  operator Document() const { return View(); }  // NOLINT: views borrow from owners
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Release() && { return std::move(bytes_); }
  bool IsZero() const { return bytes_.empty(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Views of a text's bytes, for documents held in std::string.
inline ByteView AsBytes(std::string_view s) {
  return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace dravo::bsoncore
