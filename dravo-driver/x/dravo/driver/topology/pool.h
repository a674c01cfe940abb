// The connection pool of one server: the connections to one address that operations
// check out and hand back. A FIFO semaphore bounds the checked-out connections; callers
// holding a permit are served in arrival order, each an idle connection or, while fewer
// than the bound are being opened, one it opens; the idle connections wait in a
// last-in, first-out list for reuse; every connection made (idle, checked out or
// opening) counts against the maximum; useless connections (pool closed, broken, idle
// too long, made before the last clear) are dropped; a maintenance task keeps the
// minimum ready; clear() raises the generation so that every older connection is
// dropped when next met.
//
// Thread-safety: every method may be called from any task. A task that holds a permit
// but finds neither an idle connection nor room sleeps on a condition variable until a
// connection comes back, room frees up, its context ends or the pool closes. Sockets
// are never closed under a lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dravo-driver/x/dravo/driver/topology/connection.h"
#include "internal/concurrency/semaphore.h"

namespace dravo::topology {

inline constexpr Duration maintainInterval = std::chrono::seconds(60);

struct poolConfig {
  address::Address Address;
  uint64_t MinPoolSize = 0;
  uint64_t MaxPoolSize = 0;  // 0: no limit
  Duration MaxIdleTime{0};   // 0: none
  std::shared_ptr<const event::PoolMonitor> PoolMonitor;
  Duration MaintainInterval = maintainInterval;
  // With any, the idle time-out spares this many idle connections (the most recently
  // handed back) and closes the rest from the maintenance task.
  uint64_t IdleKept = 0;
  // Openings under way at once, those whose callers gave up included; 0: no limit. A
  // server slow to accept connections then serves waiting callers with the connections
  // others hand back instead of taking ever more openings into its accept queue.
  uint64_t MaxConnecting = 0;
};

class pool : public std::enable_shared_from_this<pool> {
  struct Key {
    explicit Key() = default;
  };

 public:
  static Result<std::shared_ptr<pool>> newPool(poolConfig cfg, std::vector<ConnectionOption> opts);
  pool(Key, poolConfig cfg, std::vector<ConnectionOption> opts);
  ~pool();
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;

  // ErrPoolConnected unless the pool is disconnected; starts the opening of the
  // minimum number of connections and the maintenance task.
  Status connect();
  // Checks a connection out; the caller holds a permit until it hands it back. With
  // `login`, a connection the pool opens for this caller runs that handshaker instead
  // of its own (one login's credentials carried in the handshake) and is marked
  // forOneLogin: it is never handed to another caller, and its opening, if the caller
  // gives up on it, is closed rather than kept idle. An idle connection still serves
  // such a caller first, as for any other.
  Result<std::shared_ptr<connection>> get(const ContextPtr& ctx,
                                          std::shared_ptr<driver::Handshaker> login = nullptr);
  // Hands a connection back. REQUIRES: it came from this pool's get.
  Status put(const std::shared_ptr<connection>& c);
  // Makes every connection made so far stale.
  void clear();
  // Closes every connection, waiting (while ctx has a deadline) for checked-out ones
  // to come back first, and stops the maintenance task.
  Status disconnect(const ContextPtr& ctx);

  uint64_t generation() const { return generation_.load(); }
  int32_t state() const { return connected_.load(); }
  const address::Address& address() const { return cfg_.Address; }
  // For tests and diagnostics.
  size_t openedCount() const;
  size_t idleCount() const;
  // Callers holding a permit that wait for a connection.
  size_t waitingCount() const;
  // Callers waiting for a permit: the pool is at its maximum.
  size_t permitWaitingCount() const { return sem_.waiters(); }
  // Notes that one of the pool's connections read a reply.
  void noteAnswer();
  // Whether one of the pool's connections read a reply at or after `t`.
  bool answeredSince(SteadyTime t) const;
  uint64_t totalSize() const;

 private:
  using ConnPtr = std::shared_ptr<connection>;
  void publish(std::string type, uint64_t id = 0, std::string reason = {}) const;
  Result<ConnPtr> makeNewConnection(std::string* reason,
                                    const std::shared_ptr<driver::Handshaker>& login = nullptr);
  // Opens `fresh` (counted, not yet opened) for a caller that waits while ctx lasts.
  Result<ConnPtr> openFor(const ContextPtr& ctx, ConnPtr fresh);
  // Hands out an idle connection taken by a caller holding a permit (opening it first if
  // the maintenance task made it and has not yet).
  Result<ConnPtr> checkOut(const ContextPtr& ctx, ConnPtr c);
  // REQUIRES: rp_mu_ held. Whether the caller at the front may open a connection.
  bool mayOpen() const;
  Status closeConnection(const ConnPtr& c);
  void removeConnection(const ConnPtr& c, const std::string& reason);
  // Drops what was collected under the resource lock: out of opened, then closed.
  void dropAll(const std::vector<ConnPtr>& conns);
  // REQUIRES: rp_mu_ held. Sets expireReason when it answers true.
  bool expired(connection& c) const;
  // REQUIRES: rp_mu_ held. The newest usable idle connection; expired ones met on the
  // way are uncounted and moved to *drop.
  ConnPtr takeIdle(std::vector<ConnPtr>* drop);
  // REQUIRES: rp_mu_ held. Prunes expired idle connections and makes new ones up to
  // the minimum (returned, for opening outside the lock).
  std::vector<ConnPtr> maintain(std::vector<ConnPtr>* drop);
  void releaseCounted(const ConnPtr& c, const std::string& reason);
  void maintainLoop(std::stop_token stop, std::vector<ConnPtr> fresh);

  poolConfig cfg_;
  std::vector<ConnectionOption> opts_;
  uint64_t maxSize_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int32_t> connected_{kDisconnected};
  std::atomic<uint64_t> nextid_{0};
  std::atomic<int64_t> lastAnswer_{0};  // steady-clock ticks of the last reply read
  Semaphore sem_;

  mutable std::mutex mu_;  // guards opened_
  std::condition_variable_any opened_cv_;
  std::map<uint64_t, ConnPtr> opened_;

  // The resource pool. Taken before mu_ when both are needed.
  mutable std::mutex rp_mu_;
  std::condition_variable_any rp_cv_;
  std::deque<ConnPtr> idle_;  // front: the most recently returned
  uint64_t totalSize_ = 0;
  bool closed_ = false;
  uint64_t orphans_ = 0;     // openings under way whose callers gave up
  uint64_t connecting_ = 0;  // openings under way
  // The callers holding a permit that wait for a connection, in arrival order.
  std::deque<uint64_t> queue_;
  uint64_t nextTicket_ = 0;

  // Declared last: joined before anything it uses goes away.
  std::jthread maintainer_;
};

}  // namespace dravo::topology
