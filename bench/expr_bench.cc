// In-memory evaluation of expressions row by row, as a filter and a projection left
// above the pipeline do it (by the tree walk and by the compiled program): a WHERE clause of five
// comparisons under AND and OR, a CASE and some arithmetic over 1,000,000 rows of ten columns. The
// floor is the same computation written directly against the rows' values, run beside the compiled
// path in every iteration; the figure to watch is the ratio of the two, and the heap allocations
// per row (the aim is none for number and short-text rows).
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/compiled.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/reconcile.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

// The counting replacements of the global allocation functions. gcc pairs the inlined
// replacement delete with the library's new and warns of a mismatch it cannot see
// through; the pair below is malloc/free on both sides.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace dravo::evaluator;  // NOLINT: benchmark brevity
namespace values = dravo::values;
namespace types = dravo::types;
using values::SQLValue;

constexpr int kRows = 1000000;
constexpr auto kKind = values::DravoSQLValueKind;

// c0 c3 c5 c6 c7 c8: int64; c1 c4: double; c2 c9: short strings; ... c9 unused here.
std::vector<Row> MakeRows() {
  const char* words[] = {"abc", "def", "ghij", "klmnop"};
  std::vector<Row> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    RowValues& d = rows[i].Data;
    auto add = [&](const char* name, SQLValue v) {
      d.push_back({1, "db", "t", name, std::move(v)});
    };
    add("c0", values::NewSQLInt64(kKind, i % 1000));
    add("c1", values::NewSQLFloat(kKind, (i % 37) * 0.5));
    add("c2", values::NewSQLVarchar(kKind, words[i % 4]));
    add("c3", values::NewSQLInt64(kKind, i % 11));
    add("c4", values::NewSQLFloat(kKind, (i % 13) * 0.25));
    add("c5", values::NewSQLInt64(kKind, i % 7 - 3));
    add("c6", values::NewSQLInt64(kKind, i));
    add("c7", values::NewSQLInt64(kKind, i % 100));
    add("c8", values::NewSQLInt64(kKind, i % 9));
    add("c9", values::NewSQLVarchar(kKind, words[(i + 1) % 4]));
  }
  return rows;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row>* rows = new std::vector<Row>(MakeRows());
  return *rows;
}

ExprPtr C(const char* name, types::EvalType t) {
  return NewSQLColumnExpr(1, "db", "t", name, t, "", false, true);
}
ExprPtr I(int64_t i) { return Literal(values::NewSQLInt64(kKind, i)); }
ExprPtr F(double f) { return Literal(values::NewSQLFloat(kKind, f)); }
ExprPtr S(const char* s) { return Literal(values::NewSQLVarchar(kKind, s)); }

struct Plan {
  ExprPtr where, label, arith;
  int nodes = 0;
};

int CountNodes(const Node& n) {
  int total = 1;
  for (size_t i = 0; i < n.ChildCount(); ++i) total += CountNodes(*n.ChildAt(i));
  return total;
}

ExprPtr Reconciled(const ExprPtr& e) {
  dravo::Result<NodePtr> r = ReconcilePlan(OptimizerConfig{}, e);
  return std::static_pointer_cast<SQLExpr>(r.value());
}

Plan MakePlan() {
  const auto kInt = types::EvalInt64, kDouble = types::EvalDouble, kStr = types::EvalString;
  // (c0 < 500 AND 10 <= c1) OR (c2 != 'abc' AND c3 = 7) OR c4 <= 2.5
  ExprPtr where = NewSQLOrExpr({NewSQLAndExpr({NewSQLComparisonExpr(LT, C("c0", kInt), I(500)),
                                               NewSQLComparisonExpr(LTE, F(10), C("c1", kDouble))}),
                                NewSQLAndExpr({NewSQLComparisonExpr(NEQ, C("c2", kStr), S("abc")),
                                               NewSQLComparisonExpr(EQ, C("c3", kInt), I(7))}),
                                NewSQLComparisonExpr(LTE, C("c4", kDouble), F(2.5))});
  // CASE WHEN c5 < 0 THEN 'neg' WHEN c5 = 0 THEN 'zero' ELSE 'pos' END
  ExprPtr label =
      NewSQLCaseExpr(S("pos"), {{NewSQLComparisonExpr(LT, C("c5", kInt), I(0)), S("neg")},
                                {NewSQLComparisonExpr(EQ, C("c5", kInt), I(0)), S("zero")}});
  // c6 + c7 * 2 - c8 / 4
  ExprPtr arith =
      NewSQLSubtractExpr(NewSQLAddExpr({C("c6", kInt), NewSQLMultiplyExpr({C("c7", kInt), I(2)})}),
                         NewSQLDivideExpr(C("c8", kInt), I(4)));
  Plan p{Reconciled(where), Reconciled(label), Reconciled(arith)};
  p.nodes = CountNodes(*p.where) + CountNodes(*p.label) + CountNodes(*p.arith);
  return p;
}

