// Database connections: one network connection to one database server that opens
// itself (dial, optional TLS, the handshake and authentication, the choice of a wire
// compressor), reads and writes whole wire messages under deadlines, a maximum
// message size and cancellation, and closes itself.
//
// Two outward views wrap a connection: initConnection, the unpooled view handed to the
// handshaker and used by the server monitor (its Close does nothing), and Connection,
// a checked-out pooled connection whose Close hands it back to its pool.
//
// Thread-safety: a connection serves one operation at a time; any task may close it,
// cancel its opening or wait for its opening. Cancelling the context of a read or
// write shuts the socket down from the cancelling task; the descriptor itself is
// released only after the reading or writing task has left it, and the connection is
// closed by its user.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dravo-driver/dravo/address/address.h"
#include "dravo-driver/dravo/description/server.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/topology/errors.h"
#include "dravo-driver/x/dravo/driver/topology/topology_options.h"
#include "dravo-driver/x/dravo/driver/wiremessage/compression.h"
#include "internal/concurrency/context.h"
#include "internal/concurrency/event.h"
#include "internal/netconn/netconn.h"

namespace dravo::topology {

using driver::Buffer;
using driver::ByteView;

// Lifecycle states shared by servers, pools and connections.
inline constexpr int32_t kDisconnected = 0;
inline constexpr int32_t kDisconnecting = 1;
inline constexpr int32_t kConnected = 2;
inline constexpr int32_t kConnecting = 3;
inline constexpr int32_t kInitialized = 4;
// "Disconnected", "Disconnecting", "Connected", "Connecting", "Initialized".
std::string_view StateString(int32_t state);

inline constexpr uint32_t defaultMaxMessageSize = 48000000;

// Wraps a dialled socket in a TLS client connection and runs its handshake; the end
// of ctx abandons the handshake.
class TLSConnectionSource {
 public:
  virtual ~TLSConnectionSource() = default;
  virtual Result<netconn::ConnPtr> Client(const ContextPtr& ctx, netconn::ConnPtr socket,
                                          const TLSConfig& cfg, const std::string& server_name) = 0;
};
// OpenSSL over the socket: the configuration's roots (the system store when it names
// none), its client certificates, and unless it skips verification the check of the
// server's chain and host name.
std::shared_ptr<TLSConnectionSource> defaultTLSConnectionSource();

class pool;
class initConnection;

class connection : public std::enable_shared_from_this<connection> {
 public:
  // The first option error, or a connection in state Initialized.
  static Result<std::shared_ptr<connection>> newConnection(
      const address::Address& addr, const std::vector<ConnectionOption>& opts);
  ~connection();

  // Opens the connection once; later calls return at once. The outcome is what
  // wait() returns. The connect time-out bounds the whole opening.
  void connect(const ContextPtr& ctx);
  // Waits until the opening has ended and returns its error.
  Status wait() const;
  bool connectDone() const { return connectDone_.IsSet(); }
  Status connectErr() const;

  Status writeWireMessage(const ContextPtr& ctx, ByteView msg);
  // Reads one whole message into *dst (its storage reused when large enough).
  Status readWireMessage(const ContextPtr& ctx, Buffer* dst);
  Status close();
  bool idleTimeoutExpired() const;
  void bumpIdleDeadline();
  // Waits until the opening has made its context, then cancels it.
  void closeConnectContext();
  // Appends src to dst, wrapped in OP_COMPRESSED when a compressor was chosen.
  Status compressWireMessage(ByteView src, Buffer* dst) const;
  std::string localAddress() const;
  // The unpooled view; its Close does nothing.
  std::shared_ptr<initConnection> unpooled();

  int32_t state() const { return connected_.load(); }
  const std::string& id() const { return id_; }
  const address::Address& addr() const { return addr_; }
  const description::Server& desc() const { return desc_; }
  std::chrono::nanoseconds isMasterRTT() const { return isMasterRTT_; }
  wiremessage::CompressorID compressor() const { return compressor_.Compressor; }
  int zlibLevel() const { return compressor_.ZlibLevel; }
  void setTimeouts(Duration read, Duration write) {
    readTimeout_ = read;
    writeTimeout_ = write;
  }

  // Streaming flags: canStream by the server monitor, currentlyStreaming by the
  // operation layer, both from the task that uses the connection.
  bool canStream = false;
  bool currentlyStreaming = false;

