/*
 * Exercises the monitor tree and MemoryIter through exact byte counts and full error texts. The
 * monitor tests build a root, usually hang children under it, and check after a refusal that the
 * counts are back where they were. The iterator tests charge a monitor by hand, then let a small
 * in-memory row source drive the releases. Error texts matter because each monitor on the refusing
 * path adds its name in front, which shows where a refusal arose.
 */
#include "evaluator/memory/monitor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dravo::memory {
namespace {

// Creates a child and unwraps the result, for tests in which creation is expected to succeed.
std::shared_ptr<Monitor> Child(const std::shared_ptr<SQLDMonitor>& parent, std::string name,
                               uint64_t limit) {
  Result<std::shared_ptr<Monitor>> r = parent->CreateChild(std::move(name), limit);
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return *r;
}

TEST(MonitorTest, RefusesPastTheLimitAndKeepsItsCount) {
  auto conn = SQLDMonitor::NewRoot("Connection", 100);
  ASSERT_TRUE(conn->Acquire(60).ok());
  ASSERT_TRUE(conn->Acquire(40).ok());  // reaching the limit exactly is allowed
  // The total would become 101. The peak checked below stays at 100 because a refused acquisition
  // returns before the peak is updated.
  Status st = conn->Acquire(1);
  EXPECT_EQ(st.ToString(),
            "Connection - an acquisition of 1 bytes pushes total allocation over the limit of 100");
  EXPECT_EQ(conn->Allocated(), 100u);
  EXPECT_EQ(conn->PeakAllocated(), 100u);
}

TEST(MonitorTest, AncestorRefusalIsWrappedByEveryLevelAndUndone) {
  auto server = SQLDMonitor::NewRoot("Server", 0);
  auto conn = Child(server, "Connection", 50);
  auto* c = static_cast<SQLDMonitor*>(conn.get());
  // The stage has limit 0, so only the connection's limit of 50 can refuse in this chain.
  auto stage = c->CreateChild("JoinStage", 0);
  ASSERT_TRUE(stage.ok());
  ASSERT_TRUE((*stage)->Acquire(5).ok());
  // The stage first counts 65, which its own limit allows; the connection then reaches 65, passes
  // 50 and refuses. Each takes its 60 back, and the server is never asked. The names read from the
  // outermost wrapper, the stage, to the monitor that refused.
  Status st = (*stage)->Acquire(60);
  EXPECT_EQ(st.ToString(),
            "JoinStage - Connection - an acquisition of 60 bytes pushes total allocation over the "
            "limit of 50");
  EXPECT_EQ((*stage)->Allocated(), 5u);
  EXPECT_EQ(conn->Allocated(), 5u);
  EXPECT_EQ(server->Allocated(), 5u);
}

TEST(MonitorTest, ReleaseAndExcludeRefuseMoreThanCounted) {
  auto parent = SQLDMonitor::NewRoot("Connection", 0);
  auto child = Child(parent, "GroupByStage", 0);
  ASSERT_TRUE(child->Acquire(5).ok());
  // Releasing 10 of 5 fails in the child itself, so the parent is not asked and both counts stay
  // at 5.
  EXPECT_EQ(child->Release(10).ToString(),
            "GroupByStage - memory released is more than has been acquired");
  EXPECT_EQ(child->Allocated(), 5u);
  EXPECT_EQ(parent->Allocated(), 5u);
  ASSERT_TRUE(child->Include(3).ok());
  EXPECT_EQ(parent->Allocated(), 5u);  // inclusion counts here only
  // The child now holds 5 acquired and 3 included bytes, 8 in all, so excluding 9 is refused.
  EXPECT_EQ(child->Exclude(9).ToString(),
            "GroupByStage - memory excluded is more than has been allocated");
  // The included bytes have to leave through Exclude: releasing all 8 would ask the parent for
  // more than the 5 it counted.
  ASSERT_TRUE(child->Exclude(3).ok());
  ASSERT_TRUE(child->Release(5).ok());
  EXPECT_EQ(parent->Allocated(), 0u);
}

TEST(MonitorTest, InclusionOverTheStageLimit) {
  auto parent = SQLDMonitor::NewRoot("Connection", 0);
  auto child = Child(parent, "OrderByStage", 10);
  // An inclusion skips the ancestors but still obeys the monitor's own limit, here 11 against 10.
  EXPECT_EQ(child->Include(11).ToString(),
            "OrderByStage - an inclusion of 11 bytes pushes total allocation over the limit of 10");
  EXPECT_EQ(child->Allocated(), 0u);
}

// What a connection keeps across its statements (a packet, a statement's text) counts
// against the limits like any acquisition, but a statement's Clear leaves it.
TEST(MonitorTest, KeptBytesOutliveClear) {
  auto server = SQLDMonitor::NewRoot("Server", 100);
  auto conn = std::static_pointer_cast<SQLDMonitor>(Child(server, "Connection", 0));
  ASSERT_TRUE(conn->AcquireKept(30).ok());
  ASSERT_TRUE(conn->Acquire(50).ok());
  // 30 kept and 50 plain bytes make 80, so 21 more would bring the server to 101. The connection
  // has no limit of its own and only wraps the server's message. The kept tally stays at 30, since
  // it grows only after a successful acquisition.
  EXPECT_EQ(conn->AcquireKept(21).ToString(),
            "Connection - Server - an acquisition of 21 bytes pushes total allocation over the "
            "limit of 100");
  // Of the 80 bytes counted, the 30 kept ones are held back and 50 are released, in the server as
  // well.
  Result<uint64_t> released = conn->Clear();
  ASSERT_TRUE(released.ok());
  EXPECT_EQ(*released, 50u);
  EXPECT_EQ(conn->Allocated(), 30u);
  EXPECT_EQ(server->Allocated(), 30u);
  // Refused by the kept tally before the main count is touched, hence the message about kept
  // bytes.
  EXPECT_EQ(conn->ReleaseKept(31).ToString(),
            "Connection - memory released is more than has been kept");
  ASSERT_TRUE(conn->ReleaseKept(30).ok());
  EXPECT_EQ(server->Allocated(), 0u);
  EXPECT_EQ(conn->KeptAllocated(), 0u);
}

TEST(MonitorTest, ChildLimitMayNotExceedParent) {
  auto parent = SQLDMonitor::NewRoot("Connection", 100);
  Result<std::shared_ptr<Monitor>> r = parent->CreateChild("UnionStage", 200);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.status().ToString(),
      "Connection - higher memory limit (200) requested for child(UnionStage) than exists for "
      "parent (100)");
  // Limit 0 is no request for more than the parent has; it leaves the child bounded by its
  // ancestors.
  EXPECT_TRUE(parent->CreateChild("UnionStage", 0).ok());
}

