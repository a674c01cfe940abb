/*
 * Implements the containers Doc, MDoc and Arr, each a shared pointer to a list or map whose null
 * pointer is the null state. Reading goes through Elements, Entries or Values, which give an empty
 * container for null, so loops and comparisons need no null check; the Mutable functions create
 * the storage first. Key-path lookups of Doc and MDoc meet in LookupIn, which walks down through
 * nested documents and reports a miss as a KeyNotFound with the depth reached. Equality between a
 * Doc and an MDoc goes through DocEqualsMap from either side.
 */
#include "dravo-driver/x/bsonx/document.h"

#include <fmt/format.h>

#include <unordered_set>

namespace dravo::bsonx {

using BT = bsontype::Type;

namespace {

const Doc::List& EmptyList() {
  static const Doc::List* const kEmpty = new Doc::List();
  return *kEmpty;
}

std::string KeyNotFoundText(const std::vector<std::string>& key, uint32_t depth,
                            bsontype::Type type) {
  if (key.empty()) return "no keys were provided for lookup";
  const std::string& k = depth < key.size() ? key[depth] : key.back();
  // The zero type means that the key was missing; any other type is that of a value found where a
  // document was needed to go on.
  if (type != bsontype::Type{}) {
    return fmt::format("key \"{}\" was found but was not valid to traverse BSON type {}", k,
                       bsontype::String(type));
  }
  return fmt::format("key \"{}\" was not found", k);
}

Status NotFound(std::span<const std::string_view> keys, uint32_t depth, bsontype::Type type) {
  return MakeError<KeyNotFound>(std::vector<std::string>(keys.begin(), keys.end()), depth, type);
}

// The key-path walk shared by Doc and MDoc: the element at `keys` below `doc`.
Result<Elem> LookupIn(const IDoc& doc, std::span<const std::string_view> keys) {
  // Only an outside caller can pass an empty path: the recursion below is reached with at least
  // two keys, so subspan(1) keeps at least one.
  if (keys.empty()) return NotFound(keys, 0, bsontype::Type{});
  Elem found;
  if (doc.kind() == IDoc::Kind::kDoc) {
    const auto& d = static_cast<const Doc&>(doc);
    const int64_t i = d.IndexOf(keys[0]);
    if (i < 0) return NotFound(keys, 0, bsontype::Type{});
    found = d[static_cast<size_t>(i)];
  } else {
    const auto& entries = static_cast<const MDoc&>(doc).Entries();
    auto it = entries.find(std::string(keys[0]));
    if (it == entries.end()) return NotFound(keys, 0, bsontype::Type{});
    found = Elem{it->first, it->second};
  }
  if (keys.size() == 1) return found;
  const bsontype::Type t = found.Value.Type();
  // More keys remain, so the value must be a document. For {a: 1} and the path a, b this reports
  // depth 0 with the type of a.
  if (t != BT::EmbeddedDocument) return NotFound(keys, 0, t);

  // Into the Doc or MDoc that the value holds, as it holds it.
  const std::any held = found.Value.Interface();
  const auto* held_doc = std::any_cast<Doc>(&held);
  Result<Elem> below = held_doc != nullptr
                           ? LookupIn(*held_doc, keys.subspan(1))
                           : LookupIn(std::any_cast<const MDoc&>(held), keys.subspan(1));
  if (below.ok()) return below;
  const auto* knf = below.status().As<KeyNotFound>();
  if (knf == nullptr) return below.status();
  // The inner walk saw only the rest of the path, so the error is rebuilt with the full path and
  // one more level. With the path a, b, c and b missing, the inner depth is 0, this returns 1, and
  // the message names b.
  return NotFound(keys, knf->Depth + 1, knf->Type);
}

// Doc against MDoc: every element's key is in the map with an equal value, and the
// document's distinct keys are as many as the map's entries.
bool DocEqualsMap(const Doc& d, const MDoc& m) {
  // Views into the keys of d, which outlives the set. Duplicates count once: {a: 1, a: 1} equals
  // the map {a: 1}, while {a: 1, a: 2} fails at the element that differs.
  std::unordered_set<std::string_view> keys;
  for (const Elem& e : d.Elements()) {
    auto it = m.Entries().find(e.Key);
    if (it == m.Entries().end() || !it->second.Equal(e.Value)) return false;
    keys.insert(e.Key);
  }
  return keys.size() == m.Len();
}

}  // namespace

// The base is initialized before the members, so the text is built from key before key is moved
// into Key.
KeyNotFound::KeyNotFound(std::vector<std::string> key, uint32_t depth, bsontype::Type type)
    : Error(KeyNotFoundText(key, depth, type)), Key(std::move(key)), Depth(depth), Type(type) {}

const Status& ErrNilDocument() {
  static const Status* const kErr = new Status(NewError("document is nil"));
  return *kErr;
}

const Status& ErrNilArray() {
  static const Status* const kErr = new Status(NewError("array is nil"));
  return *kErr;
}

// ---- Doc ----

Doc::Doc(std::initializer_list<Elem> elems) : elems_(std::make_shared<List>(elems)) {}
Doc Doc::Empty() {
  Doc d;
  d.elems_ = std::make_shared<List>();
  return d;
}
size_t Doc::Len() const { return elems_ == nullptr ? 0 : elems_->size(); }
const Doc::List& Doc::Elements() const { return elems_ == nullptr ? EmptyList() : *elems_; }
Doc::List& Doc::MutableElements() {
  if (elems_ == nullptr) elems_ = std::make_shared<List>();
  return *elems_;
}
const Elem& Doc::operator[](size_t i) const { return elems_->at(i); }

// The copy has its own list, so appending to one does not change the other. A null document gives
// an empty, non-null copy.
Doc Doc::Copy() const {
  Doc d;
  d.elems_ = std::make_shared<List>(Elements());
  return d;
}

Doc& Doc::Append(std::string key, Val value) {
  MutableElements().push_back(Elem{std::move(key), std::move(value)});
  return *this;
}

Doc Doc::Prepend(std::string key, Val value) const {
  Doc d;
  d.elems_ = std::make_shared<List>();
  d.elems_->reserve(Len() + 1);
  d.elems_->push_back(Elem{std::move(key), std::move(value)});
  d.elems_->insert(d.elems_->end(), Elements().begin(), Elements().end());
  return d;
}

Doc& Doc::Set(std::string key, Val value) {
  // Looked up before key is moved. Only the first match is replaced, in its place: setting a to 3
  // in {a: 1, a: 2} gives {a: 3, a: 2}.
  const int64_t i = IndexOf(key);
  if (i < 0) return Append(std::move(key), std::move(value));
  (*elems_)[static_cast<size_t>(i)] = Elem{std::move(key), std::move(value)};
  return *this;
}

int64_t Doc::IndexOf(std::string_view key) const {
  const List& l = Elements();
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i].Key == key) return static_cast<int64_t>(i);
  }
  return -1;
}

