/*
 * Writes BSON values as Extended JSON text through a writer that is its own document, array and
 * value writer. A stack of modes records where the writer stands: an element call pushes a frame,
 * a value call checks for that frame, appends its text and pops it. Values end in a comma, and the
 * closing call of the surrounding document or array overwrites the last one. Text goes straight
 * into a SliceWriter's bytes, or into a private buffer that is handed to any other sink when the
 * top-level document ends. Pooled writers must pass through `reset` before use and `release`
 * afterwards.
 */
#include "dravo-driver/bson/bsonrw/extjson_writer.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "dravo-driver/bson/bsonrw/text_forms.h"

namespace dravo::bsonrw {

namespace {

// Formats an integer without allocating. The longest 64-bit value with its sign has 20 characters,
// so 24 suffice and the error code of to_chars needs no check. The result points into `buf`, has
// no terminating zero, and is valid only while `buf` lives unchanged.
template <typename T>
std::string_view IntText(T v, char (&buf)[24]) {
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string_view(buf, static_cast<size_t>(res.ptr - buf));
}

// A private buffer above this is released when the writer goes back to its pool.
constexpr size_t kMaxPooledTextBuffer = size_t{1} << 20;

}  // namespace

// Prepares a new or reused writer. The mode stack is cut back to its top-level frame here, not in
// `release`, so a writer returned after a failed copy in the middle of a document starts again
// cleanly.
void extJSONValueWriter::reset(ByteSink* w, bool canonical, bool escapeHTML) {
  // Space for a few nested frames is reserved on first use; later `resize(1)` calls keep that
  // capacity.
  if (stack_.capacity() == 0) stack_.reserve(5);
  stack_.resize(1);
  stack_[0].m = mode::mTopLevel;
  frame_ = 0;
  canonical_ = canonical;
  escapeHTML_ = escapeHTML;
  w_ = w;
  // A SliceWriter exposes its byte list, so text is appended there directly and needs no final
  // copy. Other sinks see nothing until the top-level document is closed.
  if (auto* sw = dynamic_cast<SliceWriter*>(w); sw != nullptr) {
    buf_ = &sw->bytes;
  } else {
    own_.clear();
    buf_ = &own_;
  }
  // The byte list may already hold earlier content. `base_` marks where this writer's text starts,
  // so that closing calls do not mistake an old comma for their own.
  base_ = buf_->size();
}

// Cuts the links to the caller's sink and bytes before the writer is pooled, since these may be
// destroyed while it waits.
void extJSONValueWriter::release() {
  w_ = nullptr;
  buf_ = &own_;
  own_.clear();
  // clear() keeps the capacity, so one very large document would pin its memory in the pool.
  // Swapping with an empty vector frees a buffer above 1 MiB; smaller ones are kept for reuse.
  if (own_.capacity() > kMaxPooledTextBuffer) std::vector<uint8_t>().swap(own_);
  base_ = 0;
}

// Enters a nested mode. The vector grows only when `frame_` passes its end; frames left over from
// an earlier, deeper level are reused by overwriting their mode.
void extJSONValueWriter::push(mode m) {
  ++frame_;
  if (static_cast<size_t>(frame_) >= stack_.size()) stack_.resize(static_cast<size_t>(frame_) + 1);
  stack_[static_cast<size_t>(frame_)].m = m;
}

// Leaves the current mode. A scalar has only its element frame to drop, while a container sits on
// top of the element frame that introduced it, so both go: top level, element, document returns to
// top level. The top-level frame itself is never popped.
void extJSONValueWriter::pop() {
  switch (cur()) {
    case mode::mElement:
    case mode::mValue:
      frame_ -= 1;
      break;
    case mode::mDocument:
    case mode::mArray:
    case mode::mCodeWithScope:
      frame_ -= 2;
      break;
    default:
      break;
  }
}

// The check made before a value is written: it must follow WriteDocumentElement or
// WriteArrayElement. `addmodes` does not widen what is accepted; it only adds to the modes listed
// in the error.
Status extJSONValueWriter::ensureElementValue(mode destination, const char* callerName,
                                              std::vector<mode> addmodes) const {
  const mode m = cur();
  if (m == mode::mElement || m == mode::mValue) return Status::OK();
  std::vector<mode> modes = {mode::mElement, mode::mValue};
  modes.insert(modes.end(), addmodes.begin(), addmodes.end());
  return NewTransitionError(callerName, parent(), m, destination, std::move(modes), "write");
}

void extJSONValueWriter::appendEscaped(std::string_view s) {
  writeStringWithEscapes(s, buf_, escapeHTML_);
}

// Writes '{"$key":value}'. The value goes in unescaped, so the caller must pass text that is
// already valid JSON, or set `quotes` for text that needs no escaping, such as digits or hex.
void extJSONValueWriter::writeExtendedSingleValue(std::string_view key, std::string_view value,
                                                  bool quotes) {
  append("{\"$");
  append(key);
  append("\":");
  if (quotes) buf_->push_back('"');
  append(value);
  if (quotes) buf_->push_back('"');
  buf_->push_back('}');
}

// Ends a value with a comma and returns to the enclosing document or array. The comma is written
// without knowing whether another value follows; the closing call replaces it if none does.
Status extJSONValueWriter::endValue() {
  buf_->push_back(',');
  pop();
  return Status::OK();
}

Result<DocumentWriter*> extJSONValueWriter::WriteDocument() {
  const mode m = cur();
  // The top-level document uses the frame that is already there, so nothing is pushed. Nested
  // documents need an element frame below them, which `pop` later removes together with their own.
  if (m == mode::mTopLevel) {
    buf_->push_back('{');
    return static_cast<DocumentWriter*>(this);
  }
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::mDocument, "WriteDocument", {mode::mTopLevel}));
  buf_->push_back('{');
  push(mode::mDocument);
  return static_cast<DocumentWriter*>(this);
}

