// Translation throughput of the golden suite: each query of
// dravosql/testdata/golden.txt that translates, through the whole road (schema
// load, catalog, parse, rewrite, algebrize, push down, print), beside a floor in the
// same binary: parsing the same texts alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "dravosql/translate.h"
#include "internal/concurrency/context.h"
#include "parser/parse.h"

namespace {

std::string Root() { return DRAVO_REPO_ROOT; }

// The queries whose recorded result is a pipeline.
const std::vector<std::string>& Suite() {
  static const std::vector<std::string> queries = [] {
    std::vector<std::string> out;
    std::ifstream in(Root() + "/dravosql/testdata/golden.txt");
    std::string query;
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("Q: ", 0) == 0) query = l.substr(3);
      if (l.rfind("P: [", 0) == 0) out.push_back(query);
    }
    return out;
  }();
  return queries;
}

double Median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The calling thread's CPU time in microseconds.
double ThreadCPUMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Runs `one` over every query of the suite in each iteration, timing each call, and
// reports the items and the median latency: `median_us` in wall time, and
// `median_cpu_us` in the thread's CPU time, which other work on a loaded machine
// does not stretch.
template <typename F>
void RunSuite(benchmark::State& state, F one) {
  std::vector<double> wall, cpu;
  for (auto _ : state) {
    for (const std::string& q : Suite()) {
      const double cpu_start = ThreadCPUMicros();
      const auto start = std::chrono::steady_clock::now();
      one(q);
      wall.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
      cpu.push_back(ThreadCPUMicros() - cpu_start);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Suite().size()));
  state.counters["queries"] = static_cast<double>(Suite().size());
  if (wall.empty()) return;
  state.counters["median_us"] = Median(wall);
  state.counters["median_cpu_us"] = Median(cpu);
}

void BM_TranslateSuite(benchmark::State& state) {
  dravo::dravosql::InstallTranslation();
  const std::string schema = Root() + "/examples/shop.sorbel";
  RunSuite(state, [&](const std::string& q) {
    auto r = dravo::dravosql::TranslateSQLQuery(q, "shop", "latest", schema, "none", false, false);
    if (!r.ok()) state.SkipWithError(r.status().ToString().c_str());
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_TranslateSuite)->Unit(benchmark::kMillisecond);

// The server's road: the schema and the catalog are built once, as a connection
// reuses them, and each query is planned and pushed down into its pipeline.
void BM_TranslateSuiteLoadedOnce(benchmark::State& state) {
  dravo::dravosql::InstallTranslation();
  auto schema = dravo::dravosql::loadSchema(Root() + "/examples/shop.sorbel");
  if (!schema.ok()) return state.SkipWithError(schema.status().ToString().c_str());
  auto ctlg = dravo::dravosql::getCatalog(**schema, false);
  if (!ctlg.ok()) return state.SkipWithError(ctlg.status().ToString().c_str());
  std::shared_ptr<dravo::dravosql::TranslationConfig> cfg =
      dravo::dravosql::NewTranslationConfig(*ctlg, "", 0, "shop");
  cfg->ddbVersion = {100, 0, 0};
  cfg->selectStatementsOnly = false;
  cfg->allowRowGeneratorOptimization = cfg->allowUUIDLiteralComparisons = true;
  cfg->allowCountOptimization = true;
  RunSuite(state, [&](const std::string& q) {
    auto r = dravo::dravosql::TranslateSQLQueryRaw(*dravo::Context::Background(), *cfg, q);
    // A query this configuration does not push down whole still went the whole
    // road up to the refusal; it counts like the others.
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_TranslateSuiteLoadedOnce)->Unit(benchmark::kMillisecond);

// The floor: the same texts through the SQL parser alone.
void BM_ParseSuiteFloor(benchmark::State& state) {
  RunSuite(state, [](const std::string& q) {
    auto r = dravo::parser::Parse("explain " + q);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ParseSuiteFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
