/*
 * Keeps one server's description current and hands out connections from its pool. After Connect, a
 * heartbeat task loops through check(), updateDescription() and waitForNextCheck(), while a second
 * task measures round trips on a connection of its own. Failed operations and pool handshakes
 * enter through ProcessError and ProcessHandshakeError, which also go through updateDescription():
 * it runs the topology's callback, stores the result and passes it to subscribers. Errors that
 * discredit the pooled connections clear the pool, after the description has changed. Separate
 * mutexes guard the heartbeat connection, the wake-up flags, the callback and the subscribers.
 * Shutdown cancels and wakes the tasks before joining them.
 */
#include "dravo-driver/x/dravo/driver/topology/server.h"

#include "dravo-driver/x/dravo/driver/errors.h"
#include "internal/procutil/panic_safe_go.h"

namespace dravo::topology {
namespace {

// Counted from the start of a check, so a check that itself took longer adds no further wait.
constexpr auto kMinHeartbeatSpacing = std::chrono::milliseconds(500);

template <typename T>
Transform<T> ConstTransform(T value) {
  // The value passed in is ignored, so the result does not depend on what was set before. The
  // captured value is copied out, which lets the function be called repeatedly.
  return [value = std::move(value)](T) { return value; };
}

// These errors say that a wait ended, not that the connection broke. ProcessError leaves the
// server alone on them, and slowNotGone requires one before it spares the server.
bool IsTimeoutOrCancel(const Status& err) {
  return err.Is(netconn::ErrTimeout()) || err.Is(ContextCanceled()) ||
         err.Is(ContextDeadlineExceeded());
}

}  // namespace

// --- RTT monitor ------------------------------------------------------------

rttMonitor::rttMonitor(Duration interval,
                       std::function<Result<std::shared_ptr<connection>>()> create)
    : interval_(interval), create_(std::move(create)) {
  std::tie(ctx_, cancel_) = WithCancel(Context::Background());
}

// Also runs after Server::Disconnect has already called disconnect(); the joinable() test there
// keeps the task from being joined twice.
rttMonitor::~rttMonitor() { disconnect(); }

void rttMonitor::connect() {
  task_ = procutil::PanicSafeGo([this] { start(); }, nullptr);
}

// The first ping goes out at once. The pause is a wait on the context, so cancel_ ends it early
// instead of holding up the join for a whole interval.
void rttMonitor::start() {
  while (ctx_->Err().ok()) {
    pingServer();
    ctx_->Done().WaitUntil(DeadlineAfter(interval_));
  }
}

// Times one isMaster on the monitor's connection. Without a connected one it opens a new
// connection and takes the handshake's own isMaster time as the sample, so no second command is
// sent in that round.
void rttMonitor::pingServer() {
  std::shared_ptr<connection> c;
  {
    // The lock covers just the pointer copy. Held across the network calls, it would make getRTT()
    // wait for a slow server.
    std::lock_guard lock(mu_);
    c = conn_;
  }
  if (c == nullptr || c->state() != kConnected) {
    Result<std::shared_ptr<connection>> made = create_();
    if (!made.ok()) return;
    {
      // Stored before connect() so that disconnect() can find the connection and interrupt an
      // opening under way.
      std::lock_guard lock(mu_);
      conn_ = *made;
    }
    (*made)->connect(ctx_);
    if ((*made)->wait().ok()) addSample((*made)->isMasterRTT());
    return;
  }
  auto op = std::make_shared<operation::IsMaster>();
  op->Deployment(std::make_shared<driver::SingleConnectionDeployment>(c->unpooled()));
  const auto start = std::chrono::steady_clock::now();
  if (op->Execute(ctx_).ok()) {
    addSample(std::chrono::steady_clock::now() - start);
  } else {
    // Leaves the connection in a state other than kConnected, so the next ping opens a new one.
    // The average stays as it is; Server::check() resets it when a heartbeat fails.
    c->close().IgnoreError();
  }
}

// Keeps a moving average that gives the newest sample a weight of one fifth. With an average of 10
// ms, a sample of 20 ms gives 0.2 * 20 + 0.8 * 10 = 12 ms. The first sample is taken whole, as
// averaging it with the initial zero would make the server look five times faster.
void rttMonitor::addSample(Duration rtt) {
  std::lock_guard lock(mu_);
  if (!averageRTTSet_) {
    averageRTT_ = rtt;
    averageRTTSet_ = true;
    return;
  }
  averageRTT_ = Duration(static_cast<int64_t>(0.2 * static_cast<double>(rtt.count()) +
                                              0.8 * static_cast<double>(averageRTT_.count())));
}

// Zero stands for no sample yet, or none since the last reset.
Duration rttMonitor::getRTT() const {
  std::lock_guard lock(mu_);
  return averageRTTSet_ ? averageRTT_ : Duration(0);
}

// Makes the next sample start a new average, so that times from before a failure do not weigh on
// those after it.
void rttMonitor::reset() {
  std::lock_guard lock(mu_);
  averageRTT_ = Duration(0);
  averageRTTSet_ = false;
}

// Cancels first, so that the loop starts no further round, then interrupts and closes the
// connection to free a ping blocked on it, and joins last.
void rttMonitor::disconnect() {
  cancel_();
  std::shared_ptr<connection> c;
  {
    std::lock_guard lock(mu_);
    c = conn_;
  }
  if (c != nullptr) {
    if (c->state() != kInitialized) {
      c->closeConnectContext();
      c->wait().IgnoreError();
    }
    c->close().IgnoreError();
  }
  // Must run without mu_ held: the task takes mu_ in pingServer() and addSample(), so joining
  // under it could deadlock.
  if (task_.joinable()) task_.join();
}

// --- Server -----------------------------------------------------------------

Server::Server(Key, address::Address addr, serverConfig cfg, primitive::ObjectID topology_id)
    : cfg_(std::move(cfg)), address_(std::move(addr)), topologyID_(topology_id) {
  // Gives desc_ a value from the start, because Description() dereferences it without a null
  // check.
  desc_.store(std::make_shared<const description::Server>(description::NewDefaultServer(address_)));
  std::tie(globalCtx_, globalCtxCancel_) = WithCancel(Context::Background());
}

Server::~Server() {
  // Heartbeat contexts are derived from this one, so a check under way is cancelled with it.
  globalCtxCancel_();
  {
    // done_ changes under checkMu_ so that the heartbeat task cannot test it, miss the
    // notification and then sleep out its interval.
    std::lock_guard lock(checkMu_);
    done_ = true;
  }
  checkCv_.notify_all();
  if (heartbeat_.joinable()) heartbeat_.join();
}

// Builds the server with its monitor and pool but starts no task; Connect does that. Bad options
// are returned as an error before ServerOpening is published.
Result<std::shared_ptr<Server>> Server::NewServer(const address::Address& addr,
                                                  primitive::ObjectID topology_id,
                                                  const std::vector<ServerOption>& opts) {
  DRAVO_ASSIGN_OR_RETURN(serverConfig cfg, newServerConfig(opts));
  auto s = std::make_shared<Server>(Key(), addr, std::move(cfg), topology_id);
  // The pool keeps the callback below in its connection options, and the server owns the pool. A
  // strong pointer there would form a cycle that keeps both alive, and a checked-out connection
  // can hold the pool after the server is gone.
  std::weak_ptr<Server> weak = s;
  s->rtt_ = std::make_unique<rttMonitor>(s->cfg_.heartbeatInterval,
                                         [raw = s.get()] { return raw->createConnection(); });
  poolConfig pc;
  pc.Address = addr;
  pc.MinPoolSize = s->cfg_.minConns;
  pc.MaxPoolSize = s->cfg_.maxConns;
  pc.MaxIdleTime = s->cfg_.connectionPoolMaxIdleTime;
  pc.IdleKept = s->cfg_.idleKept;
  pc.MaxConnecting = s->cfg_.maxConnecting;
  if (pc.IdleKept > 0) {
    // Idle connections beyond the kept ones close within two idle time-outs.
    DRAVO_ASSIGN_OR_RETURN(connectionConfig cc, newConnectionConfig(s->cfg_.connectionOpts));
    // The pool's own idle limit wins over the connection options' one. An idle time of 10 s brings
    // maintenance down from every 60 s to every 10 s; one of 5 minutes leaves it at 60 s, and zero
    // changes nothing.
    Duration idle = pc.MaxIdleTime.count() > 0 ? pc.MaxIdleTime : cc.idleTimeout;
    if (idle.count() > 0) pc.MaintainInterval = std::min(pc.MaintainInterval, idle);
  }
  pc.PoolMonitor = s->cfg_.poolMonitor;
  std::vector<ConnectionOption> conn_opts = s->cfg_.connectionOpts;
  conn_opts.push_back(withErrorHandlingCallback([weak](const Status& err, uint64_t generation) {
    if (auto srv = weak.lock()) srv->ProcessHandshakeError(err, generation);
  }));
  DRAVO_ASSIGN_OR_RETURN(s->pool_, pool::newPool(std::move(pc), std::move(conn_opts)));
  if (s->cfg_.serverMonitor != nullptr && s->cfg_.serverMonitor->ServerOpening) {
    s->cfg_.serverMonitor->ServerOpening({addr.String(), topology_id.Hex()});
  }
  return s;
}

Result<std::shared_ptr<Server>> Server::ConnectServer(const address::Address& addr,
                                                      UpdateCallback cb,
                                                      primitive::ObjectID topology_id,
                                                      const std::vector<ServerOption>& opts) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<Server> s, NewServer(addr, topology_id, opts));
  DRAVO_RETURN_IF_ERROR(s->Connect(std::move(cb)));
  return s;
}

