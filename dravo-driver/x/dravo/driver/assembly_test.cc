/*
 * Checks the message assembly of Operation without a server, by calling its builders directly and
 * comparing the buffers with bytes put together by hand. Expected documents are written as JSON,
 * while request ids are read back from the returned information because each message draws a new
 * one. The later tests call the smaller steps on their own: the read preference table, the concern
 * gates and the splitting of batches. The connection is a fake, needed only because
 * createWireMessage takes one.
 */
#include <gtest/gtest.h>

#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/test_json.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

namespace dravo::driver {
namespace {

using description::ServerKind;
using description::TopologyKind;

// Reads a little-endian integer. Each byte is widened to unsigned before the shift, so a top byte
// of 0x80 or more does not shift into the sign bit of an int. The four bytes from at must exist.
int32_t ReadI32(const Buffer& b, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
                              static_cast<uint32_t>(b[at + 2]) << 16 |
                              static_cast<uint32_t>(b[at + 3]) << 24);
}

// The header a message must start with, given its request id.
Buffer Header(int32_t len, int32_t id, wiremessage::OpCode op) {
  Buffer h;
  wiremessage::AppendHeader(h, len, id, 0, op);
  return h;
}

// The result of New is dereferenced without a check, so callers must pass a mode and tag sets that
// go together. Without tag sets no option is passed at all.
std::shared_ptr<const readpref::ReadPref> Pref(readpref::Mode m, std::vector<tag::Set> tags = {}) {
  std::vector<readpref::Option> opts;
  if (!tags.empty()) opts.push_back(readpref::WithTagSets(std::move(tags)));
  return std::make_shared<readpref::ReadPref>(*readpref::New(m, std::move(opts)));
}

// The ten filler bytes in front prove that the lengths and the command view are counted from the
// start of the message and not of the buffer. They must also come through unchanged.
TEST(Assembly, OpMsgIsByteExactAfterBytesAlreadyInTheBuffer) {
  Operation op;
  op.CommandFn = Elements(R"({"find": "orders", "filter": {"a": 1}})");
  op.Database = "shop";
  op.ReadConcern = std::make_shared<readconcern::ReadConcern>(readconcern::Majority());
  op.WriteConcern =
      std::make_shared<writeconcern::WriteConcern>(writeconcern::New({writeconcern::WMajority()}));
  // The second, empty tag set must not show up in the message: the expected "tags" array has one
  // entry.
  op.ReadPreference = Pref(readpref::Mode::SecondaryMode, {tag::Set{{"dc", "ny"}}, tag::Set{}});
  drivertest::FakeConnection conn(drivertest::ServerDesc(9));
  description::SelectedServer desc{drivertest::ServerDesc(9), TopologyKind::ReplicaSetWithPrimary};

  Buffer buf(10, 0xab);
  Result<startedInformation> info = op.createWireMessage(Context::Background(), buf, desc, conn);
  ASSERT_TRUE(info.ok()) << info.status().ToString();
  Buffer body = Json(R"({"find": "orders", "filter": {"a": 1}, "readConcern": {"level": "majority"},
      "writeConcern": {"w": "majority"}, "$db": "shop",
      "$readPreference": {"mode": "secondary", "tags": [{"dc": "ny"}]}})");
  Buffer want(10, 0xab);
  // Total length: 16 bytes of header, 4 of flags, 1 for the section type, then the command
  // document.
  Buffer h = Header(static_cast<int32_t>(16 + 4 + 1 + body.size()), info->requestID,
                    wiremessage::OpCode::OpMsg);
  want.insert(want.end(), h.begin(), h.end());
  // Four zero bytes of flags, as the write is acknowledged and nothing is streamed, then section
  // type 0 for a single document.
  want.insert(want.end(), {0, 0, 0, 0, 0});
  want.insert(want.end(), body.begin(), body.end());
  EXPECT_EQ(buf, want);
  EXPECT_EQ(Buffer(info->cmd.Bytes().begin(), info->cmd.Bytes().end()), body);
  EXPECT_FALSE(info->documentSequenceIncluded);
}

