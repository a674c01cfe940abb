// An in-memory deployment behind the session interfaces, for tests of sampling and
// stored schemas: databases of collections and views with their documents, options
// and indexes, scripted explain replies, injected failures and hangs, and a log of
// every command sent. Aggregations understand $sample (the first n documents),
// $match on equality of dotted paths, $lookup on one field pair and $unwind of a path;
// other stages are logged and passed over.
//
// For tests only. All members are guarded by one lock, so sessions may be used from
// several tasks.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dravodb/session.h"

namespace dravo::dravodbtest {

struct FakeCollection {
  std::string type = "collection";  // or "view"
  primitive::D options;
  std::vector<primitive::D> docs;
  std::vector<primitive::D> indexes;
};

class FakeDeployment {
 public:
  // A view: listed with type "view" and options {viewOn, pipeline}; its documents are
  // what an aggregate on the view itself returns.
  void AddView(const std::string& db, const std::string& name, const std::string& view_on,
               const dravodb::Pipeline& pipeline, std::vector<primitive::D> docs);

  std::map<std::string, std::map<std::string, FakeCollection>> dbs;
  // Explain replies by "db.collection".
  std::map<std::string, primitive::D> explain;
  // Failures by command key: "session", "listDatabases", "listCollections <db>",
  // "listIndexes <db>.<coll>", "aggregate <db>.<coll>", "cursor <db>.<coll>" (an
  // error after the last document of an aggregate), "buildInfo", "explain <db>.<coll>",
  // "insert <db>.<coll>", "upsert <db>.<coll>", "delete <db>.<coll>".
  std::map<std::string, Status> failures;
  // Command keys that block until their context ends.
  std::set<std::string> hangs;
  std::string version = "4.0.0";
  // Each command as "<key>" or, for an aggregate, "<key> <pipeline as JSON>".
  std::vector<std::string> log;
  int opened = 0;
  int closed = 0;
  mutable std::recursive_mutex mu;
};

class FakeSessionSource final : public dravodb::AdminSessionSource {
 public:
  explicit FakeSessionSource(std::shared_ptr<FakeDeployment> d) : d_(std::move(d)) {}
  Result<std::unique_ptr<dravodb::Session>> AuthenticatedAdminSession() override;
  Result<std::unique_ptr<dravodb::Session>> AuthenticatedAdminSessionPrimary() override;
  // The read preference of sessions from AuthenticatedAdminSession.
  bool default_is_primary = true;

 private:
  Result<std::unique_ptr<dravodb::Session>> open(bool primary);
  std::shared_ptr<FakeDeployment> d_;
};

}  // namespace dravo::dravodbtest