// An array is possible only as a value, since the top-level mode is not accepted here.
// WriteArrayEnd depends on this when it adds its comma.
Result<ArrayWriter*> extJSONValueWriter::WriteArray() {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::mArray, "WriteArray"));
  buf_->push_back('[');
  push(mode::mArray);
  return static_cast<ArrayWriter*>(this);
}

// Opens two objects, the wrapper and the scope, but pushes one mode. The caller writes the scope's
// elements through the returned writer, and WriteDocumentEnd closes both braces when it finds this
// mode.
Result<DocumentWriter*> extJSONValueWriter::WriteCodeWithScope(std::string_view code) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::mCodeWithScope, "WriteCodeWithScope"));
  append("{\"$code\":");
  appendEscaped(code);
  append(",\"$scope\":{");
  push(mode::mCodeWithScope);
  return static_cast<DocumentWriter*>(this);
}

Status extJSONValueWriter::WriteBinary(std::span<const uint8_t> b) {
  return WriteBinaryWithSubtype(b, 0);
}

Status extJSONValueWriter::WriteBinaryWithSubtype(std::span<const uint8_t> b, uint8_t btype) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteBinaryWithSubtype"));
  append("{\"$binary\":{\"base64\":\"");
  append(Base64Encode(b));
  // In a format string a doubled brace stands for one, so the last four give the two that close
  // the inner object and the wrapper. Subtype 5 is written as "05".
  append(fmt::format("\",\"subType\":\"{:02x}\"}}}}", btype));
  return endValue();
}

Status extJSONValueWriter::WriteBoolean(bool b) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteBoolean"));
  append(b ? "true" : "false");
  return endValue();
}

Status extJSONValueWriter::WriteDBPointer(std::string_view ns, const primitive::ObjectID& oid) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteDBPointer"));
  append("{\"$dbPointer\":{\"$ref\":");
  // Escaped like every other text: a quote in the namespace must not end the
  // JSON string early.
  appendEscaped(ns);
  append(",\"$id\":{\"$oid\":\"");
  append(oid.Hex());
  append("\"}}}");
  return endValue();
}

Status extJSONValueWriter::WriteDateTime(int64_t dt) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteDateTime"));
  // The relaxed form prefers a readable date. When FormatRelaxedDate gives no text for this value,
  // the code goes on to the canonical form, so relaxed output can hold both kinds.
  if (!canonical_) {
    if (std::optional<std::string> iso = FormatRelaxedDate(dt)) {
      writeExtendedSingleValue("date", *iso, true);
      return endValue();
    }
  }
  char buf[24];
  std::string inner = "{\"$numberLong\":\"";
  inner += IntText(dt, buf);
  inner += "\"}";
  // `inner` is itself an object, hence no quotes: a value of 5 becomes
  // {"$date":{"$numberLong":"5"}}.
  writeExtendedSingleValue("date", inner, false);
  return endValue();
}

