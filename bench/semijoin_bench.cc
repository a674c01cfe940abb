// An uncorrelated IN and NOT IN whose values no equality lookup can meet (a server
// before 5.0: the test peer reports 4.4), pushed down, at two sizes ten times apart:
// t of 1,500 and u of 600 rows (the sample data's orders and customers ten times over),
// then 15,000 and 6,000. The form that copies every value of u into every document of t
// costs t's rows times u's; the subquery run once into a hashed table costs their sum.
//
// Each iteration runs the statement on both sides in turns (the first alternating), and
// the figure is the wall time of the whole statement, the peer's work included. The
// sides: this build's dravosqld (DRAVOSQLD, or the one built beside the benchmark), and
// either another dravosqld (DRAVOSQLD_BEFORE: a build of the copying form) over a peer of
// its own with the same documents, or, without it, the floor: the same count by a plain
// hash-set loop over the rows in this process. `ratio` is the two sides' medians'
// ratio; `growth_10x` each side's larger size over its smaller (10 for a cost linear in
// the rows, 100 for one in their product). Every answer is checked against the count the
// loop gives.
//
// Needs node with the DravoDB test peer (DRAVODB_PEER). Writing the rows and starting the
// servers are outside every timed part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqld_side.h"
#include "bench/wire_client.h"

