// Helpers of the plan tests: a command handler that records what it is asked and
// answers from canned documents, tables built from schema columns, and reading a
// plan's rows as text.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"
#include "evaluator/catalog/dravo_table.h"
#include "evaluator/expr/test_util.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/plan/command_handler.h"
#include "evaluator/plan/plan_stage.h"
#include "schema/column.h"
#include "schema/table.h"
#include "schema/test_util.h"

namespace dravo::evaluator::testing {

inline const Context& Bg() { return *Context::Background(); }

// A cursor over canned documents; records whether it was closed.
class FakeCursor final : public Cursor {
 public:
  FakeCursor(std::vector<bsoncore::OwnedDocument> docs, bool* closed, Status err = Status(),
             Status close_err = Status())
      : docs_(std::move(docs)),
        closed_(closed),
        err_(std::move(err)),
        close_err_(std::move(close_err)) {}
  bool NextRaw(const Context&, bsoncore::Document* doc) override {
    if (pos_ >= docs_.size()) return false;
    *doc = bsoncore::Document(docs_[pos_++].Bytes());
    return true;
  }
  Status Err() const override { return pos_ >= docs_.size() ? err_ : Status(); }
  Status Close(const Context&) override {
    if (closed_ != nullptr) *closed_ = true;
    return close_err_;
  }

 private:
  std::vector<bsoncore::OwnedDocument> docs_;
  size_t pos_ = 0;
  bool* closed_;
  Status err_;
  Status close_err_;
};

// Records every call as a line of text and answers from its fields.
class FakeHandler final : public CommandHandler {
 public:
  Result<CursorPtr> Aggregate(const Context&, const std::string& db, const std::string& coll,
                              const std::vector<bsoncore::OwnedDocument>& pipeline) override {
    std::string text = "aggregate " + db + "." + coll + " [";
    for (size_t i = 0; i < pipeline.size(); ++i) {
      if (i > 0) text += ", ";
      text += bsoncore::Document(pipeline[i].Bytes()).String();
    }
    calls.push_back(text + "]");
    if (throw_in_aggregate) throw InternalFault("session gone");
    if (!aggregate_err.ok()) return aggregate_err;
    return CursorPtr(std::make_unique<FakeCursor>(docs, &cursor_closed, cursor_err, close_err));
  }
  Result<int64_t> Count(const Context&, const std::string& db, const std::string& coll) override {
    calls.push_back("count " + db + "." + coll);
    return count;
  }
  Status CreateDatabase(const Context&, const std::string& db) override {
    return Record("create database " + db);
  }
  Status CreateTable(const Context&, const std::string& db,
                     const std::shared_ptr<schema::Table>& t) override {
    return Record("create table " + db + "." + t->SQLName());
  }
  Status DropDatabase(const Context&, const std::string& db) override {
    return Record("drop database " + db);
  }
  Status DropTable(const Context&, const std::string& db, const std::string& t) override {
    return Record("drop table " + db + "." + t);
  }
  Status Insert(const Context&, const std::string& db, const std::string& t,
                const std::vector<bsoncore::OwnedDocument>& documents) override {
    std::string text = "insert " + db + "." + t;
    for (const auto& d : documents) text += " " + bsoncore::Document(d.Bytes()).String();
    return Record(text);
  }
  Status Kill(const Context&, uint32_t id, KillScope scope) override {
    return Record("kill " + std::to_string(id) + " " + std::string(KillScopeString(scope)));
  }
  Status Resample(const Context&) override { return Record("resample"); }
  Status RotateLogs() override { return Record("rotate logs"); }
  Status Set(const std::string& name, variable::Scope scope, variable::Kind kind,
             const values::SQLValue& v) override {
    if (!set_err.ok() && calls.size() >= 2) return set_err;
    return Record("set " + name + " " + std::to_string(scope) + " " + std::to_string(kind) + " " +
                  v.String());
  }
  Status SetDatabase(const std::string& db) override { return Record("use " + db); }
  Status SetScopeAuthorized(variable::Scope scope) override {
    Status st = Record("authorize " + std::to_string(scope));
    return authorize_err.ok() ? st : authorize_err;
  }
  Status UnsetDatabase() override { return Record("unset database"); }

  std::vector<bsoncore::OwnedDocument> docs;
  int64_t count = 0;
  bool cursor_closed = false;
  bool throw_in_aggregate = false;
  Status aggregate_err, authorize_err, set_err, error;
  Status close_err;   // what each cursor's Close answers
  Status cursor_err;  // what each cursor reports after its documents
  std::vector<std::string> calls;

 private:
  Status Record(std::string call) {
    calls.push_back(std::move(call));
    return error;
  }
};

// A collection-backed table t of database d over collection c; each column is
// (SQL name, SQL type, document field).
struct ColumnSpec {
  std::string name;
  std::string type;
  std::string field;
};
inline std::shared_ptr<catalog::DravoTable> MakeTable(std::vector<ColumnSpec> specs,
                                                      std::string name = "t") {
  static schema::testing::CapturedLog* const log = new schema::testing::CapturedLog();
  std::vector<std::shared_ptr<schema::Column>> cols;
  for (const ColumnSpec& s : specs) {
    const std::string dravo_type = s.type == "varchar" ? "string" : s.type;
    cols.push_back(schema::NewColumn(s.name, s.type, s.field, dravo_type, true, {}));
  }
  auto st = *schema::NewTable(log->logger(), name, "c", {}, std::move(cols), {}, {}, false);
  return *catalog::NewDravoTable("d", *st, "BASE TABLE", nullptr, false, false);
}

// Reads every row of the plan, each as "name=value ..." text, or the error text.
inline std::vector<std::string> ReadRows(const PlanStage& plan, const ExecutionConfig& cfg,
                                         const ExecutionState& st = {}) {
  std::vector<std::string> out;
  Result<RowIterPtr> it = plan.Open(Bg(), cfg, st);
  if (!it.ok()) return {"open: " + it.status().ToString()};
  Row row;
  while ((*it)->Next(Bg(), row)) {
    std::string text;
    for (size_t i = 0; i < row.Data.size(); ++i) {
      if (!text.empty()) text += " ";
      text += row.NameAt(i).Name + "=" + row.Data[i].String();
    }
    out.push_back(text);
    if (cfg.memoryMonitor != nullptr) {
      EXPECT_TRUE(cfg.memoryMonitor->Release(Size(row.Data)).ok());
    }
  }
  Status err = (*it)->Err();
  Status close = (*it)->Close();
  if (!err.ok()) out.push_back("error: " + err.ToString());
  if (!close.ok()) out.push_back("close: " + close.ToString());
  return out;
}

inline bsoncore::OwnedDocument Doc(std::initializer_list<std::pair<const char*, int32_t>> fields) {
  bsoncore::DocumentBuilder b;
  for (const auto& [k, v] : fields) b.AppendInt32(k, v);
  return *b.Build();
}

}  // namespace dravo::evaluator::testing
