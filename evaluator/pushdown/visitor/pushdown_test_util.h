// The harness of the pushdown tests: a command handler that runs every source
// pipeline on the DravoDB test peer over a fixture folder, and a fixture that plans
// SQL over the test catalog, records the folded plan and compares the rows of a
// query pushed down with the rows of the same plan evaluated in memory.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dravo-driver/bson/bsonrw/extjson_test_util.h"
#include "dravoast/astprint/astprint.h"
#include "evaluator/algebrizer/test_util.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/plan/test_util.h"
#include "evaluator/pushdown/visitor/pushdown.h"
#include "internal/astutil/astutil.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs each source pipeline on the test peer's offline mode over a fixture folder.
class PeerHandler final : public UnsupportedCommandHandler {
 public:
  PeerHandler() {
    char dir[] = "/tmp/dravo-pushdown-peer-XXXXXX";
    if (mkdtemp(dir) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = dir;
    std::filesystem::create_directories(dir_ + "/data/test");
    std::ofstream(dir_ + "/data/test/t.json") << R"([
{"_id": 0, "a": 1, "ab": 10, "b": "x"},
{"_id": 1, "a": 2, "ab": 20, "b": "y"},
{"_id": 2, "a": 2, "ab": null, "b": "x"},
{"_id": 3, "a": 3, "b": "z"},
{"_id": 4, "a": null, "ab": 5, "b": "y"},
{"_id": 5, "a": 7, "ab": 1, "b": "x"}
])";
    std::ofstream(dir_ + "/data/test/w.json") << R"([
{"_id": 0, "arr": [{"b": 1}, {"b": 2}], "y": 2},
{"_id": 1, "arr": [{"b": 3}], "y": 2},
{"_id": 2, "arr": [{"b": 1}], "y": 5}
])";
    std::ofstream(dir_ + "/data/test/u.json") << R"([
{"_id": 0, "a": 1, "d": 5},
{"_id": 1, "a": 4, "d": 6}
])";
    // Join keys: duplicates, no match, NULL, missing and array values on both sides.
    std::ofstream(dir_ + "/data/test/jl.json") << R"([
{"_id": 0, "x": 1, "z": 1, "p": {"q": 1}},
{"_id": 1, "x": 2, "z": 2, "p": {"q": 3}},
{"_id": 2, "x": 3, "z": 7},
{"_id": 3, "x": null, "z": 2},
{"_id": 4, "z": 3, "p": {"q": 2}},
{"_id": 5, "x": [1, 2], "z": 9}
])";
    std::ofstream(dir_ + "/data/test/jr.json") << R"([
{"_id": 10, "y": 1, "v": 4},
{"_id": 11, "y": 1, "v": 8},
{"_id": 12, "y": 2, "v": 6},
{"_id": 13, "y": null, "v": 1},
{"_id": 14, "v": 2},
{"_id": 15, "y": [2, 3], "v": 9},
{"_id": 16, "y": 5, "v": 3}
])";
    // One collection with two arrays, each empty, missing or null somewhere.
    std::ofstream(dir_ + "/data/test/o.json") << R"([
{"_id": 0, "c": 1, "items": [{"s": "a", "q": 1}, {"s": "b", "q": 5}], "tags": ["x", "y"]},
{"_id": 1, "c": 2, "items": [], "tags": ["z"]},
{"_id": 2, "c": 1, "tags": []},
{"_id": 3, "c": 3, "items": [{"s": "a", "q": 7}], "tags": null},
{"_id": 4, "c": null, "items": null},
{"_id": 5, "c": 4, "items": [[], {"s": "c", "q": 2}]}
])";
  }
  ~PeerHandler() override { std::filesystem::remove_all(dir_); }

  Result<CursorPtr> Aggregate(const Context&, const std::string& db, const std::string& coll,
                              const std::vector<bsoncore::OwnedDocument>& pipeline) override {
    std::string text = "[";
    for (size_t i = 0; i < pipeline.size(); ++i) {
      if (i > 0) text += ",";
      const auto bytes = pipeline[i].Bytes();
      Result<std::string> stage =
          bsonrw::testing::ToExtJSON(std::vector<uint8_t>(bytes.begin(), bytes.end()), true);
      if (!stage.ok()) return stage.status();
      text += *stage;
    }
    text += "]";
    sent.push_back(text);
    testpeer::PeerRun r =
        testpeer::Aggregate(testpeer::PeerScript(testpeer::SourceRoot(DRAVO_REPO_ROOT)),
                            dir_ + "/data", db + "." + coll, text, dir_);
    if (r.status != 0) return NewError("peer failed: " + r.err + " pipeline " + text);
    std::vector<bsoncore::OwnedDocument> docs;
    for (std::string_view d : testpeer::Documents(r.out))
      docs.push_back(bsoncore::OwnedDocument(std::vector<uint8_t>(d.begin(), d.end())));
    return CursorPtr(std::make_unique<FakeCursor>(std::move(docs), nullptr));
  }

  std::vector<std::string> sent;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// What the last run left: the pipelines before the pipeline optimizer, and the
