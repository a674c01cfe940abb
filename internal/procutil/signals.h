// Process-wide signal dispositions every program of the system sets at start.
#pragma once

namespace dravo::procutil {

// Ignores SIGPIPE in the whole process, so that writing to a closed standard error,
// pipe or socket fails with an error (EPIPE) instead of ending the process silently.
// Idempotent and thread-safe. The programs call it first thing in main; the task
// launcher calls it too, so any process that starts a task has it.
void IgnoreSIGPIPE();

}  // namespace dravo::procutil
