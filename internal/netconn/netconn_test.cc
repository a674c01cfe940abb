#include "internal/netconn/netconn.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace dravo::netconn {
namespace {

using namespace std::chrono_literals;

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(NetConn, LoopbackDialAcceptReadWriteAndEOF) {
  auto listener = Listen("tcp", "127.0.0.1:0");
  ASSERT_TRUE(listener.ok()) << listener.status().ToString();
  std::string addr = (*listener)->Addr();
  std::thread server([&] {
    auto c = (*listener)->Accept();
    ASSERT_TRUE(c.ok());
    uint8_t buf[16];
    auto r = (*c)->Read(buf);
    ASSERT_TRUE(r.err.ok());
    EXPECT_TRUE((*c)->Write({buf, r.n}).err.ok());
    EXPECT_TRUE((*c)->Close().ok());
  });
  auto conn = Dial(Context::Background(), "tcp", addr);
  ASSERT_TRUE(conn.ok()) << conn.status().ToString();
  EXPECT_EQ((*conn)->RemoteAddr(), addr);
  EXPECT_TRUE((*conn)->Write(Bytes("ping")).err.ok());
  uint8_t buf[16];
  auto r = (*conn)->Read(buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), r.n), "ping");
  r = (*conn)->Read(buf);
  EXPECT_TRUE(r.err.Is(ErrEOF()));
  server.join();
  EXPECT_TRUE((*conn)->Close().ok());
  EXPECT_TRUE((*conn)->Close().Is(ErrClosed()));
}

// A server reply often leaves in two writes (a header, then the rest) before the
// client answers. With Nagle's algorithm on an accepted socket the second write
// waits for the client's delayed acknowledgement, about 40 ms a round; 100 rounds
// would take seconds instead of milliseconds.
TEST(NetConn, AcceptedTcpConnectionsSendSmallWritesAtOnce) {
  auto listener = Listen("tcp", "127.0.0.1:0");
  ASSERT_TRUE(listener.ok()) << listener.status().ToString();
  constexpr int kRounds = 100;
  std::thread server([&] {
    auto c = (*listener)->Accept();
    ASSERT_TRUE(c.ok());
    uint8_t buf[8];
    for (int i = 0; i < kRounds; ++i) {
      size_t got = 0;
      while (got < 1) {
        auto r = (*c)->Read({buf, sizeof buf});
        ASSERT_TRUE(r.err.ok());
        got += r.n;
      }
      ASSERT_TRUE((*c)->Write(Bytes("h")).err.ok());
      ASSERT_TRUE((*c)->Write(Bytes("b")).err.ok());
    }
  });
  auto conn = Dial(Context::Background(), "tcp", (*listener)->Addr());
  ASSERT_TRUE(conn.ok()) << conn.status().ToString();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE((*conn)->Write(Bytes("q")).err.ok());
    size_t got = 0;
    uint8_t buf[8];
    while (got < 2) {
      auto r = (*conn)->Read({buf, sizeof buf});
      ASSERT_TRUE(r.err.ok());
      got += r.n;
    }
  }
  auto took = std::chrono::steady_clock::now() - start;
  server.join();
  // Generous: without the stall this takes a few milliseconds even under the
  // sanitizers; with it, about four seconds.
  EXPECT_LT(took, 1500ms);
}

// The result of a read on `a` that blocks until `wake` runs in another thread.
IoResult ReadWokenBy(const ConnPtr& a, const std::function<void()>& wake) {
  IoResult r;
  std::thread reader([&] {
    uint8_t buf[8];
    r = a->Read(buf);
  });
  std::this_thread::sleep_for(50ms);
  wake();
  reader.join();
  return r;
}

TEST(NetConn, CloseWakesBlockedReadWithErrorNotEOF) {
  auto pair = SocketPair();
  ASSERT_TRUE(pair.ok());
  auto [a, b] = *pair;
  IoResult r = ReadWokenBy(a, [&] { EXPECT_TRUE(a->Close().ok()); });
  EXPECT_TRUE(r.err.Is(ErrClosed())) << r.err.ToString();
}

TEST(NetConn, ShutdownWakesBlockedReadAndLeavesCloseToTheOwner) {
  auto pair = SocketPair();
  ASSERT_TRUE(pair.ok());
  auto [a, b] = *pair;
  IoResult r = ReadWokenBy(a, [&] { Shutdown(*a); });
  EXPECT_FALSE(r.err.ok());
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(a->Close().ok());  // the descriptor was still the owner's to close
  Shutdown(*a);                  // after Close: nothing
}

// Two connected ends over loopback TCP ("tcp") or a UNIX socket pair ("unix").
std::pair<ConnPtr, ConnPtr> ConnectedPair(std::string_view network) {
  if (network == "unix") {
    auto pair = SocketPair();
    if (!pair.ok()) throw std::runtime_error(pair.status().ToString());
    return *pair;
  }
  auto listener = Listen("tcp", "127.0.0.1:0");
  if (!listener.ok()) throw std::runtime_error(listener.status().ToString());
  auto dialed = Dial(Context::Background(), "tcp", (*listener)->Addr());
  auto accepted = (*listener)->Accept();
  if (!dialed.ok() || !accepted.ok()) throw std::runtime_error("tcp pair");
  return {*accepted, *dialed};
}

