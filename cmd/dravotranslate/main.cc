#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/dravotranslate/tool.h"
#include "internal/concurrency/statement_stack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int rc = 1;
  // Statement passes recurse per tree level; deep queries need the large stack.
  dravo::Status started = dravo::RunOnStatementStack(
      [&] { rc = dravo::cmd::RunTranslateTool(args, std::cout, std::cerr); });
  if (!started.ok()) {
    std::cerr << started.ToString() << "\n";
    return 1;
  }
  return rc;
}
