/*
 * Keeps the connections to one server: get() hands them out, put() takes them back, and a
 * maintainer thread drops expired ones and fills up to the minimum size. A caller first takes a
 * permit from sem_, then waits its turn in queue_, and leaves with an idle or a new connection;
 * the permit goes back in put() or on failure. rp_mu_ guards the idle list, the queue and the
 * counters, mu_ guards opened_, and mu_ may be taken inside rp_mu_ but not the other way round.
 * connect() must come before get(), and disconnect() ends the cycle.
 */
#include "dravo-driver/x/dravo/driver/topology/pool.h"

#include <algorithm>
#include <limits>

#include "internal/concurrency/wait.h"
#include "internal/procutil/panic_safe_go.h"

namespace dravo::topology {

// Rejects an interval of zero or less, with which the maintainer would not sleep between rounds.
// The pool must live in a shared_ptr, because its connections point back to it through
// weak_from_this().
Result<std::shared_ptr<pool>> pool::newPool(poolConfig cfg, std::vector<ConnectionOption> opts) {
  if (cfg.MaintainInterval.count() <= 0) {
    return NewError("unable to have MaintainInterval time of " +
                    std::to_string(cfg.MaintainInterval.count()) + "ns");
  }
  if (cfg.MaxIdleTime.count() != 0) {
    opts.push_back(WithIdleTimeout([d = cfg.MaxIdleTime](Duration) { return d; }));
  }
  if (cfg.PoolMonitor != nullptr) {
    opts.push_back(withPoolMonitor(
        [m = cfg.PoolMonitor](std::shared_ptr<const event::PoolMonitor>) { return m; }));
  }
  auto p = std::make_shared<pool>(Key(), std::move(cfg), std::move(opts));
  if (p->cfg_.PoolMonitor != nullptr && p->cfg_.PoolMonitor->Event) {
    event::PoolEvent e;
    e.Type = "ConnectionPoolCreated";
    e.Address = p->cfg_.Address.String();
    e.PoolOptions.MaxPoolSize = p->maxSize_;
    e.PoolOptions.MinPoolSize = p->cfg_.MinPoolSize;
    e.PoolOptions.WaitQueueTimeoutMS = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(p->cfg_.MaxIdleTime).count());
    p->cfg_.PoolMonitor->Event(e);
  }
  return p;
}

// A MaxPoolSize of 0 means no practical limit: it becomes the largest int64_t, which still fits
// the semaphore's signed count. maxSize_ reads cfg_ and sem_ reads maxSize_, so the members must
// be declared in that order.
pool::pool(Key, poolConfig cfg, std::vector<ConnectionOption> opts)
    : cfg_(std::move(cfg)),
      opts_(std::move(opts)),
      maxSize_(cfg_.MaxPoolSize != 0 ? cfg_.MaxPoolSize
                                     : static_cast<uint64_t>(std::numeric_limits<int64_t>::max())),
      sem_(static_cast<int64_t>(maxSize_)) {}

pool::~pool() {
  if (maintainer_.joinable()) {
    maintainer_.request_stop();
    rp_cv_.notify_all();
  }
}

// The monitor runs on the calling thread, so a slow handler delays the pool operation that reports
// the event.
void pool::publish(std::string type, uint64_t id, std::string reason) const {
  if (cfg_.PoolMonitor == nullptr || !cfg_.PoolMonitor->Event) return;
  event::PoolEvent e;
  e.Type = std::move(type);
  e.Address = cfg_.Address.String();
  e.ConnectionID = id;
  e.Reason = std::move(reason);
  cfg_.PoolMonitor->Event(e);
}

size_t pool::openedCount() const {
  std::lock_guard lock(mu_);
  return opened_.size();
}

size_t pool::idleCount() const {
  std::lock_guard lock(rp_mu_);
  return idle_.size();
}

// Stores a bare tick count without a lock. Relaxed order is enough because no other data is
// published along with it.
void pool::noteAnswer() {
  lastAnswer_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                    std::memory_order_relaxed);
}