  // Set by the pool that made the connection.
  std::weak_ptr<pool> owner;
  uint64_t poolID = 0;
  uint64_t generation = 0;
  std::string expireReason;
  // Opened with one login's own credentials in its handshake: never idle for another
  // caller, and a failed opening is the login's, not news of the server.
  bool forOneLogin = false;

 private:
  connection(address::Address addr, connectionConfig cfg, std::string id);
  Status open(const ContextPtr& ctx);
  // server_at_fault: the opening failed by the server's doing (not its caller's end), so the
  // server's error handling hears of it.
  void processInitializationError(const Status& err, bool server_at_fault);
  netconn::ConnPtr socket() const;
  // Moves the bytes under the deadline and the cancellation of ctx.
  Status transfer(const ContextPtr& ctx, bool reading, Buffer* dst, ByteView src,
                  std::string* message);
  void publishReady() const;

  std::string id_;
  address::Address addr_;
  connectionConfig config_;
  Duration readTimeout_;
  Duration writeTimeout_;
  std::atomic<int64_t> idleDeadline_{0};  // steady ticks; 0: none
  description::Server desc_;
  std::chrono::nanoseconds isMasterRTT_{0};
  wiremessage::CompressionOpts compressor_;
  std::atomic<int32_t> connected_{kInitialized};

  mutable std::mutex nc_mu_;  // guards nc_ and raw_ while the opening sets them
  netconn::ConnPtr nc_;       // the socket, or the TLS connection over it
  netconn::ConnPtr raw_;      // the socket itself: what a cancellation shuts down

  Event connectDone_;
  Status connectErr_;  // written before connectDone_ is set
  Event connectContextMade_;
  std::mutex connectContextMutex_;
  CancelFunc cancelConnectContext_;
  bool hasCancel_ = false;
};

// The view of a connection handed to handshakers and used by the server monitor.
class initConnection : public driver::StreamerConnection,
                       public driver::LocalAddresser,
                       public driver::Compressor {
 public:
  explicit initConnection(std::shared_ptr<connection> c) : c_(std::move(c)) {}
  address::Address Address() const override { return c_->addr(); }
  Status Close() override { return Status::OK(); }
  bool CurrentlyStreaming() const override { return c_->currentlyStreaming; }
  description::Server Description() const override { return c_->desc(); }
  std::string ID() const override { return c_->id(); }
  Status ReadWireMessage(const ContextPtr& ctx, Buffer* dst) override {
    return c_->readWireMessage(ctx, dst);
  }
  void SetStreaming(bool streaming) override { c_->currentlyStreaming = streaming; }
  bool Stale() const override { return false; }
  bool SupportsStreaming() const override { return c_->canStream; }
  Status WriteWireMessage(const ContextPtr& ctx, ByteView msg) override {
    return c_->writeWireMessage(ctx, msg);
  }
  address::Address LocalAddress() const override { return c_->localAddress(); }
  Status CompressWireMessage(ByteView src, Buffer* dst) override {
    return c_->compressWireMessage(src, dst);
  }

 private:
  std::shared_ptr<connection> c_;
};

// A checked-out pooled connection. Close hands it back to its pool; afterwards every
// operation answers as for a closed connection.
class Connection : public driver::Connection,
                   public driver::Compressor,
                   public driver::LocalAddresser {
 public:
  Connection(std::shared_ptr<connection> c, std::shared_ptr<pool> p)
      : c_(std::move(c)), pool_(std::move(p)) {}
  ~Connection() override;

  address::Address Address() const override;
  Status Close() override;
  description::Server Description() const override;
  std::string ID() const override;
  Status ReadWireMessage(const ContextPtr& ctx, Buffer* dst) override;
  bool Stale() const override;
  Status WriteWireMessage(const ContextPtr& ctx, ByteView msg) override;
  Status CompressWireMessage(ByteView src, Buffer* dst) override;
  address::Address LocalAddress() const override;
  // Closes the connection and hands it back, so that the pool drops it.
  Status Expire();
  // True iff the connection is still held and its socket still open: a failed read
  // or write closes the socket.
  bool Alive() const;
  // True iff the connection was opened for one login, whose credentials its handshake
  // authenticated (pool::get with a login handshaker).
  bool LoggedInAtOpening() const;

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<connection> c_;
  std::shared_ptr<pool> pool_;
};

// For tests: the number the last connection of the process got.
uint64_t lastConnectionNumberForTest();

}  // namespace dravo::topology
