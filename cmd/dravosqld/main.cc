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
  // Small blocks freed past the thread's cache stay in glibc's fast bins, uncoalesced,
  // until malloc_trim merges them into the top of their heap; and malloc_trim leaves
  // the top of a thread's heap (every thread but the first has its own) where it is.
  // So after a large ORDER BY or GROUP BY run on the statement's threads the server
  // kept hundreds of megabytes that nothing used. Without fast bins each free coalesces
  // at once and a heap whose top grows past the trim threshold shrinks by itself.
  mallopt(M_MXFAST, 0);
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
