#include "internal/netconn/netconn.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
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
// waits for the client's delayed acknowledgement, about 40 ms a round, so an accepted
// TCP connection has it off (TCP_NODELAY), as the dialled one does. The socket is found
// among the process's descriptors by its local port.
TEST(NetConn, AcceptedTcpConnectionsSendSmallWritesAtOnce) {
  auto listener = Listen("tcp", "127.0.0.1:0");
  ASSERT_TRUE(listener.ok()) << listener.status().ToString();
  auto conn = Dial(Context::Background(), "tcp", (*listener)->Addr());
  ASSERT_TRUE(conn.ok()) << conn.status().ToString();
  auto accepted = (*listener)->Accept();
  ASSERT_TRUE(accepted.ok());
  const std::string local = (*accepted)->LocalAddr();
  const int port = std::stoi(local.substr(local.rfind(':') + 1));
  int checked = 0;
  DIR* d = opendir("/proc/self/fd");
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int listening = 0;
    socklen_t llen = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET || ntohs(addr.sin_port) != port ||
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &llen) != 0 || listening != 0) {
      continue;
    }
    int nodelay = 0;
    socklen_t nlen = sizeof nodelay;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &nlen), 0);
    EXPECT_NE(nodelay, 0) << "descriptor " << fd;
    ++checked;
  }
  closedir(d);
  EXPECT_EQ(checked, 1);  // the accepted socket alone has the listener's local port
}

// The result of a read on `a` that blocks until `wake` runs in another thread.
IoResult ReadWokenBy(const ConnPtr& a, const std::function<void()>& wake) {
  IoResult r;
  std::atomic<pid_t> tid{0};
  std::thread reader([&] {
    tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
    uint8_t buf[8];
    r = a->Read(buf);
  });
  // The reader is blocked once its thread sleeps in the kernel (state S in its stat).
  for (int i = 0; i < 10000; ++i) {
    const pid_t t = tid.load();
    if (t != 0) {
      std::ifstream stat("/proc/self/task/" + std::to_string(t) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t paren = text.rfind(')');
      if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S') break;
    }
    std::this_thread::sleep_for(1ms);
  }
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
  // A new watch of the same connection sees the hang-up that has happened; by the time
  // it fires the watcher has handled the hang-up, which the first watch would have seen.
  std::promise<void> fired;
  token = watcher.Watch(*server, [&] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(60s), std::future_status::ready);
  watcher.Unwatch(token);
  EXPECT_EQ(calls.load(), 0);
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
