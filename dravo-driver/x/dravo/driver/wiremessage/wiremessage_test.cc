/*
 * Builds messages with the writers, compares them byte for byte with lists written out by hand,
 * and feeds good and broken bytes to the readers. The hand-written bytes matter because a layout
 * mistake shared by a writer and its reader would pass a plain round trip. A message is built by
 * reserving its length field, appending the fields in wire order and patching the length last.
 * Reading follows the same order, with the rest of one reader passed to the next. Results are
 * views, so a buffer has to outlive whatever is read from it.
 */
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace dravo::wiremessage {
namespace {

// One int32 element in a document takes 4 length bytes, 1 type byte, the key with its zero, 4
// value bytes and 1 closing zero. A one-letter key thus gives 12 bytes, the size the sequence
// tests count on.
Buffer Doc(std::string_view key, int32_t v) {
  Buffer elem;
  bsoncore::AppendInt32Element(elem, key, v);
  Buffer doc;
  return bsoncore::BuildDocument(doc, {ByteView(elem)});
}

// Takes ints so that characters and values such as 0xff can share one list without narrowing
// errors; each is cut to its low byte.
Buffer Bytes(std::initializer_list<int> bytes) {
  Buffer b;
  for (int v : bytes) b.push_back(static_cast<uint8_t>(v));
  return b;
}

void Concat(Buffer& dst, ByteView more) { dst.insert(dst.end(), more.begin(), more.end()); }

// The length counts from index, not from the start of the buffer, so bytes ahead of the message
// stay out of it: a 68-byte buffer with index 10 gets 58. Call it after the last append, or the
// length comes out short.
void EndMessage(Buffer& dst, int32_t index) {
  bsoncore::UpdateLength(dst, index, static_cast<int32_t>(dst.size()) - index);
}

TEST(OpCodeTest, Names) {
  EXPECT_EQ(String(OpCode::OpCompressed), "OP_COMPRESSED");
  EXPECT_EQ(String(OpCode::OpCommandReply), "OP_COMMANDREPLY");
  EXPECT_EQ(String(OpCode::OpMsg), "OP_MSG");
  // 2003 is a gap between two named opcodes, so a plain range check would not pass here.
  for (int32_t v : {2003, 0, 9999}) EXPECT_EQ(String(static_cast<OpCode>(v)), "<invalid opcode>");
}

TEST(RequestIDTest, FirstIsOneAndConcurrentIdsAreDistinct) {
  // This test binary takes no other id before this test.
  EXPECT_EQ(NextRequestID(), 1);
  constexpr int kThreads = 4, kEach = 1000;
  // Sized before the threads start and never resized after; each thread appends to its own inner
  // vector, so no lock is needed.
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(NextRequestID());
    });
  }
  for (auto& th : threads) th.join();
  std::set<int32_t> all;
  for (auto& g : got) all.insert(g.begin(), g.end());
  // The set drops repeats, so it reaches 4000 only if no id was handed out twice.
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
}

TEST(HeaderTest, ByteExactAndRead) {
  Buffer b;
  // Four different length bytes show the byte order: the low byte 4 comes first. Opcode 2013 is
  // 0x07dd and so travels as dd 07.
  AppendHeader(b, 0x01020304, 7, -1, OpCode::OpMsg);
  EXPECT_EQ(b, Bytes({4, 3, 2, 1, 7, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xdd, 0x07, 0, 0}));

  // One byte short of a header: the value must stay at its defaults and rest must still be the
  // whole input.
  auto h15 = ReadHeader(ByteView(b).first(15));
  EXPECT_FALSE(h15.ok);
  EXPECT_EQ(h15.value.length, 0);
  EXPECT_EQ(h15.rest.size(), 15u);

  auto h16 = ReadHeader(b);
  ASSERT_TRUE(h16.ok);
  EXPECT_EQ(h16.value.length, 0x01020304);
  EXPECT_EQ(h16.value.request_id, 7);
  EXPECT_EQ(h16.value.response_to, -1);
  EXPECT_EQ(h16.value.opcode, OpCode::OpMsg);
  EXPECT_TRUE(h16.rest.empty());
}

