// Copier moves BSON values between readers, writers and raw bytes without any
// record type of its own. Raw bytes pass through unchanged where the reader can
// hand them out (BytesReader) or the writer can take them (BytesWriter);
// otherwise values are copied one at a time. Copier has no state: one value
// serves every caller and task. The readers and writers passed in belong to the
// calling task. Copies refuse input nested deeper than kMaxNestingDepth.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dravo-driver/bson/bsonrw/value_reader.h"
#include "dravo-driver/bson/bsonrw/value_writer.h"
#include "internal/status/status.h"

namespace dravo::bsonrw {

// One value's raw bytes (without type byte or key) and its type.
struct ValueBytes {
  bsontype::Type type{};
  std::vector<uint8_t> data;
};

class Copier {
 public:
  // src stands on a document (at the top level, or on an element or array value
  // of document type); dst accepts one value.
  Status CopyDocument(ValueWriter& dst, ValueReader& src) const;
  // src stands on a value; dst accepts one value.
  Status CopyValue(ValueWriter& dst, ValueReader& src) const;
  // Writes the document (array) whose bytes are src as one value of dst.
  Status CopyDocumentFromBytes(ValueWriter& dst, std::span<const uint8_t> src) const;
  Status CopyArrayFromBytes(ValueWriter& dst, std::span<const uint8_t> src) const;
  // Writes the elements of the document (array) bytes src into dst; the caller
  // ends the document (array). Array keys are read past and ignored.
  Status CopyBytesToDocumentWriter(DocumentWriter& dst, std::span<const uint8_t> src) const;
  Status CopyBytesToArrayWriter(ArrayWriter& dst, std::span<const uint8_t> src) const;
  // Writes the value of type t whose raw bytes start src.
  Status CopyValueFromBytes(ValueWriter& dst, bsontype::Type t, std::span<const uint8_t> src) const;

  // Append the raw bytes of the document, array or value src stands on to *dst.
  // After an error *dst holds what was written before it (AppendDocumentBytes)
  // or is as it was (AppendArrayBytes, AppendValueBytes) when src cannot hand
  // out raw bytes; callers discard the bytes on error.
  Status AppendDocumentBytes(std::vector<uint8_t>* dst, ValueReader& src) const;
  Status AppendArrayBytes(std::vector<uint8_t>* dst, ValueReader& src) const;
  Result<bsontype::Type> AppendValueBytes(std::vector<uint8_t>* dst, ValueReader& src) const;
  Result<std::vector<uint8_t>> CopyDocumentToBytes(ValueReader& src) const;
  Result<ValueBytes> CopyValueToBytes(ValueReader& src) const;

 private:
  // `depth` counts the documents, arrays and scopes open around the value.
  Status copyValue(ValueWriter& dst, ValueReader& src, int depth) const;
  Status copyDocument(ValueWriter& dst, ValueReader& src, int depth) const;
  Status copyDocumentCore(DocumentWriter& dw, DocumentReader& dr, int depth) const;
  Status copyArray(ValueWriter& dst, ValueReader& src, int depth) const;
  template <typename WriteElementFn>
  Status copyBytesToValueWriter(std::span<const uint8_t> src, WriteElementFn wef, int depth) const;
  Status copyValueFromBytes(ValueWriter& dst, bsontype::Type t, std::span<const uint8_t> src,
                            int depth) const;
};

}  // namespace dravo::bsonrw
