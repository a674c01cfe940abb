// Test support: a command handler that runs each pipeline on the DravoDB test peer's
// offline mode over the peer's sample data folder, so that a translated pipeline and
// the same query evaluated in memory can be compared on one engine.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/extjson_test_util.h"
#include "evaluator/plan/command_handler.h"
#include "evaluator/plan/test_util.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::dravosql::testing {

inline std::string RepoRoot() { return testpeer::SourceRoot(DRAVO_REPO_ROOT); }
inline std::string PeerScript() { return testpeer::PeerScript(RepoRoot()); }
inline std::string PeerSampleData() {
  return (std::filesystem::path(PeerScript()).parent_path() / "sample-data").string();
}

class PeerHandler final : public evaluator::UnsupportedCommandHandler {
 public:
  PeerHandler() {
    char dir[] = "/tmp/dravo-translate-peer-XXXXXX";
    if (mkdtemp(dir) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = dir;
  }
  ~PeerHandler() override { std::filesystem::remove_all(dir_); }

  int aggregates = 0;  // the pipelines run so far

  Result<evaluator::CursorPtr> Aggregate(
      const Context&, const std::string& db, const std::string& coll,
      const std::vector<bsoncore::OwnedDocument>& pipeline) override {
    ++aggregates;
    // Canonical Extended JSON: the documents' short text form leaves keys
    // unescaped, and keys such as `group_concat(x separator "|")` hold quotes.
    std::string text = "[";
    for (size_t i = 0; i < pipeline.size(); ++i) {
      if (i > 0) text += ",";
      std::span<const uint8_t> b = pipeline[i].Bytes();
      Result<std::string> json =
          bsonrw::testing::ToExtJSON(std::vector<uint8_t>(b.begin(), b.end()), true);
      if (!json.ok()) return json.status();
      text += *json;
    }
    text += "]";
    testpeer::PeerRun r =
        testpeer::Aggregate(PeerScript(), PeerSampleData(), db + "." + coll, text, dir_);
    if (r.status != 0) return NewError("peer failed: " + r.err + " pipeline " + text);
    std::vector<bsoncore::OwnedDocument> docs;
    for (std::string_view d : testpeer::Documents(r.out))
      docs.push_back(bsoncore::OwnedDocument(std::vector<uint8_t>(d.begin(), d.end())));
    return evaluator::CursorPtr(
        std::make_unique<evaluator::testing::FakeCursor>(std::move(docs), nullptr));
  }

 private:
  std::string dir_;
};

}  // namespace dravo::dravosql::testing
