// The DravoDB test peer for the translation tests: one collection of rows written
// from the test's own values, pipelines run over it, and the same rows evaluated in
// memory, so that a translated expression can be checked against the expression.
//
// The peer is found through DRAVODB_PEER (its folder or peer.js) or in
// ../shared/dravodb-peer beside the repository; without it, or without node, the
// tests fail.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravoast/astprint/astprint.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/expr/test_util.h"
#include "evaluator/translate/test_util.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::evaluator::testing {

// One cell: a JSON literal ("true", "1", "null", "\"ab\"") or missing (nullopt).
struct Cell {
  std::optional<std::string> json;
  values::SQLValue value;  // the SQL value the column reads (NULL when missing)
};
using PeerRow = std::map<std::string, Cell>;

// The pipeline in the form the peer's engine reads: its "$trunc" takes only the list
// form, while the database also takes a bare operand ({"$trunc": x}), which the
// translations write.
inline ast::PipelinePtr PeerForm(const ast::PipelinePtr& pipeline) {
  ast::VisitFunc v([](ast::Visitor& self, const ast::NodePtr& n) -> ast::NodePtr {
    ast::NodePtr out = ast::Walk(n, self);
    const auto* f = out->As<ast::Function>();
    if (f != nullptr && f->Name == "$trunc" && !f->Arg->Is<ast::Array>()) {
      return ast::NewFunction("$trunc", ast::NewArray({f->Arg}));
    }
    return out;
  });
  return ast::Walk(pipeline, v);
}