// The exchange lets one caller through, and only from kDisconnected; a call during a disconnect
// gets ErrServerConnected too.
Status Server::Connect(UpdateCallback cb) {
  int32_t expected = kDisconnected;
  if (!connectionstate_.compare_exchange_strong(expected, kConnected)) return ErrServerConnected();
  desc_.store(std::make_shared<const description::Server>(description::NewDefaultServer(address_)));
  {
    std::lock_guard lock(cbMu_);
    // Set before the heartbeat task starts, or the first check's result could be stored without
    // the topology seeing it.
    updateTopologyCallback_ = std::move(cb);
  }
  rtt_->connect();
  heartbeat_ = procutil::PanicSafeGo([this] { update(); }, nullptr);
  return pool_->connect();
}

Status Server::Disconnect(const ContextPtr& ctx) {
  int32_t expected = kConnected;
  if (!connectionstate_.compare_exchange_strong(expected, kDisconnecting)) return ErrServerClosed();
  {
    std::lock_guard lock(cbMu_);
    // Later updates no longer reach the topology. An update already running works on its own copy
    // of the callback and may still call it.
    updateTopologyCallback_ = nullptr;
  }
  globalCtxCancel_();
  {
    std::lock_guard lock(checkMu_);
    done_ = true;
  }
  checkCv_.notify_all();
  // Closes the heartbeat connection, so that a check blocked reading from it returns and the join
  // below does not wait for its time-out.
  cancelCheck();
  rtt_->disconnect();
  Status pool_err = pool_->disconnect(ctx);
  // The heartbeat task is joined whatever the pool said, so no monitor outlives this.
  if (heartbeat_.joinable()) heartbeat_.join();
  if (!pool_err.ok()) return pool_err;
  connectionstate_.store(kDisconnected);
  return Status::OK();
}

