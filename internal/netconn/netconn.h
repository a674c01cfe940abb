// Stream connections: the one interface through which the system reads and writes a
// TCP or UNIX-domain socket, or anything that stands in for one (a TLS connection).
// A plain dialer, a listener and socket pairs for tests come with it.
//
// Thread-safety: one task may read while another writes and a third closes; Close
// wakes a read or write blocked on the same connection, which then fails with
// ErrClosed(). Deadlines may be changed while a read or write waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::netconn {

// End of stream: the peer closed its side cleanly ("EOF").
const Status& ErrEOF();
// A read or write on a connection, or an accept on a listener, that was closed ("use of
// closed network connection").
const Status& ErrClosed();
// A deadline passed while a read or write waited ("i/o timeout"). The connection stays
// usable; a later call with a later deadline may succeed.
const Status& ErrTimeout();

// A failed operating-system call: the message is "op: reason", code() its errno.
class OSError : public Error {
 public:
  OSError(std::string message, int code) : Error(std::move(message)), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};
Status SyscallError(std::string_view op, int err);

struct IoResult {
  size_t n = 0;  // bytes moved; may be non-zero together with an error
  Status err;
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Reads at most buf.size() bytes; blocks until at least one byte, end of stream
  // (ErrEOF()), a deadline or an error. An empty buffer returns (0, OK) at once.
  virtual IoResult Read(std::span<uint8_t> buf) = 0;
  // Writes all of buf or fails; n tells how much was written before the failure.
  virtual IoResult Write(std::span<const uint8_t> buf) = 0;
  // Closes the connection. A second Close fails with ErrClosed().
  virtual Status Close() = 0;
  virtual std::string LocalAddr() const = 0;
  virtual std::string RemoteAddr() const = 0;
  // Deadlines for later and waiting reads and writes; nullopt removes them.
  virtual Status SetDeadline(std::optional<SteadyTime> t) = 0;
  virtual Status SetReadDeadline(std::optional<SteadyTime> t) = 0;
  virtual Status SetWriteDeadline(std::optional<SteadyTime> t) = 0;
};
using ConnPtr = std::shared_ptr<Conn>;

// What the driver calls to open a connection: a plain dialer, or one that wraps the
// socket in TLS. Called from many tasks at once.
using DialFunc = std::function<Result<ConnPtr>(const ContextPtr& ctx, std::string_view network,
                                               std::string_view address)>;

// Connects to `address` over `network` ("tcp", "tcp4", "tcp6": "host:port"; "unix": a
// socket path). The connect gives up when `ctx` ends, with the context's error.
Result<ConnPtr> Dial(const ContextPtr& ctx, std::string_view network, std::string_view address);

// Shuts both directions of a socket connection down without closing it, so that a
// read or write waiting on it in another thread wakes and fails while the descriptor
// stays open until its owner's Close. Does nothing for other connections.
void Shutdown(Conn& conn);

// Tells, on a task of its own, when the peer of a watched socket connection hangs up:
// closes the connection or shuts down its sending side (end of stream), or the
// connection fails. One watcher serves any number of connections at the cost of one
// thread and one descriptor, so that a server can learn that a client went away while
// it is busy with that client's statement and reads nothing from it.
//
// Thread-safety: Watch and Unwatch may be called from any thread. Each callback runs
// on the watcher's task, at most once, and never after Unwatch has returned; it must
// not call Watch or Unwatch itself.
class HangupWatcher {
 public:
  HangupWatcher();
  ~HangupWatcher();
  HangupWatcher(const HangupWatcher&) = delete;
  HangupWatcher& operator=(const HangupWatcher&) = delete;

  // Starts watching `conn`; `on_hangup` runs when its peer hangs up. Returns the
  // token for Unwatch; 0 (watching nothing) for a connection that is not an open
  // socket or when the watcher cannot take it.
  uint64_t Watch(Conn& conn, std::function<void()> on_hangup);
  // Stops watching; afterwards the callback of `token` neither runs nor is running.
  // The connection must not be closed before its watch ends. Unwatch(0) does nothing.
  void Unwatch(uint64_t token);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Adopts a connected stream socket descriptor; the connection closes it.
ConnPtr FromDescriptor(int fd);

// Two connected UNIX-domain stream connections, for tests and in-process pipes.
Result<std::pair<ConnPtr, ConnPtr>> SocketPair();

// A listening socket. Close wakes a waiting Accept, which then fails with ErrClosed().
class Listener {
 public:
  virtual ~Listener() = default;
  virtual Result<ConnPtr> Accept() = 0;
  virtual Status Close() = 0;
  // The bound address ("127.0.0.1:40123"), with the port the system picked for port 0.
  virtual std::string Addr() const = 0;
};

// Listens on `address` ("host:port" for tcp networks, a path for "unix").
Result<std::unique_ptr<Listener>> Listen(std::string_view network, std::string_view address);

}  // namespace dravo::netconn
