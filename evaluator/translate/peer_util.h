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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravoast/astprint/astprint.h"
#include "evaluator/expr/test_util.h"
#include "evaluator/translate/test_util.h"

namespace dravo::evaluator::testing {

// One cell: a JSON literal ("true", "1", "null", "\"ab\"") or missing (nullopt).
struct Cell {
  std::optional<std::string> json;
  values::SQLValue value;  // the SQL value the column reads (NULL when missing)
};
using PeerRow = std::map<std::string, Cell>;

inline std::string PeerScript() {
  std::string peer;
  if (const char* env = std::getenv("DRAVODB_PEER"); env != nullptr && *env != 0) {
    peer = env;
  } else {
    peer = std::string(DRAVO_REPO_ROOT) + "/../shared/dravodb-peer";
  }
  if (peer.size() < 3 || peer.compare(peer.size() - 3, 3, ".js") != 0) peer += "/peer.js";
  return peer;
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

  // Runs the pipeline; returns the result documents (empty and a test failure when
  // the peer fails).
  std::vector<bsoncore::Document> Run(const ast::PipelinePtr& pipeline) {
    std::ofstream(dir_ + "/in") << dravoast::astprint::String(pipeline);
    const std::string cmd = "node '" + PeerScript() + "' --data '" + dir_ +
                            "/data' --aggregate db.t < '" + dir_ + "/in' > '" + dir_ +
                            "/out' 2> '" + dir_ + "/err'";
    const int status = std::system(cmd.c_str());
    std::ifstream in(dir_ + "/out", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    out_ = s.str();
    std::vector<bsoncore::Document> docs;
    if (status != 0) {
      std::ifstream err(dir_ + "/err");
      std::stringstream e;
      e << err.rdbuf();
      ADD_FAILURE() << "the peer failed (" << status << "): " << e.str() << "\npipeline "
                    << dravoast::astprint::String(pipeline);
      return docs;
    }
    size_t at = 0;
    while (at + 4 <= out_.size()) {
      int32_t len = 0;
      std::memcpy(&len, out_.data() + at, 4);
      if (len < 5 || at + len > out_.size()) break;
      docs.emplace_back(bsoncore::ByteView(reinterpret_cast<const uint8_t*>(out_.data() + at),
                                           static_cast<size_t>(len)));
      at += static_cast<size_t>(len);
    }
    return docs;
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
    for (const auto& [name, cell] : rows_[i]) row.Data.push_back({1, "d", "t", name, cell.value});
    return row;
  }

  // "true", "false", "null", a number's text, or the error text, of e over row i.
  std::string Evaluate(const ExprPtr& e, size_t i) const {
    const Row row = SQLRow(i);
    ExecutionConfig cfg;
    ExecutionState st;
    st.rows = std::span<const Row>(&row, 1);
    const TreeLevel root;
    Result<values::SQLValue> r = e->Evaluate(*Context::Background(), cfg, st);
    if (!r.ok()) return r.status().ToString();
    if (r->IsNull()) return "null";
    if (r->Type() == values::ValueType::kBool) return r->BoolVal() ? "true" : "false";
    return r->String();
  }

  // True when e is true over row i.
  bool Holds(const ExprPtr& e, size_t i) const { return Evaluate(e, i) == "true"; }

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
    default:
      return v.String();
  }
}

}  // namespace dravo::evaluator::testing
