// The buffering plan stages over 1,000,000 in-memory rows: a grouping into 1,000
// groups under a utf8mb4_general_ci text key with COUNT, SUM and AVG, and an ordering
// on two keys. Each stands beside a floor over the same keys in the same binary: a
// hash aggregation keyed by the collation's sort keys, and std::stable_sort of the
// rows' key pairs. The figures to watch are the ratios: each stage benchmark reports
// its CPU time over its floor's, measured in the same process, as the counter "ratio", and
// the connection monitor's peak over the row count as "peak_bytes_per_row". The
// ordering also reports what its rows account for themselves ("row_bytes_per_row"),
// its peak over that ("peak_to_row_bytes"), and the heap it really holds when it hands
// out its first row, all rows read and sorted ("held_heap_bytes_per_row").
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "collation/collation.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"

namespace dravo::evaluator {
namespace {

constexpr int kRows = 1'000'000;
constexpr int kGroups = 1'000;

// The next number of a xorshift sequence: the same rows on every run, no library.
uint64_t XorShift(uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

const collation::Collation& GeneralCI() { return **collation::Get("utf8mb4_general_ci"); }

// Group keys differ in case only every other group, so the collation must fold them.
std::string KeyText(int i) {
  const int g = i % kGroups;
  std::string k = "Group-" + std::to_string(g / 2);
  if (g % 2 == 1) k += "-b";
  if (i % 3 == 0) k[0] = 'g';
  return k;
}

struct Data {
  std::vector<std::string> keys;
  std::vector<int64_t> values;
  std::vector<int64_t> second;  // the ordering's second key
  std::shared_ptr<BSONSourceStage> source;
};

const Data& Rows() {
  static const Data* data = [] {
    auto* d = new Data;
    std::vector<BSONSourceDocument> docs;
    docs.reserve(kRows);
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < kRows; ++i) {
      XorShift(x);
      d->keys.push_back(KeyText(static_cast<int>(x % kRows)));
      d->values.push_back(static_cast<int64_t>(x % 10'000));
      d->second.push_back(static_cast<int64_t>((x >> 20) % 100'000));
      docs.push_back({{"k", NativeValue(d->keys.back())},
                      {"v", NativeValue(d->values.back())},
                      {"w", NativeValue(d->second.back())}});
    }
    d->source = NewBSONSourceStage(1, "t", &GeneralCI(), std::move(docs));
    return d;
  }();
  return *data;
}

ExprPtr Ref(std::string name, types::EvalType t) {
  return NewSQLColumnExpr(1, "bson_source_database", "t", std::move(name), t, "", false, true);
}

ColumnPtr Out(std::string name) {
  return NewColumn(2, "g", "g", "", std::move(name), "", "", types::EvalPolymorphic, "", false,
                   true);
}

struct Drained {
  int64_t rows = -1;       // -1: the plan failed
  uint64_t peak = 0;       // the connection monitor's peak, in bytes
  uint64_t row_bytes = 0;  // the accounted sizes of the rows read, summed
  int64_t held_heap = 0;   // heap in use when the first row came out, over that before Open
};

int64_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// Reads every row of the plan, giving back what each row was charged.
Drained Drain(const PlanStage& plan) {
  auto monitor = memory::SQLDMonitor::NewRoot("Connection", 0);
  ExecutionConfig cfg;
  cfg.memoryMonitor = monitor.get();
  const int64_t heap_before = HeapInUse();
  Result<RowIterPtr> it = plan.Open(*Context::Background(), cfg, {});
  if (!it.ok()) return {};
  Row row;
  Drained d;
  int64_t n = 0;
  while ((*it)->Next(*Context::Background(), row)) {
    if (n == 0) d.held_heap = HeapInUse() - heap_before;
    const uint64_t size = Size(row.Data);
    d.row_bytes += size;
    (void)monitor->Release(size);
    ++n;
  }
  if (!(*it)->Err().ok() || !(*it)->Close().ok()) return {};
  d.rows = n;
  d.peak = monitor->PeakAllocated();
  return d;
}

// The CPU time of the calling thread: on a shared machine the wall clock also counts
// the time the thread waited for a core, which swamps the figures under load.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs the plan in the benchmark loop and reports its ratio to the floor (in CPU time)
// and its peak. The floor runs right after the stage in every iteration, outside the
// timed part, so that both see the same state of the machine.
// rows_through: the stage hands out the rows it read, so their own sizes are reported.
void RunStage(benchmark::State& state, const PlanStage& plan, int64_t want_rows,
              const std::function<void()>& floor, bool rows_through = false) {
  double stage_seconds = 0, floor_seconds = 0;
  uint64_t peak = 0, row_bytes = 0;
  int64_t held_heap = 0;
  for (auto _ : state) {
    double start = ThreadSeconds();
    const Drained d = Drain(plan);
    stage_seconds += ThreadSeconds() - start;
    if (d.rows != want_rows) {
      state.SkipWithError("the stage failed");
      break;
    }
    peak = std::max(peak, d.peak);
    row_bytes = d.row_bytes;
    held_heap = std::max(held_heap, d.held_heap);
    benchmark::DoNotOptimize(d.rows);
    if (floor) {
      state.PauseTiming();
      start = ThreadSeconds();
      floor();
      floor_seconds += ThreadSeconds() - start;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  if (floor_seconds > 0) state.counters["ratio"] = stage_seconds / floor_seconds;
  state.counters["peak_bytes_per_row"] = static_cast<double>(peak) / kRows;
  if (rows_through && row_bytes > 0) {
    state.counters["row_bytes_per_row"] = static_cast<double>(row_bytes) / kRows;
    state.counters["peak_to_row_bytes"] =
        static_cast<double>(peak) / static_cast<double>(row_bytes);
    state.counters["held_heap_bytes_per_row"] = static_cast<double>(held_heap) / kRows;
  }
}

// The source alone: what both stages pay to read their input before they do their
// own work (the floors read the same values from plain vectors).
void BM_SourceOnly(benchmark::State& state) {
  const Data& d = Rows();
  RunStage(state, *d.source, kRows, nullptr);
}
BENCHMARK(BM_SourceOnly)->Unit(benchmark::kMillisecond);

// ---- grouping ----

// The floor: a hash aggregation over the collation's sort keys of the same texts, each
// key made in a reused buffer.
double GroupFloor() {
  const Data& d = Rows();
  struct Acc {
    int64_t count = 0, sum = 0;
  };
  collation::KeyBuffer buf;
  std::unordered_map<std::string, Acc> groups;
  std::string key;  // reused: a string of its own only for a new group
  for (int i = 0; i < kRows; ++i) {
    key.assign(GeneralCI().KeyView(buf, d.keys[i]));
    auto it = groups.find(key);
    if (it == groups.end()) it = groups.emplace(key, Acc{}).first;
    Acc& a = it->second;
    ++a.count;
    a.sum += d.values[i];
  }
  double avg = 0;
  for (const auto& [k, a] : groups) avg += static_cast<double>(a.sum) / a.count;
  if (groups.size() != kGroups) return -1;
  return avg;
}

void BM_GroupByStage(benchmark::State& state) {
  const Data& d = Rows();
  auto agg = [](AggFunction f, const char* name, types::EvalType t) {
    return std::make_shared<SQLAggFunctionExpr>(f, name, false, std::vector<ExprPtr>{Ref("v", t)});
  };
  auto plan = NewGroupByStage(d.source, {Ref("k", types::EvalString)},
                              {{Out("k"), Ref("k", types::EvalString)},
                               {Out("n"), agg(AggFunction::kCount, "count", types::EvalInt64)},
                               {Out("s"), agg(AggFunction::kSum, "sum", types::EvalInt64)},
                               {Out("a"), agg(AggFunction::kAvg, "avg", types::EvalInt64)}});
  RunStage(state, *plan, kGroups, [] {
    const double avg = GroupFloor();
    benchmark::DoNotOptimize(avg);
  });
}
BENCHMARK(BM_GroupByStage)->Unit(benchmark::kMillisecond);

void BM_GroupByFloor(benchmark::State& state) {
  for (auto _ : state) {
    const double avg = GroupFloor();
    if (avg < 0) state.SkipWithError("wrong group count");
    benchmark::DoNotOptimize(avg);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GroupByFloor)->Unit(benchmark::kMillisecond);

// ---- ordering ----

struct KeyPair {
  int64_t v, w;
  int index;
};

// The floor: std::stable_sort of the rows' key pairs, the first ascending and the
// second descending.
int OrderFloor() {
  const Data& d = Rows();
  std::vector<KeyPair> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) rows.push_back({d.values[i], d.second[i], i});
  std::stable_sort(rows.begin(), rows.end(), [](const KeyPair& a, const KeyPair& b) {
    if (a.v != b.v) return a.v < b.v;
    return a.w > b.w;
  });
  return rows.front().index;
}

void BM_OrderByStage(benchmark::State& state) {
  const Data& d = Rows();
  auto plan = NewOrderByStage(d.source, {NewOrderByTerm(Ref("v", types::EvalInt64), true),
                                         NewOrderByTerm(Ref("w", types::EvalInt64), false)});
  RunStage(
      state, *plan, kRows,
      [] {
        const int first = OrderFloor();
        benchmark::DoNotOptimize(first);
      },
      true);
}
BENCHMARK(BM_OrderByStage)->Unit(benchmark::kMillisecond);

void BM_OrderByFloor(benchmark::State& state) {
  for (auto _ : state) {
    const int first = OrderFloor();
    benchmark::DoNotOptimize(first);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  // The floor's own peak: the key pairs it sorts (std::stable_sort's buffer doubles it).
  state.counters["peak_bytes_per_row"] = 2.0 * sizeof(KeyPair);
}
BENCHMARK(BM_OrderByFloor)->Unit(benchmark::kMillisecond);

// ORDER BY v DESC, w LIMIT 10 over the same rows: the ordering keeps the ten best in a
// heap, so nearly every row loses at once and goes back to the source. No floor: the
// figure to compare is BM_SourceOnly, reading the rows alone.
void BM_OrderByLimitStage(benchmark::State& state) {
  const Data& d = Rows();
  auto plan =
      NewLimitStage(NewOrderByStage(d.source, {NewOrderByTerm(Ref("v", types::EvalInt64), false),
                                               NewOrderByTerm(Ref("w", types::EvalInt64), true)}),
                    0, 10);
  RunStage(state, *plan, 10, nullptr);
}
BENCHMARK(BM_OrderByLimitStage)->Unit(benchmark::kMillisecond);

// ---- one term of each common type ----
// 200,000 rows of an integer, a double, a text, an integer-or-double, an
// integer-or-NULL, and a text-or-integer column; one ascending term over each. The
// first five take the byte-key path; the last mixes types that the comparator orders
// by conversion, so it sorts by CompareTo: the gap between them shows the key path.
constexpr int kTermRows = 200'000;

const std::shared_ptr<BSONSourceStage>& TermRows() {
  static const auto* source = [] {
    std::vector<BSONSourceDocument> docs;
    docs.reserve(kTermRows);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < kTermRows; ++i) {
      XorShift(x);
      const auto n = static_cast<int64_t>(x % 100'000);
      const double d = static_cast<double>(x % 1'000'000) / 7.0;
      std::string t = "Name-" + std::to_string(x % 50'000);
      if (i % 2 == 0) t[0] = 'n';
      docs.push_back({{"i", NativeValue(n)},
                      {"d", NativeValue(d)},
                      {"t", NativeValue(t)},
                      {"m", i % 2 == 0 ? NativeValue(n) : NativeValue(d)},
                      {"n", i % 5 == 0 ? NativeValue(std::monostate()) : NativeValue(n)},
                      {"x", i % 2 == 0 ? NativeValue(n) : NativeValue(std::to_string(n))}});
    }
    return new std::shared_ptr<BSONSourceStage>(
        NewBSONSourceStage(1, "t", &GeneralCI(), std::move(docs)));
  }();
  return *source;
}

void BM_OrderByOneTerm(benchmark::State& state) {
  static const char* const kColumns[] = {"i", "d", "t", "m", "n", "x"};
  const char* column = kColumns[state.range(0)];
  state.SetLabel(column);
  auto plan =
      NewOrderByStage(TermRows(), {NewOrderByTerm(Ref(column, types::EvalPolymorphic), true)});
  for (auto _ : state) {
    const Drained d = Drain(*plan);
    if (d.rows != kTermRows) {
      state.SkipWithError("the stage failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kTermRows);
}
BENCHMARK(BM_OrderByOneTerm)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravo::evaluator

BENCHMARK_MAIN();
