// Optimize on 20 pipelines of the kind the translation of BI queries produces
// (5 to 30 stages: filters, renaming projections, computed columns with the
// SQL null rules, joins as $lookup and $unwind, grouping, ordering, paging,
// unions). The reference is one normalisation (a deparse and a parse) of the
// same pipeline, which the driver does sixteen times per run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dravoast/optimizer/optimizer.h"
#include "dravoast/parser/parser.h"
#include "internal/concurrency/context.h"
#include "internal/status/fault.h"

namespace {

using dravo::dravoast::ast::PipelinePtr;
namespace optimizer = dravo::dravoast::optimizer;

std::string Col(const std::string& t, const std::string& c) { return t + "_DOT_" + c; }

// A column read with the SQL rule that a missing field is NULL.
std::string Nullable(const std::string& path) {
  return R"({"$cond": [{"$eq": [{"$ifNull": [")" + path + R"(", null]}, null]}, null, ")" + path +
         R"("]})";
}

// The renaming projection a table's pipeline ends with.
std::string Rename(const std::string& t, const std::vector<std::string>& cols, bool id) {
  std::string s = R"({"$project": {)";
  for (const std::string& c : cols) s += "\"" + Col(t, c) + "\": \"$" + c + "\", ";
  return s + (id ? R"("_id": 1}})" : R"("_id": 0}})");
}

std::string Join(const std::string& from, const std::string& local, const std::string& as) {
  return R"({"$lookup": {"from": ")" + from + R"(", "localField": ")" + local +
         R"(", "foreignField": "_id", "as": ")" + as + R"("}}, {"$unwind": {"path": "$)" + as +
         R"(", "preserveNullAndEmptyArrays": true}})";
}

std::vector<std::string> Pipelines() {
  const std::vector<std::string> cols = {"region", "country", "city", "sales", "profit", "qty"};
  std::vector<std::string> out;
  // 1-4: filter, project, sort, page.
  for (int i = 0; i < 4; ++i) {
    out.push_back("[" + Rename("orders", cols, false) + R"(, {"$match": {")" +
                  Col("orders", "sales") + R"(": {"$gt": )" + std::to_string(100 * i) + R"(}, ")" +
                  Col("orders", "region") +
                  R"(": "EU"}}, {"$addFields": {"margin": {"$divide": [")" + "$" +
                  Col("orders", "profit") + R"(", {"$ifNull": [")" + "$" + Col("orders", "sales") +
                  R"(", 1]}]}}}, {"$sort": {"margin": -1}}, {"$skip": )" + std::to_string(i * 10) +
                  R"(}, {"$limit": 50}])");
  }
  // 5-9: GROUP BY with aggregates and HAVING, keys as documents.
  for (int i = 0; i < 5; ++i) {
    std::string p = "[" + Rename("orders", cols, false) + R"(, {"$match": {"$expr": {"$gte": [")" +
                    "$" + Col("orders", "qty") + R"(", )" + std::to_string(i) + R"(]}}})";
    p += R"(, {"$group": {"_id": {"group_key_0": "$)" + Col("orders", "country") +
         R"("}, "sum_sales": {"$sum": "$)" + Col("orders", "sales") +
         R"("}, "avg_profit": {"$avg": "$)" + Col("orders", "profit") +
         R"("}, "cnt": {"$sum": 1}}})";
    p +=
        R"(, {"$project": {"country": "$_id.group_key_0", "sum_sales": 1, "avg_profit": 1, "cnt": 1, "ratio": {"$divide": [{"$multiply": ["$sum_sales", 100]}, {"$multiply": ["$sum_sales", 100]}]}, "_id": 0}})";
    p +=
        R"(, {"$match": {"cnt": {"$gt": 2}}}, {"$sort": {"sum_sales": -1, "country": 1}}, {"$limit": 20}])";
    out.push_back(p);
  }
  // 10-14: star joins: a lookup and unwind per dimension, computed columns.
  for (int i = 0; i < 5; ++i) {
    std::string p = "[" + Rename("orders", cols, true);
    int dims = 2 + i;
    for (int d = 0; d < dims; ++d) {
      std::string as = "dim" + std::to_string(d);
      p += ", " + Join("dim_" + std::to_string(d), Col("orders", cols[d % 3]), as);
      p += R"(, {"$addFields": {")" + Col(as, "name") + R"(": )" + Nullable("$" + as + ".name") +
           "}}";
    }
    p += R"(, {"$match": {"$and": [{")" + Col("orders", "sales") +
         R"(": {"$gte": 10}}, {"dim0_DOT_name": {"$ne": null}}]}})";
    p += R"(, {"$project": {"n": "$dim0_DOT_name", "s": {"$add": ["$)" + Col("orders", "sales") +
         R"(", {"$add": [1, 2]}]}, "_id": 0}}, {"$sort": {"s": 1}}, {"$limit": 100}])";
    out.push_back(p);
  }
  // 15-17: wide computed projections with repeated sub-expressions and lets.
  for (int i = 0; i < 3; ++i) {
    std::string p = "[" + Rename("orders", cols, false);
    for (int k = 0; k < 6 + 4 * i; ++k) {
      std::string c = "$" + Col("orders", cols[3 + k % 3]);
      p += R"(, {"$addFields": {"c)" + std::to_string(k) +
           R"(": {"$cond": [{"$gt": [{"$multiply": [")" + c + R"(", 2]}, 10]}, {"$multiply": [")" +
           c + R"(", 2]}, {"$let": {"vars": {"v": ")" + c +
           R"("}, "in": {"$add": ["$$v", 1]}}}]}}})";
    }
    p += R"(, {"$project": {"c0": 1, "c1": 1, "c2": 1, "_id": 0}}])";
    out.push_back(p);
  }
  // 18-19: unions and a facet of two aggregates.
  out.push_back(
      "[" + Rename("orders", cols, false) +
      R"(, {"$unionWith": {"coll": "returns", "pipeline": [)" + Rename("returns", cols, false) +
      R"(, {"$match": {"returns_DOT_qty": {"$gt": 0}}}]}}, {"$group": {"_id": {"r": "$orders_DOT_region"}, "n": {"$sum": 1}}}, {"$sort": {"n": -1}}, {"$limit": 5}])");
  out.push_back(
      "[" + Rename("orders", cols, false) +
      R"(, {"$match": {"orders_DOT_qty": {"$gt": 1}}}, {"$facet": {"by_region": [{"$group": {"_id": "$orders_DOT_region", "s": {"$sum": "$orders_DOT_sales"}}}, {"$sort": {"s": -1}}], "by_city": [{"$group": {"_id": "$orders_DOT_city", "s": {"$sum": "$orders_DOT_sales"}}}, {"$limit": 10}]}}, {"$project": {"by_region": 1, "by_city": 1}}, {"$limit": 1}])");
  // 20: a long chain of the sort a nested SQL query gives (30 stages).
  {
    std::string p = "[" + Rename("orders", cols, false);
    for (int k = 0; k < 7; ++k) {
      p += R"(, {"$addFields": {"x)" + std::to_string(k) + R"(": {"$add": ["$orders_DOT_sales", )" +
           std::to_string(k) + R"(]}}}, {"$match": {"x)" + std::to_string(k) +
           R"(": {"$gt": 0}}}, {"$project": {"x)" + std::to_string(k) + R"(": 0}})";
      p += R"(, {"$sort": {"orders_DOT_sales": 1}})";
    }
    p += R"(, {"$limit": 10}])";
    out.push_back(p);
  }
  return out;
}

