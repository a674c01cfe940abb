#include "dravo-driver/x/dravo/driver/topology/pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "dravo-driver/x/dravo/driver/topology/test_util.h"

namespace dravo::topology {
namespace {

using namespace std::chrono_literals;
using testing::Const;
using testing::FakeListener;

struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<event::PoolEvent> events;
  std::shared_ptr<const event::PoolMonitor> monitor() {
    auto m = std::make_shared<event::PoolMonitor>();
    m->Event = [this](const event::PoolEvent& e) {
      std::lock_guard lock(mu);
      events.push_back(e);
      cv.notify_all();
    };
    return m;
  }
  int count(const std::string& type, const std::string& reason = "") {
    std::lock_guard lock(mu);
    return countLocked(type, reason);
  }
  // Waits until n events of the type have been published; the bound only keeps a broken
  // pool from hanging the test.
  bool waitFor(const std::string& type, const std::string& reason, int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 60s, [&] { return countLocked(type, reason) >= n; });
  }

 private:
  int countLocked(const std::string& type, const std::string& reason) const {
    int n = 0;
    for (const auto& e : events) n += e.Type == type && (reason.empty() || e.Reason == reason);
    return n;
  }
};

std::shared_ptr<pool> Make(const std::string& addr, uint64_t min, uint64_t max,
                           std::shared_ptr<const event::PoolMonitor> mon = nullptr) {
  poolConfig cfg;
  cfg.Address = address::Address(addr);
  cfg.MinPoolSize = min;
  cfg.MaxPoolSize = max;
  cfg.PoolMonitor = std::move(mon);
  auto p = pool::newPool(cfg, {});
  if (!p.ok()) throw InternalFault(p.status().ToString());
  return *p;
}

TEST(PoolTest, MinimumIsOpenedAndStaleConnectionsAreDroppedAfterClear) {
  FakeListener peer([](netconn::ConnPtr) {});
  Recorder rec;
  auto p = Make(peer.address(), 2, 0, rec.monitor());
  ASSERT_TRUE(p->connect().ok());
  EXPECT_EQ(p->connect().ToString(), "attempted to Connect to an already connected pool");
  EXPECT_EQ(p->totalSize(), 2u);
  auto c = p->get(Context::Background());
  ASSERT_TRUE(c.ok()) << c.status().ToString();
  EXPECT_EQ(p->totalSize(), 2u);  // took one of the two, made no third
  EXPECT_EQ((*c)->poolID, 2u);    // the newer one

  p->clear();
  auto d = p->get(Context::Background());
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(rec.count("ConnectionClosed", "stale"), 1);
  EXPECT_EQ((*d)->generation, 1u);
  ASSERT_TRUE(p->put(*c).ok());  // stale: dropped at once
  EXPECT_EQ(rec.count("ConnectionClosed", "stale"), 2);
  EXPECT_EQ((*c)->state(), kDisconnected);
  ASSERT_TRUE(p->put(*d).ok());
  EXPECT_EQ(p->idleCount(), 1u);
  ASSERT_TRUE(p->disconnect(Context::Background()).ok());
  EXPECT_EQ(p->openedCount(), 0u);
  EXPECT_EQ(p->disconnect(Context::Background()).ToString(),
            "attempted to check out a connection from closed connection pool");
}

TEST(PoolTest, WaitQueueTimeout) {
  FakeListener peer([](netconn::ConnPtr) {});
  auto p = Make(peer.address(), 0, 1);
  ASSERT_TRUE(p->connect().ok());
  auto held = p->get(Context::Background());
  ASSERT_TRUE(held.ok());
  auto [ctx, cancel] = WithTimeout(Context::Background(), 100ms);
  auto r = p->get(ctx);
  ASSERT_FALSE(r.ok());
  ASSERT_NE(r.status().As<WaitQueueTimeoutError>(), nullptr);
  EXPECT_EQ(r.status().ToString(),
            "timed out while checking out a connection from connection pool: context deadline "
            "exceeded");
  EXPECT_EQ(WaitQueueTimeoutError(Status()).Message(),
            "timed out while checking out a connection from connection pool");
  // A waiter gets the connection that comes back.
  // Handed back once the caller below waits for it.
  std::jthread back([&] {
    for (int i = 0; i < 2000 && p->permitWaitingCount() < 1; ++i) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(p->permitWaitingCount(), 1u);
    p->put(*held).IgnoreError();
  });
  auto again = p->get(Context::Background());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->poolID, (*held)->poolID);
  back.join();
  ASSERT_TRUE(p->put(*again).ok());
  ASSERT_TRUE(p->disconnect(Context::Background()).ok());
}