bool pool::answeredSince(SteadyTime t) const {
  return lastAnswer_.load(std::memory_order_relaxed) >= t.time_since_epoch().count();
}

size_t pool::waitingCount() const {
  std::lock_guard lock(rp_mu_);
  return queue_.size();
}

uint64_t pool::totalSize() const {
  std::lock_guard lock(rp_mu_);
  return totalSize_;
}

// connected_ is switched before the first maintain(), since expired() and makeNewConnection() both
// refuse to work in any other state. The first connections are opened on the maintainer thread, so
// this call does not wait for them.
Status pool::connect() {
  int32_t expected = kDisconnected;
  if (!connected_.compare_exchange_strong(expected, kConnected)) return ErrPoolConnected();
  std::vector<ConnPtr> fresh;
  std::vector<ConnPtr> drop;
  {
    std::lock_guard lock(rp_mu_);
    closed_ = false;
    fresh = maintain(&drop);
  }
  dropAll(drop);
  maintainer_ = procutil::PanicSafeGo(
      [this, fresh = std::move(fresh)](std::stop_token stop) mutable {
        maintainLoop(std::move(stop), std::move(fresh));
      },
      nullptr);
  return Status::OK();
}

// The connections in fresh are already in the idle list, so a get() may take one before it is
// opened here; checkOut() handles that case.
void pool::maintainLoop(std::stop_token stop, std::vector<ConnPtr> fresh) {
  for (;;) {
    // Opened here, outside every lock; a disconnect cancels an opening in progress.
    for (const ConnPtr& c : fresh) {
      if (stop.stop_requested()) return;
      c->connect(Context::Background());
    }
    fresh.clear();
    std::vector<ConnPtr> drop;
    {
      std::unique_lock lock(rp_mu_);
      const SteadyTime next = DeadlineAfter(cfg_.MaintainInterval);
      // rp_cv_ is also notified for returned connections and free room. Those wake-ups find
      // closed_ false and sleep on towards the same deadline.
      rp_cv_.wait_until(lock, stop, next, [&] { return closed_; });
      if (stop.stop_requested() || closed_) return;
      fresh = maintain(&drop);
    }
    dropAll(drop);
  }
}

// Needs rp_mu_ held. Expired connections leave the list and the count here but are only collected
// in drop: closing can block, so the caller does it after unlocking. New ones are returned
// unopened for the same reason.
std::vector<pool::ConnPtr> pool::maintain(std::vector<ConnPtr>* drop) {
  std::vector<ConnPtr> fresh;
  if (closed_) return fresh;
  // Walks from the back. erase() returns the element after the erased one, so the next decrement
  // lands on the one before it and none is skipped.
  for (auto it = idle_.end(); it != idle_.begin();) {
    --it;
    if (expired(**it)) {
      drop->push_back(*it);
      --totalSize_;
      it = idle_.erase(it);
    }
  }
  // The oldest idle connections beyond the kept ones, once idle past the time-out:
  // a burst of clients leaves no connections behind it for long.
  while (cfg_.IdleKept > 0 && idle_.size() > cfg_.IdleKept && idle_.back()->idleTimeoutExpired()) {
    // With IdleKept 2 and five idle connections at most three go, starting at the back, where the
    // longest unused lie; the loop stops at the first that has not timed out.
    idle_.back()->expireReason = "idle";
    drop->push_back(std::move(idle_.back()));
    idle_.pop_back();
    --totalSize_;
  }
  // totalSize_ includes checked-out connections: with MinPoolSize 3, one in use and none idle, two
  // are made. After a failure the rest waits for the next round.
  while (totalSize_ < cfg_.MinPoolSize) {
    std::string reason;
    Result<ConnPtr> c = makeNewConnection(&reason);
    if (!c.ok()) break;
    idle_.push_front(*c);
    ++totalSize_;
    fresh.push_back(*c);
  }
  if (!fresh.empty()) rp_cv_.notify_all();
  return fresh;
}

