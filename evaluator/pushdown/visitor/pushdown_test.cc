#include "evaluator/pushdown/visitor/pushdown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dravoast/astprint/astprint.h"
#include "evaluator/algebrizer/test_util.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/plan/test_util.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs each source pipeline on the test peer's offline mode over a fixture folder.
class PeerHandler final : public CommandHandler {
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
    std::ofstream(dir_ + "/data/test/u.json") << R"([
{"_id": 0, "a": 1, "d": 5},
{"_id": 1, "a": 4, "d": 6}
])";
  }
  ~PeerHandler() override { std::filesystem::remove_all(dir_); }

  Result<CursorPtr> Aggregate(const Context&, const std::string& db, const std::string& coll,
                              const std::vector<bsoncore::OwnedDocument>& pipeline) override {
    std::string text = "[";
    for (size_t i = 0; i < pipeline.size(); ++i) {
      if (i > 0) text += ",";
      text += bsoncore::Document(pipeline[i].Bytes()).String();
    }
    text += "]";
    sent.push_back(text);
    testpeer::PeerRun r =
        testpeer::Aggregate(testpeer::PeerScript(testpeer::SourceRoot(DRAVO_REPO_ROOT)),
                            dir_ + "/data", db + "." + coll, text, dir_);
    if (r.status != 0) return NewError("peer failed: " + r.err + " pipeline " + text);
    std::vector<bsoncore::OwnedDocument> docs;
    size_t at = 0;
    while (at + 4 <= r.out.size()) {
      int32_t len = 0;
      std::memcpy(&len, r.out.data() + at, 4);
      if (len < 5 || at + static_cast<size_t>(len) > r.out.size()) break;
      docs.push_back(bsoncore::OwnedDocument(std::vector<uint8_t>(
          r.out.begin() + static_cast<std::ptrdiff_t>(at),
          r.out.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(len)))));
      at += static_cast<size_t>(len);
    }
    return CursorPtr(std::make_unique<FakeCursor>(std::move(docs), nullptr));
  }
  Result<int64_t> Count(const Context&, const std::string&, const std::string&) override {
    return int64_t{0};
  }
  Status CreateDatabase(const Context&, const std::string&) override { return No(); }
  Status CreateTable(const Context&, const std::string&,
                     const std::shared_ptr<schema::Table>&) override {
    return No();
  }
  Status DropDatabase(const Context&, const std::string&) override { return No(); }
  Status DropTable(const Context&, const std::string&, const std::string&) override { return No(); }
  Status Insert(const Context&, const std::string&, const std::string&,
                const std::vector<bsoncore::OwnedDocument>&) override {
    return No();
  }
  Status Kill(const Context&, uint32_t, KillScope) override { return No(); }
  Status Resample(const Context&) override { return No(); }
  Status RotateLogs() override { return No(); }
  Status Set(const std::string&, variable::Scope, variable::Kind,
             const values::SQLValue&) override {
    return No();
  }
  Status SetDatabase(const std::string&) override { return No(); }
  Status SetScopeAuthorized(variable::Scope) override { return No(); }
  Status UnsetDatabase() override { return No(); }

  std::vector<std::string> sent;
  const std::string& dir() const { return dir_; }

 private:
  static Status No() { return NewError("not supported by the test handler"); }
  std::string dir_;
};

// What the last run left: the pipelines before the pipeline optimizer, and the
// failures.
std::string g_shape;
std::optional<PushdownFailures> g_failures;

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
  if (r.ok()) g_failures = r->failures;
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
    qcfg.rCfg = &rcfg;
    qcfg.aCfg = &cfg;
    qcfg.eCfg = &ecfg;
    qcfg.pCfg = &pcfg;
  }
  ~PushdownFixture() { SetBeforePipelineOptimizationHook(nullptr); }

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
    Result<std::shared_ptr<QueryResult>> r = ExecuteSQL(Bg(), qcfg, sql);
    pcfg.shouldPushDown = true;
    if (!r.ok()) return {"error: " + r.status().ToString()};
    return ReadRows(*(*r)->PlanStage, ecfg);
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
};

struct Golden {
  std::string sql;
  std::string shape;
  bool ordered = false;
};

void CheckGoldens(PushdownFixture& f, const std::vector<Golden>& cases) {
  for (const Golden& c : cases) {
    EXPECT_EQ(f.Shape(c.sql), c.shape) << c.sql;
    f.SameRows(c.sql, c.ordered);
  }
}

TEST(PushdownTest, FoldsWholeQueriesIntoOnePipeline) {
  PushdownFixture f;
  CheckGoldens(
      f,
      {
          {"SELECT COUNT(*) FROM t",
           R"j(test.t [{"$group":{"_id":{},"count(*)":{"$sum":{"$numberInt":"1"}}}},{"$project":{"count(*)":"$count(*)","_id":{"$numberInt":"0"}}}])j"},
          {"SELECT a, b FROM t ORDER BY a DESC, b",
           R"j(test.t [{"$sort":{"a":{"$numberInt":"-1"},"b":{"$numberInt":"1"}}},{"$project":{"test_DOT_t_DOT_a":"$a","test_DOT_t_DOT_b":"$b","_id":{"$numberInt":"0"}}}])j",
           true},
          {"SELECT a FROM t ORDER BY a LIMIT 10 OFFSET 1",
           R"j(test.t [{"$sort":{"a":{"$numberInt":"1"}}},{"$skip":{"$numberLong":"1"}},{"$limit":{"$numberLong":"10"}},{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j",
           true},
          {"SELECT a FROM t WHERE FALSE",
           R"j(INFORMATION_SCHEMA.DUAL [{"$match":{"$expr":false}},{"$project":{"test_DOT_t_DOT_a":"$a","_id":{"$numberInt":"0"}}}])j"},
      });
}

}  // namespace
}  // namespace dravo::evaluator
