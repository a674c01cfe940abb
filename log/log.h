// Component loggers over one process-wide root. Every component holds a Logger; all
// loggers of the process share the root's verbosity, its write buffer and its output
// (standard error until a log file is set). Each message becomes one line:
//   2024-01-15T10:20:30.123+0530 I NETWORK    [initandlisten] waiting for connections
// Thread-safe: any task may log at any time; level and output changes are atomic with
// respect to writes.
#pragma once

#include <fmt/core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"
#include "log/writer.h"

namespace dravo::log {

// A logger's level, always one of the four named ones. A message carries a minimum
// level of 0 or more and is written iff the logger's level is at least that.
using Verbosity = int64_t;
inline constexpr Verbosity kQuiet = -1;  // nothing is written, fatal lines included
inline constexpr Verbosity kAlways = 0;  // the default
inline constexpr Verbosity kAdmin = 1;
inline constexpr Verbosity kDev = 2;

enum class Severity : char {
  kInfo = 'I',
  kDebug = 'D',
  kWarning = 'W',
  kError = 'E',
  kFatal = 'F',
};

class ParentLogger;
class WriteBuffer;

// The logging handle of a component. Messages are fmt format strings ("{}"), checked
// at compile time; text from outside goes in as an argument, never as the format.
// A negative minimum level is a programming fault (InternalFault), whatever the level.
class Logger {
 public:
  virtual ~Logger() = default;

  template <typename... Args>
  void Debugf(Verbosity min_verbosity, fmt::format_string<Args...> format, Args&&... args) const {
    Emit(Severity::kDebug, min_verbosity, format, fmt::make_format_args(args...));
  }
  template <typename... Args>
  void Errf(Verbosity min_verbosity, fmt::format_string<Args...> format, Args&&... args) const {
    Emit(Severity::kError, min_verbosity, format, fmt::make_format_args(args...));
  }
  // Writes a line of severity F; does not stop the process, flush or throw.
  template <typename... Args>
  void Fatalf(Verbosity min_verbosity, fmt::format_string<Args...> format, Args&&... args) const {
    Emit(Severity::kFatal, min_verbosity, format, fmt::make_format_args(args...));
  }
  template <typename... Args>
  void Infof(Verbosity min_verbosity, fmt::format_string<Args...> format, Args&&... args) const {
    Emit(Severity::kInfo, min_verbosity, format, fmt::make_format_args(args...));
  }
  template <typename... Args>
  void Warnf(Verbosity min_verbosity, fmt::format_string<Args...> format, Args&&... args) const {
    Emit(Severity::kWarning, min_verbosity, format, fmt::make_format_args(args...));
  }

  // True iff a message of minimum level `min_verbosity` would be written now, so
  // that a caller can skip building an expensive argument (a printed plan).
  bool Enabled(Verbosity min_verbosity) const;

  // The component name ("CONTROL" for the global logger).
  virtual const std::string& GetComponent() const = 0;

 protected:
  // The root holding the shared state.
  virtual const ParentLogger& getParent() const = 0;

 private:
  void Emit(Severity severity, Verbosity min_verbosity, fmt::string_view format,
            fmt::format_args args) const;

  friend std::shared_ptr<Logger> NewComponentLogger(std::string component, const Logger& logger);
};

struct LoggerOptions {
  BufferOptions buffer;
  // The descriptors a log file takes over (standard output and standard error).
  std::vector<int> redirect_fds = {1, 2};
};

// The root logger: owns the write buffer, the level and the rotation operation of the
// current output. The process has one (GlobalLogger); tests make their own.
class ParentLogger final : public Logger {
 public:
  // A root with level kAlways over `writer`, whose rotation fails with the no-path
  // error. Starts the flusher task (unless options say otherwise). An output failure
  // ends the process after a fatal line.
  ParentLogger(std::string component, std::shared_ptr<Writer> writer, LoggerOptions options = {});
  ~ParentLogger() override;
  ParentLogger(const ParentLogger&) = delete;
  ParentLogger& operator=(const ParentLogger&) = delete;