// The first matching check also sets expireReason, which dropAll() later reports as the reason for
// closing. A connection made in generation 4 is stale once clear() has raised the pool to 5.
bool pool::expired(connection& c) const {
  if (connected_.load() != kConnected) {
    c.expireReason = "poolClosed";
    return true;
  }
  if (c.state() == kDisconnected) {
    c.expireReason = "connectionError";
    return true;
  }
  // Kept idle connections are pruned by maintain() only.
  if (cfg_.IdleKept == 0 && c.idleTimeoutExpired()) {
    c.expireReason = "idle";
    return true;
  }
  if (c.generation < generation_.load()) {
    c.expireReason = "stale";
    return true;
  }
  return false;
}

// Needs rp_mu_ held. Takes from the front, where put() adds, so the most recently used connection
// goes first. The returned one stays in totalSize_; those moved to drop are already uncounted and
// must go to dropAll() after unlocking.
pool::ConnPtr pool::takeIdle(std::vector<ConnPtr>* drop) {
  while (!idle_.empty()) {
    ConnPtr c = std::move(idle_.front());
    idle_.pop_front();
    if (!expired(*c)) return c;
    drop->push_back(std::move(c));
    --totalSize_;
    rp_cv_.notify_all();
  }
  return nullptr;
}

// Leaves totalSize_ alone, since whoever filled the list has adjusted it. Call it without rp_mu_:
// closing may wait for an opening to end.
void pool::dropAll(const std::vector<ConnPtr>& conns) {
  for (const ConnPtr& c : conns) {
    removeConnection(c, c->expireReason.empty() ? "poolClosed" : c->expireReason);
    closeConnection(c).IgnoreError();
  }
}

// Gives back both the place in totalSize_ and the semaphore permit of a checkout that failed; c is
// null when no connection was made. It locks rp_mu_ itself. The test for zero is needed because
// disconnect() resets the count while callers may still be at work.
void pool::releaseCounted(const ConnPtr& c, const std::string& reason) {
  if (c != nullptr) removeConnection(c, reason);
  {
    std::lock_guard lock(rp_mu_);
    if (totalSize_ > 0) --totalSize_;
  }
  rp_cv_.notify_all();
  sem_.Release();
}

// Needs rp_mu_ held. With room for 10, 4 counted and MaxConnecting 2, two running openings make
// this false; so does a single orphaned one.
bool pool::mayOpen() const {
  // An opening a caller gave up on lands in the idle list when done: the next caller
  // waits for it instead of adding one more opening to a server that is slow to
  // accept them.
  return totalSize_ < maxSize_ && orphans_ == 0 &&
         (cfg_.MaxConnecting == 0 || connecting_ < cfg_.MaxConnecting);
}

// A connection made by maintain() may not be opened yet, in which case it opens under this
// caller's context. On success the permit stays with the connection until put().
Result<std::shared_ptr<connection>> pool::checkOut(const ContextPtr& ctx, ConnPtr c) {
  if (c->state() == kInitialized) c->connect(ctx);
  if (Status err = c->wait(); !err.ok()) {
    releaseCounted(c, "connectionError");
    publish("ConnectionCheckOutFailed", 0, "connectionError");
    return err;
  }
  publish("ConnectionCheckedOut", c->poolID);
  return c;
}

