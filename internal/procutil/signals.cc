/*
 * Changes three process-wide defaults: the SIGPIPE disposition, the soft descriptor limit and the
 * terminate handler. For the last, ReportTerminate stores a callback and installs OnTerminate,
 * which builds a line from the exception in flight, passes it to the callback and aborts.
 */
#include "internal/procutil/signals.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

namespace dravo::procutil {

void IgnoreSIGPIPE() {
  static std::once_flag once;
  // Runs once per process, so a later call does not undo a disposition that other code has set
  // since.
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
  });
}

bool RaiseDescriptorLimit(uint64_t* before, uint64_t* after) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
  *before = *after = static_cast<uint64_t>(rl.rlim_cur);
  // Nothing to raise counts as success. Otherwise a soft limit of 1024 under a hard one of 4096
  // gives 1024 before and 4096 after; if setrlimit fails, both outputs keep the old value.
  if (rl.rlim_cur == rl.rlim_max) return true;
  rlimit raised = rl;
  raised.rlim_cur = rl.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return false;
  *after = static_cast<uint64_t>(raised.rlim_cur);
  return true;
}

namespace {

std::mutex terminate_mu;
std::function<void(const std::string&)>* terminate_report = nullptr;

std::string TerminateReason() {
  std::exception_ptr p = std::current_exception();
  if (!p) return "std::terminate called without an active exception";
  // An exception_ptr cannot be inspected directly, so it is rethrown here to let the catch clauses
  // sort it by type.
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return std::string("uncaught exception ") + typeid(e).name() + ": " + e.what();
  } catch (...) {
    return "uncaught exception of an unknown type";
  }
}

[[noreturn]] void OnTerminate() {
  std::string line = "process ending: " + TerminateReason();
  {
    // A second terminate while reporting (from the report itself) goes straight on.
    std::unique_lock lock(terminate_mu, std::try_to_lock);
    if (lock.owns_lock() && terminate_report != nullptr) {
      // An exception from the callback is swallowed so that the abort below is still reached.
      try {
        (*terminate_report)(line);
      } catch (...) {
      }
    }
  }
  std::abort();
}

}  // namespace

void ReportTerminate(std::function<void(const std::string&)> report) {
  std::lock_guard lock(terminate_mu);
  // Kept for the life of the process: a terminate may come at any moment.
  terminate_report = new std::function<void(const std::string&)>(std::move(report));
  std::set_terminate(OnTerminate);
}

}  // namespace dravo::procutil
