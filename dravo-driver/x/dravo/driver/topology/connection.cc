/*
 * Opens one network connection to a server, with optional TLS and a handshake, then carries
 * length-prefixed messages over it under deadlines and cancellation. connect runs the opening once
 * and publishes its outcome through connectDone_, which wait and connectErr consult before they
 * read the stored error. Reads and writes share transfer, and a failure in the middle of a message
 * closes the connection, because the byte stream can no longer be framed. Connection is the handle
 * lent out by a pool: its lock lets calls run side by side, while Close and Expire wait for them
 * and then hand the connection back.
 */
#include "dravo-driver/x/dravo/driver/topology/connection.h"

#include <algorithm>
#include <cctype>

#include "dravo-driver/x/dravo/driver/errors.h"
#include "dravo-driver/x/dravo/driver/ocsp/ocsp.h"
#include "dravo-driver/x/dravo/driver/topology/pool.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"
#include "openssl/conn.h"
#include "openssl/ctx.h"

namespace dravo::topology {
namespace {

std::atomic<uint64_t> globalConnectionID{1};

// A plain integer, so that a deadline can be kept in the atomic idleDeadline_.
int64_t Ticks(SteadyTime t) { return t.time_since_epoch().count(); }

// Shuts the socket down when the context of a read or write is cancelled (not when
// its deadline passes: the socket's own deadline ends the call then). Only the
// cancelling task touches the socket here; the connection is closed by its user
// after the call has returned.
class CancelWatch {
 public:
  CancelWatch(const Context& ctx, netconn::ConnPtr sock)
      : aborted_(std::make_shared<std::atomic<bool>>(false)) {
    handle_ = AfterFunc(ctx, [&ctx, sock = std::move(sock), aborted = aborted_] {
      if (ctx.Err().Is(ContextCanceled())) {
        // The flag is set before the socket closes, so a call that fails because of this close
        // finds it set when Stop runs.
        aborted->store(true);
        sock->Close().IgnoreError();
      }
    });
  }
  // Returns true iff the cancellation shut the socket down.
  bool Stop() {
    handle_.Stop();
    return aborted_->load();
  }