Result<std::shared_ptr<topology::Connection>> Server::Connection(
    const ContextPtr& ctx, std::shared_ptr<driver::Handshaker> login) {
  // Published before the state is tested, so a check-out refused because the server is closed is
  // still reported as started.
  if (cfg_.poolMonitor != nullptr && cfg_.poolMonitor->Event) {
    event::PoolEvent e;
    e.Type = "ConnectionCheckOutStarted";
    e.Address = address_.String();
    cfg_.poolMonitor->Event(e);
  }
  if (connectionstate_.load() != kConnected) return ErrServerClosed();
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<connection> c, pool_->get(ctx, std::move(login)));
  // The wrapper shares ownership of the pool, so the connection can be handed back even after the
  // server is gone.
  return std::make_shared<topology::Connection>(std::move(c), pool_);
}

// Copies an immutable snapshot that updates replace as a whole, so readers need no lock and never
// see a half-written description.
description::Server Server::Description() const { return *desc_.load(); }

description::SelectedServer Server::SelectedDescription() const {
  return {Description(), description::TopologyKind::Single};
}

void Server::RequestImmediateCheck() {
  {
    std::lock_guard lock(checkMu_);
    // The flag keeps a request that arrives while a check is running until the next wait. Several
    // requests before that wait collapse into one.
    checkNow_ = true;
  }
  checkCv_.notify_all();
}