class PeerCollection {
 public:
  explicit PeerCollection(std::vector<PeerRow> rows) : rows_(std::move(rows)) {
    char dir[] = "/tmp/dravo-translate-peer-XXXXXX";
    if (mkdtemp(dir) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = dir;
    std::filesystem::create_directories(dir_ + "/data/db");
    std::ofstream out(dir_ + "/data/db/t.json");
    out << "[\n";
    for (size_t i = 0; i < rows_.size(); ++i) {
      out << (i == 0 ? "" : ",\n") << "{\"_id\": " << i;
      for (const auto& [name, cell] : rows_[i]) {
        if (cell.json) out << ", \"" << name << "\": " << *cell.json;
      }
      out << "}";
    }
    out << "\n]\n";
  }
  ~PeerCollection() { std::filesystem::remove_all(dir_); }

  // A further collection of database db, its documents as JSON texts.
  void AddCollection(const std::string& name, const std::vector<std::string>& docs) {
    std::ofstream out(dir_ + "/data/db/" + name + ".json");
    out << "[\n";
    for (size_t i = 0; i < docs.size(); ++i) out << (i == 0 ? "" : ",\n") << docs[i];
    out << "\n]\n";
  }

  // Runs the pipeline; returns the result documents (empty and a test failure when
  // the peer fails).
  std::vector<bsoncore::Document> Run(const ast::PipelinePtr& pipeline) {
    const testpeer::PeerRun run = testpeer::Aggregate(
        testpeer::PeerScript(testpeer::SourceRoot(DRAVO_REPO_ROOT)), dir_ + "/data", "db.t",
        dravoast::astprint::String(PeerForm(pipeline)), dir_);
    out_ = run.out;
    std::vector<bsoncore::Document> docs;
    if (run.status != 0) {
      ADD_FAILURE() << "the peer failed (" << run.status << "): " << run.err << "\npipeline "
                    << dravoast::astprint::String(pipeline);
      return docs;
    }
    for (std::string_view d : testpeer::Documents(out_)) {
      docs.emplace_back(bsoncore::ByteView(reinterpret_cast<const uint8_t*>(d.data()), d.size()));
    }
    return docs;
  }

  // The peer's error running the pipeline; empty when it runs.
  std::string RunError(const ast::PipelinePtr& pipeline) {
    const testpeer::PeerRun run = testpeer::Aggregate(
        testpeer::PeerScript(testpeer::SourceRoot(DRAVO_REPO_ROOT)), dir_ + "/data", "db.t",
        dravoast::astprint::String(PeerForm(pipeline)), dir_);
    return run.status == 0 ? std::string() : run.err;
  }

  // The _id of each document the pipeline gives, in order.
  std::vector<int64_t> Ids(const ast::PipelinePtr& pipeline) {
    std::vector<int64_t> ids;
    for (const bsoncore::Document& d : Run(pipeline)) ids.push_back(d.Lookup("_id").AsInt64());
    return ids;
  }

  const std::vector<PeerRow>& rows() const { return rows_; }

  // The row as the SQL side sees it: table t of database d, select 1.
  Row SQLRow(size_t i) const {
    Row row;
    std::vector<PlaceName> names;
    for (const auto& [name, cell] : rows_[i]) {
      names.push_back({1, "d", "t", name});
      row.Data.push_back(cell.value);
    }
    row.Layout = NewRowLayout(std::move(names));
    return row;
  }

  // "true", "false", "null", a number's text, or the error text, of e over row i.
  std::string Evaluate(const ExprPtr& e, size_t i,
                       values::SQLValueKind kind = values::DravoSQLValueKind) const {
    const Row row = SQLRow(i);
    ExecutionConfig cfg;
    cfg.sqlValueKind = kind;
    ExecutionState st;
    st.rows = std::span<const Row>(&row, 1);
    const TreeLevel root;
    Result<values::SQLValue> r = e->Evaluate(*Context::Background(), cfg, st);
    if (!r.ok()) return r.status().ToString();
    if (r->IsNull()) return "null";
    if (r->Type() == values::ValueType::kBool) return r->BoolVal() ? "true" : "false";
    return r->String();
  }

 private:
  std::vector<PeerRow> rows_;
  std::string dir_;
  std::string out_;
};

// A pipeline value's text in the same form: null for null and missing.
inline std::string ValueText(const bsoncore::Value& v) {
  if (v.Data.empty() && v.Type != bsontype::Type::String) return "null";  // missing
  switch (v.Type) {
    case bsontype::Type::Null:
    case bsontype::Type::Undefined:
      return "null";
    case bsontype::Type::Boolean:
      return v.Boolean() ? "true" : "false";
    case bsontype::Type::String:
      return v.StringValue();
    default:
      return v.String();
  }
}

// True when the pipeline value v and the in-memory text want are the same value:
// numbers within a relative 1e-9 (the two sides may pick other numeric types).
inline bool SameValue(const bsoncore::Value& v, const std::string& want) {
  const std::string got = ValueText(v);
  if (got == want) return true;
  std::optional<double> g;
  if (v.Type == bsontype::Type::Double) g = v.Double();
  if (v.Type == bsontype::Type::Int32 || v.Type == bsontype::Type::Int64) {
    g = static_cast<double>(v.AsInt64());
  }
  if (v.Type == bsontype::Type::Decimal128) g = std::strtod(v.String().c_str() + 19, nullptr);
  if (g && (want == "true" || want == "false")) return *g == (want == "true" ? 1.0 : 0.0);
  char* end = nullptr;
  const double w = std::strtod(want.c_str(), &end);
  if (!g || end == want.c_str() || *end != 0) return false;
  return std::abs(*g - w) <= 1e-9 * std::max(1.0, std::abs(w));
}

// Every form of each expression on the peer agrees with in-memory evaluation: the
// value (aggregation form), the documents an $expr predicate keeps, and the
// documents the match filter plus the $expr of its remainder keep.
// `peer_keeps_missing` lists the expressions whose value the peer gets wrong when an
// operand is a missing field: the database turns a missing element of an array
// expression into null, while the peer's engine keeps it missing inside "$reduce",
// so the OR reduction sees no null and gives false where the database gives null.
// `kind` is the conversion mode of both sides.
inline void CheckOnPeer(PeerCollection& peer, const std::vector<ExprPtr>& written,
                        const std::vector<ExprPtr>& peer_keeps_missing = {},
                        values::SQLValueKind kind = values::DravoSQLValueKind) {
  // Both sides see the expressions reconciled, as a statement's plan has them (a
  // decimal beside a double becomes a double, say).
  std::vector<ExprPtr> exprs;
  for (const ExprPtr& e : written) {
    Result<NodePtr> r = ReconcilePlan(OptimizerConfig{}, e);
    ASSERT_TRUE(r.ok()) << e->String();
    exprs.push_back(std::static_pointer_cast<SQLExpr>(*r));
  }
  PushdownConfig cfg = TestConfig({4, 2, 0});
  cfg.sqlValueKind = kind;
  std::vector<ast::Ptr<ast::ProjectItem>> items;
  for (size_t k = 0; k < exprs.size(); ++k) {
    PushdownTranslator t = TestTranslator(cfg);
    Translation x = t.TranslateExpr(*exprs[k]);
    ASSERT_EQ(x.failure, nullptr) << exprs[k]->String() << ": " << x.failure->Error();
    items.push_back(ast::NewAssignProjectItem("r" + std::to_string(k), x.expr));
  }
  const std::vector<bsoncore::Document> docs =
      peer.Run(ast::NewPipeline({ast::NewProjectStage(items)}));
  ASSERT_EQ(docs.size(), peer.rows().size());
  for (size_t i = 0; i < docs.size(); ++i) {
    for (size_t k = 0; k < exprs.size(); ++k) {
      std::string want = peer.Evaluate(exprs[k], i, kind);
      bool missing = false, null = false;
      for (const auto& [name, cell] : peer.rows()[i]) {
        missing = missing || !cell.json;
        null = null || cell.json == "null";
      }
      missing = missing && !null;
      for (const ExprPtr& d : peer_keeps_missing) {
        if (d == written[k] && missing && want == "null") want = "false";
      }
      EXPECT_TRUE(SameValue(docs[i].Lookup("r" + std::to_string(k)), want))
          << exprs[k]->String() << " over row " << i << ": the peer gives "
          << ValueText(docs[i].Lookup("r" + std::to_string(k))) << ", memory " << want;
    }
  }
  for (const ExprPtr& e : exprs) {
    if (e->EvalType() != types::EvalBoolean) continue;
    std::vector<int64_t> want;
    for (size_t i = 0; i < peer.rows().size(); ++i) {
      if (peer.Evaluate(e, i, kind) == "true") want.push_back(static_cast<int64_t>(i));
    }
    PushdownTranslator t = TestTranslator(cfg);
    Translation p = t.ToAggregationPredicate(*e);
    ASSERT_EQ(p.failure, nullptr) << e->String();
    EXPECT_EQ(peer.Ids(ast::NewPipeline({ast::NewMatchStage(ast::NewAggExpr(p.expr))})), want)
        << "predicate of " << e->String();
    Result<PredicateTranslation> m = t.TranslatePredicate(*e);
    ASSERT_TRUE(m.ok()) << m.status().ToString();
    ASSERT_EQ(m->failure, nullptr) << e->String();
    ASSERT_EQ(m->remainder, nullptr) << e->String();
    std::vector<ast::StagePtr> stages;
    if (m->match) stages.push_back(ast::NewMatchStage(m->match));
    if (m->expr) stages.push_back(ast::NewMatchStage(m->expr));
    EXPECT_EQ(peer.Ids(ast::NewPipeline(stages)), want) << "filter of " << e->String();
  }
}

}  // namespace dravo::evaluator::testing
