/*
 * Drives connections against fake servers inside the test process and checks what their user sees:
 * the error of a failed opening, read or write, and the state it leaves behind. A callback given
 * to FakeListener plays the server, and Open builds a connection and starts its opening. wait()
 * comes before any read or write, because the opening has to end before the socket can be used.
 * Failures are told apart by the wrapped error as well as by text. Checks on elapsed time are
 * lower bounds, so a slow machine does not trip them.
 */
#include "dravo-driver/x/dravo/driver/topology/connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dravo-driver/x/dravo/driver/operation/ismaster.h"
#include "dravo-driver/x/dravo/driver/topology/test_util.h"

namespace dravo::topology {
namespace {

using namespace std::chrono_literals;
using testing::Const;
using testing::FakeListener;

// Throws only when an option is bad. A failed opening is not thrown: the caller gets the
// connection back and reads the outcome from wait(). The background context never ends, so the
// opening is bounded by the connect time-out alone.
std::shared_ptr<connection> Open(const std::string& addr, std::vector<ConnectionOption> opts = {}) {
  auto c = connection::newConnection(address::Address(addr), opts);
  if (!c.ok()) throw InternalFault(c.status().ToString());
  (*c)->connect(Context::Background());
  return *c;
}

// First in the test binary: the first connection of a process is number 2.
TEST(ConnectionTest, IdsCountFromTwoAcrossAddresses) {
  // The literal ids hold only if no connection was made earlier in the process, which a different
  // test order could change. The checks relative to n below hold either way.
  const bool first = lastConnectionNumberForTest() == 1;
  auto a = connection::newConnection(address::Address("a.example:1"), {});
  auto b = connection::newConnection(address::Address("b.example"), {});
  ASSERT_TRUE(a.ok() && b.ok());
  if (first) {
    EXPECT_EQ((*a)->id(), "a.example:1[-2]");
    EXPECT_EQ((*b)->id(), "b.example:27017[-3]");
  }
  // Read after both were made, so b has number n and a has n - 1. Neither connection is opened;
  // the number is given at construction.
  const uint64_t n = lastConnectionNumberForTest();
  EXPECT_EQ((*b)->id(), "b.example:27017[-" + std::to_string(n) + "]");
  EXPECT_EQ((*a)->id(), "a.example:1[-" + std::to_string(n - 1) + "]");
}

// The length prefix counts its own four bytes, so a length of 48000000 is followed by 47999996
// more and fills the buffer with 48000000. One byte above defaultMaxMessageSize is refused.
// 0x80000010 would be negative as a signed 32-bit number and must still count as too large, and 2
// is shorter than the prefix itself.
TEST(ConnectionTest, ReplyLengthLimits) {
  struct Case {
    uint32_t length;
    size_t body;
    bool ok;
  };
  for (const Case& c : {Case{48000000, 48000000 - 4, true}, Case{48000001, 0, false},
                        Case{0x80000010u, 0, false}, Case{2, 0, false}}) {
    FakeListener peer([&](netconn::ConnPtr s) { testing::WriteFrame(*s, c.length, c.body); });
    auto conn = Open(peer.address());
    ASSERT_TRUE(conn->wait().ok());
    Buffer buf;
    Status s = conn->readWireMessage(Context::Background(), &buf);
    EXPECT_EQ(s.ok(), c.ok) << c.length << ": " << s.ToString();
    if (c.ok) {
      EXPECT_EQ(buf.size(), c.length);
      EXPECT_EQ(conn->state(), kConnected);
    } else {
      EXPECT_NE(s.As<ConnectionError>(), nullptr);
      EXPECT_EQ(conn->state(), kDisconnected);
      if (c.length > 4) {
        // The text appears twice because the error's own message and the error it wraps say the
        // same thing. A length of 2 also gives a ConnectionError, but its wording is left open
        // here.
        EXPECT_EQ(s.ToString(), "connection(" + conn->id() +
                                    ") length of read message too large: length of read message "
                                    "too large");
      }
    }
  }
}

TEST(ConnectionTest, ContextDeadlineUnderALongerReadTimeout) {
  FakeListener peer([](netconn::ConnPtr) {});
  auto conn = Open(peer.address(), {WithReadTimeout(Const<Duration>(5s))});
  ASSERT_TRUE(conn->wait().ok());
  auto [ctx, cancel] = WithTimeout(Context::Background(), 1s);
  const auto start = std::chrono::steady_clock::now();
  Buffer buf;
  Status s = conn->readWireMessage(ctx, &buf);
  // The context's deadline, not the longer read time-out, ends the read (the error says
  // which); a wait never ends early, so the lower bound is a fact.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  const auto* ce = s.As<ConnectionError>();
  ASSERT_NE(ce, nullptr);
  EXPECT_TRUE(ce->Wrapped.Is(ContextDeadlineExceeded())) << s.ToString();
}

// The mirror of the test above: the 200ms read time-out ends the read long before the context's
// 10s, so the wrapped error must be the socket's time-out and not the context's deadline.
TEST(ConnectionTest, SocketTimeoutStaysATimeout) {
  FakeListener peer([](netconn::ConnPtr) {});
  auto conn = Open(peer.address(), {WithReadTimeout(Const<Duration>(200ms))});
  ASSERT_TRUE(conn->wait().ok());
  auto [ctx, cancel] = WithTimeout(Context::Background(), 10s);
  Buffer buf;
  Status s = conn->readWireMessage(ctx, &buf);
  ASSERT_NE(s.As<ConnectionError>(), nullptr);
  EXPECT_TRUE(s.As<ConnectionError>()->Wrapped.Is(netconn::ErrTimeout())) << s.ToString();
}

TEST(ConnectionTest, CancellingDuringAReadClosesTheConnection) {
  FakeListener peer([](netconn::ConnPtr) {});
  auto conn = Open(peer.address());
  ASSERT_TRUE(conn->wait().ok());
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The pause gives the read time to block before the cancellation arrives. The thread is declared
  // after ctx and cancel, so it is joined before they are destroyed.
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  Buffer buf;
  Status s = conn->readWireMessage(ctx, &buf);
  const auto* ce = s.As<ConnectionError>();
  ASSERT_NE(ce, nullptr);
  EXPECT_TRUE(ce->Wrapped.Is(ContextCanceled())) << s.ToString();
  EXPECT_EQ(conn->state(), kDisconnected);
  // A write on the closed connection reports it closed.
  EXPECT_EQ(conn->writeWireMessage(Context::Background(), buf).ToString(),
            "connection(" + conn->id() + ") connection is closed");
}

TEST(ConnectionTest, PeerGoneAndRefusedDial) {
  FakeListener peer([](netconn::ConnPtr s) { s->Close().IgnoreError(); });
  auto conn = Open(peer.address());
  ASSERT_TRUE(conn->wait().ok());
  Buffer buf;
  Status s = conn->readWireMessage(Context::Background(), &buf);
  EXPECT_EQ(s.ToString(), "connection(" + conn->id() + ") socket was unexpectedly closed: EOF");

  // The listener lives only in the inner scope, so its address was valid a moment ago and nobody
  // listens there when the dial is made.
  std::string closed_addr;
  {
    FakeListener gone([](netconn::ConnPtr) {});
    closed_addr = gone.address();
  }
  auto refused = Open(closed_addr);
  Status err = refused->wait();
  ASSERT_NE(err.As<ConnectionError>(), nullptr);
  // Only the start of the text is compared, since the rest comes from the system's dial error. The
  // id between the brackets is empty for a failed opening.
  EXPECT_EQ(err.ToString().rfind("connection() error occured during connection handshake: ", 0), 0u)
      << err.ToString();
  EXPECT_FALSE(err.As<ConnectionError>()->Wrapped.ok());
  EXPECT_EQ(refused->state(), kDisconnected);
  refused->connect(Context::Background());  // a second opening changes nothing
  EXPECT_EQ(refused->state(), kDisconnected);
}

// Answers every handshake with a fixed description.
class FixedHandshaker : public driver::Handshaker {
 public:
  explicit FixedHandshaker(std::vector<std::string> server_compressors)
      : compressors_(std::move(server_compressors)) {}
  // Never touches the connection, so the peer in these tests can stay silent and the opening still
  // succeeds.
  Result<driver::HandshakeInformation> GetHandshakeInformation(const ContextPtr&,
                                                               const address::Address& addr,
                                                               driver::Connection&) override {
    driver::HandshakeInformation info;
    info.Description.Addr = addr;
    info.Description.Compression = compressors_;
    return info;
  }
  Status FinishHandshake(const ContextPtr&, driver::Connection&) override { return Status::OK(); }

