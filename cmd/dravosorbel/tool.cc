#include "cmd/dravosorbel/tool.h"

#include "internal/config/config.h"
#include "internal/dravosorbel/options.h"
#include "internal/procutil/procutil.h"
#include "log/log.h"

namespace dravo::cmd {

int RunSorbelTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  constexpr const char* kHint = "try 'dravosorbel --help' for more information";
  Result<dravosorbel::SorbelOptions> made = dravosorbel::NewSorbelOptions();
  if (!made.ok()) {
    err << "error generating command line options: " << made.status().ToString() << "\n";
    return procutil::kExitError;
  }
  dravosorbel::SorbelOptions& opts = *made;
  opts.warnings = &err;
  opts.out = &out;
  if (Status s = opts.Parse(args); !s.ok()) {
    err << "error parsing command line options: " << s.ToString() << "\n" << kHint << "\n";
    return procutil::kExitBadOptions;
  }
  if (opts.general->Version) {
    config::PrintVersionAndGitspec("dravosorbel", out);
    return procutil::kExitClean;
  }
  if (opts.general->Help) {
    out << opts.HelpText() << "\n";
    return procutil::kExitClean;
  }
  if (Status s = opts.Validate(); !s.ok()) {
    err << s.ToString() << "\n" << kHint << std::flush;
    return procutil::kExitBadOptions;
  }
  log::SetVerbosity(opts.log->IsQuiet() ? log::kQuiet : opts.log->Level());
  Status ran = opts.Run();
  log::Flush();
  if (!ran.ok()) {
    err << "Failed: " << ran.ToString() << "\n";
    return procutil::kExitError;
  }
  return procutil::kExitClean;
}

}  // namespace dravo::cmd
