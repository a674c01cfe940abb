/*
 * Keeps one live view of a deployment and picks servers from it. Heartbeat results enter through
 * apply and, for SRV URIs, host lists through a polling task; both change fsm_ and the server map
 * under serversLock_, store an immutable snapshot in desc_, and publish it to subscribers.
 * Selection tries the current snapshot first, then waits on a subscription for newer ones.
 * connectionstate_ moves from disconnected through connecting to connected and back through
 * disconnecting, so Connect must come before selection. subLock_ and stoppersMu_ are taken while
 * serversLock_ is held, so never take them in the opposite order.
 */
#include "dravo-driver/x/dravo/driver/topology/topology.h"

#include <random>
#include <set>

#include "internal/procutil/panic_safe_go.h"

namespace dravo::topology {
namespace {

// n must be at least 1, since n - 1 wraps around at 0; callers check for an empty list first. Each
// thread has its own generator, so no lock is needed.
size_t RandomIndex(size_t n) {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_int_distribution<size_t>(0, n - 1)(gen);
}

struct topologyDiff {
  std::vector<description::Server> Added;
  std::vector<description::Server> Removed;
};

// Compares members by address alone, so a server whose state changed appears in neither list. Old
// members a and b against new members b and c give c as added and a as removed.
topologyDiff diffTopology(const description::Topology& old_desc,
                          const description::Topology& new_desc) {
  std::multiset<std::string> seen;
  for (const auto& s : old_desc.Servers) seen.insert(s.Addr.String());
  topologyDiff d;
  for (const auto& s : new_desc.Servers) {
    auto it = seen.find(s.Addr.String());
    if (it != seen.end()) {
      seen.erase(it);
    } else {
      d.Added.push_back(s);
    }
  }
  for (const auto& s : old_desc.Servers) {
    if (seen.count(s.Addr.String()) > 0) d.Removed.push_back(s);
  }
  return d;
}

constexpr std::string_view kSRVScheme = "dravodb+srv://";

}  // namespace

// Hosts are erased from the current set as they are matched, and what remains was removed. With
// members a:1 and b:1 and hosts b:1 and c:1, c:1 is added and a:1 removed.
hostListDiff diffHostList(const description::Topology& desc,
                          const std::vector<std::string>& hosts) {
  std::set<std::string> current;
  for (const auto& s : desc.Servers) current.insert(s.Addr.String());
  hostListDiff d;
  for (const std::string& h : hosts) {
    // Compared as given: a host in another letter case is another member.
    if (current.erase(h) == 0) d.Added.push_back(h);
  }
  d.Removed.assign(current.begin(), current.end());
  return d;
}

Result<std::shared_ptr<Topology>> Topology::New(const std::vector<Option>& opts) {
  DRAVO_ASSIGN_OR_RETURN(config cfg, newConfig(opts));
  return std::make_shared<Topology>(Key(), std::move(cfg));
}

Topology::Topology(Key, config cfg) : cfg_(std::move(cfg)), id_(primitive::NewObjectID()) {
  desc_.store(std::make_shared<const description::Topology>());
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  pollingRequired_ = cfg_.uri.rfind(kSRVScheme, 0) == 0;
  // Servers call this from their heartbeat tasks; a server is disconnected (and its
  // tasks joined) before the topology goes away, so the raw pointer stays valid.
  updateCallback_ = [this](description::Server d) { return apply(d); };
}

Topology::~Topology() {
  if (connectionstate_.load() == kConnected) Disconnect(Context::Background()).IgnoreError();
  // Declared outside the lock so that the threads are joined, by their destructors, after
  // stoppersMu_ is released.
  std::vector<std::jthread> stoppers;
  {
    std::lock_guard lock(stoppersMu_);
    stoppers.swap(stoppers_);
  }
}

description::Topology Topology::Description() const { return *desc_.load(); }

description::TopologyKind Topology::Kind() const { return desc_.load()->Kind; }

// The caller holds serversLock_. The map is keyed by the address's String() form, the same form
// that lookups use, and an address already present is left as it is.
Status Topology::addServer(const address::Address& addr) {
  const std::string key = addr.String();
  if (servers_.count(key) > 0) return Status::OK();
  DRAVO_ASSIGN_OR_RETURN(
      std::shared_ptr<Server> s,
      Server::ConnectServer(address::Address(key), updateCallback_, id_, cfg_.serverOpts));
  servers_[key] = std::move(s);
  return Status::OK();
}

// Call this without serversLock_: disconnecting joins a server's heartbeat task, and that task may
// be waiting for the lock inside apply.
void Topology::stopServers(std::vector<std::shared_ptr<Server>> servers, const ContextPtr& ctx) {
  for (const auto& s : servers) s->Disconnect(ctx).IgnoreError();
}

Status Topology::Connect() {
  int32_t expected = kDisconnected;
  // The exchange lets one caller through; a second Connect, concurrent or later, gets the error
  // until the topology is disconnected again.
  if (!connectionstate_.compare_exchange_strong(expected, kConnecting)) {
    return ErrTopologyConnected();
  }
  desc_.store(std::make_shared<const description::Topology>());
  std::unique_lock lock(serversLock_);
  fsm_ = fsm{};
  servers_.clear();
  serversClosed_ = false;
  if (!cfg_.replicaSetName.empty()) {
    fsm_.SetName = cfg_.replicaSetName;
    fsm_.Kind = description::TopologyKind::ReplicaSetNoPrimary;
  }
  // Comes after the replica set name so that single mode decides the kind, while SetName stays set
  // for the state machine.
  if (cfg_.mode == MonitorMode::SingleMode) fsm_.Kind = description::TopologyKind::Single;
  // The seeds enter fsm_ before their servers start, because apply ignores a description whose
  // address fsm_ does not list.
  for (const std::string& seed : cfg_.seedList) {
    fsm_.Servers.push_back(
        description::NewDefaultServer(address::Address(address::Address(seed).String())));
  }
  {
    description::Topology t;
    t.Servers = fsm_.Servers;
    t.Kind = fsm_.Kind;
    t.SessionTimeoutMinutes = fsm_.SessionTimeoutMinutes;
    desc_.store(std::make_shared<const description::Topology>(std::move(t)));
  }
  for (const std::string& seed : cfg_.seedList) {
    if (Status s = addServer(address::Address(seed)); !s.ok()) {
      // Nothing of a failed start keeps running: the topology is disconnected again.
      serversClosed_ = true;
      std::vector<std::shared_ptr<Server>> started;
      for (auto& [addr, srv] : servers_) started.push_back(srv);
      servers_.clear();
      lock.unlock();
      stopServers(std::move(started), Context::Background());
      desc_.store(std::make_shared<const description::Topology>());
      connectionstate_.store(kDisconnected);
      return s;
    }
  }
  lock.unlock();
  {
    // Reopened before the state becomes connected, since Subscribe checks the state first and this
    // flag second.
    std::lock_guard sub(subLock_);
    subscriptionsClosed_ = false;
  }
  if (pollingRequired_) {
    {
      std::lock_guard stop(pollingMu_);
      // Left true by an earlier Disconnect, this would make the new poller return at once.
      pollingDone_ = false;
    }
    poller_ = procutil::PanicSafeGo([this] { pollSRVRecords(); }, nullptr);
  }
  connectionstate_.store(kConnected);
  return Status::OK();
}

// The order of the steps matters. The poller is joined first, so it cannot add servers any more.
// serversClosed_ then turns later heartbeat results away, so neither servers nor stopper threads
// are added after it. Only then are the servers and the remaining stoppers waited for, and the
// subscriptions closed.
Status Topology::Disconnect(const ContextPtr& ctx) {
  int32_t expected = kConnected;
  if (!connectionstate_.compare_exchange_strong(expected, kDisconnecting)) {
    return ErrTopologyClosed();
  }
  if (poller_.joinable()) {
    {
      std::lock_guard stop(pollingMu_);
      pollingDone_ = true;
    }
    pollingCv_.notify_all();
    poller_.join();
  }
  std::vector<std::shared_ptr<Server>> servers;
  {
    std::lock_guard lock(serversLock_);
    serversClosed_ = true;
    for (auto& [addr, srv] : servers_) servers.push_back(srv);
  }
  stopServers(std::move(servers), ctx);
  {
    std::vector<std::jthread> stoppers;
    {
      std::lock_guard lock(stoppersMu_);
      stoppers.swap(stoppers_);
    }
  }
  {
    std::lock_guard lock(subLock_);
    for (auto& [id, ch] : subscribers_) ch->Close();
    subscribers_.clear();
    subscriptionsClosed_ = true;
  }
  desc_.store(std::make_shared<const description::Topology>());
  connectionstate_.store(kDisconnected);
  return Status::OK();
}

Result<Subscription> Topology::Subscribe() {
  if (connectionstate_.load() != kConnected) {
    return NewError("cannot subscribe to Topology that is not connected");
  }
  auto ch = std::make_shared<Channel<description::Topology>>(1);
  // The queue starts with the current description, so a subscriber's first receive returns without
  // waiting for a change.
  ch->TrySend(Description());
  std::lock_guard lock(subLock_);
  // Covers a Disconnect that ran between the state check above and this lock; a channel registered
  // now would not be closed by it.
  if (subscriptionsClosed_) return ErrSubscribeAfterClosed();
  const uint64_t id = currentSubscriberID_++;
  subscribers_[id] = ch;
  return Subscription{ch, id};
}

Status Topology::Unsubscribe(const Subscription& sub) {
  std::lock_guard lock(subLock_);
  // Disconnect has already closed and dropped the channels, so there is nothing left to undo.
  if (subscriptionsClosed_) return Status::OK();
  auto it = subscribers_.find(sub.ID);
  if (it != subscribers_.end()) {
    it->second->Close();
    subscribers_.erase(it);
  }
  return Status::OK();
}

void Topology::RequestImmediateCheck() {
  if (connectionstate_.load() != kConnected) return;
  std::lock_guard lock(serversLock_);
  for (auto& [addr, srv] : servers_) srv->RequestImmediateCheck();
}

// Servers of unknown kind are not offered to the selector. An empty result is a success and means
// that nothing suits yet; an error of the selector is wrapped together with the description it
// judged.
Result<std::vector<description::Server>> Topology::selectServerFromDescription(
    const description::Topology& desc, const description::ServerSelector& selector) const {
  if (!desc.CompatibilityErr.ok()) return desc.CompatibilityErr;
  std::vector<description::Server> candidates;
  for (const auto& s : desc.Servers) {
    if (s.Kind != description::ServerKind::Unknown) candidates.push_back(s);
  }
  Result<std::vector<description::Server>> r = selector.SelectServer(desc, candidates);
  if (!r.ok()) return MakeError<ServerSelectionError>(desc, r.status());
  return r;
}

Result<driver::ServerPtr> Topology::SelectServer(const ContextPtr& ctx_in,
                                                 const description::SelectorPtr& selector) {
  const ContextPtr& ctx = ctx_in != nullptr ? ctx_in : Context::Background();
  if (connectionstate_.load() != kConnected) return ErrTopologyClosed();
  // With a time-out of zero or less there is no deadline, and only the context ends the wait.
  std::optional<SteadyTime> deadline;
  if (cfg_.serverSelectionTimeout.count() > 0)
    deadline = DeadlineAfter(cfg_.serverSelectionTimeout);

  // Picks one suitable server at random; none when its server was removed meanwhile.
  auto pick = [&](const std::vector<description::Server>& suitable)
      -> Result<std::shared_ptr<SelectedServer>> {
    return FindServer(suitable[RandomIndex(suitable.size())]);
  };

  // The fast path: when a suitable server is already known, no subscription is made.
  description::Topology latest = Description();
  {
    DRAVO_ASSIGN_OR_RETURN(std::vector<description::Server> suitable,
                           selectServerFromDescription(latest, *selector));
    if (!suitable.empty()) {
      DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<SelectedServer> found, pick(suitable));
      if (found != nullptr) return driver::ServerPtr(std::move(found));
    }
  }
  DRAVO_ASSIGN_OR_RETURN(Subscription sub, Subscribe());
  // Ends the subscription on every way out of the function, the early returns of the macros
  // included.
  struct Unsub {
    Topology* t;
    const Subscription& s;
    ~Unsub() { t->Unsubscribe(s).IgnoreError(); }
  } unsub{this, sub};

