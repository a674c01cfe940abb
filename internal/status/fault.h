// InternalFault: thrown for a programming fault (what must never happen whatever
// the input). It carries the stack where it was thrown. Task boundaries catch it.
#pragma once

#include <exception>
#include <string>

namespace dravo {

class InternalFault : public std::exception {
 public:
  explicit InternalFault(std::string message);

  const char* what() const noexcept override { return message_.c_str(); }
  // The call stack captured when the fault was made, one frame a line.
  const std::string& stack() const { return stack_; }

 private:
  std::string message_;
  std::string stack_;
};

// The current thread's call stack, one frame a line, skipping `skip` innermost frames.
std::string CaptureStack(int skip = 0);

}  // namespace dravo