// Makes the connections of both monitors. Heartbeat time-outs replace the operations' ones, and
// null monitors keep this traffic out of the application's command and pool events.
Result<std::shared_ptr<connection>> Server::createConnection() const {
  // This list lacks the error callback that NewServer adds for the pool, so a failed monitor
  // handshake reaches its caller as a status and not through ProcessHandshakeError.
  std::vector<ConnectionOption> opts = cfg_.connectionOpts;
  auto hs = std::make_shared<operation::IsMaster>();
  hs->AppName(cfg_.appname).Compressors(cfg_.compressionOpts);
  opts.push_back(WithConnectTimeout(ConstTransform(cfg_.heartbeatTimeout)));
  opts.push_back(WithReadTimeout(ConstTransform(cfg_.heartbeatTimeout)));
  opts.push_back(WithWriteTimeout(ConstTransform(cfg_.heartbeatTimeout)));
  opts.push_back(WithHandshaker(ConstTransform<HandshakerPtr>(hs)));
  opts.push_back(
      WithMonitor(ConstTransform<std::shared_ptr<const event::CommandMonitor>>(nullptr)));
  opts.push_back(
      withPoolMonitor(ConstTransform<std::shared_ptr<const event::PoolMonitor>>(nullptr)));
  return connection::newConnection(address_, opts);
}

Status Server::setupHeartbeatConnection() {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<connection> c, createConnection());
  ContextPtr ctx;
  {
    std::lock_guard lock(heartbeatLock_);
    // Each connection gets a new context, since cancelCheck() may have cancelled the previous one
    // for good. Context and connection are stored together before connect(), so that cancelCheck()
    // can interrupt the opening.
    std::tie(heartbeatCtx_, heartbeatCtxCancel_) = WithCancel(globalCtx_);
    ctx = heartbeatCtx_;
    conn_ = c;
  }
  c->connect(ctx);
  return c->wait();
}

// Ends a check from another task. The cancelled context and closed connection make the next
// check() open a new connection. The lock is released before waiting, because check() takes it as
// well.
void Server::cancelCheck() {
  std::shared_ptr<connection> c;
  {
    std::lock_guard lock(heartbeatLock_);
    if (heartbeatCtx_ != nullptr) heartbeatCtxCancel_();
    c = conn_;
  }
  if (c == nullptr) return;
  if (c->state() != kInitialized) {
    c->closeConnectContext();
    c->wait().IgnoreError();
  }
  c->close().IgnoreError();
}

std::shared_ptr<operation::IsMaster> Server::createBaseOperation(
    const std::shared_ptr<connection>& c) const {
  auto op = std::make_shared<operation::IsMaster>();
  op->ClusterClock(cfg_.clock);
  op->Deployment(std::make_shared<driver::SingleConnectionDeployment>(c->unpooled()));
  return op;
}