int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

TEST(NetConn, ConnectionCostsOneDescriptor) {
  int before = OpenDescriptors();
  {
    auto [a, b] = ConnectedPair("unix");
    EXPECT_EQ(OpenDescriptors() - before, 2);  // the two ends
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// Close from another thread wakes a read waiting for data and a write waiting for
// room, over either network; both fail with ErrClosed().
TEST(NetConn, CloseWakesBlockedReadAndWrite) {
  for (std::string_view network : {"unix", "tcp"}) {
    for (bool write : {false, true}) {
      SCOPED_TRACE(std::string(network) + (write ? " write" : " read"));
      auto [a, b] = ConnectedPair(network);
      auto waiting = std::async(std::launch::async, [&, a = a] {
        if (!write) {
          uint8_t buf[8];
          return a->Read(buf).err;
        }
        std::vector<uint8_t> big(64 << 20);  // far more than the socket buffers hold
        return a->Write(big).err;
      });
      ASSERT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
      EXPECT_TRUE(a->Close().ok());
      ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
      Status err = waiting.get();
      EXPECT_TRUE(err.Is(ErrClosed())) << err.ToString();
    }
  }
}

TEST(HangupWatcher, TellsWhenThePeerGoesAndOnlyThen) {
  struct Case {
    const char* name;
    std::function<void(Conn&)> peer;  // what the peer does
    bool hangup;                      // whether the watch fires
  };
  const Case cases[] = {
      {"close", [](Conn& p) { EXPECT_TRUE(p.Close().ok()); }, true},
      {"shutdown without close", [](Conn& p) { Shutdown(p); }, true},
      {"sends a command", [](Conn& p) { EXPECT_TRUE(p.Write(Bytes("next")).err.ok()); }, false},
      {"nothing", [](Conn&) {}, false},
  };
  HangupWatcher watcher;
  for (std::string_view network : {"unix", "tcp"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(network) + ": " + c.name);
      auto [server, client] = ConnectedPair(network);
      std::promise<void> fired;
      auto seen = fired.get_future();
      uint64_t token = watcher.Watch(*server, [&] { fired.set_value(); });
      ASSERT_NE(token, 0u);
      c.peer(*client);
      EXPECT_EQ(seen.wait_for(c.hangup ? 5s : 200ms) == std::future_status::ready, c.hangup);
      watcher.Unwatch(token);
      if (!c.hangup && std::string_view(c.name) == "sends a command") {
        uint8_t buf[8];
        IoResult r = server->Read(buf);  // the watch consumed nothing
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), r.n), "next");
      }
    }
  }
}

TEST(HangupWatcher, NoCallbackAfterUnwatch) {
  HangupWatcher watcher;
  auto [server, client] = ConnectedPair("tcp");
  std::atomic<int> calls{0};
  uint64_t token = watcher.Watch(*server, [&] { ++calls; });
  watcher.Unwatch(token);
  EXPECT_TRUE(client->Close().ok());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls.load(), 0);
  // A new watch of the same connection sees the hang-up that has happened.
  std::promise<void> fired;
  token = watcher.Watch(*server, [&] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);
  watcher.Unwatch(token);
}

TEST(NetConn, ReadDeadlineTimesOutAndConnectionStaysUsable) {
  auto pair = SocketPair();
  ASSERT_TRUE(pair.ok());
  auto [a, b] = *pair;
  ASSERT_TRUE(a->SetReadDeadline(DeadlineAfter(30ms)).ok());
  uint8_t buf[8];
  EXPECT_TRUE(a->Read(buf).err.Is(ErrTimeout()));
  ASSERT_TRUE(a->SetReadDeadline(std::nullopt).ok());
  ASSERT_TRUE(b->Write(Bytes("x")).err.ok());
  auto r = a->Read(buf);
  EXPECT_TRUE(r.err.ok());
  EXPECT_EQ(r.n, 1u);
}

TEST(NetConn, DialFailuresNameTheAddress) {
  auto listener = Listen("tcp", "127.0.0.1:0");
  ASSERT_TRUE(listener.ok());
  std::string addr = (*listener)->Addr();
  listener->reset();
  auto conn = Dial(Context::Background(), "tcp", addr);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.status().ToString(), "dial tcp " + addr + ": connect: Connection refused");
  EXPECT_FALSE(Dial(Context::Background(), "tcp", "127.0.0.1").ok());
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(Dial(ctx, "tcp", addr).status().Is(ContextCanceled()));
}

TEST(NetConn, UnixSocket) {
  std::string path = testing::TempDir() + "/netconn_test.sock";
  ::unlink(path.c_str());
  auto listener = Listen("unix", path);
  ASSERT_TRUE(listener.ok()) << listener.status().ToString();
  std::thread server([&] {
    auto c = (*listener)->Accept();
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE((*c)->Write(Bytes("hi")).err.ok());
  });
  auto conn = Dial(Context::Background(), "unix", path);
  ASSERT_TRUE(conn.ok()) << conn.status().ToString();
  uint8_t buf[4];
  auto r = (*conn)->Read(buf);
  EXPECT_EQ(r.n, 2u);
  server.join();
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace dravo::netconn
