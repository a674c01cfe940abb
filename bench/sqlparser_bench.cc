// Parse throughput on the statements BI tools send: 50 reporting queries of 0.5
// to 5 KB (joins, GROUP BY, CASE, date functions, IN lists, unions, CTEs) and
// the short statements clients send on connect.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/concurrency/statement_stack.h"
#include "parser/ast_print.h"
#include "parser/desugar.h"
#include "parser/parse.h"

namespace {

// A small deterministic generator, so every run parses the same texts.
class Rng {
 public:
  // Steps a 64-bit linear congruential state, where unsigned overflow wraps as intended, and
  // reduces its top 31 bits modulo n, because the low bits of such a generator repeat quickly. The
  // result lies in 0 to n - 1, so n must be positive.
  int Below(int n) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int>((state_ >> 33) % static_cast<uint64_t>(n));
  }

 private:
  // A fixed start value, so a new Rng repeats the same sequence. A draw added or removed in a
  // query builder shifts the draws after it.
  uint64_t state_ = 0x2545F4914F6CDD1Du;
};

// The builders index this with Below(10) and i % 10, so the literal 10 must follow any change in
// the number of names.
const char* const kDims[] = {"region",       "country",      "city",      "segment", "category",
                             "sub_category", "product_name", "ship_mode", "channel", "manager"};
// Indexed with Below(6) wherever a measure is drawn, so the bound and the number of names must
// agree.
const char* const kMeasures[] = {"sales",    "profit", "quantity",
                                 "discount", "cost",   "shipping_cost"};
const char* const kAggs[] = {"SUM", "AVG", "MIN", "MAX"};

// Backticks inside the arguments are not doubled, so the names must contain none.
std::string Col(const std::string& table, const std::string& name) {
  return "`" + table + "`.`" + name + "`";
}

// Tableau-style aggregate over a star join with a date range and an IN filter.
std::string StarJoinQuery(Rng& rng, int measures, int in_values) {
  std::string q = "SELECT " + Col("t1", kDims[rng.Below(10)]) + " AS `d0`, ";
  q += "YEAR(" + Col("t0", "order_date") + ") AS `yr:order_date:ok`, ";
  q += "QUARTER(" + Col("t0", "order_date") + ") AS `qr:order_date:ok`, ";
  for (int i = 0; i < measures; ++i) {
    const std::string m = kMeasures[rng.Below(6)];
    // The same measure can be drawn twice, so the loop index goes into the alias to keep it
    // unique, as in `sales_0` and `sales_3`.
    q += std::string(kAggs[rng.Below(4)]) + "(" + Col("t0", m) + ") AS `" + m + "_" +
         std::to_string(i) + "`, ";
  }
  q += "COUNT(DISTINCT " + Col("t0", "customer_id") + ") AS `ctd:customer_id:ok` ";
  q += "FROM `orders` `t0` INNER JOIN `customers` `t1` ON (" + Col("t0", "customer_id") + " = " +
       Col("t1", "customer_id") + ") LEFT JOIN `products` `t2` ON (" + Col("t0", "product_id") +
       " = " + Col("t2", "product_id") + ") ";
  q += "WHERE ((" + Col("t0", "order_date") + " >= {ts '2019-01-01 00:00:00'}) AND (" +
       Col("t0", "order_date") + " < {ts '2021-01-01 00:00:00'}) AND (" + Col("t2", "category") +
       " IN (";
  // The comma comes before each value but the first. At least one value is needed, since an empty
  // IN () is not valid MySQL.
  for (int i = 0; i < in_values; ++i) {
    q += (i > 0 ? ", " : "") + std::string("'Category ") + std::to_string(rng.Below(1000)) + "'";
  }
  // Positions 1 to 3 are the dimension, the year and the quarter. Position 4 is the first drawn
  // aggregate, so a column inserted before it would change what is grouped and sorted.
  q += "))) GROUP BY 1, 2, 3 ORDER BY 4 DESC LIMIT 500";
  return q;
}

