// The in-memory join of 1,000 by 1,000 rows of ten columns each under `l.k = r.k` (one
// match per outer row): keyed on the equality, and as the nested loop it takes under
// `l.k = r.k OR FALSE` (no equality to key on), whose figure is what one pair of rows
// costs the join's matcher. Beside them, in the same binary, the copy of both rows'
// values that each pair used to cost before the matcher saw them (the join now lends
// the rows to the matcher instead), and the matcher alone evaluated over ready pairs.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "collation/collation.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "internal/concurrency/statement_stack.h"

namespace dravo::evaluator {
namespace {

constexpr int kSide = 1'000;
constexpr double kPairs = static_cast<double>(kSide) * kSide;

// Ten columns: the key, four more integers, three short texts, two doubles.
std::vector<BSONSourceDocument> Side(int64_t shift) {
  std::vector<BSONSourceDocument> docs;
  for (int64_t i = 0; i < kSide; ++i) {
    docs.push_back({{"k", NativeValue((i * 7 + shift) % kSide)},
                    {"a", NativeValue(i)},
                    {"b", NativeValue(std::string("text-") + std::to_string(i % 13))},
                    {"c", NativeValue(static_cast<double>(i) * 0.5)},
                    {"d", NativeValue(i % 1000)},
                    {"e", NativeValue(std::string("other-") + std::to_string(i % 7))},
                    {"f", NativeValue(i * 3)},
                    {"g", NativeValue(static_cast<double>(i % 11))},
                    {"h", NativeValue(std::string("x"))},
                    {"i", NativeValue(-i)}});
  }
  return docs;
}

const collation::Collation& Bin() { return **collation::Get("utf8mb4_bin"); }

ExprPtr Key(const char* table) {
  return NewSQLColumnExpr(1, "bson_source_database", table, "k", types::EvalInt64, "", false, true);
}

std::shared_ptr<JoinStage> Plan(bool nested_loop = false) {
  ExprPtr eq = NewSQLComparisonExpr(EQ, Key("l"), Key("r"));
  if (nested_loop) {
    eq = NewSQLOrExpr({eq, Literal(values::NewSQLBool(values::DravoSQLValueKind, false))});
  }
  return NewJoinStage(kInnerJoin, NewBSONSourceStage(1, "l", &Bin(), Side(0)),
                      NewBSONSourceStage(1, "r", &Bin(), Side(3)), eq);
}

// The rows as the join holds them.
std::vector<Row> Read(const PlanStage& side) {
  ExecutionConfig cfg;
  std::vector<Row> rows;
  Result<RowIterPtr> it = side.Open(*Context::Background(), cfg, {});
  Row row;
  while ((*it)->Next(*Context::Background(), row)) rows.push_back(std::move(row));
  (void)(*it)->Close();
  return rows;
}

void Report(benchmark::State& state) {
  state.counters["ns_per_pair"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPairs,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_InMemoryJoin(benchmark::State& state) {
  const std::shared_ptr<JoinStage> plan = Plan(state.range(0) == 1);
  for (auto _ : state) {
    ExecutionConfig cfg;
    Result<RowIterPtr> it = plan->Open(*Context::Background(), cfg, {});
    Row row;
    int64_t n = 0;
    while ((*it)->Next(*Context::Background(), row)) ++n;
    if (n != kSide || !(*it)->Close().ok()) state.SkipWithError("wrong join result");
    benchmark::DoNotOptimize(n);
  }
  Report(state);
}
// 0: keyed on the equality; 1: the nested loop.
BENCHMARK(BM_InMemoryJoin)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The matcher over every pair, the rows lent as the join lends them: the join's own
// cost beyond this is its loop and the joined rows it makes.
void BM_MatcherOnly(benchmark::State& state) {
  const std::shared_ptr<JoinStage> plan = Plan();
  std::vector<Row> left = Read(*plan->left()), right = Read(*plan->right());
  const ExprPtr matcher = plan->matcher();
  ExecutionConfig cfg;
  std::array<Row, 2> pair;
  for (auto _ : state) {
    int64_t n = 0;
    for (Row& l : left) {
      for (Row& r : right) {
        pair[0].Data.swap(l.Data);
        pair[1].Data.swap(r.Data);
        pair[0].Layout.swap(l.Layout);
        pair[1].Layout.swap(r.Layout);
        ExecutionState st;
        st.rows = pair;
        const TreeLevel level;
        Result<values::SQLValue> v = matcher->Evaluate(*Context::Background(), cfg, st);
        pair[0].Data.swap(l.Data);
        pair[1].Data.swap(r.Data);
        pair[0].Layout.swap(l.Layout);
        pair[1].Layout.swap(r.Layout);
        if (!v->IsNull() && values::Bool(*v)) ++n;
      }
    }
    if (n != kSide) state.SkipWithError("wrong match count");
    benchmark::DoNotOptimize(n);
  }
  Report(state);
}
BENCHMARK(BM_MatcherOnly)->Unit(benchmark::kMillisecond);

// What each pair cost before the matcher saw it, until the join lent its rows: a copy
// of both rows' values into the pair.
void BM_PairCopyBefore(benchmark::State& state) {
  const std::shared_ptr<JoinStage> plan = Plan();
  const std::vector<Row> left = Read(*plan->left()), right = Read(*plan->right());
  std::array<Row, 2> pair;
  for (auto _ : state) {
    for (const Row& l : left) {
      for (const Row& r : right) {
        pair[0].Data = l.Data;
        pair[1].Data = r.Data;
        benchmark::DoNotOptimize(pair);
      }
    }
  }
  Report(state);
}
BENCHMARK(BM_PairCopyBefore)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravo::evaluator

BENCHMARK_MAIN();
