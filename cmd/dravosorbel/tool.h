// The program entry of dravosorbel, callable in-process: parses the command line,
// answers --version and --help, validates, sets the log verbosity and runs the
// command. Returns the exit code (0, 1 or 3).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dravo::cmd {

int RunSorbelTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dravo::cmd