 private:
  std::shared_ptr<std::atomic<bool>> aborted_;
  AfterFuncHandle handle_;
};

// The socket deadline of a call: the time-out's, or the context's when that comes
// first; *ctx_deadline tells which.
std::optional<SteadyTime> DeadlineFor(const Context& ctx, Duration timeout, bool* ctx_deadline) {
  std::optional<SteadyTime> d;
  if (timeout.count() != 0) d = DeadlineAfter(timeout);
  *ctx_deadline = false;
  // With a 30 s time-out and a context ending in 5 s, the context's deadline is used and the flag
  // is true; with a context ending in 60 s the time-out stays and the flag is false. A zero
  // time-out and a context without a deadline give no limit.
  if (auto cd = ctx.Deadline(); cd && (!d || *cd < *d)) {
    d = cd;
    *ctx_deadline = true;
  }
  return d;
}

// Cancellation is tested first, because it shuts the socket and the error seen here may be merely
// that closure. A socket time-out becomes the context's error only when the context supplied the
// deadline; otherwise it stays a network time-out, which callers can tell apart.
Status TransformNetworkError(const Context& ctx, const Status& err, bool ctx_deadline) {
  if (err.ok()) return err;
  if (ctx.Err().Is(ContextCanceled())) return ContextCanceled();
  if (ctx_deadline && err.Is(netconn::ErrTimeout())) return ContextDeadlineExceeded();
  return err;
}

// One read may return fewer bytes than asked, so reading goes on until n have arrived, for example
// 3 and then 1 for a 4-byte header. With n of 0 it succeeds without touching the socket.
Status ReadFull(netconn::Conn& nc, uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    netconn::IoResult r = nc.Read(std::span<uint8_t>(p + done, n - done));
    done += r.n;
    if (!r.err.ok()) {
      // An error delivered along with the last needed bytes is dropped: the data is complete, and
      // a broken socket will show itself on the next call.
      if (done == n) break;
      return r.err;
    }
  }
  return Status::OK();
}

class OpenSSLSource : public TLSConnectionSource {
 public:
  Result<netconn::ConnPtr> Client(const ContextPtr& ctx, netconn::ConnPtr socket,
                                  const TLSConfig& cfg, const std::string& server_name) override {
    DRAVO_ASSIGN_OR_RETURN(openssl::CtxPtr tls, openssl::NewCtx());
    // Configured roots take the place of the system's set rather than adding to it.
    if (cfg.RootCAs) {
      openssl::CertificateStore store = tls->GetCertificateStore();
      for (const auto& cert : *cfg.RootCAs) DRAVO_RETURN_IF_ERROR(store.AddCertificate(cert));
    } else {
      DRAVO_RETURN_IF_ERROR(tls->SetupSystemCA());
    }
    tls->SetVerify(cfg.InsecureSkipVerify ? openssl::VerifyNone : openssl::VerifyPeer, nullptr);
    for (const TLSCertificate& c : cfg.Certificates) {
      // Entries without a chain or a key are passed over, and the first complete one is used
      // alone. Its first certificate is the client's own; the rest are sent as the chain behind
      // it.
      if (c.Chain.empty() || c.Key == nullptr) continue;
      DRAVO_RETURN_IF_ERROR(tls->UseCertificate(c.Chain.front()));
      for (size_t i = 1; i < c.Chain.size(); ++i) {
        DRAVO_RETURN_IF_ERROR(tls->AddChainCertificate(c.Chain[i]));
      }
      DRAVO_RETURN_IF_ERROR(tls->UsePrivateKey(c.Key));
      break;
    }
    DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<openssl::Conn> conn, openssl::Conn::Client(socket, tls));
    // The server name and the staple request both travel in the first handshake message, so they
    // have to be set before Handshake.
    if (Status s = conn->SetTlsExtHostName(server_name); !s.ok()) return s;
    if (!cfg.InsecureSkipVerify) ocsp::RequestStaple(conn->native());
    Status hs;
    {
      // An opening that gives up ends the handshake by shutting the socket under it.
      AfterFuncHandle stop = AfterFunc(*ctx, [socket] { socket->Close().IgnoreError(); });
      hs = conn->Handshake();
      // If the callback could no longer be stopped and the context has ended, the socket is being
      // shut, so the context's error replaces whatever the handshake returned, success included.
      if (!stop.Stop() && !ctx->Err().ok()) hs = ctx->Err();
    }
    DRAVO_RETURN_IF_ERROR(hs);
    // The certificate to compare with the name is known only once the handshake is done.
    if (!cfg.InsecureSkipVerify) DRAVO_RETURN_IF_ERROR(conn->VerifyHostname(server_name));
    return netconn::ConnPtr(conn);
  }
};

}  // namespace

std::string_view StateString(int32_t state) {
  switch (state) {
    case kDisconnected:
      return "Disconnected";
    case kDisconnecting:
      return "Disconnecting";
    case kConnected:
      return "Connected";
    case kConnecting:
      return "Connecting";
    case kInitialized:
      return "Initialized";
    default:
      return "Unknown";
  }
}

std::shared_ptr<TLSConnectionSource> defaultTLSConnectionSource() {
  static const auto kSource = std::make_shared<OpenSSLSource>();
  return kSource;
}

// Gives the number of the newest connection, or 1 before the first is made.
uint64_t lastConnectionNumberForTest() { return globalConnectionID.load(); }

// cfg has been moved from by the time the time-outs are set, so they are read from config_.
// Members initialise in declaration order, which means config_ must stay declared ahead of them.
connection::connection(address::Address addr, connectionConfig cfg, std::string id)
    : id_(std::move(id)),
      addr_(std::move(addr)),
      config_(std::move(cfg)),
      readTimeout_(config_.readTimeout),
      writeTimeout_(config_.writeTimeout) {}