std::vector<PipelinePtr> Parsed() {
  std::vector<PipelinePtr> out;
  for (const std::string& text : Pipelines()) {
    auto p = dravo::dravoast::parser::ParsePipelineJSON(text);
    if (!p.ok()) throw dravo::InternalFault("bad bench pipeline: " + p.status().ToString());
    out.push_back(*p);
  }
  return out;
}

const std::vector<PipelinePtr>& Cases() {
  static const std::vector<PipelinePtr> kCases = Parsed();
  return kCases;
}

void BM_Optimize(benchmark::State& state) {
  const PipelinePtr& p = Cases()[static_cast<size_t>(state.range(0))];
  state.counters["stages"] = static_cast<double>(p->Stages.size());
  const dravo::Context& ctx = *dravo::Context::Background();
  for (auto _ : state) benchmark::DoNotOptimize(optimizer::Optimize(ctx, p, 0));
}
BENCHMARK(BM_Optimize)->DenseRange(0, 19)->Unit(benchmark::kMicrosecond);

// The reference: one normalisation of the same pipeline.
void BM_Normalize(benchmark::State& state) {
  const PipelinePtr& p = Cases()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(optimizer::NormalizePipeline(p));
}
BENCHMARK(BM_Normalize)->DenseRange(0, 19)->Unit(benchmark::kMicrosecond);

// All twenty, as one pushdown of twenty queries would run them.
void BM_OptimizeAllTwenty(benchmark::State& state) {
  const dravo::Context& ctx = *dravo::Context::Background();
  for (auto _ : state) {
    for (const PipelinePtr& p : Cases()) benchmark::DoNotOptimize(optimizer::Optimize(ctx, p, 0));
  }
}
BENCHMARK(BM_OptimizeAllTwenty)->Unit(benchmark::kMillisecond);

void BM_NormalizeAllTwenty(benchmark::State& state) {
  for (auto _ : state) {
    for (const PipelinePtr& p : Cases()) benchmark::DoNotOptimize(optimizer::NormalizePipeline(p));
  }
}
BENCHMARK(BM_NormalizeAllTwenty)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
