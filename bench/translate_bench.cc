// Translation throughput of the golden suite: each query of
// dravosql/testdata/golden.txt that translates, through the whole road (schema
// load, catalog, parse, rewrite, algebrize, push down, print), beside a floor in the
// same binary: parsing the same texts alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

void Report(benchmark::State& state, std::vector<double>& latencies) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Suite().size()));
  if (latencies.empty()) return;
  std::nth_element(latencies.begin(), latencies.begin() + static_cast<long>(latencies.size() / 2),
                   latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2];
}

// Runs `one` over every query of the suite in each iteration, timing each call, and
// reports the items and the median latency.
template <typename F>
void RunSuite(benchmark::State& state, F one) {
  std::vector<double> latencies;
  for (auto _ : state) {
    for (const std::string& q : Suite()) {
      auto start = std::chrono::steady_clock::now();
      one(q);
      latencies.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  Report(state, latencies);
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