// Has three outcomes: a fresh description; an Unknown one whose LastError holds the failure, with
// err still OK; or errCheckCancelled in err, which says nothing about the server. Callers must
// therefore look at desc.LastError for a failed check.
Server::CheckResult Server::check() {
  std::optional<description::Server> desc;
  Status err;
  ContextPtr hb_ctx;
  std::shared_ptr<connection> c;
  {
    std::lock_guard lock(heartbeatLock_);
    hb_ctx = heartbeatCtx_;
    c = conn_;
  }
  if (c == nullptr || c->state() != kConnected || hb_ctx == nullptr || !hb_ctx->Err().ok()) {
    err = setupHeartbeatConnection();
    {
      std::lock_guard lock(heartbeatLock_);
      hb_ctx = heartbeatCtx_;
      c = conn_;
    }
    if (err.ok()) {
      // The handshake's isMaster serves as this round's heartbeat, so its description and timing
      // are used and no other command is sent.
      rtt_->addSample(c->isMasterRTT());
      desc = c->desc();
    }
  } else {
    std::shared_ptr<operation::IsMaster> op = createBaseOperation(c);
    const description::Server current = Description();
    const bool streamable = current.TopologyVersion.has_value();
    const event::ServerMonitor* mon = cfg_.serverMonitor.get();
    const bool awaited = c->currentlyStreaming || streamable;
    if (mon != nullptr && mon->ServerHeartbeatStarted)
      mon->ServerHeartbeatStarted({c->id(), awaited});
    const auto start = std::chrono::steady_clock::now();
    // A streaming connection only reads the next reply, without sending a request. If a topology
    // version is known, the server may hold its reply until something changes or the await time
    // passes. Otherwise this is a plain request and reply.
    if (c->currentlyStreaming) {
      auto view = c->unpooled();
      err = op->StreamResponse(hb_ctx, *view);
    } else if (streamable) {
      // The server may hold the reply for a whole interval, which must not count as a time-out:
      // with a time-out of 10 s and an interval of 10 s, the limit is 20 s. Zero stays zero
      // instead of becoming the interval alone.
      const Duration t = cfg_.heartbeatTimeout.count() == 0
                             ? Duration(0)
                             : cfg_.heartbeatTimeout + cfg_.heartbeatInterval;
      c->setTimeouts(t, t);
      op->TopologyVersion(current.TopologyVersion)
          .MaxAwaitTimeMS(
              std::chrono::duration_cast<std::chrono::milliseconds>(cfg_.heartbeatInterval)
                  .count());
      c->canStream = true;
      err = op->Execute(hb_ctx);
    } else {
      // Set again on each plain check, as an earlier awaited one may have left longer limits on
      // this connection.
      c->setTimeouts(cfg_.heartbeatTimeout, cfg_.heartbeatTimeout);
      err = op->Execute(hb_ctx);
    }
    // This goes into the events but not into the RTT average, because an awaited reply includes
    // the time the server held it.
    const int64_t nanos = (std::chrono::steady_clock::now() - start).count();
    if (!err.ok()) {
      c->close().IgnoreError();
      if (mon != nullptr && mon->ServerHeartbeatFailed) {
        mon->ServerHeartbeatFailed({nanos, err.ToString(), c->id(), awaited});
      }
    } else {
      desc = op->Result(address_);
      if (mon != nullptr && mon->ServerHeartbeatSucceeded) {
        event::ServerHeartbeatSucceededEvent e;
        e.DurationNanos = nanos;
        e.ConnectionID = c->id();
        e.Awaited = awaited;
        mon->ServerHeartbeatSucceeded(e);
      }
    }
  }
  if (desc) {
    description::Server d = desc->SetAverageRTT(rtt_->getRTT());
    d.HeartbeatInterval = cfg_.heartbeatInterval;
    return {std::move(d), Status::OK()};
  }
  // Tested before the error is interpreted, since a cancelled check fails for that reason alone. A
  // check that succeeded before the cancel was noticed has already returned its result above.
  if (hb_ctx != nullptr && !hb_ctx->Err().ok()) {
    return {description::NewDefaultServer(address::Address()), errCheckCancelled()};
  }
  std::optional<description::TopologyVersion> tv = extractTopologyVersion(err);
  rtt_->reset();
  return {description::NewServerFromError(address_, err, tv), Status::OK()};
}

