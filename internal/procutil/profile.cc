/*
 * Switches the gperftools CPU profiler on and off and formats getrusage figures as one line. A
 * non-negative descriptor means that a profile started here is running: start sets it, stop clears
 * it. Both hold the mutex for the whole call, so no other thread can slip in between the check and
 * the change.
 */
#include "internal/procutil/profile.h"

#include <fcntl.h>
#include <gperftools/profiler.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace dravo::procutil {
namespace {

std::mutex profile_lock;
int profile = -1;  // the open profile file, or -1; guarded by profile_lock

Status ErrnoError(int err) { return NewError(std::strerror(err)); }

}  // namespace

Status StartCPUProfile(const std::string& filename) {
  std::lock_guard<std::mutex> lock(profile_lock);
  if (profile >= 0) return NewError("CPU profile already running");
  // Opening the file first gives an errno text for a bad path, which the bare zero from
  // ProfilerStart could not supply.
  int fd = ::open(filename.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return NewError("could not create CPU profile: open " + filename + ": " + std::strerror(errno));
  }
  profile = fd;
  // The profiler writes through its own handle on the same path; ours keeps the file
  // claimed for as long as the profile runs.
  if (ProfilerStart(filename.c_str()) == 0) {
    // The profiler's own state tells a profile started elsewhere in the process, which the
    // descriptor here knows nothing of, from any other failure.
    ProfilerState state;
    ProfilerGetCurrentState(&state);
    std::string reason =
        state.enabled ? "cpu profiling already in use" : "profiler failed to start";
    ::close(profile);
    // Without this reset, later starts would be refused as already running.
    profile = -1;
    return NewError("could not start CPU profile: " + reason);
  }
  return Status::OK();
}

void StopCPUProfile() {
  std::lock_guard<std::mutex> lock(profile_lock);
  if (profile < 0) return;
  ProfilerStop();
  ::close(profile);
  profile = -1;
}

Result<std::string> GetUsageStats() {
  struct rusage usage = {};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return ErrnoError(errno);
  // Widens before multiplying: 3 s and 250 us become 3,000,250,000 ns, more than 32 bits hold.
  auto nanos = [](const struct timeval& tv) {
    return static_cast<int64_t>(tv.tv_sec) * 1'000'000'000 +
           static_cast<int64_t>(tv.tv_usec) * 1'000;
  };
  return "utimens=" + std::to_string(nanos(usage.ru_utime)) +
         "\tstimens=" + std::to_string(nanos(usage.ru_stime)) +
         "\tmaxrss=" + std::to_string(usage.ru_maxrss) +
         "\tminflt=" + std::to_string(usage.ru_minflt) +
         "\tmajflt=" + std::to_string(usage.ru_majflt);
}

}  // namespace dravo::procutil