TEST(MonitorTest, ClearReleasesGlobalAndOtherBytes) {
  auto parent = SQLDMonitor::NewRoot("Server", 0);
  auto child = Child(parent, "Connection", 0);
  ASSERT_TRUE(child->AcquireGlobal(30).ok());
  ASSERT_TRUE(child->Acquire(20).ok());
  Result<uint64_t> cleared = child->Clear();
  ASSERT_TRUE(cleared.ok());
  // The 30 global bytes are released too, but the returned figure covers only the other 20.
  EXPECT_EQ(*cleared, 20u);
  EXPECT_EQ(child->Allocated(), 0u);
  EXPECT_EQ(parent->Allocated(), 0u);
  EXPECT_EQ(child->PeakAllocated(), 0u);
}

TEST(MonitorTest, ConcurrentAcquisitionsCountExactly) {
  auto root = SQLDMonitor::NewRoot("Server", 0);
  auto conn = Child(root, "Connection", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(conn->Acquire(3).ok());
      // Each thread releases only after its own 1000 acquisitions, so the count covers every
      // release whatever the interleaving. A thread leaves 500 * 3 = 1500 bytes, and the four
      // leave 6000.
      for (int i = 0; i < 500; ++i) ASSERT_TRUE(conn->Release(3).ok());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(conn->Allocated(), 4u * 500 * 3);
  EXPECT_EQ(root->Allocated(), 4u * 500 * 3);
}

// A row source whose Close can fail.
class Rows final : public evaluator::RowIter {
 public:
  // The given status is what every Close returns, while Err always reports success, so any error a
  // test sees from Err comes from MemoryIter itself.
  Rows(std::vector<evaluator::Row> rows, Status close) : rows_(std::move(rows)), close_(close) {}
  bool Next(const Context&, evaluator::Row& row) override {
    if (pos_ >= rows_.size()) return false;
    row = rows_[pos_++];
    return true;
  }
  Status Err() const override { return Status(); }
  Status Close() override { return close_; }

 private:
  std::vector<evaluator::Row> rows_;
  Status close_;
  size_t pos_ = 0;
};

TEST(MemoryIterTest, ReleasesDeliveredRowsAndGlobalBytesOnClose) {
  auto conn = SQLDMonitor::NewRoot("Connection", 0);
  evaluator::Row row =
      evaluator::NewNamedRow("d", "t", {{"a", values::NewSQLInt64(values::DravoSQLValueKind, 1)}});
  const uint64_t size = evaluator::Size(row.Data);
  // Charges the row up front, as the iterator will release exactly this size when it hands the row
  // out.
  ASSERT_TRUE(conn->Acquire(size).ok());
  ASSERT_TRUE(conn->AcquireGlobal(7).ok());
  MemoryIter it(conn.get(), std::make_unique<Rows>(std::vector<evaluator::Row>{row}, Status()));
  evaluator::Row out;
  ASSERT_TRUE(it.Next(*Context::Background(), out));
  // The row's bytes are gone and the 7 global ones remain until Close.
  EXPECT_EQ(conn->Allocated(), 7u);
  // An exhausted source ends the stream before any release is tried, so this call changes no
  // count.
  EXPECT_FALSE(it.Next(*Context::Background(), out));
  EXPECT_TRUE(it.Close().ok());
  EXPECT_EQ(conn->Allocated(), 0u);
}

TEST(MemoryIterTest, FailedSourceCloseKeepsGlobalBytes) {
  auto conn = SQLDMonitor::NewRoot("Connection", 0);
  ASSERT_TRUE(conn->AcquireGlobal(7).ok());
  MemoryIter it(conn.get(),
                std::make_unique<Rows>(std::vector<evaluator::Row>{}, NewError("close")));
  // The source's error returns before ReleaseGlobal is reached, so the 7 bytes stay counted. The
  // iterator's destructor does not change that, because the iterator already counts as closed.
  EXPECT_EQ(it.Close().ToString(), "close");
  EXPECT_EQ(conn->GlobalAllocated(), 7u);
}

TEST(MemoryIterTest, RefusedReleaseEndsTheStream) {
  auto conn = SQLDMonitor::NewRoot("Connection", 0);
  evaluator::Row row =
      evaluator::NewNamedRow("d", "t", {{"a", values::NewSQLInt64(values::DravoSQLValueKind, 1)}});
  MemoryIter it(conn.get(), std::make_unique<Rows>(std::vector<evaluator::Row>{row}, Status()));
  evaluator::Row out;
  // Nothing was acquired for this row, so releasing its size is refused. Next then reports the end
  // of the stream, and only Err tells this apart from a normal end.
  EXPECT_FALSE(it.Next(*Context::Background(), out));
  EXPECT_EQ(it.Err().ToString(), "Connection - memory released is more than has been acquired");
}

}  // namespace
}  // namespace dravo::memory
