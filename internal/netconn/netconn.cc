/*
 * Provides stream connections over TCP and UNIX sockets, with listeners, deadlines and a watcher
 * that reports a peer's hangup. Dial, FromDescriptor, SocketPair and Accept all end in Adopt,
 * which hands a descriptor to a SocketConn. Reads, writes and accepts try the system call first
 * and wait in WaitReady only when it would block. A connection counts its running calls, so that
 * closing the descriptor waits for them. HangupWatcher runs one thread on an epoll set and
 * identifies its watches by tokens rather than by descriptor numbers.
 */
#include "internal/netconn/netconn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "internal/textfmt/hostport.h"

namespace dravo::netconn {

namespace {

Status MakeSentinel(const char* text) { return NewError(text); }

}  // namespace

// The sentinels are built on first use and never freed, so the references stay valid even while
// static objects are destroyed at exit.
const Status& ErrEOF() {
  static const Status* s = new Status(MakeSentinel("EOF"));
  return *s;
}
const Status& ErrClosed() {
  static const Status* s = new Status(MakeSentinel("use of closed network connection"));
  return *s;
}
const Status& ErrTimeout() {
  static const Status* s = new Status(MakeSentinel("i/o timeout"));
  return *s;
}

// The error number is a parameter because callers that clean up first must save errno, which close
// may overwrite. The text comes out as in "read: Connection reset by peer".
Status SyscallError(std::string_view op, int err) {
  return MakeError<OSError>(fmt::format("{}: {}", op, std::system_category().message(err)), err);
}

namespace {

constexpr int64_t kNoDeadline = 0;

// Zero ticks mean no deadline, so a time point that happens to be zero is moved to one tick and
// still counts as a deadline.
int64_t ToTicks(std::optional<SteadyTime> t) {
  if (!t) return kNoDeadline;
  int64_t ticks = t->time_since_epoch().count();
  return ticks == kNoDeadline ? 1 : ticks;
}

// Milliseconds to wait in poll for a deadline (-1: none); 0 once it has passed.
int PollTimeout(int64_t ticks, bool* expired) {
  *expired = false;
  if (ticks == kNoDeadline) return -1;
  auto left = SteadyTime(SteadyTime::duration(ticks)) - std::chrono::steady_clock::now();
  if (left <= SteadyTime::duration::zero()) {
    *expired = true;
    return 0;
  }
  // Rounding up keeps the last fraction of a millisecond from becoming a poll of 0 ms that would
  // spin: 0.3 ms left waits 1 ms. Longer waits are cut to one minute, which also fits an int, and
  // WaitReady then goes round again.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

std::string SockaddrText(const sockaddr_storage& ss, socklen_t len) {
  if (ss.ss_family == AF_UNIX) {
    const auto* un = reinterpret_cast<const sockaddr_un*>(&ss);
    // An unnamed socket reports just the family field, so path_len is 0 and the text is empty. The
    // bound also stops strnlen at the reported length when the path has no terminating zero.
    size_t path_len =
        len > offsetof(sockaddr_un, sun_path) ? len - offsetof(sockaddr_un, sun_path) : 0;
    std::string path(un->sun_path, strnlen(un->sun_path, path_len));
    return path;
  }
  char host[INET6_ADDRSTRLEN] = {0};
  int port = 0;
  if (ss.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  } else {
    return "";
  }
  return textfmt::JoinHostPort(host, std::to_string(port));
}

std::string LocalText(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  return SockaddrText(ss, len);
}

std::string PeerText(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  return SockaddrText(ss, len);
}

// Waits until `fd` is ready for `events`, the wake descriptor (when there is one, -1
// otherwise) fires, or the deadline passes. Returns OK when ready, ErrClosed() when
// woken, ErrTimeout() at the deadline.
Status WaitReady(int fd, short events, int wake_fd, const std::atomic<int64_t>& deadline) {
  // A poll that merely times out sets no revents, so the loop comes back to PollTimeout, which
  // decides whether the deadline has really passed. The deadline is loaded anew on each round.
  for (;;) {
    bool expired = false;
    int timeout = PollTimeout(deadline.load(std::memory_order_acquire), &expired);
    if (expired) return ErrTimeout();
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    int n = poll(fds, wake_fd >= 0 ? 2 : 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SyscallError("poll", errno);
    }
    // Checked before fd, so a wake wins when both are ready. Errors and hangups on fd also count
    // as ready; the caller's next system call reports them.
    if (wake_fd >= 0 && fds[1].revents != 0) return ErrClosed();
    if (fds[0].revents != 0) return Status();
  }
}

// A connected stream socket. The descriptor is closed only when no read or write is
// using it any more, so a call that races with Close can never reach a descriptor
// number the system has handed out again. Close wakes a waiting call by shutting the
// socket down, which makes the system report it ready (and hung up) to every poll;
// the call then sees `closed_`. So a connection costs its one descriptor and no more,
// which matters to a server holding thousands of them.
class SocketConn final : public Conn {
 public:
  explicit SocketConn(int fd) : fd_(fd) {
    local_ = LocalText(fd);
    remote_ = PeerText(fd);
  }
  ~SocketConn() override {
    if (fd_ >= 0) ::close(fd_);
  }

  IoResult Read(std::span<uint8_t> buf) override {
    // recv returns 0 for an empty buffer as well as at end of stream, so this case must not reach
    // it. It succeeds even on a closed connection.
    if (buf.empty()) return {};
    // From here to Leave the raised active_ count keeps fd_ open and unchanged, which is why it is
    // read below without mu_.
    if (!Enter()) return {0, ErrClosed()};
    IoResult r;
    for (;;) {
      ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n > 0) {
        r.n = static_cast<size_t>(n);
        break;
      }
      if (n == 0) {
        // The shutdown in Close also makes recv return 0, so closed_ tells a local close from the
        // peer's end of stream.
        r.err = closed_.load() ? ErrClosed() : ErrEOF();
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        r.err = closed_.load() ? ErrClosed() : SyscallError("read", errno);
        break;
      }
      if (Status s = WaitReady(fd_, POLLIN, -1, read_deadline_); !s.ok()) {
        r.err = s;
        break;
      }
    }
    Leave();
    return r;
  }

  IoResult Write(std::span<const uint8_t> buf) override {
    if (!Enter()) return {0, ErrClosed()};
    IoResult r;
    // A send may take just part of the buffer: of 10 bytes it may accept 4, and the next round
    // offers the other 6. After an error r.n still tells how many bytes were handed to the system.
    while (r.n < buf.size()) {
      // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a
      // SIGPIPE, whose default action ends the process.
      ssize_t n = ::send(fd_, buf.data() + r.n, buf.size() - r.n, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) {
        r.n += static_cast<size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        r.err = closed_.load() ? ErrClosed() : SyscallError("write", errno);
        break;
      }
      if (Status s = WaitReady(fd_, POLLOUT, -1, write_deadline_); !s.ok()) {
        r.err = s;
        break;
      }
    }
    Leave();
    return r;
  }

  Status Close() override {
    std::lock_guard lock(mu_);
    if (closed_.load()) return ErrClosed();
    // Set before the shutdown, so a call woken by it finds the flag and returns ErrClosed rather
    // than end of stream.
    closed_.store(true);
    ::shutdown(fd_, SHUT_RDWR);
    // With calls still running, the last Leave closes the descriptor, and an error from that close
    // is dropped.
    if (active_ == 0) return CloseDescriptors();
    return Status();
  }

  std::string LocalAddr() const override { return local_; }
  std::string RemoteAddr() const override { return remote_; }

  // Ends both directions but leaves closed_ unset and the descriptor open: a blocked Read returns
  // ErrEOF, and Close is still needed.
  void Shutdown() {
    std::lock_guard lock(mu_);
    if (!closed_.load()) ::shutdown(fd_, SHUT_RDWR);
  }

  // The descriptor while the connection is open, -1 after Close.
  int Descriptor() {
    std::lock_guard lock(mu_);
    return closed_.load() ? -1 : fd_;
  }

  Status SetDeadline(std::optional<SteadyTime> t) override {
    read_deadline_.store(ToTicks(t), std::memory_order_release);
    write_deadline_.store(ToTicks(t), std::memory_order_release);
    return Status();
  }
  Status SetReadDeadline(std::optional<SteadyTime> t) override {
    read_deadline_.store(ToTicks(t), std::memory_order_release);
    return Status();
  }
  Status SetWriteDeadline(std::optional<SteadyTime> t) override {
    write_deadline_.store(ToTicks(t), std::memory_order_release);
    return Status();
  }

 private:
  // The check and the count happen under one lock. Close therefore either sees this call in
  // active_ or has already made Enter refuse it.
  bool Enter() {
    std::lock_guard lock(mu_);
    if (closed_.load()) return false;
    ++active_;
    return true;
  }
  void Leave() {
    std::lock_guard lock(mu_);
    if (--active_ == 0 && closed_.load()) CloseDescriptors().IgnoreError();
  }
  // REQUIRES: mu_ held, closed_ set, no call in progress.
  Status CloseDescriptors() {
    Status s;
    if (fd_ >= 0 && ::close(fd_) != 0) s = SyscallError("close", errno);
    fd_ = -1;
    return s;
  }

  int fd_;
  std::string local_;
  std::string remote_;
  std::mutex mu_;
  int active_ = 0;
  std::atomic<bool> closed_{false};
  std::atomic<int64_t> read_deadline_{kNoDeadline};
  std::atomic<int64_t> write_deadline_{kNoDeadline};
};

Result<ConnPtr> Adopt(int fd) { return ConnPtr(std::make_shared<SocketConn>(fd)); }

// Wakes a connect wait when the dialing context ends.
class ContextWake {
 public:
  ContextWake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ContextWake() {
    // Resetting the callback first waits for one that is running in another thread, so Signal
    // never writes to a descriptor closed here.
    callback_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  void Watch(const Context& ctx) { callback_.emplace(ctx.StopToken(), Signal{fd_}); }
  int fd() const { return fd_; }

 private:
  struct Signal {
    int fd;
    void operator()() const noexcept {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t w = ::write(fd, &one, sizeof one);
    }
  };
  int fd_;
  std::optional<std::stop_callback<Signal>> callback_;
};

Status DialError(std::string_view network, std::string_view address, const Status& cause) {
  return Wrap(cause, fmt::format("dial {} {}", network, address));
}

// Connects one socket to `sa`, waiting at most as long as `ctx` lives.
Result<int> ConnectOne(const Context& ctx, int family, const sockaddr* sa, socklen_t len) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return SyscallError("socket", errno);
  int rc = ::connect(fd, sa, len);
  if (rc != 0 && errno != EINPROGRESS) {
    int err = errno;
    ::close(fd);
    return SyscallError("connect", err);
  }
  // EINPROGRESS means the attempt goes on in the background. The socket turns writable when it
  // ends, in success or failure, and SO_ERROR then holds the outcome.
  if (rc != 0) {
    ContextWake wake;
    wake.Watch(ctx);
    std::atomic<int64_t> deadline{ToTicks(ctx.Deadline())};
    Status s = WaitReady(fd, POLLOUT, wake.fd(), deadline);
    if (!s.ok()) {
      ::close(fd);
      // Both a wake and a timeout come from the context, so its own error is returned. The wait
      // here can run out before the context reports an error, hence the ContextDeadlineExceeded
      // fallback.
      if (s.Is(ErrClosed()) || s.Is(ErrTimeout())) {
        Status ctx_err = ctx.Err();
        return ctx_err.ok() ? ContextDeadlineExceeded() : ctx_err;
      }
      return s;
    }
    int err = 0;
    socklen_t err_len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len);
    if (err != 0) {
      ::close(fd);
      return SyscallError("connect", err);
    }
  }
  if (family != AF_UNIX) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

Result<sockaddr_un> UnixAddress(std::string_view path) {
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  // The path needs room for a terminating zero, which the zeroed struct supplies: with Linux's
  // 108-byte sun_path the longest accepted path is 107 bytes.
  if (path.empty() || path.size() >= sizeof un.sun_path)
    return NewError("invalid UNIX socket path");
  std::memcpy(un.sun_path, path.data(), path.size());
  return un;
}

int FamilyOf(std::string_view network) {
  if (network == "tcp4") return AF_INET;
  if (network == "tcp6") return AF_INET6;
  return AF_UNSPEC;
}

bool IsTCP(std::string_view network) {
  return network == "tcp" || network == "tcp4" || network == "tcp6";
}

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

Result<std::unique_ptr<addrinfo, AddrInfoDeleter>> Resolve(std::string_view network,
                                                           const textfmt::HostPort& hp,
                                                           bool passive) {
  addrinfo hints{};
  hints.ai_family = FamilyOf(network);
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* res = nullptr;
  std::string host = hp.host;
  // Port "0" lets the system choose a free port when listening. The null host passed below means
  // the wildcard address when passive and the loopback address otherwise.
  std::string port = hp.port.empty() ? "0" : hp.port;
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    return NewError(fmt::format("lookup {}: {}", hp.host, gai_strerror(rc)));
  }
  return std::unique_ptr<addrinfo, AddrInfoDeleter>(res);
}

// Close stops accepting, but both descriptors stay open until the destructor, so an Accept still
// running never uses a number the system has handed out again. The listener must outlive its
// Accept calls.
class SocketListener final : public Listener {
 public:
  // LocalText runs after bind, so for port 0 addr_ shows the port the system chose.
  SocketListener(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd), addr_(LocalText(fd)) {}
  ~SocketListener() override {
    ::close(fd_);
    ::close(wake_fd_);
  }
  Result<ConnPtr> Accept() override {
    for (;;) {
      if (closed_.load()) return ErrClosed();
      sockaddr_storage peer{};
      socklen_t peer_len = sizeof peer;
      int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
      if (fd >= 0) {
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        // A reply often leaves in more than one write (header, rows, EOF); with
        // Nagle on, the second waits for the client's delayed acknowledgement,
        // about 40 ms on every statement.
        if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) {
          int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        return Adopt(fd);
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return SyscallError("accept", errno);
      std::atomic<int64_t> none{kNoDeadline};
      DRAVO_RETURN_IF_ERROR(WaitReady(fd_, POLLIN, wake_fd_, none));
    }
  }
  Status Close() override {
    if (closed_.exchange(true)) return ErrClosed();
    // Nothing reads this eventfd back, so it stays readable and wakes each Accept that is waiting,
    // not just one.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_fd_, &one, sizeof one);
    ::shutdown(fd_, SHUT_RDWR);
    return Status();
  }
  std::string Addr() const override { return addr_; }

 private:
  int fd_;
  int wake_fd_;
  std::string addr_;
  std::atomic<bool> closed_{false};
};

}  // namespace

Result<ConnPtr> Dial(const ContextPtr& ctx, std::string_view network, std::string_view address) {
  if (Status s = ctx->Err(); !s.ok()) return DialError(network, address, s);
  if (network == "unix") {
    auto un = UnixAddress(address);
    if (!un.ok()) return DialError(network, address, un.status());
    auto fd = ConnectOne(*ctx, AF_UNIX, reinterpret_cast<const sockaddr*>(&*un), sizeof *un);
    if (!fd.ok()) return DialError(network, address, fd.status());
    return Adopt(*fd);
  }
  if (!IsTCP(network))
    return DialError(network, address, NewError("unknown network " + std::string(network)));
  auto hp = textfmt::SplitHostPort(address);
  if (!hp.ok()) return DialError(network, address, hp.status());
  auto addrs = Resolve(network, *hp, false);
  if (!addrs.ok()) return DialError(network, address, addrs.status());
  // Addresses are tried in the resolver's order, and the last failure is what the caller sees.
  // Once the context has ended the loop stops, since further attempts have no time left.
  Status last = NewError("no suitable address found");
  for (addrinfo* a = addrs->get(); a != nullptr; a = a->ai_next) {
    auto fd = ConnectOne(*ctx, a->ai_family, a->ai_addr, a->ai_addrlen);
    if (fd.ok()) return Adopt(*fd);
    last = fd.status();
    if (!ctx->Err().ok()) break;
  }
  return DialError(network, address, last);
}

// Takes ownership of fd, which must be a socket since reads and writes use recv and send.
ConnPtr FromDescriptor(int fd) {
  auto c = Adopt(fd);
  if (!c.ok()) throw InternalFault("cannot adopt socket: " + c.status().ToString());
  return *c;
}

Result<std::pair<ConnPtr, ConnPtr>> SocketPair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return SyscallError("socketpair", errno);
  auto a = Adopt(fds[0]);
  if (!a.ok()) {
    ::close(fds[1]);
    return a.status();
  }
  DRAVO_ASSIGN_OR_RETURN(ConnPtr b, Adopt(fds[1]));
  return std::make_pair(*a, b);
}

