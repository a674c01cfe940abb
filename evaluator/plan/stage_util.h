// What the stage iterators share: row accounting against the statement's connection
// monitor (a configuration may lack one, as the translate tool's does: then nothing is
// counted), evaluation over one row, the common part of one-source iterators and the
// guarded call into the command handler.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>

#include "evaluator/expr/exec_state.h"
#include "evaluator/expr/plan.h"
#include "evaluator/memory/monitor.h"
#include "internal/concurrency/statement_stack.h"

namespace dravo::evaluator {

// The names of the columns a projection makes, in order: its rows' layout.
inline RowLayoutPtr NewRowLayout(const ProjectedColumns& columns) {
  std::vector<PlaceName> names;
  names.reserve(columns.size());
  for (const ProjectedColumn& pc : columns) names.push_back(NameOf(*pc.Column));
  return NewRowLayout(std::move(names));
}

inline Status AcquireRow(const ExecutionConfig& cfg, const RowValues& values) {
  return cfg.memoryMonitor != nullptr ? cfg.memoryMonitor->Acquire(Size(values)) : Status();
}
// n: the row's Size, when the caller has it.
inline Status ReleaseBytes(const ExecutionConfig& cfg, uint64_t n) {
  return cfg.memoryMonitor != nullptr ? cfg.memoryMonitor->Release(n) : Status();
}
inline Status ReleaseRow(const ExecutionConfig& cfg, const RowValues& values) {
  return cfg.memoryMonitor != nullptr ? cfg.memoryMonitor->Release(Size(values)) : Status();
}

// Counts row bytes in a monitor a batch at a time: a row is taken out of bytes counted
// ahead for the next few rows, so a stream pays one atomic step per batch instead of
// one per row. Near a
// limit it falls back to counting the row alone, so that a row fails exactly when it
// failed on its own, with the same error. What is counted and not used goes back with
// Close (or the destructor). kAcquire charges a source's rows to the connection (and
// its ancestors; the consumer releases each row as before); kInclude counts the rows a
// buffering stage keeps in its own monitor.
class RowCharge {
 public:
  enum Mode : uint8_t { kAcquire, kInclude };
  RowCharge(memory::Monitor* monitor, Mode mode) : monitor_(monitor), mode_(mode) {}
  explicit RowCharge(const ExecutionConfig& cfg) : RowCharge(cfg.memoryMonitor, kAcquire) {}
  RowCharge(const RowCharge&) = delete;
  RowCharge& operator=(const RowCharge&) = delete;
  ~RowCharge() { (void)Close(); }

  // Charges a row of n accounted bytes.
  Status Charge(uint64_t n) {
    if (n <= ahead_) {
      ahead_ -= n;
      return Status();
    }
    if (monitor_ == nullptr) return Status();
    // Ahead by a few rows of this size, so that what is counted and not yet used stays
    // small beside what the rows themselves hold, for small inputs too.
    const uint64_t ahead = std::min(kBatch, n * (kRowsAhead - 1));
    if (Count(n - ahead_ + ahead).ok()) {
      ahead_ = ahead;
      return Status();
    }
    DRAVO_RETURN_IF_ERROR(Close());
    return Count(n);
  }
  Status Charge(const RowValues& values) { return Charge(Size(values)); }
  // Takes back a row of n bytes charged here, for the next rows.
  void Refund(uint64_t n) { ahead_ += n; }
  // Gives back what was counted ahead.
  Status Close() {
    const uint64_t n = ahead_;
    ahead_ = 0;
    if (n == 0 || monitor_ == nullptr) return Status();
    return mode_ == kAcquire ? monitor_->Release(n) : monitor_->Exclude(n);
  }

  static constexpr uint64_t kBatch = uint64_t{16} << 10;  // the most counted ahead
  static constexpr uint64_t kRowsAhead = 8;

 private:
  Status Count(uint64_t n) {
    return mode_ == kAcquire ? monitor_->Acquire(n) : monitor_->Include(n);
  }

