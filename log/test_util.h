// Helpers shared by the log tests: a temporary directory, a TZ override, an in-memory
// output, a flush timer fired by hand, and the process log captured in memory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "log/writer.h"

namespace dravo::log::testing {

// A fresh directory under the test temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "dravo_log_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Sets TZ for the scope of the object and restores it after.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Collects what is written; can be made to fail.
class MemoryWriter final : public Writer {
 public:
  explicit MemoryWriter(std::string fail_with = "") : fail_with_(std::move(fail_with)) {}
  Status Write(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!fail_with_.empty()) return NewError(fail_with_);
    data_ += data;
    ++writes_;
    cv_.notify_all();
    return Status::OK();
  }
  std::string data() const {
    std::lock_guard<std::mutex> lock(mu_);
    return data_;
  }
  int writes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return writes_;
  }
  // Blocks until at least `n` writes have happened.
  void WaitForWrites(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return writes_ >= n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string data_;
  int writes_ = 0;
  std::string fail_with_;
};

// A flush timer that only fires when told to. Records each interval it was started
// with.
class ManualFlushTimer final : public FlushTimer {
 public:
  void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
            std::chrono::milliseconds interval, const std::function<bool()>& ready) override {
    {
      std::lock_guard<std::mutex> own(mu_);
      waiting_mu_ = lock.mutex();
      waiting_cv_ = &cv;
      intervals_.push_back(interval);
      own_cv_.notify_all();
    }
    cv.wait(lock, [&] { return ready() || fired_; });
    fired_ = false;
  }

  // Fires the timer of the flusher's current or next wait.
  void Fire() {
    std::mutex* mu;
    std::condition_variable* cv;
    {
      std::unique_lock<std::mutex> own(mu_);
      own_cv_.wait(own, [&] { return waiting_mu_ != nullptr; });
      mu = waiting_mu_;
      cv = waiting_cv_;
    }
    {
      std::lock_guard<std::mutex> lock(*mu);
      fired_ = true;  // read by Wait under the same lock
    }
    cv->notify_all();
  }

  // Blocks until the flusher has started `n` waits; returns their intervals.
  std::vector<std::chrono::milliseconds> WaitForWaits(size_t n) {
    std::unique_lock<std::mutex> own(mu_);
    own_cv_.wait(own, [&] { return intervals_.size() >= n; });
    return intervals_;
  }

 private:
  std::mutex mu_;
  std::condition_variable own_cv_;
  std::mutex* waiting_mu_ = nullptr;
  std::condition_variable* waiting_cv_ = nullptr;
  std::vector<std::chrono::milliseconds> intervals_;
  bool fired_ = false;  // guarded by the flusher's lock
};

// Sends the process log to memory for the life of the object, at the given level, and
// puts standard error and level 0 back afterwards.
class CapturedLog {
 public:
  explicit CapturedLog(Verbosity level = kAlways) : writer_(std::make_shared<MemoryWriter>()) {
    Root().Flush();  // what was logged before is not the test's
    Root().SetOutputWriter(writer_);
    Root().SetVerbosity(level);
  }
  ~CapturedLog() {
    Root().Flush();
    Root().SetVerbosity(kAlways);
    Root().SetOutputWriter(std::make_shared<FdWriter>(2));
  }
  std::string Text() {
    Root().Flush();
    return writer_->data();
  }

 private:
  static ParentLogger& Root() { return *dynamic_cast<ParentLogger*>(GlobalLogger().get()); }
  std::shared_ptr<MemoryWriter> writer_;
};

// 2024-01-15T10:20:30.123456789Z
inline std::chrono::system_clock::time_point FixedTime() {
  using namespace std::chrono;
  return system_clock::time_point(seconds(1705314030)) + nanoseconds(123456789);
}

}  // namespace dravo::log::testing
