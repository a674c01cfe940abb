// Byte accounting of row data: a tree of monitors (the server's root, one child per
// connection, one per buffering stage while it runs), each with an optional limit. An
// acquisition counts in a monitor and all its ancestors and is refused when any of
// them would pass its limit; an inclusion counts in one monitor only (a buffering
// stage's rows, already charged to the connection). Amounts are what the counted things
// take from the allocator (evaluator::Size, memdebug::BlockBytes), so that a limit
// bounds the process's memory.
// Thread-safety: every operation may run on any thread at once; counters move by
// atomic steps and a refused step is undone, so totals stay exact.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "evaluator/results/row_iter.h"
#include "internal/status/status.h"

namespace dravo::memory {

class Monitor {
 public:
  virtual ~Monitor() = default;
  // Counts n bytes here and in every ancestor; refused (nothing counted anywhere)
  // when a limit would be passed.
  virtual Status Acquire(uint64_t n) = 0;
  // Acquire, and remember the bytes as held until ReleaseGlobal (statement-lifetime
  // caches).
  virtual Status AcquireGlobal(uint64_t n) = 0;
  virtual uint64_t Allocated() const = 0;
  // Gives back everything counted here (in the ancestors too) and resets the peak;
  // returns what was released apart from the global bytes.
  virtual Result<uint64_t> Clear() = 0;
  // A child monitor; limit 0 means bounded by the ancestors only.
  virtual Result<std::shared_ptr<Monitor>> CreateChild(std::string name, uint64_t limit) = 0;
  // Uncounts / counts n bytes here only.
  virtual Status Exclude(uint64_t n) = 0;
  virtual Status Include(uint64_t n) = 0;
  // The highest count since the last Clear.
  virtual uint64_t PeakAllocated() const = 0;
  // Uncounts n bytes here and in every ancestor; more than is counted fails.
  virtual Status Release(uint64_t n) = 0;
  // Releases the bytes remembered by AcquireGlobal.
  virtual Status ReleaseGlobal() = 0;
};
using MonitorPtr = std::shared_ptr<Monitor>;

class SQLDMonitor final : public Monitor, public std::enable_shared_from_this<SQLDMonitor> {
 public:
  // A root monitor ("Server"); children come from CreateChild.
  static std::shared_ptr<SQLDMonitor> NewRoot(std::string name, uint64_t limit);

  Status Acquire(uint64_t n) override;
  Status AcquireGlobal(uint64_t n) override;
  uint64_t Allocated() const override { return allocated_.load(); }
  Result<uint64_t> Clear() override;
  Result<std::shared_ptr<Monitor>> CreateChild(std::string name, uint64_t limit) override;
  Status Exclude(uint64_t n) override;
  Status Include(uint64_t n) override;
  uint64_t PeakAllocated() const override { return peakAllocated_.load(); }
  Status Release(uint64_t n) override;
  Status ReleaseGlobal() override;

  // Acquire, and keep the bytes counted through Clear until ReleaseKept: what a
  // connection holds across its statements' ends (a packet, a statement's text).
  Status AcquireKept(uint64_t n);
  Status ReleaseKept(uint64_t n);

  uint64_t Limit() const { return limit_; }
  uint64_t GlobalAllocated() const { return globalAllocated_.load(); }
  uint64_t KeptAllocated() const { return keptAllocated_.load(); }
  const std::string& Name() const { return name_; }

  struct Key {};
  SQLDMonitor(Key, std::string name, std::shared_ptr<SQLDMonitor> parent, uint64_t limit)
      : name_(std::move(name)), parent_(std::move(parent)), limit_(limit) {}

 private:
  Status Wrap(const Status& inner) const;
  Status Count(uint64_t n, bool with_parent, const char* verb);
  Status Uncount(uint64_t n, bool with_parent, const char* message);

  std::string name_;
  std::shared_ptr<SQLDMonitor> parent_;
  uint64_t limit_;
  std::atomic<uint64_t> allocated_{0};
  std::atomic<uint64_t> globalAllocated_{0};
  std::atomic<uint64_t> keptAllocated_{0};
  std::atomic<uint64_t> peakAllocated_{0};
};

// Rows as the host sends them: each row it takes is released from the monitor (the
// bytes of a delivered row); Close also releases the statement-lifetime bytes.
class MemoryIter final : public evaluator::RowIter {
 public:
  MemoryIter(Monitor* monitor, evaluator::RowIterPtr source)
      : monitor_(monitor), source_(std::move(source)) {}
  ~MemoryIter() override { (void)Close(); }

  bool Next(const Context& ctx, evaluator::Row& row) override;
  Status Err() const override;
  Status Close() override;

 private:
  Monitor* monitor_;  // nullptr: nothing is accounted
  evaluator::RowIterPtr source_;
  Status err_;
  bool closed_ = false;
};

}  // namespace dravo::memory
