#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/dravosqld/program.h"
#include "cmd/dravosqld/service.h"
#include "internal/procutil/signals.h"
#include "log/log.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread has them blocked and only the
  // service wrapper's sigwait takes them.
  dravo::cmd::BlockServiceSignals();
  dravo::procutil::IgnoreSIGPIPE();
#if defined(__GLIBC__)
  // Buffers of a megabyte or more (a large statement's text, its copies) come from the
  // system and go back to it when freed. Left to itself, glibc raises this threshold
  // after each large free, up to 32 MB, and keeps everything below it in its heaps, so
  // a few large statements would leave the server that much larger for good.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  int rc = dravo::cmd::RunDravosqld(args);
  // Tasks of the server may still run: returning from main would end them with
  // std::terminate and lose the status, so the process ends here.
  dravo::log::Flush();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(rc);
}
