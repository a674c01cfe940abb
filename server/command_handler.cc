#include "server/command_handler.h"

#include "dravo-driver/x/dravo/driver/errors.h"
#include "dravodb/info.h"
#include "dravodb/provider/sessions.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "log/log.h"
#include "server/conn.h"
#include "server/dravodb_link.h"
#include "server/query.h"
#include "server/schema_host.h"
#include "server/server.h"

namespace dravo::server {

namespace me = mysqlerrors;

namespace {

Status NoSchemaManager(std::string_view op) {
  return NewError(std::string(op) + ": the server has no schema manager");
}

// The database's code for a command the logged-in user has no right to run.
constexpr int32_t kUnauthorized = 13;

}  // namespace

Status ConnCommandHandler::readRefused(const Status& st, const std::string& db,
                                       const std::vector<std::string>& collections) const {
  const auto* e = st.As<driver::Error>();
  if (e == nullptr || e->Code != kUnauthorized || collections.empty()) return st;
  // A client sees MySQL's refusal of a table it may not read, not the database's
  // command text. The database names the command's collection whichever one the user
  // lacks the right to, so the first the user's privileges leave out is named.
  std::string denied = collections.front();
  if (const auto& info = query_.Source().dravoInfo) {
    for (const std::string& c : collections) {
      if (!info->IsAllowedCollection(db, c, dravodb::kFind)) {
        denied = c;
        break;
      }
    }
  }
  return me::Defaultf(me::ErTableaccessDeniedError, "SELECT", conn_.Identity().user,
                      conn_.remoteHost(), denied);
}

bool ConnCommandHandler::authEnabled() const { return conn_.server().cfg().security.enabled; }

bool ConnCommandHandler::isAdminUser() const { return conn_.server().IsAdmin(conn_.Identity()); }

Result<evaluator::CursorPtr> ConnCommandHandler::Aggregate(
    const Context& ctx, const std::string& db, const std::string& collection,
    const std::vector<bsoncore::OwnedDocument>& pipeline) {
  Result<evaluator::CursorPtr> cursor = AggregateRaw(ctx, conn_, db, collection, pipeline);
  if (cursor.ok()) return cursor;
  // The collections the pipeline reads: its own, then those its stages join.
  std::vector<std::string> read = {collection};
  for (const bsoncore::OwnedDocument& stage : pipeline) {
    if (std::optional<std::string> from = stage.View().Lookup("$lookup", "from").StringValueOK()) {
      read.push_back(*from);
    }
  }
  return readRefused(cursor.status(), db, read);
}

Result<int64_t> ConnCommandHandler::Count(const Context& ctx, const std::string& db,
                                          const std::string& collection) {
  Result<int64_t> count = CountDocuments(ctx, conn_, db, collection);
  if (!count.ok()) return readRefused(count.status(), db, {collection});
  return count;
}

Status ConnCommandHandler::applySchemaChange(const Context& ctx, SchemaChange change) {
  if (!change.status.ok()) return change.status;
  return query_.UpdateCatalog(Borrow(ctx), conn_, std::move(change.schema));
}

Status ConnCommandHandler::CreateDatabase(const Context& ctx, const std::string& db) {
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("create database");
  return applySchemaChange(ctx, host->CreateDatabase(Borrow(ctx), db));
}

Status ConnCommandHandler::CreateTable(const Context& ctx, const std::string& db,
                                       const std::shared_ptr<schema::Table>& table) {
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("create table");
  auto session = DatabaseSession(conn_);
  if (!session) return NoDatabaseSession("create table");
  return applySchemaChange(ctx, host->CreateTable(Borrow(ctx), db, *table, session->Commands()));
}

Status ConnCommandHandler::DropDatabase(const Context& ctx, const std::string& db) {
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("drop database");
  auto session = DatabaseSession(conn_);
  if (!session) return NoDatabaseSession("drop database");
  return applySchemaChange(ctx, host->DropDatabase(Borrow(ctx), db, session->Commands()));
}

Status ConnCommandHandler::DropTable(const Context& ctx, const std::string& db,
                                     const std::string& table) {
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("drop table");
  auto session = DatabaseSession(conn_);
  if (!session) return NoDatabaseSession("drop table");
  return applySchemaChange(ctx, host->DropTable(Borrow(ctx), db, table, session->Commands()));
}

Status ConnCommandHandler::Insert(const Context& ctx, const std::string& db,
                                  const std::string& table,
                                  const std::vector<bsoncore::OwnedDocument>& documents) {
  return InsertDocuments(ctx, conn_, db, table, documents);
}

Status ConnCommandHandler::Kill(const Context&, uint32_t id, evaluator::KillScope scope) {
  // The server checks ownership (1094, 1095) and refuses one's own id (1317).
  return conn_.server().Kill(Context::Background(), conn_.ID(), id, scope);
}

Status ConnCommandHandler::Resample(const Context& ctx) {
  if (authEnabled()) {
    const auto& info = query_.Source().dravoInfo;
    bool may_write =
        info != nullptr && info->IsAllowedSampleSource(dravodb::kInsert | dravodb::kUpdate);
    if (!may_write && !isAdminUser()) {
      return NewError(
          "must have `insert` and `update` privileges on the schemaSource database or be admin "
          "user in order to flush sample");
    }
    if (query_.Catalog() && query_.Catalog()->HasAuthRestrictedNamespaces()) {
      return NewError(
          "must have `find` privileges on the schemaSource database in order to flush sample");
    }
  }
  const auto& host = conn_.server().options().schemas;
  if (!host) return NoSchemaManager("flush sample");
  lg_->Infof(log::kAlways, "sample refresh initiated");
  DRAVO_ASSIGN_OR_RETURN(SchemaPtr s, host->Resample(Borrow(ctx)));
  lg_->Infof(log::kAlways, "sample refresh completed");
  return query_.UpdateCatalog(Borrow(ctx), conn_, std::move(s));
}

Status ConnCommandHandler::RotateLogs() {
  if (authEnabled() && !isAdminUser()) return NewError("only admin user can flush logs");
  return conn_.server().RotateLogs();
}

Status ConnCommandHandler::Set(const std::string& name, variable::Scope scope, variable::Kind kind,
                               const values::SQLValue& value) {
  DRAVO_RETURN_IF_ERROR(SetScopeAuthorized(scope));
  return conn_.variables().Set(name, scope, kind, value);
}

Status ConnCommandHandler::SetDatabase(const std::string& db) { return query_.UseDB(conn_, db); }

Status ConnCommandHandler::SetScopeAuthorized(variable::Scope scope) {
  if (authEnabled() && scope == variable::GlobalScope && !isAdminUser()) {
    const auto& info = query_.Source().dravoInfo;
    if (info == nullptr || !info->IsAllowedCluster(dravodb::kInprog)) {
      // MySQL's code for the same lack, so that clients and tools recognise it, with
      // what this server asks for instead: it has no SUPER privilege to grant.
      return mysqlerrors::Newf(mysqlerrors::ErSpecificAccessDeniedError, "%s",
                               std::string("Access denied; you need to be the admin user or to "
                                           "have the `inprog` privilege action for this "
                                           "operation"));
    }
  }
  return Status::OK();
}

Status ConnCommandHandler::UnsetDatabase() {
  query_.unsetDB();
  return Status::OK();
}

}  // namespace dravo::server
