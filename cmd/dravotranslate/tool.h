// The command line of dravotranslate: options in, one translation, the result on
// standard output. It opens no network connection and writes no file.
// Thread-safety: one run at a time per process (it installs the translations once).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dravo::cmd {

inline constexpr const char* kTranslateVersion = "1.0.0-beta1";

// Runs the program on the arguments after its name and returns its exit status:
// 0 on success (and for help), 1 on a fatal error, 2 on a bad command line.
int RunTranslateTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dravo::cmd