// Removes the first match only, so {a: 1, a: 2} becomes {a: 2}. Without a match nothing changes,
// and a null document stays null.
Doc& Doc::Delete(std::string_view key) {
  const int64_t i = IndexOf(key);
  if (i >= 0) elems_->erase(elems_->begin() + i);
  return *this;
}

Result<Elem> Doc::LookupElementErr(std::span<const std::string_view> keys) const {
  return LookupIn(*this, keys);
}
// Drops the reason for a miss and returns a default Elem; LookupElementErr keeps the reason.
Elem Doc::LookupElement(std::span<const std::string_view> keys) const {
  Result<Elem> r = LookupElementErr(keys);
  return r.ok() ? *std::move(r) : Elem{};
}
Result<Val> Doc::LookupErr(std::span<const std::string_view> keys) const {
  DRAVO_ASSIGN_OR_RETURN(Elem e, LookupElementErr(keys));
  return e.Value;
}
Val Doc::Lookup(std::span<const std::string_view> keys) const { return LookupElement(keys).Value; }

// A null pointer equals only a null document, whereas null and empty documents equal each other,
// as both have no elements. Two Docs must also agree in order; against an MDoc the order does not
// count.
bool Doc::Equal(const IDoc* other) const {
  if (other == nullptr) return IsNull();
  switch (other->kind()) {
    case Kind::kDoc: {
      const List& a = Elements();
      const List& b = static_cast<const Doc*>(other)->Elements();
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i].Equal(b[i])) return false;
      }
      return true;
    }
    case Kind::kMDoc:
      return DocEqualsMap(*this, *static_cast<const MDoc*>(other));
    case Kind::kArr:
      return false;
  }
  return false;
}