// Closes the socket only in the connected state; close and a failed opening both leave that state
// and close the socket themselves.
connection::~connection() {
  netconn::ConnPtr nc = socket();
  if (nc != nullptr && connected_.load() == kConnected) nc->Close().IgnoreError();
}

Result<std::shared_ptr<connection>> connection::newConnection(
    const address::Address& addr, const std::vector<ConnectionOption>& opts) {
  DRAVO_ASSIGN_OR_RETURN(connectionConfig cfg, newConnectionConfig(opts));
  // The increment yields the new value atomically, so tasks opening at once get different numbers.
  // The counter starts at 1, so the first connection is 2 and its id ends in "[-2]".
  const uint64_t n = ++globalConnectionID;
  std::string id = addr.String() + "[-" + std::to_string(n) + "]";
  return std::shared_ptr<connection>(new connection(addr, std::move(cfg), std::move(id)));
}

// Hands out a shared reference, so the caller can use the socket without the lock even if open
// swaps nc_ for the TLS connection meanwhile.
netconn::ConnPtr connection::socket() const {
  std::lock_guard lock(nc_mu_);
  return nc_;
}

// OK here may also mean that the opening is still running; wait is the call that blocks until the
// outcome is known.
Status connection::connectErr() const {
  if (!connectDone_.IsSet()) return Status::OK();
  return connectErr_;
}

Status connection::wait() const {
  connectDone_.Wait();
  return connectErr_;
}

namespace {

// Whether a failed opening ran out of time, through the wrappers of the handshake's
// command (a network error around the connection's read error).
bool IsTimeOut(Status err) {
  // Looks at four layers at most: a connection error around a driver error around another
  // connection error still leaves one step to find the time-out inside.
  for (int depth = 0; depth < 4 && !err.ok(); ++depth) {
    // Cancellation counts too, so an opening stopped through closeConnectContext is not held
    // against the server.
    if (err.Is(netconn::ErrTimeout()) || err.Is(ContextDeadlineExceeded()) ||
        err.Is(ContextCanceled())) {
      return true;
    }
    if (const auto* ce = err.As<ConnectionError>()) {
      err = ce->Wrapped;
    } else if (const auto* de = err.As<driver::Error>()) {
      err = de->Wrapped;
    } else {
      return false;
    }
  }
  return false;
}

}  // namespace

void connection::connect(const ContextPtr& ctx) {
  int32_t expected = kInitialized;
  // Only the first call gets past this exchange; a later one returns at once without waiting for
  // the outcome. The state is connected before anything is dialled because the handshake's own
  // messages go through readWireMessage and writeWireMessage, which refuse any other state.
  if (!connected_.compare_exchange_strong(expected, kConnected)) return;
  ContextPtr open_ctx;
  {
    std::lock_guard lock(connectContextMutex_);
    // The connect time-out bounds the whole opening, handshake and authentication
    // included, so an answering but silent server cannot hold a new connection.
    auto made = config_.connectTimeout.count() > 0 ? WithTimeout(ctx, config_.connectTimeout)
                                                   : WithCancel(ctx);
    open_ctx = made.first;
    cancelConnectContext_ = made.second;
    hasCancel_ = true;
  }
  // Set only after the cancel function is stored: closeConnectContext waits for this, and if
  // released earlier it would find nothing to cancel and return while the opening went on.
  connectContextMade_.Set();
  Status err = open(open_ctx);
  // An opening cut short because its caller gave up (a login's deadline, a client that
  // went away) says nothing about the server: marking it unknown and clearing its pool
  // for that would fail every other caller and throw away every pooled connection.
  // The socket's own deadline is the caller's, and it can fire before the timer that
  // ends the caller's context, so a deadline that has passed counts as the caller's.
  const bool caller_gave_up =
      !ctx->Err().ok() || (ctx->Deadline() && std::chrono::steady_clock::now() >= *ctx->Deadline());
  // A server slow to accept or to answer the handshake (the connect time-out) is busy or
  // stalled, not known to be down: the monitor's own checks say that. Marking it unknown
  // here would fail every login at once for one slow opening.
  const bool timed_out = IsTimeOut(err);
  // For example, a refused dial while the caller still has time counts against the server; a
  // connect time-out of 10 s running out under a caller with 30 s does not.
  if (!err.ok()) processInitializationError(err, /*server_at_fault=*/!caller_gave_up && !timed_out);
  CancelFunc cancel;
  {
    std::lock_guard lock(connectContextMutex_);
    cancel = cancelConnectContext_;
    cancelConnectContext_ = CancelFunc();
    hasCancel_ = false;
  }
  cancel();
  // Comes last, so whoever wakes from wait sees the final connectErr_, and any error callback has
  // already run.
  connectDone_.Set();
}

