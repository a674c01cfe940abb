/*
 * Implements the text and identity walks over an error's chain of causes, and the stack capture
 * used by InternalFault. A Status prints through its Error, which prints its cause's Status in
 * turn until an ok one ends the chain. Wrap adds a link at the front and leaves the cause as it
 * was.
 */
#include "internal/status/status.h"

#include <execinfo.h>

#include <cstdlib>

namespace dravo {

std::string Status::ToString() const { return error_ ? error_->ToString() : std::string(); }

bool Status::Is(const Status& sentinel) const {
  if (!sentinel.error_) return !error_;
  for (const Error* e = error_.get(); e != nullptr; e = e->cause().error()) {
    if (e == sentinel.error_.get()) return true;
  }
  return false;
}

std::string Error::ToString() const {
  std::string text = Message();
  if (!cause_.ok()) {
    text += ": ";
    text += cause_.ToString();
  }
  return text;
}

Status NewError(std::string message) { return MakeError<Error>(std::move(message)); }

Status Wrap(const Status& cause, std::string context) {
  if (cause.ok()) return cause;
  return MakeError<Error>(std::move(context), cause);
}

InternalFault::InternalFault(std::string message)
    : message_(std::move(message)), stack_(CaptureStack(1)) {}

std::string CaptureStack(int skip) {
  constexpr int kMaxFrames = 64;
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  // Frame 0 is CaptureStack itself, so a skip of 0 starts at its caller; InternalFault passes 1 to
  // leave out its constructor too.
  for (int i = skip + 1; i < n; ++i) {
    out += names ? names[i] : "?";
    out += '\n';
  }
  std::free(names);  // NOLINT: backtrace_symbols allocates with malloc
  return out;
}

}  // namespace dravo