// CASE buckets, date arithmetic and a HAVING over aggregates.
std::string BucketQuery(Rng& rng, int cases) {
  std::string q = "SELECT CASE ";
  // The bounds must rise, because CASE takes the first branch that matches: with two cases, 150
  // fails `< 100` and lands in 'bucket 1' through `< 200`. At least one WHEN is needed for a valid
  // CASE.
  for (int i = 0; i < cases; ++i) {
    q += "WHEN `o`.`sales` < " + std::to_string((i + 1) * 100) + " THEN 'bucket " +
         std::to_string(i) + "' ";
  }
  q += "ELSE 'other' END AS `sales_bucket`, ";
  // DAYOFWEEK counts from 1 for Sunday, so taking off its value minus one gives the Sunday that
  // starts the week: a Wednesday (4) goes back 3 days.
  q += "DATE_FORMAT(DATE_SUB(`o`.`order_date`, INTERVAL DAYOFWEEK(`o`.`order_date`) - 1 DAY), "
       "'%Y-%m-%d') AS `week_start`, ";
  q += "TIMESTAMPDIFF(SQL_TSI_DAY, `o`.`order_date`, `o`.`ship_date`) AS `days_to_ship`, ";
  q += "SUM(CASE WHEN `o`.`returned` = 1 THEN 1 ELSE 0 END) AS `returns`, ";
  q += "SUM(`o`.`" + std::string(kMeasures[rng.Below(6)]) + "`) / NULLIF(COUNT(*), 0) AS `avg_m` ";
  // The minus sign is part of the text, which puts a negative interval through the parser. The
  // draw gives 30 to 394 days.
  q += "FROM `orders` `o` WHERE `o`.`order_date` BETWEEN DATE_ADD(CURRENT_DATE, INTERVAL -" +
       std::to_string(rng.Below(365) + 30) +
       " DAY) AND CURRENT_DATE AND `o`.`status` NOT IN ('cancelled', 'test') ";
  q += "GROUP BY 1, 2, 3 HAVING COUNT(*) > " + std::to_string(rng.Below(50)) +
       " AND SUM(`o`.`sales`) IS NOT NULL ORDER BY 2, 1";
  return q;
}

// Top N through a derived table joined back, the way reporting tools filter.
std::string TopNQuery(Rng& rng, int dims) {
  std::string q = "SELECT ";
  // Names wrap after ten, so with 29 dimensions a column is selected up to three times. The
  // aliases use the running index and stay distinct.
  for (int i = 0; i < dims; ++i)
    q += Col("s", kDims[i % 10]) + " AS `d" + std::to_string(i) + "`, ";
  q += "SUM(" + Col("s", "sales") + ") AS `sum_sales`, ";
  q += "SUM(" + Col("s", "profit") + ") / SUM(" + Col("s", "sales") + ") AS `margin` ";
  // The inner LIMIT falls between 5 and 24. The join uses the NULL-safe `<=>`, which matches a
  // NULL dimension with a NULL key where `=` would drop it.
  q += "FROM `sales_fact` `s` INNER JOIN (SELECT `x`.`" + std::string(kDims[rng.Below(10)]) +
       "` AS `k`, SUM(`x`.`sales`) AS `$__alias__0` FROM `sales_fact` `x` WHERE "
       "`x`.`order_date` >= '2020-01-01' GROUP BY 1 ORDER BY 2 DESC LIMIT " +
       std::to_string(rng.Below(20) + 5) + ") `t` ON (" + Col("s", kDims[0]) + " <=> `t`.`k`) ";
  q += "WHERE (" + Col("s", "channel") + " = 'online' OR " + Col("s", "channel") +
       " IS NULL) AND NOT (" + Col("s", "segment") + " LIKE 'Test%') AND " +
       Col("s", "order_date") + " >= DATE_SUB(CURRENT_DATE, INTERVAL 1 YEAR) GROUP BY ";
  // Groups by the positions of the dimensions alone, leaving out the two aggregates after them:
  // two dimensions give "1, 2".
  for (int i = 0; i < dims; ++i) q += (i > 0 ? ", " : "") + std::to_string(i + 1);
  return q;
}

