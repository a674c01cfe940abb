/*
 * Runs a loopback server for tests, with one thread accepting and one more per connection, and
 * shuts it down by closing sockets so that blocked calls return and the threads can be joined.
 */
#include "dravo-driver/x/dravo/driver/topology/test_util.h"

#include "internal/status/status.h"

namespace dravo::topology::testing {

FakeListener::FakeListener(std::function<void(netconn::ConnPtr)> serve) : serve_(std::move(serve)) {
  auto l = netconn::Listen("tcp", "127.0.0.1:0");
  if (!l.ok()) throw InternalFault("listen: " + l.status().ToString());
  l_ = std::move(l).value();
  addr_ = l_->Addr();
  acceptor_ = std::jthread([this] {
    for (;;) {
      auto c = l_->Accept();
      if (!c.ok()) return;
      std::lock_guard lock(mu_);
      conns_.push_back(*c);
      servers_.emplace_back([this, conn = *c] {
        if (serve_) serve_(conn);
      });
    }
  });
}

FakeListener::~FakeListener() {
  l_->Close().IgnoreError();
  if (acceptor_.joinable()) acceptor_.join();
  // Outlives the lock below, so the threads are joined after mu_ is released; a serving function
  // may still call accepted().
  std::vector<std::jthread> servers;
  {
    std::lock_guard lock(mu_);
    for (auto& c : conns_) c->Close().IgnoreError();
    servers.swap(servers_);
  }
}

size_t FakeListener::accepted() const {
  std::lock_guard lock(mu_);
  return conns_.size();
}

void WriteFrame(netconn::Conn& c, uint32_t length, size_t body) {
  // The length goes out low byte first and is not checked against `body`: 300 becomes 44, 1, 0, 0.
  std::vector<uint8_t> msg(4 + body, 0);
  msg[0] = static_cast<uint8_t>(length);
  msg[1] = static_cast<uint8_t>(length >> 8);
  msg[2] = static_cast<uint8_t>(length >> 16);
  msg[3] = static_cast<uint8_t>(length >> 24);
  c.Write(msg).err.IgnoreError();
}

}  // namespace dravo::topology::testing