// Sleeps until the interval has passed, a check is requested or the server shuts down. With a
// check started at 0 s and a request at 0.1 s, the first wait ends at 0.1 s and the second holds
// until 0.5 s. The flag is cleared between the two, so a request during the second wait counts for
// the next round.
void Server::waitForNextCheck(SteadyTime check_start) {
  std::unique_lock lock(checkMu_);
  checkCv_.wait_until(lock, check_start + cfg_.heartbeatInterval,
                      [&] { return done_ || checkNow_; });
  checkNow_ = false;
  // However often immediate checks are asked for, waited checks stay 500 ms apart.
  checkCv_.wait_until(lock, check_start + kMinHeartbeatSpacing, [&] { return done_; });
}

void Server::update() {
  try {
    for (;;) {
      {
        std::lock_guard lock(checkMu_);
        if (done_) break;
      }
      const description::Server previous = Description();
      // Taken before the check, so that slowNotGone() counts replies that operations read while
      // the check was still waiting.
      const SteadyTime start = std::chrono::steady_clock::now();
      CheckResult r = check();
      // Nothing to publish: on an error, ProcessError and ProcessHandshakeError store the new
      // description before they cancel the check.
      if (r.err.Is(errCheckCancelled())) {
        if (connectionstate_.load() == kConnected) waitForNextCheck(start);
        continue;
      }
      if (slowNotGone(previous, r.desc, start)) {
        // Operations are being answered: the server is slow, not gone. Marking it
        // unknown would fail every selection and, by clearing the pool, have every
        // operation open a new connection to a server already slow to accept them.
        waitForNextCheck(start);
        continue;
      }
      // The description changes before the pool is cleared. The other way round, an operation
      // could still select the server as usable and open a new connection in the pool just
      // cleared.
      updateDescription(r.desc);
      if (!r.desc.LastError.ok()) pool_->clear();
      std::shared_ptr<connection> c;
      {
        std::lock_guard lock(heartbeatLock_);
        c = conn_;
      }
      // Skips the wait when the next check will itself wait at the server, or when a known server
      // has just failed with a connection error. That retry happens once: after it, the previous
      // kind is Unknown and the normal interval applies.
      const bool immediate =
          (r.desc.Kind != description::ServerKind::Unknown && r.desc.TopologyVersion) ||
          (c != nullptr && c->currentlyStreaming) ||
          (!r.desc.LastError.ok() && !unwrapConnectionError(r.desc.LastError).ok() &&
           previous.Kind != description::ServerKind::Unknown);
      if (!immediate) waitForNextCheck(start);
    }
  } catch (...) {
    // A fault inside a check leaves the description as it was until the disconnect.
    std::unique_lock lock(checkMu_);
    checkCv_.wait(lock, [&] { return done_; });
  }
  closeSubscriptions();
  std::shared_ptr<connection> c;
  {
    std::lock_guard lock(heartbeatLock_);
    c = conn_;
  }
  if (c != nullptr) c->close().IgnoreError();
}

void Server::updateDescription(description::Server desc) {
  try {
    UpdateCallback cb;
    {
      std::lock_guard lock(cbMu_);
      // Copied so that the callback runs without cbMu_ held; it may take long or lead back into
      // this server.
      cb = updateTopologyCallback_;
    }
    if (cb) desc = cb(std::move(desc));
    desc_.store(std::make_shared<const description::Server>(desc));
    std::lock_guard lock(subLock_);
    for (auto& [id, ch] : subscribers_) {
      // The channel holds one description. An unread older one is removed first, since TrySend
      // would otherwise find the channel full; a slow subscriber thus skips to the newest and
      // never blocks this task.
      ch->TryReceive();
      ch->TrySend(desc);
    }
  } catch (...) {
    // What was stored before the fault stays.
  }
}

