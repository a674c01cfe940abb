#include "internal/procutil/panic_safe_go.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "internal/procutil/signals.h"
#include "internal/status/fault.h"

namespace dravo::procutil {
namespace {

// Standard error without any buffering of ours: the process may be about to end.
void WriteStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string PanicMessage(const std::exception_ptr& panic) {
  if (!panic) return "unknown panic";
  try {
    std::rethrow_exception(panic);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown panic";
  }
}

namespace procutil_internal {

void RecoverPanic(const std::exception_ptr& panic, const PanicRecovery& recovery) {
  std::string stack;
  try {
    std::rethrow_exception(panic);
  } catch (const InternalFault& fault) {
    stack = fault.stack();
  } catch (...) {
    // Only an InternalFault remembers where it was thrown; for anything else the
    // task's own frames below the catch are the best there is.
    stack = CaptureStack(1);
  }
  std::string report = "panic: " + PanicMessage(panic) + "\n\n" + stack;
  if (report.back() != '\n') report += '\n';
  WriteStderr(report);
  if (recovery) recovery(panic);
}

void InitProcess() { IgnoreSIGPIPE(); }

}  // namespace procutil_internal
}  // namespace dravo::procutil