// Runs eval over every row in each iteration (it tells whether the row was kept) and
// reports the time and the heap allocations per row.
template <typename Eval>
void MeasureRows(benchmark::State& state, const Plan& plan, Eval eval) {
  const std::vector<Row>& rows = Rows();
  int64_t kept = 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = allocations.load();
    for (const Row& row : rows) kept += eval(row) ? 1 : 0;
    allocs += allocations.load() - before;
  }
  benchmark::DoNotOptimize(kept);
  const double row_count = static_cast<double>(state.iterations()) * kRows;
  state.counters["ns_per_row"] =
      benchmark::Counter(row_count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["nodes"] = plan.nodes;
  state.counters["allocs_per_row"] = static_cast<double>(allocs) / row_count;
  state.SetItemsProcessed(static_cast<int64_t>(row_count));
}

void BM_EvaluateRows(benchmark::State& state) {
  const Plan plan = MakePlan();
  const ExecutionConfig cfg;
  const dravo::Context& ctx = *dravo::Context::Background();
  MeasureRows(state, plan, [&](const Row& row) {
    ExecutionState st;
    st.rows = std::span<const Row>(&row, 1);
    dravo::Result<SQLValue> w = plan.where->Evaluate(ctx, cfg, st);
    if (!values::Bool(w.value())) return false;
    dravo::Result<SQLValue> l = plan.label->Evaluate(ctx, cfg, st);
    dravo::Result<SQLValue> a = plan.arith->Evaluate(ctx, cfg, st);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(a);
    return true;
  });
}
BENCHMARK(BM_EvaluateRows)->Unit(benchmark::kMillisecond);

// What a pass over the rows computed: the rows kept, the labels of each kind and the
// sum of the arithmetic, which both sides of the paired benchmark must agree on.
struct Answer {
  int64_t kept = 0;
  int64_t labels[3] = {0, 0, 0};  // neg, zero, pos
  double sum = 0;
  friend bool operator==(const Answer&, const Answer&) = default;
};

int LabelIndex(std::string_view label) { return label == "neg" ? 0 : (label == "zero" ? 1 : 2); }

// The floor: the same predicate, label and arithmetic read straight from the row's
// values by position.
Answer FloorPass(const std::vector<Row>& rows) {
  Answer out;
  for (const Row& row : rows) {
    const RowValues& d = row.Data;
    const bool w = (d[0].Data.Int64Val() < 500 && 10 <= d[1].Data.FloatVal()) ||
                   (d[2].Data.TextVal() != "abc" && d[3].Data.Int64Val() == 7) ||
                   d[4].Data.FloatVal() <= 2.5;
    if (!w) continue;
    ++out.kept;
    const int64_t c5 = d[5].Data.Int64Val();
    const char* label = c5 < 0 ? "neg" : c5 == 0 ? "zero" : "pos";
    const double a = static_cast<double>(d[6].Data.Int64Val() + d[7].Data.Int64Val() * 2) -
                     static_cast<double>(d[8].Data.Int64Val()) / 4;
    benchmark::DoNotOptimize(label);
    ++out.labels[LabelIndex(label)];
    out.sum += a;
  }
  return out;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The same trees compiled as the filter and projection stages run them (one program
// per tree, run over each row), beside the floor: each iteration runs both passes,
// in turns (the first alternating), and checks that they agree. The iteration's time
// is the compiled pass's CPU; the ratio is that of the two sides' medians.
void BM_CompiledOverFloor(benchmark::State& state) {
  const std::vector<Row>& rows = Rows();
  const Plan plan = MakePlan();
  const ExecutionConfig cfg;
  const dravo::Context& ctx = *dravo::Context::Background();
  const ExecutionState st;
  ExprRunner where(plan.where, st), label(plan.label, st), arith(plan.arith, st);
  uint64_t allocs = 0;
  dravo::bench::PairedRuns runs;
  for (auto _ : state) {
    Answer compiled, floor;
    std::string error;
    auto run_compiled = [&]() -> double {
      const uint64_t before = allocations.load();
      const double t0 = ThreadCpuSeconds();
      for (const Row& row : rows) {
        dravo::Result<bool> w = where.IsTrue(ctx, cfg, row);
        if (!w.ok() || !*w) continue;
        dravo::Result<SQLValue> l = label.Evaluate(ctx, cfg, row);
        dravo::Result<SQLValue> a = arith.Evaluate(ctx, cfg, row);
        if (!l.ok() || !a.ok()) {
          error = "the compiled program failed";
          return -1;
        }
        ++compiled.kept;
        ++compiled.labels[LabelIndex(l->TextVal())];
        compiled.sum += a->FloatVal();
      }
      const double used = ThreadCpuSeconds() - t0;
      allocs += allocations.load() - before;
      return used;
    };
    auto run_floor = [&]() -> double {
      const double t0 = ThreadCpuSeconds();
      floor = FloorPass(rows);
      return ThreadCpuSeconds() - t0;
    };
    if (!runs.Run(run_compiled, run_floor)) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (!(compiled == floor)) {
      state.SkipWithError("the compiled program's answer differs from the floor's");
      return;
    }
    state.SetIterationTime(runs.ours.back());
  }
  runs.Report(state, "compiled_ms", "floor_ms", 1000, "ratio_to_floor");
  const double row_count = static_cast<double>(state.iterations()) * kRows;
  state.counters["nodes"] = plan.nodes;
  state.counters["allocs_per_row"] = static_cast<double>(allocs) / row_count;
  state.counters["tree_walk_steps"] =
      static_cast<double>(where.TreeWalkSteps() + label.TreeWalkSteps() + arith.TreeWalkSteps());
}
BENCHMARK(BM_CompiledOverFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
