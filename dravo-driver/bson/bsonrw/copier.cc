/*
 * Copies BSON between readers, writers and byte vectors, choosing between passing raw bytes on and
 * decoding value by value. The decoding path is a recursion: copyValue dispatches on the reader's
 * type, and containers go through copyDocument or copyArray, which call copyValue for their
 * contents. The raw path walks a document's elements and hands each value's bytes to the writer,
 * or to a pooled reader when the writer takes no raw bytes. The depth passed along counts open
 * containers and bounds the recursion. Errors return at once and leave the containers opened so
 * far unfinished.
 */
#include "dravo-driver/bson/bsonrw/copier.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "internal/textfmt/value.h"

namespace dravo::bsonrw {

namespace bt = bsontype;

namespace {

// A reader or writer taken from a module-wide pool, given back on every way out.
template <typename T>
class Pooled {
 public:
  explicit Pooled(FreeList<T>& pool) : pool_(pool), obj_(pool.Get()) {}
  ~Pooled() { pool_.Put(std::move(obj_)); }
  Pooled(const Pooled&) = delete;
  Pooled& operator=(const Pooled&) = delete;
  T& operator*() const { return *obj_; }
  T* operator->() const { return obj_.get(); }

 private:
  FreeList<T>& pool_;
  std::unique_ptr<T> obj_;
};

// A pooled binary writer appending to *dst; it lets go of dst when done.
class PooledWriter : public Pooled<valueWriter> {
 public:
  explicit PooledWriter(std::vector<uint8_t>* dst) : Pooled(vwPool()) { (*this)->reset(dst); }
  // This runs before the base destructor gives the writer back. Without it the pool would hold a
  // writer still pointing at the caller's vector.
  ~PooledWriter() { (*this)->reset(nullptr); }
};

// Takes the number of containers already open and tests the one about to be opened: with depth at
// kMaxNestingDepth - 1 the copy goes on, at kMaxNestingDepth it fails.
Status CheckDepth(int depth) {
  if (depth + 1 > kMaxNestingDepth) return NewNestingDepthError(depth + 1);
  return Status::OK();
}

}  // namespace

Status Copier::CopyDocument(ValueWriter& dst, ValueReader& src) const {
  return copyDocument(dst, src, 0);
}

Status Copier::CopyValue(ValueWriter& dst, ValueReader& src) const {
  return copyValue(dst, src, 0);
}

Status Copier::copyDocument(ValueWriter& dst, ValueReader& src, int depth) const {
  // The check comes before any read or write, so a refused document leaves both sides where they
  // were.
  DRAVO_RETURN_IF_ERROR(CheckDepth(depth));
  DRAVO_ASSIGN_OR_RETURN(DocumentReader * dr, src.ReadDocument());
  DRAVO_ASSIGN_OR_RETURN(DocumentWriter * dw, dst.WriteDocument());
  return copyDocumentCore(*dw, *dr, depth + 1);
}

// Expects both documents to be open already and depth to include them, so values get depth
// unchanged. It also closes dw, so callers must not end the document again.
Status Copier::copyDocumentCore(DocumentWriter& dw, DocumentReader& dr, int depth) const {
  for (;;) {
    Result<ElementReader> el = dr.ReadElement();
    if (!el.ok()) {
      // ErrEOD is the normal end of the elements; other errors go to the caller and dw stays open.
      if (el.status().Is(ErrEOD())) return dw.WriteDocumentEnd();
      return el.status();
    }
    DRAVO_ASSIGN_OR_RETURN(ValueWriter * vw, dw.WriteDocumentElement(el->key));
    DRAVO_RETURN_IF_ERROR(copyValue(*vw, *el->value, depth));
  }
}

Status Copier::copyArray(ValueWriter& dst, ValueReader& src, int depth) const {
  DRAVO_RETURN_IF_ERROR(CheckDepth(depth));
  DRAVO_ASSIGN_OR_RETURN(ArrayReader * ar, src.ReadArray());
  DRAVO_ASSIGN_OR_RETURN(ArrayWriter * aw, dst.WriteArray());
  for (;;) {
    Result<ValueReader*> vr = ar->ReadValue();
    if (!vr.ok()) {
      if (vr.status().Is(ErrEOA())) return aw->WriteArrayEnd();
      return vr.status();
    }
    DRAVO_ASSIGN_OR_RETURN(ValueWriter * vw, aw->WriteArrayElement());
    // The array itself is opened in this method, so its values sit one level deeper than the depth
    // passed in.
    DRAVO_RETURN_IF_ERROR(copyValue(*vw, **vr, depth + 1));
  }
}

// Reads the value fully before writing it, except for containers, which are copied piece by piece.
// A failed scalar read therefore writes nothing for that value.
Status Copier::copyValue(ValueWriter& dst, ValueReader& src, int depth) const {
  switch (src.Type()) {
    case bt::Type::Double: {
      DRAVO_ASSIGN_OR_RETURN(double f, src.ReadDouble());
      return dst.WriteDouble(f);
    }
    case bt::Type::String: {
      DRAVO_ASSIGN_OR_RETURN(std::string s, src.ReadString());
      return dst.WriteString(s);
    }
    case bt::Type::EmbeddedDocument:
      return copyDocument(dst, src, depth);
    case bt::Type::Array:
      return copyArray(dst, src, depth);
    case bt::Type::Binary: {
      DRAVO_ASSIGN_OR_RETURN(BinaryView b, src.ReadBinary());
      return dst.WriteBinaryWithSubtype(b.data, b.subtype);
    }
    case bt::Type::Undefined:
      DRAVO_RETURN_IF_ERROR(src.ReadUndefined());
      return dst.WriteUndefined();
    case bt::Type::ObjectID: {
      DRAVO_ASSIGN_OR_RETURN(primitive::ObjectID oid, src.ReadObjectID());
      return dst.WriteObjectID(oid);
    }
    case bt::Type::Boolean: {
      DRAVO_ASSIGN_OR_RETURN(bool b, src.ReadBoolean());
      return dst.WriteBoolean(b);
    }
    case bt::Type::DateTime: {
      DRAVO_ASSIGN_OR_RETURN(int64_t dt, src.ReadDateTime());
      return dst.WriteDateTime(dt);
    }
    case bt::Type::Null:
      DRAVO_RETURN_IF_ERROR(src.ReadNull());
      return dst.WriteNull();
    case bt::Type::Regex: {
      DRAVO_ASSIGN_OR_RETURN(primitive::Regex re, src.ReadRegex());
      return dst.WriteRegex(re.Pattern, re.Options);
    }
    case bt::Type::DBPointer: {
      DRAVO_ASSIGN_OR_RETURN(primitive::DBPointer p, src.ReadDBPointer());
      return dst.WriteDBPointer(p.DB, p.Pointer);
    }
    case bt::Type::JavaScript: {
      DRAVO_ASSIGN_OR_RETURN(std::string code, src.ReadJavascript());
      return dst.WriteJavascript(code);
    }
    case bt::Type::Symbol: {
      DRAVO_ASSIGN_OR_RETURN(std::string symbol, src.ReadSymbol());
      return dst.WriteSymbol(symbol);
    }
    case bt::Type::CodeWithScope: {
      // The scope is a nested document, so it counts as a level like any other.
      DRAVO_RETURN_IF_ERROR(CheckDepth(depth));
      DRAVO_ASSIGN_OR_RETURN(CodeWithScopeReader cws, src.ReadCodeWithScope());
      DRAVO_ASSIGN_OR_RETURN(DocumentWriter * dw, dst.WriteCodeWithScope(cws.code));
      // Ending the scope document completes the whole code-with-scope value, so no further closing
      // call follows.
      return copyDocumentCore(*dw, *cws.scope, depth + 1);
    }
    case bt::Type::Int32: {
      DRAVO_ASSIGN_OR_RETURN(int32_t i, src.ReadInt32());
      return dst.WriteInt32(i);
    }
    case bt::Type::Timestamp: {
      DRAVO_ASSIGN_OR_RETURN(primitive::Timestamp ts, src.ReadTimestamp());
      return dst.WriteTimestamp(ts.T, ts.I);
    }
    case bt::Type::Int64: {
      DRAVO_ASSIGN_OR_RETURN(int64_t i, src.ReadInt64());
      return dst.WriteInt64(i);
    }
    case bt::Type::Decimal128: {
      DRAVO_ASSIGN_OR_RETURN(primitive::Decimal128 d, src.ReadDecimal128());
      return dst.WriteDecimal128(d);
    }
    case bt::Type::MaxKey:
      DRAVO_RETURN_IF_ERROR(src.ReadMaxKey());
      return dst.WriteMaxKey();
    case bt::Type::MinKey:
      DRAVO_RETURN_IF_ERROR(src.ReadMinKey());
      return dst.WriteMinKey();
  }
  // Reached when the type byte matches none of the cases, since each case returns.
  return NewError(fmt::format("Cannot copy unknown BSON type {}", bt::String(src.Type())));
}

// Walks one length-prefixed document or array and calls wef once per element to get the writer for
// its value. For 0c 00 00 00 10 61 00 01 00 00 00 00 the length is 12, so rest has 8 bytes: type
// 10, key "a", four value bytes, then the terminator, which ends the copy. Elements before a
// malformed one have already been written when the error returns. It never closes the container;
// that is left to the caller.
template <typename WriteElementFn>
Status Copier::copyBytesToValueWriter(std::span<const uint8_t> src, WriteElementFn wef,
                                      int depth) const {
  const auto length = bsoncore::ReadLength(src);
  if (src.size() < 4 || length.value < 0) {
    return NewError(
        fmt::format("couldn't read length from src, not enough bytes. length={}", src.size()));
  }
  const int32_t l = length.value;
  if (static_cast<size_t>(l) > src.size()) {
    return NewError(fmt::format("length read exceeds number of bytes available. length={} bytes={}",
                                src.size(), l));
  }
  if (l < 4) {
    // The declared length does not even cover the length field itself.
    return NewError(fmt::format("invalid document length {}: shorter than its length field", l));
  }
  // The walk is limited to the declared length, so bytes of src after it are ignored.
  std::span<const uint8_t> rest = src.subspan(4, static_cast<size_t>(l) - 4);
  while (!rest.empty()) {
    const auto t = static_cast<bt::Type>(rest[0]);
    if (rest[0] == 0) {
      // A zero type byte is the terminator, valid only as the last byte of the declared length.
      if (rest.size() == 1) return Status::OK();
      return NewError(
          fmt::format("document end byte found before end of document. remaining "
                      "bytes={}",
                      textfmt::FormatList(rest.subspan(1))));
    }
    rest = rest.subspan(1);
    const auto key = bsoncore::ReadKey(rest);
    if (!key.ok) {
      return NewError(
          fmt::format("invalid key found. remaining bytes={}", textfmt::FormatList(rest)));
    }
    rest = key.rest;
    DRAVO_ASSIGN_OR_RETURN(ValueWriter * vw, wef(key.value));
    const auto value = bsoncore::ReadValue(rest, t);
    if (!value.ok) {
      return NewError(fmt::format("not enough bytes available to read type. bytes={} type={}",
                                  rest.size(), bt::String(t)));
    }
    DRAVO_RETURN_IF_ERROR(copyValueFromBytes(*vw, t, value.value.Data, depth));
    rest = value.rest;
  }
  // The declared bytes ran out without a terminator, for example with a length of exactly 4.
  return ErrEOF();
}

// Depth starts at 1 because the container being filled is itself one open level.
Status Copier::CopyBytesToDocumentWriter(DocumentWriter& dst, std::span<const uint8_t> src) const {
  return copyBytesToValueWriter(
      src, [&dst](const std::string& key) { return dst.WriteDocumentElement(key); }, 1);
}

Status Copier::CopyBytesToArrayWriter(ArrayWriter& dst, std::span<const uint8_t> src) const {
  // The key is dropped because the array writer assigns positions itself, in the order the values
  // arrive.
  return copyBytesToValueWriter(
      src, [&dst](const std::string&) { return dst.WriteArrayElement(); }, 1);
}

Status Copier::CopyDocumentFromBytes(ValueWriter& dst, std::span<const uint8_t> src) const {
  DRAVO_ASSIGN_OR_RETURN(DocumentWriter * dw, dst.WriteDocument());
  DRAVO_RETURN_IF_ERROR(CopyBytesToDocumentWriter(*dw, src));
  // CopyBytesToDocumentWriter leaves the document open, so it is closed here, and only after a
  // full copy.
  return dw->WriteDocumentEnd();
}

Status Copier::CopyArrayFromBytes(ValueWriter& dst, std::span<const uint8_t> src) const {
  DRAVO_ASSIGN_OR_RETURN(ArrayWriter * aw, dst.WriteArray());
  DRAVO_RETURN_IF_ERROR(CopyBytesToArrayWriter(*aw, src));
  return aw->WriteArrayEnd();
}

Status Copier::CopyValueFromBytes(ValueWriter& dst, bt::Type t,
                                  std::span<const uint8_t> src) const {
  return copyValueFromBytes(dst, t, src, 0);
}

// The type comes as an argument because src holds neither type byte nor key. A writer that accepts
// raw bytes gets src as it is; otherwise a pooled reader is placed on an element of type t over
// src and the value is decoded from there.
Status Copier::copyValueFromBytes(ValueWriter& dst, bt::Type t, std::span<const uint8_t> src,
                                  int depth) const {
  if (BytesWriter* bw = dst.AsBytesWriter()) return bw->WriteValueBytes(t, src);
  Pooled<valueReader> vr(vrPool());
  // Passing depth on lets the reader count nesting from the surrounding containers and not from
  // zero.
  vr->reset(src, depth);
  vr->pushElement(t);
  return copyValue(dst, *vr, depth);
}

Status Copier::AppendDocumentBytes(std::vector<uint8_t>* dst, ValueReader& src) const {
  if (BytesReader* br = src.AsBytesReader()) return br->ReadValueBytes(dst).status();
  PooledWriter vw(dst);
  // The pooled writer starts at the top level, where a document has no type byte or key, so
  // nothing has to be cut off afterwards.
  return CopyDocument(*vw, src);
}

Status Copier::AppendArrayBytes(std::vector<uint8_t>* dst, ValueReader& src) const {
  if (BytesReader* br = src.AsBytesReader()) return br->ReadValueBytes(dst).status();
  const size_t start = dst->size();
  PooledWriter vw(dst);
  vw->push(mode::mElement);  // an element with an empty key: type byte, 0x00, value
  Status err = copyArray(*vw, src, 0);
  if (!err.ok()) {
    // Drops the header and any partly written array, while the bytes that were in *dst before the
    // call stay.
    dst->resize(start);
    return err;
  }
  // Removes the type byte and the empty key's zero. Moving the array forward is harmless because
  // BSON lengths count bytes and do not hold positions.
  dst->erase(dst->begin() + static_cast<ptrdiff_t>(start),
             dst->begin() + static_cast<ptrdiff_t>(start) + 2);
  return Status::OK();
}

Result<bt::Type> Copier::AppendValueBytes(std::vector<uint8_t>* dst, ValueReader& src) const {
  if (BytesReader* br = src.AsBytesReader()) return br->ReadValueBytes(dst);
  const size_t start = dst->size();
  PooledWriter vw(dst);
  vw->push(mode::mElement);  // an element with an empty key: type byte, 0x00, value
  Status err = copyValue(*vw, src, 0);
  if (!err.ok()) {
    dst->resize(start);
    return err;
  }
  // The type must be read before the erase removes it. With 3 bytes already in *dst, an int32 of 5
  // appends 10 00 05 00 00 00; the type is taken from index 3, and after the erase *dst holds 7
  // bytes.
  const auto t = static_cast<bt::Type>((*dst)[start]);
  dst->erase(dst->begin() + static_cast<ptrdiff_t>(start),
             dst->begin() + static_cast<ptrdiff_t>(start) + 2);
  return t;
}

Result<std::vector<uint8_t>> Copier::CopyDocumentToBytes(ValueReader& src) const {
  std::vector<uint8_t> out;
  // On error the local vector is dropped, so the caller gets no partial bytes.
  DRAVO_RETURN_IF_ERROR(AppendDocumentBytes(&out, src));
  return out;
}

Result<ValueBytes> Copier::CopyValueToBytes(ValueReader& src) const {
  ValueBytes out;
  DRAVO_ASSIGN_OR_RETURN(out.type, AppendValueBytes(&out.data, src));
  return out;
}

}  // namespace dravo::bsonrw
