/*
 * Builds and parses MongoDB wire messages piece by piece, as little-endian fields over a growing
 * byte buffer or a read-only view. The appenders write at the end of the buffer, so the order of
 * calls is the layout of the message. The readers take a view and return the value, the bytes
 * after it and an ok flag, and a caller chains them by passing the rest of one to the next. The
 * request ID counter is the only state kept between calls.
 */
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

#include <algorithm>
#include <atomic>

namespace dravo::wiremessage {

namespace {

// Starts at 0 and is raised before use, so the first ID handed out is 1. Relaxed order is enough,
// since callers need distinct numbers and no other data is published through the counter. After
// 2147483647 the IDs go on from -2147483648.
std::atomic<uint32_t> global_request_id{0};

// A BSON document is never shorter than its length prefix and terminator.
constexpr int32_t MinDocumentLength = bsoncore::EmptyDocumentLength;

Buffer& AppendCString(Buffer& dst, std::string_view s) {
  dst.insert(dst.end(), s.begin(), s.end());
  dst.push_back(0);
  return dst;
}

// The string returned is a view into src, so it holds only as long as those bytes do. The
// terminator is consumed but not part of the value: for the bytes 'a' 'b' 0 'c', n is 2 and the
// rest starts at 'c'. Without a zero byte nothing is consumed.
ReadResult<std::string_view> readcstring(ByteView src) {
  auto zero = std::find(src.begin(), src.end(), uint8_t{0});
  if (zero == src.end()) return {{}, src, false};
  size_t n = static_cast<size_t>(zero - src.begin());
  return {std::string_view(reinterpret_cast<const char*>(src.data()), n), src.subspan(n + 1), true};
}

ReadResult<uint8_t> ReadUint8(ByteView src) {
  if (src.empty()) return {0, src, false};
  return {src[0], src.subspan(1), true};
}

// One whole document of at least the smallest BSON length, so that a list
// reader always moves forward.
ReadResult<bsoncore::Document> ReadListDocument(ByteView src) {
  auto doc = bsoncore::ReadDocument(src);
  if (!doc.ok || doc.value.size() < static_cast<size_t>(MinDocumentLength)) return {{}, src, false};
  return doc;
}

}  // namespace

std::string_view String(OpCode op) {
  switch (op) {
    case OpCode::OpReply:
      return "OP_REPLY";
    case OpCode::OpUpdate:
      return "OP_UPDATE";
    case OpCode::OpInsert:
      return "OP_INSERT";
    case OpCode::OpQuery:
      return "OP_QUERY";
    case OpCode::OpGetMore:
      return "OP_GET_MORE";
    case OpCode::OpDelete:
      return "OP_DELETE";
    case OpCode::OpKillCursors:
      return "OP_KILL_CURSORS";
    case OpCode::OpCommand:
      return "OP_COMMAND";
    case OpCode::OpCommandReply:
      return "OP_COMMANDREPLY";
    case OpCode::OpCompressed:
      return "OP_COMPRESSED";
    case OpCode::OpMsg:
      return "OP_MSG";
  }
  // Reached for a value outside the enumerators, which ReadHeader can produce because it casts
  // whatever number the message carries.
  return "<invalid opcode>";
}

int32_t NextRequestID() {
  // Unsigned arithmetic wraps without overflow; the cast gives the int32 wrap.
  return static_cast<int32_t>(global_request_id.fetch_add(1, std::memory_order_relaxed) + 1);
}

// Writes the header with length 0, as the total isn't known yet, and returns the offset where it
// starts. That offset is also where the length field sits, so it can be filled in once the body is
// appended. An offset stays good when the buffer reallocates, as a pointer would not.
int32_t AppendHeaderStart(Buffer& dst, int32_t request_id, int32_t response_to, OpCode op) {
  auto index = static_cast<int32_t>(dst.size());
  AppendHeader(dst, 0, request_id, response_to, op);
  return index;
}

Buffer& AppendHeader(Buffer& dst, int32_t length, int32_t request_id, int32_t response_to,
                     OpCode op) {
  bsoncore::AppendInt32(dst, length);
  bsoncore::AppendInt32(dst, request_id);
  bsoncore::AppendInt32(dst, response_to);
  return bsoncore::AppendInt32(dst, static_cast<int32_t>(op));
}

ReadResult<Header> ReadHeader(ByteView src) {
  // This one check covers the four reads below, which is why their ok flags are not looked at.
  if (src.size() < static_cast<size_t>(HeaderLength)) return {{}, src, false};
  Header h;
  h.length = bsoncore::ReadInt32(src).value;
  h.request_id = bsoncore::ReadInt32(src.subspan(4)).value;
  h.response_to = bsoncore::ReadInt32(src.subspan(8)).value;
  h.opcode = static_cast<OpCode>(bsoncore::ReadInt32(src.subspan(12)).value);
  return {h, src.subspan(HeaderLength), true};
}

// A message too short for its header or flags gives false, the same as one without the flag.
bool IsMsgMoreToCome(ByteView msg) {
  auto header = ReadHeader(msg);
  if (!header.ok || header.value.opcode != OpCode::OpMsg) return false;
  auto flags = ReadMsgFlags(header.rest);
  return flags.ok && (flags.value & MoreToCome) != 0;
}

Buffer& AppendMsgFlags(Buffer& dst, MsgFlag flags) {
  return bsoncore::AppendInt32(dst, static_cast<int32_t>(flags));
}
Buffer& AppendMsgSectionType(Buffer& dst, SectionType t) {
  dst.push_back(static_cast<uint8_t>(t));
  return dst;
}
Buffer& AppendQueryFlags(Buffer& dst, QueryFlag flags) { return bsoncore::AppendInt32(dst, flags); }
Buffer& AppendQueryFullCollectionName(Buffer& dst, std::string_view ns) {
  return AppendCString(dst, ns);
}
Buffer& AppendQueryNumberToSkip(Buffer& dst, int32_t n) { return bsoncore::AppendInt32(dst, n); }
Buffer& AppendQueryNumberToReturn(Buffer& dst, int32_t n) { return bsoncore::AppendInt32(dst, n); }
Buffer& AppendGetMoreZero(Buffer& dst) { return bsoncore::AppendInt32(dst, 0); }
Buffer& AppendGetMoreFullCollectionName(Buffer& dst, std::string_view ns) {
  return AppendCString(dst, ns);
}
Buffer& AppendGetMoreNumberToReturn(Buffer& dst, int32_t n) {
  return bsoncore::AppendInt32(dst, n);
}
Buffer& AppendGetMoreCursorID(Buffer& dst, int64_t id) { return bsoncore::AppendInt64(dst, id); }
Buffer& AppendKillCursorsZero(Buffer& dst) { return bsoncore::AppendInt32(dst, 0); }
Buffer& AppendKillCursorsNumberIDs(Buffer& dst, int32_t n) { return bsoncore::AppendInt32(dst, n); }
// Writes no count: the number given to AppendKillCursorsNumberIDs just before has to equal
// ids.size().
Buffer& AppendKillCursorsCursorIDs(Buffer& dst, std::span<const int64_t> ids) {
  for (int64_t id : ids) bsoncore::AppendInt64(dst, id);
  return dst;
}
Buffer& AppendCompressedOriginalOpCode(Buffer& dst, OpCode op) {
  return bsoncore::AppendInt32(dst, static_cast<int32_t>(op));
}
Buffer& AppendCompressedUncompressedSize(Buffer& dst, int32_t size) {
  return bsoncore::AppendInt32(dst, size);
}
Buffer& AppendCompressedCompressorID(Buffer& dst, CompressorID id) {
  dst.push_back(static_cast<uint8_t>(id));
  return dst;
}
// No length goes before these bytes, so a reader has to work it out from the header's total.
Buffer& AppendCompressedCompressedMessage(Buffer& dst, ByteView compressed) {
  dst.insert(dst.end(), compressed.begin(), compressed.end());
  return dst;
}

ReadResult<MsgFlag> ReadMsgFlags(ByteView src) {
  auto r = bsoncore::ReadInt32(src);
  if (!r.ok) return {0, src, false};
  return {static_cast<MsgFlag>(r.value), r.rest, true};
}

ReadResult<SectionType> ReadMsgSectionType(ByteView src) {
  auto r = ReadUint8(src);
  return {static_cast<SectionType>(r.value), r.rest, r.ok};
}

ReadResult<bsoncore::Document> ReadMsgSectionSingleDocument(ByteView src) {
  return bsoncore::ReadDocument(src);
}

ReadResult<DocumentSequenceSection> ReadMsgSectionDocumentSequence(ByteView src) {
  auto size = bsoncore::ReadInt32(src);
  // The size counts its own four bytes, so less than 4 is malformed, and the subtraction below
  // can't go negative. With the identifier "id" and one empty document it is 4 + 3 + 5 = 12, which
  // leaves 8 bytes of content.
  if (!size.ok || size.value < 4 || static_cast<size_t>(size.value) > src.size()) {
    return {{}, src, false};
  }
  ByteView content = src.subspan(4, static_cast<size_t>(size.value) - 4);
  ByteView rest = src.subspan(static_cast<size_t>(size.value));
  auto ident = readcstring(content);
  if (!ident.ok) return {{}, src, false};
  DocumentSequenceSection section{ident.value, {}};
  content = ident.rest;
  // The documents have to fill the content exactly: trailing bytes that don't form a document
  // refuse the whole section, and src comes back unconsumed. No documents at all is accepted.
  while (!content.empty()) {
    auto doc = ReadListDocument(content);
    if (!doc.ok) return {{}, src, false};
    section.documents.push_back(doc.value);
    content = doc.rest;
  }
  return {std::move(section), rest, true};
}

ReadResult<ReplyFlag> ReadReplyFlags(ByteView src) { return bsoncore::ReadInt32(src); }
ReadResult<int64_t> ReadReplyCursorID(ByteView src) { return bsoncore::ReadInt64(src); }
ReadResult<int32_t> ReadReplyStartingFrom(ByteView src) { return bsoncore::ReadInt32(src); }
ReadResult<int32_t> ReadReplyNumberReturned(ByteView src) { return bsoncore::ReadInt32(src); }

// Reads documents until one fails to parse or src is empty, and reports ok either way. Bytes that
// did not parse are left in the rest, which is where a caller can tell a full read from a partial
// one.
ReadResult<std::vector<bsoncore::Document>> ReadReplyDocuments(ByteView src) {
  std::vector<bsoncore::Document> docs;
  for (;;) {
    auto doc = ReadListDocument(src);
    if (!doc.ok) break;
    docs.push_back(doc.value);
    src = doc.rest;
  }
  return {std::move(docs), src, true};
}

ReadResult<OpCode> ReadCompressedOriginalOpCode(ByteView src) {
  auto r = bsoncore::ReadInt32(src);
  return {static_cast<OpCode>(r.value), r.rest, r.ok};
}
ReadResult<int32_t> ReadCompressedUncompressedSize(ByteView src) {
  return bsoncore::ReadInt32(src);
}
ReadResult<CompressorID> ReadCompressedCompressorID(ByteView src) {
  auto r = ReadUint8(src);
  return {static_cast<CompressorID>(r.value), r.rest, r.ok};
}
// The caller derives length from the header: the total less 16 bytes of header and 9 of opcode,
// size and compressor ID, so 100 for a message of 125. The negative test has to come first, since
// the cast would turn such a length into a huge one.
ReadResult<ByteView> ReadCompressedCompressedMessage(ByteView src, int32_t length) {
  if (length < 0 || static_cast<size_t>(length) > src.size()) return {{}, src, false};
  return {src.first(static_cast<size_t>(length)), src.subspan(static_cast<size_t>(length)), true};
}

}  // namespace dravo::wiremessage