// Holds one permit from Acquire() on, and each way out without a connection must release it
// exactly once: through fail(), releaseCounted() or openFor(). login is used only if a new
// connection is made; an idle one is handed out as it is.
Result<std::shared_ptr<connection>> pool::get(const ContextPtr& ctx_in,
                                              std::shared_ptr<driver::Handshaker> login) {
  const ContextPtr& ctx = ctx_in != nullptr ? ctx_in : Context::Background();
  if (connected_.load() != kConnected) {
    publish("ConnectionCheckOutFailed", 0, "poolClosed");
    return ErrPoolDisconnected();
  }
  if (Status s = sem_.Acquire(*ctx); !s.ok()) {
    publish("ConnectionCheckOutFailed", 0, "timeout");
    return MakeError<WaitQueueTimeoutError>(s);
  }
  std::unique_lock lock(rp_mu_);
  // Served in arrival order: a caller acts only at the front of the queue, and leaves
  // it when served or when it gives up, so that a login that arrived first is not
  // passed by later ones while the server is slow to give out connections.
  const uint64_t ticket = nextTicket_++;
  queue_.push_back(ticket);
  // A caller that gives up may stand anywhere in the queue, hence the search. The wake-up lets the
  // new front caller act.
  auto leave = [&] {
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    rp_cv_.notify_all();
  };
  // Call with the lock held; it unlocks before publishing, so the monitor does not run under
  // rp_mu_ here.
  auto fail = [&](Status st, const char* reason) -> Status {
    leave();
    lock.unlock();
    publish("ConnectionCheckOutFailed", 0, reason);
    sem_.Release();
    return st;
  };
  while (connected_.load() == kConnected) {
    if (queue_.front() != ticket) {
      Status waited = concurrency_internal::WaitOn(rp_cv_, lock, *ctx, std::nullopt, [&] {
        return queue_.front() == ticket || connected_.load() != kConnected;
      });
      if (!waited.ok()) return fail(waited, "timeout");
      continue;
    }
    std::vector<ConnPtr> drop;
    ConnPtr c = takeIdle(&drop);
    if (c != nullptr) {
      leave();
      lock.unlock();
      dropAll(drop);
      return checkOut(ctx, c);
    }
    // Only expired connections were found. Closing them needs the lock released, so the state is
    // examined afresh afterwards, with the place in the queue kept.
    if (!drop.empty()) {
      lock.unlock();
      dropAll(drop);
      lock.lock();
      continue;
    }
    // Checked after the idle list: a caller whose context has ended can still get an idle
    // connection but starts no new opening.
    if (Status e = ctx->Err(); !e.ok()) return fail(e, "timeout");
    if (mayOpen()) {
      // Counted before the lock is released, so that the next caller's mayOpen() already sees this
      // opening and the limits hold.
      ++totalSize_;
      ++connecting_;
      leave();
      lock.unlock();
      std::string reason;
      Result<ConnPtr> made = makeNewConnection(&reason, login);
      if (!made.ok()) {
        {
          std::lock_guard relock(rp_mu_);
          --connecting_;
        }
        publish("ConnectionCheckOutFailed", 0, reason);
        releaseCounted(nullptr, reason);
        return made.status();
      }
      return openFor(ctx, *made);
    }
    // Every counted connection is checked out or opening: sleep until one comes back,
    // an opening ends, room frees up, the pool closes or the context ends.
    Status waited = concurrency_internal::WaitOn(rp_cv_, lock, *ctx, std::nullopt, [&] {
      return !idle_.empty() || mayOpen() || connected_.load() != kConnected;
    });
    if (!waited.ok()) return fail(waited, "timeout");
  }
  return fail(ErrPoolDisconnected(), "poolClosed");
}

