/*
 * Exercises the server's error handling and monitoring at three levels: the round-trip average
 * alone, ProcessError and ProcessHandshakeError on servers that are never connected, and a live
 * server against a peer process. The unconnected tests observe results through the returned enum,
 * the description's LastError and the pool's generation, which goes up when the pool is cleared.
 * The live test follows one server from ConnectServer through repeated check requests to
 * Disconnect, counting heartbeats with a monitor callback.
 */
#include "dravo-driver/x/dravo/driver/topology/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravo-driver/x/dravo/driver/errors.h"
#include "dravo-driver/x/dravo/driver/topology/test_util.h"

namespace dravo::topology {
namespace {

using namespace std::chrono_literals;
using driver::ProcessErrorResult;
using testing::Const;

TEST(RttMonitorTest, MovingAverageAndReset) {
  // The test never calls connect(), so samples are fed by hand and the failing factory stands in
  // for a connection.
  rttMonitor m(10s, []() -> Result<std::shared_ptr<connection>> { return NewError("unused"); });
  m.addSample(10ms);
  m.addSample(20ms);
  // The first sample becomes the average as it is; later ones weigh one fifth: 0.2 * 20 + 0.8 * 10
  // = 12 ms.
  EXPECT_EQ(m.getRTT(), 12ms);
  m.reset();
  EXPECT_EQ(m.getRTT(), 0ms);
  m.addSample(20ms);
  // After a reset the next sample counts as a first one. Blending it with the zeroed average would
  // give 4 ms instead of 20.
  EXPECT_EQ(m.getRTT(), 20ms);
}

// Reports itself stale whatever its description says, to show that an error from such a connection
// is ignored.
class StaleConnection : public drivertest::FakeConnection {
 public:
  using FakeConnection::FakeConnection;
  bool Stale() const override { return true; }
};

// Builds a server-reported command error. `pid` matters only when `counter` is set; without a
// counter the error carries no topology version.
Status CommandErr(int32_t code, std::optional<int64_t> counter, primitive::ObjectID pid) {
  auto e = std::make_shared<driver::Error>();
  e->Code = code;
  e->Msg = "boom";
  if (counter) e->TopologyVersion = description::TopologyVersion{pid, *counter};
  return Status(e);
}

// Nests the transport failure two levels deep, a connection error inside a driver error labelled
// "NetworkError", which is the shape unwrapConnectionError has to see through.
Status NetworkErr(Status transport) {
  auto e = std::make_shared<driver::Error>();
  e->Labels = {"NetworkError"};
  e->Wrapped = MakeConnectionError("x[-9]", transport, "unable to read server response");
  e->Msg = e->Wrapped.ToString();
  return Status(e);
}

// The connection's description holds topology version {pid, 1}, so a "not master" error with
// counter 1 from the same process is old news, while counter 2 or another process id is acted on.
// Maximum wire version 8 then keeps the pool; 7 or no range clears it. Code 91 clears it even at
// 9. Among network failures, timeouts and cancellations change nothing.
TEST(ServerTest, ProcessErrorTable) {
  const primitive::ObjectID pid = primitive::NewObjectID();
  const primitive::ObjectID other = primitive::NewObjectID();
  auto wce = std::make_shared<driver::WriteCommandError>();
  wce->WriteConcernError = driver::WriteConcernError{};
  wce->WriteConcernError->Code = 10107;
  struct Case {
    const char* name;
    Status err;
    std::optional<int32_t> conn_max_wire;
    ProcessErrorResult want;
  };
  const std::vector<Case> cases = {
      {"no error", Status(), 9, ProcessErrorResult::NoChange},
      {"not master, same counter", CommandErr(10107, 1, pid), 9, ProcessErrorResult::NoChange},
      {"not master, higher counter, new server", CommandErr(10107, 2, pid), 8,
       ProcessErrorResult::ServerMarkedUnknown},
      {"not master, higher counter, old server", CommandErr(10107, 2, pid), 7,
       ProcessErrorResult::ConnectionPoolCleared},
      {"not master, no wire range", CommandErr(10107, 2, pid), std::nullopt,
       ProcessErrorResult::ConnectionPoolCleared},
      {"not master, another process", CommandErr(10107, 1, other), 9,
       ProcessErrorResult::ServerMarkedUnknown},
      {"shutting down", CommandErr(91, std::nullopt, pid), 9,
       ProcessErrorResult::ConnectionPoolCleared},
      {"other command error", CommandErr(2, std::nullopt, pid), 9, ProcessErrorResult::NoChange},
      {"write concern not master", Status(wce), 9, ProcessErrorResult::ServerMarkedUnknown},
      {"network timeout", NetworkErr(netconn::ErrTimeout()), 9, ProcessErrorResult::NoChange},
      {"cancelled", NetworkErr(ContextCanceled()), 9, ProcessErrorResult::NoChange},
      {"reset", NetworkErr(netconn::SyscallError("read", ECONNRESET)), 9,
       ProcessErrorResult::ConnectionPoolCleared},
      {"bare connection error",
       MakeConnectionError("x[-9]", netconn::ErrEOF(), "socket was unexpectedly closed"), 9,
       ProcessErrorResult::ConnectionPoolCleared},
  };
  for (const Case& c : cases) {
    // A fresh server for each case keeps the generation and LastError free of the previous case's
    // effects.
    auto srv = Server::NewServer(address::Address("127.0.0.1:1"), primitive::NewObjectID(), {});
    ASSERT_TRUE(srv.ok());
    description::Server cdesc;
    cdesc.Addr = address::Address("127.0.0.1:1");
    if (c.conn_max_wire) cdesc.WireVersion = description::VersionRange{0, *c.conn_max_wire};
    cdesc.TopologyVersion = description::TopologyVersion{pid, 1};
    drivertest::FakeConnection conn(cdesc);
    const uint64_t gen = (*srv)->connectionPool().generation();
    EXPECT_EQ((*srv)->ProcessError(c.err, conn), c.want) << c.name;
    const bool cleared = c.want == ProcessErrorResult::ConnectionPoolCleared;
    // A clear raises the generation by exactly one; marking the server unknown must leave it
    // alone, so pooled connections stay usable.
    EXPECT_EQ((*srv)->connectionPool().generation(), gen + (cleared ? 1 : 0)) << c.name;
    if (c.want != ProcessErrorResult::NoChange) {
      EXPECT_FALSE((*srv)->Description().LastError.ok()) << c.name;
    }
    // The same error on a stale connection must give NoChange, even in the cases that just cleared
    // the pool.
    StaleConnection stale(cdesc);
    EXPECT_EQ((*srv)->ProcessError(c.err, stale), ProcessErrorResult::NoChange) << c.name;
  }
}

TEST(ServerTest, HandshakeErrorOfAnOlderGenerationChangesNothing) {
  auto srv = Server::NewServer(address::Address("127.0.0.1:1"), primitive::NewObjectID(), {});
  ASSERT_TRUE(srv.ok());
  (*srv)->connectionPool().clear();
  Status err = MakeConnectionError("", netconn::ErrEOF(), "", true);
  (*srv)->ProcessHandshakeError(err, 0);
  // The explicit clear moved the generation from 0 to 1, so a failure from generation 0 concerns a
  // connection begun before it and must not touch the description.
  EXPECT_TRUE((*srv)->Description().LastError.ok());
  (*srv)->ProcessHandshakeError(err, 1);
  EXPECT_FALSE((*srv)->Description().LastError.ok());
  // One step comes from the explicit clear and one from the current-generation error; the ignored
  // error added none.
  EXPECT_EQ((*srv)->connectionPool().generation(), 2u);
}

TEST(ServerTest, ImmediateChecksAreRateLimited) {
  auto peer = drivertest::PeerProcess::Start({});
  ASSERT_TRUE(peer.ok()) << peer.status().ToString();
  // Atomic because the heartbeat task increments it while the test reads it. It is declared before
  // the server, so it outlives the callback that refers to it.
  std::atomic<int> started{0};
  auto mon = std::make_shared<event::ServerMonitor>();
  mon->ServerHeartbeatStarted = [&](const event::ServerHeartbeatStartedEvent&) { ++started; };
  auto srv =
      Server::ConnectServer(address::Address((*peer)->address()), nullptr, primitive::NewObjectID(),
                            {[mon](serverConfig& c) {
                               c.serverMonitor = mon;
                               return Status::OK();
                             },
                             WithHeartbeatInterval(Const<Duration>(10s))});
  // With a 10 s interval, regular heartbeats stay rare, so checks during the short request loop
  // below come from the requests.
  ASSERT_TRUE(srv.ok()) << srv.status().ToString();
  EXPECT_EQ((*srv)->Connect(nullptr).ToString(), "server is connected");
  auto sub = (*srv)->Subscribe();
  ASSERT_TRUE(sub.ok());
  // The first description comes from the heartbeat connection's handshake.
  for (int i = 0; i < 1200 && (*srv)->Description().Kind == description::ServerKind::Unknown; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ((*srv)->Description().Kind, description::ServerKind::Standalone);
  EXPECT_TRUE((*srv)->Description().AverageRTTSet);
  const int before = started.load();
  const auto start = std::chrono::steady_clock::now();
  // Requests arrive every 25 ms, far faster than checks may run, so most must coalesce.
  for (int i = 0; i < 50; ++i) {
    (*srv)->RequestImmediateCheck();
    std::this_thread::sleep_for(25ms);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  const int checks = started.load() - before;
  EXPECT_GE(checks, 1);
  // At most one check per 500 ms, plus one for where the window starts. If the loop takes 1250 ms
  // the limit is 2 + 1 = 3. Measured time is used because sleeps can overrun.
  EXPECT_LE(checks, static_cast<int>(took / 500ms) + 1);
  ASSERT_TRUE((*srv)->Disconnect(Context::Background()).ok());
  EXPECT_EQ((*srv)->Disconnect(Context::Background()).ToString(), "server is closed");
  // The subscription was closed with the heartbeat task.
  bool closed = false;
  // Descriptions delivered earlier may still be buffered, so they are drained before `closed` is
  // examined. No waiting is needed, since Disconnect has already joined the heartbeat task.
  while ((*sub).C->TryReceive(&closed)) {
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE((*srv)->Connection(Context::Background()).status().Is(ErrServerClosed()));
}

}  // namespace
}  // namespace dravo::topology
