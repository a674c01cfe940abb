/*
 * Counts, lists and steps through the documents held in one byte view, with Style choosing how the
 * bytes are read. Back-to-back data is read document by document from the front, while array data
 * is read as the elements that follow a length prefix. Next keeps its place in Pos; the other
 * methods start from the front and leave Pos alone.
 */
#include "dravo-driver/x/bsonx/bsoncore/document_sequence.h"

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::bsoncore {
namespace {

// A document read at the front of src; a zero length counts as a failed read so
// that reading always moves forward.
ReadResult<Document> ReadSequenceDocument(ByteView src) {
  ReadResult<Document> d = ReadDocument(src);
  if (d.ok && d.value.size() == 0) return {Document(), src, false};
  return d;
}

}  // namespace

size_t DocumentSequence::DocumentCount() const {
  switch (Style) {
    case SequenceStyle: {
      size_t count = 0;
      ByteView rest = Data;
      while (!rest.empty()) {
        ReadResult<Document> d = ReadSequenceDocument(rest);
        if (!d.ok) return 0;
        ++count;
        rest = d.rest;
      }
      return count;
    }
    case ArrayStyle: {
      ReadResult<int32_t> len = ReadLength(Data);
      if (!len.ok) return 0;
      size_t count = 0;
      ByteView rest = len.rest;
      // The array's closing zero is one byte, while the smallest element takes two (a type byte
      // and the zero of an empty key), so a single byte left ends the loop.
      while (rest.size() >= 2) {
        ReadResult<Element> el = ReadElement(rest);
        if (!el.ok) return 0;
        ++count;
        rest = el.rest;
      }
      return count;
    }
    default:
      return 0;
  }
}

bool DocumentSequence::Empty() const {
  switch (Style) {
    case SequenceStyle:
      return Data.empty();
    case ArrayStyle:
      // An array without elements takes 5 bytes: the 4-byte length and the closing zero.
      return Data.size() <= 5;
    default:
      return true;
  }
}

Status DocumentSequence::Documents(std::vector<Document>* out) const {
  switch (Style) {
    case SequenceStyle: {
      std::vector<Document> docs;
      ByteView rest = Data;
      while (true) {
        ReadResult<Document> d = ReadSequenceDocument(rest);
        if (!d.ok) break;
        docs.push_back(d.value);
        rest = d.rest;
      }
      // The loop stops on a failed read at the end of the data as well as at a fault; leftover
      // bytes tell the two apart. Until then out is untouched.
      if (!rest.empty()) return ErrCorruptedDocument();
      out->insert(out->end(), docs.begin(), docs.end());
      return Status::OK();
    }
    case ArrayStyle: {
      if (Data.empty()) return Status::OK();
      std::vector<Value> values;
      if (!Document(Data).Values(&values).ok()) return ErrCorruptedDocument();
      for (const Value& v : values) {
        // All types are checked before the first push, so a mixed array adds nothing to out.
        if (v.Type != bsontype::Type::EmbeddedDocument) return ErrNonDocument();
      }
      for (const Value& v : values) out->push_back(Document(v.Data));
      return Status::OK();
    }
    default:
      return ErrInvalidDocumentSequenceStyle();
  }
}

Result<Document> DocumentSequence::Next() {
  if (Pos >= Data.size()) return ErrEOF();
  switch (Style) {
    case SequenceStyle: {
      ReadResult<Document> d = ReadSequenceDocument(Data.subspan(Pos));
      if (!d.ok) return ErrCorruptedDocument();
      Pos += d.value.size();
      return d.value;
    }
    case ArrayStyle: {
      if (Pos < 4) {
        if (Data.size() < 4) return ErrCorruptedDocument();
        Pos = 4;
      }
      ByteView rest = Data.subspan(Pos);
      // Pos stays on the closing zero, so further calls give ErrEOF again.
      if (rest.size() == 1 && rest[0] == 0x00) return ErrEOF();
      ReadResult<Element> el = ReadElement(rest);
      if (!el.ok) return ErrCorruptedDocument();
      // Pos moves before the type check; otherwise a non-document value would stop every later
      // call at the same place.
      Pos += el.value.Bytes().size();
      Value v = el.value.Value();
      if (v.Type != bsontype::Type::EmbeddedDocument) return ErrNonDocument();
      return Document(v.Data);
    }
    default:
      return ErrInvalidDocumentSequenceStyle();
  }
}

}  // namespace dravo::bsoncore
