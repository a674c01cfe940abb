/*
 * Carries each message from a component's handle to the shared root, which checks the level,
 * composes the line and appends it to the write buffer. Writers hold the root's lock shared, while
 * level and output changes hold it exclusively, so a change never lands in the middle of a write.
 * Slow or re-entrant work, such as opening a file, rotating or warning about a level, is done
 * outside that lock. The free functions at the end apply the same operations to one global root.
 */
#include "log/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "internal/procutil/signals.h"
#include "internal/status/fault.h"
#include "log/rotating_file.h"
#include "log/write_buffer.h"

namespace dravo::log {
namespace {

constexpr size_t kComponentWidth = 10;

// "<severity> <component padded to ten characters> <message>". Padding counts
// characters, not bytes; a longer name is written whole.
std::string Compose(Severity severity, std::string_view component, std::string_view message) {
  std::string out;
  // Only an estimate: a short name with multi-byte characters gets more padding bytes than this
  // counts, and the string then grows.
  out.reserve(2 + std::max(component.size(), kComponentWidth) + 1 + message.size());
  out += static_cast<char>(severity);
  out += ' ';
  out += component;
  size_t chars = 0;
  for (unsigned char c : component) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
    // letter takes one column.
    if ((c & 0xC0) != 0x80) ++chars;
  }
  if (chars < kComponentWidth) out.append(kComponentWidth - chars, ' ');
  out += ' ';
  out += message;
  return out;
}

// Continues after partial writes and interrupted calls. Any other failure drops the rest silently,
// as there is nowhere left to report it.
void WriteStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

Result<std::string> NoPathRotation() { return NewError(std::string(kNoLogPathMessage)); }

}  // namespace

bool Logger::Enabled(Verbosity min_verbosity) const { return getParent().Writes(min_verbosity); }

void Logger::Emit(Severity severity, Verbosity min_verbosity, fmt::string_view format,
                  fmt::format_args args) const {
  getParent().WriteLine(severity, GetComponent(), min_verbosity, format, args);
}

ParentLogger::ParentLogger(std::string component, std::shared_ptr<Writer> writer,
                           LoggerOptions options)
    : component_(std::move(component)),
      rotate_func_(NoPathRotation),
      redirect_fds_(std::move(options.redirect_fds)),
      now_(options.buffer.now),
      buffer_(std::make_unique<WriteBuffer>(
          std::move(writer), std::move(options.buffer), [this](std::exception_ptr panic) {
            // Runs when flushing fails. The exception is thrown on after the report, so the
            // failure is recorded here but not swallowed.
            WriteFailure("error flushing logs: " + procutil::PanicMessage(panic), true);
            std::rethrow_exception(panic);
          })) {}

// Defined here because the header only declares WriteBuffer, and destroying the unique_ptr needs
// the complete type.
ParentLogger::~ParentLogger() = default;

void ParentLogger::WriteLine(Severity severity, const std::string& component,
                             Verbosity min_verbosity, fmt::string_view format,
                             fmt::format_args args) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  // Tested before the level, so that a negative minimum is a fault even when the message would
  // have been filtered out.
  if (min_verbosity < 0) {
    throw InternalFault("cannot set a minimum log verbosity that is less than 0");
  }
  if (verbosity_.load() < min_verbosity) return;
  buffer_->WriteMessage(Compose(severity, component, fmt::vformat(format, args)));
}

void ParentLogger::WriteFailure(const std::string& message, bool to_stderr) {
  // No lock here: the task that failed may be what the lock's other holders wait for.
  std::string composed = Compose(Severity::kFatal, "LOGGER", message);
  // The buffer may never be flushed again, so the reason goes out directly as well.
  if (to_stderr) WriteStderr(buffer_->FormatLine(composed));
  // At kQuiet the buffer gets no line, but the copy to standard error above does not depend on the
  // level.
  if (verbosity_.load() >= kAlways) buffer_->WriteMessage(composed, /*may_wait=*/false);
}