// Expects the caller to hold a permit and to have counted the connection in totalSize_ and
// connecting_. The task lowers connecting_ when the opening ends; the remaining accounting falls
// to the caller, or to the task if the caller has left.
Result<std::shared_ptr<connection>> pool::openFor(const ContextPtr& ctx, ConnPtr fresh) {
  // The opening runs on a task of its own, bounded by the connect time-out, not by
  // this caller's context: a caller that gives up (a login past its deadline), or takes
  // a connection handed back meanwhile, leaves it to finish into the idle list. Cut
  // short, its place in a slow server's accept queue would be wasted, and every later
  // opening would wait behind the ones given up.
  struct Opening {
    // done and orphaned change only under rp_mu_, so exactly one side settles the outcome: the
    // caller if it sees done first, the task if it finds orphaned set.
    bool done = false, orphaned = false;
    Status err;
  };
  auto opening = std::make_shared<Opening>();
  procutil::PanicSafeGo(
      [self = shared_from_this(), fresh, opening] {
        fresh->connect(Context::Background());
        Status err = fresh->wait();
        std::unique_lock lock(self->rp_mu_);
        opening->done = true;
        opening->err = err;
        --self->connecting_;
        if (!opening->orphaned) {
          lock.unlock();
          self->rp_cv_.notify_all();
          return;
        }
        --self->orphans_;
        // A connection logged in for one user is not kept, as the idle list serves anyone. A kept
        // one needs no change to totalSize_, having been counted since get().
        const bool keep =
            err.ok() && !self->closed_ && !fresh->forOneLogin && !self->expired(*fresh);
        if (keep) {
          self->idle_.push_front(fresh);
        } else if (self->totalSize_ > 0) {
          --self->totalSize_;
        }
        lock.unlock();
        self->rp_cv_.notify_all();
        if (!keep) {
          self->removeConnection(fresh, err.ok() ? fresh->expireReason : "connectionError");
          self->closeConnection(fresh).IgnoreError();
        }
      },
      nullptr)
      .detach();
  std::unique_lock lock(rp_mu_);
  for (;;) {
    Status waited = concurrency_internal::WaitOn(rp_cv_, lock, *ctx, std::nullopt,
                                                 [&] { return opening->done || !idle_.empty(); });
    // Tested before the wait status, so an opening that finished just as the context ended is
    // still used.
    if (opening->done) break;
    std::vector<ConnPtr> drop;
    ConnPtr idle = waited.ok() ? takeIdle(&drop) : nullptr;
    if (idle == nullptr && drop.empty() && waited.ok()) continue;
    if (idle == nullptr && !drop.empty()) {
      lock.unlock();
      dropAll(drop);
      lock.lock();
      continue;
    }
    // The caller leaves with an idle connection, whose checkout takes over the permit, or because
    // its context ended. Until the task finishes, orphans_ keeps mayOpen() false.
    opening->orphaned = true;
    ++orphans_;
    lock.unlock();
    dropAll(drop);
    if (idle != nullptr) return checkOut(ctx, idle);
    publish("ConnectionCheckOutFailed", 0, "timeout");
    // Only the permit goes back. The opening still occupies its place in totalSize_, which the
    // task keeps or frees.
    sem_.Release();
    return waited;
  }
  lock.unlock();
  if (!opening->err.ok()) {
    releaseCounted(fresh, "connectionError");
    publish("ConnectionCheckOutFailed", 0, "connectionError");
    return opening->err;
  }
  publish("ConnectionCheckedOut", fresh->poolID);
  return fresh;
}

// Creates and registers a connection without opening it. maintain() calls this with rp_mu_ held,
// so it must not take that lock. A login gets its own copy of the options, leaving opts_ unchanged
// for other connections.
Result<std::shared_ptr<connection>> pool::makeNewConnection(
    std::string* reason, const std::shared_ptr<driver::Handshaker>& login) {
  Result<ConnPtr> made = [&] {
    if (login == nullptr) return connection::newConnection(cfg_.Address, opts_);
    std::vector<ConnectionOption> opts = opts_;
    opts.push_back(WithHandshaker([login](HandshakerPtr) { return login; }));
    return connection::newConnection(cfg_.Address, opts);
  }();
  if (!made.ok()) {
    *reason = "connectionError";
    return made.status();
  }
  ConnPtr c = *made;
  c->forOneLogin = login != nullptr;
  c->owner = weak_from_this();
  c->poolID = ++nextid_;
  // Taken at creation, so a clear() during the opening already makes the connection stale.
  c->generation = generation_.load();
  publish("ConnectionCreated", c->poolID);
  {
    // disconnect() changes connected_ before it copies opened_ under mu_. A connection registered
    // here is therefore in that copy, or this check sees the change and closes it.
    std::lock_guard lock(mu_);
    if (connected_.load() == kConnected) {
      opened_[c->poolID] = c;
      return c;
    }
  }
  publish("ConnectionClosed", c->poolID, "poolClosed");
  closeConnection(c).IgnoreError();
  *reason = "poolClosed";
  return ErrPoolDisconnected();
}

