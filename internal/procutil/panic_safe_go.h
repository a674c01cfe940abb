// The panic-safe task launcher: every long-lived task of the process starts here, so
// that a fault inside it is reported with its stack and handed to a recovery function
// instead of ending the process without a word. Thread-safe.
#pragma once

#include <exception>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace dravo::procutil {

// Receives what the failed task threw. It runs in the failed task after the task's
// function has unwound; whatever it throws ends the process.
using PanicRecovery = std::function<void(std::exception_ptr)>;

// The text of a thrown value: what() of a std::exception, "unknown panic" otherwise.
std::string PanicMessage(const std::exception_ptr& panic);

namespace procutil_internal {
// Prints the panic and its stack to standard error, then calls `recovery`.
void RecoverPanic(const std::exception_ptr& panic, const PanicRecovery& recovery);
void InitProcess();
}  // namespace procutil_internal

// Runs `closure_may_panic` in the calling task as PanicSafeGo runs it in a new one: if
// it throws, the stack is printed to standard error and `panic_recovery` is called
// with the thrown value. For work that runs on a thread kept elsewhere (a statement
// stack) and would otherwise take a thread of its own.
template <typename F>
void RunPanicSafe(F&& closure_may_panic, const PanicRecovery& panic_recovery) {
  procutil_internal::InitProcess();
  try {
    std::forward<F>(closure_may_panic)();
  } catch (...) {
    procutil_internal::RecoverPanic(std::current_exception(), panic_recovery);
  }
}

// Starts `closure_may_panic` (callable as f() or f(std::stop_token)) as a new task and
// returns its thread at once. If the closure throws, the stack (an InternalFault's own,
// else the task's) is printed to standard error and `panic_recovery` is called with
// the thrown value in the same task; a normal end calls nothing. The returned thread
// joins when destroyed (requesting stop first), so a task meant to outlive its starter
// must be kept or detached.
template <typename F>
[[nodiscard]] std::jthread PanicSafeGo(F&& closure_may_panic, PanicRecovery panic_recovery) {
  procutil_internal::InitProcess();
  return std::jthread([f = std::forward<F>(closure_may_panic),
                       recovery = std::move(panic_recovery)](std::stop_token stop) mutable {
    try {
      if constexpr (std::is_invocable_v<decltype(f)&, std::stop_token>) {
        f(std::move(stop));
      } else {
        f();
      }
    } catch (...) {
      procutil_internal::RecoverPanic(std::current_exception(), recovery);
    }
  });
}

}  // namespace dravo::procutil