// Segments glued with UNION ALL, each with its own filter.
std::string UnionQuery(Rng& rng, int parts) {
  std::string q;
  for (int i = 0; i < parts; ++i) {
    if (i > 0) q += " UNION ALL ";
    // The first name is wrapped in std::string because a literal plus a const char* does not
    // compile. The year falls between 2015 and 2022.
    q += "SELECT '" + std::string(kDims[i % 10]) + "' AS `dimension`, CAST(`" + kDims[i % 10] +
         "` AS CHAR) AS `value`, COUNT(*) AS `n`, ROUND(AVG(`" + kMeasures[rng.Below(6)] +
         "`), 2) AS `avg` FROM `orders` WHERE EXTRACT(YEAR FROM `order_date`) = " +
         std::to_string(2015 + rng.Below(8)) + " AND `" + kMeasures[rng.Below(6)] +
         "` > 0 GROUP BY 1, 2";
  }
  return q;
}

// A CTE with a multi-way join and date truncation.
std::string CteQuery(Rng& rng, int joins) {
  std::string q =
      "WITH `recent` AS (SELECT `customer_id`, MAX(`order_date`) AS `last_order`, "
      "COUNT(*) AS `orders` FROM `orders` WHERE `order_date` > DATE_SUB(NOW(), INTERVAL 90 DAY) "
      "GROUP BY `customer_id`) SELECT `c`.`name`, `r`.`last_order`, `r`.`orders`, "
      "DATEDIFF(NOW(), `r`.`last_order`) AS `days_since`, CONCAT(`c`.`first_name`, ' ', "
      "`c`.`last_name`) AS `full_name` FROM `recent` `r` JOIN `customers` `c` ON `c`.`id` = "
      "`r`.`customer_id`";
  for (int i = 0; i < joins; ++i) {
    // Aliases come from the loop index, so the joins past the tenth, which reach the same `dim_`
    // tables again, do not clash.
    const std::string a = "j" + std::to_string(i);
    q += " LEFT OUTER JOIN `dim_" + std::string(kDims[i % 10]) + "` `" + a + "` ON `" + a +
         "`.`id` = `c`.`" + kDims[i % 10] + "_id` AND `" + a + "`.`valid_to` IS NULL";
  }
  q += " WHERE `r`.`orders` >= " + std::to_string(rng.Below(10) + 1) +
       " ORDER BY `r`.`last_order` DESC, `c`.`name` LIMIT 100";
  return q;
}

// One Rng runs through the five families in turn, so changing the draws of one family also changes
// the texts of those after it.
std::vector<std::string> BiQueries() {
  Rng rng;
  std::vector<std::string> out;
  // Each family grows with i to spread the lengths. This one goes from 1 measure and 2 IN values
  // to 10 measures and 83 IN values.
  for (int i = 0; i < 10; ++i) out.push_back(StarJoinQuery(rng, 1 + i, 2 + i * 9));
  for (int i = 0; i < 10; ++i) out.push_back(BucketQuery(rng, 2 + i * 4));
  for (int i = 0; i < 10; ++i) out.push_back(TopNQuery(rng, 2 + i * 3));
  for (int i = 0; i < 10; ++i) out.push_back(UnionQuery(rng, 3 + i * 2));
  for (int i = 0; i < 10; ++i) out.push_back(CteQuery(rng, 1 + i * 4));
  // Stops the program if a text leaves the range of 500 to 5000 bytes or does not parse, so that a
  // changed builder cannot turn the benchmark into a timing of parse errors.
  for (const std::string& q : out) {
    if (q.size() < 500 || q.size() > 5000 || !dravo::parser::Parse(q).ok()) std::abort();
  }
  return out;
}