 private:
  std::vector<std::string> compressors_;
};

TEST(ConnectionTest, CompressorChoice) {
  struct Case {
    std::vector<std::string> client;
    std::optional<int> zlib_level;
    wiremessage::CompressorID want;
    int want_level;
  };
  using wiremessage::CompressorID;
  // The client's order decides: it lists zlib first and gets it, although the server lists zstd
  // first. Names match by exact case, so "ZLIB" finds nothing and leaves no compressor. A missing
  // level becomes 6, and a given level of 1 is kept.
  FakeListener peer([](netconn::ConnPtr) {});
  for (const Case& c : {Case{{"zlib", "zstd"}, std::nullopt, CompressorID::CompressorZLib, 6},
                        Case{{"ZLIB"}, std::nullopt, CompressorID::CompressorNoOp, 6},
                        Case{{"zlib"}, 1, CompressorID::CompressorZLib, 1}}) {
    auto conn =
        Open(peer.address(), {WithCompressors(Const(c.client)), WithZlibLevel(Const(c.zlib_level)),
                              WithHandshaker(Const<HandshakerPtr>(std::make_shared<FixedHandshaker>(
                                  std::vector<std::string>{"zstd", "zlib"})))});
    ASSERT_TRUE(conn->wait().ok());
    EXPECT_EQ(conn->compressor(), c.want);
    if (c.want != CompressorID::CompressorNoOp) {
      EXPECT_EQ(conn->zlibLevel(), c.want_level);
    }
  }
  auto conn = Open(peer.address(),
                   {WithCompressors(Const(std::vector<std::string>{"zlib"})),
                    WithHandshaker(Const<HandshakerPtr>(
                        std::make_shared<FixedHandshaker>(std::vector<std::string>{"zlib"})))});
  ASSERT_TRUE(conn->wait().ok());
  // Ten bytes cannot hold the 16-byte message header, so the call fails and must leave the output
  // untouched.
  Buffer ten(10, 1), out;
  EXPECT_EQ(conn->compressWireMessage(ten, &out).ToString(),
            "wiremessage is too short to compress, less than 16 bytes");
  EXPECT_TRUE(out.empty());
  // Without a level, zlib still compresses: a long run of one byte shrinks.
  Buffer msg(16, 0);
  // Only the added bytes become 'a': 16 zero header bytes are followed by 3984 equal ones. The
  // bound of 1000 is loose, so it does not depend on the exact size zlib produces.
  msg.resize(4000, 'a');
  ASSERT_TRUE(conn->compressWireMessage(msg, &out).ok());
  EXPECT_LT(out.size(), 1000u);
}

TEST(ConnectionTest, HungHandshakeIsBoundedByTheConnectTimeout) {
  FakeListener peer([](netconn::ConnPtr) {});  // accepts, never answers
  auto hs = std::make_shared<operation::IsMaster>();
  const auto start = std::chrono::steady_clock::now();
  auto conn = Open(peer.address(), {WithConnectTimeout(Const<Duration>(300ms)),
                                    WithHandshaker(Const<HandshakerPtr>(hs))});
  // A handshake that ignored the bound would wait for the silent peer until the test's
  // own time-out.
  Status err = conn->wait();
  EXPECT_FALSE(err.ok());
  // Set a little under the 300ms time-out, this shows that the opening really waited for the peer
  // and did not fail at once for another reason.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

// Only an opening the server failed reaches the server's error handling (which marks
// it unknown and clears its pool); one its caller gave up on, or one the server was
// too slow to answer, does not.
TEST(ConnectionTest, HandshakeErrorsReachTheServerOnlyWhenTheServerFailed) {
  FakeListener silent([](netconn::ConnPtr) {});  // accepts, never answers
  FakeListener closing([](netconn::ConnPtr c) { c->Close().IgnoreError(); });
  struct Case {
    const char* name;
    const FakeListener& peer;
    Duration connect_timeout;
    bool caller_gives_up;
    bool reported;
  };
  for (const Case& c : {Case{"connect timeout", silent, 200ms, false, false},
                        Case{"caller's deadline", silent, 10s, true, false},
                        Case{"closed by the server", closing, 10s, false, true}}) {
    // Declared before the connection because the callback holds a reference to it, and atomic
    // because the callback may run on another thread.
    std::atomic<int> reported{0};
    auto conn = connection::newConnection(
        address::Address(c.peer.address()),
        {WithConnectTimeout(Const<Duration>(c.connect_timeout)),
         WithHandshaker(Const<HandshakerPtr>(std::make_shared<operation::IsMaster>())),
         withErrorHandlingCallback([&](const Status&, uint64_t) { ++reported; })});
    ASSERT_TRUE(conn.ok());
    // Without a caller's deadline the context is merely cancellable, and it is cancelled only
    // after the checks, so it plays no part in the outcome.
    auto [ctx, cancel] = c.caller_gives_up ? WithTimeout(Context::Background(), 200ms)
                                           : WithCancel(Context::Background());
    (*conn)->connect(ctx);
    EXPECT_FALSE((*conn)->wait().ok()) << c.name;
    // Relies on the callback having run by the time wait() returns. The exact count also catches a
    // failure that is reported twice.
    EXPECT_EQ(reported.load(), c.reported ? 1 : 0) << c.name;
    cancel();
  }
}

}  // namespace
}  // namespace dravo::topology
