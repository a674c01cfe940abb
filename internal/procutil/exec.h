// Running another program and collecting what it writes to its standard output,
// with a time and a size bound. The child reads /dev/null, keeps only descriptors
// 0 to 2, runs in a process group of its own with no blocked signals and default
// dispositions (the server ignores SIGPIPE, which a child would otherwise inherit),
// and is killed with its whole group when a bound is passed. It is always reaped.
// Thread-safe: each call owns its child.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::procutil {

struct RunBounds {
  std::chrono::milliseconds timeout{30000};
  size_t max_output = size_t{1} << 20;
};

// The path that runs `name`: `name` itself when it holds a "/", otherwise the first
// executable file of that name in the absolute directories of PATH (empty and
// relative entries are skipped, so that the working directory never supplies a
// program). Fails with "exec: \"<name>\": executable file not found in $PATH".
Result<std::string> LookPath(std::string_view name);

// Runs `path` with `args` (args[0] is the program's own name) in the process's
// environment and working directory, and returns its standard output. Errors: the
// reason the program could not start ("fork/exec <path>: <reason>"), "exit status
// <n>", "signal: <name>", "no result within the limit of <timeout>", "output exceeds
// the limit of <n> bytes".
Result<std::string> RunProgram(const std::string& path, const std::vector<std::string>& args,
                               const RunBounds& bounds);

}  // namespace dravo::procutil
