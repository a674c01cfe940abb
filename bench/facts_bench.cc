// What evaluation and planning work out once instead of on every row, open or level,
// each beside the old path that worked it out again, in the same binary:
// - a conversion to a text of a decimal quotient over 200,000 rows by the tree walk,
//   beside the same rows converted with the places worked out per row (the old path);
// - a CASE over the same rows, beside the CASE plus the type questions the old path
//   asked of it per row;
// - the fixed decimals of every node of a chain of double products, as the constant
//   folder asks before it folds each node, through one memo, beside the walk of each
//   node's subtree per node (the old path);
// - a union over DUAL opened 20,000 times (as a correlated subquery opens its plan per
//   outer row), beside the same opens that work out its columns again each time.
// Each iteration runs both sides in turns (the first alternating) and checks that they
// agree; the figure to watch is "ratio_to_old", the ratio of the two sides' medians.
#include <benchmark/benchmark.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/function/decimal_shape.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/union_stage.h"

namespace {

using namespace dravo::evaluator;  // NOLINT: benchmark brevity
namespace values = dravo::values;
namespace types = dravo::types;
using values::SQLValue;

constexpr int kRows = 200'000;
constexpr auto kKind = values::DravoSQLValueKind;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Rows of two integers, c0 and c1, named through one layout.
const std::vector<Row>& Rows() {
  static const std::vector<Row>* rows = [] {
    const RowLayoutPtr layout = NewRowLayout({{1, "db", "t", "c0"}, {1, "db", "t", "c1"}});
    auto* out = new std::vector<Row>(kRows);
    for (int i = 0; i < kRows; ++i) {
      (*out)[i].Layout = layout;
      (*out)[i].Data.push_back(values::NewSQLInt64(kKind, i % 1000));
      (*out)[i].Data.push_back(values::NewSQLInt64(kKind, i % 7));
    }
    return out;
  }();
  return *rows;
}

ExprPtr C(const char* name) {
  return NewSQLColumnExpr(1, "db", "t", name, types::EvalInt64, "", false, true);
}
ExprPtr I(int64_t i) { return Literal(values::NewSQLInt64(kKind, i)); }
ExprPtr Dec(const char* text) {
  return Literal(values::NewSQLDecimal128(kKind, dravo::mathutil::Decimal::Parse(text).value()));
}
ExprPtr Reconciled(const ExprPtr& e) {
  return std::static_pointer_cast<SQLExpr>(ReconcilePlan(OptimizerConfig{}, e).value());
}

// Runs ours and old once each per iteration, in turns, over `each` (which returns a
// value both must agree on), and reports both medians and their ratio.
template <typename Ours, typename Old>
void Paired(benchmark::State& state, Ours ours, Old old) {
  dravo::bench::PairedRuns runs;
  for (auto _ : state) {
    uint64_t a = 0, b = 0;
    auto timed = [](auto f, uint64_t& answer) {
      return [f, &answer]() -> double {
        const double t0 = ThreadCpuSeconds();
        answer = f();
        return ThreadCpuSeconds() - t0;
      };
    };
    if (!runs.Run(timed(ours, a), timed(old, b))) {
      state.SkipWithError("a side failed");
      return;
    }
    if (a != b) {
      state.SkipWithError("the two sides' answers differ");
      return;
    }
    state.SetIterationTime(runs.ours.back());
  }
  runs.Report(state, "ours_ms", "old_ms", 1000, "ratio_to_old");
}

// A digest of a value's text, which both sides must agree on row by row.
uint64_t Digest(const dravo::Result<SQLValue>& v) {
  if (!v.ok()) return 1;
  return std::hash<std::string>{}(v->String()) + static_cast<uint64_t>(v->Type());
}

// The sum of the digests of eval's value over every row (eval takes the row's state).
template <typename Eval>
uint64_t OverRows(Eval eval) {
  uint64_t sum = 0;
  for (const Row& row : Rows()) {
    ExecutionState st;
    st.rows = std::span<const Row>(&row, 1);
    sum += Digest(eval(st));
  }
  return sum;
}

// CONVERT((c0 + c1 * 2) / 4.5, CHAR): a decimal quotient, written at the places it shows.
void BM_ConvertOverOldPath(benchmark::State& state) {
  const ExprPtr quotient =
      Reconciled(NewSQLDivideExpr(NewSQLAddExpr({C("c0"), NewSQLMultiplyExpr({C("c1"), I(2)})}),
                                  Dec("4.5")));
  const ExprPtr convert = NewSQLConvertExpr(quotient, types::EvalString);
  const ExecutionConfig cfg;
  const dravo::Context& ctx = *dravo::Context::Background();
  Paired(
      state,
      [&] {
        return OverRows([&](const ExecutionState& st) { return convert->Evaluate(ctx, cfg, st); });
      },
      [&] {
        return OverRows([&](const ExecutionState& st) -> dravo::Result<SQLValue> {
          DRAVO_ASSIGN_OR_RETURN(SQLValue v, quotient->Evaluate(ctx, cfg, st));
          if (v.IsNull() || !MayShowPlaces(v)) return values::ConvertTo(v, types::EvalString);
          return ConvertShownTo(v, types::EvalString,
                                ConvertedPlaces(*quotient, types::EvalString));
        });
      });
}
BENCHMARK(BM_ConvertOverOldPath)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// CASE WHEN c0 < 500 THEN c0 * 1.5 WHEN c1 = 3 THEN 2.25 ELSE c1 END: the old path asked
// the CASE's type and what its value becomes on every row.
void BM_CaseOverOldPath(benchmark::State& state) {
  const ExprPtr e = Reconciled(NewSQLCaseExpr(
      C("c1"), {{NewSQLComparisonExpr(LT, C("c0"), I(500)), NewSQLMultiplyExpr({C("c0"), Dec("1.5")})},
                {NewSQLComparisonExpr(EQ, C("c1"), I(3)), Dec("2.25")}}));
  const auto& c = e->as<SQLCaseExpr>();
  const ExecutionConfig cfg;
  const dravo::Context& ctx = *dravo::Context::Background();
  Paired(
      state,
      [&] { return OverRows([&](const ExecutionState& st) { return e->Evaluate(ctx, cfg, st); }); },
      [&] {
        return OverRows([&](const ExecutionState& st) {
          dravo::Result<SQLValue> v = e->Evaluate(ctx, cfg, st);
          benchmark::DoNotOptimize(c.EvalType());
          if (v.ok() && v->IsSingle()) benchmark::DoNotOptimize(CaseMakesFloatDouble(c));
          return v;
        });
      });
}
BENCHMARK(BM_CaseOverOldPath)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// ((c0 * 1.5) + 1.5) * 1.5 ... (state.range(0) operations, each a node over the one
// before; with state.range(1), one product of that many operands instead): the fixed
// decimals of every node asked top-down, as the constant folder asks before folding each.
void BM_FolderDecimalsOverPerLevelWalk(benchmark::State& state) {
  ExprPtr e = C("c0");
  for (int64_t i = 0; i < state.range(0); ++i) {
    ExprPtr lit = std::make_shared<SQLValueExpr>(values::NewSQLFloat(kKind, 1.5), 1);
    e = state.range(1) != 0 || i % 2 == 0 ? NewSQLMultiplyExpr({e, lit}) : NewSQLAddExpr({e, lit});
  }
  std::vector<const SQLExpr*> nodes;  // top-down, as the folder visits them
  std::function<void(const SQLExpr&)> collect = [&](const SQLExpr& x) {
    nodes.push_back(&x);
    for (size_t i = 0; i < x.ChildCount(); ++i) collect(x.Child(i));
  };
  collect(*e);
  auto asked = [&](auto decimals) {
    uint64_t sum = 0;
    for (const SQLExpr* n : nodes) {
      if (n->EvalType() == types::EvalDouble && !IsLiteral(*n)) {
        sum = sum * 31 + static_cast<uint64_t>(decimals(*n) + 2);
      }
    }
    return sum;
  };
  Paired(
      state,
      [&] {
        DoubleDecimalsMemo memo;
        return asked([&](const SQLExpr& n) { return memo.Of(n); });
      },
      [&] { return asked([](const SQLExpr& n) { return FixedDoubleDecimals(n); }); });
  state.counters["nodes"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_FolderDecimalsOverPerLevelWalk)
    ->Args({50, 0})
    ->Args({200, 0})
    ->Args({200, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// SELECT c0, c1, c2 UNION ALL SELECT the same, over DUAL, opened and read 20,000 times.
void BM_UnionReopenOverOldPath(benchmark::State& state) {
  auto side = [](int64_t select_id) {
    ProjectedColumns pcs;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "c" + std::to_string(i);
      pcs.push_back({NewColumn(select_id, "t", "t", "db", name, name, "", types::EvalInt64, "",
                               false, true),
                     I(i)});
    }
    return NewProjectStage(NewDualStage(), std::move(pcs));
  };
  const auto u = NewUnionStage(UnionAll, side(1), side(2));
  const ExecutionConfig cfg;
  const dravo::Context& ctx = *dravo::Context::Background();
  auto opens = [&](bool old) {
    return [&, old]() -> uint64_t {
      uint64_t sum = 0;
      for (int i = 0; i < 20'000; ++i) {
        if (old) {
          // What every open worked out again before: the union's columns, each side's
          // (for their TIME columns), and the rows' layout.
          const Columns cols = u->Columns();
          benchmark::DoNotOptimize(u->left()->Columns());
          benchmark::DoNotOptimize(u->right()->Columns());
          benchmark::DoNotOptimize(NewRowLayout(cols));
        }
        dravo::Result<RowIterPtr> it = u->Open(ctx, cfg, ExecutionState{});
        if (!it.ok()) return 0;
        Row row;
        while ((*it)->Next(ctx, row)) sum += static_cast<uint64_t>(row.Data[2].Int64Val());
        (void)(*it)->Close();
      }
      return sum;
    };
  };
  Paired(state, opens(false), opens(true));
}
BENCHMARK(BM_UnionReopenOverOldPath)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
