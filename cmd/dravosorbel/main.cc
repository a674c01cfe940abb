#include <iostream>
#include <string>
#include <vector>

#include "cmd/dravosorbel/tool.h"
#include "internal/concurrency/statement_stack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int rc = 1;
  // Sampling recurses per level of the documents it maps; give it the large stack.
  dravo::Status started = dravo::RunOnStatementStack(
      [&] { rc = dravo::cmd::RunSorbelTool(args, std::cout, std::cerr); });
  if (!started.ok()) {
    std::cerr << started.ToString() << "\n";
    return 1;
  }
  std::cout.flush();
  return rc;
}
