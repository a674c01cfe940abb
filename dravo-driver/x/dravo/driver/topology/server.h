// Server: one monitored database server of a deployment. It owns the server's
// connection pool, keeps the server's description current with a heartbeat task,
// measures the round-trip time with a second task, hands pooled connections to
// operations and turns failures into description changes and pool clears.
//
// Thread-safety: every method may be called from any task. Description() takes no
// lock. Both monitor tasks are threads that wait on steady-clock deadlines and are
// joined by Disconnect, also when disconnecting the pool fails.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/dravo/description/topology.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/operation/ismaster.h"
#include "dravo-driver/x/dravo/driver/topology/connection.h"
#include "dravo-driver/x/dravo/driver/topology/pool.h"
#include "internal/concurrency/channel.h"

namespace dravo::topology {

// Maps a server's new description to the one it keeps (the topology's apply step).
using UpdateCallback = std::function<description::Server(description::Server)>;

inline constexpr description::VersionRange SupportedWireVersions{2, 9};

class Server;

struct ServerSubscription {
  std::shared_ptr<Channel<description::Server>> C;
  std::weak_ptr<Server> s;
  uint64_t id = 0;
  Status Unsubscribe() const;
};

// The round-trip-time monitor of one server: a task pinging once per interval over
// a connection of its own.
class rttMonitor {
 public:
  rttMonitor(Duration interval, std::function<Result<std::shared_ptr<connection>>()> create);
  ~rttMonitor();
  void connect();
  void disconnect();
  void addSample(Duration rtt);
  Duration getRTT() const;
  void reset();

 private:
  void start();
  void pingServer();

  Duration interval_;
  std::function<Result<std::shared_ptr<connection>>()> create_;
  mutable std::mutex mu_;
  std::shared_ptr<connection> conn_;
  Duration averageRTT_{0};
  bool averageRTTSet_ = false;
  ContextPtr ctx_;
  CancelFunc cancel_;
  std::jthread task_;
};

class Server : public std::enable_shared_from_this<Server> {
  struct Key {
    explicit Key() = default;
  };

 public:
  static Result<std::shared_ptr<Server>> NewServer(const address::Address& addr,
                                                   primitive::ObjectID topology_id,
                                                   const std::vector<ServerOption>& opts);
  static Result<std::shared_ptr<Server>> ConnectServer(const address::Address& addr,
                                                       UpdateCallback cb,
                                                       primitive::ObjectID topology_id,
                                                       const std::vector<ServerOption>& opts);
  Server(Key, address::Address addr, serverConfig cfg, primitive::ObjectID topology_id);
  ~Server();

  Status Connect(UpdateCallback cb);
  Status Disconnect(const ContextPtr& ctx);
  // Checks a connection out of the pool; its Close hands it back.
  // A pooled connection; `login` as for pool::get.
  Result<std::shared_ptr<topology::Connection>> Connection(
      const ContextPtr& ctx, std::shared_ptr<driver::Handshaker> login = nullptr);
  description::Server Description() const;
  description::SelectedServer SelectedDescription() const;
  Result<ServerSubscription> Subscribe();
  // Asks for a heartbeat without waiting; requests coalesce.
  void RequestImmediateCheck();
  driver::ProcessErrorResult ProcessError(const Status& err, driver::Connection& conn);
  void ProcessHandshakeError(const Status& err, uint64_t generation);
  // "Addr: %s, Type: %s, State: %s[, Tag sets: %s][, Average RTT: %d][, Last error: %s]".
  std::string String() const;

  const address::Address& address() const { return address_; }
  pool& connectionPool() { return *pool_; }
  // For tests.
  rttMonitor& rtt() { return *rtt_; }
  int32_t state() const { return connectionstate_.load(); }

 private:
  friend struct ServerSubscription;
  struct CheckResult {
    description::Server desc;
    Status err;
  };
  void update();
  CheckResult check();
  void waitForNextCheck(SteadyTime check_start);
  // Whether a check of a known server that timed out met a server that answered the
  // pool's connections while it ran: then the description stays.
  bool slowNotGone(const description::Server& previous, const description::Server& checked,
                   SteadyTime check_start) const;
  void updateDescription(description::Server desc);
  void closeSubscriptions();
  void unsubscribe(uint64_t id);
  Result<std::shared_ptr<connection>> createConnection() const;
  Status setupHeartbeatConnection();
  void cancelCheck();
  std::shared_ptr<operation::IsMaster> createBaseOperation(
      const std::shared_ptr<connection>& c) const;

  serverConfig cfg_;
  address::Address address_;
  std::atomic<int32_t> connectionstate_{kDisconnected};
  std::shared_ptr<pool> pool_;
  primitive::ObjectID topologyID_;

  std::atomic<std::shared_ptr<const description::Server>> desc_;
  std::mutex cbMu_;
  UpdateCallback updateTopologyCallback_;

  std::mutex checkMu_;  // guards done_ and checkNow_
  std::condition_variable checkCv_;
  bool done_ = false;
  bool checkNow_ = false;

  std::mutex subLock_;
  std::map<uint64_t, std::shared_ptr<Channel<description::Server>>> subscribers_;
  uint64_t currentSubscriberID_ = 0;
  bool subscriptionsClosed_ = false;

  std::mutex heartbeatLock_;
  std::shared_ptr<connection> conn_;  // the heartbeat connection
  ContextPtr globalCtx_;
  CancelFunc globalCtxCancel_;
  ContextPtr heartbeatCtx_;
  CancelFunc heartbeatCtxCancel_;

  std::mutex processErrorLock_;
  std::unique_ptr<rttMonitor> rtt_;
  // Declared last: joined before anything it uses goes away.
  std::jthread heartbeat_;
};

// A server chosen by a selection, with the kind of the topology at that moment. This
// is what the operation layer runs commands on.
class SelectedServer : public driver::Server, public driver::ErrorProcessor {
 public:
  SelectedServer(std::shared_ptr<topology::Server> s, description::TopologyKind kind)
      : server_(std::move(s)), kind_(kind) {}
  Result<driver::ConnectionPtr> Connection(const ContextPtr& ctx) override;
  driver::ProcessErrorResult ProcessError(const Status& err, driver::Connection& conn) override {
    return server_->ProcessError(err, conn);
  }
  description::SelectedServer Description() const { return {server_->Description(), kind_}; }
  const std::shared_ptr<topology::Server>& server() const { return server_; }
  description::TopologyKind Kind() const { return kind_; }

 private:
  std::shared_ptr<topology::Server> server_;
  description::TopologyKind kind_;
};

// The topology version an error carries (a connection error's wrapped error is
// examined instead), or none.
std::optional<description::TopologyVersion> extractTopologyVersion(const Status& err);
// The network failure inside a connection error, directly or under a driver error
// labelled "NetworkError"; ok when there is none.
Status unwrapConnectionError(const Status& err);

}  // namespace dravo::topology