// Texts are built and checked before the timed loop. An iteration parses the whole set, and each
// result is destroyed within it, so the time includes freeing the result.
void BM_ParseBiQueries(benchmark::State& state) {
  const std::vector<std::string> queries = BiQueries();
  int64_t bytes = 0;
  for (const std::string& q : queries) bytes += static_cast<int64_t>(q.size());
  for (auto _ : state) {
    for (const std::string& q : queries) benchmark::DoNotOptimize(dravo::parser::Parse(q));
  }
  // Items are single statements, so the reported rate is queries per second rather than passes
  // over the set.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParseBiQueries);

// An iteration parses the five statements once each. They are a few dozen bytes at most, so fixed
// costs per call weigh more here than in BM_ParseBiQueries.
void BM_ParseConnectStatements(benchmark::State& state) {
  const std::vector<std::string> statements = {
      "select @@version_comment limit 1", "SET NAMES utf8mb4", "SET autocommit=1",
      "SHOW VARIABLES LIKE 'lower_case_table_names'", "SELECT DATABASE()"};
  int64_t bytes = 0;
  for (const std::string& s : statements) bytes += static_cast<int64_t>(s.size());
  for (auto _ : state) {
    for (const std::string& s : statements) benchmark::DoNotOptimize(dravo::parser::Parse(s));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(statements.size()));
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParseConnectStatements);

// A generated statement through the stages the server runs (parse, desugar,
// print, copy) on a statement stack: `WHERE id = 0 OR id = 1 ...` with range(0)
// terms, or an IN list of range(0) elements. The complexity fit shows whether
// the time stays linear in the number of terms. The work runs on another
// thread, so the figures are real time.
void RunGenerated(benchmark::State& state, const std::string& head, const std::string& sep,
                  const std::string& tail) {
  const int64_t terms = state.range(0);
  // The first term is written here without a separator, so the loop starts at 1. Three terms of
  // the OR chain give `id = 0 or id = 1 or id = 2`.
  std::string sql = head + "0";
  for (int64_t i = 1; i < terms; ++i) sql += sep + std::to_string(i);
  sql += tail;
  for (auto _ : state) {
    const dravo::Status ran = dravo::RunOnStatementStack([&] {
      dravo::Result<dravo::parser::Statement> parsed = dravo::parser::Parse(sql);
      if (!parsed.ok()) std::abort();
      dravo::Result<dravo::parser::Statement> desugared =
          dravo::parser::DesugarStatement(*parsed, "50712", "db");
      if (!desugared.ok()) std::abort();
      // Printing and copying both take the desugared statement, so their cost depends on the tree
      // that desugaring leaves, not on the parsed one.
      dravo::Result<std::string> text = dravo::parser::CheckedString(**desugared);
      dravo::Result<dravo::parser::Statement> copy = dravo::parser::Copy(*desugared);
      if (!text.ok() || !copy.ok()) std::abort();
      benchmark::DoNotOptimize(text->size());
    });
    // Covers a failure to run the work at all; failures of the stages abort inside the lambda.
    if (!ran.ok()) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sql.size()));
  // The fit is made against the number of terms, not bytes; the digits of larger numbers make the
  // text grow slightly faster than the terms.
  state.SetComplexityN(terms);
}

// The separator repeats the column, so each term adds a comparison and an OR.
void BM_GeneratedOrChain(benchmark::State& state) {
  RunGenerated(state, "select * from t where id = ", " or id = ", "");
}
// Runs 1024, 4096, 16384 and 65536 terms. RangeMultiplier must come before Range, which uses the
// multiplier in force when it is called.
BENCHMARK(BM_GeneratedOrChain)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

// Here a term adds just one list element, and the tail closes the parenthesis that the head opens.
void BM_GeneratedInList(benchmark::State& state) {
  RunGenerated(state, "select * from t where id in (", ", ", ")");
}
// Runs 4096, 32768 and 262144 elements, a higher top than the OR chain's.
BENCHMARK(BM_GeneratedInList)
    ->RangeMultiplier(8)
    ->Range(1 << 12, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