TEST(PoolTest, WaitersSleepUntilRoomFreesUp) {
  // A third caller waits, and gets a connection once a broken one comes back.
  FakeListener peer([](netconn::ConnPtr) {});
  auto p = Make(peer.address(), 0, 2);
  ASSERT_TRUE(p->connect().ok());
  auto a = p->get(Context::Background());
  auto b = p->get(Context::Background());
  ASSERT_TRUE(a.ok() && b.ok());
  std::atomic<bool> got{false};
  std::jthread waiter([&] {
    auto c = p->get(Context::Background());
    got = c.ok();
    if (c.ok()) p->put(*c).IgnoreError();
  });
  // The put below comes while the third caller waits for room.
  for (int i = 0; i < 2000 && p->permitWaitingCount() < 1; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(p->permitWaitingCount(), 1u);
  EXPECT_FALSE(got.load());
  (*a)->close().IgnoreError();  // broken: dropped when handed back, making room
  ASSERT_TRUE(p->put(*a).ok());
  waiter.join();
  EXPECT_TRUE(got.load());
  ASSERT_TRUE(p->put(*b).ok());
  ASSERT_TRUE(p->disconnect(Context::Background()).ok());
}

TEST(PoolTest, DisconnectClosesCheckedOutConnectionsAndLaterPutDropsThem) {
  FakeListener peer([](netconn::ConnPtr) {});
  auto p = Make(peer.address(), 0, 0);
  ASSERT_TRUE(p->connect().ok());
  std::vector<std::shared_ptr<connection>> held;
  for (int i = 0; i < 5; ++i) {
    auto c = p->get(Context::Background());
    ASSERT_TRUE(c.ok());
    held.push_back(*c);
  }
  ASSERT_TRUE(p->disconnect(Context::Background()).ok());
  for (auto& c : held) {
    EXPECT_EQ(c->state(), kDisconnected);
    EXPECT_TRUE(p->put(c).ok());
  }
  EXPECT_TRUE(p->get(Context::Background()).status().Is(ErrPoolDisconnected()));
}

TEST(PoolTest, FailedOpeningGivesItsPermitBack) {
  std::string gone;
  {
    FakeListener l([](netconn::ConnPtr) {});
    gone = l.address();
  }
  auto p = Make(gone, 0, 1);
  ASSERT_TRUE(p->connect().ok());
  for (int i = 0; i < 3; ++i) {
    auto r = p->get(Context::Background());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.status().As<ConnectionError>(), nullptr);
  }
  EXPECT_EQ(p->totalSize(), 0u);
  ASSERT_TRUE(p->disconnect(Context::Background()).ok());
}

}  // namespace
}  // namespace dravo::topology

namespace dravo::topology {
namespace {

// Connections handed back by a burst of callers close once idle past the time-out,
// from the maintenance task, but for the most recently used ones the pool keeps; a
// kept one is still handed out after the time-out.
TEST(PoolTest, IdleConnectionsBeyondTheKeptOnesClose) {
  FakeListener peer([](netconn::ConnPtr) {});
  Recorder rec;
  poolConfig cfg;
  cfg.Address = address::Address(peer.address());
  cfg.PoolMonitor = rec.monitor();
  cfg.MaxIdleTime = 50ms;
  cfg.MaintainInterval = 50ms;
  cfg.IdleKept = 2;
  auto made = pool::newPool(cfg, {});
  ASSERT_TRUE(made.ok()) << made.status().ToString();
  auto p = *made;
  ASSERT_TRUE(p->connect().ok());
  std::vector<std::shared_ptr<connection>> burst;
  for (int i = 0; i < 5; ++i) {
    auto c = p->get(Context::Background());
    ASSERT_TRUE(c.ok()) << c.status().ToString();
    burst.push_back(*c);
  }
  for (const auto& c : burst) ASSERT_TRUE(p->put(c).ok());
  EXPECT_EQ(p->idleCount(), 5u);
  // The pool counts a connection out before it publishes its closing.
  ASSERT_TRUE(rec.waitFor("ConnectionClosed", "idle", 3));
  EXPECT_EQ(p->totalSize(), 2u);
  EXPECT_EQ(rec.count("ConnectionClosed", "idle"), 3);
  // The kept ones are the last handed back, and they still serve.
  auto again = p->get(Context::Background());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->poolID, burst.back()->poolID);
  ASSERT_TRUE(p->put(*again).ok());
  ASSERT_TRUE(p->disconnect(Context::Background()).ok());
}

// Lets its first `free` handshakes through and answers the later ones once released: a
// server slow to accept new connections. Counts the handshakes begun.
class HeldHandshaker : public driver::Handshaker {
 public:
  explicit HeldHandshaker(int free = 0) : free_(free) {}
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  int Begun() {
    std::lock_guard lock(mu_);
    return begun_;
  }
  Result<driver::HandshakeInformation> GetHandshakeInformation(const ContextPtr& ctx,
                                                               const address::Address& addr,
                                                               driver::Connection&) override {
    std::unique_lock lock(mu_);
    if (++begun_ > free_ &&
        !cv_.wait_for(lock, ctx->StopToken(), std::chrono::minutes(1), [&] { return released_; })) {
      return NewError("the handshake was not released");
    }
    driver::HandshakeInformation info;
    info.Description.Addr = addr;
    return info;
  }
  Status FinishHandshake(const ContextPtr&, driver::Connection&) override { return Status::OK(); }

