// The containers of the mutable document model: Doc, an ordered list of key/value
// elements (keys need not be unique); MDoc, an unordered map from key to value; Arr, a
// list of values; and IDoc, the mark they share. Each is a handle on shared storage:
// copying a handle or putting it into a Val shares the elements, and Copy() makes a
// separate list. A handle that was never given storage is null, which differs from
// empty only where said. The containers hold no lock: a container one thread changes
// must not be used by another at the same time.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/x/bsonx/errors.h"
#include "internal/status/status.h"

namespace dravo::bsonx {

class Val;
struct Elem;

using Buffer = std::vector<uint8_t>;

// The mark of the document forms. Operations taking one tell a Doc and an MDoc apart
// and treat an Arr, or no document at all (nullptr), by a branch of their own.
class IDoc {
 public:
  enum class Kind : uint8_t { kDoc, kMDoc, kArr };
  virtual Kind kind() const = 0;
  void idoc() const {}

 protected:
  IDoc() = default;
  IDoc(const IDoc&) = default;
  IDoc& operator=(const IDoc&) = default;
  ~IDoc() = default;
};

// An ordered document.
class Doc final : public IDoc {
 public:
  using List = std::vector<Elem>;

  // A null document.
  Doc() = default;
  // A non-null document holding the elements.
  Doc(std::initializer_list<Elem> elems);
  // An empty, non-null document.
  static Doc Empty();

  Kind kind() const override { return Kind::kDoc; }
  bool IsNull() const { return !elems_; }
  size_t Len() const;
  // The elements (none for a null document).
  const List& Elements() const;
  // The list itself, made first when the document is null.
  List& MutableElements();
  // REQUIRES: i < Len().
  const Elem& operator[](size_t i) const;

  // A new, non-null document with the same elements (nested containers stay shared).
  Doc Copy() const;
  // Adds the element at the end (no test for an equal key); returns this document.
  Doc& Append(std::string key, Val value);
  // A new document: the element first, then the elements of this one, which is left
  // untouched.
  Doc Prepend(std::string key, Val value) const;
  // Rewrites the first element with a byte-for-byte equal key in place, else appends.
  Doc& Set(std::string key, Val value);
  // The position of the first element with the key, or -1.
  int64_t IndexOf(std::string_view key) const;
  // Removes the first element with the key, if any.
  Doc& Delete(std::string_view key);

  // The element at the key path (outermost first), or a KeyNotFound.
  Result<Elem> LookupElementErr(std::span<const std::string_view> keys) const;
  // The same with the error dropped: an element with an empty key and a default-made
  // value on failure.
  Elem LookupElement(std::span<const std::string_view> keys) const;
  Result<Val> LookupErr(std::span<const std::string_view> keys) const;
  // The value alone: a default-made Val on failure.
  Val Lookup(std::span<const std::string_view> keys) const;
  template <typename... K>
  requires(std::convertible_to<const K&, std::string_view>&&...) Result<Val> LookupErr(
      const K&... keys)
  const;
  template <typename... K>
  requires(std::convertible_to<const K&, std::string_view>&&...) Val Lookup(const K&... keys)
  const;

  // Order counts against a Doc and not against an MDoc; null and empty containers
  // are equal, but only a null Doc equals no document (nullptr); never an Arr.
  bool Equal(const IDoc* other) const;
  bool Equal(const IDoc& other) const { return Equal(&other); }
  // "bson.Document{<element texts joined by ", ">}".
  std::string String() const;

  // Binary BSON. Writing never fails; a null document writes as the empty document
  // except through MarshalBSONValue, which gives null.
  Buffer& AppendMarshalBSON(Buffer& dst) const;
  Result<std::vector<uint8_t>> MarshalBSON() const;
  Result<bsoncodec::MarshaledValue> MarshalBSONValue() const;
  // Appends the elements of the document bytes, after validating them whole; on an
  // error the elements read before it remain.
  Status UnmarshalBSON(std::span<const uint8_t> b);
  // Type embedded document only: "cannot unmarshal %s into a bsonx.Doc" otherwise.
  Status UnmarshalBSONValue(bsontype::Type t, std::span<const uint8_t> b);

 private:
  friend class MDoc;
  friend class Val;
  std::shared_ptr<List> elems_;
};

// An unordered document: iteration order is not fixed and nothing may rely on it.
class MDoc final : public IDoc {
 public:
  using Map = std::unordered_map<std::string, Val>;

  MDoc() = default;
  // A later entry with an equal key wins.
  MDoc(std::initializer_list<Elem> entries);
  static MDoc Empty();

  Kind kind() const override { return Kind::kMDoc; }
  bool IsNull() const;
  size_t Len() const;
  const Map& Entries() const;
  // The map itself, made first when the document is null: entries are added and
  // removed through it.
  Map& MutableEntries();

  MDoc Copy() const;
  Result<Elem> LookupElementErr(std::span<const std::string_view> keys) const;
  Elem LookupElement(std::span<const std::string_view> keys) const;
  Result<Val> LookupErr(std::span<const std::string_view> keys) const;
  Val Lookup(std::span<const std::string_view> keys) const;
  template <typename... K>
  requires(std::convertible_to<const K&, std::string_view>&&...) Result<Val> LookupErr(
      const K&... keys)
  const;
  template <typename... K>
  requires(std::convertible_to<const K&, std::string_view>&&...) Val Lookup(const K&... keys)
  const;

  // As Doc's rules, with the sides exchanged against a Doc.
  bool Equal(const IDoc* other) const;
  bool Equal(const IDoc& other) const { return Equal(&other); }
  // As Doc's, the entries in iteration order.
  std::string String() const;

  Buffer& AppendMarshalBSON(Buffer& dst) const;
  Result<std::vector<uint8_t>> MarshalBSON() const;
  Result<bsoncodec::MarshaledValue> MarshalBSONValue() const;
  // Stores each element under its key (a later one overwrites), keeping other entries;
  // a null document is made empty first.
  Status UnmarshalBSON(std::span<const uint8_t> b);

 private:
  friend class Doc;
  friend class Val;
  std::shared_ptr<Map> map_;
};

// An array.
class Arr final : public IDoc {
 public:
  using List = std::vector<Val>;

  Arr() = default;
  Arr(std::initializer_list<Val> values);
  static Arr Empty();

  Kind kind() const override { return Kind::kArr; }
  bool IsNull() const { return !values_; }
  size_t Len() const;
  const List& Values() const;
  List& MutableValues();
  // REQUIRES: i < Len().
  const Val& operator[](size_t i) const;
  // Adds the value at the end; returns this array.
  Arr& Append(Val value);

  // Same length and values equal position by position.
  bool Equal(const Arr& other) const;
  // "bson.Array[<value texts joined by ", ">]".
  std::string String() const;

  Result<bsoncodec::MarshaledValue> MarshalBSONValue() const;
  // The array's bytes keyed "0", "1", ... appended to dst.
  Buffer& AppendMarshalBSON(Buffer& dst) const;
  // Replaces the values with those of the bytes (array or document bytes; the type is
  // not looked at). On an error the values read before it remain.
  Status UnmarshalBSONValue(bsontype::Type t, std::span<const uint8_t> b);

 private:
  friend class Val;
  std::shared_ptr<List> values_;
};

// Reads document bytes into a new document; a null document with the error.
Result<Doc> ReadDoc(std::span<const uint8_t> b);

}  // namespace dravo::bsonx

// The containers and the values they hold come together.
#include "dravo-driver/x/bsonx/value.h"  // IWYU pragma: export