// Covers both shapes of an OP_QUERY: wrapped in "$query" for a router with a read preference, and
// the bare command for a replica set member.
TEST(Assembly, OpQueryOnTheCommandCollection) {
  Operation op;
  op.CommandFn = Elements(R"({"count": "orders"})");
  op.Database = "shop";
  op.ReadPreference = Pref(readpref::Mode::NearestMode);
  description::SelectedServer router{drivertest::ServerDesc(5, ServerKind::Dravos),
                                     TopologyKind::Sharded};
  Buffer buf;
  Result<startedInformation> info = op.createQueryWireMessage(buf, router);
  ASSERT_TRUE(info.ok());
  Buffer cmd = Json(R"({"count": "orders"})");
  Buffer outer = Json(R"({"$query": {"count": "orders"}, "$readPreference": {"mode": "nearest"}})");
  // The length is a placeholder until the whole message has been put together; UpdateLength fills
  // it in below.
  Buffer want = Header(0, info->requestID, wiremessage::OpCode::OpQuery);
  wiremessage::AppendQueryFlags(want, wiremessage::SlaveOK);
  const std::string ns = "shop.$cmd";
  want.insert(want.end(), ns.begin(), ns.end());
  want.push_back(0);
  // Number to skip, 0, followed by number to return, -1, which is four 0xff bytes.
  want.insert(want.end(), {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff});
  want.insert(want.end(), outer.begin(), outer.end());
  bsoncore::UpdateLength(want, 0, static_cast<int32_t>(want.size()));
  EXPECT_EQ(buf, want);
  // Although the message wraps the command, the reported command must be the inner document alone.
  EXPECT_EQ(Buffer(info->cmd.Bytes().begin(), info->cmd.Bytes().end()), cmd);

  // Not a router: no read preference and no wrapper; primary over a replica set: no SlaveOK.
  op.ReadPreference = Pref(readpref::Mode::PrimaryMode);
  description::SelectedServer member{drivertest::ServerDesc(5),
                                     TopologyKind::ReplicaSetWithPrimary};
  Buffer plain;
  info = op.createQueryWireMessage(plain, member);
  ASSERT_TRUE(info.ok());
  // Offset 16 is the first byte after the header, where the query flags sit.
  EXPECT_EQ(ReadI32(plain, 16), 0);
  // Without a wrapper the message must end with the command document itself.
  Buffer tail(plain.end() - static_cast<std::ptrdiff_t>(cmd.size()), plain.end());
  EXPECT_EQ(tail, cmd);
}

// Each row gives the server, topology, mode and operation type, with the document expected over
// OP_MSG. The rows cover the rewriting of primary on a direct connection, the silence towards
// standalone servers and routers, and the rule that writes send no preference.
TEST(Assembly, ReadPreferenceByDeployment) {
  struct Case {
    ServerKind server;
    TopologyKind topology;
    // No value leaves the operation's ReadPreference null, which is not the same as primary mode:
    // the two rows for a replica set primary expect different results.
    std::optional<readpref::Mode> mode;
    Type type;
    const char* want;  // empty: nothing sent
  } cases[] = {
      {ServerKind::Standalone, TopologyKind::Single, readpref::Mode::SecondaryMode, Type::Read, ""},
      {ServerKind::RSSecondary, TopologyKind::Single, std::nullopt, Type::Read,
       R"({"mode": "primaryPreferred"})"},
      {ServerKind::RSSecondary, TopologyKind::Single, readpref::Mode::PrimaryMode, Type::Read,
       R"({"mode": "primaryPreferred"})"},
      {ServerKind::RSPrimary, TopologyKind::ReplicaSetWithPrimary, std::nullopt, Type::Read, ""},
      {ServerKind::RSPrimary, TopologyKind::ReplicaSetWithPrimary, readpref::Mode::PrimaryMode,
       Type::Read, R"({"mode": "primary"})"},
      {ServerKind::Dravos, TopologyKind::Sharded, readpref::Mode::PrimaryMode, Type::Read, ""},
      {ServerKind::Dravos, TopologyKind::Sharded, readpref::Mode::SecondaryPreferredMode,
       Type::Read, R"({"mode": "secondaryPreferred"})"},
      {ServerKind::RSSecondary, TopologyKind::Single, readpref::Mode::SecondaryMode, Type::Write,
       ""},
  };
  for (const Case& c : cases) {
    Operation op;
    op.Type = c.type;
    if (c.mode) op.ReadPreference = Pref(*c.mode);
    Result<Buffer> rp = op.createReadPref(c.server, c.topology, false);
    ASSERT_TRUE(rp.ok());
    Buffer want = *c.want ? Json(c.want) : Buffer{};
    EXPECT_EQ(*rp, want) << c.want;
  }
  Operation op;
  op.ReadPreference = Pref(readpref::Mode::SecondaryPreferredMode);
  // The table expects a document for this mode on a router over OP_MSG. Over OP_QUERY nothing is
  // sent, since the mode has no tags, staleness or hedge.
  EXPECT_TRUE(op.createReadPref(ServerKind::Dravos, TopologyKind::Sharded, true)->empty());
  // With nothing but empty tag sets, the "tags" array must not be opened.
  op.ReadPreference = Pref(readpref::Mode::SecondaryMode, {tag::Set{}, tag::Set{}});
  EXPECT_EQ(*op.createReadPref(ServerKind::RSSecondary, TopologyKind::ReplicaSetWithPrimary, false),
            Json(R"({"mode": "secondary"})"));
}