Status connection::open(const ContextPtr& ctx) {
  const std::string target = addr_.String();
  // An address ending in "sock", such as "/tmp/a.sock", is dialled as a Unix socket, and anything
  // else as TCP.
  const bool unix_socket = target.size() >= 4 && target.ends_with("sock");
  DRAVO_ASSIGN_OR_RETURN(netconn::ConnPtr sock,
                         config_.dialer->DialContext(ctx, unix_socket ? "unix" : "tcp", target));
  {
    // Stored before TLS starts, so that a failure there still finds a socket to close. Later nc_
    // becomes the TLS connection, while raw_ keeps the plain socket for cancellation.
    std::lock_guard lock(nc_mu_);
    nc_ = sock;
    raw_ = sock;
  }
  if (config_.tlsConfig != nullptr) {
    std::shared_ptr<TLSConnectionSource> source = config_.tlsConnectionSource != nullptr
                                                      ? config_.tlsConnectionSource
                                                      : defaultTLSConnectionSource();
    const size_t colon = target.rfind(':');
    const std::string host = colon == std::string::npos ? target : target.substr(0, colon);
    DRAVO_ASSIGN_OR_RETURN(netconn::ConnPtr tls,
                           source->Client(ctx, sock, *config_.tlsConfig, host));
    // A verified server certificate must not be revoked.
    if (auto* native = dynamic_cast<openssl::Conn*>(tls.get());
        native != nullptr && !config_.tlsConfig->InsecureSkipVerify) {
      ocsp::VerifyOptions opts{
          config_.ocspCache != nullptr ? config_.ocspCache : ocsp::ProcessCache(),
          config_.disableOCSPEndpointCheck};
      if (Status s = ocsp::Verify(ctx, ocsp::StateOf(native->native()), opts); !s.ok()) {
        // nc_ still refers to the plain socket at this point, so connect's error path would not
        // reach the TLS connection.
        tls->Close().IgnoreError();
        return s;
      }
    }
    std::lock_guard lock(nc_mu_);
    nc_ = std::move(tls);
  }
  bumpIdleDeadline();
  if (config_.handshaker == nullptr) {
    publishReady();
    return Status::OK();
  }
  std::shared_ptr<initConnection> view = unpooled();
  const auto start = std::chrono::steady_clock::now();
  DRAVO_ASSIGN_OR_RETURN(driver::HandshakeInformation info,
                         config_.handshaker->GetHandshakeInformation(ctx, addr_, *view));
  desc_ = std::move(info.Description);
  // Measured before FinishHandshake, so the time that step takes is not included.
  isMasterRTT_ = std::chrono::steady_clock::now() - start;
  DRAVO_RETURN_IF_ERROR(config_.handshaker->FinishHandshake(ctx, *view));

  // The order of our own list decides. With "zstd" then "zlib" configured and a server offering
  // "snappy" and "zlib", zlib is chosen, at level 6 unless one is configured. Names are matched
  // exactly as spelled; lower case matters only for picking the compressor afterwards.
  for (const std::string& mine : config_.compressors) {
    if (std::find(desc_.Compression.begin(), desc_.Compression.end(), mine) ==
        desc_.Compression.end()) {
      continue;
    }
    std::string lower = mine;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (lower == "snappy") {
      compressor_.Compressor = wiremessage::CompressorID::CompressorSnappy;
    } else if (lower == "zlib") {
      compressor_.Compressor = wiremessage::CompressorID::CompressorZLib;
      compressor_.ZlibLevel = config_.zlibLevel.value_or(6);
    } else if (lower == "zstd") {
      compressor_.Compressor = wiremessage::CompressorID::CompressorZstd;
      compressor_.ZstdLevel = config_.zstdLevel.value_or(6);
    }
    break;
  }
  publishReady();
  return Status::OK();
}