  for (;;) {
    Result<description::Topology> next = sub.Updates->Receive(*ctx, deadline);
    if (!next.ok()) {
      Status why = next.status();
      if (why.Is(ChannelClosed())) {
        // The topology closed the queue: wait for the context or the time-out only.
        why = ctx->Done().Wait(*ctx, deadline);
      }
      // The context is checked before the deadline, so if both have ended, the caller sees the
      // context's error.
      if (!ctx->Err().ok()) return MakeError<ServerSelectionError>(latest, ctx->Err());
      if (deadline && std::chrono::steady_clock::now() >= *deadline) {
        return MakeError<ServerSelectionError>(latest, ErrServerSelectionTimeout());
      }
      // The context's own deadline, reached before its timer marked it.
      return MakeError<ServerSelectionError>(latest, why.ok() ? ContextCanceled() : why);
    }
    latest = std::move(next).value();
    DRAVO_ASSIGN_OR_RETURN(std::vector<description::Server> suitable,
                           selectServerFromDescription(latest, *selector));
    if (suitable.empty()) {
      // Asks the servers to check now rather than at their next heartbeat. The first pass gets
      // here at once if the queued current description still has no suitable server.
      RequestImmediateCheck();
      continue;
    }
    DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<SelectedServer> found, pick(suitable));
    // An empty pointer means the chosen server has left the map, so the loop waits for the next
    // description.
    if (found != nullptr) return driver::ServerPtr(std::move(found));
  }
}

