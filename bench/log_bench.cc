// Cost of one log call on the writer's side: format, compose, time prefix, append,
// and the wait for the flusher when the buffer is full. The output discards
// everything, so the figure is what a component pays per line.
#include <benchmark/benchmark.h>

#include <memory>

#include "log/log.h"

namespace {

class DiscardWriter final : public dravo::log::Writer {
 public:
  dravo::Status Write(std::string_view) override { return dravo::Status::OK(); }
};

dravo::log::LoggerOptions Options() {
  dravo::log::LoggerOptions options;
  options.redirect_fds = {};
  return options;
}

// One root shared by every benchmark thread, as in the server.
dravo::log::ParentLogger& SharedRoot() {
  static auto* root =
      new dravo::log::ParentLogger("CONTROL", std::make_shared<DiscardWriter>(), Options());
  return *root;
}

void BM_InfofWritten(benchmark::State& state) {
  auto logger = dravo::log::NewComponentLogger("NETWORK    [conn42]", SharedRoot());
  int64_t n = 0;
  for (auto _ : state) {
    logger->Infof(dravo::log::kAlways, "end connection {} ({} connections now open)",
                  "127.0.0.1:50512", ++n);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfofWritten)->Threads(1)->Threads(4);

void BM_InfofFiltered(benchmark::State& state) {
  int64_t n = 0;
  for (auto _ : state) {
    SharedRoot().Infof(dravo::log::kDev, "row {} of the batch", ++n);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfofFiltered);

}  // namespace

BENCHMARK_MAIN();
