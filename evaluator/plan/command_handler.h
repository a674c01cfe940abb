// How execution reaches its host: the database cursor a source stage reads, and the
// command handler (the server's connection; the translate tool refuses every
// operation). Every error a handler returns becomes the statement's error unchanged.
// Thread-safety: a handler is used by its connection's statement task; a cursor by
// one reader at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "evaluator/values/value.h"
#include "evaluator/variable/scope.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::schema {
class Table;
}  // namespace dravo::schema

namespace dravo::evaluator {

// A database cursor over raw result documents.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // Points *doc at the next document (valid until the next call) and returns true;
  // false at the end or on a failure, which Err then reports.
  virtual bool NextRaw(const Context& ctx, bsoncore::Document* doc) = 0;
  virtual Status Err() const = 0;
  // Ends the cursor on the server; later calls do nothing.
  virtual Status Close(const Context& ctx) = 0;
};
using CursorPtr = std::unique_ptr<Cursor>;

// KILL's target: the whole connection or only its running statement.
enum KillScope : uint8_t {
  KillConnection = 0,
  KillQuery = 1,
};
// "connection" for KillConnection, "query" for any other value.
std::string_view KillScopeString(KillScope scope);

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Runs the pipeline (one document per stage) on the collection.
  virtual Result<CursorPtr> Aggregate(const Context& ctx, const std::string& db,
                                      const std::string& collection,
                                      const std::vector<bsoncore::OwnedDocument>& pipeline) = 0;
  // The number of documents in the collection.
  virtual Result<int64_t> Count(const Context& ctx, const std::string& db,
                                const std::string& collection) = 0;
  virtual Status CreateDatabase(const Context& ctx, const std::string& db) = 0;
  virtual Status CreateTable(const Context& ctx, const std::string& db,
                             const std::shared_ptr<schema::Table>& table) = 0;
  virtual Status DropDatabase(const Context& ctx, const std::string& db) = 0;
  virtual Status DropTable(const Context& ctx, const std::string& db, const std::string& table) = 0;
  virtual Status Insert(const Context& ctx, const std::string& db, const std::string& table,
                        const std::vector<bsoncore::OwnedDocument>& documents) = 0;
  virtual Status Kill(const Context& ctx, uint32_t id, KillScope scope) = 0;
  virtual Status Resample(const Context& ctx) = 0;
  virtual Status RotateLogs() = 0;
  virtual Status Set(const std::string& name, variable::Scope scope, variable::Kind kind,
                     const values::SQLValue& value) = 0;
  virtual Status SetDatabase(const std::string& db) = 0;
  virtual Status SetScopeAuthorized(variable::Scope scope) = 0;
  virtual Status UnsetDatabase() = 0;
};

// The handler of a host that runs no commands: every operation fails with "command
// not supported". A host that runs some of them (a test's handler that runs pipelines
// alone) derives from it and overrides those.
class UnsupportedCommandHandler : public CommandHandler {
 public:
  Result<CursorPtr> Aggregate(const Context&, const std::string&, const std::string&,
                              const std::vector<bsoncore::OwnedDocument>&) override;
  Result<int64_t> Count(const Context&, const std::string&, const std::string&) override;
  Status CreateDatabase(const Context&, const std::string&) override;
  Status CreateTable(const Context&, const std::string&,
                     const std::shared_ptr<schema::Table>&) override;
  Status DropDatabase(const Context&, const std::string&) override;
  Status DropTable(const Context&, const std::string&, const std::string&) override;
  Status Insert(const Context&, const std::string&, const std::string&,
                const std::vector<bsoncore::OwnedDocument>&) override;
  Status Kill(const Context&, uint32_t, KillScope) override;
  Status Resample(const Context&) override;
  Status RotateLogs() override;
  Status Set(const std::string&, variable::Scope, variable::Kind, const values::SQLValue&) override;
  Status SetDatabase(const std::string&) override;
  Status SetScopeAuthorized(variable::Scope) override;
  Status UnsetDatabase() override;
};

}  // namespace dravo::evaluator