TEST(Assembly, ConcernGatesAndRendering) {
  // Asking for no acknowledgement and for journaling contradict each other. Marshalling reports
  // it, while Acknowledged() still answers true because of the journal option.
  writeconcern::WriteConcern bad = writeconcern::New({writeconcern::W_(0), writeconcern::J(true)});
  EXPECT_TRUE(bad.MarshalBSONValue().status().Is(writeconcern::ErrInconsistent()));
  EXPECT_TRUE(bad.Acknowledged());
  // 1900 microseconds must be cut to 1 millisecond, not rounded up to 2.
  writeconcern::WriteConcern t =
      writeconcern::New({writeconcern::WTimeout(std::chrono::microseconds(1900))});
  EXPECT_EQ(*t.MarshalBSONValue(), Json(R"({"wtimeout": {"$numberLong": "1"}})"));
  writeconcern::WriteConcern w0 = writeconcern::New({writeconcern::W_(0)});
  EXPECT_FALSE(w0.Acknowledged());
  // WithOptions returns a changed copy; the concern it is called on must stay unacknowledged.
  writeconcern::WriteConcern copy = w0.WithOptions({writeconcern::WMajority()});
  EXPECT_FALSE(w0.Acknowledged());
  EXPECT_TRUE(copy.Acknowledged());

  Operation op;
  op.WriteConcern = std::make_shared<writeconcern::WriteConcern>(writeconcern::New());
  op.ReadConcern = std::make_shared<readconcern::ReadConcern>(readconcern::New());
  description::SelectedServer desc{drivertest::ServerDesc(9), TopologyKind::Single};
  Buffer dst;
  ASSERT_TRUE(op.addWriteConcern(dst, desc).ok());
  ASSERT_TRUE(op.addReadConcern(dst, desc).ok());
  EXPECT_TRUE(dst.empty());  // an empty write concern and an empty read concern stay out
  op.WriteConcern =
      std::make_shared<writeconcern::WriteConcern>(writeconcern::New({writeconcern::WMajority()}));
  // The server description is built with version 9, below this minimum, so even a concern with
  // content stays out.
  op.MinimumWriteConcernWireVersion = 10;
  ASSERT_TRUE(op.addWriteConcern(dst, desc).ok());
  EXPECT_TRUE(dst.empty());
}

// Follows 250 documents through the split, then sends the same first batch in both formats, and
// ends with the size limits.
TEST(Assembly, BatchesSplitAndTravelAsSequenceOrArray) {
  // Documents holds views of these buffers, so docs must outlive the batches.
  std::vector<Buffer> docs;
  for (int i = 0; i < 250; ++i) docs.push_back(drivertest::Doc({{"_id", i}}));
  auto b = std::make_shared<Batches>();
  b->Identifier = "documents";
  for (const Buffer& d : docs) b->Documents.push_back(View(d));
  // Both size limits are 16 MiB, far above these small documents, so only the count of 100 cuts
  // the batch.
  ASSERT_TRUE(b->AdvanceBatch(100, 16 << 20, 16 << 20).ok());
  EXPECT_EQ(b->Current.size(), 100u);
  EXPECT_EQ(b->Documents.size(), 150u);
  ASSERT_TRUE(b->AdvanceBatch(100, 16 << 20, 16 << 20).ok());  // a retry keeps the batch
  EXPECT_EQ(b->Current.size(), 100u);

  Operation op;
  op.CommandFn = Elements(R"({"insert": "c"})");
  op.Database = "d";
  op.Batches = b;
  drivertest::FakeConnection conn(drivertest::ServerDesc(9));
  description::SelectedServer desc{drivertest::ServerDesc(9), TopologyKind::Single};
  Buffer msg;
  Result<startedInformation> info = op.createWireMessage(Context::Background(), msg, desc, conn);
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->documentSequenceIncluded);
  // Offset of the second section: header, flags, type byte of the first section, then the command
  // document. Its own type byte is 1, and the length after it leaves that byte out.
  size_t seq = 16 + 4 + 1 + info->cmd.size();
  EXPECT_EQ(msg[seq], 1);
  EXPECT_EQ(static_cast<size_t>(ReadI32(msg, seq + 1)), msg.size() - seq - 1);

  // Version 5 selects OP_QUERY, so the batch must appear as an array whose last key is "99", and
  // the command has no "$db".
  description::SelectedServer old{drivertest::ServerDesc(5), TopologyKind::Single};
  Buffer q;
  info = op.createWireMessage(Context::Background(), q, old, conn);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->cmd.Lookup("documents", "99", "_id").Int32(), 99);
  EXPECT_TRUE(info->cmd.Lookup("$db").Data.empty());

  // Size limits: a lone large document travels alone; one above the maximum fails.
  Buffer big = Json(R"({"s": "0123456789012345678901234567890123456789"})");
  auto sized = std::make_shared<Batches>();
  sized->Identifier = "documents";
  sized->Documents = {View(big), View(docs[0])};
  // The document takes 53 bytes, above the target of 20, so the loop stops with none taken and the
  // fallback sends it alone.
  ASSERT_TRUE(sized->AdvanceBatch(10, 20, 1000).ok());
  EXPECT_EQ(sized->Current.size(), 1u);
  sized->ClearBatch();
  sized->Documents.push_front(View(big));
  // The same 53 bytes now exceed the maximum of 30. The failure must leave Current empty and both
  // documents waiting.
  EXPECT_TRUE(sized->AdvanceBatch(10, 20, 30).Is(ErrDocumentTooLarge()));
  EXPECT_TRUE(sized->Current.empty());
  EXPECT_EQ(sized->Documents.size(), 2u);
}

}  // namespace
}  // namespace dravo::driver
