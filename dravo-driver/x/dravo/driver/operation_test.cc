/*
 * Runs Operation::Execute against scripted fakes and checks what was written, how often a server
 * was selected and how often a connection was closed. Most tests build a Rig, script replies or
 * errors on its connections, adjust an Operation and execute it; the later ones work on the
 * deployment, retry and streaming helpers directly. Connections are used in the order they were
 * added, so a retry shows up as a write on the next one. Monitors and ProcessResponseFn callbacks
 * capture locals by reference, so those locals must outlive the Execute call.
 */
#include "dravo-driver/x/dravo/driver/operation.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"
#include "dravo-driver/x/dravo/driver/test_json.h"
#include "dravo-driver/x/dravo/driver/wiremessage/compression.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

namespace dravo::driver {
namespace {

using drivertest::FakeConnection;
using drivertest::FakeDeployment;
using drivertest::FakeServer;
using drivertest::MsgReply;
using drivertest::ServerDesc;

// One fake server behind one fake deployment. The deployment is built from the server, so the
// member order matters: server has to be initialized first.
struct Rig {
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  std::shared_ptr<FakeDeployment> deployment = std::make_shared<FakeDeployment>(server);

  std::shared_ptr<FakeConnection> AddConn(int max_wire = 9) {
    // The ID is taken from the count before the push, so the first connection is "c1" and the
    // second "c2"; the monitoring test relies on "c1".
    auto c = std::make_shared<FakeConnection>(ServerDesc(max_wire),
                                              "c" + std::to_string(server->conns.size() + 1));
    server->conns.push_back(c);
    return c;
  }
  // Gives an operation that passes validation but has no type, retry mode or batches; a test that
  // needs those sets them itself. Operations from one Rig share its deployment and therefore its
  // selection count.
  Operation Op(const std::string& cmd_json) const {
    Operation op;
    op.CommandFn = Elements(cmd_json);
    op.Database = "shop";
    op.Deployment = deployment;
    return op;
  }
};

// A step lists the reply message, the write error and the read error, in that order. An empty
// error slot lets that stage succeed.
drivertest::Step Ok() { return {MsgReply(Json(R"({"ok": 1})")), {}, {}}; }
drivertest::Step WriteFails() { return {{}, NewError("connection reset"), {}}; }

// The body document of a written OP_MSG.
bsoncore::Document Body(const Buffer& msg) { return bsoncore::Document(ByteView(msg).subspan(21)); }

// Fields are filled in one at a time, so each call gets past the previous complaint and stops at
// the next: CommandFn, Deployment, Database, then the session against the write concern.
TEST(Execute, ValidationComesFirstInOrder) {
  Rig rig;
  Operation op;
  EXPECT_EQ(op.Execute(Context::Background()).ToString(),
            "the CommandFn field must be set on Operation");
  op.CommandFn = Elements(R"({"ping": 1})");
  EXPECT_EQ(op.Execute(Context::Background()).ToString(),
            "the Deployment field must be set on Operation");
  op.Deployment = rig.deployment;
  Status s = op.Execute(Context::Background());
  ASSERT_NE(s.As<InvalidOperationError>(), nullptr);
  EXPECT_EQ(s.As<InvalidOperationError>()->MissingField, "Database");
  // Three calls have failed by now without one server selection, so validation has to run before
  // the deployment is touched.
  EXPECT_EQ(rig.deployment->selections, 0);

  op.Database = "shop";
  op.Client = std::make_shared<session::Client>();
  // W_(0) asks for no acknowledgement, which cannot be combined with the session set just above.
  op.WriteConcern =
      std::make_shared<writeconcern::WriteConcern>(writeconcern::New({writeconcern::W_(0)}));
  EXPECT_EQ(op.Execute(Context::Background()).ToString(),
            "session provided for an unacknowledged write");
}

TEST(Execute, ReadRetriesOnceAfterANetworkError) {
  Rig rig;
  auto c1 = rig.AddConn();
  auto c2 = rig.AddConn();
  // The first attempt fails while writing, so no reply is read from c1 and the retry has to take
  // c2.
  c1->steps = {WriteFails()};
  c2->steps = {Ok()};
  Operation op = rig.Op(R"({"find": "orders"})");
  op.Type = Type::Read;
  op.RetryMode = RetryMode::RetryOnce;
  int responses = 0;
  op.ProcessResponseFn = [&](bsoncore::Document, const ServerPtr&, const description::Server&,
                             int) {
    ++responses;
    return Status::OK();
  };
  Status s = op.Execute(Context::Background());
  EXPECT_TRUE(s.ok()) << s.ToString();
  // One selection for the first attempt and one for the retry: a retry selects a server again
  // instead of reusing the first choice.
  EXPECT_EQ(rig.deployment->selections, 2);
  // ProcessResponseFn runs for the reply of the second attempt alone, so a caller that adds up
  // counts does not count the failed attempt.
  EXPECT_EQ(responses, 1);
  ASSERT_EQ(c1->written.size(), 1u);
  ASSERT_EQ(c2->written.size(), 1u);
  EXPECT_EQ(Body(c1->written[0]).Bytes().size(), Body(c2->written[0]).Bytes().size());
  EXPECT_EQ(Body(c2->written[0]).Lookup("find").StringValue(), "orders");
  // The failed connection is closed at the retry and once more at the end.
  EXPECT_EQ(c1->closes, 2);
  EXPECT_EQ(c2->closes, 1);
  // Both outcomes reach the server, the network error of c1 and the success of c2.
  EXPECT_EQ(rig.server->processed.size(), 2u);
}

// The first attempt fails on write and the second on read, with different texts, so the message
// tells which of the two errors came back.
TEST(Execute, SecondNetworkFailureIsReturnedWithItsLabels) {
  Rig rig;
  auto c1 = rig.AddConn();
  auto c2 = rig.AddConn();
  c1->steps = {WriteFails()};
  // The error sits in the third slot, so the write goes through and the failure comes from reading
  // the reply.
  c2->steps = {{{}, {}, NewError("read reset")}};
  Operation op = rig.Op(R"({"find": "orders"})");
  op.Type = Type::Read;
  op.RetryMode = RetryMode::RetryOnce;
  Status s = op.Execute(Context::Background());
  const Error* e = s.As<Error>();
  ASSERT_NE(e, nullptr) << s.ToString();
  EXPECT_EQ(e->Msg, "read reset");
  EXPECT_EQ(e->Labels, std::vector<std::string>{"NetworkError"});
  // Two closes for the connection that was given up at the retry and one for the connection in use
  // at the end.
  EXPECT_EQ(c1->closes + c2->closes, 3);
}

TEST(Execute, FailedReselectionReturnsTheFirstError) {
  Rig rig;
  auto c1 = rig.AddConn();
  c1->steps = {WriteFails()};
  // Applies to the selection made for the retry; the first one still succeeds and hands out c1.
  rig.deployment->reselect_err = NewError("server selection timeout");
  Operation op = rig.Op(R"({"find": "orders"})");
  op.Type = Type::Read;
  op.RetryMode = RetryMode::RetryOnce;
  Status s = op.Execute(Context::Background());
  ASSERT_NE(s.As<Error>(), nullptr);
  // The caller sees why the command failed, not that no server could be found for the second try.
  EXPECT_EQ(s.ToString(), "connection reset");
  EXPECT_TRUE(s.As<Error>()->NetworkError());
  // c1 is closed at the retry and again at the end, although no second connection ever replaced
  // it.
  EXPECT_EQ(c1->closes, 2);
}

// Unlike RetryOnce, this mode goes on past the second attempt: three retryable failures and a
// success make four selections, with one write on each connection.
TEST(Execute, RetryContextKeepsTryingWithoutAPause) {
  Rig rig;
  std::vector<std::shared_ptr<FakeConnection>> conns;
  for (int i = 0; i < 4; ++i) conns.push_back(rig.AddConn());
  for (int i = 0; i < 3; ++i) {
    // Here the failure is a server reply with ok 0 and a retryable code, not a network error, so
    // reading and parsing the reply must also lead to a retry.
    conns[i]->steps = {
        {MsgReply(Json(R"({"ok": 0, "code": 91, "errmsg": "shutting down"})")), {}, {}}};
  }
  conns[3]->steps = {Ok()};
  Operation op = rig.Op(R"({"find": "orders"})");
  op.Type = Type::Read;
  op.RetryMode = RetryMode::RetryContext;
  EXPECT_TRUE(op.Execute(Context::Background()).ok());
  EXPECT_EQ(rig.deployment->selections, 4);
  for (const auto& c : conns) EXPECT_EQ(c->written.size(), 1u);

  // A failure that is not retryable ends it at once.
  Rig once;
  auto c = once.AddConn();
  c->steps = {{MsgReply(Json(R"({"ok": 0, "code": 2, "errmsg": "bad value"})")), {}, {}}};
  Operation op2 = once.Op(R"({"find": "orders"})");
  op2.Type = Type::Read;
  op2.RetryMode = RetryMode::RetryContext;
  // The server's errmsg becomes the text of the returned error, and one selection shows that the
  // mode alone does not cause a retry.
  EXPECT_EQ(op2.Execute(Context::Background()).ToString(), "bad value");
  EXPECT_EQ(once.deployment->selections, 1);
}

TEST(Execute, RetryableWriteCarriesItsTransactionNumber) {
  Rig rig;
  auto c1 = rig.AddConn();
  auto c2 = rig.AddConn();
  c1->steps = {WriteFails()};
  c2->steps = {Ok()};
  Operation op = rig.Op(R"({"insert": "orders"})");
  op.Type = Type::Write;
  op.RetryMode = RetryMode::RetryOnce;
  op.Client = std::make_shared<session::Client>();
  // A retryable write needs a server session: lsid comes from its ID and txnNumber from its
  // counter.
  op.Client->Server = *session::newServerSession();
  ASSERT_TRUE(op.Execute(Context::Background()).ok());
  // The number goes up once for the operation, not once per attempt. A retry with number 2 would
  // look like a new statement to the server and could insert the document twice.
  EXPECT_EQ(Body(c2->written[0]).Lookup("txnNumber").Int64(), 1);
  EXPECT_EQ(Body(c1->written[0]).Lookup("txnNumber").Int64(), 1);  // the same statement again
  EXPECT_FALSE(Body(c2->written[0]).Lookup("lsid").Data.empty());
  EXPECT_TRUE(op.Client->Server->Dirty);  // the network failure marked it
}

TEST(Execute, LegacyRoutingByWireVersion) {
  Rig rig;
  // At wire version 3 the listIndexes command itself is sent, wrapped in an OP_QUERY message, and
  // its scripted reply makes Execute succeed.
  auto c = rig.AddConn(3);
  c->steps = {Ok()};
  Operation op = rig.Op(R"({"listIndexes": "orders"})");
  op.Legacy = LegacyOperationKind::LegacyListIndexes;
  ASSERT_TRUE(op.Execute(Context::Background()).ok());
  ASSERT_EQ(c->written.size(), 1u);
  EXPECT_EQ(wiremessage::ReadHeader(c->written[0]).value.opcode, wiremessage::OpCode::OpQuery);

  // Below that the listing goes out as a query on the system collection.
  Rig old;
  auto oc = old.AddConn(2);
  Operation legacy = old.Op(R"({"listIndexes": "orders"})");
  legacy.Legacy = LegacyOperationKind::LegacyListIndexes;
  // No step is scripted for this connection, so the outcome is left open; the test looks at the
  // bytes that were written before any reply.
  legacy.Execute(Context::Background()).IgnoreError();
  ASSERT_EQ(oc->written.size(), 1u);
  // The namespace of an OP_QUERY starts after the 16-byte header and 4 bytes of flags, hence 20.
  // It is zero-terminated, so building the string stops at its end.
  const std::string ns = reinterpret_cast<const char*>(oc->written[0].data() + 20);
  EXPECT_EQ(ns, "shop.system.indexes");
  // The legacy path gives its connection back as well, once.
  EXPECT_EQ(oc->closes, 1);
}

TEST(Execute, NoRetryWithoutAModeOrOnAnOldServer) {
  Rig rig;
  auto c1 = rig.AddConn(5);
  c1->steps = {WriteFails()};
  Operation op = rig.Op(R"({"find": "orders"})");
  op.Type = Type::Read;
  // The mode asks for a retry, yet the connection reports wire version 5, so the write error is
  // returned after a single selection.
  op.RetryMode = RetryMode::RetryOnce;
  EXPECT_FALSE(op.Execute(Context::Background()).ok());
  EXPECT_EQ(rig.deployment->selections, 1);
  // One close, not the two seen after a retry, since the extra close belongs to the retry step.
  EXPECT_EQ(c1->closes, 1);
}

// The buffers own the document bytes. Batches built from them hold views, so the returned vector
// has to stay alive and unchanged until Execute is done.
std::vector<Buffer> Numbered(int n) {
  std::vector<Buffer> docs;
  for (int i = 0; i < n; ++i) docs.push_back(drivertest::Doc({{"_id", i}}));
  return docs;
}

// Takes docs by reference and stores views into it; passing a temporary would leave the batches
// pointing at freed memory. An empty ordered leaves the choice unset, which differs from false.
std::shared_ptr<Batches> InsertBatches(const std::vector<Buffer>& docs,
                                       std::optional<bool> ordered) {
  auto b = std::make_shared<Batches>();
  b->Identifier = "documents";
  b->Ordered = ordered;
  for (const Buffer& d : docs) b->Documents.push_back(View(d));
  return b;
}

// With 250 documents and a limit of 100 the batches hold 100, 100 and 50. The second one reports
// an error at its own index 5, which the caller must see as 105.
TEST(Execute, BatchedWriteErrorIndexesCountOverAllDocuments) {
  const std::vector<Buffer> docs = Numbered(250);
  const Buffer dup = MsgReply(Json(
      R"({"ok": 1, "n": 99, "writeErrors": [{"index": 5, "code": 11000, "errmsg": "dup key"}]})"));
  // An ordered write stops at the batch that failed, while an unordered one sends the rest and
  // reports the error at the end.
  for (bool ordered : {false, true}) {
    Rig rig;
    auto c = rig.AddConn();
    c->MaxBatchCountForTest(100);
    // The third reply is used by the unordered run alone; the ordered run ends with it still
    // unread.
    c->steps = {Ok(), {dup, {}, {}}, Ok()};
    Operation op = rig.Op(R"({"insert": "orders"})");
    op.Type = Type::Write;
    op.Batches = InsertBatches(docs, ordered);
    std::vector<int> indexes;
    op.ProcessResponseFn = [&](bsoncore::Document, const ServerPtr&, const description::Server&,
                               int index) {
      indexes.push_back(index);
      return Status::OK();
    };
    Status s = op.Execute(Context::Background());
    const WriteCommandError* w = s.As<WriteCommandError>();
    ASSERT_NE(w, nullptr) << s.ToString();
    ASSERT_EQ(w->WriteErrors.size(), 1u);
    // 100 documents went out in the first batch, so index 5 of the second becomes 100 + 5.
    EXPECT_EQ(w->WriteErrors[0].Index, 105);
    EXPECT_EQ(c->written.size(), ordered ? 2u : 3u);
    // The last callback argument is the position of the batch's first document in the whole list.
    // The callback also runs for the batch with the write error, so its count is not lost.
    EXPECT_EQ(indexes, ordered ? (std::vector<int>{0, 100}) : (std::vector<int>{0, 100, 200}));
    // All batches travel over the same connection, which is closed once after the last of them.
    EXPECT_EQ(c->closes, 1);
  }
}

TEST(Execute, UnacknowledgedBatchesFlagOnlyTheLast) {
  const std::vector<Buffer> docs = Numbered(250);
  Rig rig;
  auto c = rig.AddConn();
  c->MaxBatchCountForTest(100);
  // Two replies for three messages: the last batch is sent without expecting an answer, so a read
  // after it would find no step.
  c->steps = {Ok(), Ok()};
  Operation op = rig.Op(R"({"insert": "orders"})");
  op.Type = Type::Write;
  op.WriteConcern =
      std::make_shared<writeconcern::WriteConcern>(writeconcern::New({writeconcern::W_(0)}));
  op.Batches = InsertBatches(docs, false);
  auto monitor = std::make_shared<event::CommandMonitor>();
  std::vector<std::string> replies;
  monitor->Succeeded = [&](const ContextPtr&, const event::CommandSucceededEvent& ev) {
    replies.push_back(ev.Reply.View().String());
  };
  op.CommandMonitor = monitor;
  Status s = op.Execute(Context::Background());
  // An unacknowledged write that went out as intended still yields this status, so callers must
  // tell it apart from a real failure.
  EXPECT_TRUE(s.Is(ErrUnacknowledgedWrite())) << s.ToString();
  ASSERT_EQ(c->written.size(), 3u);
  // Without the moreToCome flag the server answers, so the first two batches are confirmed before
  // the last is sent.
  EXPECT_FALSE(wiremessage::IsMsgMoreToCome(c->written[0]));
  EXPECT_FALSE(wiremessage::IsMsgMoreToCome(c->written[1]));
  EXPECT_TRUE(wiremessage::IsMsgMoreToCome(c->written[2]));
  ASSERT_EQ(replies.size(), 3u);
  // No reply exists for the last batch, so its succeeded event carries a made-up {ok: 1}.
  EXPECT_EQ(replies[2], bsoncore::Document(ByteView(drivertest::Doc({{"ok", 1}}))).String());
}

// Commands that carry credentials produce events with an empty command and an empty reply. Names
// match in any letter case, as AUTHENTICATE shows, and a handshake counts as sensitive only when
// it holds speculativeAuthenticate.
TEST(Execute, MonitoringRedactsCredentialCommands) {
  struct Case {
    const char* cmd;
    bool redacted;
  } cases[] = {
      {R"({"saslStart": 1, "payload": "secret"})", true},
      {R"({"copydbSaslStart": 1, "payload": "secret"})", true},
      {R"({"AUTHENTICATE": 1})", true},
      {R"({"isMaster": 1})", false},
      {R"({"ismaster": 1, "speculativeAuthenticate": {"payload": "secret"}})", true},
      {R"({"ping": 1})", false},
  };
  for (const Case& c : cases) {
    Rig rig;
    auto conn = rig.AddConn();
    // The reply has a payload too, so hiding the command alone would still leak the server's half
    // of the exchange.
    conn->steps = {{MsgReply(Json(R"({"ok": 1, "payload": "server secret"})")), {}, {}}};
    Operation op = rig.Op(c.cmd);
    auto monitor = std::make_shared<event::CommandMonitor>();
    event::CommandStartedEvent started;
    event::CommandSucceededEvent succeeded;
    monitor->Started = [&](const ContextPtr&, const event::CommandStartedEvent& ev) {
      started = ev;
    };
    monitor->Succeeded = [&](const ContextPtr&, const event::CommandSucceededEvent& ev) {
      succeeded = ev;
    };
    op.CommandMonitor = monitor;
    ASSERT_TRUE(op.Execute(Context::Background()).ok()) << c.cmd;
    EXPECT_EQ(started.Command.IsZero(), c.redacted) << c.cmd;
    EXPECT_EQ(succeeded.Reply.IsZero(), c.redacted) << c.cmd;
    // Redaction empties the documents but keeps the connection ID and database name, so the events
    // can still be matched.
    EXPECT_EQ(started.ConnectionID, "c1");
    EXPECT_EQ(started.DatabaseName, "shop");
  }
}

// The Started and Succeeded callbacks stay empty. Calling an empty std::function throws, so
// Execute has to check each callback before using it.
TEST(Execute, FailedOnlyMonitorIgnoresSuccessesAndWriteErrors) {
  Rig rig;
  auto c = rig.AddConn();
  c->steps = {
      Ok(),
      {MsgReply(Json(R"({"ok": 1, "writeErrors": [{"index": 0, "code": 1, "errmsg": "x"}]})")),
       {},
       {}},
      {MsgReply(Json(R"({"ok": 0, "errmsg": "boom", "code": 8})")), {}, {}}};
  auto monitor = std::make_shared<event::CommandMonitor>();
  std::vector<std::string> failures;
  monitor->Failed = [&](const ContextPtr&, const event::CommandFailedEvent& ev) {
    failures.push_back(ev.Failure);
  };
  Operation op = rig.Op(R"({"ping": 1})");
  op.CommandMonitor = monitor;
  EXPECT_TRUE(op.Execute(Context::Background()).ok());
  // A reply with ok 1 and writeErrors returns an error to the caller but is no failed command to
  // the monitor, so it adds nothing to failures.
  EXPECT_NE(op.Execute(Context::Background()).As<WriteCommandError>(), nullptr);
  EXPECT_EQ(op.Execute(Context::Background()).ToString(), "boom");
  EXPECT_EQ(failures, std::vector<std::string>{"boom"});
}

// A connection that compresses every message it is asked to.
class CompressingConnection : public FakeConnection, public Compressor {
 public:
  using FakeConnection::FakeConnection;
  // Counts the call and appends the bytes unchanged, so the written message is the plain one and
  // the counter alone tells whether compression was requested.
  Status CompressWireMessage(ByteView src, Buffer* dst) override {
    ++compressed;
    dst->insert(dst->end(), src.begin(), src.end());
    return Status::OK();
  }
  int compressed = 0;
};

TEST(Execute, HandshakeAndCredentialsTravelUncompressed) {
  struct Case {
    const char* cmd;
    bool compressed;
  } cases[] = {{R"({"isMaster": 1})", false},
               {R"({"ismaster": 1})", false},
               {R"({"saslStart": 1})", false},
               {R"({"find": "x"})", true}};
  for (const Case& c : cases) {
    Rig rig;
    // Built by hand because Rig::AddConn makes plain fakes that offer no compression.
    auto conn = std::make_shared<CompressingConnection>(ServerDesc(9));
    rig.server->conns.push_back(conn);
    conn->steps = {Ok()};
    ASSERT_TRUE(rig.Op(c.cmd).Execute(Context::Background()).ok());
    EXPECT_EQ(conn->compressed, c.compressed ? 1 : 0) << c.cmd;
  }
}

// A connection with zlib agreed: requests leave in OP_COMPRESSED envelopes.
class ZlibConnection : public FakeConnection, public Compressor {
 public:
  using FakeConnection::FakeConnection;
  Status CompressWireMessage(ByteView src, Buffer* dst) override {
    wiremessage::CompressionOpts opts;
    opts.Compressor = wiremessage::CompressorID::CompressorZLib;
    return wiremessage::AppendCompressedWireMessage(src, opts, dst);
  }
};

Buffer ZlibReply(ByteView msg) {
  wiremessage::CompressionOpts opts;
  opts.Compressor = wiremessage::CompressorID::CompressorZLib;
  Buffer out;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; a
  // failure is recorded and the test goes on.
  EXPECT_TRUE(wiremessage::AppendCompressedWireMessage(msg, opts, &out).ok());
  return out;
}

// One pair of buffers carries exchange after exchange, as a cursor's getMores do: every
// reply reads right whether it comes compressed or not, whatever the earlier replies'
// sizes, and the reply storage is kept from one exchange to the next.
TEST(Execute, OnePairOfBuffersCarriesRepliesOfEverySize) {
  struct Case {
    const char* name;
    bool compressed_request;  // isMaster never travels compressed
    size_t size;
    bool compressed_reply;
  } cases[] = {
      {"large compressed", true, 300'000, true},
      {"small compressed", true, 10, true},
      {"uncompressed reply to a compressed request", true, 5'000, false},
      {"compressed reply to an uncompressed request", false, 2'000, true},
      {"large again", true, 200'000, true},
      {"medium compressed", true, 50'000, true},
  };
  Rig rig;
  auto conn = std::make_shared<ZlibConnection>(ServerDesc(9));
  rig.server->conns.push_back(conn);
  // Both buffers live outside the loop, so each exchange starts with whatever contents and
  // capacity the previous one left.
  Buffer scratch;
  Buffer wire;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer doc;
    const int32_t i = bsoncore::AppendDocumentStart(doc);
    bsoncore::AppendInt32Element(doc, "ok", 1);
    bsoncore::AppendStringElement(doc, "v", std::string(c.size, 'q'));
    ASSERT_TRUE(bsoncore::AppendDocumentEnd(doc, i).ok());
    Buffer reply = MsgReply(doc);
    // Replaces the script for each case. The same message is sent either as it is or in a zlib
    // envelope, so the expected result is the plain reply in both forms.
    conn->steps = {{c.compressed_reply ? ZlibReply(reply) : reply, {}, {}}};
    Operation op = rig.Op(c.compressed_request ? R"({"find": "x"})" : R"({"isMaster": 1})");
    size_t seen = 0;
    op.ProcessResponseFn = [&](bsoncore::Document r, const ServerPtr&, const description::Server&,
                               int) {
      seen = r.Lookup("v").StringValue().size();
      return Status::OK();
    };
    // Taken before Execute: the address and capacity are compared afterwards to see whether the
    // buffer was reallocated.
    const uint8_t* storage = scratch.data();
    const bool fits = scratch.capacity() >= reply.size();
    Status s = op.Execute(Context::Background(), &scratch, &wire);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(seen, c.size);
    // The scratch ends up holding the whole plain message, header included, and exactly its size.
    // Bytes left from a longer earlier reply, such as 300,000 followed by 10, would show here.
    EXPECT_EQ(scratch, reply);
    // A compressed reply is decoded into the storage the earlier replies left.
    if (fits && c.compressed_request && c.compressed_reply) {
      EXPECT_EQ(scratch.data(), storage);
    }
    // The connection keeps all messages written so far, so the last one belongs to this case.
    const auto opcode = wiremessage::ReadHeader(conn->written.back()).value.opcode;
    EXPECT_EQ(opcode == wiremessage::OpCode::OpCompressed, c.compressed_request);
  }
}

TEST(Execute, ReplyViewsLiveInTheCallersScratch) {
  Rig rig;
  auto c = rig.AddConn();
  c->steps = {{MsgReply(Json(R"({"ok": 1, "v": "kept"})")), {}, {}}};
  Operation op = rig.Op(R"({"ping": 1})");
  // A view that is read after Execute has returned; it stays valid because its bytes are in
  // scratch, which the test owns.
  bsoncore::Document seen;
  op.ProcessResponseFn = [&](bsoncore::Document reply, const ServerPtr&, const description::Server&,
                             int) {
    seen = reply;
    return Status::OK();
  };
  Buffer scratch;
  ASSERT_TRUE(op.Execute(Context::Background(), &scratch).ok());
  ASSERT_FALSE(seen.IsZero());
  // Both ends of the view must lie within scratch, which rules out a reply that points into a
  // buffer of the connection or of Execute itself.
  EXPECT_GE(seen.Bytes().data(), scratch.data());
  EXPECT_LE(seen.Bytes().data() + seen.size(), scratch.data() + scratch.size());
  EXPECT_EQ(seen.Lookup("v").StringValue(), "kept");
}

TEST(Execute, DeploymentsOfOneServerOrOneConnection) {
  auto conn = std::make_shared<FakeConnection>(ServerDesc(9));
  auto single = std::make_shared<SingleConnectionDeployment>(conn);
  // Accepts no server at all. Both deployments still return theirs, which shows that they do not
  // consult the selector.
  auto reject = std::make_shared<description::ServerSelectorFunc>(
      [](const description::Topology&, const std::vector<description::Server>&) {
        return Result<std::vector<description::Server>>(std::vector<description::Server>{});
      });
  Result<ServerPtr> s = single->SelectServer(Context::Background(), reject);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(single->Kind(), description::TopologyKind::Single);
  EXPECT_EQ(*(*s)->Connection(Context::Background()), conn);
  // Asking twice gives the same connection, so batches and retries on this deployment share it.
  EXPECT_EQ(*(*s)->Connection(Context::Background()), conn);

  auto server = std::make_shared<FakeServer>();
  SingleServerDeployment one(server);
  EXPECT_EQ(one.SelectServer(Context::Background(), reject)->get(), server.get());
  // Values cast from 0 and 4 count as no retry, so a mode outside the known ones does not turn
  // retries on.
  EXPECT_FALSE(Enabled(static_cast<RetryMode>(0)));
  EXPECT_FALSE(Enabled(static_cast<RetryMode>(4)));
  EXPECT_TRUE(Enabled(RetryMode::RetryContext));
  EXPECT_FALSE(ServerChanged(ProcessErrorResult::NoChange));
  EXPECT_TRUE(ServerChanged(ProcessErrorResult::ConnectionPoolCleared));
}

TEST(Execute, ExhaustNeedsAStreamingConnection) {
  Operation op;
  // Reports that it is not streaming and counts reads, so the test can tell a refusal from a read
  // that merely failed.
  struct NotStreaming : StreamerConnection {
    address::Address Address() const override { return {}; }
    Status Close() override { return Status::OK(); }
    description::Server Description() const override { return {}; }
    std::string ID() const override { return ""; }
    Status ReadWireMessage(const ContextPtr&, Buffer*) override {
      ++reads;
      return Status::OK();
    }
    bool Stale() const override { return false; }
    Status WriteWireMessage(const ContextPtr&, ByteView) override { return Status::OK(); }
    bool CurrentlyStreaming() const override { return false; }
    void SetStreaming(bool) override {}
    bool SupportsStreaming() const override { return false; }
    int reads = 0;
  } conn;
  // The operation has no fields set, yet the complaint is about streaming: that check comes before
  // the one for required fields.
  EXPECT_EQ(op.ExecuteExhaust(Context::Background(), conn).ToString(),
            "exhaust read must be done with a connection that is currently streaming");
  EXPECT_EQ(conn.reads, 0);
}

}  // namespace
}  // namespace dravo::driver