// failures.
std::string g_shape;
std::optional<PushdownFailures> g_failures;
PlanStagePtr g_plan;

void Describe(const PlanStage& p, std::string& out) {
  if (!out.empty()) out += " > ";
  if (p.is<DravoSourceStage>()) {
    const auto& s = p.as<DravoSourceStage>();
    out += s.dbName_ + "." + s.Collection() + " " +
           (s.pipeline_ ? dravoast::astprint::String(s.pipeline_) : "[]");
    return;
  }
  std::string kind = p.TypeName();
  if (auto at = kind.rfind('.'); at != std::string::npos) kind = kind.substr(at + 1);
  out += kind;
  for (const NodePtr& c : p.Children()) {
    if (c->IsPlanStage()) Describe(static_cast<const PlanStage&>(*c), out);
  }
}

Result<PushdownResult> RecordingPushdown(const Context& ctx, const PushdownConfig& cfg,
                                         PlanStagePtr plan) {
  Result<PushdownResult> r = PushdownPlan(ctx, cfg, std::move(plan));
  if (r.ok()) {
    g_failures = r->failures;
    g_plan = r->plan;
  }
  return r;
}

struct PushdownFixture : Fixture {
  PeerHandler handler;
  std::shared_ptr<memory::SQLDMonitor> monitor = memory::SQLDMonitor::NewRoot("Connection", 0);
  RewriterConfig rcfg;
  ExecutionConfig ecfg;
  PushdownConfig pcfg;
  QueryConfig qcfg;

  explicit PushdownFixture(procutil::Version version = {4, 4, 0}) {
    // w unwinds the array arr: x is an element's b, i its index, y a plain field.
    namespace pr = primitive;
    Add("test", "w",
        {schema::NewColumn("x", "int", "arr.b", "int", true, {}),
         schema::NewColumn("i", "int", "arr_idx", "int", true, {}),
         schema::NewColumn("arr", "int", "arr", "int", true, {}), Col("y")},
        {pr::D{{"$unwind", pr::D{{"path", std::string("$arr")},
                                 {"includeArrayIndex", std::string("arr_idx")}}}}});
    Add("test", "jl",
        {Col("_id"), Col("x"), Col("z"), schema::NewColumn("q", "int", "p.q", "int", true, {})});
    Add("test", "jr", {Col("_id"), Col("y"), Col("v")});
    // o, its array of items and its array of tags: "_id" and the index fields are
    // the primary keys.
    Add("test", "o", {Col("_id"), Col("c")});
    AddOn("o_items", "o",
          {Col("_id"), schema::NewColumn("items_idx", "int", "items_idx", "int", true, {}),
           schema::NewColumn("s", "varchar", "items.s", "string", true, {}),
           schema::NewColumn("q", "int", "items.q", "int", true, {})},
          {pr::D{{"$unwind", pr::D{{"path", std::string("$items")},
                                   {"includeArrayIndex", std::string("items_idx")}}}}});
    // The items again the way the schema generator writes array tables: a document
    // whose items are missing or null keeps one row, one with an empty array none.
    AddOn("o_lines", "o",
          {Col("_id"), schema::NewColumn("items_idx", "int", "items_idx", "int", true, {}),
           schema::NewColumn("s", "varchar", "items.s", "string", true, {})},
          {pr::D{{"$match", pr::D{{"items", pr::D{{"$ne", pr::A{}}}}}}},
           pr::D{{"$unwind", pr::D{{"path", std::string("$items")},
                                   {"includeArrayIndex", std::string("items_idx")},
                                   {"preserveNullAndEmptyArrays", true}}}}});
    AddOn("o_tags", "o",
          {Col("_id"), schema::NewColumn("tags_idx", "int", "tags_idx", "int", true, {}),
           schema::NewColumn("tag", "varchar", "tags", "string", true, {})},
          {pr::D{{"$unwind", pr::D{{"path", std::string("$tags")},
                                   {"includeArrayIndex", std::string("tags_idx")}}}}});
    catalog::Info info;
    catalog::DatabaseInfo& d = info.Databases["test"];
    d.Privileges = catalog::kListCollectionsPrivilege | catalog::kFindPrivilege;
    for (const char* c : {"t", "u", "w", "jl", "jr", "o"}) {
      d.Collections[c] = catalog::CollectionInfo{};
    }
    auto built = catalog::Build(schema, vars, info, false);
    EXPECT_TRUE(built.ok()) << built.status().ToString();
    cat = *built;
    cfg.catalog = cat;
    InstallPushdown();
    PlanningHooks hooks = CurrentPlanningHooks();
    hooks.pushdown = &RecordingPushdown;
    SetPlanningHooks(hooks);
    SetBeforePipelineOptimizationHook([](const PlanStage& root) {
      g_shape.clear();
      Describe(root, g_shape);
    });
    rcfg.dbName = "test";
    ecfg.dbName = "test";
    ecfg.commandHandler = &handler;
    ecfg.memoryMonitor = monitor.get();
    ecfg.dravoDBVersion = version;
    pcfg.lg = log::GlobalLogger();
    pcfg.dravoDBVersion = version;
    pcfg.shouldPushDownEmptyResultSet = true;
    pcfg.allowRowGeneratorOptimization = true;
    pcfg.pushDownSelfJoins = true;
    qcfg.rCfg = &rcfg;
    qcfg.aCfg = &cfg;
    qcfg.eCfg = &ecfg;
    qcfg.pCfg = &pcfg;
  }
  // A table of database "test" over another table's collection.
  void AddOn(const std::string& name, const std::string& collection,
             std::vector<std::shared_ptr<schema::Column>> cols, bsonutil::Pipeline stages) {
    auto t =
        schema::NewTable(log.logger(), name, collection, stages, std::move(cols), {}, {}, false);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    schema.Database("test")->AddTable(log.logger(), *t);
  }
  ~PushdownFixture() {
    SetBeforePipelineOptimizationHook(nullptr);
    g_plan = nullptr;
    g_failures.reset();
  }