Result<std::unique_ptr<Listener>> Listen(std::string_view network, std::string_view address) {
  auto fail = [&](const Status& s) {
    return Wrap(s, fmt::format("listen {} {}", network, address));
  };
  int fd = -1;
  if (network == "unix") {
    auto un = UnixAddress(address);
    if (!un.ok()) return fail(un.status());
    // The listening socket is nonblocking so that Accept waits in WaitReady, where Close can wake
    // it, and not inside accept4.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(SyscallError("socket", errno));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*un), sizeof *un) != 0) {
      int err = errno;
      ::close(fd);
      return fail(SyscallError("bind", err));
    }
  } else if (IsTCP(network)) {
    auto hp = textfmt::SplitHostPort(address);
    if (!hp.ok()) return fail(hp.status());
    auto addrs = Resolve(network, *hp, true);
    if (!addrs.ok()) return fail(addrs.status());
    addrinfo* a = addrs->get();
    fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(SyscallError("socket", errno));
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
      int err = errno;
      ::close(fd);
      return fail(SyscallError("bind", err));
    }
  } else {
    return fail(NewError("unknown network " + std::string(network)));
  }
  if (::listen(fd, 128) != 0) {
    int err = errno;
    ::close(fd);
    return fail(SyscallError("listen", err));
  }
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int err = errno;
    ::close(fd);
    return fail(SyscallError("eventfd", err));
  }
  return std::unique_ptr<Listener>(std::make_unique<SocketListener>(fd, wake));
}