 private:
  const int free_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool released_ = false;
  int begun_ = 0;
};

// An opening whose caller gave up (a login past its deadline) goes on, and the next
// caller waits for it rather than adding another opening to a server slow to accept.
TEST(PoolTest, OpeningGivenUpServesTheNextCaller) {
  FakeListener peer([](netconn::ConnPtr) {});
  Recorder rec;
  poolConfig cfg;
  cfg.Address = address::Address(peer.address());
  cfg.PoolMonitor = rec.monitor();
  auto held = std::make_shared<HeldHandshaker>();
  auto made = pool::newPool(cfg, {WithHandshaker(Const<HandshakerPtr>(held))});
  ASSERT_TRUE(made.ok()) << made.status().ToString();
  auto p = *made;
  ASSERT_TRUE(p->connect().ok());
  {
    auto [ctx, cancel] = WithTimeout(Context::Background(), 50ms);
    auto r = p->get(ctx);
    cancel();
    EXPECT_FALSE(r.ok());
  }
  EXPECT_EQ(p->totalSize(), 1u);  // still opening
  Result<std::shared_ptr<connection>> next = NewError("not yet");
  std::thread caller([&] { next = p->get(Context::Background()); });
  held->Release();
  caller.join();
  ASSERT_TRUE(next.ok()) << next.status().ToString();
  EXPECT_EQ((*next)->poolID, 1u);
  EXPECT_EQ(rec.count("ConnectionCreated"), 1);
  ASSERT_TRUE(p->put(*next).ok());
  ASSERT_TRUE(p->disconnect(Context::Background()).ok());
}

// At the bound of openings at once, a caller waits in line for a connection handed back
// (or for an opening to end) instead of adding an opening; a caller waiting on its own
// opening takes a connection handed back first, and its opening serves the next caller.
TEST(PoolTest, OpeningsAtOnceAreBoundedAndCallersTakeWhatComesBackFirst) {
  FakeListener peer([](netconn::ConnPtr) {});
  Recorder rec;
  poolConfig cfg;
  cfg.Address = address::Address(peer.address());
  cfg.PoolMonitor = rec.monitor();
  cfg.MaxConnecting = 1;
  auto slow = std::make_shared<HeldHandshaker>(1);
  auto made = pool::newPool(cfg, {WithHandshaker(Const<HandshakerPtr>(slow))});
  ASSERT_TRUE(made.ok()) << made.status().ToString();
  auto p = *made;
  ASSERT_TRUE(p->connect().ok());
  auto first = p->get(Context::Background());
  ASSERT_TRUE(first.ok()) << first.status().ToString();
  // The second caller opens a connection the server holds; the third, arriving while
  // that opening is under way, waits in line.
  Result<std::shared_ptr<connection>> second = NewError("not yet"), third = NewError("not yet");
  std::thread opener([&] { second = p->get(Context::Background()); });
  for (int i = 0; i < 2000 && slow->Begun() < 2; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(slow->Begun(), 2);
  std::thread waiter([&] { third = p->get(Context::Background()); });
  for (int i = 0; i < 2000 && p->waitingCount() < 1; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(p->waitingCount(), 1u);
  EXPECT_EQ(slow->Begun(), 2);
  // The connection handed back serves one of the two; the held opening the other.
  ASSERT_TRUE(p->put(*first).ok());
  slow->Release();
  opener.join();
  waiter.join();
  ASSERT_TRUE(second.ok()) << second.status().ToString();
  ASSERT_TRUE(third.ok()) << third.status().ToString();
  EXPECT_NE((*second)->poolID, (*third)->poolID);
  EXPECT_EQ(rec.count("ConnectionCreated"), 2);
  EXPECT_EQ(slow->Begun(), 2);
  ASSERT_TRUE(p->put(*second).ok());
  ASSERT_TRUE(p->put(*third).ok());
  ASSERT_TRUE(p->disconnect(Context::Background()).ok());
}

TEST(PooledConnectionTest, CloseExpireAndTheClosedForms) {
  testing::FakeListener peer([](netconn::ConnPtr) {});
  auto p = Make(peer.address(), 0, 0);
  ASSERT_TRUE(p->connect().ok());
  auto c = p->get(Context::Background());
  ASSERT_TRUE(c.ok());
  Connection held(*c, p);
  EXPECT_TRUE(held.Alive());
  EXPECT_FALSE(held.Stale());
  EXPECT_EQ(held.ID(), (*c)->id());
  ASSERT_TRUE(held.Expire().ok());
  EXPECT_FALSE(held.Alive());
  EXPECT_TRUE(held.Stale());
  EXPECT_EQ(held.ID(), "<closed>");
  EXPECT_EQ(held.Address().String(), "0.0.0.0:27017");
  EXPECT_EQ((*c)->state(), kDisconnected);
  EXPECT_EQ(p->idleCount(), 0u);  // dropped, not kept
  Buffer buf;
  Status s = held.ReadWireMessage(Context::Background(), &buf);
  EXPECT_TRUE(s.Is(ErrConnectionClosed()));
  EXPECT_EQ(s.ToString(), "connection(<closed>) connection is closed");
  EXPECT_TRUE(held.Close().ok());  // nothing to hand back any more
  ASSERT_TRUE(p->disconnect(Context::Background()).ok());
}

}  // namespace
}  // namespace dravo::topology
