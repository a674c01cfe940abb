// Process-wide signal dispositions every program of the system sets at start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dravo::procutil {

// Ignores SIGPIPE in the whole process, so that writing to a closed standard error,
// pipe or socket fails with an error (EPIPE) instead of ending the process silently.
// Idempotent and thread-safe. The programs call it first thing in main; the task
// launcher calls it too, so any process that starts a task has it.
void IgnoreSIGPIPE();

// Raises the process's soft limit on open descriptors to its hard limit, so that a
// server is bounded by what the system allows rather than by a shell's default. Fills
// *before and *after with the soft limit; false (limits unchanged) when the limit
// cannot be read or raised.
bool RaiseDescriptorLimit(uint64_t* before, uint64_t* after);

// Makes std::terminate (an exception nothing caught, a failed noexcept, a thread whose
// start failed where no caller could hear it) report before the process ends:
// `report` gets one line naming the exception, then the process aborts. The report
// should write the line where the operator looks (the log) and flush it. Thread-safe;
// the last call wins.
void ReportTerminate(std::function<void(const std::string&)> report);

}  // namespace dravo::procutil