TEST(BuildTest, OpMsgBehindOtherBytes) {
  // Ten bytes already in the buffer expose any code that takes the message to start at offset 0.
  Buffer b(10, 0xaa);
  Buffer cmd = Doc("ping", 1);
  Buffer seq_doc = Doc("a", 2);
  int32_t index = AppendHeaderStart(b, 5, 0, OpCode::OpMsg);
  EXPECT_EQ(index, 10);
  AppendMsgFlags(b, MoreToCome);
  AppendMsgSectionType(b, SectionType::SingleDocument);
  Concat(b, cmd);
  AppendMsgSectionType(b, SectionType::DocumentSequence);
  // The sequence's size includes its own four bytes but not the kind byte before it: 4 + 5 for
  // "docs" and its zero + 12 for the document = 21.
  int32_t seq = bsoncore::ReserveLength(b);
  b.insert(b.end(), {'d', 'o', 'c', 's', 0});
  Concat(b, seq_doc);
  bsoncore::UpdateLength(b, seq, static_cast<int32_t>(b.size()) - seq);
  EndMessage(b, index);

  ByteView msg = ByteView(b).subspan(10);
  // The first four zeros stand in for the total length, which is patched below once the expected
  // bytes are complete. The 2 after the opcode is MoreToCome.
  Buffer want = Bytes({0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0xdd, 0x07, 0, 0, 2, 0, 0, 0, 0});
  Concat(want, cmd);
  Concat(want, Bytes({1, 4 + 5 + 12, 0, 0, 0, 'd', 'o', 'c', 's', 0}));
  Concat(want, seq_doc);
  bsoncore::UpdateLength(want, 0, static_cast<int32_t>(want.size()));
  EXPECT_EQ(Buffer(msg.begin(), msg.end()), want);
  EXPECT_TRUE(IsMsgMoreToCome(msg));

  // Read it back.
  auto h = ReadHeader(msg);
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(static_cast<size_t>(h.value.length), msg.size());
  auto flags = ReadMsgFlags(h.rest);
  ASSERT_TRUE(flags.ok);
  auto kind = ReadMsgSectionType(flags.rest);
  ASSERT_TRUE(kind.ok);
  EXPECT_EQ(kind.value, SectionType::SingleDocument);
  auto doc = ReadMsgSectionSingleDocument(kind.rest);
  ASSERT_TRUE(doc.ok);
  EXPECT_EQ(Buffer(doc.value.Bytes().begin(), doc.value.Bytes().end()), cmd);
  auto kind1 = ReadMsgSectionType(doc.rest);
  ASSERT_TRUE(kind1.ok);
  EXPECT_EQ(kind1.value, SectionType::DocumentSequence);
  auto ds = ReadMsgSectionDocumentSequence(kind1.rest);
  ASSERT_TRUE(ds.ok);
  EXPECT_EQ(ds.value.identifier, "docs");
  ASSERT_EQ(ds.value.documents.size(), 1u);
  // A view into the message, not a copy.
  EXPECT_GE(ds.value.documents[0].Bytes().data(), msg.data());
  EXPECT_LT(ds.value.documents[0].Bytes().data(), msg.data() + msg.size());
  EXPECT_TRUE(ds.rest.empty());
}

