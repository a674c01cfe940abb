/*
 * Builds one BSON document in a single growing buffer, doc_, with indexes_ as a stack of the
 * places where the lengths of the still open documents belong. An append passes its key through
 * Accept and then writes at the end of doc_, inside the innermost open document. Closing a
 * document finishes it at the top position and pops that position. A refused key or regex part is
 * kept in err_ without interrupting the chain, so callers learn of it from Build.
 */
#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"

namespace dravo::bsoncore {

DocumentBuilder::DocumentBuilder() { indexes_.push_back(ReserveLength(doc_)); }

bool DocumentBuilder::Accept(std::string_view key) {
  Status s = ValidateKey(key);
  if (s.ok()) return true;
  // Nothing resets err_, so the first refusal outlives later good appends: these still write to
  // doc_, but Build returns that first error.
  if (err_.ok()) err_ = s;
  return false;
}

void DocumentBuilder::CloseInnermost() {
  if (indexes_.empty()) throw InternalFault("DocumentBuilder: no open document to close");
  // Cannot fail: the position was reserved by this builder.
  AppendDocumentEnd(doc_, indexes_.back()).IgnoreError();
  indexes_.pop_back();
}

DocumentBuilder& DocumentBuilder::StartDocument(std::string_view key) {
  // A refused key still opens the document, so that the matching FinishDocument
  // stays balanced; Build reports the refusal.
  if (!Accept(key)) key = "";
  // The new position goes on top, so the next close belongs to this document. For
  // StartDocument("d") on a new builder, the type byte and "d\0" take offsets 4 to 6, the length
  // sits at 7, and indexes_ becomes {0, 7}.
  indexes_.push_back(AppendDocumentElementStart(doc_, key));
  return *this;
}

DocumentBuilder& DocumentBuilder::FinishDocument() {
  CloseInnermost();
  return *this;
}

Result<OwnedDocument> DocumentBuilder::Build() {
  // Closing comes before the error check, so a Build that returns an error has used up one level
  // too; repeated on the outermost document, it throws InternalFault.
  CloseInnermost();
  if (!err_.ok()) return err_;
  // With {0, 7} open, a first Build closes 7 and keeps doc_ in the builder, as the outer document
  // is unfinished; a second Build closes 0 and moves the bytes out.
  if (indexes_.empty()) return OwnedDocument(std::move(doc_));
  return OwnedDocument(doc_);
}

// Call is expanded inside the if, so nothing is written for a refused key. Each Params list must
// name its first parameter "key", because the body refers to it.
#define DRAVO_BUILDER_APPEND(Method, Params, Call)  \
  DocumentBuilder& DocumentBuilder::Method Params { \
    if (Accept(key)) Call;                          \
    return *this;                                   \
  }

DRAVO_BUILDER_APPEND(AppendDouble, (std::string_view key, double f),
                     AppendDoubleElement(doc_, key, f))
DRAVO_BUILDER_APPEND(AppendString, (std::string_view key, std::string_view str),
                     AppendStringElement(doc_, key, str))
DRAVO_BUILDER_APPEND(AppendDocument, (std::string_view key, ByteView doc),
                     AppendDocumentElement(doc_, key, doc))
DRAVO_BUILDER_APPEND(AppendArray, (std::string_view key, ByteView arr),
                     AppendArrayElement(doc_, key, arr))
DRAVO_BUILDER_APPEND(AppendBinary, (std::string_view key, uint8_t subtype, ByteView b),
                     AppendBinaryElement(doc_, key, subtype, b))
DRAVO_BUILDER_APPEND(AppendUndefined, (std::string_view key), AppendUndefinedElement(doc_, key))
DRAVO_BUILDER_APPEND(AppendObjectID, (std::string_view key, const primitive::ObjectID& oid),
                     AppendObjectIDElement(doc_, key, oid))
DRAVO_BUILDER_APPEND(AppendBoolean, (std::string_view key, bool b),
                     AppendBooleanElement(doc_, key, b))
DRAVO_BUILDER_APPEND(AppendDateTime, (std::string_view key, int64_t dt),
                     AppendDateTimeElement(doc_, key, dt))
DRAVO_BUILDER_APPEND(AppendNull, (std::string_view key), AppendNullElement(doc_, key))
DRAVO_BUILDER_APPEND(AppendDBPointer,
                     (std::string_view key, std::string_view ns, const primitive::ObjectID& oid),
                     AppendDBPointerElement(doc_, key, ns, oid))
DRAVO_BUILDER_APPEND(AppendJavaScript, (std::string_view key, std::string_view js),
                     AppendJavaScriptElement(doc_, key, js))
DRAVO_BUILDER_APPEND(AppendSymbol, (std::string_view key, std::string_view symbol),
                     AppendSymbolElement(doc_, key, symbol))
DRAVO_BUILDER_APPEND(AppendCodeWithScope,
                     (std::string_view key, std::string_view code, ByteView scope),
                     AppendCodeWithScopeElement(doc_, key, code, scope))
DRAVO_BUILDER_APPEND(AppendInt32, (std::string_view key, int32_t value),
                     AppendInt32Element(doc_, key, value))
DRAVO_BUILDER_APPEND(AppendTimestamp, (std::string_view key, uint32_t t, uint32_t i),
                     AppendTimestampElement(doc_, key, t, i))
DRAVO_BUILDER_APPEND(AppendInt64, (std::string_view key, int64_t value),
                     AppendInt64Element(doc_, key, value))
DRAVO_BUILDER_APPEND(AppendDecimal128, (std::string_view key, const primitive::Decimal128& d128),
                     AppendDecimal128Element(doc_, key, d128))
DRAVO_BUILDER_APPEND(AppendMaxKey, (std::string_view key), AppendMaxKeyElement(doc_, key))
DRAVO_BUILDER_APPEND(AppendMinKey, (std::string_view key), AppendMinKeyElement(doc_, key))
DRAVO_BUILDER_APPEND(AppendValue, (std::string_view key, const Value& val),
                     AppendValueElement(doc_, key, val))

#undef DRAVO_BUILDER_APPEND

DocumentBuilder& DocumentBuilder::AppendRegex(std::string_view key, std::string_view pattern,
                                              std::string_view options) {
  if (!Accept(key)) return *this;
  // All three parts are checked before the first byte is written, so a refusal leaves no
  // half-written element in doc_.
  Status s = ValidateRegex(pattern, options);
  if (!s.ok()) {
    if (err_.ok()) err_ = s;
    return *this;
  }
  AppendRegexElement(doc_, key, pattern, options);
  return *this;
}

}  // namespace dravo::bsoncore