struct HangupWatcher::State {
  int epoll_fd = -1;
  int wake_fd = -1;
  std::mutex mu;  // guards the fields below; held while a callback runs
  uint64_t next_token = 1;
  struct Entry {
    int fd;
    std::function<void()> on_hangup;
  };
  // Keyed by token, and tokens are not reused. An event already fetched for a removed watch then
  // finds no entry, even if a new watch has the same descriptor number.
  std::map<uint64_t, Entry> watched;
  bool stopping = false;
  std::thread task;

  // The wake descriptor's token; watch tokens start at 1.
  static constexpr uint64_t kWakeToken = 0;

  // Holding mu through the callbacks means that once Unwatch returns, the callback has finished or
  // will never run. The mutex is not recursive, so a callback must not call Watch or Unwatch.
  void Loop() {
    epoll_event events[64];
    for (;;) {
      int n = ::epoll_wait(epoll_fd, events, 64, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::lock_guard lock(mu);
      if (stopping) return;
      for (int i = 0; i < n; ++i) {
        uint64_t token = events[i].data.u64;
        if (token == kWakeToken) continue;
        auto it = watched.find(token);
        if (it == watched.end()) continue;
        std::function<void()> f = std::move(it->second.on_hangup);
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, it->second.fd, nullptr);
        watched.erase(it);
        f();
      }
    }
  }
};