namespace dravo::bench {
namespace {

struct Size {
  const char* db;
  int t_rows, u_rows;
};
constexpr Size kSizes[] = {{"sample_x10", 1'500, 600}, {"sample_x100", 15'000, 6'000}};
constexpr int kSizeCount = static_cast<int>(std::size(kSizes));

struct Query {
  const char* name;
  const char* sql;
  bool in;  // IN, else NOT IN
};
constexpr Query kQueries[] = {
    {"in", "SELECT COUNT(*) FROM t WHERE d IN (SELECT k FROM u)", true},
    {"not_in", "SELECT COUNT(*) FROM t WHERE d NOT IN (SELECT k FROM u)", false},
};
constexpr int kQueryCount = static_cast<int>(std::size(kQueries));

// t {_id, d}, u {_id, k}: k holds the even numbers below twice u's rows, d spreads over
// that range, so that about half of t's values are among u's.
struct Tables {
  std::string dir;
  std::vector<std::vector<int64_t>> d, k;  // per size
  Tables() {
    char tmpl[] = "/tmp/dravosemijoinbenchXXXXXX";
    dir = mkdtemp(tmpl);
    std::string schema = "schema:\n";
    for (const Size& s : kSizes) {
      const std::string db = s.db;
      Run("mkdir -p " + dir + "/data/" + db);
      std::ofstream tdocs(dir + "/data/" + db + "/t.jsonl");
      std::vector<int64_t>& ds = d.emplace_back();
      for (int i = 0; i < s.t_rows; ++i) {
        const uint64_t h = (uint64_t{static_cast<uint32_t>(i)} * 2654435761u) % 4294967291u;
        ds.push_back(static_cast<int64_t>(h % static_cast<uint64_t>(2 * s.u_rows)));
        tdocs << "{\"_id\": " << i << ", \"d\": " << ds.back() << "}\n";
      }
      std::ofstream udocs(dir + "/data/" + db + "/u.jsonl");
      std::vector<int64_t>& ks = k.emplace_back();
      for (int i = 0; i < s.u_rows; ++i) {
        ks.push_back(2 * int64_t{i});
        udocs << "{\"_id\": " << i << ", \"k\": " << ks.back() << "}\n";
      }
      schema += "- db: " + db + R"(
  tables:
  - table: t
    collection: t
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: _id, SqlType: int}
    - {Name: d, DravoType: int, SqlName: d, SqlType: int}
  - table: u
    collection: u
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: _id, SqlType: int}
    - {Name: k, DravoType: int, SqlName: k, SqlType: int}
)";
    }
    std::ofstream(dir + "/semijoin.sorbel") << schema;
  }
  ~Tables() { Run("rm -rf " + dir); }
};

// The floor: the count by a hash set of u's values, built and probed as the statement
// would.
int64_t HashSetCount(const std::vector<int64_t>& ds, const std::vector<int64_t>& ks, bool in) {
  const std::unordered_set<int64_t> set(ks.begin(), ks.end());
  int64_t n = 0;
  for (int64_t v : ds) n += (set.count(v) != 0) == in ? 1 : 0;
  return n;
}

std::string BeforePath() {
  const char* env = std::getenv("DRAVOSQLD_BEFORE");
  return env != nullptr ? env : "";
}

struct Sides {
  Tables tables;
  DravoSide now{tables.dir + "/now", tables.dir + "/semijoin.sorbel",
                {"--data", tables.dir + "/data"}};
  std::unique_ptr<DravoSide> before =
      BeforePath().empty() ? nullptr
                           : std::make_unique<DravoSide>(
                                 tables.dir + "/before", tables.dir + "/semijoin.sorbel",
                                 std::vector<std::string>{"--data", tables.dir + "/data"},
                                 std::vector<std::string>{}, "", BeforePath());
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped at the end of main
  return *s;
}

// Wall seconds of one run of the statement, checked against `want`; negative after a
// failure (its text in *error).
double TimedCount(WireClient& client, const char* sql, int64_t want, std::string* error) {
  ResultStats r;
  std::vector<std::string> rows;
  const auto start = std::chrono::steady_clock::now();
  if (!client.Query(sql, &r, &rows)) {
    *error = client.error;
    return -1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rows.size() != 1 || rows[0] != std::to_string(want)) {
    *error = "the count is " + (rows.empty() ? std::string("missing") : rows[0]) + ", not " +
             std::to_string(want);
    return -1;
  }
  return s;
}

double small_median[kQueryCount][2];

void BM_OldAndNewForm(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  const Size& size = kSizes[state.range(1)];
  Sides& s = TheSides();
  const bool against_before = s.before != nullptr;
  state.SetLabel(std::string(q.name) + "/" + size.db +
                 (against_before ? "/new_vs_before" : "/new_vs_hash_set_floor"));
  for (const DravoSide* side : {&s.now, s.before.get()}) {
    if (side != nullptr && !side->error.empty()) {
      state.SkipWithError(side->error.c_str());
      return;
    }
  }
  const std::vector<int64_t>& ds = s.tables.d[state.range(1)];
  const std::vector<int64_t>& ks = s.tables.k[state.range(1)];
  const int64_t want = HashSetCount(ds, ks, q.in);
  WireClient now(s.now.port, size.db);
  std::unique_ptr<WireClient> before =
      against_before ? std::make_unique<WireClient>(s.before->port, size.db) : nullptr;
  if (!now.error.empty() || (before && !before->error.empty())) {
    state.SkipWithError((now.error + (before ? before->error : "")).c_str());
    return;
  }
  PairedRuns runs;
  for (auto _ : state) {
    std::string error;
    auto other = [&]() -> double {
      if (before) return TimedCount(*before, q.sql, want, &error);
      const auto start = std::chrono::steady_clock::now();
      const int64_t n = HashSetCount(ds, ks, q.in);
      benchmark::DoNotOptimize(n);
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (!runs.Run([&] { return TimedCount(now, q.sql, want, &error); }, other)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(runs.ours.back());
  }
  const double nm = runs.OursMedian(), om = runs.TheirsMedian();
  state.counters["new_s"] = nm;
  state.counters[against_before ? "before_s" : "floor_s"] = om;
  if (nm > 0) state.counters[against_before ? "before_over_new" : "new_over_floor"] =
      against_before ? om / nm : nm / om;
  double(&small)[2] = small_median[state.range(0)];
  if (state.range(1) == 0) {
    small[0] = nm;
    small[1] = om;
  } else if (small[0] > 0 && small[1] > 0) {
    state.counters["growth_10x"] = nm / small[0];
    state.counters[against_before ? "before_growth_10x" : "floor_growth_10x"] = om / small[1];
  }
}

BENCHMARK(BM_OldAndNewForm)
    ->Apply(QueriesBySizes<kQueryCount, kSizeCount, 3>);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  return dravo::bench::RunThenStop(argc, argv, dravo::bench::TheSides);
}
