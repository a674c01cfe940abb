// Helpers of the topology tests: a listening socket whose accepted connections a
// test serves, and short constructors of options. For tests only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dravo-driver/x/dravo/driver/topology/topology_options.h"
#include "internal/netconn/netconn.h"

namespace dravo::topology::testing {

// Accepts connections on 127.0.0.1 and hands each to `serve` on a thread of its own.
// Accepted sockets are closed when the listener is destroyed.
class FakeListener {
 public:
  explicit FakeListener(std::function<void(netconn::ConnPtr)> serve);
  ~FakeListener();
  std::string address() const { return addr_; }
  size_t accepted() const;

 private:
  std::unique_ptr<netconn::Listener> l_;
  std::string addr_;
  std::function<void(netconn::ConnPtr)> serve_;
  mutable std::mutex mu_;
  std::vector<netconn::ConnPtr> conns_;
  std::vector<std::jthread> servers_;
  std::jthread acceptor_;
};

template <typename T>
Transform<T> Const(T value) {
  return [value = std::move(value)](T) { return value; };
}

// Writes a whole message whose length field says `length` and whose body is zeros
// (as much of it as `body` gives).
void WriteFrame(netconn::Conn& c, uint32_t length, size_t body);

}  // namespace dravo::topology::testing
