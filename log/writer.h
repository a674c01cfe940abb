// The output side of the log: the byte sink lines are written to, the flusher's timer,
// the buffer's limits and the time layout of the line prefix.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::log {

// The line ending of log lines and of the programs' own printing.
inline constexpr std::string_view kNewLine = "\n";

// Above this many buffered bytes a writer asks for a flush without waiting.
inline constexpr size_t kBufferSizeFlushThreshold = 4096;
// Above this many a writer waits for the flush before appending.
inline constexpr size_t kBufferSizeLimit = 8192;
// The flusher writes out at the latest this long after its previous flush ended.
inline constexpr std::chrono::milliseconds kFlushInterval{400};

// The default time layout of the line prefix: 2024-01-15T10:20:30.123+0530. A layout
// is strftime's notation plus %L for three digits of milliseconds (cut, not rounded).
inline constexpr std::string_view kDefaultDateFormat = "%Y-%m-%dT%H:%M:%S.%L%z";

// The current local time (TZ) in `layout`.
std::string FormatLogTime(std::string_view layout, std::chrono::system_clock::time_point t);

// A byte sink the log is written to. Write is called by one task at a time.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data` or returns why not.
  virtual Status Write(std::string_view data) = 0;
};

// Writes to a file descriptor it does not own (standard error by default).
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status Write(std::string_view data) override;

 private:
  int fd_;
};

// How the flusher waits between flushes. The real one is a one-shot timer per wait;
// tests substitute one they fire by hand.
class FlushTimer {
 public:
  virtual ~FlushTimer() = default;
  // Called with `lock` held on the mutex that guards what `ready` reads; waits on `cv`
  // (releasing the lock while blocked) until `ready()` holds or `interval` has passed
  // since the call began. `cv` is notified whenever `ready` may have become true.
  virtual void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    std::chrono::milliseconds interval, const std::function<bool()>& ready) = 0;
};

struct BufferOptions {
  // The clock of the line prefix; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
  // The flusher's wait between flushes; a real timer when empty.
  std::shared_ptr<FlushTimer> timer;
  // False leaves the flusher task unstarted: the owner drives FlushStep itself.
  bool start_flusher = true;
};

}  // namespace dravo::log