// The listener runs on the opening task before connectDone_ is set, so one that called wait on
// this connection would block forever.
void connection::publishReady() const {
  if (config_.poolMonitor != nullptr && config_.poolMonitor->Event) {
    event::PoolEvent e;
    e.Type = "ConnectionReady";
    e.Address = addr_.String();
    e.ConnectionID = poolID;
    config_.poolMonitor->Event(e);
  }
}

void connection::processInitializationError(const Status& err, bool server_at_fault) {
  // Leaving the connected state first keeps close and the destructor from closing the socket a
  // second time. The wrapped error is stored before the callback, which receives it together with
  // the generation this connection belongs to.
  connected_.store(kDisconnected);
  if (netconn::ConnPtr nc = socket(); nc != nullptr) nc->Close().IgnoreError();
  connectErr_ = MakeConnectionError("", err, "", true);
  // A login's own credentials refused in the handshake say nothing of the server: the
  // pool and the server's state stay, and the heartbeat still tells a server gone.
  if (server_at_fault && !forOneLogin && config_.errorHandlingCallback) {
    config_.errorHandlingCallback(connectErr_, generation);
  }
}

// Blocks until connect has created its context, so it must be used only on a connection whose
// connect has been or will be called. Once the opening is over it does nothing.
void connection::closeConnectContext() {
  connectContextMade_.Wait();
  CancelFunc cancel;
  {
    std::lock_guard lock(connectContextMutex_);
    if (!hasCancel_) return;
    cancel = cancelConnectContext_;
    cancelConnectContext_ = CancelFunc();
    hasCancel_ = false;
  }
  cancel();
}

// Moves one message in one direction: dst is used only for reading, src only for writing. *message
// names the step that failed, and the callers compare its text to decide whether to close, so the
// wording here and there must change together.
Status connection::transfer(const ContextPtr& ctx, bool reading, Buffer* dst, ByteView src,
                            std::string* message) {
  bool ctx_deadline = false;
  std::optional<SteadyTime> deadline =
      DeadlineFor(*ctx, reading ? readTimeout_ : writeTimeout_, &ctx_deadline);
  netconn::ConnPtr nc;
  netconn::ConnPtr raw;
  {
    // The lock covers only the copying of the pointers; holding it through blocking I/O would
    // stall others that call socket().
    std::lock_guard lock(nc_mu_);
    nc = nc_;
    raw = raw_;
  }
  Status set = reading ? nc->SetReadDeadline(deadline) : nc->SetWriteDeadline(deadline);
  if (!set.ok()) {
    *message = reading ? "failed to set read deadline" : "failed to set write deadline";
    return set;
  }
  Status err;
  bool aborted = false;
  {
    // The watch gets the plain socket, not nc: a cancelling task can then unblock the call without
    // touching TLS state this task is using.
    CancelWatch watch(*ctx, raw);
    if (!reading) {
      err = nc->Write(src).err;
      if (!err.ok()) *message = "unable to write wire message to network";
    } else {
      uint8_t len_bytes[4];
      err = ReadFull(*nc, len_bytes, 4);
      if (!err.ok()) {
        *message = "incomplete read of message header";
      } else {
        // The length is little-endian and counts its own four bytes: 16, 0, 0, 0 means 16 bytes in
        // all, of which 12 are still to be read.
        const uint32_t len = static_cast<uint32_t>(len_bytes[0]) |
                             (static_cast<uint32_t>(len_bytes[1]) << 8) |
                             (static_cast<uint32_t>(len_bytes[2]) << 16) |
                             (static_cast<uint32_t>(len_bytes[3]) << 24);
        const uint32_t max =
            desc_.MaxMessageSize != 0 ? desc_.MaxMessageSize : defaultMaxMessageSize;
        // Checked before the buffer grows, so an oversized length never leads to an allocation.
        // Until the handshake has filled desc_, the default limit applies.
        if (len > max) {
          *message = "length of read message too large";
          err = errResponseTooLarge();
        } else if (len < 4) {
          // A length too small to hold itself cannot frame a message.
          *message = "message length below its own size";
          err = NewError("invalid message length " + std::to_string(len));
        } else {
          dst->resize(len);
          std::copy(len_bytes, len_bytes + 4, dst->begin());
          err = ReadFull(*nc, dst->data() + 4, len - 4);
          if (!err.ok()) {
            *message = "incomplete read of full message";
            // A partly filled buffer must not pass for a message.
            dst->clear();
          }
        }
      }
    }
    aborted = watch.Stop();
  }
  // The message got through, but the cancellation shut the socket as well; reporting success would
  // leave the caller with a dead connection that looks usable.
  if (aborted && err.ok()) {
    *message =
        reading ? "unable to read server response" : "unable to write wire message to network";
    err = ContextCanceled();
  }
  // The too-large error is kept as it is, even under a cancelled context, so that callers can
  // still recognise it.
  if (!err.ok() && !err.Is(errResponseTooLarge()))
    err = TransformNetworkError(*ctx, err, ctx_deadline);
  return err;
}