std::string Doc::String() const {
  std::string out = "bson.Document{";
  bool first = true;
  for (const Elem& e : Elements()) {
    if (!first) out += ", ";
    first = false;
    out += e.String();
  }
  return out + "}";
}

// ---- MDoc ----

MDoc::MDoc(std::initializer_list<Elem> entries) : map_(std::make_shared<Map>()) {
  // A later duplicate wins: the entries a: 1 and a: 2 leave a as 2, whereas a Doc keeps both.
  for (const Elem& e : entries) map_->insert_or_assign(e.Key, e.Value);
}
MDoc MDoc::Empty() {
  MDoc m;
  m.map_ = std::make_shared<Map>();
  return m;
}
bool MDoc::IsNull() const { return !map_; }
size_t MDoc::Len() const { return map_ == nullptr ? 0 : map_->size(); }
const MDoc::Map& MDoc::Entries() const {
  static const Map* const kEmpty = new Map();
  return map_ == nullptr ? *kEmpty : *map_;
}
MDoc::Map& MDoc::MutableEntries() {
  if (map_ == nullptr) map_ = std::make_shared<Map>();
  return *map_;
}

MDoc MDoc::Copy() const {
  MDoc m;
  m.map_ = std::make_shared<Map>(Entries());
  return m;
}

Result<Elem> MDoc::LookupElementErr(std::span<const std::string_view> keys) const {
  return LookupIn(*this, keys);
}
Elem MDoc::LookupElement(std::span<const std::string_view> keys) const {
  Result<Elem> r = LookupElementErr(keys);
  return r.ok() ? *std::move(r) : Elem{};
}
Result<Val> MDoc::LookupErr(std::span<const std::string_view> keys) const {
  DRAVO_ASSIGN_OR_RETURN(Elem e, LookupElementErr(keys));
  return e.Value;
}
Val MDoc::Lookup(std::span<const std::string_view> keys) const { return LookupElement(keys).Value; }

bool MDoc::Equal(const IDoc* other) const {
  if (other == nullptr) return IsNull();
  switch (other->kind()) {
    case Kind::kMDoc: {
      const Map& b = static_cast<const MDoc*>(other)->Entries();
      // With equal sizes and unique keys, finding each entry of this map in the other is enough;
      // no walk the other way is needed.
      if (Len() != b.size()) return false;
      for (const auto& [k, v] : Entries()) {
        auto it = b.find(k);
        if (it == b.end() || !it->second.Equal(v)) return false;
      }
      return true;
    }
    case Kind::kDoc:
      return DocEqualsMap(*static_cast<const Doc*>(other), *this);
    case Kind::kArr:
      return false;
  }
  return false;
}

std::string MDoc::String() const {
  std::string out = "bson.Document{";
  bool first = true;
  for (const auto& [k, v] : Entries()) {
    if (!first) out += ", ";
    first = false;
    out += Elem{k, v}.String();
  }
  return out + "}";
}

// ---- Arr ----

Arr::Arr(std::initializer_list<Val> values) : values_(std::make_shared<List>(values)) {}
Arr Arr::Empty() {
  Arr a;
  a.values_ = std::make_shared<List>();
  return a;
}
size_t Arr::Len() const { return values_ == nullptr ? 0 : values_->size(); }
const Arr::List& Arr::Values() const {
  static const List* const kEmpty = new List();
  return values_ == nullptr ? *kEmpty : *values_;
}
Arr::List& Arr::MutableValues() {
  if (values_ == nullptr) values_ = std::make_shared<List>();
  return *values_;
}
const Val& Arr::operator[](size_t i) const { return values_->at(i); }
Arr& Arr::Append(Val value) {
  MutableValues().push_back(std::move(value));
  return *this;
}

// Position counts, and a null array equals an empty one, since Values gives an empty list for
// both.
bool Arr::Equal(const Arr& other) const {
  const List& a = Values();
  const List& b = other.Values();
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i].Equal(b[i])) return false;
  }
  return true;
}

// Null and empty arrays both print as bson.Array[], so the text cannot tell them apart.
std::string Arr::String() const {
  std::string out = "bson.Array[";
  bool first = true;
  for (const Val& v : Values()) {
    if (!first) out += ", ";
    first = false;
    out += v.String();
  }
  return out + "]";
}

}  // namespace dravo::bsonx
