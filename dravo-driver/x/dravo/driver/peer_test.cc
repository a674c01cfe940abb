// Operations against the DravoDB test peer over a real socket.
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/test_json.h"

namespace dravo::driver {
namespace {

using drivertest::PeerConnection;
using drivertest::PeerProcess;

// The connection is declared last and so released first, before the process it talks to. A null
// conn means that the start or the dial failed.
struct Peer {
  std::unique_ptr<PeerProcess> process;
  std::shared_ptr<PeerConnection> conn;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; callers therefore
// check conn for null before using it. A failed handshake is recorded as a test failure but still
// returns the connection.
Peer StartPeer(const std::vector<std::string>& args, const std::vector<std::string>& compressors) {
  Peer p;
  auto proc = PeerProcess::Start(args);
  EXPECT_TRUE(proc.ok()) << proc.status().ToString();
  if (!proc.ok()) return p;
  p.process = std::move(proc).value();
  auto conn = PeerConnection::Dial("127.0.0.1", p.process->port());
  EXPECT_TRUE(conn.ok()) << conn.status().ToString();
  if (!conn.ok()) return p;
  p.conn = *conn;
  Status hs = p.conn->Handshake(Context::Background(), compressors);
  EXPECT_TRUE(hs.ok()) << hs.ToString();
  return p;
}

Result<bsoncore::OwnedDocument> RunOn(const Peer& p, const std::string& db,
                                      const std::string& json) {
  // The command bytes are held in a local until RunCommand has returned.
  Buffer cmd = Json(json);
  return drivertest::RunCommand(Context::Background(), p.conn, db, cmd);
}

// Inserts `n` documents through batches, then counts them back.
void InsertAndCount(const Peer& p, int n, const std::string& coll) {
  // Declared before the operation, because the batches hold views into these buffers. The 200-byte
  // pad gives each message some bulk, which also leaves the compressors something to shrink.
  std::vector<Buffer> docs;
  for (int i = 0; i < n; ++i)
    docs.push_back(
        Json("{\"_id\": " + std::to_string(i) + ", \"pad\": \"" + std::string(200, 'x') + "\"}"));
  Operation op;
  op.Database = "test";
  op.Type = Type::Write;
  // Ties the operation to the one connection, so every batch and the later count go to the same
  // peer.
  op.Deployment = std::make_shared<SingleConnectionDeployment>(p.conn);
  // Writes just the command name and collection; the documents are added from Batches under the
  // identifier "documents".
  op.CommandFn = [&](Buffer& dst, const description::SelectedServer&) {
    bsoncore::AppendStringElement(dst, "insert", coll);
    return Status::OK();
  };
  op.Batches = std::make_shared<Batches>();
  op.Batches->Identifier = "documents";
  for (const Buffer& d : docs) op.Batches->Documents.push_back(View(d));
  int total = 0;
  op.ProcessResponseFn = [&](bsoncore::Document reply, const ServerPtr&, const description::Server&,
                             int) {
    // Each batch has its own reply, so the counts are added: 10 documents with a limit of 3 give 3
    // + 3 + 3 + 1.
    total += reply.Lookup("n").Int32();
    return Status::OK();
  };
  Status s = op.Execute(Context::Background());
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(total, n);
  // Asks the peer itself, so documents that were acknowledged but not stored would be noticed.
  auto count = RunOn(p, "test", "{\"count\": \"" + coll + "\"}");
  ASSERT_TRUE(count.ok()) << count.status().ToString();
  EXPECT_EQ(count->View().Lookup("n").AsInt64(), n);
}

TEST(Peer, CommandsOverOpMsg) {
  Peer p = StartPeer({}, {});
  ASSERT_NE(p.conn, nullptr);
  ASSERT_TRUE(p.conn->Description().WireVersion.has_value());
  EXPECT_EQ(p.conn->Description().WireVersion->Max, 9);
  auto ping = RunOn(p, "admin", R"({"ping": 1})");
  ASSERT_TRUE(ping.ok()) << ping.status().ToString();
  InsertAndCount(p, 250, "orders");

  auto unknown = RunOn(p, "admin", R"({"noSuchCommand": 1})");
  // A reply with ok 0 comes back as driver::Error with the server's code and name, so callers can
  // decide by code instead of by message text.
  const driver::Error* e = unknown.status().As<driver::Error>();
  ASSERT_NE(e, nullptr) << unknown.status().ToString();
  EXPECT_EQ(e->Code, 59);
  EXPECT_EQ(e->Name, "CommandNotFound");
}

TEST(Peer, BatchSplittingFollowsTheServersLimit) {
  // The peer announces the limit in its handshake, and the operation splits by what the
  // connection's description says.
  Peer p = StartPeer({"--max-write-batch", "3"}, {});
  ASSERT_NE(p.conn, nullptr);
  EXPECT_EQ(p.conn->Description().MaxBatchCount, 3u);
  InsertAndCount(p, 10, "small");
  // The peer logs the commands it received, so the number of insert messages is counted on the
  // server side and not inferred from the replies.
  auto log = RunOn(p, "admin", R"({"dravoPeerCommandLog": 1, "name": "insert"})");
  ASSERT_TRUE(log.ok()) << log.status().ToString();
  std::vector<bsoncore::Value> entries;
  ASSERT_TRUE(log->View().Lookup("commands").Array().Values(&entries).ok());
  EXPECT_EQ(entries.size(), 4u);  // 3 + 3 + 3 + 1
}

TEST(Peer, CommandsOverOpQueryOnOldServers) {
  // Wire version 5 is too low for OP_MSG, so the same commands and batches must work when wrapped
  // in OP_QUERY.
  Peer p = StartPeer({"--max-wire", "5"}, {});
  ASSERT_NE(p.conn, nullptr);
  EXPECT_EQ(p.conn->Description().WireVersion->Max, 5);
  auto ping = RunOn(p, "admin", R"({"ping": 1})");
  ASSERT_TRUE(ping.ok()) << ping.status().ToString();
  InsertAndCount(p, 20, "legacy");
}

TEST(Peer, CompressedRoundTrips) {
  for (const char* name : {"zlib", "snappy"}) {
    Peer p = StartPeer({}, {name});
    ASSERT_NE(p.conn, nullptr);
    // NoOp would mean that the peer agreed to no compression, and the insert would then pass
    // without testing any.
    ASSERT_NE(p.conn->compressor(), wiremessage::CompressorID::CompressorNoOp) << name;
    InsertAndCount(p, 50, "packed");
    // Both counters are needed: a peer may accept compressed requests and still answer plainly.
    EXPECT_GT(p.conn->compressed_sent, 0) << name;
    EXPECT_GT(p.conn->compressed_received, 0) << name;
    // The handshake is never compressed, whatever the connection negotiated.
    const int before = p.conn->compressed_sent;
    ASSERT_TRUE(RunOn(p, "admin", R"({"isMaster": 1})").ok());
    EXPECT_EQ(p.conn->compressed_sent, before) << name;
  }
}

// A listener on a free loopback port that answers a connection with given bytes.
struct RawListener {
  int fd = -1;
  int port = 0;
  RawListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind picks a free one; getsockname then reads
    // back which.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~RawListener() { ::close(fd); }
};

// The lengths sit just outside the range: 15 is one less than the 16-byte header, 48000001 is one
// above the upper limit, and -1 is negative.
TEST(Peer, TestConnectionRefusesOutOfRangeLengths) {
  for (int32_t len : {15, 48000001, -1}) {
    RawListener l;
    auto conn = PeerConnection::Dial("127.0.0.1", l.port);
    ASSERT_TRUE(conn.ok()) << conn.status().ToString();
    // Dial has already returned by now, because the kernel completes the connection from the
    // listen backlog before accept is called.
    int peer = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    uint8_t bytes[4];
    std::memcpy(bytes, &len, 4);
    // Only the four length bytes are sent. The reader must refuse on the length alone; waiting for
    // a body would block, as nothing more arrives.
    ASSERT_EQ(::send(peer, bytes, 4, 0), 4);
    Buffer msg;
    Status s = (*conn)->ReadWireMessage(Context::Background(), &msg);
    EXPECT_EQ(s.ToString(), "message length " + std::to_string(len) + " is out of range");
    ::close(peer);
  }
}

}  // namespace
}  // namespace dravo::driver