// A server that is no longer a member gives a successful result holding an empty pointer, which
// callers must tell apart from an error.
Result<std::shared_ptr<SelectedServer>> Topology::FindServer(const description::Server& selected) {
  if (connectionstate_.load() != kConnected) return ErrTopologyClosed();
  std::lock_guard lock(serversLock_);
  auto it = servers_.find(selected.Addr.String());
  if (it == servers_.end()) return std::shared_ptr<SelectedServer>();
  return std::make_shared<SelectedServer>(it->second, Kind());
}

// Each queue holds one description, so the unread one is taken out before the new one goes in.
// Slow subscribers skip intermediate states and never block the publisher.
void Topology::publish(const description::Topology& desc) {
  std::lock_guard lock(subLock_);
  for (auto& [id, ch] : subscribers_) {
    ch->TryReceive();
    ch->TrySend(desc);
  }
}

// Waits one interval before the first lookup, because the seed list is already in use. pollingMu_
// is held except during the lookup and the update, so Disconnect can set pollingDone_ and wake the
// wait without delay.
void Topology::pollSRVRecords() {
  Duration heartbeat = std::chrono::seconds(10);
  if (Result<serverConfig> sc = newServerConfig(cfg_.serverOpts); sc.ok()) {
    heartbeat = sc->heartbeatInterval;
  }
  Duration interval = cfg_.rescanSRVInterval;
  pollHeartbeatTime_.store(false);
  // The host part: up to the first "/", "?" or "@".
  std::string host = cfg_.uri.substr(kSRVScheme.size());
  host = host.substr(0, host.find_first_of("/?@"));
  const dns::Resolver& resolver = cfg_.dnsResolver ? *cfg_.dnsResolver : dns::DefaultResolver();

  std::unique_lock lock(pollingMu_);
  auto wait_for_stop = [&] { pollingCv_.wait(lock, [&] { return pollingDone_; }); };
  try {
    for (;;) {
      if (pollingCv_.wait_for(lock, interval, [&] { return pollingDone_; })) return;
      const description::TopologyKind kind = Kind();
      if (kind != description::TopologyKind{} /* unknown */ &&
          kind != description::TopologyKind::Sharded) {
        wait_for_stop();  // a known replica set or standalone keeps its members
        return;
      }
      lock.unlock();
      Result<std::vector<std::string>> hosts = resolver.ParseHosts(host, false);
      lock.lock();
      // Disconnect may have set the flag while the lock was released for the lookup; its result is
      // then dropped.
      if (pollingDone_) return;
      if (!hosts.ok() || hosts->empty()) {
        // After a failed or empty lookup the next try comes after a heartbeat interval, and the
        // members stay as they are. The first good answer restores the rescan interval.
        if (!pollHeartbeatTime_.load()) {
          interval = heartbeat;
          pollHeartbeatTime_.store(true);
        }
        continue;
      }
      if (pollHeartbeatTime_.load()) {
        interval = cfg_.rescanSRVInterval;
        pollHeartbeatTime_.store(false);
      }
      lock.unlock();
      const bool go_on = processSRVResults(*hosts);
      lock.lock();
      if (!go_on) {
        wait_for_stop();
        return;
      }
    }
  } catch (...) {
    // Disconnect waits for this task, so it ends only once told to.
    if (!lock.owns_lock()) lock.lock();
    wait_for_stop();
  }
}

