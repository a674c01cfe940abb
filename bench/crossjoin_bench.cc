// Joins whose pushed-down form used to grow with the product of their sides, at two
// sizes ten times apart: the sample data's orders (150, about two and a half lines each)
// and products (40 in 6 categories), then ten times as many.
//
//   distinct_cross_tables  a constant DISTINCT over the cross join of orders and their
//                          lines: once an uncorrelated lookup copying every line into
//                          every order, now one row of each side;
//   distinct_cross         the same over a derived table (a left join of orders and
//                          their lines: a correlated lookup per order, which the peer,
//                          as a 4.4 server, meets by reading every order);
//   grouped_side           products joined on their category to a grouped derived table
//                          of products;
//   one_row_side           products joined by a comparison to the one row of an
//                          aggregate without GROUP BY;
//   left_lines_where       orders left joined with their own lines under a further
//                          condition on the lines: once a correlated lookup per order
//                          (reading every order), now one pass over the orders.
//
// Each iteration runs the statement on both roads of one dravosqld (DRAVOSQLD, or the one
// built beside the benchmark) over the test peer, in turns (the first alternating): the
// pipeline (pushdown on) and the floor, the same statement evaluated in memory over the
// collections read whole (pushdown off). The figure is the wall time of the whole
// statement, the peer's work included. `pushed_over_memory` is the ratio of the two
// medians; `growth_10x` each road's larger size over its smaller (about 10 for a cost
// linear in the rows, 100 for one in their product). Every answer is checked against
// the one worked out here from the documents written.
//
// Needs node with the DravoDB test peer (DRAVODB_PEER). Writing the documents and
// starting the servers are outside every timed part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqld_side.h"
#include "bench/wire_client.h"