// The connection enters the idle list before the permit is released, so a caller that was waiting
// for the permit can find it there.
Status pool::put(const std::shared_ptr<connection>& c) {
  publish("ConnectionCheckedIn", c != nullptr ? c->poolID : 0);
  if (c == nullptr || c->owner.lock().get() != this) {
    // Only this pool's get hands out connections that come back here.
    throw InternalFault("a connection was handed back to a pool that did not make it");
  }
  std::vector<ConnPtr> drop;
  {
    std::lock_guard lock(rp_mu_);
    // A connection of one login is logged in as its user: never idle for another.
    if (c->forOneLogin || expired(*c)) {
      drop.push_back(c);
      if (totalSize_ > 0) --totalSize_;
    } else {
      idle_.push_front(c);
    }
  }
  rp_cv_.notify_all();
  dropAll(drop);
  sem_.Release();
  return Status::OK();
}

// Closes nothing itself. Idle connections of older generations go at the next takeIdle() or
// maintain(), checked-out ones when they are put back.
void pool::clear() {
  publish("ConnectionPoolCleared");
  ++generation_;
}

Status pool::closeConnection(const ConnPtr& c) {
  if (c->owner.lock().get() != this) return ErrWrongPool();
  // An opening is still running: cancel it and wait for its end, so that close() does not overlap
  // with it.
  if (c->state() == kConnected && !c->connectDone()) {
    c->closeConnectContext();
    c->wait().IgnoreError();
  }
  if (Status s = c->close(); !s.ok())
    return MakeConnectionError(c->id(), s, "failed to close net.Conn");
  return Status::OK();
}

// May be called twice for one connection: only the call that erases the entry publishes the event.
// Emptying opened_ wakes a disconnect() that is waiting for checked-out connections.
void pool::removeConnection(const ConnPtr& c, const std::string& reason) {
  bool removed = false;
  {
    std::lock_guard lock(mu_);
    removed = opened_.erase(c->poolID) > 0;
    if (opened_.empty()) opened_cv_.notify_all();
  }
  if (removed) publish("ConnectionClosed", c->poolID, reason);
}

// The state changes first so that get() and put() stop reusing connections, and stays
// kDisconnecting until the maintainer has ended, so connect() cannot start a second one meanwhile.
// It joins that thread and so must not run on it.
Status pool::disconnect(const ContextPtr& ctx_in) {
  const ContextPtr& ctx = ctx_in != nullptr ? ctx_in : Context::Background();
  int32_t expected = kConnected;
  if (!connected_.compare_exchange_strong(expected, kDisconnecting)) return ErrPoolDisconnected();
  if (maintainer_.joinable()) maintainer_.request_stop();
  std::vector<ConnPtr> drop;
  {
    std::lock_guard lock(rp_mu_);
    for (ConnPtr& c : idle_) {
      c->expireReason = "poolClosed";
      drop.push_back(std::move(c));
      if (totalSize_ > 0) --totalSize_;
    }
    idle_.clear();
    closed_ = true;
  }
  rp_cv_.notify_all();
  dropAll(drop);
  ++generation_;
  // Without a deadline there is no grace period: connections in use are closed at once.
  if (ctx->Deadline()) {
    // Checked-out connections get until the deadline to come back.
    std::unique_lock lock(mu_);
    concurrency_internal::WaitOn(opened_cv_, lock, *ctx, std::nullopt, [&] {
      return opened_.empty();
    }).IgnoreError();
  }
  // Works on a copy because removeConnection() locks mu_ and erases from opened_.
  std::vector<ConnPtr> rest;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, c] : opened_) rest.push_back(c);
  }
  for (const ConnPtr& c : rest) {
    removeConnection(c, "poolClosed");
    closeConnection(c).IgnoreError();
  }
  // Joined only after the connections are closed: that cancels an opening the maintainer may be
  // in, which the join would otherwise have to wait out.
  if (maintainer_.joinable()) {
    rp_cv_.notify_all();
    maintainer_.join();
  }
  connected_.store(kDisconnected);
  {
    std::lock_guard lock(rp_mu_);
    totalSize_ = 0;
  }
  publish("ConnectionPoolClosed");
  return Status::OK();
}

}  // namespace dravo::topology