Status extJSONValueWriter::WriteDecimal128(primitive::Decimal128 d128) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteDecimal128"));
  writeExtendedSingleValue("numberDecimal", d128.String(), true);
  return endValue();
}

Status extJSONValueWriter::WriteDouble(double f) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteDouble"));
  const std::string text = formatDouble(f);
  // JSON has no literal for infinity or NaN, so these are wrapped as strings even in relaxed
  // output.
  if (canonical_ || !std::isfinite(f)) {
    writeExtendedSingleValue("numberDouble", text, true);
  } else {
    append(text);
  }
  return endValue();
}

Status extJSONValueWriter::WriteInt32(int32_t i) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteInt32"));
  char buf[24];
  if (canonical_) {
    writeExtendedSingleValue("numberInt", IntText(i, buf), true);
  } else {
    append(IntText(i, buf));
  }
  return endValue();
}

// In relaxed mode the result is a bare number, the same text WriteInt32 gives, so the width of the
// integer is not recorded; canonical mode keeps it, as in {"$numberLong":"5"}.
Status extJSONValueWriter::WriteInt64(int64_t i) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteInt64"));
  char buf[24];
  if (canonical_) {
    writeExtendedSingleValue("numberLong", IntText(i, buf), true);
  } else {
    append(IntText(i, buf));
  }
  return endValue();
}

Status extJSONValueWriter::WriteJavascript(std::string_view code) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteJavascript"));
  // The code is escaped into a temporary first because the helper wants the finished value. The
  // escaped text brings its own quotation marks, so `quotes` is false.
  std::vector<uint8_t> escaped;
  writeStringWithEscapes(code, &escaped, escapeHTML_);
  writeExtendedSingleValue(
      "code", std::string_view(reinterpret_cast<const char*>(escaped.data()), escaped.size()),
      false);
  return endValue();
}

Status extJSONValueWriter::WriteMaxKey() {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteMaxKey"));
  writeExtendedSingleValue("maxKey", "1", false);
  return endValue();
}

Status extJSONValueWriter::WriteMinKey() {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteMinKey"));
  writeExtendedSingleValue("minKey", "1", false);
  return endValue();
}

Status extJSONValueWriter::WriteNull() {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteNull"));
  append("null");
  return endValue();
}

Status extJSONValueWriter::WriteObjectID(const primitive::ObjectID& oid) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteObjectID"));
  writeExtendedSingleValue("oid", oid.Hex(), true);
  return endValue();
}

Status extJSONValueWriter::WriteRegex(std::string_view pattern, std::string_view options) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteRegex"));
  append("{\"$regularExpression\":{\"pattern\":");
  appendEscaped(pattern);
  append(",\"options\":");
  // The options are escaped too, so that no option text can break the JSON.
  appendEscaped(sortStringAlphebeticAscending(options));
  append("}}");
  return endValue();
}

Status extJSONValueWriter::WriteString(std::string_view s) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteString"));
  appendEscaped(s);
  return endValue();
}

Status extJSONValueWriter::WriteSymbol(std::string_view symbol) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteSymbol"));
  std::vector<uint8_t> escaped;
  writeStringWithEscapes(symbol, &escaped, escapeHTML_);
  writeExtendedSingleValue(
      "symbol", std::string_view(reinterpret_cast<const char*>(escaped.data()), escaped.size()),
      false);
  return endValue();
}

// Both parts are written as bare numbers in canonical and relaxed mode alike, which is the form
// parseTimestamp accepts: {"$timestamp":{"t":1,"i":2}}.
Status extJSONValueWriter::WriteTimestamp(uint32_t t, uint32_t i) {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteTimestamp"));
  char buf[24];
  append("{\"$timestamp\":{\"t\":");
  append(IntText(t, buf));
  append(",\"i\":");
  append(IntText(i, buf));
  append("}}");
  return endValue();
}

Status extJSONValueWriter::WriteUndefined() {
  DRAVO_RETURN_IF_ERROR(ensureElementValue(mode::kNone, "WriteUndefined"));
  writeExtendedSingleValue("undefined", "true", false);
  return endValue();
}

