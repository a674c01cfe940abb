// DocumentBuilder: writes one BSON document incrementally, with embedded
// documents opened and closed on the way, through chained calls. Belongs to the
// one thread that fills it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::bsoncore {

// Keys, regular-expression patterns and options are checked for 0x00 bytes: the
// first refused one is recorded, its element is left out, and Build returns the
// error. Usual sequence: appends, any number of StartDocument ... FinishDocument
// pairs, then one final Build.
class DocumentBuilder {
 public:
  // The outermost document is open from the start.
  DocumentBuilder();

  // Opens an embedded document under key; appends go into it until FinishDocument.
  DocumentBuilder& StartDocument(std::string_view key);
  // Closes the innermost open document; appending goes on in the enclosing one.
  DocumentBuilder& FinishDocument();
  // Closes the innermost open document and returns the whole buffer: a complete
  // document when only the outermost was open (the builder is then done, its bytes
  // moved out). Returns the first refused key or regex part instead, if any.
  // Calling it with no document open throws InternalFault.
  Result<OwnedDocument> Build();

  DocumentBuilder& AppendDouble(std::string_view key, double f);
  DocumentBuilder& AppendString(std::string_view key, std::string_view str);
  DocumentBuilder& AppendDocument(std::string_view key, ByteView doc);
  DocumentBuilder& AppendArray(std::string_view key, ByteView arr);
  DocumentBuilder& AppendBinary(std::string_view key, uint8_t subtype, ByteView b);
  DocumentBuilder& AppendUndefined(std::string_view key);
  DocumentBuilder& AppendObjectID(std::string_view key, const primitive::ObjectID& oid);
  DocumentBuilder& AppendBoolean(std::string_view key, bool b);
  DocumentBuilder& AppendDateTime(std::string_view key, int64_t dt);
  DocumentBuilder& AppendNull(std::string_view key);
  DocumentBuilder& AppendRegex(std::string_view key, std::string_view pattern,
                               std::string_view options);
  DocumentBuilder& AppendDBPointer(std::string_view key, std::string_view ns,
                                   const primitive::ObjectID& oid);
  DocumentBuilder& AppendJavaScript(std::string_view key, std::string_view js);
  DocumentBuilder& AppendSymbol(std::string_view key, std::string_view symbol);
  DocumentBuilder& AppendCodeWithScope(std::string_view key, std::string_view code, ByteView scope);
  DocumentBuilder& AppendInt32(std::string_view key, int32_t value);
  DocumentBuilder& AppendTimestamp(std::string_view key, uint32_t t, uint32_t i);
  DocumentBuilder& AppendInt64(std::string_view key, int64_t value);
  DocumentBuilder& AppendDecimal128(std::string_view key, const primitive::Decimal128& d128);
  DocumentBuilder& AppendMaxKey(std::string_view key);
  DocumentBuilder& AppendMinKey(std::string_view key);
  DocumentBuilder& AppendValue(std::string_view key, const Value& val);

 private:
  // Records the first refusal; returns true iff the key may be written.
  bool Accept(std::string_view key);
  void CloseInnermost();

  std::vector<uint8_t> doc_;
  std::vector<int32_t> indexes_;
  Status err_;
};

inline DocumentBuilder NewDocumentBuilder() { return DocumentBuilder(); }

}  // namespace dravo::bsoncore