HangupWatcher::HangupWatcher() : state_(std::make_shared<State>()) {
  state_->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  state_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->epoll_fd < 0 || state_->wake_fd < 0) return;  // Watch then watches nothing
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = State::kWakeToken;
  ::epoll_ctl(state_->epoll_fd, EPOLL_CTL_ADD, state_->wake_fd, &ev);
  state_->task = std::thread([st = state_] { st->Loop(); });
}

// The order matters: stopping is set before the wake so that Loop sees it, the lock is released
// before join because Loop needs it, and the descriptors are closed after the thread has stopped
// using them.
HangupWatcher::~HangupWatcher() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  if (state_->wake_fd >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(state_->wake_fd, &one, sizeof one);
  }
  if (state_->task.joinable()) state_->task.join();
  if (state_->epoll_fd >= 0) ::close(state_->epoll_fd);
  if (state_->wake_fd >= 0) ::close(state_->wake_fd);
}

// Returns 0, which Unwatch ignores, when nothing is watched: for another Conn type, a closed
// connection, a watcher without its thread, or a failed epoll_ctl, as when the descriptor is
// already in the set.
uint64_t HangupWatcher::Watch(Conn& conn, std::function<void()> on_hangup) {
  auto* socket = dynamic_cast<SocketConn*>(&conn);
  if (socket == nullptr || !state_->task.joinable()) return 0;
  int fd = socket->Descriptor();
  if (fd < 0) return 0;
  // Registration and insertion share one lock, so a hangup reported right after epoll_ctl waits in
  // Loop until the entry exists.
  std::lock_guard lock(state_->mu);
  uint64_t token = state_->next_token++;
  epoll_event ev{};
  // One report is all a watch needs; the peer's end of stream stays true after it.
  ev.events = EPOLLRDHUP | EPOLLONESHOT;
  ev.data.u64 = token;
  if (::epoll_ctl(state_->epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
  state_->watched.emplace(token, State::Entry{fd, std::move(on_hangup)});
  return token;
}

void HangupWatcher::Unwatch(uint64_t token) {
  if (token == 0) return;
  std::lock_guard lock(state_->mu);
  auto it = state_->watched.find(token);
  if (it == state_->watched.end()) return;
  ::epoll_ctl(state_->epoll_fd, EPOLL_CTL_DEL, it->second.fd, nullptr);
  state_->watched.erase(it);
}

// Connections of other types are left alone.
void Shutdown(Conn& conn) {
  if (auto* socket = dynamic_cast<SocketConn*>(&conn)) socket->Shutdown();
}

}  // namespace dravo::netconn