Result<ServerSubscription> Server::Subscribe() {
  if (connectionstate_.load() != kConnected) return ErrSubscribeAfterClosed();
  auto ch = std::make_shared<Channel<description::Server>>(1);
  ch->TrySend(Description());
  std::lock_guard lock(subLock_);
  // Tested again under the lock because closeSubscriptions() may have run since the state check; a
  // channel added after it would never be closed.
  if (subscriptionsClosed_) return ErrSubscribeAfterClosed();
  const uint64_t id = currentSubscriberID_++;
  subscribers_[id] = ch;
  return ServerSubscription{ch, weak_from_this(), id};
}

// A repeated call finds no entry and does nothing, so each channel is closed once.
void Server::unsubscribe(uint64_t id) {
  std::lock_guard lock(subLock_);
  if (subscriptionsClosed_) return;
  auto it = subscribers_.find(id);
  if (it == subscribers_.end()) return;
  it->second->Close();
  subscribers_.erase(it);
}

Status ServerSubscription::Unsubscribe() const {
  if (auto srv = s.lock()) srv->unsubscribe(id);
  return Status::OK();
}

void Server::closeSubscriptions() {
  std::lock_guard lock(subLock_);
  for (auto& [id, ch] : subscribers_) ch->Close();
  subscribers_.clear();
  subscriptionsClosed_ = true;
}

// True when a check of a known server failed on a time-out although a pooled connection read a
// reply after the check began. Refused or broken connections do not qualify.
bool Server::slowNotGone(const description::Server& previous, const description::Server& checked,
                         SteadyTime check_start) const {
  if (checked.LastError.ok() || previous.Kind == description::ServerKind::Unknown) return false;
  // A handshake's error wraps the operation's, which wraps the connection's, which
  // wraps the time-out: a few levels, each unwrapped in turn.
  Status cause = checked.LastError;
  // The bound also matters for a ConnectionError that wraps nothing: unwrapConnectionError returns
  // it unchanged, so the loop would not end by itself.
  for (int level = 0; level < 4; ++level) {
    Status inner = unwrapConnectionError(cause);
    if (inner.ok()) break;
    cause = inner;
  }
  return IsTimeoutOrCancel(cause) && pool_->answeredSince(check_start);
}

void Server::ProcessHandshakeError(const Status& err, uint64_t generation) {
  // An older generation means that the pool was cleared after this opening began. If several
  // openings of generation 3 fail, then once the first has moved the pool to 4 the rest return
  // here and do not clear it again.
  if (err.ok() || generation < pool_->generation()) return;
  Status wrapped = unwrapConnectionError(err);
  if (wrapped.ok()) return;
  updateDescription(description::NewServerFromError(address_, wrapped));
  pool_->clear();
  cancelCheck();
}

// Looks through one ConnectionError, then in a command error or a write concern error. Without a
// version, ProcessError cannot tell old news from new and acts on the error.
std::optional<description::TopologyVersion> extractTopologyVersion(const Status& err_in) {
  Status err = err_in;
  if (const auto* ce = err.As<ConnectionError>()) err = ce->Wrapped;
  if (const auto* e = err.As<driver::Error>()) return e->TopologyVersion;
  if (const auto* w = err.As<driver::WriteCommandError>(); w != nullptr && w->WriteConcernError) {
    return w->WriteConcernError->TopologyVersion;
  }
  return std::nullopt;
}