void ParentLogger::SetVerbosity(Verbosity level) {
  bool repeated = false;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    verbosity_.store(NormalizeVerbosityLevel(level));
    // Compares the level as given, not as clamped: 5 followed by 7 warns twice, although both are
    // stored as kDev.
    repeated = level == requested_;
    requested_ = level;
  }
  // Every new session applies the configured level again: the warning about a level
  // that does not exist is worth one line, not one per connection.
  if (repeated) return;
  // After the lock is let go: the warning is written through this same root.
  if (level < kQuiet) {
    Warnf(kAlways, "log verbosity level {} does not exist; using verbosity Always", level);
  } else if (level > kDev) {
    Warnf(kAlways, "log verbosity level {} does not exist; using verbosity Dev", level);
  }
}

Status ParentLogger::SetOutputFile(const std::string& filename, bool log_append,
                                   std::string_view strategy) {
  RotatingFileOptions file_options;
  file_options.now = now_;
  file_options.redirect_fds = redirect_fds_;
  file_options.on_failure = [this](std::exception_ptr panic) {
    WriteFailure(procutil::PanicMessage(panic), false);
    std::rethrow_exception(panic);
  };
  // Opened before the lock is taken and before anything is changed, so an error returns with the
  // old output and rotation intact.
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<RotatingFile> file,
                         NewRotatingFile(filename, log_append, strategy, std::move(file_options)));
  // The replaced output and rotation are let go after the lock, outside it.
  std::shared_ptr<Writer> old_writer;
  std::function<Result<std::string>()> old_rotate = [file] { return file->Rotate(); };
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    old_writer = buffer_->SetWriter(file);
    // Writer and rotation change under one lock, so no reader of the lock sees the new output with
    // the old rotation.
    std::swap(rotate_func_, old_rotate);
  }
  return Status::OK();
}

void ParentLogger::SetOutputWriter(std::shared_ptr<Writer> writer) {
  std::shared_ptr<Writer> old_writer;
  std::function<Result<std::string>()> old_rotate = NoPathRotation;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    old_writer = buffer_->SetWriter(std::move(writer));
    std::swap(rotate_func_, old_rotate);
  }
}

void ParentLogger::SetDateFormat(std::string date_format) {
  buffer_->SetFormat(std::move(date_format));
}

void ParentLogger::Flush() { buffer_->Flush(); }

Result<std::string> ParentLogger::Rotate() {
  std::function<Result<std::string>()> rotate;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    // The copy is called after the lock is released, so logging can go on during a rotation. For a
    // log file it also shares ownership, which keeps the file alive if the output is replaced
    // meanwhile.
    rotate = rotate_func_;
  }
  return rotate();
}

namespace {

ParentLogger& GlobalRoot() {
  // Never destroyed, so that any task may log until the process ends.
  static ParentLogger* const root = [] {
    // Done before the root exists: with SIGPIPE ignored, writing to a closed pipe returns an error
    // instead of killing the process.
    procutil::IgnoreSIGPIPE();
    return new ParentLogger("CONTROL", std::make_shared<FdWriter>(STDERR_FILENO));
  }();
  return *root;
}

}  // namespace

const std::shared_ptr<Logger>& GlobalLogger() {
  // The empty deleter keeps the shared_ptr from deleting the root, which it does not own.
  static const std::shared_ptr<Logger>* const global =
      new std::shared_ptr<Logger>(&GlobalRoot(), [](Logger*) {});
  return *global;
}

std::shared_ptr<Logger> NewComponentLogger(std::string component, const Logger& logger) {
  return std::make_shared<ComponentLogger>(std::move(component), logger.getParent());
}

Verbosity NormalizeVerbosityLevel(Verbosity verbosity) {
  if (verbosity < kQuiet) return kAlways;
  if (verbosity > kDev) return kDev;
  return verbosity;
}

void SetVerbosity(Verbosity verbosity) { GlobalRoot().SetVerbosity(verbosity); }

Status SetOutputFile(const std::string& filename, bool log_append, std::string_view strategy) {
  return GlobalRoot().SetOutputFile(filename, log_append, strategy);
}

void Flush() { GlobalRoot().Flush(); }

Result<std::string> Rotate() { return GlobalRoot().Rotate(); }

}  // namespace dravo::log