// Returns false once the servers are closed, which tells the poller to stop looking. A host list
// equal to the present members changes nothing and publishes nothing.
bool Topology::processSRVResults(const std::vector<std::string>& hosts) {
  std::lock_guard lock(serversLock_);
  if (serversClosed_) return false;
  hostListDiff diff = diffHostList(fsm_.snapshot(), hosts);
  if (diff.Added.empty() && diff.Removed.empty()) return true;
  for (const std::string& removed : diff.Removed) {
    removeServer(removed);
    fsm_.removeServerByAddr(address::Address(removed));
  }
  for (const std::string& added : diff.Added) {
    addServer(address::Address(added)).IgnoreError();
    fsm_.Servers.push_back(
        description::NewDefaultServer(address::Address(address::Address(added).String())));
  }
  description::Topology next;
  next.Servers = fsm_.Servers;
  next.Kind = fsm_.Kind;
  next.SessionTimeoutMinutes = fsm_.SessionTimeoutMinutes;
  desc_.store(std::make_shared<const description::Topology>(next));
  publish(next);
  return true;
}

// The caller holds serversLock_ and may itself be running on the heartbeat task of the server
// being removed, through apply. Disconnecting here would wait for that task, so a separate thread
// does it, and its lambda keeps the server alive after the map entry is gone. The thread is joined
// by Disconnect or the destructor.
void Topology::removeServer(const std::string& addr) {
  auto it = servers_.find(addr);
  if (it == servers_.end()) return;
  std::shared_ptr<Server> srv = it->second;
  servers_.erase(it);
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  std::lock_guard stoppers(stoppersMu_);
  stoppers_.push_back(
      procutil::PanicSafeGo([srv, ctx = ctx] { srv->Disconnect(ctx).IgnoreError(); }, nullptr));
}

