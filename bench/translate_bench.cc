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
#include "evaluator/driver/driver.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/read_columns.h"
#include "evaluator/plan/row_stages.h"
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

// The translation configuration of the sample schema, as a connection keeps it; nullptr
// (and the benchmark skipped) when the schema does not load.
std::shared_ptr<dravo::dravosql::TranslationConfig> LoadedConfig(benchmark::State& state) {
  dravo::dravosql::InstallTranslation();
  auto schema = dravo::dravosql::loadSchema(Root() + "/examples/shop.sorbel");
  if (!schema.ok()) {
    state.SkipWithError(schema.status().ToString().c_str());
    return nullptr;
  }
  auto ctlg = dravo::dravosql::getCatalog(**schema, false);
  if (!ctlg.ok()) {
    state.SkipWithError(ctlg.status().ToString().c_str());
    return nullptr;
  }
  std::shared_ptr<dravo::dravosql::TranslationConfig> cfg =
      dravo::dravosql::NewTranslationConfig(*ctlg, "", 0, "shop");
  cfg->ddbVersion = {100, 0, 0};
  return cfg;
}

// The server's road: the schema and the catalog are built once, as a connection
// reuses them, and each query is planned and pushed down into its pipeline.
void BM_TranslateSuiteLoadedOnce(benchmark::State& state) {
  std::shared_ptr<dravo::dravosql::TranslationConfig> cfg = LoadedConfig(state);
  if (cfg == nullptr) return;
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

// The cost of planning a statement per derived table. BM_DerivedTables/N plans a
// UNION ALL of N selects, each from a derived table over products with a computed
// column nothing reads (which the optimizer clears), and beside it, in turns, the
// floor: the same union of selects from products itself. (A union, not a join: the
// join passes' cost grows with the joined tables alike on both sides and would hide
// the rest.) Each iteration plans both once. "ratio" is the median of the derived
// statement's optimizer CPU (the thread's, through the optimize hook) over the floor's;
// "translate_ratio" the same for the whole translation (parse, algebrize, optimize,
// push down). A pass that walks the whole plan per derived table makes the ratio grow
// with N; one that stays linear keeps it flat. The answer is checked once: both
// statements plan and push down, and no derived table of either optimized plan
// computes a column.
std::string DerivedUnion(int n, bool derived) {
  std::string q;
  for (int k = 1; k <= n; ++k) {
    const std::string d = "d" + std::to_string(k);
    q += (k > 1 ? " UNION ALL SELECT " : "SELECT ") + d + "._id, " + d + ".stock FROM " +
         (derived
              ? "(SELECT _id, stock, EXP(stock) AS e" + std::to_string(k) + " FROM products) " + d
              : "products " + d);
  }
  return q;
}

// Whether a derived table of the plan still computes a column.
bool ComputesADerivedColumn(const dravo::evaluator::PlanStagePtr& root) {
  using namespace dravo::evaluator;
  bool computes = false;
  ForEachNode(root.get(), [&](const Node& n) {
    if (!n.IsPlanStage() || !static_cast<const PlanStage&>(n).is<SubquerySourceStage>()) return;
    const PlanStagePtr source = static_cast<const PlanStage&>(n).as<SubquerySourceStage>().source();
    if (!source->is<ProjectStage>()) return;
    for (const auto& c : source->as<ProjectStage>().projectedColumns()) {
      if (!c.Expr->is<SQLValueExpr>() && !c.Expr->is<SQLColumnExpr>()) computes = true;
    }
  });
  return computes;
}

// Puts an optimize hook in the optimizer's place for a benchmark's scope, keeping the
// other hooks.
struct OptimizeHook {
  using Optimize = decltype(dravo::evaluator::PlanningHooks::optimize);
  const dravo::evaluator::PlanningHooks installed = dravo::evaluator::CurrentPlanningHooks();
  explicit OptimizeHook(Optimize optimize) {
    dravo::evaluator::PlanningHooks timed = installed;
    timed.optimize = optimize;
    dravo::evaluator::SetPlanningHooks(timed);
  }
  ~OptimizeHook() { dravo::evaluator::SetPlanningHooks(installed); }
};

thread_local double optimize_us = 0;
thread_local bool* computes_derived = nullptr;  // what ComputesADerivedColumn says of the next plan
dravo::Result<dravo::evaluator::PlanStagePtr> TimedOptimize(
    const dravo::Context& ctx, const dravo::evaluator::OptimizerConfig& cfg,
    dravo::evaluator::PlanStagePtr plan) {
  const double start = ThreadCPUMicros();
  auto r = dravo::evaluator::OptimizePlan(ctx, cfg, std::move(plan));
  optimize_us = ThreadCPUMicros() - start;
  if (computes_derived != nullptr && r.ok()) {
    *computes_derived = ComputesADerivedColumn(*r);
    computes_derived = nullptr;
  }
  return r;
}

void BM_DerivedTables(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::shared_ptr<dravo::dravosql::TranslationConfig> cfg = LoadedConfig(state);
  if (cfg == nullptr) return;
  const OptimizeHook hook(&TimedOptimize);
  const std::string statements[2] = {DerivedUnion(n, true), DerivedUnion(n, false)};
  for (const std::string& q : statements) {
    bool computes = true;
    computes_derived = &computes;
    auto r = dravo::dravosql::TranslateSQLQueryRaw(*dravo::Context::Background(), *cfg, q);
    computes_derived = nullptr;
    if (!r.ok()) return state.SkipWithError(r.status().ToString().c_str());
    if (computes) return state.SkipWithError("an unread derived column is computed");
  }
  std::vector<double> optimize[2], translate[2];
  int first = 0;
  for (auto _ : state) {
    // The side planned first alternates, so both see the same state of the machine.
    for (int side : {first, 1 - first}) {
      const double start = ThreadCPUMicros();
      // A statement not pushed down whole is refused after its planning: the road up
      // to the refusal is the same as the server's.
      auto r = dravo::dravosql::TranslateSQLQueryRaw(*dravo::Context::Background(), *cfg,
                                                     statements[side]);
      translate[side].push_back(ThreadCPUMicros() - start);
      optimize[side].push_back(optimize_us);
      benchmark::DoNotOptimize(r);
    }
    first = 1 - first;
  }
  if (optimize[0].empty()) return;
  state.counters["derived_optimize_us"] = Median(optimize[0]);
  state.counters["floor_optimize_us"] = Median(optimize[1]);
  state.counters["ratio"] = Median(optimize[0]) / Median(optimize[1]);
  state.counters["translate_ratio"] = Median(translate[0]) / Median(translate[1]);
}
BENCHMARK(BM_DerivedTables)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

// The cost of ordering inner joins. BM_JoinOrder/S/N plans a COUNT(*) over N
// products joined on stock, a star (every table joined to p1, S = 0) or a chain
// (each to the one before, S = 1), and beside it, in turns, the floor: the same
// statement with the join-order search turned off (parse, algebrize, the other
// passes, push down). "ratio" is the median of the searched translation's CPU over
// the floor's; "search_us" the median optimizer CPU of the searched side less the
// floor's. A search that visits orders instead of sets of joined tables makes the
// ratio explode with N. The answer is checked once: both sides push down, and the
// searched plan is a chain of N - 1 joins holding every table once.
std::string JoinedProducts(int n, bool chain) {
  std::string q = "SELECT COUNT(*) FROM products p1";
  for (int k = 2; k <= n; ++k) {
    const std::string t = "p" + std::to_string(k);
    q += " JOIN products " + t + " ON " + (chain ? "p" + std::to_string(k - 1) : "p1") +
         ".stock = " + t + ".stock";
  }
  return q;
}

thread_local bool search_join_order = true;
thread_local std::vector<std::string>* joined_leaves = nullptr;  // the next plan's tables
dravo::Result<dravo::evaluator::PlanStagePtr> TimedJoinOrder(
    const dravo::Context& ctx, const dravo::evaluator::OptimizerConfig& cfg,
    dravo::evaluator::PlanStagePtr plan) {
  using namespace dravo::evaluator;
  OptimizerConfig c = cfg;
  c.optimizeInnerJoins = search_join_order;
  const double start = ThreadCPUMicros();
  auto r = OptimizePlan(ctx, c, std::move(plan));
  optimize_us = ThreadCPUMicros() - start;
  if (joined_leaves != nullptr && r.ok()) {
    // The tables, and a mark for each join whose right side is no table (not left-deep).
    ForEachNode(r->get(), [](const Node& node) {
      if (!node.IsPlanStage()) return;
      const auto& s = static_cast<const PlanStage&>(node);
      if (s.is<DravoSourceStage>())
        joined_leaves->push_back(s.as<DravoSourceStage>().aliasNames_.at(0));
      if (s.is<JoinStage>() && !s.as<JoinStage>().right()->is<DravoSourceStage>()) {
        joined_leaves->push_back("");
      }
    });
    joined_leaves = nullptr;
  }
  return r;
}

void BM_JoinOrder(benchmark::State& state) {
  const bool chain = state.range(0) == 1;
  const int n = static_cast<int>(state.range(1));
  std::shared_ptr<dravo::dravosql::TranslationConfig> cfg = LoadedConfig(state);
  if (cfg == nullptr) return;
  const OptimizeHook hook(&TimedJoinOrder);
  const std::string q = JoinedProducts(n, chain);
  for (bool search : {true, false}) {
    std::vector<std::string> leaves;
    search_join_order = search;
    joined_leaves = &leaves;
    auto r = dravo::dravosql::TranslateSQLQueryRaw(*dravo::Context::Background(), *cfg, q);
    joined_leaves = nullptr;
    if (!r.ok()) return state.SkipWithError(r.status().ToString().c_str());
    std::sort(leaves.begin(), leaves.end());
    const bool every_table_once = static_cast<int>(leaves.size()) == n &&
                                  std::adjacent_find(leaves.begin(), leaves.end()) == leaves.end();
    if (search && !every_table_once) return state.SkipWithError("not a chain of every table");
  }
  std::vector<double> optimize[2], translate[2];
  int first = 0;
  for (auto _ : state) {
    // The side planned first alternates, so both see the same state of the machine.
    for (int side : {first, 1 - first}) {
      search_join_order = side == 0;
      const double start = ThreadCPUMicros();
      auto r = dravo::dravosql::TranslateSQLQueryRaw(*dravo::Context::Background(), *cfg, q);
      translate[side].push_back(ThreadCPUMicros() - start);
      optimize[side].push_back(optimize_us);
      benchmark::DoNotOptimize(r);
    }
    first = 1 - first;
  }
  if (optimize[0].empty()) return;
  state.counters["search_us"] = Median(optimize[0]) - Median(optimize[1]);
  state.counters["searched_us"] = Median(translate[0]);
  state.counters["floor_us"] = Median(translate[1]);
  state.counters["ratio"] = Median(translate[0]) / Median(translate[1]);
}
BENCHMARK(BM_JoinOrder)
    ->ArgsProduct({{0, 1}, {4, 8, 12, 16, 32}})
    ->ArgNames({"chain", "tables"})
    ->Unit(benchmark::kMillisecond);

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