  const std::string& GetComponent() const override { return component_; }

  // Stores NormalizeVerbosityLevel(level); an out-of-range level is reported with a
  // warning through this logger, unless it is the level the previous call was given.
  void SetVerbosity(Verbosity level);
  // Directs the output to a rotating log file (strategy "rename" or "reopen") that
  // also takes over standard output and standard error. Buffered lines go to the new
  // file. On failure the output and the rotation stay as they were.
  Status SetOutputFile(const std::string& filename, bool log_append, std::string_view strategy);
  // Makes `writer` the output; rotation then fails with the no-path error.
  void SetOutputWriter(std::shared_ptr<Writer> writer);
  // Replaces the time layout of the lines written from now on (see kDefaultDateFormat).
  void SetDateFormat(std::string date_format);
  // Returns once everything buffered before the call is written.
  void Flush();
  // Rotates the current output; returns the archive name ("" for a reopen).
  Result<std::string> Rotate();

 protected:
  const ParentLogger& getParent() const override { return *this; }

 private:
  friend class Logger;

  bool Writes(Verbosity min_verbosity) const { return verbosity_.load() >= min_verbosity; }
  void WriteLine(Severity severity, const std::string& component, Verbosity min_verbosity,
                 fmt::string_view format, fmt::format_args args) const;
  // Appends the fatal line of a failed output task without waiting for a flush, and
  // with `to_stderr` also writes it straight to standard error.
  void WriteFailure(const std::string& message, bool to_stderr);

  mutable std::shared_mutex mu_;  // readers: every write; writer: level and output changes
  // Written under mu_; atomic so that the failure path can read it without the lock.
  std::atomic<Verbosity> verbosity_ = kAlways;
  Verbosity requested_ = kAlways;  // the level the last SetVerbosity was given; under mu_
  std::string component_;
  std::function<Result<std::string>()> rotate_func_;
  std::vector<int> redirect_fds_;
  std::function<std::chrono::system_clock::time_point()> now_;
  // Last, so that its flusher (whose recovery uses the members above) starts after
  // them and is stopped before them.
  std::unique_ptr<WriteBuffer> buffer_;  // internally synchronised
};

// A logger with its own component name over the root of another logger.
class ComponentLogger final : public Logger {
 public:
  ComponentLogger(std::string component, const ParentLogger& parent)
      : component_(std::move(component)), parent_(&parent) {}
  const std::string& GetComponent() const override { return component_; }

 protected:
  const ParentLogger& getParent() const override { return *parent_; }

 private:
  std::string component_;
  const ParentLogger* parent_;  // shared, not owned; outlives this logger
};

// The text of the no-path rotation's error.
inline constexpr std::string_view kNoLogPathMessage =
    "cannot rotate logs without log path: use --logPath or in a config file at 'systemLog.path'";

// The process-wide root: component "CONTROL", standard error, level kAlways. Made on
// first use and never destroyed.
const std::shared_ptr<Logger>& GlobalLogger();

// A logger named `component` over the root of `logger`; made from a component logger
// it hangs from the root too (names do not nest).
std::shared_ptr<Logger> NewComponentLogger(std::string component, const Logger& logger);

// Below -1 becomes kAlways, above 2 becomes kDev; others are returned unchanged.
Verbosity NormalizeVerbosityLevel(Verbosity verbosity);

// The root operations of the same names, on the global logger.
void SetVerbosity(Verbosity verbosity);
Status SetOutputFile(const std::string& filename, bool log_append, std::string_view strategy);
void Flush();
Result<std::string> Rotate();

template <typename... Args>
void Infof(Verbosity min_verbosity, fmt::format_string<Args...> format, Args&&... args) {
  GlobalLogger()->Infof(min_verbosity, format, std::forward<Args>(args)...);
}
template <typename... Args>
void Warnf(Verbosity min_verbosity, fmt::format_string<Args...> format, Args&&... args) {
  GlobalLogger()->Warnf(min_verbosity, format, std::forward<Args>(args)...);
}

}  // namespace dravo::log
