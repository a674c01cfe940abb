// The CPU profile switch and the one-line resource-usage report of the process.
// Thread-safe: starting and stopping the profile are serialised by one lock.
#pragma once

#include <string>

#include "internal/status/status.h"

namespace dravo::procutil {

// Creates (or empties) `filename` with mode 0666 before the umask and starts the CPU
// profiler writing into it. At most one profile runs per process: a second start fails
// with "CPU profile already running" and touches no file.
Status StartCPUProfile(const std::string& filename);

// Stops the running profile, writing out the rest of it. Does nothing when none runs.
void StopCPUProfile();

// "utimens=%v\tstimens=%v\tmaxrss=%v\tminflt=%v\tmajflt=%v" of the calling process:
// user and system CPU time in nanoseconds, the maximum resident set size (kilobytes),
// minor and major page faults. No line ending.
Result<std::string> GetUsageStats();

}  // namespace dravo::procutil
