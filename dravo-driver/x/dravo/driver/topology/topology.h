// Topology: the driver's live view of one deployment. It owns one monitored Server
// per member address, folds every new server description into the topology
// description through the state machine, starts and stops servers as membership
// changes, and answers server selection for the operation layer.
//
// Thread-safety: every method may be called from any task. Description() and Kind()
// read an atomically replaced snapshot without a lock; changes of the state machine
// and of the servers are serialized by the servers lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/dravo/description/topology.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/topology/fsm.h"
#include "dravo-driver/x/dravo/driver/topology/server.h"
#include "dravo-driver/x/dravo/driver/topology/topology_options.h"
#include "internal/concurrency/channel.h"

namespace dravo::topology {

struct Subscription {
  std::shared_ptr<Channel<description::Topology>> Updates;
  uint64_t ID = 0;
};

// What a new SRV host list changes: hosts to add (in the list's order) and the
// canonical addresses of members to remove.
struct hostListDiff {
  std::vector<std::string> Added;
  std::vector<std::string> Removed;
};
hostListDiff diffHostList(const description::Topology& desc, const std::vector<std::string>& hosts);

class Topology : public driver::Deployment, public std::enable_shared_from_this<Topology> {
  struct Key {
    explicit Key() = default;
  };

 public:
  static Result<std::shared_ptr<Topology>> New(const std::vector<Option>& opts);
  Topology(Key, config cfg);
  ~Topology() override;

  // Starts a server per seed. On failure the servers already started are stopped and
  // the topology is disconnected again.
  Status Connect();
  Status Disconnect(const ContextPtr& ctx);
  description::Topology Description() const;
  description::TopologyKind Kind() const override;
  Result<Subscription> Subscribe();
  Status Unsubscribe(const Subscription& sub);
  void RequestImmediateCheck();
  Result<driver::ServerPtr> SelectServer(const ContextPtr& ctx,
                                         const description::SelectorPtr& selector) override;
  // The running server of a selected description, or none when it was removed.
  Result<std::shared_ptr<SelectedServer>> FindServer(const description::Server& selected);

  // For tests: the state-machine step with the topology's bookkeeping.
  description::Server apply(const description::Server& desc);
  // For tests: whether the poller last switched to the heartbeat interval.
  bool pollingAtHeartbeatInterval() const { return pollHeartbeatTime_.load(); }

 private:
  Status addServer(const address::Address& addr);
  // Takes the server at `addr` out of the set and disconnects it on a task of its
  // own (this may be that server's own heartbeat task). Needs serversLock_.
  void removeServer(const std::string& addr);
  // Empty when the selection should wait; an error ends it.
  Result<std::vector<description::Server>> selectServerFromDescription(
      const description::Topology& desc, const description::ServerSelector& selector) const;
  void publish(const description::Topology& desc);
  // The SRV poller task, and one look-up's result applied; false stops polling.
  void pollSRVRecords();
  bool processSRVResults(const std::vector<std::string>& hosts);
  void stopServers(std::vector<std::shared_ptr<Server>> servers, const ContextPtr& ctx);

  std::atomic<int32_t> connectionstate_{kDisconnected};
  config cfg_;
  std::atomic<std::shared_ptr<const description::Topology>> desc_;
  UpdateCallback updateCallback_;
  primitive::ObjectID id_;

  std::mutex serversLock_;
  fsm fsm_;
  bool serversClosed_ = false;
  std::map<std::string, std::shared_ptr<Server>> servers_;

  std::mutex subLock_;
  std::map<uint64_t, std::shared_ptr<Channel<description::Topology>>> subscribers_;
  uint64_t currentSubscriberID_ = 0;
  bool subscriptionsClosed_ = false;

  // Servers dropped from the deployment are disconnected by these tasks, joined by
  // Disconnect and the destructor.
  std::mutex stoppersMu_;
  std::vector<std::jthread> stoppers_;

  // SRV polling: set by New for a "dravodb+srv://" connection-string text, the
  // poller runs from Connect to Disconnect.
  bool pollingRequired_ = false;
  std::mutex pollingMu_;
  std::condition_variable pollingCv_;
  bool pollingDone_ = false;
  std::jthread poller_;
  std::atomic<bool> pollHeartbeatTime_{false};
};

}  // namespace dravo::topology
