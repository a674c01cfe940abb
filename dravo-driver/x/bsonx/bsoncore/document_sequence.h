// DocumentSequence: a cursor over a run of raw documents in one byte view, laid
// out back to back (SequenceStyle) or as the values of one array (ArrayStyle, the
// shape of a cursor batch). The owner keeps the bytes alive and iterates from one
// thread at a time: Next and ResetIterator move Pos without a lock. Never reads
// outside Data, whatever it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravo-driver/x/bsonx/bsoncore/errors.h"

namespace dravo::bsoncore {

using DocumentSequenceStyle = uint32_t;
inline constexpr DocumentSequenceStyle SequenceStyle = 1;
inline constexpr DocumentSequenceStyle ArrayStyle = 2;

struct DocumentSequence {
  DocumentSequenceStyle Style = 0;
  ByteView Data;
  size_t Pos = 0;

  // The number of documents; 0 for an invalid style or a corrupted sequence.
  size_t DocumentCount() const;
  // True for no documents and for an invalid style.
  bool Empty() const;
  void ResetIterator() { Pos = 0; }
  // All documents, ignoring Pos: ErrCorruptedDocument, ErrNonDocument or
  // ErrInvalidDocumentSequenceStyle on a fault (and no documents).
  Status Documents(std::vector<Document>* out) const;
  // The next document, moving Pos past it; ErrEOF() at the end. In ArrayStyle a
  // value that is not a document gives ErrNonDocument and is skipped.
  Result<Document> Next();
};

}  // namespace dravo::bsoncore