description::Server Topology::apply(const description::Server& desc) {
  std::lock_guard lock(serversLock_);
  auto idx = fsm_.findServer(desc.Addr);
  // A late result from a server that was already removed, or one that arrives during shutdown,
  // goes back unchanged and does not touch the topology.
  if (serversClosed_ || !idx) return desc;
  // A copy, because fsm_.apply below changes fsm_ in place and the diff needs the state before it.
  const description::Topology previous = static_cast<const description::Topology&>(fsm_);
  const description::Server old = fsm_.Servers[*idx];
  // Counters are comparable only within one server process. With counter 4 stored, a 3 from the
  // same process is outdated and the stored description is returned; an equal counter or another
  // process passes.
  if (old.TopologyVersion && desc.TopologyVersion &&
      old.TopologyVersion->ProcessID.bytes == desc.TopologyVersion->ProcessID.bytes &&
      old.TopologyVersion->Counter > desc.TopologyVersion->Counter) {
    return old;
  }
  auto [next, reported] = fsm_.apply(desc);
  topologyDiff diff = diffTopology(previous, next);
  for (const auto& removed : diff.Removed) removeServer(removed.Addr.String());
  for (const auto& added : diff.Added) addServer(added.Addr).IgnoreError();
  desc_.store(std::make_shared<const description::Topology>(next));
  publish(next);
  return reported;
}

}  // namespace dravo::topology