  // The plan of sql as pushdown left it, before the pipeline optimizer.
  std::string Shape(std::string_view sql) {
    g_shape = "<no pushdown>";
    g_failures.reset();
    Result<std::shared_ptr<QueryResult>> r = ExecuteSQL(Bg(), qcfg, sql);
    if (!r.ok()) return "error: " + r.status().ToString();
    return g_shape;
  }
  std::vector<std::string> Rows(std::string_view sql, bool pushdown) {
    pcfg.shouldPushDown = pushdown;
    g_plan = nullptr;
    Result<std::shared_ptr<QueryResult>> r = ExecuteSQL(Bg(), qcfg, sql);
    pcfg.shouldPushDown = true;
    if (!r.ok()) return {"error: " + r.status().ToString()};
    // The plan as pushdown left it: the driver's raw-document form of a plan is read
    // by the host, not as rows.
    return ReadRows(*g_plan, ecfg);
  }
  // The rows pushed down equal the rows of the plan evaluated in memory (in order when
  // the query orders them).
  void SameRows(std::string_view sql, bool ordered = false) {
    std::vector<std::string> pushed = Rows(sql, true);
    std::vector<std::string> memory = Rows(sql, false);
    if (!ordered) {
      std::sort(pushed.begin(), pushed.end());
      std::sort(memory.begin(), memory.end());
    }
    EXPECT_EQ(pushed, memory) << sql;
    EXPECT_FALSE(memory.empty() && std::string(sql).find("FALSE") == std::string::npos &&
                 std::string(sql).find("LIMIT 0") == std::string::npos)
        << sql << ": the fixture should give rows";
  }
  // Both roads give the rows want (sorted).
  void SameRowsOnBothRoads(std::string_view sql, const std::vector<std::string>& want) {
    for (bool pushdown : {false, true}) {
      std::vector<std::string> rows = Rows(sql, pushdown);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, want) << sql << (pushdown ? " (pushdown on)" : " (pushdown off)");
    }
  }
};

// A query and its rows, sorted.
struct RowsCase {
  std::string sql;
  std::vector<std::string> want;
};

struct Golden {
  std::string sql;
  std::string shape;
  bool ordered = false;
  // The database sums the elements of an array that is the one operand of "$sum" in
  // a projection also when the operand is written as a one-element list; the peer's
  // engine sums the list itself and gives 0, so the rows are not compared.
  bool peer_sums_list = false;
};

[[maybe_unused]] void CheckGoldens(PushdownFixture& f, const std::vector<Golden>& cases) {
  for (const Golden& c : cases) {
    EXPECT_EQ(f.Shape(c.sql), c.shape) << c.sql;
    if (!c.peer_sums_list) f.SameRows(c.sql, c.ordered);
  }
}

}  // namespace
}  // namespace dravo::evaluator
