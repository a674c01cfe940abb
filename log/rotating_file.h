// The log file: one owner task holds the open file, writes what the log flusher hands
// it and rotates it on request, by renaming it to an archive name and starting a new
// one ("rename", for a regular file only: any other path is reopened) or by reopening
// the path ("reopen"). Standard output and standard
// error are made to point into the current file. Thread-safe: callers talk to the
// owner only through Write and Rotate, which are served one at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/procutil/panic_safe_go.h"
#include "internal/status/status.h"
#include "log/writer.h"

namespace dravo::log {

// "rename" or "reopen", compared byte for byte.
using RotationStrategy = std::string_view;

// "<filename>.<sequenceNumber, six digits at least>.<timestamp>".
std::string RotatedFileName(std::string_view filename, std::string_view timestamp,
                            uint64_t sequence_number);

// The archive time stamp of `t` in local time (TZ), with no colon in it:
// 2024-01-15T10_20_30Z_00, 2024-01-15T15_50_30.5+05_00 (only the hours of the offset
// are shown, then "_00"; a zero fraction is left out, others lose trailing zeros).
std::string RotationTimestamp(std::chrono::system_clock::time_point t);

struct RotatingFileOptions {
  // The clock of the archive stamps; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
  // The descriptors pointed into each newly opened file.
  std::vector<int> redirect_fds = {1, 2};
  // The owner task's recovery function, called in that task with the failure of a
  // write or a rotation; the owner has ended by then.
  procutil::PanicRecovery on_failure;
};

class RotatingFile final : public Writer {
 public:
  // Stops the owner task and closes the file. The process's log file is never
  // destroyed; this is for files made in tests.
  ~RotatingFile() override;

  // Hands `data` to the owner and returns once it is in the file. A write failure
  // ends the owner (its recovery function gets "Failed writing log: ...").
  Status Write(std::string_view data) override;

  // Rotates and returns the archive name ("" for a reopen). Fails at once with
  // "Log rotation already in progress" while another request waits to be taken. A
  // failure of the rotation itself ends the owner ("Log rotation failed: ...").
  Result<std::string> Rotate();

 private:
  friend Result<std::shared_ptr<RotatingFile>> NewRotatingFile(std::string filename,
                                                               bool will_append,
                                                               std::string_view strategy,
                                                               RotatingFileOptions options);
  RotatingFile(std::string filename, bool will_append, std::string strategy,
               RotatingFileOptions options);

  Status Open();
  void RunOwner(std::stop_token stop);
  std::string RotateNow();

  // Owned by the owner task once it runs.
  std::chrono::system_clock::time_point last_log_time_;
  uint64_t log_seq_number_ = 0;
  std::string filename_;
  int mode_;
  std::string strategy_;
  int file_ = -1;
  std::string last_log_;

  std::function<std::chrono::system_clock::time_point()> now_;
  std::vector<int> redirect_fds_;
  procutil::PanicRecovery on_failure_;

  // The queues to the owner: one rotation request, one piece of data, its completion.
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::shared_ptr<std::promise<Result<std::string>>> rotate_request_;
  const std::string_view* data_ = nullptr;  // the write being served, or none
  uint64_t submitted_ = 0;                  // writes handed over so far
  uint64_t completed_ = 0;                  // writes in the file so far
  bool owner_ended_ = false;

  std::jthread owner_;  // last: stopped and joined before the rest is destroyed
};

// Opens `filename` (write-only, created with mode 0666 before the umask, appended to
// when `will_append`, else emptied) and starts its owner task. Fails with
// "Unsupported log rotation strategy '<strategy>'" before touching the file system
// unless the strategy is "rename" or "reopen"; open and descriptor errors carry the
// operating system's text.
Result<std::shared_ptr<RotatingFile>> NewRotatingFile(std::string filename, bool will_append,
                                                      std::string_view strategy,
                                                      RotatingFileOptions options = {});

}  // namespace dravo::log