// Writes the key and colon and pushes an element frame. The next call must write that key's value;
// a second key in its place is refused, because the mode is no longer a document mode.
Result<ValueWriter*> extJSONValueWriter::WriteDocumentElement(std::string_view key) {
  const mode m = cur();
  if (m != mode::mTopLevel && m != mode::mDocument && m != mode::mCodeWithScope) {
    return NewTransitionError("WriteDocumentElement", parent(), m, mode::mElement,
                              {mode::mDocument, mode::mTopLevel, mode::mCodeWithScope}, "write");
  }
  appendEscaped(key);
  buf_->push_back(':');
  push(mode::mElement);
  return static_cast<ValueWriter*>(this);
}

// Closes the top-level document, a nested one or the scope of a code value, as the current mode
// tells.
Status extJSONValueWriter::WriteDocumentEnd() {
  const mode m = cur();
  if (m != mode::mTopLevel && m != mode::mDocument && m != mode::mCodeWithScope) {
    return NewError(fmt::format("incorrect mode to end document: {}", String(m)));
  }
  if (buf_->size() == base_) {
    // Never look at bytes before this writer's text (a byte list's earlier bytes).
    return NewError("incorrect mode to end document: no document was begun");
  }
  // A trailing comma means there was at least one element, so it becomes the brace: '{"a":1,'
  // turns into '{"a":1}'. An empty document ends in its opening brace and gets one appended.
  if (buf_->back() == ',') {
    buf_->back() = '}';
  } else {
    buf_->push_back('}');
  }
  switch (m) {
    case mode::mDocument:
      buf_->push_back(',');
      break;
    case mode::mCodeWithScope:
      // The scope's own brace is written above; this one closes the wrapper opened by
      // WriteCodeWithScope, and the comma ends the value.
      append("},");
      break;
    default:  // mTopLevel: hand the text to the destination.
      // Only privately buffered text needs handing over; a SliceWriter already has it. If the sink
      // fails, the error is returned before the buffer is cleared.
      if (w_ != nullptr && buf_ == &own_) {
        DRAVO_RETURN_IF_ERROR(w_->Write(own_));
        own_.clear();
        base_ = 0;
      }
      break;
  }
  pop();
  return Status::OK();
}

// Pushes a value frame and writes no text: the comma between elements comes from the end of the
// previous value.
Result<ValueWriter*> extJSONValueWriter::WriteArrayElement() {
  if (cur() != mode::mArray) {
    return NewTransitionError("WriteArrayElement", parent(), cur(), mode::mValue, {mode::mArray},
                              "write");
  }
  push(mode::mValue);
  return static_cast<ValueWriter*>(this);
}

Status extJSONValueWriter::WriteArrayEnd() {
  if (cur() != mode::mArray) {
    return NewError(fmt::format("incorrect mode to end array: {}", String(cur())));
  }
  // Works like the end of a document: '[1,2,' becomes '[1,2]' and an empty '[' becomes '[]'. The
  // size test comes first because `back()` is undefined on an empty buffer.
  if (buf_->size() > base_ && buf_->back() == ',') {
    buf_->back() = ']';
  } else {
    buf_->push_back(']');
  }
  // An array is always a value inside something else, so a comma follows unconditionally, and
  // `pop` drops the array frame with its element frame.
  buf_->push_back(',');
  pop();
  return Status::OK();
}

std::unique_ptr<ExtJSONValueWriterPool> NewExtJSONValueWriterPool() {
  return std::make_unique<ExtJSONValueWriterPool>();
}

// The writer keeps a plain pointer to `w`, so the sink must stay alive until the writer is
// returned or no longer used.
std::unique_ptr<ValueWriter> ExtJSONValueWriterPool::Get(ByteSink* w, bool canonical,
                                                         bool escapeHTML) {
  std::unique_ptr<extJSONValueWriter> vw = pool_.Get();
  vw->reset(w, canonical, escapeHTML);
  return vw;
}

// The writer is released before it enters the pool, since another caller may take it as soon as it
// is there.
void ExtJSONValueWriterPool::PutWriter(std::unique_ptr<extJSONValueWriter> w) {
  w->release();
  pool_.Put(std::move(w));
}

}  // namespace dravo::bsonrw