namespace dravo::bench {
namespace {

struct Size {
  const char* db;
  int orders, products;
};
constexpr Size kSizes[] = {{"cj_x1", 150, 40}, {"cj_x10", 1'500, 400}};
constexpr int kSizeCount = static_cast<int>(std::size(kSizes));

struct Query {
  const char* name;
  const char* sql;
};
constexpr Query kQueries[] = {
    {"distinct_cross_tables", "SELECT DISTINCT TRUE AS k FROM o AS w, o_items AS t"},
    {"distinct_cross",
     "WITH q AS (SELECT 0 AS c FROM (SELECT t2.items_idx AS i FROM o AS t1 LEFT JOIN o_items "
     "AS t2 ON t1._id = t2._id) AS d) SELECT DISTINCT TRUE AS k FROM q AS w, o_items AS t"},
    {"grouped_side",
     "SELECT COUNT(*) FROM p, (SELECT category, SUM(stock) AS s FROM p GROUP BY category) d "
     "WHERE p.category = d.category"},
    {"one_row_side",
     "SELECT COUNT(*) FROM p JOIN (SELECT MAX(price) AS m FROM p) d ON p.price < d.m"},
    {"left_lines_where",
     "SELECT COUNT(*) FROM o AS t1 LEFT JOIN o_items AS t2 ON t1._id = t2._id AND t2.`items.q` "
     "> 2"},
};
constexpr int kQueryCount = static_cast<int>(std::size(kQueries));

uint32_t Mix(uint32_t i) {
  return static_cast<uint32_t>((uint64_t{i} * 2654435761u) % 4294967291u);
}

// o {_id, items: [{q}]} with 0 to 4 lines, p {_id, category, price, stock}; the answers
// each query gives over them.
struct Tables {
  std::string dir;
  std::vector<std::string> want[kQueryCount];  // per query, per size
  Tables() {
    char tmpl[] = "/tmp/dravocrossjoinbenchXXXXXX";
    dir = mkdtemp(tmpl);
    std::string schema = "schema:\n";
    for (const Size& s : kSizes) {
      const std::string db = s.db;
      Run("mkdir -p " + dir + "/data/" + db);
      std::ofstream odocs(dir + "/data/" + db + "/o.jsonl");
      int64_t lines = 0;
      int64_t left_rows = 0;  // lines with q > 2, or one row of NULLs for an order without
      for (int i = 0; i < s.orders; ++i) {
        const int n = static_cast<int>(Mix(i) % 5);
        odocs << "{\"_id\": " << i << ", \"items\": [";
        for (int k = 0; k < n; ++k) odocs << (k > 0 ? ", " : "") << "{\"q\": " << k + 1 << "}";
        odocs << "]}\n";
        lines += n;
        left_rows += std::max(1, n - 2);
      }
      std::ofstream pdocs(dir + "/data/" + db + "/p.jsonl");
      std::vector<int64_t> prices;
      for (int i = 0; i < s.products; ++i) {
        prices.push_back(1 + Mix(i + 7) % 500);
        pdocs << "{\"_id\": " << i << ", \"category\": \"c" << i % 6
              << "\", \"price\": " << prices.back() << ", \"stock\": " << Mix(i + 3) % 300 << "}\n";
      }
      const int64_t max_price = *std::max_element(prices.begin(), prices.end());
      want[0].push_back(lines > 0 ? "1" : "");
      want[1].push_back(lines > 0 ? "1" : "");
      want[2].push_back(std::to_string(s.products));
      want[3].push_back(std::to_string(
          std::count_if(prices.begin(), prices.end(), [&](int64_t p) { return p < max_price; })));
      want[4].push_back(std::to_string(left_rows));
      schema += "- db: " + db + R"(
  tables:
  - table: o
    collection: o
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: _id, SqlType: int}
  - table: o_items
    collection: o
    pipeline:
    - $match:
        items:
          $ne: []
    - $unwind:
        path: $items
        includeArrayIndex: items_idx
        preserveNullAndEmptyArrays: true
    columns:
    - {Name: _id, DravoType: int, SqlName: _id, SqlType: int}
    - {Name: items_idx, DravoType: int, SqlName: items_idx, SqlType: int}
    - {Name: items.q, DravoType: int, SqlName: items.q, SqlType: int}
  - table: p
    collection: p
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: _id, SqlType: int}
    - {Name: category, DravoType: string, SqlName: category, SqlType: varchar}
    - {Name: price, DravoType: int, SqlName: price, SqlType: int}
    - {Name: stock, DravoType: int, SqlName: stock, SqlType: int}
)";
    }
    std::ofstream(dir + "/crossjoin.sorbel") << schema;
  }
  ~Tables() { Run("rm -rf " + dir); }
};

struct Sides {
  Tables tables;
  DravoSide sqld{
      tables.dir + "/sqld", tables.dir + "/crossjoin.sorbel", {"--data", tables.dir + "/data"}};
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped at the end of main
  return *s;
}

// Wall seconds of one run of the statement, its one row checked against `want`;
// negative after a failure (its text in *error).
double TimedRun(WireClient& client, const char* sql, const std::string& want, std::string* error) {
  ResultStats r;
  std::vector<std::string> rows;
  const auto start = std::chrono::steady_clock::now();
  if (!client.Query(sql, &r, &rows)) {
    *error = client.error;
    return -1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rows.size() != 1 || rows[0] != want) {
    *error = "the answer is " + (rows.empty() ? std::string("missing") : rows[0]) + ", not " + want;
    return -1;
  }
  return s;
}

double small_median[kQueryCount][2];

void BM_PushedAndInMemory(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  const Size& size = kSizes[state.range(1)];
  Sides& s = TheSides();
  state.SetLabel(std::string(q.name) + "/" + size.db + "/pushed_vs_in_memory_floor");
  if (!s.sqld.error.empty()) {
    state.SkipWithError(s.sqld.error.c_str());
    return;
  }
  const std::string& want = s.tables.want[state.range(0)][state.range(1)];
  WireClient pushed(s.sqld.port, size.db), memory(s.sqld.port, size.db);
  if (!pushed.error.empty() || !memory.error.empty() || !memory.Execute("SET pushdown = 0")) {
    state.SkipWithError((pushed.error + memory.error).c_str());
    return;
  }
  PairedRuns runs;
  for (auto _ : state) {
    std::string error;
    if (!runs.Run([&] { return TimedRun(pushed, q.sql, want, &error); },
                  [&] { return TimedRun(memory, q.sql, want, &error); })) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(runs.ours.back());
  }
  const double pm = runs.OursMedian(), mm = runs.TheirsMedian();
  state.counters["pushed_s"] = pm;
  state.counters["memory_s"] = mm;
  if (mm > 0) state.counters["pushed_over_memory"] = pm / mm;
  double(&small)[2] = small_median[state.range(0)];
  if (state.range(1) == 0) {
    small[0] = pm;
    small[1] = mm;
  } else if (small[0] > 0 && small[1] > 0) {
    state.counters["growth_10x"] = pm / small[0];
    state.counters["memory_growth_10x"] = mm / small[1];
  }
}

BENCHMARK(BM_PushedAndInMemory)
    ->Apply(QueriesBySizes<kQueryCount, kSizeCount, 3>);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  return dravo::bench::RunThenStop(argc, argv, dravo::bench::TheSides);
}