  memory::Monitor* monitor_;
  Mode mode_;
  uint64_t ahead_ = 0;
};

// Evaluates e over one row in scope, counting the root's tree level.
Result<values::SQLValue> EvaluateOnRow(const SQLExpr& e, const Context& ctx,
                                       const ExecutionConfig& cfg, const ExecutionState& st,
                                       const Row& row);

// The common part of the iterators over one source: the source, closed once, also
// when the owner forgets to.
class SourceIter : public RowIter {
 public:
  explicit SourceIter(RowIterPtr source) : source_(std::move(source)) {}
  ~SourceIter() override { (void)SourceIter::Close(); }
  Status Close() override {
    if (closed_) return Status();
    closed_ = true;
    return source_->Close();
  }
  // The source's error before the iterator's own.
  Status Err() const override {
    Status s = source_->Err();
    return s.ok() ? err_ : s;
  }

 protected:
  RowIterPtr source_;
  Status err_;
  bool closed_ = false;
};

// A buffering stage's own monitor; none when the statement accounts nothing. It owns
// what the stage counts: whatever is still counted when it goes away is released, so
// an iterator whose Close fails half-way (or is never called) leaves nothing behind.
class StageMonitor {
 public:
  StageMonitor() = default;
  StageMonitor(StageMonitor&& o) noexcept : monitor_(std::move(o.monitor_)) {}
  StageMonitor& operator=(StageMonitor&& o) noexcept {
    if (this != &o) {
      (void)Clear();
      monitor_ = std::move(o.monitor_);
    }
    return *this;
  }
  StageMonitor(const StageMonitor&) = delete;
  StageMonitor& operator=(const StageMonitor&) = delete;
  ~StageMonitor() { (void)Clear(); }

  static Result<StageMonitor> Make(const ExecutionConfig& cfg, std::string name) {
    StageMonitor m;
    if (cfg.memoryMonitor != nullptr) {
      DRAVO_ASSIGN_OR_RETURN(m.monitor_,
                             cfg.memoryMonitor->CreateChild(std::move(name), cfg.maxStageSize));
    }
    return m;
  }
  Status Include(uint64_t n) const { return monitor_ ? monitor_->Include(n) : Status(); }
  Status Exclude(uint64_t n) const { return monitor_ ? monitor_->Exclude(n) : Status(); }
  Status Acquire(uint64_t n) const { return monitor_ ? monitor_->Acquire(n) : Status(); }
  Status Release(uint64_t n) const { return monitor_ ? monitor_->Release(n) : Status(); }
  // Moves what is counted for the stage's own containers (*counted) to `now`: the
  // growth is acquired, the shrinkage released. A refusal leaves *counted as it was.
  Status Recount(uint64_t* counted, uint64_t now) const {
    if (now > *counted) {
      DRAVO_RETURN_IF_ERROR(Acquire(now - *counted));
    } else if (now < *counted) {
      DRAVO_RETURN_IF_ERROR(Release(*counted - now));
    }
    *counted = now;
    return Status();
  }
  // A row the stage makes and hands out at once: charged to the connection, never held.
  Status AcquireHandedOut(uint64_t n) const {
    Status st = Acquire(n);
    return st.ok() ? Exclude(n) : st;
  }
  // The monitor itself; nullptr when the statement accounts nothing.
  memory::Monitor* get() const { return monitor_.get(); }
  // Releases everything counted here; a second call releases nothing.
  Status Clear() const { return monitor_ ? monitor_->Clear().status() : Status(); }

 private:
  memory::MonitorPtr monitor_;
};

// The first failure of a sequence of cleanup steps that all had to run.
inline Status FirstError(Status a, Status b) { return a.ok() ? b : a; }

// Counts a row the stage keeps in its monitor (size: Size(row.Data)). A row the stage cannot keep
// is dropped, so its charge on the connection goes with it.
inline Status IncludeOrDrop(const ExecutionConfig& cfg, const StageMonitor& monitor, Row& row,
                            uint64_t size) {
  Status st = monitor.Include(size);
  if (!st.ok()) {
    (void)ReleaseRow(cfg, row.Data);
    row.Data.clear();
  }
  return st;
}
inline Status IncludeOrDrop(const ExecutionConfig& cfg, const StageMonitor& monitor, Row& row) {
  return IncludeOrDrop(cfg, monitor, row, Size(row.Data));
}

}  // namespace dravo::evaluator

namespace dravo::log {
class Logger;
}  // namespace dravo::log

namespace dravo::evaluator {

// Runs one call into the command handler on the caller's task. A fault inside the
// call is logged ("DravoDB data access session closed: %v") and returned as an error
// at once; once the call is back, an ended context wins over its answer.
Status CallHandler(const Context& ctx, const ExecutionConfig& cfg,
                   const std::function<Status()>& call);

}  // namespace dravo::evaluator
