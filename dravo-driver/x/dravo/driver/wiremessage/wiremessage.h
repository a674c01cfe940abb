// Writers and readers of the database wire protocol's messages: the 16-byte
// header, the opcodes and the fields of each message kind. Writers append to the
// caller's reused buffer; readers return views into the bytes they are given and
// report too few bytes through ok, never failing otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::wiremessage {

using Buffer = bsoncore::Buffer;
using ByteView = bsoncore::ByteView;
template <typename T>
using ReadResult = bsoncore::ReadResult<T>;

// The largest message a connection frames; no declared size beyond it is trusted.
inline constexpr int32_t MaxMessageSize = 48'000'000;
inline constexpr int32_t HeaderLength = 16;
inline constexpr int32_t OpmsgWireVersion = 6;

enum class OpCode : int32_t {
  OpReply = 1,
  OpUpdate = 2001,
  OpInsert = 2002,
  OpQuery = 2004,
  OpGetMore = 2005,
  OpDelete = 2006,
  OpKillCursors = 2007,
  OpCommand = 2010,
  OpCommandReply = 2011,
  OpCompressed = 2012,
  OpMsg = 2013,
};
// "OP_MSG" and so on; "<invalid opcode>" for any value without a name.
std::string_view String(OpCode op);

using MsgFlag = uint32_t;
inline constexpr MsgFlag ChecksumPresent = 1;
inline constexpr MsgFlag MoreToCome = 2;
inline constexpr MsgFlag ExhaustAllowed = 65536;

enum class SectionType : uint8_t { SingleDocument = 0, DocumentSequence = 1 };

using QueryFlag = int32_t;
inline constexpr QueryFlag TailableCursor = 2;
inline constexpr QueryFlag SlaveOK = 4;
inline constexpr QueryFlag OplogReplay = 8;
inline constexpr QueryFlag NoCursorTimeout = 16;
inline constexpr QueryFlag AwaitData = 32;
inline constexpr QueryFlag Exhaust = 64;
inline constexpr QueryFlag Partial = 128;

using ReplyFlag = int32_t;
inline constexpr ReplyFlag CursorNotFound = 1;
inline constexpr ReplyFlag QueryFailure = 2;
inline constexpr ReplyFlag ShardConfigStale = 4;
inline constexpr ReplyFlag AwaitCapable = 8;

enum class CompressorID : uint8_t {
  CompressorNoOp = 0,
  CompressorSnappy = 1,
  CompressorZLib = 2,
  CompressorZstd = 3,
};
inline constexpr int DefaultZlibLevel = 6;
inline constexpr int DefaultZstdLevel = 6;

// The process-wide request id: 1 for the first request, atomically advanced,
// wrapping at the int32 limit.
int32_t NextRequestID();

// Appends a header with a zero length; returns the index of the length field,
// which the builder patches (bsoncore::UpdateLength) once the body is appended.
int32_t AppendHeaderStart(Buffer& dst, int32_t request_id, int32_t response_to, OpCode op);
Buffer& AppendHeader(Buffer& dst, int32_t length, int32_t request_id, int32_t response_to,
                     OpCode op);

struct Header {
  int32_t length = 0;
  int32_t request_id = 0;
  int32_t response_to = 0;
  OpCode opcode{};
};
ReadResult<Header> ReadHeader(ByteView src);

// An OP_MSG of at least 20 bytes whose flags carry MoreToCome. A compressed
// message never counts: this looks at the bytes as they travel.
bool IsMsgMoreToCome(ByteView msg);

Buffer& AppendMsgFlags(Buffer& dst, MsgFlag flags);
Buffer& AppendMsgSectionType(Buffer& dst, SectionType t);
Buffer& AppendQueryFlags(Buffer& dst, QueryFlag flags);
Buffer& AppendQueryFullCollectionName(Buffer& dst, std::string_view ns);
Buffer& AppendQueryNumberToSkip(Buffer& dst, int32_t n);
Buffer& AppendQueryNumberToReturn(Buffer& dst, int32_t n);
Buffer& AppendGetMoreZero(Buffer& dst);
Buffer& AppendGetMoreFullCollectionName(Buffer& dst, std::string_view ns);
Buffer& AppendGetMoreNumberToReturn(Buffer& dst, int32_t n);
Buffer& AppendGetMoreCursorID(Buffer& dst, int64_t id);
Buffer& AppendKillCursorsZero(Buffer& dst);
Buffer& AppendKillCursorsNumberIDs(Buffer& dst, int32_t n);
Buffer& AppendKillCursorsCursorIDs(Buffer& dst, std::span<const int64_t> ids);
Buffer& AppendCompressedOriginalOpCode(Buffer& dst, OpCode op);
Buffer& AppendCompressedUncompressedSize(Buffer& dst, int32_t size);
Buffer& AppendCompressedCompressorID(Buffer& dst, CompressorID id);
Buffer& AppendCompressedCompressedMessage(Buffer& dst, ByteView compressed);

struct DocumentSequenceSection {
  std::string_view identifier;  // a view into the message
  std::vector<bsoncore::Document> documents;
};

ReadResult<MsgFlag> ReadMsgFlags(ByteView src);
ReadResult<SectionType> ReadMsgSectionType(ByteView src);
ReadResult<bsoncore::Document> ReadMsgSectionSingleDocument(ByteView src);
// The payload after the kind byte. Fails on a size below 4 or beyond the bytes
// present, an identifier without its zero byte, or content that does not split
// into whole documents of at least five bytes.
ReadResult<DocumentSequenceSection> ReadMsgSectionDocumentSequence(ByteView src);
ReadResult<ReplyFlag> ReadReplyFlags(ByteView src);
ReadResult<int64_t> ReadReplyCursorID(ByteView src);
ReadResult<int32_t> ReadReplyStartingFrom(ByteView src);
ReadResult<int32_t> ReadReplyNumberReturned(ByteView src);
// Whole documents to the first bytes that are not one (a length below five
// ends the list); always ok, the caller compares the count with numberReturned.
ReadResult<std::vector<bsoncore::Document>> ReadReplyDocuments(ByteView src);
ReadResult<OpCode> ReadCompressedOriginalOpCode(ByteView src);
ReadResult<int32_t> ReadCompressedUncompressedSize(ByteView src);
ReadResult<CompressorID> ReadCompressedCompressorID(ByteView src);
ReadResult<ByteView> ReadCompressedCompressedMessage(ByteView src, int32_t length);

}  // namespace dravo::wiremessage