Status connection::writeWireMessage(const ContextPtr& ctx, ByteView msg) {
  if (connected_.load() != kConnected)
    return MakeConnectionError(id_, Status(), "connection is closed");
  if (Status e = ctx->Err(); !e.ok()) return MakeConnectionError(id_, e, "failed to write");
  std::string message;
  Status err = transfer(ctx, false, nullptr, msg, &message);
  if (!err.ok()) {
    // Part of the message may already be on the wire, and anything sent after it would be misread.
    // If only setting the deadline failed, nothing was sent and the connection stays open.
    if (message != "failed to set write deadline") close().IgnoreError();
    return MakeConnectionError(id_, err, message);
  }
  bumpIdleDeadline();
  return Status::OK();
}

Status connection::readWireMessage(const ContextPtr& ctx, Buffer* dst) {
  if (connected_.load() != kConnected)
    return MakeConnectionError(id_, Status(), "connection is closed");
  if (Status e = ctx->Err(); !e.ok()) {
    // Unlike a write that never began, an abandoned read may leave a reply on its way, which the
    // next user would take for its own; hence the close.
    close().IgnoreError();
    return MakeConnectionError(id_, e, "failed to read");
  }
  std::string message;
  Status err = transfer(ctx, true, dst, {}, &message);
  if (!err.ok()) {
    if (message == "failed to set read deadline") return MakeConnectionError(id_, err, message);
    close().IgnoreError();
    if (err.Is(netconn::ErrEOF())) message = "socket was unexpectedly closed";
    return MakeConnectionError(id_, err, message);
  }
  bumpIdleDeadline();
  // The server's monitor weighs a heartbeat that timed out against this.
  if (auto p = owner.lock()) p->noteAnswer();
  return Status::OK();
}

Status connection::close() {
  // The exchange lets one caller do the closing and makes repeated calls return OK. Reads and
  // writes begun after it are refused even before the socket is shut.
  int32_t expected = kConnected;
  if (!connected_.compare_exchange_strong(expected, kDisconnected)) return Status::OK();
  netconn::ConnPtr nc = socket();
  if (nc == nullptr) return Status::OK();
  Status s = nc->Close();
  // A cancellation may have shut the socket down already.
  if (s.Is(netconn::ErrClosed())) return Status::OK();
  return s;
}

void connection::bumpIdleDeadline() {
  if (config_.idleTimeout.count() > 0) {
    idleDeadline_.store(Ticks(DeadlineAfter(config_.idleTimeout)));
  }
}

