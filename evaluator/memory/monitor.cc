/*
 * Counts bytes along a chain of monitors by moving the local atomic counter first, then asking the
 * parent, and undoing the local step if the parent refuses. The global and kept counters are
 * tallies of bytes already inside the main count, so Clear can tell what to give back and what to
 * leave. MemoryIter draws on the same accounting, releasing a row's size as it is delivered and
 * the global bytes on close.
 */
#include "evaluator/memory/monitor.h"

#include <fmt/format.h>

namespace dravo::memory {

std::shared_ptr<SQLDMonitor> SQLDMonitor::NewRoot(std::string name, uint64_t limit) {
  return std::make_shared<SQLDMonitor>(Key{}, std::move(name), nullptr, limit);
}

Status SQLDMonitor::Wrap(const Status& inner) const {
  return NewError(fmt::format("{} - {}", name_, inner.ToString()));
}

// Counts n here (and, with_parent, in the ancestors) unless a limit refuses it.
Status SQLDMonitor::Count(uint64_t n, bool with_parent, const char* verb) {
  // fetch_add returns the old value, so t is this call's own new total even when other threads
  // count at once.
  const uint64_t t = allocated_.fetch_add(n) + n;
  // t < n catches wraparound of the 64-bit sum. With limit 100 and 60 counted, 40 more gives 100
  // and passes; another 1 gives 101 and is undone.
  if (t < n || (limit_ != 0 && t > limit_)) {
    allocated_.fetch_sub(n);
    return Wrap(NewError(fmt::format(
        "an {} of {} bytes pushes total allocation over the limit of {}", verb, n, limit_)));
  }
  if (with_parent && parent_ != nullptr) {
    Status st = parent_->Acquire(n);
    if (!st.ok()) {
      // The refusing parent has already undone its own step, so only the local one remains to take
      // back.
      allocated_.fetch_sub(n);
      return Wrap(st);
    }
  }
  if (t > peakAllocated_.load()) peakAllocated_.store(t);
  return Status();
}

Status SQLDMonitor::Uncount(uint64_t n, bool with_parent, const char* message) {
  const uint64_t before = allocated_.fetch_sub(n);
  if (n > before) {
    allocated_.fetch_add(n);
    return Wrap(NewError(message));
  }
  if (with_parent && parent_ != nullptr) {
    Status st = parent_->Release(n);
    if (!st.ok()) {
      allocated_.fetch_add(n);
      return Wrap(st);
    }
  }
  return Status();
}

Status SQLDMonitor::Acquire(uint64_t n) { return Count(n, true, "acquisition"); }

Status SQLDMonitor::AcquireGlobal(uint64_t n) {
  DRAVO_RETURN_IF_ERROR(Acquire(n));
  globalAllocated_.fetch_add(n);
  return Status();
}

Status SQLDMonitor::Release(uint64_t n) {
  return Uncount(n, true, "memory released is more than has been acquired");
}

Status SQLDMonitor::ReleaseGlobal() {
  const uint64_t g = globalAllocated_.load();
  // Lowering the global tally only after a successful Release keeps the bytes remembered when it
  // fails.
  DRAVO_RETURN_IF_ERROR(Release(g));
  globalAllocated_.fetch_sub(g);
  return Status();
}

Status SQLDMonitor::Include(uint64_t n) { return Count(n, false, "inclusion"); }

Status SQLDMonitor::Exclude(uint64_t n) {
  return Uncount(n, false, "memory excluded is more than has been allocated");
}

Status SQLDMonitor::AcquireKept(uint64_t n) {
  DRAVO_RETURN_IF_ERROR(Acquire(n));
  keptAllocated_.fetch_add(n);
  return Status();
}

Status SQLDMonitor::ReleaseKept(uint64_t n) {
  if (n > keptAllocated_.load()) {
    return Wrap(NewError("memory released is more than has been kept"));
  }
  DRAVO_RETURN_IF_ERROR(Release(n));
  keptAllocated_.fetch_sub(n);
  return Status();
}

Result<uint64_t> SQLDMonitor::Clear() {
  uint64_t a = allocated_.load();
  Status st = ReleaseGlobal();
  if (!st.ok()) return Wrap(st);
  const uint64_t kept = keptAllocated_.load();
  a = allocated_.load();
  // With 80 counted after the global release and 30 kept, 50 is released and 30 stays.
  a = a > kept ? a - kept : 0;
  st = Release(a);
  if (!st.ok()) return Wrap(st);
  peakAllocated_.store(0);
  return a;
}

Result<std::shared_ptr<Monitor>> SQLDMonitor::CreateChild(std::string name, uint64_t limit) {
  // A limit of 0 passes even under a limited parent, whose own limit still applies to each
  // acquisition.
  if (limit_ != 0 && limit > limit_) {
    return Wrap(NewError(
        fmt::format("higher memory limit ({}) requested for child({}) than exists for parent ({})",
                    limit, name, limit_)));
  }
  return std::shared_ptr<Monitor>(
      std::make_shared<SQLDMonitor>(Key{}, std::move(name), shared_from_this(), limit));
}

bool MemoryIter::Next(const Context& ctx, evaluator::Row& row) {
  // A refused release is sticky: later calls stop here without touching the source.
  if (closed_ || !err_.ok()) return false;
  if (!source_->Next(ctx, row)) return false;
  if (monitor_ != nullptr) {
    err_ = monitor_->Release(evaluator::Size(row.Data));
    if (!err_.ok()) return false;
  }
  return true;
}

Status MemoryIter::Err() const {
  Status st = source_->Err();
  return st.ok() ? err_ : st;
}

Status MemoryIter::Close() {
  if (closed_) return Status();
  // Set before the source is closed, so a second Close, such as the destructor's, returns OK
  // without retrying, even after a failure.
  closed_ = true;
  DRAVO_RETURN_IF_ERROR(source_->Close());
  return monitor_ != nullptr ? monitor_->ReleaseGlobal() : Status();
}

}  // namespace dravo::memory
