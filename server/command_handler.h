// The statement executor's way to the connection: every side effect of a non-query
// statement (SET, USE, KILL, FLUSH, DDL) and the database calls of the plan stages go
// through here, with the permission checks of an authenticated server.
// Thread-safety: used by one statement's task and its plan stages while it runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "evaluator/plan/command_handler.h"
#include "server/schema_host.h"

namespace dravo::log {
class Logger;
}  // namespace dravo::log

namespace dravo::server {

class Conn;
class QueryHandler;

class ConnCommandHandler final : public evaluator::CommandHandler {
 public:
  ConnCommandHandler(Conn& conn, QueryHandler& query, std::shared_ptr<log::Logger> lg)
      : conn_(conn), query_(query), lg_(std::move(lg)) {}

  Result<evaluator::CursorPtr> Aggregate(
      const Context& ctx, const std::string& db, const std::string& collection,
      const std::vector<bsoncore::OwnedDocument>& pipeline) override;
  Result<int64_t> Count(const Context& ctx, const std::string& db,
                        const std::string& collection) override;
  Status CreateDatabase(const Context& ctx, const std::string& db) override;
  Status CreateTable(const Context& ctx, const std::string& db,
                     const std::shared_ptr<schema::Table>& table) override;
  Status DropDatabase(const Context& ctx, const std::string& db) override;
  Status DropTable(const Context& ctx, const std::string& db, const std::string& table) override;
  Status Insert(const Context& ctx, const std::string& db, const std::string& table,
                const std::vector<bsoncore::OwnedDocument>& documents) override;
  Status Kill(const Context& ctx, uint32_t id, evaluator::KillScope scope) override;
  Status Resample(const Context& ctx) override;
  Status RotateLogs() override;
  Status Set(const std::string& name, variable::Scope scope, variable::Kind kind,
             const values::SQLValue& value) override;
  Status SetDatabase(const std::string& db) override;
  Status SetScopeAuthorized(variable::Scope scope) override;
  Status UnsetDatabase() override;

  // True when authentication is on and the connection's user is the configured
  // administrative user.
  bool isAdminUser() const;

 private:
  bool authEnabled() const;
  // MySQL's 1142 for the database's refusal of a read of `collection` by the
  // connection's user; any other failure as it is.
  Status readRefused(const Status& st, const std::string& collection) const;
  // readRefused for a pipeline over `collection` that may read others ($lookup,
  // $unionWith, $graphLookup): the refusal names the first of them the user may not read.
  Status pipelineRefused(const Context& ctx, const Status& st, const std::string& db,
                         const std::string& collection,
                         const std::vector<bsoncore::OwnedDocument>& pipeline);
  // The changed schema becomes the connection's catalog; a failed change is the
  // statement's error.
  Status applySchemaChange(const Context& ctx, SchemaChange change);

  Conn& conn_;
  QueryHandler& query_;
  std::shared_ptr<log::Logger> lg_;
};

}  // namespace dravo::server