// OK means that err is no connection error. A connection error without an inner cause is returned
// itself, so that callers do not mistake it for that case.
Status unwrapConnectionError(const Status& err) {
  if (const auto* ce = err.As<ConnectionError>()) return ce->Wrapped.ok() ? err : ce->Wrapped;
  if (const auto* e = err.As<driver::Error>(); e != nullptr && e->NetworkError()) {
    if (const auto* ce = e->Wrapped.As<ConnectionError>()) {
      return ce->Wrapped.ok() ? e->Wrapped : ce->Wrapped;
    }
  }
  return Status::OK();
}

driver::ProcessErrorResult Server::ProcessError(const Status& err, driver::Connection& conn) {
  using driver::ProcessErrorResult;
  if (err.ok()) return ProcessErrorResult::NoChange;
  // Handles errors one at a time: when many operations fail together, the first clears the pool
  // and the others then find their connections stale and change nothing.
  std::lock_guard lock(processErrorLock_);
  if (conn.Stale()) return ProcessErrorResult::NoChange;
  const description::Server cdesc = conn.Description();

  auto command_error = [&](const std::optional<description::TopologyVersion>& tv,
                           bool shutting_down) {
    // Drops errors no newer than what the connection's handshake reported: with counter 5 there,
    // an error carrying 4 or 5 is ignored and 6 is acted on. Counters are compared only within one
    // ProcessID, as another process counts on its own.
    if (cdesc.TopologyVersion && tv && cdesc.TopologyVersion->ProcessID == tv->ProcessID &&
        cdesc.TopologyVersion->Counter >= tv->Counter) {
      return ProcessErrorResult::NoChange;
    }
    updateDescription(description::NewServerFromError(address_, err, tv));
    RequestImmediateCheck();
    // The pool survives only if the connection reported a wire version above 7 and the server is
    // not shutting down; its open connections then remain in use.
    if (shutting_down || !cdesc.WireVersion || cdesc.WireVersion->Max <= 7) {
      pool_->clear();
      return ProcessErrorResult::ConnectionPoolCleared;
    }
    return ProcessErrorResult::ServerMarkedUnknown;
  };

  if (const auto* e = err.As<driver::Error>();
      e != nullptr && (e->NodeIsRecovering() || e->NotMaster())) {
    return command_error(e->TopologyVersion, e->NodeIsShuttingDown());
  }
  if (const auto* w = err.As<driver::WriteCommandError>();
      w != nullptr && w->WriteConcernError &&
      (w->WriteConcernError->NodeIsRecovering() || w->WriteConcernError->NotMaster())) {
    return command_error(w->WriteConcernError->TopologyVersion,
                         w->WriteConcernError->NodeIsShuttingDown());
  }
  Status wrapped = unwrapConnectionError(err);
  // An operation's time-out or cancellation does not condemn the server; the heartbeat decides
  // whether it is gone.
  if (wrapped.ok() || IsTimeoutOrCancel(wrapped)) return ProcessErrorResult::NoChange;
  updateDescription(description::NewServerFromError(address_, err));
  pool_->clear();
  // Ends a check that may be waiting on a connection as dead as this one, so that the next check
  // opens a new one.
  cancelCheck();
  return ProcessErrorResult::ConnectionPoolCleared;
}

std::string Server::String() const {
  const description::Server d = Description();
  std::string out = "Addr: " + address_.String() +
                    ", Type: " + std::string(description::String(d.Kind)) +
                    ", State: " + std::string(StateString(connectionstate_.load()));
  if (!d.Tags.empty()) out += ", Tag sets: " + d.Tags.String();
  if (connectionstate_.load() == kConnected) {
    out += ", Average RTT: " + std::to_string(rtt_->getRTT().count());
  }
  if (!d.LastError.ok()) out += ", Last error: " + d.LastError.ToString();
  return out;
}

Result<driver::ConnectionPtr> SelectedServer::Connection(const ContextPtr& ctx) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<topology::Connection> c, server_->Connection(ctx));
  return driver::ConnectionPtr(std::move(c));
}

}  // namespace dravo::topology
