// The binary BSON form of values, documents and arrays. Writing appends in one pass
// (each container's length is patched when it closes); reading validates documents
// with the raw layer, walks their elements in place and copies what it keeps, binary
// data included, so a value read never points into its input.
#include <fmt/format.h>

#include <cstring>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/document.h"

namespace dravo::bsonx {

using BT = bsontype::Type;
using bsoncore::ByteView;

// Gives ReadElements a way into Val::ReadFrom with the nesting level carried along. Reading
// recurses through it: ReadFrom meets a document, array or scope and comes back to ReadElements
// one level deeper.
struct ValAccess {
  static Status ReadFrom(Val& v, BT t, ByteView data, int depth) {
    return v.ReadFrom(t, data, depth);
  }
};

namespace {

// Writes one element: type byte (known once the value is written), key, value.
void AppendElement(Buffer& dst, std::string_view key, const Val& v) {
  // Kept as an index because the appends below may reallocate the buffer. The zero pushed next
  // only holds the place of the type byte.
  const size_t type_pos = dst.size();
  dst.push_back(0);
  dst.insert(dst.end(), key.begin(), key.end());
  dst.push_back(0);
  // The right side of an assignment is evaluated first, so dst is indexed only once the value has
  // finished growing it. Key "a" with int32 7 gives the type byte, 'a', 0, then 7 0 0 0.
  dst[type_pos] = static_cast<uint8_t>(v.MarshalAppendBSONValue(dst));
}

// Frames whatever each() appends as a BSON container: length, elements, closing zero. An empty
// container takes 4 + 1 = 5 bytes.
template <typename Each>
Buffer& AppendContainer(Buffer& dst, Each&& each) {
  const int32_t start = bsoncore::ReserveLength(dst);
  each();
  dst.push_back(0);
  // The length counts its own four bytes and the closing zero, and is measured from start rather
  // than from the buffer's beginning. An empty document starting at 10 ends at size 15 and gets 15
  // - 10 = 5.
  bsoncore::UpdateLength(dst, start, static_cast<int32_t>(dst.size() - static_cast<size_t>(start)));
  return dst;
}

// A level equal to kMaxNestingDepth still passes; the next one fails.
Status CheckDepth(int depth) {
  if (depth > bsonrw::kMaxNestingDepth) return bsonrw::NewNestingDepthError(depth);
  return Status::OK();
}

// Reads the elements of the document bytes b, at nesting level `depth`, handing each
// key and value to `store`. The document is validated whole first.
template <typename Store>
Status ReadElements(ByteView b, int depth, bool validate, Store&& store) {
  // Tested before any element of this level is read, which bounds the recursion with
  // Val::ReadFrom.
  DRAVO_RETURN_IF_ERROR(CheckDepth(depth));
  bsoncore::Document doc(b);
  if (validate) DRAVO_RETURN_IF_ERROR(doc.Validate());
  bsoncore::ElementCursor c(doc);
  while (c.Next()) {
    Val v;
    // A value that fails is dropped before store sees it, while elements stored earlier stay in
    // the target.
    DRAVO_RETURN_IF_ERROR(ValAccess::ReadFrom(v, c.Type(), c.Value().Data, depth));
    store(c.Key(), std::move(v));
  }
  // The loop ends both after the last element and on malformed bytes; the cursor's status tells
  // which.
  return c.status();
}

// Appends in input order, so a key that occurs twice is kept twice.
Status FillDoc(Doc& d, ByteView b, int depth) {
  Doc::List& list = d.MutableElements();
  return ReadElements(b, depth, true, [&list](std::string_view key, Val v) {
    list.push_back(Elem{std::string(key), std::move(v)});
  });
}

// A repeated key keeps its last value: a=1 followed by a=2 leaves one entry, a=2.
Status FillMDoc(MDoc& m, ByteView b, int depth) {
  MDoc::Map& map = m.MutableEntries();
  return ReadElements(b, depth, true, [&map](std::string_view key, Val v) {
    map.insert_or_assign(std::string(key), std::move(v));
  });
}

Status FillArr(Arr& a, ByteView b, int depth) {
  Arr::List& list = a.MutableValues();
  // Without this, a second read into the same array would add to the values of the first.
  list.clear();
  // Array or document bytes alike: only the elements are tested, not the whole.
  return ReadElements(b, depth, false,
                      [&list](std::string_view, Val v) { list.push_back(std::move(v)); });
}

// Builds a separate document, so the caller gets either all of it or just the error.
Result<Doc> ReadDocAt(ByteView b, int depth) {
  Doc d = Doc::Empty();
  DRAVO_RETURN_IF_ERROR(FillDoc(d, b, depth));
  return d;
}

template <typename C>
Result<std::vector<uint8_t>> WholeBytes(const C& c) {
  Buffer out;
  c.AppendMarshalBSON(out);
  return out;
}

// A null container is the value null; otherwise its bytes as a value of type t.
template <typename C>
Result<bsoncodec::MarshaledValue> ContainerValue(const C& c, BT t) {
  bsoncodec::MarshaledValue out;
  if (c.IsNull()) {
    out.type = BT::Null;
    return out;
  }
  out.type = t;
  c.AppendMarshalBSON(out.data);
  return out;
}

// Shared by the cases of Val::ReadFrom whose reader reports failure. It is given the value's whole
// input, not the point where reading stopped.
Status Short(ByteView data) { return bsoncore::NewInsufficientBytesError(data, data); }

}  // namespace

// ---- Values ----

BT Val::MarshalAppendBSONValue(Buffer& dst) const {
  // Only the value's own bytes are appended. The returned type goes to AppendElement, which fills
  // in the byte it left open, or to MarshalBSONValue.
  switch (Type()) {
    case BT::Double:
    case BT::DateTime:
    case BT::Int64:
    case BT::Timestamp:
      // bootstrap_ already holds fixed-size values in wire form, so they are copied unchanged: 8
      // bytes here, 4 for an int32 and 12 for an object ID.
      dst.insert(dst.end(), bootstrap_.begin(), bootstrap_.begin() + 8);
      return t_;
    case BT::Int32:
      dst.insert(dst.end(), bootstrap_.begin(), bootstrap_.begin() + 4);
      return t_;
    case BT::ObjectID:
      dst.insert(dst.end(), bootstrap_.begin(), bootstrap_.begin() + 12);
      return t_;
    case BT::Boolean:
      // Any stored byte other than 1 is written as 0, so the output is always one of the two.
      dst.push_back(bootstrap_[0] == 1 ? 1 : 0);
      return t_;
    case BT::String:
    case BT::JavaScript:
    case BT::Symbol:
      bsoncore::AppendString(dst, Text());
      return t_;
    case BT::EmbeddedDocument:
      // An embedded document is held as either a Doc or an MDoc, and both are written under the
      // same type.
      if (const auto* d = std::get_if<bsonx::Doc>(&primitive_)) {
        d->AppendMarshalBSON(dst);
      } else {
        std::get<bsonx::MDoc>(primitive_).AppendMarshalBSON(dst);
      }
      return t_;
    case BT::Array:
      std::get<bsonx::Arr>(primitive_).AppendMarshalBSON(dst);
      return t_;
    case BT::Binary: {
      const auto& b = *std::get<std::shared_ptr<const primitive::Binary>>(primitive_);
      bsoncore::AppendBinary(dst, b.Subtype, b.Data);
      return t_;
    }
    case BT::Regex: {
      const auto& r = *std::get<std::shared_ptr<const primitive::Regex>>(primitive_);
      bsoncore::AppendRegex(dst, r.Pattern, r.Options);
      return t_;
    }
    case BT::DBPointer: {
      const auto& p = *std::get<std::shared_ptr<const primitive::DBPointer>>(primitive_);
      bsoncore::AppendDBPointer(dst, p.DB, p.Pointer);
      return t_;
    }
    case BT::CodeWithScope: {
      const auto& held = *std::get<std::shared_ptr<const HeldCodeWithScope>>(primitive_);
      // The scope is rendered into a buffer of its own because AppendCodeWithScope takes it as
      // finished bytes.
      Buffer scope;
      ScopeAsDoc(held.scope).AppendMarshalBSON(scope);
      bsoncore::AppendCodeWithScope(dst, held.code, scope);
      return t_;
    }
    case BT::Decimal128:
      bsoncore::AppendDecimal128(dst, std::get<primitive::Decimal128>(primitive_));
      return t_;
    default:
      // Undefined, null (a default-made value too), min key, max key: no bytes.
      return Type();
  }
}

Result<bsoncodec::MarshaledValue> Val::MarshalBSONValue() const {
  bsoncodec::MarshaledValue out;
  out.type = MarshalAppendBSONValue(out.data);
  return out;
}

// A bare value is level 0, so a document or array inside it is read at level 1, the same as one
// read directly.
Status Val::UnmarshalBSONValue(BT t, std::span<const uint8_t> data) { return ReadFrom(t, data, 0); }

// Most cases assign the value before testing whether the read worked, so after an error the old
// content is gone and only the status can be relied on.
Status Val::ReadFrom(BT t, ByteView data, int depth) {
  switch (t) {
    case BT::Double: {
      auto r = bsoncore::ReadDouble(data);
      *this = bsonx::Double(r.value);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::String:
    case BT::JavaScript:
    case BT::Symbol: {
      auto r = bsoncore::ReadString(data);
      *this = WithText(t, r.value);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::EmbeddedDocument: {
      // Unreadable length: the document reader is given no bytes, and fails.
      auto r = bsoncore::ReadDocument(data);
      // A document that cannot be read leaves null in this value, not a half-filled document.
      Result<bsonx::Doc> d = ReadDocAt(r.ok ? r.value.Bytes() : ByteView(), depth + 1);
      *this = d.ok() ? bsonx::Document(*d) : bsonx::Null();
      return d.status();
    }
    case BT::Array: {
      auto r = bsoncore::ReadArray(data);
      bsonx::Arr a = bsonx::Arr::Empty();
      // Unlike a document, an array that fails part way keeps the values read before the failure,
      // and is assigned along with the error.
      Status st = FillArr(a, r.ok ? r.value.Bytes() : ByteView(), depth + 1);
      *this = bsonx::Array(a);
      return st;
    }
    case BT::Binary: {
      auto r = bsoncore::ReadBinary(data);
      // A copy: the value outlives the bytes it was read from.
      *this = bsonx::Binary(r.value.Subtype,
                            std::vector<uint8_t>(r.value.Data.begin(), r.value.Data.end()));
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::Undefined:
    case BT::Null:
    case BT::MaxKey:
    case BT::MinKey:
      *this = Marker(t);
      return Status::OK();
    case BT::ObjectID: {
      auto r = bsoncore::ReadObjectID(data);
      *this = bsonx::ObjectID(r.value);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::Boolean: {
      auto r = bsoncore::ReadBoolean(data);
      *this = bsonx::Boolean(r.value);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::DateTime: {
      auto r = bsoncore::ReadDateTime(data);
      *this = bsonx::DateTime(r.value);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::Regex: {
      auto r = bsoncore::ReadRegex(data);
      *this = bsonx::Regex(r.value.Pattern, r.value.Options);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::DBPointer: {
      auto r = bsoncore::ReadDBPointer(data);
      *this = bsonx::DBPointer(r.value.DB, r.value.Pointer);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::CodeWithScope: {
      auto r = bsoncore::ReadCodeWithScope(data);
      // If the code or scope cannot be read, the scope reader gets no bytes and fails, so the
      // scope's status alone covers both failures.
      Result<bsonx::Doc> scope = ReadDocAt(r.ok ? r.value.Scope.Bytes() : ByteView(), depth + 1);
      const bsonx::Doc held = scope.ok() ? *scope : bsonx::Doc();
      *this = bsonx::CodeWithScope(r.value.Code, held);
      return scope.status();
    }
    case BT::Int32: {
      auto r = bsoncore::ReadInt32(data);
      *this = bsonx::Int32(r.value);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::Timestamp: {
      auto r = bsoncore::ReadTimestamp(data);
      *this = bsonx::Timestamp(r.value.T, r.value.I);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::Int64: {
      auto r = bsoncore::ReadInt64(data);
      *this = bsonx::Int64(r.value);
      return r.ok ? Status::OK() : Short(data);
    }
    case BT::Decimal128: {
      auto r = bsoncore::ReadDecimal128(data);
      *this = bsonx::Decimal128(r.value);
      return r.ok ? Status::OK() : Short(data);
    }
    default:
      // Reached before anything is assigned, so an unknown type leaves the value as it was.
      return NewError(fmt::format("invalid BSON type {}", bsontype::String(t)));
  }
}

// ---- Containers ----

Buffer& Doc::AppendMarshalBSON(Buffer& dst) const {
  return AppendContainer(dst, [&] {
    // Elements go out in list order, repeated keys included.
    for (const Elem& e : Elements()) AppendElement(dst, e.Key, e.Value);
  });
}

Result<std::vector<uint8_t>> Doc::MarshalBSON() const { return WholeBytes(*this); }

Result<bsoncodec::MarshaledValue> Doc::MarshalBSONValue() const {
  return ContainerValue(*this, BT::EmbeddedDocument);
}

// A document read directly is nesting level 1.
Status Doc::UnmarshalBSON(std::span<const uint8_t> b) { return FillDoc(*this, b, 1); }

Status Doc::UnmarshalBSONValue(BT t, std::span<const uint8_t> b) {
  // Tested before the bytes are touched, so a wrong type leaves the document unchanged.
  if (t != BT::EmbeddedDocument) {
    return NewError(fmt::format("cannot unmarshal {} into a bsonx.Doc", bsontype::String(t)));
  }
  return UnmarshalBSON(b);
}

Buffer& MDoc::AppendMarshalBSON(Buffer& dst) const {
  return AppendContainer(dst, [&] {
    // The entries follow the map's iteration order.
    for (const auto& [k, v] : Entries()) AppendElement(dst, k, v);
  });
}

Result<std::vector<uint8_t>> MDoc::MarshalBSON() const { return WholeBytes(*this); }

Result<bsoncodec::MarshaledValue> MDoc::MarshalBSONValue() const {
  return ContainerValue(*this, BT::EmbeddedDocument);
}

Status MDoc::UnmarshalBSON(std::span<const uint8_t> b) { return FillMDoc(*this, b, 1); }

Buffer& Arr::AppendMarshalBSON(Buffer& dst) const {
  return AppendContainer(dst, [&] {
    // Room for the longest 64-bit index, 20 digits, and the terminator.
    char key[24];
    for (size_t i = 0; i < Values().size(); ++i) {
      // An Arr holds no keys, so each is made from the position: the third value gets "2".
      const int n = std::snprintf(key, sizeof key, "%zu", i);
      AppendElement(dst, std::string_view(key, static_cast<size_t>(n)), Values()[i]);
    }
  });
}

Result<bsoncodec::MarshaledValue> Arr::MarshalBSONValue() const {
  return ContainerValue(*this, BT::Array);
}

// The type argument is ignored, as document bytes are accepted too. A document a=1, b=2 gives the
// values 1 and 2, and its keys are dropped.
Status Arr::UnmarshalBSONValue(BT, std::span<const uint8_t> b) { return FillArr(*this, b, 1); }

Result<Doc> ReadDoc(std::span<const uint8_t> b) { return ReadDocAt(b, 1); }

}  // namespace dravo::bsonx