TEST(BuildTest, OpQueryCommandLayout) {
  Buffer cmd = Doc("isMaster", 1);
  Buffer b;
  int32_t index = AppendHeaderStart(b, 9, 0, OpCode::OpQuery);
  AppendQueryFlags(b, SlaveOK);
  AppendQueryFullCollectionName(b, "admin.$cmd");
  AppendQueryNumberToSkip(b, 0);
  AppendQueryNumberToReturn(b, -1);
  Concat(b, cmd);
  EndMessage(b, index);

  // The -1 number to return becomes four 0xff bytes, and the collection name ends in a zero byte
  // instead of carrying a length.
  Buffer want = Bytes({0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0xd4, 0x07, 0, 0, 4, 0, 0, 0});
  Concat(want, Bytes({'a', 'd', 'm', 'i', 'n', '.', '$', 'c', 'm', 'd', 0}));
  Concat(want, Bytes({0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
  Concat(want, cmd);
  bsoncore::UpdateLength(want, 0, static_cast<int32_t>(want.size()));
  EXPECT_EQ(b, want);
}

TEST(BuildTest, LegacyAndCompressedFields) {
  Buffer b;
  AppendGetMoreZero(b);
  AppendGetMoreFullCollectionName(b, "d.c");
  AppendGetMoreNumberToReturn(b, 2);
  AppendGetMoreCursorID(b, 0x0102030405060708);
  EXPECT_EQ(b, Bytes({0, 0, 0, 0, 'd', '.', 'c', 0, 2, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));

  b.clear();
  // The -1 proves that an id is written over all eight bytes with its sign, not as a widened
  // 32-bit value.
  const int64_t ids[] = {1, -1};
  AppendKillCursorsZero(b);
  AppendKillCursorsNumberIDs(b, 2);
  AppendKillCursorsCursorIDs(b, ids);
  EXPECT_EQ(b, Bytes({0, 0, 0, 0, 2,    0,    0,    0,    1,    0,    0,    0,
                      0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));

  b.clear();
  AppendCompressedOriginalOpCode(b, OpCode::OpMsg);
  AppendCompressedUncompressedSize(b, 300);
  AppendCompressedCompressorID(b, CompressorID::CompressorZstd);
  AppendCompressedCompressedMessage(b, Bytes({9, 8}));
  // 300 is 0x012c, hence 2c 01 0 0. The compressor id takes a single byte, so the body starts at
  // offset 9.
  EXPECT_EQ(b, Bytes({0xdd, 0x07, 0, 0, 0x2c, 0x01, 0, 0, 3, 9, 8}));
  auto op = ReadCompressedOriginalOpCode(b);
  auto size = ReadCompressedUncompressedSize(op.rest);
  auto id = ReadCompressedCompressorID(size.rest);
  // The compressed body has no length field of its own, so the caller supplies it. Two bytes
  // remain here, which is why 3 and -1 are refused below.
  auto body = ReadCompressedCompressedMessage(id.rest, 2);
  ASSERT_TRUE(op.ok && size.ok && id.ok && body.ok);
  EXPECT_EQ(op.value, OpCode::OpMsg);
  EXPECT_EQ(size.value, 300);
  EXPECT_EQ(id.value, CompressorID::CompressorZstd);
  EXPECT_EQ(body.value.size(), 2u);
  EXPECT_FALSE(ReadCompressedCompressedMessage(id.rest, 3).ok);
  EXPECT_FALSE(ReadCompressedCompressedMessage(id.rest, -1).ok);
}

TEST(MoreToComeTest, OnlyAFlaggedOpMsg) {
  Buffer msg;
  // Header and flags together make 20 bytes, the shortest message that can count; the first 19 cut
  // into the flags.
  AppendHeader(msg, 21, 1, 0, OpCode::OpMsg);
  AppendMsgFlags(msg, MoreToCome);
  EXPECT_TRUE(IsMsgMoreToCome(msg));
  EXPECT_FALSE(IsMsgMoreToCome(ByteView(msg).first(19)));

  // The same flag bits under another opcode must not count, since there they mean something else.
  Buffer reply;
  AppendHeader(reply, 20, 1, 0, OpCode::OpReply);
  AppendMsgFlags(reply, MoreToCome);
  EXPECT_FALSE(IsMsgMoreToCome(reply));

  // The flagged bytes lie behind nine bytes of envelope fields, and the outer opcode alone settles
  // the answer.
  Buffer env;
  AppendHeader(env, 30, 1, 0, OpCode::OpCompressed);
  AppendCompressedOriginalOpCode(env, OpCode::OpMsg);
  AppendCompressedUncompressedSize(env, 4);
  AppendCompressedCompressorID(env, CompressorID::CompressorNoOp);
  AppendMsgFlags(env, MoreToCome);
  EXPECT_FALSE(IsMsgMoreToCome(env));
}

// Readers on malformed input: each fails (or stops) without moving the input.
TEST(ReaderTest, MalformedEnvelopes) {
  Buffer d = Doc("x", 1);  // 12 bytes

  struct SeqCase {
    const char* name;
    Buffer payload;
    bool ok;
    size_t docs;
  };
  // Writes the size it is given without computing it, so a case can declare a wrong one. The true
  // size for identifier "a" and one document is 4 + 2 + 12 = 18.
  auto seq = [&](int32_t size, std::string_view ident, std::initializer_list<ByteView> docs,
                 bool terminate = true) {
    Buffer b;
    bsoncore::AppendInt32(b, size);
    b.insert(b.end(), ident.begin(), ident.end());
    if (terminate) b.push_back(0);
    for (ByteView doc : docs) Concat(b, doc);
    return b;
  };
  // Five bytes are enough for a smallest document, but the declared length is 0; a loop advancing
  // by that length would never end.
  Buffer zero_len = Bytes({0, 0, 0, 0, 0});
  // Seven bytes of a document whose length field still says 12.
  Buffer partial(d.begin(), d.begin() + 7);
  std::vector<SeqCase> cases = {
      {"ok one document", seq(4 + 2 + 12, "a", {d}), true, 1},
      {"identifier only", seq(4 + 2, "a", {}), true, 0},
      {"size beyond bytes", seq(4 + 2 + 13, "a", {d}), false, 0},
      {"size below 4", seq(3, "a", {}), false, 0},
      {"negative size", seq(-1, "a", {}), false, 0},
      {"identifier without zero", seq(4 + 1, "a", {}, false), false, 0},
      {"partial document", seq(4 + 2 + 7, "a", {partial}), false, 0},
      {"zero-length document", seq(4 + 2 + 5, "a", {zero_len}), false, 0},
      {"three bytes", Bytes({1, 0, 0}), false, 0},
  };
  for (const auto& c : cases) {
    auto r = ReadMsgSectionDocumentSequence(c.payload);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    // A failed read hands back the very same view, so the pointer is compared as well as the size.
    if (!r.ok) {
      EXPECT_EQ(r.rest.data(), c.payload.data()) << c.name;
      EXPECT_EQ(r.rest.size(), c.payload.size()) << c.name;
    }
    EXPECT_EQ(r.value.documents.size(), c.docs) << c.name;
  }

  // A zero-length document ends a reply's document list instead of stalling it.
  Buffer reply = d;
  Concat(reply, zero_len);
  auto docs = ReadReplyDocuments(reply);
  EXPECT_TRUE(docs.ok);
  EXPECT_EQ(docs.value.size(), 1u);
  // The 12-byte document is consumed and the five bytes that stopped the list are left over.
  EXPECT_EQ(docs.rest.size(), 5u);
  auto none = ReadReplyDocuments(ByteView());
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.empty());

  // Section kind 7 is read as a byte; the reply decoder refuses it.
  Buffer kind7 = Bytes({7});
  auto kind = ReadMsgSectionType(kind7);
  ASSERT_TRUE(kind.ok);
  EXPECT_EQ(static_cast<int>(kind.value), 7);
  EXPECT_FALSE(ReadMsgSectionType(ByteView()).ok);

  // Three bytes cannot hold a length; in the next case the length is readable but claims 12 bytes
  // where five exist.
  EXPECT_FALSE(ReadMsgSectionSingleDocument(Bytes({12, 0, 0})).ok);
  EXPECT_FALSE(ReadMsgSectionSingleDocument(Bytes({12, 0, 0, 0, 0})).ok);
  EXPECT_FALSE(ReadReplyCursorID(Bytes({1, 2, 3, 4, 5, 6, 7})).ok);
  EXPECT_FALSE(ReadMsgFlags(Bytes({1, 2, 3})).ok);
}

}  // namespace
}  // namespace dravo::wiremessage