bool connection::idleTimeoutExpired() const {
  if (config_.idleTimeout.count() <= 0) return false;
  const int64_t d = idleDeadline_.load();
  // Zero means that no deadline has been set yet. With a 60 s limit and the last message at second
  // 100, the connection expires only after second 160.
  return d != 0 && Ticks(std::chrono::steady_clock::now()) > d;
}

// Appends to dst and leaves what it already holds; without a compressor the message is copied
// unchanged.
Status connection::compressWireMessage(ByteView src, Buffer* dst) const {
  if (compressor_.Compressor == wiremessage::CompressorID::CompressorNoOp) {
    dst->insert(dst->end(), src.begin(), src.end());
    return Status::OK();
  }
  return wiremessage::AppendCompressedWireMessage(src, compressor_, dst);
}

std::string connection::localAddress() const {
  netconn::ConnPtr nc = socket();
  if (nc == nullptr) return "0.0.0.0";
  std::string a = nc->LocalAddr();
  return a.empty() ? "0.0.0.0" : a;
}

// Relies on shared_from_this, so the connection must already be owned by a shared_ptr, as
// newConnection arranges.
std::shared_ptr<initConnection> connection::unpooled() {
  return std::make_shared<initConnection>(shared_from_this());
}

// --- Connection -------------------------------------------------------------

Connection::~Connection() = default;

address::Address Connection::Address() const {
  std::shared_lock lock(mu_);
  return c_ != nullptr ? c_->addr() : address::Address("0.0.0.0");
}

// The exclusive lock waits for reads and writes in progress. Clearing c_ ensures the connection
// goes back to the pool once, however often this is called.
Status Connection::Close() {
  std::unique_lock lock(mu_);
  if (c_ == nullptr) return Status::OK();
  Status s = pool_->put(c_);
  c_ = nullptr;
  return s;
}

Status Connection::Expire() {
  std::unique_lock lock(mu_);
  if (c_ == nullptr) return Status::OK();
  // Closed before it is returned, so the pool receives a connection that is already disconnected.
  c_->close().IgnoreError();
  Status s = pool_->put(c_);
  c_ = nullptr;
  return s;
}

// Reports the recorded state without probing the socket; a peer that went away is noticed only by
// the next read or write.
bool Connection::Alive() const {
  std::shared_lock lock(mu_);
  return c_ != nullptr && c_->state() == kConnected;
}

bool Connection::LoggedInAtOpening() const {
  std::shared_lock lock(mu_);
  return c_ != nullptr && c_->forOneLogin;
}

description::Server Connection::Description() const {
  std::shared_lock lock(mu_);
  return c_ != nullptr ? c_->desc() : description::Server{};
}

std::string Connection::ID() const {
  std::shared_lock lock(mu_);
  return c_ != nullptr ? c_->id() : "<closed>";
}

Status Connection::ReadWireMessage(const ContextPtr& ctx, Buffer* dst) {
  // The shared lock is held for the whole read, so Close cannot take the connection away
  // meanwhile; cancelling ctx is what cuts a long read short.
  std::shared_lock lock(mu_);
  if (c_ == nullptr) return ErrConnectionClosed();
  return c_->readWireMessage(ctx, dst);
}

Status Connection::WriteWireMessage(const ContextPtr& ctx, ByteView msg) {
  std::shared_lock lock(mu_);
  if (c_ == nullptr) return ErrConnectionClosed();
  return c_->writeWireMessage(ctx, msg);
}

Status Connection::CompressWireMessage(ByteView src, Buffer* dst) {
  std::shared_lock lock(mu_);
  if (c_ == nullptr) return ErrConnectionClosed();
  return c_->compressWireMessage(src, dst);
}

bool Connection::Stale() const {
  std::shared_lock lock(mu_);
  // A connection of generation 3 is stale once the pool has reached 4; a handle already given back
  // counts as stale too.
  return c_ == nullptr || c_->generation < pool_->generation();
}

address::Address Connection::LocalAddress() const {
  std::shared_lock lock(mu_);
  return c_ != nullptr ? c_->localAddress() : address::Address("0.0.0.0");
}

}  // namespace dravo::topology
